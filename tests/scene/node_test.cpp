/*
 * Checks how a scene node owns, orders and looks up its components, and when changes to it take
 * effect. Node tests without a scene see each change at once, while the fixture's tests queue
 * changes and land them with a commit. There a logging system stands on the receiving end: it
 * records components as "+tag" when offered and "-tag" when withdrawn, so comparing its log shows
 * what reached the systems, in which order and after which commit.
 */
#include "scene/graph/node.h"

#include "scene/components/camera.h"
#include "scene/components/instance.h"
#include "scene/components/light.h"
#include "scene/components/object.h"
#include "scene/components/transform.h"
#include "scene/graph/component.h"
#include "scene/graph/group.h"
#include "scene/graph/scene.h"
#include "scene/graph/scene_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Commit and a blocking WaitCommit: the scene lands its changes and its systems commit.
void CommitScene(qn::Scene &scene) {
	scene.Commit();
	// The wait must follow the commit: tests read node state and the system's log right after this
	// helper returns, so the changes have to have landed by then.
	scene.WaitCommit(true);
}

using ComponentPtr = std::shared_ptr<qn::Component>;
using NodePtr = std::shared_ptr<qn::Node>;

// A component with a name for the logs and an aspect of choice.
class Tagged : public qn::Component, public std::enable_shared_from_this<Tagged> {
public:
	// Inside the initializer list the moved names are the parameters, which hide the members of
	// the same name; the members must not be read through these names here.
	explicit Tagged(std::string tag, std::string aspect = "Tagged") : tag(std::move(tag)), aspect(std::move(aspect)) {}
	std::string GetTypeName() const override { return "Tagged"; }
	std::string GetAspect() const override { return aspect; }
	bool IsReady() const override { return ready; }
	QN_COMPONENT_SHARED_PTR
	std::string tag;
	std::string aspect;
	// Returned by IsReady; a test flips it directly, with no notification to the node.
	bool ready = true;
};

// Adds nothing to Instance but a distinct class, which is enough to tell an exact class match from
// a match on any derived class.
class SubInstance : public qn::Instance {};

// Engine components have no tag, so they appear in the log under their type name, as in
// "+Transform". The argument must not be null, since it is dereferenced when the cast fails.
std::string tag_of(const ComponentPtr &c) {
	const auto tagged = std::dynamic_pointer_cast<Tagged>(c);
	return tagged ? tagged->tag : c->GetTypeName();
}

// Adopts whatever the scene offers and logs the offers and withdrawals.
class LoggingSystem : public qn::SceneSystem {
public:
	void AddComponent(const ComponentPtr &c) override {
		// shared_from_this needs the system to be held by a shared_ptr already, which is how the
		// fixture creates it.
		qn::Component::SetSystem(c, shared_from_this());
		log.push_back("+" + tag_of(c));
	}
	void RemoveComponent(const ComponentPtr &c) override {
		// The link is cleared only while it still names this system, so a component adopted by
		// another one keeps its link. The withdrawal is logged either way.
		if (c->GetSystem().get() == this)
			qn::Component::SetSystem(c, nullptr);
		log.push_back("-" + tag_of(c));
	}
	// Kept in call order and never cleared by the system itself; a test that wants only later
	// events clears it first.
	std::vector<std::string> log;
};

// Gives each test a node that is already a member of a committed scene with a logging system. The
// node has no components at that point, so the log starts out empty.
class NodeInScene : public ::testing::Test {
protected:
	void SetUp() override {
		scene->AddSystem(system);
		scene->AddNode(node);
		CommitScene(*scene);
	}

	std::shared_ptr<qn::Scene> scene = std::make_shared<qn::Scene>();
	std::shared_ptr<LoggingSystem> system = std::make_shared<LoggingSystem>();
	NodePtr node = std::make_shared<qn::Node>("node");
};

