/*
 * Builds small scenes, changes them and checks what is visible before and after a commit. Adding
 * or removing a node takes two steps: the node's link to its scene is set or cut at once, while
 * the node list, the uids and the hand-over to the systems follow at the commit. A recording
 * system in the scene keeps the components it was offered and those withdrawn from it, so the
 * tests can count both. Group membership changes without a commit. Lookups by name, prefix and
 * aspect are compared with the order in which the nodes were added.
 */
#include "scene/components/camera_system.h"
#include "scene/components/instance_system.h"
#include "scene/components/light_system.h"
#include "scene/components/renderable_system.h"
#include "scene/components/script_system.h"
#include "scene/components/transform.h"
#include "scene/components/transform_system.h"
#include "scene/graph/group.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "tests/support/log_capture.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/test_script_engine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using qn_test::CommitScene;
using qn_test::MakeNode;
using qn_test::RecordingSystem;
using qn_test::ValueComponent;

namespace {

// A scene with one recording system, the task system inline.
struct SceneWithRecorder {
	// Members are built from top to bottom and destroyed in reverse, so the types and the task
	// scope exist before the scene is made and are still there when this struct lets go of it.
	qn_test::ScopedSceneTypes types;
	qn_test::ScopedTasks tasks;
	std::shared_ptr<qn::Scene> scene = std::make_shared<qn::Scene>();
	std::shared_ptr<RecordingSystem> recorder = std::make_shared<RecordingSystem>();

	// Runs after all members are built. The recorder is the scene's one system, which is why the
	// Clear test expects a system count of 1.
	SceneWithRecorder() { scene->AddSystem(recorder); }
};

// Keeps list order and duplicates, so comparing the result checks the order of the nodes as well
// as which ones they are. The pointers must not be null.
std::vector<std::string> names_of(const std::vector<std::shared_ptr<qn::Node>> &nodes) {
	std::vector<std::string> names;
	for (const auto &node : nodes)
		names.push_back(node->GetName());
	return names;
}

// The counterpart of names_of for uids, again in list order: nodes with uids 10 and 12 give {10,
// 12}, not a sorted or merged set.
std::vector<uint32_t> uids_of(const std::vector<std::shared_ptr<qn::Node>> &nodes) {
	std::vector<uint32_t> uids;
	for (const auto &node : nodes)
		uids.push_back(node->GetUid());
	return uids;
}

} // namespace

// The order of the aspects is part of the check, because the lookups below are compared with fixed
// positions in the same list.
TEST(SceneCreation, NewSceneHoldsTheFiveCoreSystemsInOrder) {
	qn_test::ScopedSceneTypes types;
	const auto scene = qn::NewScene(nullptr);
	std::vector<std::string> aspects;
	for (const auto &system : scene->GetSystems())
		aspects.push_back(system->GetAspect());
	EXPECT_EQ(aspects, (std::vector<std::string>{"Transform", "Camera", "Light", "Instance", "Renderable"}));
	const auto &systems = scene->GetSystems();
	// Ties each position to a class and not merely to an aspect text: both ways of asking must
	// give the very same object.
	EXPECT_EQ(scene->GetSystem<qn::TransformSystem>(), systems[0]);
	EXPECT_EQ(scene->GetSystem<qn::CameraSystem>(), systems[1]);
	EXPECT_EQ(scene->GetSystem<qn::LightSystem>(), systems[2]);
	EXPECT_EQ(scene->GetSystem<qn::InstanceSystem>(), systems[3]);
	EXPECT_EQ(scene->GetSystem<qn::RenderableSystem>(), systems[4]);
	EXPECT_EQ(scene->GetSystem("Light"), systems[2]);
	// None of the five systems has this aspect, and the lookup then gives an empty pointer.
	EXPECT_FALSE(scene->GetSystem("Physic"));
	// Each system knows its registered type.
	EXPECT_EQ(systems[3]->type, types.registry.FindType("InstanceSystem"));
	EXPECT_EQ(systems[4]->type, types.registry.FindType("RenderableSystem"));

	// A second call on a scene that already has its core systems must add no duplicates: the count
	// stays 5 and does not become 10.
	qn::CreateSceneCoreSystems(scene, nullptr);
	EXPECT_EQ(scene->GetSystems().size(), 5u);
}

