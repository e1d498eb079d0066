/*
 * Drives whole scene frames through Update, WaitUpdate, Commit and WaitCommit, and checks what the
 * systems receive and when the two locks are held. Most tests repeat their steps with zero and
 * with three workers, since the outcome must not depend on where tasks run. Recording systems note
 * the time steps and mouse events they are given, and one of them can keep its update set open so
 * that a frame stays unfinished on purpose. The last test moves transforms from a separate host
 * thread between Update and Commit and compares every world matrix of a hundred frames between the
 * two worker counts.
 */
#include "foundation/task_system.h"
#include "platform/input/input_system.h"
#include "scene/components/environment.h"
#include "scene/components/light_system.h"
#include "scene/components/renderable_system.h"
#include "scene/components/script_system.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/test_script_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using qn_test::CommitScene;
using qn_test::MakeNode;
using qn_test::RecordingSystem;

namespace {

// Every frame test runs with every task inline and with workers started.
constexpr uint32_t kWorkerCounts[] = {0, 3};

// Notes every mouse event and counts the clears it is told of. The members have no lock, so the
// tests read them only after a frame has been waited for.
class MouseScriptSystem : public qn_test::TestScriptSystem {
public:
	void OnSceneCleared() override { ++cleared; }
	void OnMouseEvent(qn::MouseEvent event) override { events.push_back(event); }

	std::vector<qn::MouseEvent> events;
	int cleared = 0;
};

// A system whose update holds its update set until the test lets it go.
class HeldUpdateSystem : public RecordingSystem {
public:
	// The time step is recorded before the set is held, so it is in the list even while the frame
	// is stuck. Until Release is called, WaitUpdate(false) answers false.
	void Update(int64_t dt) override {
		RecordingSystem::Update(dt);
		if (hold)
			qn::g_task_system->hold_set(update_set);
	}
	// Pairs with one held Update; call it before a blocking WaitUpdate, which could not return
	// otherwise.
	void Release() { qn::g_task_system->release_set(update_set); }

	bool hold = true;
};

} // namespace

// An override of -1 means none, so the argument gets through. Zero is a real override: with 0 set
// and an argument of 16000000 the systems see 0.
TEST(SceneFrameThreads, DtOverrideReplacesTheArgument) {
	struct Case {
		int64_t override_dt;
		int64_t argument;
		int64_t seen;
	};
	const Case cases[] = {
		{-1, 16000000, 16000000},
		{0, 16000000, 0},
		{33333333, 16000000, 33333333},
		{33333333, 5, 33333333},
	};
	for (const uint32_t workers : kWorkerCounts) {
		qn_test::ScopedTasks tasks(workers);
		auto scene = std::make_shared<qn::Scene>();
		auto recorder = std::make_shared<RecordingSystem>();
		scene->AddSystem(recorder);
		EXPECT_EQ(scene->dt_override.load(), -1);
		for (const Case &c : cases) {
			scene->dt_override = c.override_dt;
			// The override stays set between frames, so each case writes its own value before
			// running.
			scene->UpdateAndCommitWaitAll(c.argument);
			ASSERT_FALSE(recorder->dts.empty());
			EXPECT_EQ(recorder->dts.back(), c.seen) << workers << " workers, override " << c.override_dt;
		}
	}
}

