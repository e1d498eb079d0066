/*
 * Feeds components straight to a physics system and checks the lists it keeps for its engine.
 * Adding and removing bodies, shapes and joints fills the added, changed and removed lists, and
 * TakeLists empties them as the engine would, so a removal before that call and one after it end
 * differently. The layer matrix and the contact buffer are tested apart from those lists. The
 * tests share nothing, as the fixture builds a new system and type registry for each.
 */
#include "scene/components/metadata.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "scene/physics/collision.h"
#include "scene/physics/joint.h"
#include "scene/physics/physic_system.h"
#include "scene/physics/rigid_body.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/test_physics_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using qn_test::TestPhysicSystem;

namespace {

// Comparing two of these lists compares the pointers, so an equality check proves the same objects
// in the same order, not merely equal values.
template <typename T> using List = std::vector<std::shared_ptr<T>>;

// A physics system and a node carrying a rigid body, outside any scene: the system is offered
// components directly, as a scene does while it commits.
class PhysicSystemTest : public ::testing::Test {
protected:
	// The node joins no scene, so adding components here tells the physics system nothing. A test
	// must pass each one to physics->AddComponent itself.
	std::shared_ptr<qn::Node> NodeWithBody(const char *name) {
		auto node = std::make_shared<qn::Node>(name);
		node->AddComponent(std::make_shared<qn::Transform>());
		node->AddComponent(std::make_shared<qn::RigidBody>());
		return node;
	}
	// The returned pointer shares ownership, so a body fetched from a temporary node outlives that
	// node.
	static std::shared_ptr<qn::RigidBody> BodyOf(const std::shared_ptr<qn::Node> &node) {
		return qn::PhysicSystem::GetRigidBody(node);
	}
	// Contact points stay unfilled and only the count is set. A count of 0 still makes a pair that
	// the contact queries report.
	static qn::ContactPair Pair(const std::shared_ptr<qn::Node> &a, const std::shared_ptr<qn::Node> &b, uint8_t count) {
		qn::ContactPair pair;
		pair.a = a;
		pair.b = b;
		pair.count = count;
		return pair;
	}

	// Must stay above physics: members are built in declaration order and destroyed in reverse, so
	// the types exist before the system and outlast it.
	qn_test::ScopedSceneTypes types;
	std::shared_ptr<TestPhysicSystem> physics = std::make_shared<TestPhysicSystem>();
};

} // namespace

TEST_F(PhysicSystemTest, AFreshSystemLetsEachLayerCollideWithItselfOnly) {
	// Covers all 64 ordered pairs. For example (3, 3) must be true, while (3, 4) and (4, 3) must
	// be false.
	for (uint16_t a = 0; a < 8; ++a)
		for (uint16_t b = 0; b < 8; ++b)
			EXPECT_EQ(physics->GetCollisionLayerPair(a, b), a == b) << a << " " << b;
	// The construction's calls ran the core's own hook, not the engine's override.
	EXPECT_EQ(physics->layer_hook_calls, 0);
	EXPECT_EQ(physics->GetAspect(), "Physic");
	EXPECT_EQ(physics->type, types.registry.FindType("PhysicSystem"));
	EXPECT_TRUE(physics->GetCurrentContacts().empty());
}

