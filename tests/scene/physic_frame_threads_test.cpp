#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "scene/physics/collision.h"
#include "scene/physics/physic_system.h"
#include "scene/physics/rigid_body.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/test_physics_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using qn::Vector3;
using qn_test::TestPhysicSystem;

namespace {

// A scene with the test engine, driven by its frame cycle with every task inline or with task
// workers; its bodies are spheres of radius 0.5 on nodes placed by their transforms.
class PhysicFrameThreads : public ::testing::TestWithParam<uint32_t> {
protected:
	PhysicFrameThreads() : tasks(GetParam()) { scene->AddSystem(physics); }

	struct Ball {
		std::shared_ptr<qn::Node> node;
		std::shared_ptr<qn::RigidBody> body;
	};

	Ball AddBall(const std::string &name, const Vector3 &position) {
		auto transform = std::make_shared<qn::Transform>();
		transform->SetPosition(position);
		auto sphere = std::make_shared<qn::SphereCollision>();
		auto body = std::make_shared<qn::RigidBody>();
		auto node = qn_test::MakeNode(name, {transform, body, sphere});
		scene->AddNode(node);
		return {node, body};
	}

	void Frame() { scene->UpdateAndCommitWaitAll(16); }

	qn_test::ScopedSceneTypes types;
	qn_test::ScopedTasks tasks;
	std::shared_ptr<qn::Scene> scene = std::make_shared<qn::Scene>();
	std::shared_ptr<TestPhysicSystem> physics = std::make_shared<TestPhysicSystem>();
};

} // namespace

TEST_P(PhysicFrameThreads, BodiesAreCreatedFromTheirPendingBlocksAtTheEnginesFirstStep) {
	const Ball a = AddBall("a", {0.f, 0.f, 0.f});
	a.body->ApplyLinearForce({1.f, 0.f, 0.f});
	a.body->ApplyLinearForce({0.f, 2.f, 0.f});
	a.body->SetRestitution(0.2f);
	a.body->SetCollisionLayer(3);

	// The scene's commit hands the body to the system; the engine has not stepped since.
	Frame();
	EXPECT_EQ(a.body->GetSystem(), physics);
	EXPECT_FALSE(a.body->GetEngineHandle());
	EXPECT_EQ(a.body->GetRestitution(), 0.2f);
	EXPECT_EQ(physics->GetBodiesAdded().size(), 1u);

	Frame();
	ASSERT_TRUE(a.body->GetEngineHandle());
	EXPECT_FALSE(a.body->HasPendingState());
	ASSERT_EQ(physics->taken.bodies_added.size(), 1u);
	EXPECT_EQ(physics->taken.bodies_added[0], a.body);
	EXPECT_EQ(physics->taken.collisions_added.size(), 1u);
	EXPECT_TRUE(physics->GetBodiesAdded().empty());
	EXPECT_EQ(a.body->GetRestitution(), 0.2f);
	EXPECT_EQ(a.body->GetCollisionLayer(), 3);
	// The summed force moved it for one step.
	const float dt = 1.f / 60.f;
	EXPECT_EQ(a.body->GetLinearVelocity(), Vector3(1.f, 2.f, 0.f) * dt);
	EXPECT_EQ(physics->stray_calls, 0);
}

TEST_P(PhysicFrameThreads, ContactsFillTheCurrentBufferEachStep) {
	const Ball a = AddBall("a", {0.f, 0.f, 0.f});
	const Ball b = AddBall("b", {0.8f, 0.f, 0.f});
	const Ball far = AddBall("far", {10.f, 0.f, 0.f});
	Frame();
	EXPECT_TRUE(physics->GetCurrentContacts().empty());
	Frame();
	ASSERT_EQ(physics->GetContacts(a.node).size(), 1u);
	const qn::ContactPair pair = physics->GetContacts(b.node)[0];
	EXPECT_EQ(pair.a, a.node);
	EXPECT_EQ(pair.b, b.node);
	EXPECT_EQ(pair.count, 1);
	EXPECT_EQ(pair.points[0].normal, Vector3(1.f, 0.f, 0.f));
	EXPECT_TRUE(physics->HasContact(b.node, a.node));
	EXPECT_FALSE(physics->HasContact(far.node));

	// Layers 0 and 1 do not collide until the matrix says so.
	b.body->SetCollisionLayer(1);
	Frame(); // the layer lands at the commit
	Frame(); // the step after it sees it
	EXPECT_FALSE(physics->HasContact(a.node));
	physics->SetCollisionLayerPair(0, 1, true);
	EXPECT_EQ(physics->layer_hook_calls, 1);
	Frame();
	EXPECT_TRUE(physics->HasContact(a.node, b.node));

	// The far ball flies in.
	far.body->SetLinearVelocity({-600.f, 0.f, 0.f});
	Frame();
	Frame();
	EXPECT_TRUE(physics->HasContact(far.node));
}