namespace {

// Adds nothing of its own. As one more class below the script system it lets the lookup test ask
// for the base class and get an object of a derived one.
class TestScriptSystem : public qn_test::TestScriptSystem {};

// A renderable system registered under a name of its own.
class SpecialRenderableSystem : public qn::RenderableSystem {
public:
	// The base constructor runs first, so the type assigned in the body is the one that stays. The
	// aspect is left as it was, which is why this system still answers to "Renderable".
	explicit SpecialRenderableSystem(qn::TypeRegistry &registry) : RenderableSystem(nullptr, true) {
		type = registry.GetType("SpecialRenderableSystem");
	}
};

} // namespace

// Runs the same lookups twice, with a type registry in the global pointer and with null there,
// since a lookup by class has to work in both settings for the script system.
TEST(SceneCreation, GetSystemOfAClassGoesByItsRegisteredType) {
	for (const bool registered : {true, false}) {
		qn_test::ScopedSceneTypes types;
		// Stays empty in the first pass. In the second it puts null in the global pointer for the
		// rest of the iteration, and being declared after `types` it is destroyed before it, so
		// the two scopes nest.
		std::optional<qn_test::ScopedGlobal<qn::TypeRegistry *>> no_registry;
		if (!registered)
			no_registry.emplace(qn::g_type_registry, nullptr);
		auto scene = std::make_shared<qn::Scene>();
		// Gets the registry as an argument, because in the second pass the global pointer is null
		// and could not supply the special type.
		const auto special = std::make_shared<SpecialRenderableSystem>(types.registry);
		const auto script = std::make_shared<TestScriptSystem>();
		scene->AddSystem(special);
		scene->AddSystem(script);
		// An engine's script system is a subclass that keeps the registered type.
		EXPECT_EQ(scene->GetSystem<qn::ScriptSystem>(), script) << registered;
		EXPECT_EQ(scene->GetSystem("Script"), script) << registered;
		EXPECT_FALSE(scene->GetSystem<qn::LightSystem>()) << registered;
		// By aspect the special one answers; by registered type only when the registry tells.
		EXPECT_EQ(scene->GetSystem("Renderable"), special) << registered;
		// The result is fixed for the registered pass alone. Without a registry this lookup is
		// left unchecked, so nobody should rely on it.
		if (registered) {
			EXPECT_FALSE(scene->GetSystem<qn::RenderableSystem>());
		}
		// Keeps the type that belongs to its class. It is added after the special one, so finding
		// it shows that the lookup went by type and did not stop at the first system with the
		// aspect.
		const auto plain = std::make_shared<qn::RenderableSystem>(nullptr, true);
		scene->AddSystem(plain);
		if (registered) {
			EXPECT_EQ(scene->GetSystem<qn::RenderableSystem>(), plain);
		}
	}
}

// The two signals are shared by the whole process, so the handlers would hear of any scene made
// while they are connected. Only one scene is made here, hence exactly one event of each kind.
TEST(SceneCreation, SignalsGreetAndBidFarewellToEachScene) {
	std::vector<std::string> events;
	// A start value that the test cannot produce: if the handler never ran, 99 would remain and
	// the last check would fail.
	size_t nodes_when_destroyed = 99;
	const auto created = qn::scene_created_signal.Connect([&](qn::Scene &) { events.push_back("created"); });
	const auto destroyed = qn::scene_destroyed_signal.Connect([&](qn::Scene &scene) {
		events.push_back("destroyed");
		nodes_when_destroyed = scene.GetNodes().size();
	});
	{
		qn_test::ScopedTasks tasks;
		auto scene = std::make_shared<qn::Scene>();
		scene->AddNode(MakeNode("a"));
		CommitScene(*scene);
		const auto renamed = MakeNode("kept");
		scene->AddNode(renamed);
		CommitScene(*scene);
		// Queued and never run: the destructor deletes them.
		bool ran = false;
		scene->call_queue.push([&ran] { ran = true; });
		// On a node of a scene the rename waits for the commit. None follows, so the name is still
		// "kept" after the scene is gone.
		renamed->SetName("changed");
		// Let go of here and not at the closing brace, so that the two checks below look at the
		// state after the destructor has run.
		scene.reset();
		EXPECT_FALSE(ran);
		EXPECT_EQ(renamed->GetName(), "kept");
	}
	// The handlers hold references to local variables of this test. Left connected, they would be
	// called for scenes of later tests, when those variables no longer exist.
	qn::scene_created_signal.Disconnect(created);
	qn::scene_destroyed_signal.Disconnect(destroyed);
	EXPECT_EQ(events, (std::vector<std::string>{"created", "destroyed"}));
	// Emitted first: the scene still held its nodes.
	EXPECT_EQ(nodes_when_destroyed, 2u);
}