// Covers the three situations in turn: a mouse without a script system, a script system without a
// mouse, and both together. Only the last produces events.
TEST(SceneFrameThreads, MouseIsForwardedOnlyToAScriptSystemFromAMouseDevice) {
	for (const uint32_t workers : kWorkerCounts) {
		qn_test::ScopedTasks tasks(workers);
		qn::InputSystem input;
		const qn_test::ScopedGlobal input_swap(qn::g_input_system, &input);
		auto scene = std::make_shared<qn::Scene>();
		auto script = std::make_shared<MouseScriptSystem>();

		// No script system: nothing to hand the mouse to.
		auto mouse = std::make_shared<qn_test::TestMouse>();
		ASSERT_TRUE(input.RegisterDevice("mouse", mouse));
		scene->UpdateAndCommitWaitAll(0);

		// A script system but no device named "mouse".
		input.UnregisterDevice("mouse");
		scene->AddSystem(script);
		scene->UpdateAndCommitWaitAll(0);
		EXPECT_TRUE(script->events.empty());

		ASSERT_TRUE(input.RegisterDevice("mouse", mouse));
		struct Step {
			qn_test::TestMouse::State previous, current;
			uint8_t change;
		};
		// The expected change is a bit mask: 1 for a moved pointer or wheel, 2 for different
		// buttons. In the sixth step the buttons go from 4 to 2 and x from 10 to 12, which gives
		// 3. In the last step x becomes NaN, which compares unequal to 10 and so counts as
		// movement.
		const Step steps[] = {
			{{0, 10.f, 20.f, 0.f}, {0, 10.f, 20.f, 0.f}, 0},
			{{0, 10.f, 20.f, 0.f}, {0, 10.f, 20.f, 0.f}, 0},
			{{0, 10.f, 20.f, 0.f}, {0, 11.f, 20.f, 0.f}, 1},
			{{0, 10.f, 20.f, 0.f}, {0, 10.f, 20.f, 1.f}, 1},
			{{0, 10.f, 20.f, 0.f}, {1, 10.f, 20.f, 0.f}, 2},
			{{4, 10.f, 20.f, 0.f}, {2, 12.f, 20.f, 0.f}, 3},
			{{0, 10.f, 20.f, 0.f}, {0, std::nanf(""), 20.f, 0.f}, 1},
		};
		for (const Step &step : steps) {
			mouse->previous = step.previous;
			mouse->current = step.current;
			scene->UpdateAndCommitWaitAll(0);
		}
		// Each frame forwards one event even when nothing changed, and the earlier frames have
		// added none.
		ASSERT_EQ(script->events.size(), std::size(steps));
		for (size_t i = 0; i < std::size(steps); ++i) {
			const qn::MouseEvent &event = script->events[i];
			EXPECT_EQ(event.change, steps[i].change) << "step " << i;
			EXPECT_EQ(event.current.buttons, steps[i].current.buttons) << "step " << i;
			EXPECT_EQ(event.previous.buttons, steps[i].previous.buttons) << "step " << i;
			// Current x is left out of these checks, because the NaN of the last step would not
			// compare equal even to itself.
			EXPECT_EQ(event.previous.x, steps[i].previous.x) << "step " << i;
			EXPECT_EQ(event.current.wheel, steps[i].current.wheel) << "step " << i;
		}
	}
}

// After a frame the renderable system must hold the scene's current camera, its light system and
// its environment.
TEST(SceneFrameThreads, RenderableSystemGetsTheFrameContext) {
	for (const uint32_t workers : kWorkerCounts) {
		qn_test::ScopedSceneTypes types;
		qn_test::ScopedTasks tasks(workers);
		const auto scene = qn::NewScene(nullptr);
		const auto renderables = scene->GetSystem<qn::RenderableSystem>();
		ASSERT_TRUE(renderables);
		const auto camera = MakeNode("camera");
		const auto environment = std::make_shared<qn::Environment>();
		scene->AddNode(camera);
		scene->SetCurrentCamera(camera);
		scene->AddSceneComponent(environment);
		CommitScene(*scene);

		scene->UpdateAndCommitWaitAll(0);
		EXPECT_EQ(renderables->GetFrameContext().camera, camera);
		EXPECT_EQ(renderables->GetFrameContext().light_system, scene->GetSystem<qn::LightSystem>());
		EXPECT_EQ(renderables->GetFrameContext().environment, environment);

		// A disabled environment is handed on as none.
		environment->SetEnabled(false);
		CommitScene(*scene);
		scene->UpdateAndCommitWaitAll(0);
		EXPECT_FALSE(renderables->GetFrameContext().environment);
		// Disabling the environment must drop only the environment; the camera is still handed on.
		EXPECT_EQ(renderables->GetFrameContext().camera, camera);
	}
}

