/*
 * Checks the component registry, then how components and nodes behave inside and outside a scene.
 * The registry tests swap in a registry of their own and call the free functions, which work on
 * the global one. The scene tests attach tagged components to a node and compare what a recording
 * system was offered and had withdrawn, as strings such as "+1" and "-1". Most changes made in a
 * scene take effect only at a commit, so these tests look at the state before it, then commit and
 * wait, and look again.
 */
#include "scene/graph/component_registry.h"

#include "scene/graph/component.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "scene/graph/scene_system.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A minimal component: the tag tells instances apart in events and factory checks, and the value
// shows whether a deferred setter has run.
class TestComponent : public qn::Component, public std::enable_shared_from_this<TestComponent> {
public:
	explicit TestComponent(int tag = 0) : tag(tag) {}
	std::string GetTypeName() const override { return "TestComponent"; }
	QN_COMPONENT_SHARED_PTR

	void SetValue(int v) {
		// Runs at once when the component has no commit queue and is queued otherwise. The lambda
		// gets the component as an argument and captures only `v`; capturing `this` would leave a
		// dangling pointer if the component died before the commit.
		qn::ApplyOrQueue(*this, [v](TestComponent &c) { c.value = v; });
	}

	int tag;
	int value = 0;
};

// A system that keeps what the scene offers it and withdraws.
class RecordingSystem : public qn::SceneSystem {
public:
	void AddComponent(const std::shared_ptr<qn::Component> &c) override { events.push_back("+" + tag_of(c)); }
	void RemoveComponent(const std::shared_ptr<qn::Component> &c) override { events.push_back("-" + tag_of(c)); }
	// Inside this class it hides the free tag_of below. The cast is unchecked, so systems of this
	// kind may be offered only TestComponents, and never null.
	static std::string tag_of(const std::shared_ptr<qn::Component> &c) {
		return std::to_string(std::static_pointer_cast<TestComponent>(c)->tag);
	}
	std::vector<std::string> events;
};

// The tag is captured by value, so the factory stays usable after this call returns. Each run of
// the factory makes a new component.
qn::ComponentFactory make_tagged(int tag) {
	return [tag]() -> std::shared_ptr<qn::Component> { return std::make_shared<TestComponent>(tag); };
}

// Gives -1 for no component, which no test uses as a tag, so a failed creation shows up as a wrong
// number and not as a crash.
int tag_of(const std::shared_ptr<qn::Component> &c) {
	return c ? std::static_pointer_cast<TestComponent>(c)->tag : -1;
}

std::vector<std::string> names(const qn::ComponentRegistry &registry) {
	std::vector<std::string> out;
	for (const auto &info : registry.GetEntries())
		out.push_back(info->name);
	return out;
}

class ComponentRegistryTest : public ::testing::Test {
protected:
	// Declared before `swap`, so it exists when its address is installed and is destroyed after
	// `swap`.
	qn::ComponentRegistry registry;
	const qn_test::ScopedGlobal<qn::ComponentRegistry *> swap{qn::g_component_registry, &registry};
};

TEST_F(ComponentRegistryTest, RegisterKeepsTheFirstEntryOfAName) {
	const auto first = qn::RegisterComponent("Transform", "Transform", make_tagged(1), 2, false, {});
	ASSERT_TRUE(first);
	EXPECT_EQ(first->category, "Transform");
	EXPECT_EQ(first->attach_mask, 2);
	// Everything but the name differs from the first call, so a field overwritten by the second
	// one would show in the checks below. The caller gets the existing entry back, not an empty
	// result.
	const auto again = qn::RegisterComponent("Transform", "Other", make_tagged(2), 3, true, {"Light"});
	EXPECT_EQ(again, first);
	EXPECT_EQ(first->category, "Transform");
	EXPECT_EQ(first->attach_mask, 2);
	EXPECT_FALSE(first->flag);
	EXPECT_TRUE(first->required.empty());
	EXPECT_EQ(registry.size(), 1u);
	// Tag 1 comes from the first factory; the second would have made a 2.
	EXPECT_EQ(tag_of(qn::CreateComponent("Transform")), 1);
}