TEST_F(PhysicSystemTest, ALayerPairIsSetAndClearedInBothDirectionsWithOneHookCallEach) {
	physics->SetCollisionLayerPair(2, 5, true);
	EXPECT_TRUE(physics->GetCollisionLayerPair(2, 5));
	EXPECT_TRUE(physics->GetCollisionLayerPair(5, 2));
	// One call writes both directions but runs the hook once, so the engine hears of the pair and
	// not of each half.
	EXPECT_EQ(physics->layer_hook_calls, 1);
	// The rest of the matrix is untouched.
	EXPECT_FALSE(physics->GetCollisionLayerPair(2, 4));
	EXPECT_TRUE(physics->GetCollisionLayerPair(2, 2));

	// The arguments are swapped on purpose: clearing (5, 2) must undo what setting (2, 5) did.
	physics->SetCollisionLayerPair(5, 2, false);
	EXPECT_FALSE(physics->GetCollisionLayerPair(2, 5));
	EXPECT_FALSE(physics->GetCollisionLayerPair(5, 2));
	EXPECT_EQ(physics->layer_hook_calls, 2);

	// A layer cleared from itself, and set again.
	physics->SetCollisionLayerPair(7, 7, false);
	EXPECT_FALSE(physics->GetCollisionLayerPair(7, 7));
	physics->SetCollisionLayerPair(7, 7, true);
	EXPECT_TRUE(physics->GetCollisionLayerPair(7, 7));
	// Two calls for the pair 2 and 5 plus two for layer 7 with itself make four. A layer paired
	// with itself also counts once per call.
	EXPECT_EQ(physics->layer_hook_calls, 4);
}

TEST_F(PhysicSystemTest, ALayerPairOutsideZeroToSevenAnswersFalseAndChangesNothing) {
	// 8 is the first value out of range. The others would land on real cells if the check were
	// missing: 256 cut to eight bits is 0, and {0, 8} in a flat table of eight per row is index 8,
	// the cell of (1, 0).
	const struct {
		uint16_t a, b;
	} pairs[] = {{8, 8}, {8, 0}, {0, 8}, {3, 255}, {65535, 1}, {256, 256}, {9, 3}};
	for (const auto &pair : pairs) {
		// Both values are needed. A stray true would show up off the diagonal, and a stray false,
		// such as {256, 256} taken as (0, 0), would clear a cell that starts out true.
		for (const bool enable : {true, false}) {
			physics->SetCollisionLayerPair(pair.a, pair.b, enable);
			EXPECT_FALSE(physics->GetCollisionLayerPair(pair.a, pair.b)) << pair.a << " " << pair.b;
		}
	}
	// A refused pair must not reach the hook either, so no engine is told about a layer that does
	// not exist.
	EXPECT_EQ(physics->layer_hook_calls, 0);
	// The matrix and whatever lies beside it are as they were.
	for (uint16_t a = 0; a < 8; ++a)
		for (uint16_t b = 0; b < 8; ++b)
			EXPECT_EQ(physics->GetCollisionLayerPair(a, b), a == b) << a << " " << b;
	EXPECT_EQ(physics->GetContactSelector(), 0);
	EXPECT_TRUE(physics->GetBodiesAdded().empty());
}

TEST_F(PhysicSystemTest, AnAddedBodyIsInTheAddedAndChangedListsAndASecondOfferChangesNothing) {
	auto node = NodeWithBody("body");
	auto body = BodyOf(node);
	physics->AddComponent(body);
	EXPECT_EQ(physics->GetBodiesAdded(), List<qn::RigidBody>{body});
	EXPECT_EQ(physics->GetBodiesChanged(), List<qn::RigidBody>{body});
	// Adoption sets two links on the body: its system, and the system's call queue, where later
	// sets wait for the commit.
	EXPECT_EQ(body->GetSystem(), physics);
	EXPECT_TRUE(body->commit_queue.Is(physics->call_queue));

	physics->AddComponent(body);
	EXPECT_EQ(physics->GetBodiesAdded(), List<qn::RigidBody>{body});
	EXPECT_EQ(physics->GetBodiesChanged(), List<qn::RigidBody>{body});

	// A component another system adopted is not taken over, nor withdrawn by this one.
	auto other = std::make_shared<qn_test::RecordingSystem>("RigidBody");
	// The other system must adopt the body first. After that physics has to refuse both calls,
	// since only the system a component belongs to may list it or let it go.
	auto foreign = std::make_shared<qn::RigidBody>();
	other->AddComponent(foreign);
	physics->AddComponent(foreign);
	physics->RemoveComponent(foreign);
	EXPECT_EQ(foreign->GetSystem(), other);
	EXPECT_EQ(physics->GetBodiesAdded(), List<qn::RigidBody>{body});
	EXPECT_TRUE(physics->GetBodiesRemoved().empty());
}