TEST(Node, ANewNodeIsEnabledWithNothingElse) {
	for (const auto &node : {std::make_shared<qn::Node>(), std::make_shared<qn::Node>("named")}) {
		// Compares the whole flag word, so any further flag set by default would fail here.
		EXPECT_EQ(node->flags, qn::Node::Enabled);
		EXPECT_EQ(node->GetUid(), 0u);
		EXPECT_TRUE(node->GetComponents().empty());
		EXPECT_FALSE(node->GetTransform() || node->GetCamera() || node->GetObject() || node->GetLight());
		EXPECT_FALSE(node->GetInstantiatedByNode() || node->GetInstantiatedByScene());
		EXPECT_FALSE(node->GetScene());
		EXPECT_TRUE(node->IsReady());
	}
	EXPECT_EQ(qn::Node("named").GetName(), "named");
	EXPECT_EQ(qn::Node().GetName(), "");
}

// Each deferred setter: at once outside a scene, at the commit inside one.
struct SetterCase {
	const char *name;
	std::function<void(qn::Node &)> set;
	// Reads the value back through the getter. It must be false for a fresh node named "node", or
	// the check made before the commit would mean nothing.
	std::function<bool(const qn::Node &)> landed;
};

std::vector<SetterCase> setter_cases() {
	// Static so that the two lambdas below can use it without capturing it, and so that setting
	// and checking refer to the same node in every call.
	static const auto by_node = std::make_shared<qn::Node>("origin");
	return {
		{"Name", [](qn::Node &n) { n.SetName("renamed"); }, [](const qn::Node &n) { return n.GetName() == "renamed"; }},
		{"IsStatic", [](qn::Node &n) { n.SetIsStatic(true); }, [](const qn::Node &n) { return n.IsStatic(); }},
		{"DoNotSerialize", [](qn::Node &n) { n.SetDoNotSerialize(true); },
			[](const qn::Node &n) { return n.GetDoNotSerialize(); }},
		{"DoNotInstantiate", [](qn::Node &n) { n.SetDoNotInstantiate(true); },
			[](const qn::Node &n) { return n.GetDoNotInstantiate(); }},
		{"UseForNavigation", [](qn::Node &n) { n.SetUseForNavigation(true); },
			[](const qn::Node &n) { return n.GetUseForNavigation(); }},
		{"Enabled", [](qn::Node &n) { n.SetEnabled(false); }, [](const qn::Node &n) { return !n.IsEnabled(); }},
		{"InstantiatedByNode", [](qn::Node &n) { n.SetInstantiatedByNode(by_node); },
			[](const qn::Node &n) { return n.GetInstantiatedByNode() == by_node; }},
	};
}

TEST_F(NodeInScene, SettersActAtOnceOutsideASceneAndAtTheCommitInOne) {
	for (const SetterCase &c : setter_cases()) {
		SCOPED_TRACE(c.name);
		// Each case gets fresh nodes, so a value set by one case, such as the disabled state,
		// cannot affect the next.
		auto loose = std::make_shared<qn::Node>("node");
		c.set(*loose);
		EXPECT_TRUE(c.landed(*loose));

		auto member = std::make_shared<qn::Node>("node");
		scene->AddNode(member);
		// The membership is committed first, so the second commit has only the setter left to
		// land.
		CommitScene(*scene);
		c.set(*member);
		EXPECT_FALSE(c.landed(*member)) << "before the commit the old value is read";
		CommitScene(*scene);
		EXPECT_TRUE(c.landed(*member));
	}
}

TEST(Node, SettingOneInstantiatedByLinkReleasesTheOther) {
	auto node = std::make_shared<qn::Node>();
	auto by_node = std::make_shared<qn::Node>();
	auto by_scene = std::make_shared<qn::Scene>();
	node->SetInstantiatedByNode(by_node);
	node->SetInstantiatedByScene(by_scene);
	EXPECT_EQ(node->GetInstantiatedByScene(), by_scene);
	EXPECT_FALSE(node->GetInstantiatedByNode());
	// Goes back the other way through the Apply call: whichever link is set last is the only one
	// left.
	node->ApplyInstantiatedByNode(by_node);
	EXPECT_EQ(node->GetInstantiatedByNode(), by_node);
	EXPECT_FALSE(node->GetInstantiatedByScene());
}

TEST_F(NodeInScene, SetEnabledWithTheCurrentValueDoesNothing) {
	node->AddComponent(std::make_shared<Tagged>("a"));
	CommitScene(*scene);
	// Drops the "+a" of the first commit. A needless withdrawal and new offer would now show up as
	// entries in the log.
	system->log.clear();
	node->SetEnabled(true);
	CommitScene(*scene);
	EXPECT_TRUE(system->log.empty());
	EXPECT_TRUE(node->IsEnabled());
}