TEST_F(ComponentRegistryTest, LookupIsExactAndCaseSensitive) {
	qn::RegisterComponent("Transform", "Transform", make_tagged(1), 2, false, {});
	qn::RegisterComponent("Light", "Light", make_tagged(2), 2, false, {"Transform"});
	// Near misses: other case, a trailing space, one letter short, empty, and one letter long.
	// They rule out case folding, trimming and prefix matching.
	for (const char *name : {"transform", "Transform ", "Transfor", "", "TransformX"}) {
		SCOPED_TRACE(name);
		EXPECT_FALSE(qn::CreateComponent(name));
		EXPECT_FALSE(qn::GetComponentInfo(name));
	}
	const auto light = qn::GetComponentInfo("Light");
	ASSERT_TRUE(light);
	EXPECT_EQ(light->required, std::vector<std::string>{"Transform"});
	// A new, unattached component each time.
	const auto a = qn::CreateComponent("Light");
	const auto b = qn::CreateComponent("Light");
	ASSERT_TRUE(a && b);
	EXPECT_NE(a, b);
	EXPECT_FALSE(a->GetNode());
	EXPECT_FALSE(a->GetScene());
	EXPECT_FALSE(a->GetSystem());
	// With no queue, the setters of a component fresh from the factory act at once.
	EXPECT_EQ(a->commit_queue, nullptr);
}

TEST_F(ComponentRegistryTest, UnregisterRemovesOneEntryAndKeepsTheOrder) {
	for (const char *name : {"A", "B", "C", "D"})
		qn::RegisterComponent(name, "Test", make_tagged(0), 2, false, {});
	qn::UnregisterComponent("B");
	EXPECT_EQ(names(registry), (std::vector<std::string>{"A", "C", "D"}));
	// A name that differs only in case, or was never registered, removes nothing and is not an
	// error.
	qn::UnregisterComponent("b");
	qn::UnregisterComponent("Missing");
	EXPECT_EQ(names(registry), (std::vector<std::string>{"A", "C", "D"}));
	EXPECT_FALSE(qn::CreateComponent("B"));
	// The name is free again: a new entry goes to the end.
	qn::RegisterComponent("B", "Test", make_tagged(5), 2, false, {});
	EXPECT_EQ(names(registry), (std::vector<std::string>{"A", "C", "D", "B"}));
	// The removed entry's factory made tag 0, so a 5 shows that the new one is in use.
	EXPECT_EQ(tag_of(qn::CreateComponent("B")), 5);
}

TEST_F(ComponentRegistryTest, RemovedEntriesDropTheirFactory) {
	const auto kept = qn::RegisterComponent("Kept", "Test", make_tagged(1), 2, false, {});
	// Holding the returned entry keeps it alive after its removal, which lets the test look at its
	// factory afterwards.
	const auto swept = qn::RegisterComponent("Swept", "Test", make_tagged(2), 2, false, {});
	EXPECT_EQ(registry.RemoveIf([](const qn::ComponentInfo &info) { return info.name == "Swept"; }), 1u);
	EXPECT_EQ(names(registry), std::vector<std::string>{"Kept"});
	// Whoever still holds the entry cannot reach the factory's code any more.
	EXPECT_FALSE(swept->factory);
	EXPECT_TRUE(kept->factory);
}

TEST(ComponentRegistryWithout, AGlobalRegistryRegistersAndMakesNothing) {
	const qn_test::ScopedGlobal<qn::ComponentRegistry *> swap(qn::g_component_registry, nullptr);
	EXPECT_FALSE(qn::RegisterComponent("Transform", "Transform", make_tagged(1), 2, false, {}));
	EXPECT_FALSE(qn::GetComponentInfo("Transform"));
	EXPECT_FALSE(qn::CreateComponent("Transform"));
	// Returns nothing to check; it only has to get through with a null registry.
	qn::UnregisterComponent("Transform");
}