TEST(SceneNodes, AddedNodeIsLinkedAtOnceAndListedAtTheCommit) {
	SceneWithRecorder world;
	const auto value = std::make_shared<ValueComponent>();
	const auto node = MakeNode("hero", {value});
	world.scene->AddNode(node);
	EXPECT_EQ(node->GetScene(), world.scene);
	// The node already knows its scene, yet the scene does not list it by name until the commit.
	// Code that adds a node and looks it up at once gets an empty pointer.
	EXPECT_FALSE(world.scene->GetNode("hero"));
	EXPECT_TRUE(world.recorder->offered.empty());
	CommitScene(*world.scene);
	EXPECT_EQ(world.scene->GetNode("hero"), node);
	EXPECT_EQ(world.scene->GetNode(node->GetUid()), node);
	ASSERT_EQ(world.recorder->offered.size(), 1u);
	EXPECT_EQ(value->GetSystem(), world.recorder);

	// A node of a live scene, this one or another, is left alone.
	auto other = std::make_shared<qn::Scene>();
	other->AddNode(node);
	EXPECT_EQ(node->GetScene(), world.scene);
	// A repeated add of a listed node must not list it a second time, hence the count of 1 after
	// the commit.
	world.scene->AddNode(node);
	CommitScene(*world.scene);
	EXPECT_EQ(world.scene->GetNodes().size(), 1u);
	// A scene that does not own the node must not cut its link to the one that does.
	other->RemoveNode(node);
	EXPECT_EQ(node->GetScene(), world.scene);
}

TEST(SceneNodes, RemovedNodeLeavesWithItsComponentsAndItsUid) {
	SceneWithRecorder world;
	const auto value = std::make_shared<ValueComponent>();
	const auto node = MakeNode("gone", {value});
	world.scene->AddNode(node);
	CommitScene(*world.scene);
	// Cuts the node's link to the scene at once. The name lookup, the uid and the component's
	// system last until the commit, as the checks on both sides of it show.
	world.scene->RemoveNode(node);
	EXPECT_FALSE(node->GetScene());
	EXPECT_EQ(world.scene->GetNode("gone"), node); // until the commit
	CommitScene(*world.scene);
	EXPECT_FALSE(world.scene->GetNode("gone"));
	// The uid falls back to 0, the value that stands for no suggestion, so a later add gives the
	// node a fresh one.
	EXPECT_EQ(node->GetUid(), 0u);
	ASSERT_EQ(world.recorder->withdrawn.size(), 1u);
	EXPECT_FALSE(value->GetSystem());
}

// Each case fills a fresh scene and adds its nodes before a single commit, so the uids are settled
// in the order of adding, with the counter starting at 0.
TEST(SceneNodes, UidsFollowTheCounter) {
	struct Case {
		const char *name;
		// One entry for each node; 0 means that the node brings no uid of its own.
		std::vector<uint32_t> suggested;
		std::vector<uint32_t> given;
		uint32_t counter;
	};
	// A fresh uid is the counter raised by one. In {10, 0} the first node keeps 10 and the counter
	// goes to 11; the second raises it to 12 and takes that. In the third case 1, 2, 3 are fresh,
	// 7 moves the counter to 8, 11 moves it to 12, and the last node gets 13. In {4, 4} the first
	// moves the counter to 5, the second finds 4 taken, gets 6, and leaves the counter at 7.
	const Case cases[] = {
		{"none suggested", {0, 0, 0}, {1, 2, 3}, 3},
		{"a brought uid moves the counter past it", {10, 0}, {10, 12}, 12},
		{"a low brought uid keeps the counter", {0, 0, 0, 2 + 5, 1 + 10, 0}, {1, 2, 3, 7, 11, 13}, 13},
		{"a clash takes a fresh uid", {4, 4}, {4, 6}, 7},
	};
	for (const Case &c : cases) {
		SceneWithRecorder world;
		for (size_t i = 0; i < c.suggested.size(); ++i) {
			auto node = MakeNode("n" + std::to_string(i));
			node->SetUid(c.suggested[i]);
			world.scene->AddNode(node);
		}
		// The clash case logs a message. Its text is the subject of the next test, so the captured
		// log is dropped here.
		qn_test::capture_log([&] { CommitScene(*world.scene); });
		EXPECT_EQ(uids_of(world.scene->GetNodes()), c.given) << c.name;
		// A fresh uid leaves the counter at it; a brought one one past it.
		EXPECT_EQ(world.scene->GetUidCounter(), c.counter) << c.name;
	}
}