TEST_F(NodeInScene, DisablingWithdrawsEveryComponentAtTheCommitAndKeepsTheCache) {
	const auto transform = std::make_shared<qn::Transform>();
	const auto light = std::make_shared<qn::Light>();
	node->AddComponent(std::make_shared<Tagged>("a"));
	node->AddComponent(transform);
	node->AddComponent(light);
	CommitScene(*scene);
	EXPECT_EQ(system->log, (std::vector<std::string>{"+a", "+Transform", "+Light"}));

	node->SetEnabled(false);
	EXPECT_EQ(system->log.size(), 3u) << "nothing before the commit";
	CommitScene(*scene);
	EXPECT_EQ(system->log, (std::vector<std::string>{"+a", "+Transform", "+Light", "-a", "-Transform", "-Light"}));
	// Disabling only takes the components away from the systems; they stay attached to the node
	// and the typed getters still find them.
	EXPECT_EQ(node->GetComponents().size(), 3u);
	EXPECT_EQ(node->GetTransform(), transform);
	EXPECT_EQ(node->GetLight(), light);
	EXPECT_FALSE(transform->GetSystem());
}

TEST_F(NodeInScene, AComponentDisabledByItselfStaysOutWhenItsNodeIsEnabled) {
	auto off = std::make_shared<Tagged>("off");
	off->SetEnabled(false);
	node->SetEnabled(false);
	CommitScene(*scene);
	// Both components arrive while the node is disabled, and its enabling is queued after them.
	// One commit lands it all, and "on" must be offered exactly once, not once for being added and
	// again for the enabling.
	node->AddComponent(off);
	node->AddComponent(std::make_shared<Tagged>("on"));
	node->SetEnabled(true);
	CommitScene(*scene);
	EXPECT_EQ(system->log, std::vector<std::string>{"+on"});
}

TEST(Node, TheCacheHoldsTheLastComponentOfExactlyEachClass) {
	auto node = std::make_shared<qn::Node>();
	const auto first = std::make_shared<qn::Transform>(), second = std::make_shared<qn::Transform>();
	node->AddComponent(first);
	EXPECT_EQ(node->GetTransform(), first);
	node->AddComponent(second);
	EXPECT_EQ(node->GetTransform(), second);
	node->RemoveComponent(second);
	// With the last transform gone the getter falls back to the earlier one rather than to null.
	EXPECT_EQ(node->GetTransform(), first);
	EXPECT_FALSE(second->GetNode());
	node->RemoveComponent(first);
	EXPECT_FALSE(node->GetTransform());
}

TEST(Node, AddingAtIndexZeroShiftsEveryCachedIndex) {
	auto node = std::make_shared<qn::Node>();
	const auto transform = std::make_shared<qn::Transform>();
	const auto camera = std::make_shared<qn::Camera>();
	const auto object = std::make_shared<qn::Object>();
	const auto light = std::make_shared<qn::Light>();
	for (const ComponentPtr &c : std::vector<ComponentPtr>{transform, camera, object, light})
		node->AddComponent(c);
	const auto front = std::make_shared<Tagged>("front");
	// Every component moves up by one: transform from 0 to 1, camera from 1 to 2, object from 2 to
	// 3 and light from 3 to 4. A lookup still using the old positions would return the wrong
	// component.
	node->AddComponent(front, 0);

	const std::vector<ComponentPtr> expected{front, transform, camera, object, light};
	EXPECT_EQ(node->GetComponents(), expected);
	EXPECT_EQ(node->GetTransform(), transform);
	EXPECT_EQ(node->GetCamera(), camera);
	EXPECT_EQ(node->GetObject(), object);
	EXPECT_EQ(node->GetLight(), light);

	// Inserted in the middle, and at an index past the end (appended).
	const auto middle = std::make_shared<Tagged>("middle"), last = std::make_shared<Tagged>("last");
	// Index 2 is the camera's place, so only the components from the camera on move, camera from 2
	// to 3 and light from 4 to 5, while the transform stays at 1.
	node->AddComponent(middle, 2);
	node->AddComponent(last, 99);
	EXPECT_EQ(node->GetComponents(), (std::vector<ComponentPtr>{front, transform, middle, camera, object, light, last}));
	EXPECT_EQ(node->GetCamera(), camera);
	EXPECT_EQ(node->GetLight(), light);

	// Removal shifts the other way: the transform returns from 1 to 0 and the light goes from 5 to
	// 4.
	node->RemoveComponent(front);
	EXPECT_EQ(node->GetTransform(), transform);
	EXPECT_EQ(node->GetLight(), light);
}