// Follows the state from NoFrame to WaitingCommit. A finished frame does not go back to NoFrame;
// the state keeps the last phase, and the free locks tell that the frame is over.
TEST(SceneFrameThreads, FreshSceneEndsAWholeFrameWithBothLocksFree) {
	for (const uint32_t workers : kWorkerCounts) {
		qn_test::ScopedSceneTypes types;
		qn_test::ScopedTasks tasks(workers);
		qn_test::ScopedProfiler profiler;
		const auto scene = qn::NewScene(nullptr);
		EXPECT_EQ(scene->GetState(), qn::Scene::NoFrame);
		scene->UpdateAndCommitWaitAll(16000000);
		EXPECT_EQ(scene->GetState(), qn::Scene::WaitingCommit);
		EXPECT_FALSE(scene->IsUpdateLocked());
		EXPECT_FALSE(scene->IsCommitLocked());

		// The scene's own sections open in frame order.
		std::vector<std::string> scene_sections;
		// Other code may open profiler sections too, so only names that begin with the prefix are
		// kept before the order is compared.
		for (const std::string &name : profiler.Sections())
			if (name.rfind("Scene.", 0) == 0)
				scene_sections.push_back(name);
		EXPECT_EQ(scene_sections, (std::vector<std::string>{"Scene.Update", "Scene.Update.EmitUpdateSignal",
									  "Scene.Update.UpdateSystems", "Scene.WaitUpdate",
									  "Scene.WaitUpdate.WaitUpdateSystems", "Scene.Commit",
									  "Scene.Commit.CommitSystems", "Scene.WaitCommit",
									  "Scene.WaitCommit.WaitCommitSystems"}));
	}
}

// Without a frame there is nothing to wait for: the polling form says so by returning false, while
// the blocking form throws.
TEST(SceneFrameThreads, PollingWaitUpdateBeforeAnyUpdateAnswersFalse) {
	qn_test::ScopedTasks tasks;
	auto scene = std::make_shared<qn::Scene>();
	EXPECT_FALSE(scene->WaitUpdate(false));
	EXPECT_THROW(scene->WaitUpdate(true), std::future_error);
}

// The update lock is taken by Update and given back by the WaitUpdate that answers true, on
// whichever threads the host makes these calls: here three different ones.
TEST(SceneFrameThreads, SecondUpdateWaitsForTheWaitThatReleasesTheFirst) {
	for (const uint32_t workers : kWorkerCounts) {
		qn_test::ScopedTasks tasks(workers);
		auto scene = std::make_shared<qn::Scene>();
		auto held = std::make_shared<HeldUpdateSystem>();
		scene->AddSystem(held);

		scene->Update(1); // this thread
		EXPECT_TRUE(scene->IsUpdateLocked());
		// A poll that answers false must change nothing, neither the lock nor the state, so it is
		// made twice before both are checked.
		EXPECT_FALSE(scene->WaitUpdate(false));
		EXPECT_FALSE(scene->WaitUpdate(false));
		EXPECT_EQ(scene->GetState(), qn::Scene::WaitingUpdate);

		// Cleared before the second thread starts, so that its Update(2) does not hold the set
		// again; nobody would release it.
		held->hold = false;
		std::atomic<bool> second_started{false}, second_done{false};
		std::thread second([&] {
			second_started = true;
			scene->Update(2); // waits for the release
			second_done = true;
		});
		// Waits until the thread is really running; otherwise the check below could pass just
		// because it had not started.
		while (!second_started)
			std::this_thread::yield();
		// Gives Update(2) time to slip through if the lock did not stop it. A slow machine cannot
		// make the check fail wrongly, since the lock stays taken until the waiter runs.
		std::this_thread::sleep_for(std::chrono::milliseconds(30));
		EXPECT_FALSE(second_done.load());

		// The steps must keep this order: the poll shows the set is still held, the release lets
		// it finish, and only then can the blocking wait return and free the lock.
		std::thread waiter([&] {
			EXPECT_FALSE(scene->WaitUpdate(false));
			held->Release();
			EXPECT_TRUE(scene->WaitUpdate(true));
		});
		waiter.join();
		second.join();
		EXPECT_TRUE(second_done.load());
		EXPECT_TRUE(scene->IsUpdateLocked()); // now held by the second frame
		// The second frame's lock has to be given back as well before the commit below.
		EXPECT_TRUE(scene->WaitUpdate(true));
		EXPECT_FALSE(scene->IsUpdateLocked());
		// Both updates ran once each and in order, so the blocked one was delayed and not dropped.
		EXPECT_EQ(held->dts, (std::vector<int64_t>{1, 2}));

		// The commit lock the same way: Commit here, WaitCommit on another thread.
		scene->Commit();
		EXPECT_TRUE(scene->IsCommitLocked());
		std::thread committer([&] { EXPECT_TRUE(scene->WaitCommit(true)); });
		committer.join();
		EXPECT_FALSE(scene->IsCommitLocked());
	}
}