TEST_F(PhysicSystemTest, RemovingABodyTheEngineHasNotTakenLeavesNoTraceOtherwiseItIsListedRemoved) {
	auto fresh = BodyOf(NodeWithBody("fresh"));
	physics->AddComponent(fresh);
	physics->RemoveComponent(fresh);
	// The add and the remove cancel out: the engine never saw this body, so it has nothing to
	// create and nothing to destroy.
	EXPECT_TRUE(physics->GetBodiesAdded().empty());
	EXPECT_TRUE(physics->GetBodiesRemoved().empty());
	EXPECT_FALSE(fresh->GetSystem());
	EXPECT_FALSE(fresh->commit_queue);

	auto taken = BodyOf(NodeWithBody("taken"));
	auto kept = BodyOf(NodeWithBody("kept"));
	physics->AddComponent(taken);
	physics->AddComponent(kept);
	// From here the engine counts as knowing both bodies, so a removal can no longer be settled by
	// erasing an entry from the added list.
	physics->TakeLists();
	physics->RemoveComponent(taken);
	EXPECT_EQ(physics->GetBodiesRemoved(), List<qn::RigidBody>{taken});
	EXPECT_TRUE(physics->GetBodiesAdded().empty());

	// Added again before the engine looked: in both lists.
	physics->AddComponent(taken);
	EXPECT_EQ(physics->GetBodiesRemoved(), List<qn::RigidBody>{taken});
	EXPECT_EQ(physics->GetBodiesAdded(), List<qn::RigidBody>{taken});
	// The bodies-changed list keeps what was appended until the engine empties it.
	EXPECT_EQ(physics->GetBodiesChanged(), List<qn::RigidBody>{taken});

	// Erasing keeps the order of the others.
	auto a = BodyOf(NodeWithBody("a")), b = BodyOf(NodeWithBody("b")), c = BodyOf(NodeWithBody("c"));
	// The added list is now taken, a, b, c. Removing b must give taken, a, c, which swapping the
	// last entry into the gap would also give only by chance of position.
	for (const auto &body : {a, b, c})
		physics->AddComponent(body);
	physics->RemoveComponent(b);
	EXPECT_EQ(physics->GetBodiesAdded(), (List<qn::RigidBody>{taken, a, c}));
}

TEST_F(PhysicSystemTest, CollisionsPutTheirNodesBodyOnTheChangedListOnce) {
	auto node = NodeWithBody("body");
	auto body = BodyOf(node);
	physics->AddComponent(body);
	// Clears the entries made by adding the body itself, so that whatever shows up on the changed
	// list below comes from the shapes.
	physics->TakeLists();

	List<qn::Collision> shapes = {std::make_shared<qn::SphereCollision>(), std::make_shared<qn::BoxCollision>(),
		std::make_shared<qn::CapsuleCollision>()};
	for (const auto &shape : shapes) {
		// The shape must be on the node before the system is offered it, because the body to mark
		// as changed is found through the shape's node.
		node->AddComponent(shape);
		physics->AddComponent(shape);
	}
	EXPECT_EQ(physics->GetCollisionsAdded(), shapes);
	// Three shapes mark the same body, yet it is listed once, and as changed rather than added
	// since the engine already has it.
	EXPECT_EQ(physics->GetBodiesChanged(), List<qn::RigidBody>{body});
	EXPECT_TRUE(physics->GetBodiesAdded().empty());

	// Removal, after the engine took them and before: the body is changed again each time.
	physics->TakeLists();
	physics->RemoveComponent(shapes[0]);
	EXPECT_EQ(physics->GetCollisionsRemoved(), List<qn::Collision>{shapes[0]});
	EXPECT_EQ(physics->GetBodiesChanged(), List<qn::RigidBody>{body});
	// Added and removed between two looks of the engine, this shape leaves no entry of its own.
	// The body was already marked by the removal of shapes[0] and is not listed twice.
	auto late = std::make_shared<qn::ConvexCollision>();
	node->AddComponent(late);
	physics->AddComponent(late);
	physics->RemoveComponent(late);
	EXPECT_TRUE(physics->GetCollisionsAdded().empty());
	EXPECT_EQ(physics->GetCollisionsRemoved(), List<qn::Collision>{shapes[0]});
	EXPECT_EQ(physics->GetBodiesChanged(), List<qn::RigidBody>{body});

	// A shape on a node without a body, or on no node, is adopted without changing a body.
	physics->TakeLists();
	auto bare = std::make_shared<qn::Node>("bare");
	auto on_bare = std::make_shared<qn::MeshCollision>();
	bare->AddComponent(on_bare);
	physics->AddComponent(on_bare);
	auto loose = std::make_shared<qn::SphereCollision>();
	physics->AddComponent(loose);
	EXPECT_EQ(physics->GetCollisionsAdded(), (List<qn::Collision>{on_bare, loose}));
	EXPECT_TRUE(physics->GetBodiesChanged().empty());
}