TEST(Node, AComponentOfAnotherNodeIsNeitherTakenNorRemoved) {
	auto owner = std::make_shared<qn::Node>("owner"), other = std::make_shared<qn::Node>("other");
	const auto transform = std::make_shared<qn::Transform>();
	owner->AddComponent(transform);
	// The component already has an owner, so this call must leave both nodes as they were.
	other->AddComponent(transform);
	EXPECT_EQ(transform->GetNode(), owner);
	EXPECT_TRUE(other->GetComponents().empty());
	EXPECT_FALSE(other->GetTransform());

	other->RemoveComponent(transform);
	EXPECT_EQ(transform->GetNode(), owner);
	EXPECT_EQ(owner->GetTransform(), transform);
}

TEST(Node, LooksUpByAspectAndTheInstanceByExactClass) {
	auto node = std::make_shared<qn::Node>();
	// Added ahead of the plain Instance, so a lookup that accepted derived classes would meet this
	// one first.
	const auto sub = std::make_shared<SubInstance>();
	const auto instance = std::make_shared<qn::Instance>();
	const auto mesh = std::make_shared<Tagged>("mesh", "Object"), other = std::make_shared<Tagged>("x", "Other");
	const auto prop = std::make_shared<Tagged>("prop", "Object");
	for (const ComponentPtr &c : std::vector<ComponentPtr>{sub, mesh, other, instance, prop})
		node->AddComponent(c);

	EXPECT_EQ(node->GetInstance(), instance) << "a subclass of Instance does not count";
	// Matches come in the order they were added, and the single lookup below returns the first of
	// them.
	EXPECT_EQ(node->GetComponents("Object"), (std::vector<ComponentPtr>{mesh, prop}));
	EXPECT_EQ(node->GetComponent("Object"), mesh);
	EXPECT_EQ(node->GetComponent("Other"), other);
	// The aspect must match in full and in case: neither a prefix nor a lower-case spelling finds
	// anything.
	EXPECT_FALSE(node->GetComponent("Objec"));
	EXPECT_TRUE(node->GetComponents("object").empty());
	EXPECT_FALSE(node->GetObject()) << "an Object aspect is not the Object class";
}

TEST(Node, IsReadyWhenEveryComponentIs) {
	auto node = std::make_shared<qn::Node>();
	const auto a = std::make_shared<Tagged>("a"), b = std::make_shared<Tagged>("b");
	node->AddComponent(a);
	node->AddComponent(b);
	EXPECT_TRUE(node->IsReady());
	// Changed behind the node's back, so the answer has to be worked out from the components on
	// each call.
	b->ready = false;
	EXPECT_FALSE(node->IsReady());
}

TEST(Node, FindsInstanceNodesThroughTheGroupOfItsInstance) {
	auto holder = std::make_shared<qn::Node>("holder");
	EXPECT_FALSE(holder->GetInstanceNode("door")) << "no Instance component";
	const auto instance = std::make_shared<qn::Instance>();
	holder->AddComponent(instance);
	EXPECT_FALSE(holder->GetInstanceNode("door")) << "no group yet";

	const auto group = std::make_shared<qn::Group>();
	auto door = std::make_shared<qn::Node>("door");
	door->AddComponent(std::make_shared<qn::Transform>());
	door->SetUid(4);
	group->AddNode(door);
	instance->SetGroup(group);
	EXPECT_EQ(holder->GetInstanceNode("door"), door);
	// A null second argument gives the same result as leaving it out.
	EXPECT_EQ(holder->GetInstanceNode("door", nullptr), door);
	EXPECT_EQ(holder->GetInstanceNode(4u), door);
	EXPECT_FALSE(holder->GetInstanceNode("window"));
	EXPECT_FALSE(holder->GetInstanceNode(5u));
}