TEST(ComponentBase, GetSystemIsEmptyOutsideASystemAndAfterItDied) {
	auto component = std::make_shared<TestComponent>();
	EXPECT_FALSE(component->GetSystem());
	auto system = std::make_shared<RecordingSystem>();
	component->system = system;
	EXPECT_EQ(component->GetSystem(), system);
	// Destroys the system, because the component's link does not own it. GetSystem then gives an
	// empty pointer and not a dangling one.
	system.reset();
	EXPECT_FALSE(component->GetSystem());
}

TEST(ComponentBase, ASystemDestroyedWithCallsQueuedRunsNone) {
	// Declared outside the block, so a call run by the system's destructor would still write to a
	// live int and be counted.
	int runs = 0;
	auto watch = std::make_shared<int>(0);
	{
		auto system = std::make_shared<RecordingSystem>();
		// Capturing `watch` by value makes the queued call a second owner, so the count is 2 for
		// as long as that call exists.
		system->call_queue.push([&runs, watch] { ++runs; });
		system->call_queue.push([&runs] { ++runs; });
		EXPECT_EQ(watch.use_count(), 2);
	}
	EXPECT_EQ(runs, 0);
	// The queued call was destroyed with the system, not leaked.
	EXPECT_EQ(watch.use_count(), 1);
}

TEST(ComponentBase, ASetterQueuedForAComponentThatDiedWritesNothing) {
	const auto queue = std::make_shared<qn::call_queue_mt>();
	auto component = std::make_shared<TestComponent>();
	component->commit_queue = queue;
	component->SetValue(7);
	EXPECT_EQ(component->value, 0);
	component.reset();
	// Under ASan a write into the freed component would be reported here.
	queue->execute();

	// The counterpart: with the same queue and a component that lives until the commit, the value
	// does arrive. So the call above did nothing because its target was gone, not because the
	// queue failed to run.
	auto alive = std::make_shared<TestComponent>();
	alive->commit_queue = queue;
	alive->SetValue(7);
	EXPECT_EQ(alive->value, 0);
	queue->execute();
	EXPECT_EQ(alive->value, 7);
	// Taking the queue away brings back immediate writes.
	alive->commit_queue = nullptr;
	alive->SetValue(9);
	EXPECT_EQ(alive->value, 9);
}

class SceneFixture : public ::testing::Test {
protected:
	void SetUp() override {
		// The system, the node and a first commit are in place before a test starts, so the
		// recorded events come from what the test itself attaches.
		scene->AddSystem(system);
		scene->AddNode(node);
		scene->Commit();
		scene->WaitCommit(true);
	}
	std::shared_ptr<qn::Component> attach(int tag) {
		auto component = std::make_shared<TestComponent>(tag);
		node->AddComponent(component);
		return component;
	}

	std::shared_ptr<qn::Scene> scene = std::make_shared<qn::Scene>();
	std::shared_ptr<RecordingSystem> system = std::make_shared<RecordingSystem>();
	std::shared_ptr<qn::Node> node = std::make_shared<qn::Node>("node");
};

TEST_F(SceneFixture, ComponentSetEnabledHandsItToTheScenesSystemsAtTheCommit) {
	const auto component = attach(1);
	// Attaching offers nothing by itself; the system hears of the component at the next commit.
	EXPECT_TRUE(system->events.empty());
	scene->Commit();
	scene->WaitCommit(true);
	EXPECT_EQ(system->events, std::vector<std::string>{"+1"});

	component->SetEnabled(false);
	// A component's own flag changes at once and only the withdrawal waits, whereas a node's flag
	// waits as well.
	EXPECT_FALSE(component->IsEnabled());
	component->SetEnabled(false); // unchanged: nothing more
	EXPECT_EQ(system->events, std::vector<std::string>{"+1"});
	scene->Commit();
	scene->WaitCommit(true);
	EXPECT_EQ(system->events, (std::vector<std::string>{"+1", "-1"}));
	component->SetEnabled(true);
	scene->Commit();
	scene->WaitCommit(true);
	EXPECT_EQ(system->events, (std::vector<std::string>{"+1", "-1", "+1"}));
}