TEST_F(PhysicSystemTest, JointsAreListedAddedChangedAndRemovedByTheSameRules) {
	auto node = NodeWithBody("hinge");
	auto d6 = std::make_shared<qn::D6Joint>();
	auto ball = std::make_shared<qn::SphericalJoint>();
	node->AddComponent(d6);
	node->AddComponent(ball);
	physics->AddComponent(d6);
	physics->AddComponent(ball);
	// A new joint goes on the added and the changed list together, as a new body does.
	EXPECT_EQ(physics->GetJointsAdded(), (List<qn::Joint>{d6, ball}));
	EXPECT_EQ(physics->GetJointsChanged(), (List<qn::Joint>{d6, ball}));
	EXPECT_EQ(ball->GetSystem(), physics);
	// Joints touch no body list.
	EXPECT_TRUE(physics->GetBodiesChanged().empty());

	// The ball joint goes before the engine has taken it and vanishes from the added list. The D6
	// joint goes after TakeLists and so has to be listed as removed.
	physics->RemoveComponent(ball);
	EXPECT_EQ(physics->GetJointsAdded(), List<qn::Joint>{d6});
	EXPECT_TRUE(physics->GetJointsRemoved().empty());
	physics->TakeLists();
	physics->RemoveComponent(d6);
	EXPECT_EQ(physics->GetJointsRemoved(), List<qn::Joint>{d6});
	EXPECT_FALSE(d6->GetSystem());
}

TEST_F(PhysicSystemTest, OtherKindsAreNotAdopted) {
	auto node = NodeWithBody("body");
	// The last two are given names close or equal to those of physics types. Such a name must not
	// be enough to get a component adopted.
	const List<qn::Component> others = {std::make_shared<qn::Metadata>(), node->GetTransform(),
		std::make_shared<qn_test::ValueComponent>("Collision2"), std::make_shared<qn_test::ValueComponent>("Joint")};
	for (const auto &component : others) {
		physics->AddComponent(component);
		EXPECT_FALSE(component->GetSystem()) << component->GetTypeName();
		EXPECT_FALSE(component->commit_queue) << component->GetTypeName();
	}
	// Withdrawing something that was never adopted does nothing either.
	auto stranger = std::make_shared<qn::SphereCollision>();
	physics->RemoveComponent(stranger);
	EXPECT_TRUE(physics->GetCollisionsRemoved().empty());
	EXPECT_TRUE(physics->GetBodiesAdded().empty());
	EXPECT_TRUE(physics->GetCollisionsAdded().empty());
	EXPECT_TRUE(physics->GetJointsAdded().empty());
}