TEST_P(PhysicFrameThreads, QueuedWritesAndCommandsReachTheEngineAtTheSystemsCommit) {
	const Ball a = AddBall("a", {0.f, 0.f, 0.f});
	Frame();
	Frame();
	ASSERT_TRUE(a.body->GetEngineHandle());

	a.body->SetRestitution(0.7f);
	a.body->ApplyLinearImpulse({0.f, 3.f, 0.f});
	a.body->ApplyForce({1.f, 0.f, 0.f}, {0.f, 1.f, 0.f});
	scene->Update(16);
	scene->WaitUpdate(true);
	EXPECT_EQ(a.body->GetRestitution(), 0.5f);
	EXPECT_TRUE(physics->Commands(*a.body).empty());
	scene->Commit();
	scene->WaitCommit(true);
	EXPECT_EQ(a.body->GetRestitution(), 0.7f);
	EXPECT_EQ(physics->Commands(*a.body),
		(std::vector<std::string>{"ApplyLinearImpulse (0, 3, 0)", "ApplyForce (1, 0, 0) at (0, 1, 0)"}));
	// The impulse acts at the next step.
	Frame();
	EXPECT_EQ(a.body->GetLinearVelocity(), Vector3(0.f, 3.f, 0.f));
}

TEST_P(PhysicFrameThreads, AShapeEditedInTheSceneChangesItsBodyAtTheCommit) {
	const Ball a = AddBall("a", {0.f, 0.f, 0.f});
	Frame();
	Frame();
	auto sphere = std::static_pointer_cast<qn::SphereCollision>(a.node->GetComponent("Collision"));
	sphere->SetRadius(2.f);
	sphere->SetMass(3.f);
	EXPECT_EQ(sphere->GetRadius(), 0.5f);
	Frame(); // stored at the commit; the step of the next frame takes the changed list
	EXPECT_EQ(sphere->GetRadius(), 2.f);
	Frame();
	EXPECT_EQ(physics->taken.bodies_changed, (std::vector<std::shared_ptr<qn::RigidBody>>{a.body}));
}

TEST_P(PhysicFrameThreads, ARemovedBodyIsDestroyedByTheEngineAndItsLateCallsAreSafe) {
	Ball a = AddBall("a", {0.f, 0.f, 0.f});
	const Ball b = AddBall("b", {0.5f, 0.f, 0.f});
	Frame();
	Frame();
	ASSERT_TRUE(physics->HasContact(a.node, b.node));

	// Queued in the frame that removes the node.
	a.body->SetLinearDamping(0.5f);
	a.body->ResetWorld(qn::Matrix4::Identity);
	scene->RemoveNode(a.node);
	const std::weak_ptr<qn::RigidBody> weak = a.body;
	a = {};
	Frame();
	EXPECT_EQ(physics->GetBodiesRemoved().size(), 1u);
	Frame(); // the engine destroys it and reports no contact with it
	EXPECT_FALSE(physics->HasContact(b.node));
	Frame(); // and lets go of it
	EXPECT_TRUE(weak.expired());
	EXPECT_EQ(physics->BodyCount(), 1u);
	EXPECT_EQ(physics->stray_calls, 0);
}

INSTANTIATE_TEST_SUITE_P(InlineAndWorkers, PhysicFrameThreads, ::testing::Values(0u, 3u),
	[](const auto &info) { return info.param ? std::string("Workers") : std::string("Inline"); });
