/*
 * Exercises scene systems mostly on their own, without a scene: which components they adopt, when
 * a component's setters take effect, and how commits are waited for. A component held by a system
 * pushes its setter calls onto that system's queue; one without a system stores at once. Commit
 * drains the queue, inline when there are no task workers and otherwise in a task counted in the
 * commit set, which WaitCommit then polls or waits out. Some tests drain the queue by hand
 * instead, to look at the value before and after.
 */
#include "scene/components/instance_system.h"
#include "scene/components/renderable_system.h"
#include "scene/components/script_system.h"
#include "scene/graph/scene_system.h"
#include "tests/support/busy_worker.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/test_script_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using qn_test::RecordingSystem;
using qn_test::ValueComponent;

namespace {

// Adds nothing to the test engine; it gives the aspect test a script system it can construct
// without arguments.
class NullScriptSystem : public qn_test::TestScriptSystem {};

bool opened(const std::vector<std::string> &sections, const std::string &name) {
	return std::find(sections.begin(), sections.end(), name) != sections.end();
}

} // namespace

TEST(SceneSystem, CoreSystemsNameTheirAspects) {
	struct Case {
		std::shared_ptr<qn::SceneSystem> system;
		const char *aspect;
	};
	// The empty scene and null render system will do here, because the checks only read names,
	// flags and task sets.
	const Case cases[] = {
		{std::make_shared<qn::InstanceSystem>(std::weak_ptr<qn::Scene>(), nullptr), "Instance"},
		{std::make_shared<qn::RenderableSystem>(nullptr, true), "Renderable"},
		{std::make_shared<NullScriptSystem>(), "Script"},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(c.system->GetAspect(), c.aspect);
		EXPECT_EQ(c.system->GetSharedFromThis(), c.system);
		EXPECT_FALSE(c.system->draw_debug);
		EXPECT_TRUE(c.system->update_set);
		EXPECT_TRUE(c.system->commit_set);
		// Two separate sets, so waiting for an update is not held up by a pending commit.
		EXPECT_NE(c.system->update_set, c.system->commit_set);
	}
}

TEST(SceneSystem, BaseAdoptsWhatItIsOfferedAndLetsItGo) {
	const auto system = std::make_shared<qn::RenderableSystem>(nullptr, true);
	const auto component = std::make_shared<ValueComponent>();
	// The qualified call goes past RenderableSystem's own override, which leaves components
	// unadopted, and reaches the base behaviour under test.
	system->qn::SceneSystem::AddComponent(component);
	EXPECT_EQ(component->GetSystem(), system);
	component->SetValue(3);
	EXPECT_EQ(component->GetValue(), 0); // queued on the system
	system->call_queue.execute();
	EXPECT_EQ(component->GetValue(), 3);
	system->qn::SceneSystem::RemoveComponent(component);
	EXPECT_FALSE(component->GetSystem());
	// Without a system there is no queue to push to, so the new value shows at once.
	component->SetValue(4);
	EXPECT_EQ(component->GetValue(), 4);
}

TEST(SceneSystem, InstanceSystemAdoptsOnlyInstancesNoSystemHolds) {
	const auto instances = std::make_shared<qn::InstanceSystem>(std::weak_ptr<qn::Scene>(), nullptr);
	// Carries the same aspect as the instance system, so what stops the takeover below is that the
	// component is already held.
	const auto other = std::make_shared<RecordingSystem>("Instance");
	const auto instance = std::make_shared<ValueComponent>("Instance");
	const auto value = std::make_shared<ValueComponent>("Value");
	instances->AddComponent(value);
	EXPECT_FALSE(value->GetSystem());

	other->AddComponent(instance);
	instances->AddComponent(instance);
	EXPECT_EQ(instance->GetSystem(), other);
	instances->RemoveComponent(instance); // not its own: left alone
	EXPECT_EQ(instance->GetSystem(), other);

	other->RemoveComponent(instance);
	// The same call that was ignored while the other system held the instance adopts it now that
	// it is free.
	instances->AddComponent(instance);
	EXPECT_EQ(instance->GetSystem(), instances);
	instances->RemoveComponent(instance);
	EXPECT_FALSE(instance->GetSystem());
}

TEST(SceneSystem, RenderableSystemLeavesWhatItIsOfferedUnadopted) {
	const auto renderables = std::make_shared<qn::RenderableSystem>(nullptr, true);
	const auto adopter = std::make_shared<RecordingSystem>();
	const auto value = std::make_shared<ValueComponent>();
	renderables->AddComponent(value);
	EXPECT_FALSE(value->GetSystem());
	adopter->AddComponent(value);
	// Offered and removed while another system holds it: neither call may disturb that system's
	// ownership.
	renderables->AddComponent(value);
	renderables->RemoveComponent(value);
	EXPECT_EQ(value->GetSystem(), adopter);
}