TEST(Node, DestroyingANodeUnlinksItsComponents) {
	const auto transform = std::make_shared<qn::Transform>();
	{
		auto node = std::make_shared<qn::Node>();
		node->AddComponent(transform);
		EXPECT_EQ(transform->GetNode(), node);
	}
	EXPECT_TRUE(transform->node.expired());
	// The component has outlived its node, and asking for its scene must give null rather than
	// follow the dead link.
	EXPECT_FALSE(transform->GetScene());
}

TEST_F(NodeInScene, AFreshComponentIsAttachedAtOnceAndOfferedAtTheCommit) {
	const auto tagged = std::make_shared<Tagged>("a");
	node->AddComponent(tagged);
	EXPECT_EQ(node->GetComponents(), std::vector<ComponentPtr>{tagged});
	// Nobody set a scene on the component itself; it reaches the scene through its node.
	EXPECT_EQ(tagged->GetScene(), scene);
	EXPECT_TRUE(system->log.empty());
	CommitScene(*scene);
	EXPECT_EQ(system->log, std::vector<std::string>{"+a"});
	EXPECT_EQ(tagged->GetSystem(), system);
}

TEST_F(NodeInScene, RemovingAComponentInASceneWaitsForTheCommit) {
	const auto tagged = std::make_shared<Tagged>("a");
	node->AddComponent(tagged);
	CommitScene(*scene);
	node->RemoveComponent(tagged);
	// Until the commit the component is still listed, although its removal has been requested.
	EXPECT_EQ(node->GetComponents().size(), 1u);
	CommitScene(*scene);
	EXPECT_TRUE(node->GetComponents().empty());
	EXPECT_EQ(system->log, (std::vector<std::string>{"+a", "-a"}));
	// After the removal lands the component is left with no node, system or queue of the scene it
	// was in.
	EXPECT_FALSE(tagged->GetNode());
	EXPECT_FALSE(tagged->GetSystem());
	EXPECT_FALSE(tagged->commit_queue);
}

// A component that already yields a scene (here a scene-level one) is attached at that scene's
// commit, and then belongs to the node alone.
TEST_F(NodeInScene, AComponentThatHasASceneIsAttachedAtItsCommit) {
	const auto tagged = std::make_shared<Tagged>("a");
	// Linked directly to the scene before the node sees it, which is what makes the next call
	// wait.
	qn::Component::SetScene(tagged, scene);
	node->AddComponent(tagged);
	EXPECT_TRUE(node->GetComponents().empty());
	CommitScene(*scene);
	EXPECT_EQ(node->GetComponents(), std::vector<ComponentPtr>{tagged});
	EXPECT_EQ(tagged->GetNode(), node);
	// The component's own scene link is dropped.
	EXPECT_TRUE(tagged->scene.expired());
	EXPECT_EQ(system->log, std::vector<std::string>{"+a"}) << "offered in the same commit";
}

// A node the host drops while one of its setters waits in its scene's queue: the commit skips
// the call (under ASan a write into the freed node would be reported). Here the node is linked to
// the scene and held by the host alone, as it is once a queued step of the scene has let it go.
TEST_F(NodeInScene, ANodeDroppedWithASetterQueuedIsSkippedByTheCommit) {
	auto doomed = std::make_shared<qn::Node>("doomed");
	// Links the node without AddNode, so the scene does not own it and the reset below destroys
	// it.
	doomed->SetScene(scene);
	doomed->SetName(std::string(64, 'x')); // a string that lives on the heap
	doomed->SetIsStatic(true);
	doomed->SetInstantiatedByNode(node);
	EXPECT_EQ(doomed->GetName(), "doomed");
	const std::weak_ptr<qn::Node> watch = doomed;
	doomed.reset();
	EXPECT_TRUE(watch.expired()) << "the queued calls do not keep the node";
	CommitScene(*scene);
	// The two owners are the fixture and the scene; a queued call that still held the node would
	// make it three.
	EXPECT_EQ(node.use_count(), 2) << "the queued link to the other node was released";
}

} // namespace