// The two nodes come in separate commits, so the second clashes with a node already listed. By the
// rule traced above, 5 moves the counter to 6, the second node gets 7 and the counter ends at 8.
TEST(SceneNodes, UidClashIsReportedWithTheHoldersName) {
	SceneWithRecorder world;
	auto first = MakeNode("first");
	first->SetUid(5);
	world.scene->AddNode(first);
	CommitScene(*world.scene);
	auto second = MakeNode("second");
	second->SetUid(5);
	world.scene->AddNode(second);
	const std::string printed =
		qn_test::capture_log(qn_test::kEveryLogLevel, [&] { CommitScene(*world.scene); });
	// The message names the node that holds the uid, "first", and not the newcomer that has to
	// give way.
	EXPECT_NE(printed.find("Suggested uid for node first collision detected"), std::string::npos) << printed;
	EXPECT_EQ(first->GetUid(), 5u);
	EXPECT_NE(second->GetUid(), 5u);
	EXPECT_NE(second->GetUid(), 0u);
	// The counter moved one past the fresh uid.
	EXPECT_EQ(world.scene->GetUidCounter(), second->GetUid() + 1);
}

TEST(SceneNodes, DisabledNodeIsListedButItsComponentsReachNoSystem) {
	SceneWithRecorder world;
	const auto value = std::make_shared<ValueComponent>();
	const auto node = MakeNode("off", {value});
	// Switched off before the node joins, so the first commit already finds it disabled and offers
	// its component to nobody.
	node->SetEnabled(false);
	world.scene->AddNode(node);
	CommitScene(*world.scene);
	EXPECT_EQ(world.scene->GetNode("off"), node);
	EXPECT_TRUE(world.recorder->offered.empty());

	// A disabled component on an enabled node stays out as well.
	const auto quiet = std::make_shared<ValueComponent>();
	quiet->SetEnabled(false);
	world.scene->AddNode(MakeNode("on", {quiet}));
	CommitScene(*world.scene);
	EXPECT_TRUE(world.recorder->offered.empty());
}

TEST(SceneNodes, ClearKeepsTakesGroupsAndSystems) {
	SceneWithRecorder world;
	auto group = std::make_shared<qn::Group>("g");
	world.scene->AddGroup(group);
	// A null entry is enough, because only the number of takes is looked at afterwards.
	world.scene->GetTakes().push_back(nullptr);
	const auto value = std::make_shared<ValueComponent>();
	const auto camera = MakeNode("camera", {value});
	world.scene->AddNode(camera);
	world.scene->AddNode(MakeNode("other"));
	// Attached to the scene itself and not to a node, so that both places where components live
	// are emptied by the one Clear.
	const auto overlay = std::make_shared<ValueComponent>("Overlay");
	world.scene->AddSceneComponent(overlay);
	// The node has no camera component, and the scene accepts it as the current camera all the
	// same.
	world.scene->SetCurrentCamera(camera);
	CommitScene(*world.scene);
	ASSERT_EQ(world.scene->GetCurrentCamera(), camera);
	ASSERT_EQ(world.scene->GetSceneComponents().size(), 1u);

	world.scene->Clear();
	EXPECT_EQ(world.scene->GetNodes().size(), 2u); // until the commit
	CommitScene(*world.scene);
	EXPECT_TRUE(world.scene->GetNodes().empty());
	EXPECT_TRUE(world.scene->GetSceneComponents().empty());
	EXPECT_FALSE(world.scene->GetCurrentCamera());
	// The counter returns to 0 along with the nodes' uids, so numbering starts again at 1 for
	// whatever is added next.
	EXPECT_EQ(world.scene->GetUidCounter(), 0u);
	EXPECT_FALSE(overlay->GetScene());
	EXPECT_FALSE(value->GetSystem());
	EXPECT_EQ(camera->GetUid(), 0u);
	EXPECT_EQ(world.scene->GetGroups().size(), 1u);
	EXPECT_EQ(world.scene->GetTakes().size(), 1u);
	EXPECT_EQ(world.scene->GetSystems().size(), 1u);

	// The cleared nodes belong to no scene any more; uids start over.
	EXPECT_FALSE(camera->GetScene());
	// This add works because the commit cut the node's link; a node that still belonged to a live
	// scene would be left alone.
	world.scene->AddNode(camera);
	CommitScene(*world.scene);
	EXPECT_EQ(camera->GetUid(), 1u);
}