// Clears the scene between two frames. The count is read after the second frame, so a notice
// repeated by that frame would show as 2.
TEST(SceneFrameThreads, ClearReachesTheScriptSystem) {
	for (const uint32_t workers : kWorkerCounts) {
		qn_test::ScopedTasks tasks(workers);
		auto scene = std::make_shared<qn::Scene>();
		auto script = std::make_shared<MouseScriptSystem>();
		scene->AddSystem(script);
		scene->AddNode(MakeNode("a"));
		scene->UpdateAndCommitWaitAll(0);
		scene->Clear();
		scene->UpdateAndCommitWaitAll(0);
		EXPECT_EQ(script->cleared, 1);
		EXPECT_TRUE(scene->GetNodes().empty());
	}
}

namespace {

// A host thread that moves nodes through their setters while the frames run: the moves of
// frame f are pushed between that frame's Update and its Commit.
class Mover {
public:
	explicit Mover(std::vector<std::shared_ptr<qn::Transform>> transforms)
		: transforms(std::move(transforms)), thread([this] { Run(); }) {}
	// The flag is set under the mutex so that the thread cannot check it, miss the notification
	// and sleep forever. The join comes before the members the thread uses are destroyed.
	~Mover() {
		{
			const std::lock_guard<std::mutex> lock(mutex);
			stop = true;
		}
		condition.notify_all();
		thread.join();
	}

	// Frames must be handed over as 0, 1, 2 and so on, since the thread waits for exactly its next
	// number; skipping one would leave it waiting.
	void Go(int frame) {
		{
			const std::lock_guard<std::mutex> lock(mutex);
			go = frame;
		}
		condition.notify_all();
	}
	// Tests for equality, so call it for a frame before the Go of the next one.
	void WaitDone(int frame) {
		std::unique_lock<std::mutex> lock(mutex);
		condition.wait(lock, [&] { return done == frame; });
	}

private:
	void Run() {
		for (int frame = 0;; ++frame) {
			{
				std::unique_lock<std::mutex> lock(mutex);
				condition.wait(lock, [&] { return go == frame || stop; });
				if (stop)
					return;
			}
			const size_t n = transforms.size();
			for (size_t i = 0; i < 40; ++i) {
				// The picks depend only on the frame and the index, so every run makes the same
				// moves. With 292 transforms frame 0 picks 0, 13, 26 and so on, wrapping from 286
				// to 7; 13 and 292 share no factor, so the 40 picks are distinct.
				const size_t at = (size_t(frame) * 7 + i * 13) % n;
				const float t = float(frame) * 0.1f + float(i);
				transforms[at]->SetPosition(qn::Vector3(t, 0.5f * t, -t));
				transforms[at]->SetRotation(qn::Vector3(0.01f * t, 0.02f * t, 0.f));
			}
			{
				const std::lock_guard<std::mutex> lock(mutex);
				// Published under the mutex after the last setter, so whoever returns from
				// WaitDone also sees all the moves.
				done = frame;
			}
			condition.notify_all();
		}
	}