TEST_F(PhysicSystemTest, ContactsOfANodeHoldThePairsWhereItIsAOrBInBufferOrder) {
	auto a = NodeWithBody("a"), b = NodeWithBody("b"), c = NodeWithBody("c"), lonely = NodeWithBody("lonely");
	physics->SetContacts({Pair(a, b, 2), Pair(c, a, 0), Pair(b, c, 1)});

	// The first two pairs match, once with the node as a and once as b. The third, between b and
	// c, is left out.
	const auto of_a = physics->GetContacts(a);
	ASSERT_EQ(of_a.size(), 2u);
	EXPECT_EQ(of_a[0].b, b);
	EXPECT_EQ(of_a[0].count, 2);
	EXPECT_EQ(of_a[1].a, c); // as B, and with no point
	EXPECT_EQ(of_a[1].count, 0);
	// Room for at least 256 pairs is reserved however few are found; here there are two.
	EXPECT_GE(of_a.capacity(), 256u);
	EXPECT_TRUE(physics->GetContacts(lonely).empty());

	// Order does not matter, and the pair of c and a counts despite having no points. {a, a} is
	// false because no pair has a on both sides, although a touches others.
	const struct {
		std::shared_ptr<qn::Node> x, y;
		bool expected;
	} cases[] = {{a, b, true}, {b, a, true}, {a, c, true}, {c, a, true}, {b, c, true}, {a, lonely, false},
		{lonely, a, false}, {a, a, false}};
	for (const auto &row : cases)
		EXPECT_EQ(physics->HasContact(row.x, row.y), row.expected) << row.x->GetName() << " " << row.y->GetName();
	for (const auto &node : {a, b, c})
		EXPECT_TRUE(physics->HasContact(node)) << node->GetName();
	EXPECT_FALSE(physics->HasContact(lonely));

	// Only the current buffer counts: the flip leaves the old one unread.
	physics->SetContacts({Pair(lonely, c, 1)});
	EXPECT_FALSE(physics->HasContact(a));
	EXPECT_TRUE(physics->HasContact(c, lonely));
	// The selector starts at 0 and each SetContacts flips it, so two calls bring it back to 0.
	EXPECT_EQ(physics->GetContactSelector(), 0);
}

TEST_F(PhysicSystemTest, TheRigidBodyOfANodeIsItsFirstComponentOfThatType) {
	auto node = std::make_shared<qn::Node>("two bodies");
	auto first = std::make_shared<qn::RigidBody>();
	// Put ahead of the bodies so that the search has to pass over a component of another type
	// before it finds one.
	node->AddComponent(std::make_shared<qn::SphereCollision>());
	node->AddComponent(first);
	node->AddComponent(std::make_shared<qn::RigidBody>());
	EXPECT_EQ(qn::PhysicSystem::GetRigidBody(node), first);
	EXPECT_FALSE(qn::PhysicSystem::GetRigidBody(std::make_shared<qn::Node>("none")));
	EXPECT_FALSE(qn::PhysicSystem::GetRigidBody(nullptr));
}

TEST_F(PhysicSystemTest, DestroyingTheSystemReleasesWhatItListed) {
	auto node = NodeWithBody("body");
	// Weak pointers let the test watch the objects without keeping them alive itself.
	std::weak_ptr<qn::RigidBody> body = BodyOf(node);
	auto shape = std::make_shared<qn::SphereCollision>();
	std::weak_ptr<qn::SphereCollision> weak_shape = shape;
	physics->AddComponent(BodyOf(node));
	physics->AddComponent(shape);
	physics->SetContacts({Pair(node, node, 0)});
	// Drops the node's hold on the body. With the local shape and node pointers reset as well,
	// only the system's lists and contact buffer keep the three objects alive.
	node->RemoveComponent(BodyOf(node));
	shape.reset();
	const std::weak_ptr<qn::Node> weak_node = node;
	node.reset();
	EXPECT_FALSE(body.expired());
	physics.reset();
	EXPECT_TRUE(body.expired());
	EXPECT_TRUE(weak_shape.expired());
	EXPECT_TRUE(weak_node.expired());
}