TEST(SceneSystem, InlineCommitDrainsAtOnceAndWaitsFindNothingPending) {
	qn_test::ScopedTasks tasks;
	const auto system = std::make_shared<RecordingSystem>();
	std::vector<int> order;
	// The first call pushes its inner one behind the second, already waiting, so the order is 1,
	// 2, 3 rather than 1, 3, 2.
	system->call_queue.push([&] {
		order.push_back(1);
		// Pushed while the drain runs: runs in the same drain.
		system->call_queue.push([&] { order.push_back(3); });
	});
	system->call_queue.push([&] { order.push_back(2); });
	// With no workers the drain is over when Commit returns, so the order can be read without
	// waiting.
	system->Commit();
	EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
	for (const bool blocking : {false, true}) {
		EXPECT_TRUE(system->WaitCommit(blocking));
		// Nothing was started by Update.
		system->Update(0);
		EXPECT_TRUE(system->WaitUpdate(blocking));
	}
}

TEST(SceneSystem, WaitSectionsAreNamedAfterTheAspect) {
	qn_test::ScopedTasks tasks;
	qn_test::ScopedProfiler profiler;
	const auto renderables = std::make_shared<qn::RenderableSystem>(nullptr, true);
	renderables->Commit();
	EXPECT_TRUE(renderables->WaitCommit(true));
	EXPECT_TRUE(renderables->WaitUpdate(false));
	const auto sections = profiler.Sections();
	// The section name is the aspect followed by "System." and the method. It is opened even
	// though the inline commit left nothing to wait for.
	EXPECT_TRUE(opened(sections, "RenderableSystem.WaitCommit"));
	EXPECT_TRUE(opened(sections, "RenderableSystem.WaitUpdate"));
}

TEST(SceneSystem, RenderableSystemKeepsTheFrameContext) {
	const auto renderables = std::make_shared<qn::RenderableSystem>(nullptr, false);
	const auto camera = std::make_shared<qn::Node>("camera");
	// Null entries are kept as null, and the camera alone is enough for a context.
	renderables->SetFrameContext(camera, nullptr, nullptr);
	EXPECT_EQ(renderables->GetFrameContext().camera, camera);
	EXPECT_FALSE(renderables->GetFrameContext().light_system);
	EXPECT_FALSE(renderables->GetFrameContext().environment);
	EXPECT_FALSE(renderables->update_as_task);
}

TEST(SceneSystemThreads, IdleCommitStillSubmitsOneTask) {
	qn_test::ScopedTasks tasks(1);
	ASSERT_TRUE(tasks.started);
	const auto system = std::make_shared<RecordingSystem>();
	bool drained = false;
	{
		// The only worker is busy: the drain task waits in the queue.
		qn_test::BusyWorker busy(0);
		system->Commit();
		// The queue was empty at Commit, yet one task is counted. This lets a call pushed later
		// still be picked up by that drain.
		EXPECT_EQ(system->commit_set->pending.load(), 1);
		EXPECT_FALSE(system->WaitCommit(false));
		// Pushed after Commit but before the task could start, so the pending drain finds it
		// without another Commit.
		system->call_queue.push([&drained] { drained = true; });
	}
	// The waiting thread helps: the blocking wait returns once the drain ran.
	EXPECT_TRUE(system->WaitCommit(true));
	EXPECT_TRUE(drained);
	// Once the blocking wait has returned, the set is empty and a poll succeeds at once.
	EXPECT_TRUE(system->WaitCommit(false));
}

TEST(SceneSystemThreads, CallsPushedDuringTheDrainRunInIt) {
	qn_test::ScopedTasks tasks(2);
	ASSERT_TRUE(tasks.started);
	const auto system = std::make_shared<RecordingSystem>();
	// Atomic because the drain may run on a worker or on the waiting thread.
	std::atomic<int> runs{0};
	system->call_queue.push([&] {
		++runs;
		// Each call pushes the next only while it runs, so a drain that took just the calls
		// present at its start would stop at 1 instead of 3.
		system->call_queue.push([&] {
			++runs;
			system->call_queue.push([&] { ++runs; });
		});
	});
	system->Commit();
	EXPECT_TRUE(system->WaitCommit(true));
	EXPECT_EQ(runs.load(), 3);
	EXPECT_TRUE(system->call_queue.calls.empty());
}

// A component the host still holds after its scene and systems went: its setters find no queue
// and store at once (under ASan a push into the freed queue would be reported).
TEST(SceneSystem, AComponentOutlivingItsSceneAndSystemStoresAtOnce) {
	// Component and node are held outside the block, so both outlive the scene and its system.
	const auto value = std::make_shared<ValueComponent>();
	const auto node = qn_test::MakeNode("holder", {value});
	{
		qn_test::ScopedTasks tasks;
		auto scene = std::make_shared<qn::Scene>();
		scene->AddSystem(std::make_shared<RecordingSystem>());
		scene->AddNode(node);
		qn_test::CommitScene(*scene);
		// The commit handed the node's component to the scene's recording system; without that the
		// setter below would not be queued.
		ASSERT_TRUE(value->GetSystem());
		value->SetValue(1);
		EXPECT_EQ(value->GetValue(), 0);
		// The scene is dropped with the setter still queued.
	}
	EXPECT_FALSE(value->GetSystem());
	EXPECT_FALSE(node->GetScene());
	// The queued SetValue(1) went with its system and was never applied, so the value is still the
	// initial 0.
	EXPECT_EQ(value->GetValue(), 0);
	value->SetValue(2);
	EXPECT_EQ(value->GetValue(), 2);
	// The node's own setter likewise takes effect at once when no scene holds it.
	node->SetName("renamed");
	EXPECT_EQ(node->GetName(), "renamed");
}