	std::vector<std::shared_ptr<qn::Transform>> transforms;
	std::mutex mutex;
	std::condition_variable condition;
	// Both start below the first frame number; zero would let the thread begin frame 0 before Go.
	int go = -1;
	int done = -1;
	bool stop = false;
	// Declared last because it starts running in the constructor and at once uses the mutex, the
	// condition and the flags above.
	std::thread thread;
};

// Runs a hundred frames over a three-level hierarchy and returns every world matrix of every
// frame, in node order.
std::vector<float> hundred_moving_frames(uint32_t workers) {
	qn_test::ScopedSceneTypes types;
	qn_test::ScopedTasks tasks(workers);
	const auto scene = qn::NewScene(nullptr);
	std::vector<std::shared_ptr<qn::Transform>> transforms;
	std::vector<std::shared_ptr<qn::Node>> nodes;
	// Creates one node with a transform, attached to the parent if there is one, and returns it so
	// that the next level can hang below it.
	const auto add = [&](const std::shared_ptr<qn::Node> &parent, float offset) {
		auto transform = std::make_shared<qn::Transform>();
		transform->SetPosition(qn::Vector3(offset, 1.f, 0.f));
		transform->SetScale(qn::Vector3(1.f, 1.f + 0.01f * offset, 1.f));
		if (parent)
			transform->SetParent(parent);
		auto node = MakeNode("n" + std::to_string(nodes.size()), {transform});
		transforms.push_back(transform);
		nodes.push_back(node);
		scene->AddNode(node);
		return node;
	};
	// Four roots, eight children under each and eight grandchildren under each child: 4 + 32 + 256
	// = 292 nodes.
	for (int r = 0; r < 4; ++r) {
		const auto root = add(nullptr, float(r));
		for (int c = 0; c < 8; ++c) {
			const auto child = add(root, float(c));
			for (int g = 0; g < 8; ++g)
				add(child, float(g));
		}
	}
	CommitScene(*scene);

	std::vector<float> worlds;
	Mover mover(transforms);
	for (int frame = 0; frame < 100; ++frame) {
		scene->Update(16000000);
		// The setters run while the update may still be working. WaitDone must come before Commit,
		// or late moves would fall into the next frame and the result would depend on thread
		// timing.
		mover.Go(frame);
		EXPECT_TRUE(scene->WaitUpdate(true));
		mover.WaitDone(frame);
		scene->Commit();
		EXPECT_TRUE(scene->WaitCommit(true));
		for (const auto &transform : transforms) {
			const qn::Matrix4 world = transform->GetWorld();
			const float *m = &world.m[0][0];
			// Takes the first three rows of four floats, so each frame adds 292 * 12 = 3504
			// values.
			worlds.insert(worlds.end(), m, m + 12);
		}
	}
	return worlds;
}

} // namespace

TEST(SceneFrameThreads, HundredFramesWithAMovingHostGiveTheSameWorldsInlineAndOnWorkers) {
	const std::vector<float> inline_worlds = hundred_moving_frames(0);
	const std::vector<float> worker_worlds = hundred_moving_frames(3);
	ASSERT_EQ(inline_worlds.size(), worker_worlds.size());
	// The comparison is exact, without a tolerance: worker count may not change even the rounding.
	EXPECT_TRUE(inline_worlds == worker_worlds);
	// The nodes did move: the first and the last frame differ.
	const size_t frame_size = inline_worlds.size() / 100;
	// Without this check, two runs in which nothing ever moved would also count as equal.
	EXPECT_FALSE(std::equal(inline_worlds.begin(), inline_worlds.begin() + frame_size, inline_worlds.end() - frame_size));
}