TEST(SceneNodes, ClearNowEmptiesAnIdleSceneBeforeItReturns) {
	SceneWithRecorder world;
	world.scene->AddNode(MakeNode("a"));
	world.scene->AddNode(MakeNode("b"));
	CommitScene(*world.scene);
	// No commit follows this call, unlike Clear. The list must be empty on return, and the commit
	// lock must not be left held.
	world.scene->ClearNow();
	EXPECT_TRUE(world.scene->GetNodes().empty());
	EXPECT_FALSE(world.scene->IsCommitLocked());
}

TEST(SceneQueries, FindNodesByNamePrefixAndAspect) {
	SceneWithRecorder world;
	world.scene->AddNode(MakeNode("tree_1", {std::make_shared<ValueComponent>("Object")}));
	world.scene->AddNode(MakeNode("tree_2"));
	world.scene->AddNode(MakeNode("tr"));
	world.scene->AddNode(MakeNode("rock", {std::make_shared<ValueComponent>("Object")}));
	CommitScene(*world.scene);

	struct Case {
		std::string prefix;
		std::vector<std::string> found;
	};
	// The empty prefix matches all four nodes, "tr" also matches the node of exactly that name,
	// and a prefix longer than the names matches none. The results keep the order of adding.
	const Case cases[] = {
		{"", {"tree_1", "tree_2", "tr", "rock"}},
		{"tree", {"tree_1", "tree_2"}},
		{"tr", {"tree_1", "tree_2", "tr"}},
		{"tree_1_and_more", {}},
		{"x", {}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(names_of(world.scene->GetNodesStartingWith(c.prefix)), c.found) << c.prefix;

	EXPECT_EQ(names_of(world.scene->GetNodesWithAspect("Object")), (std::vector<std::string>{"tree_1", "rock"}));
	EXPECT_TRUE(world.scene->GetNodesWithAspect("Camera").empty());
	EXPECT_FALSE(world.scene->GetNode("nobody"));
	// Asked as a uid. The four nodes suggested none and so hold 1 to 4, which leaves 99 free.
	EXPECT_FALSE(world.scene->GetNode(uint32_t(99)));
}

TEST(SceneQueries, ParentAndChildrenGoByTheTransformsParent) {
	SceneWithRecorder world;
	const auto root = MakeNode("root", {std::make_shared<qn::Transform>()});
	const auto other_root = MakeNode("other", {std::make_shared<qn::Transform>()});
	const auto child_transform = std::make_shared<qn::Transform>();
	const auto child = MakeNode("leaf", {child_transform});
	const auto stray = MakeNode("leaf"); // no transform: never matches a parent
	const auto other_leaf_transform = std::make_shared<qn::Transform>();
	const auto other_leaf = MakeNode("leaf", {other_leaf_transform});
	child_transform->SetParent(root);
	other_leaf_transform->SetParent(other_root);
	// The stray leaf is added before the two with parents, so a lookup by name alone finds it
	// first.
	for (const auto &node : {root, other_root, stray, child, other_leaf})
		world.scene->AddNode(node);
	CommitScene(*world.scene);

	EXPECT_EQ(world.scene->GetNode("leaf"), stray);
	EXPECT_EQ(world.scene->GetNode("leaf", root), child);
	EXPECT_EQ(world.scene->GetNode("leaf", other_root), other_leaf);
	// A null parent is a question of its own, not the same as leaving the argument out: it asks
	// for a node whose transform has no parent. Both leaves with transforms have one and the stray
	// has no transform, so nothing matches, while "root" does.
	EXPECT_FALSE(world.scene->GetNode("leaf", nullptr));
	EXPECT_EQ(world.scene->GetNode("root", nullptr), root);
	EXPECT_EQ(names_of(world.scene->GetNodeChildren(root)), (std::vector<std::string>{"leaf"}));
	EXPECT_TRUE(world.scene->GetNodeChildren(child).empty());
}

TEST(SceneComponents, SceneComponentsGoInAtTheirIndex) {
	SceneWithRecorder world;
	const auto a = std::make_shared<ValueComponent>("A");
	const auto b = std::make_shared<ValueComponent>("B");
	// Has aspect "A" in spite of its variable name, so the query for "A" finds two components and
	// the one for "C" finds none.
	const auto c = std::make_shared<ValueComponent>("A");
	world.scene->AddSceneComponent(a);
	world.scene->AddSceneComponent(b);
	// Index 0 puts it in front when its turn comes at the commit: first [a], then [a, b], then [c,
	// a, b].
	world.scene->AddSceneComponent(c, 0);
	EXPECT_FALSE(a->GetScene()); // until the commit
	CommitScene(*world.scene);
	EXPECT_EQ(world.scene->GetSceneComponents(), (std::vector<std::shared_ptr<qn::Component>>{c, a, b}));
	EXPECT_EQ(a->GetScene(), world.scene);
	EXPECT_EQ(world.scene->GetComponents("A"), (std::vector<std::shared_ptr<qn::Component>>{c, a}));
	EXPECT_TRUE(world.scene->HasComponent("B"));
	EXPECT_FALSE(world.scene->HasComponent("C"));
	EXPECT_EQ(world.recorder->offered.size(), 3u);

	world.scene->RemoveSceneComponent(a);
	CommitScene(*world.scene);
	EXPECT_EQ(world.scene->GetSceneComponents(), (std::vector<std::shared_ptr<qn::Component>>{c, b}));
	EXPECT_FALSE(a->GetScene());
	EXPECT_EQ(world.recorder->withdrawn.size(), 1u);
}

TEST(SceneComponents, AComponentOnANodeIsOfferedButNotAttached) {
	SceneWithRecorder world;
	const auto value = std::make_shared<ValueComponent>();
	const auto node = MakeNode("holder", {value});
	// The node itself was not added to the scene, so the single offer the recorder gets can come
	// from this call alone.
	world.scene->AddSceneComponent(value, -1);
	CommitScene(*world.scene);
	EXPECT_TRUE(world.scene->GetSceneComponents().empty());
	EXPECT_EQ(value->GetNode(), node);
	ASSERT_EQ(world.recorder->offered.size(), 1u);
	EXPECT_EQ(world.recorder->offered[0], value);
}

// A system whose commit adds a component to its scene: during the commit the scene hands it to
// the systems at once.
class SpawningSystem : public RecordingSystem {
public:
	// Adds the waiting component first and then lets the recorder's own commit run. If the scene
	// is gone or nothing waits, only the second part happens.
	void Commit() override {
		if (auto owner = scene.lock(); owner && spawn) {
			owner->AddComponent(spawn);
			// Cleared so that a later commit does not add the same component again.
			spawn = nullptr;
		}
		RecordingSystem::Commit();
	}
	// Weak, because the scene holds its systems: a shared pointer back to it would keep both alive
	// for good.
	std::weak_ptr<qn::Scene> scene;
	std::shared_ptr<qn::Component> spawn;
};

TEST(SceneComponents, AComponentAddedDuringTheCommitReachesTheSystemsInIt) {
	qn_test::ScopedTasks tasks;
	auto scene = std::make_shared<qn::Scene>();
	auto spawner = std::make_shared<SpawningSystem>();
	auto recorder = std::make_shared<RecordingSystem>();
	scene->AddSystem(spawner);
	scene->AddSystem(recorder);
	spawner->scene = scene;
	const auto spawned = std::make_shared<ValueComponent>();
	spawner->spawn = spawned;
	// Started by hand and not through CommitScene, so that the test can look in before the commit
	// is finished: the state is still Committing, yet the recorder already has the component.
	scene->Commit();
	EXPECT_EQ(scene->GetState(), qn::Scene::Committing);
	ASSERT_EQ(recorder->offered.size(), 1u);
	EXPECT_EQ(recorder->offered[0], spawned);
	EXPECT_TRUE(scene->WaitCommit(true));
	// The component went straight to the systems, so no call is left over for another commit.
	EXPECT_TRUE(scene->call_queue.calls.empty());
}

TEST(SceneGroups, GroupsAreFoundByNameAndByNode) {
	SceneWithRecorder world;
	const auto a = MakeNode("a");
	const auto b = MakeNode("b");
	auto first = std::make_shared<qn::Group>("first");
	auto second = std::make_shared<qn::Group>("second");
	first->AddNode(a);
	// The same node twice: the group is still reported once for it, and one removal must leave no
	// second copy behind.
	first->AddNode(a);
	second->AddNode(a);
	second->AddNode(b);
	world.scene->AddGroup(first);
	world.scene->AddGroup(second);
	EXPECT_EQ(world.scene->GetGroup("second"), second);
	EXPECT_FALSE(world.scene->GetGroup("third"));
	EXPECT_EQ(world.scene->GetGroupsOfNode(a), (std::vector<std::shared_ptr<qn::Group>>{first, second}));
	EXPECT_EQ(world.scene->GetGroupsOfNode(b), (std::vector<std::shared_ptr<qn::Group>>{second}));

	world.scene->RemoveNodeFromGroups(a);
	EXPECT_FALSE(first->HasNode(a.get()));
	EXPECT_FALSE(second->HasNode(a.get()));
	EXPECT_TRUE(second->HasNode(b.get()));

	EXPECT_TRUE(world.scene->RemoveGroup(first));
	// The group is already gone, and the return value tells the caller so.
	EXPECT_FALSE(world.scene->RemoveGroup(first));
	EXPECT_EQ(world.scene->GetGroups().size(), 1u);
}

TEST(SceneGroups, DeletingAGroupRemovesItsNodesOfThisScene) {
	SceneWithRecorder world;
	const auto mine = MakeNode("mine", {std::make_shared<ValueComponent>()});
	const auto kept = MakeNode("kept");
	const auto foreign = MakeNode("foreign");
	auto elsewhere = std::make_shared<qn::Scene>();
	// The link is set at once, so `foreign` belongs to the other scene although that one is never
	// committed.
	elsewhere->AddNode(foreign);
	world.scene->AddNode(mine);
	world.scene->AddNode(kept);
	CommitScene(*world.scene);
	auto group = std::make_shared<qn::Group>();
	group->AddNode(mine);
	group->AddNode(foreign);
	world.scene->AddGroup(group);

	// Drops the group at once and removes those members that belong to this scene. Their links are
	// cut here, while their place in the node list lasts until the commit.
	EXPECT_TRUE(world.scene->DeleteGroup(group));
	EXPECT_FALSE(mine->GetScene());
	EXPECT_EQ(foreign->GetScene(), elsewhere);
	EXPECT_TRUE(world.scene->GetGroups().empty());
	CommitScene(*world.scene);
	EXPECT_EQ(names_of(world.scene->GetNodes()), (std::vector<std::string>{"kept"}));
	EXPECT_EQ(world.recorder->withdrawn.size(), 1u);
	EXPECT_FALSE(world.scene->DeleteGroup(group));
}

TEST(SceneGroups, SetGroupEnabledDefersToEachNode) {
	SceneWithRecorder world;
	const auto value = std::make_shared<ValueComponent>();
	const auto node = MakeNode("n", {value});
	world.scene->AddNode(node);
	CommitScene(*world.scene);
	qn::Group group;
	group.AddNode(node);
	qn::SetGroupEnabled(group, false);
	// Before the commit the node still reports itself enabled, so a caller must not expect the
	// switch to show at once.
	EXPECT_TRUE(node->IsEnabled());
	CommitScene(*world.scene);
	EXPECT_FALSE(node->IsEnabled());
	EXPECT_FALSE(value->GetSystem());
}

TEST(SceneState, ReadinessWaitsForTheLoadingFlag) {
	SceneWithRecorder world;
	world.scene->AddNode(MakeNode("a"));
	CommitScene(*world.scene);
	EXPECT_TRUE(world.scene->IsReady());
	qn::Scene::SetLoading(*world.scene, true);
	EXPECT_TRUE(world.scene->IsLoading());
	EXPECT_FALSE(world.scene->IsReady());
	qn::Scene::SetLoading(*world.scene, false);
	EXPECT_TRUE(world.scene->IsReady());
}

TEST(SceneState, MinMaxOfASceneWithoutObjectsIsTheZeroBox) {
	SceneWithRecorder world;
	// A transform alone adds no extent, so the scene counts as having no objects and the box
	// collapses to the origin instead of being left without usable bounds.
	world.scene->AddNode(MakeNode("a", {std::make_shared<qn::Transform>()}));
	CommitScene(*world.scene);
	const qn::MinMax box = world.scene->GetMinMax();
	EXPECT_EQ(box, qn::MinMax(qn::Vector3(0.f, 0.f, 0.f), qn::Vector3(0.f, 0.f, 0.f)));
}