TEST_F(SceneFixture, ADisabledComponentIsNotOffered) {
	auto component = std::make_shared<TestComponent>(2);
	component->SetEnabled(false); // outside a scene: only the flag
	EXPECT_FALSE(component->IsEnabled());
	node->AddComponent(component);
	scene->Commit();
	scene->WaitCommit(true);
	EXPECT_TRUE(system->events.empty());
}

TEST_F(SceneFixture, NodeSettersWaitForTheCommitInAScene) {
	// These four calls are queued, because SetUp has put the node in a scene.
	node->SetName("renamed");
	node->SetIsStatic(true);
	node->SetDoNotInstantiate(true);
	node->SetUseForNavigation(true);
	EXPECT_EQ(node->GetName(), "node");
	EXPECT_FALSE(node->IsStatic() || node->IsDoNotInstantiate() || node->IsUseForNavigation());
	scene->Commit();
	scene->WaitCommit(true);
	EXPECT_EQ(node->GetName(), "renamed");
	EXPECT_TRUE(node->IsStatic() && node->IsDoNotInstantiate() && node->IsUseForNavigation());
	EXPECT_TRUE(node->IsEnabled());

	// Out of any scene the same setters act at once.
	auto loose = std::make_shared<qn::Node>();
	loose->SetName("loose");
	loose->SetEnabled(false);
	EXPECT_EQ(loose->GetName(), "loose");
	EXPECT_FALSE(loose->IsEnabled());
}

TEST_F(SceneFixture, DisablingANodeWithdrawsItsComponentsAndKeepsThem) {
	attach(1);
	attach(2);
	scene->Commit();
	scene->WaitCommit(true);
	node->SetEnabled(false);
	// The node still reads as enabled until the commit, which then changes the flag and withdraws
	// the components together.
	EXPECT_TRUE(node->IsEnabled());
	scene->Commit();
	scene->WaitCommit(true);
	EXPECT_FALSE(node->IsEnabled());
	// Components are withdrawn in the order they were attached, and offered again in that order
	// below.
	EXPECT_EQ(system->events, (std::vector<std::string>{"+1", "+2", "-1", "-2"}));
	EXPECT_EQ(node->GetComponents().size(), 2u);
	node->SetEnabled(true);
	scene->Commit();
	scene->WaitCommit(true);
	EXPECT_EQ(system->events, (std::vector<std::string>{"+1", "+2", "-1", "-2", "+1", "+2"}));
}

TEST_F(SceneFixture, RemovingANodeUnlinksItAtOnceAndWithdrawsItsComponentsAtTheCommit) {
	attach(1);
	scene->Commit();
	scene->WaitCommit(true);
	scene->RemoveNode(node);
	EXPECT_FALSE(node->GetScene());
	// No scene any more: the node's setters act at once.
	node->SetName("loose");
	EXPECT_EQ(node->GetName(), "loose");
	// The scene's own list still holds the node until the commit, although the node has already
	// lost its link to the scene.
	EXPECT_EQ(scene->GetNodes().size(), 1u);
	scene->Commit();
	scene->WaitCommit(true);
	EXPECT_TRUE(scene->GetNodes().empty());
	EXPECT_EQ(system->events, (std::vector<std::string>{"+1", "-1"}));
	// A node of another scene is left alone.
	auto other = std::make_shared<qn::Scene>();
	other->AddNode(node);
	// The node already belongs to `other`, so this call must not move it; its link was set as soon
	// as it was added there, without a commit.
	scene->AddNode(node);
	EXPECT_EQ(node->GetScene(), other);
}

} // namespace
