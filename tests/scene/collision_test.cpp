/*
 * Tests how collision shapes store their settings and report changes to the physics system that
 * adopted them. A setter on an unadopted shape writes at once, while on an adopted shape it waits
 * in the system's queue until Commit, which also lists the shape's rigid body as changed. Tests of
 * the queued path therefore follow one order: Adopt, set, Commit, then read GetBodiesChanged. The
 * remaining tests cover construction values, which fields a document holds, and how a component is
 * recognised as a collision shape.
 */
#include "reflection/serialization.h"
#include "scene/components/metadata.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "scene/physics/collision.h"
#include "scene/physics/joint.h"
#include "scene/physics/physic_system.h"
#include "scene/physics/rigid_body.h"
#include "tests/support/document_round_trip.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/test_physics_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using qn_test::TestPhysicSystem;

namespace {

template <typename T> using List = std::vector<std::shared_ptr<T>>;

class CollisionTest : public ::testing::Test {
protected:
	// A node with a transform, a rigid body and `shape`, all adopted by the physics system, whose
	// lists the engine has taken since.
	std::shared_ptr<qn::RigidBody> Adopt(const std::shared_ptr<qn::Collision> &shape) {
		auto node = std::make_shared<qn::Node>("body");
		auto body = std::make_shared<qn::RigidBody>();
		node->AddComponent(std::make_shared<qn::Transform>());
		node->AddComponent(body);
		node->AddComponent(shape);
		// The body is adopted along with the shape because a change to the shape is reported
		// through the body on the same node.
		physics->AddComponent(body);
		physics->AddComponent(shape);
		// Stepping here empties the changed list, so whatever a test later finds in it comes from
		// the test's own calls.
		physics->Step();
		nodes.push_back(node); // components hold their node weakly
		return body;
	}

	// The names among `names` that a document written from `object` holds.
	template <typename C> std::vector<std::string> Written(qn::DocumentFormat format, const C &object,
		std::initializer_list<const char *> names) {
		// The object is written and loaded back in the given format, so the names are looked up in
		// a real document and not in the writer's state.
		auto reader = qn_test::round_trip(format, [&](qn::DocumentWriter &writer) {
			EXPECT_TRUE(qn::Serialize(writer, &object, types.registry.GetType<C>()));
		});
		std::vector<std::string> present;
		for (const char *name : names) {
			float value = 0.f;
			// A scalar field answers ReadFloat; a compound one such as Dimensions is found by
			// entering its scope. The value read is discarded, since presence alone matters.
			if (reader->ReadFloat(name, value)) {
				present.push_back(name);
			} else if (reader->EnterScope(name)) {
				present.push_back(name);
				// Leaving the scope returns the reader to the object's level, where the next name
				// has to be looked up.
				reader->ExitScope();
			}
		}
		// Names come back in the order they were asked for, so callers can compare with a plain
		// list.
		return present;
	}

	// Declared first, so the registered types are destroyed after the nodes and the physics
	// system.
	qn_test::ScopedSceneTypes types;
	std::vector<std::shared_ptr<qn::Node>> nodes;
	std::shared_ptr<TestPhysicSystem> physics = std::make_shared<TestPhysicSystem>();
};

} // namespace

TEST_F(CollisionTest, NewShapesHoldTheirConstructionValues) {
	qn::BoxCollision box;
	qn::CapsuleCollision capsule;
	qn::SphereCollision sphere;
	qn::ConvexCollision convex;
	qn::MeshCollision mesh;
	// Parallel to names below: the same index must mean the same class in both lists.
	const std::vector<const qn::Collision *> shapes = {&box, &capsule, &sphere, &convex, &mesh};
	const char *const names[] = {"BoxCollision", "CapsuleCollision", "SphereCollision", "ConvexCollision",
		"MeshCollision"};
	for (size_t i = 0; i < shapes.size(); ++i) {
		const qn::Collision &shape = *shapes[i];
		EXPECT_EQ(shape.GetTypeName(), names[i]);
		// The type pointer is already set on a new shape and is the registry's own entry, not a
		// copy.
		EXPECT_EQ(shape.type, types.registry.FindType(names[i]));
		EXPECT_EQ(shape.GetAspect(), "Collision") << names[i];
		EXPECT_EQ(shape.GetMass(), 1.f) << names[i];
		EXPECT_EQ(shape.GetMatrix(), qn::Matrix4::Identity) << names[i];
		EXPECT_EQ(shape.engine_data, nullptr) << names[i];
	}
	EXPECT_EQ(box.GetDimensions(), qn::Vector3(1.f, 1.f, 1.f));
	EXPECT_EQ(capsule.GetLength(), 1.f);
	EXPECT_EQ(capsule.GetRadius(), 0.5f);
	EXPECT_EQ(sphere.GetRadius(), 0.5f);
	EXPECT_FALSE(convex.GetGeometry());
	EXPECT_FALSE(mesh.GetGeometry());
}

TEST_F(CollisionTest, WithoutSceneOrSystemASetterStoresAtOnceAndNotifiesNothing) {
	auto node = std::make_shared<qn::Node>("loose");
	auto body = std::make_shared<qn::RigidBody>();
	auto box = std::make_shared<qn::BoxCollision>();
	node->AddComponent(body);
	node->AddComponent(box);
	box->SetMass(3.f);
	box->SetDimensions({1.f, 2.f, 3.f});
	EXPECT_EQ(box->GetMass(), 3.f);
	EXPECT_EQ(box->GetDimensions(), qn::Vector3(1.f, 2.f, 3.f));
	// The node holds a body, but neither component was given to the physics system, so there is
	// nothing to report to.
	EXPECT_TRUE(physics->GetBodiesChanged().empty());

	// A shape not owned by a shared pointer stores at once too: it has no system to tell.
	qn::SphereCollision plain;
	plain.SetRadius(2.f);
	EXPECT_EQ(plain.GetRadius(), 2.f);
}

TEST_F(CollisionTest, AnAdoptedShapeStoresAtTheSystemsCommitAndChangesItsBodyOnce) {
	auto sphere = std::make_shared<qn::SphereCollision>();
	auto body = Adopt(sphere);
	ASSERT_TRUE(physics->GetBodiesChanged().empty());
	EXPECT_TRUE(sphere->commit_queue.Is(physics->call_queue));

	// Calls run in the order they were queued: radius 2 is stored and then 3, so 3 remains after
	// the commit.
	sphere->SetRadius(2.f);
	sphere->SetRadius(3.f);
	sphere->SetMass(4.f);
	sphere->SetMatrix(qn::Matrix4::TranslationMatrix({0.f, 1.f, 0.f}));
	// Until the commit, getters still return the construction values, 0.5 for the radius and 1 for
	// the mass.
	EXPECT_EQ(sphere->GetRadius(), 0.5f);
	EXPECT_EQ(sphere->GetMass(), 1.f);
	EXPECT_TRUE(physics->GetBodiesChanged().empty());

	physics->Commit();
	EXPECT_EQ(sphere->GetRadius(), 3.f);
	EXPECT_EQ(sphere->GetMass(), 4.f);
	// Four queued setter calls on one shape still list its body a single time.
	EXPECT_EQ(physics->GetBodiesChanged(), List<qn::RigidBody>{body});
}

TEST_F(CollisionTest, EveryShapeSetterNotifiesItsSystem) {
	struct Case {
		const char *name;
		std::shared_ptr<qn::Collision> shape;
		std::function<void(qn::Collision &)> set;
	};
	// Each cast relies on the shape built in the same row, so the two must be changed together.
	// The null geometry and identity matrix rows set what a new shape already holds, which shows
	// that setters notify without comparing old and new values.
	const Case cases[] = {
		{"box", std::make_shared<qn::BoxCollision>(),
			[](qn::Collision &c) { static_cast<qn::BoxCollision &>(c).SetDimensions({2.f, 2.f, 2.f}); }},
		{"capsule length", std::make_shared<qn::CapsuleCollision>(),
			[](qn::Collision &c) { static_cast<qn::CapsuleCollision &>(c).SetLength(2.f); }},
		{"capsule radius", std::make_shared<qn::CapsuleCollision>(),
			[](qn::Collision &c) { static_cast<qn::CapsuleCollision &>(c).SetRadius(2.f); }},
		{"convex", std::make_shared<qn::ConvexCollision>(),
			[](qn::Collision &c) { static_cast<qn::ConvexCollision &>(c).SetGeometry(nullptr); }},
		{"mesh", std::make_shared<qn::MeshCollision>(),
			[](qn::Collision &c) { static_cast<qn::MeshCollision &>(c).SetGeometry(nullptr); }},
		{"mass", std::make_shared<qn::SphereCollision>(), [](qn::Collision &c) { c.SetMass(2.f); }},
		{"matrix", std::make_shared<qn::BoxCollision>(), [](qn::Collision &c) { c.SetMatrix(qn::Matrix4::Identity); }},
	};
	for (const Case &c : cases) {
		auto body = Adopt(c.shape);
		c.set(*c.shape);
		physics->Commit();
		EXPECT_EQ(physics->GetBodiesChanged(), List<qn::RigidBody>{body}) << c.name;
		// The cases share one physics system, so the reported body is taken out before the next
		// shape is adopted.
		physics->TakeLists();
	}
}

TEST_F(CollisionTest, AShapeWithdrawnFromItsSystemNotifiesNoMore) {
	auto box = std::make_shared<qn::BoxCollision>();
	auto body = Adopt(box);
	physics->RemoveComponent(box);
	// Clears whatever adoption and removal recorded, leaving the final check to concern SetMass
	// alone.
	physics->TakeLists();
	box->SetMass(2.f);
	// No Commit is needed: withdrawal took away the queue, so the mass is stored directly even
	// though the body is still adopted.
	EXPECT_EQ(box->GetMass(), 2.f);
	EXPECT_TRUE(physics->GetBodiesChanged().empty());
}

TEST_F(CollisionTest, DocumentsLeaveOutWhatEqualsItsDeclaredDefault) {
	// The capsule's declared radius default is 0.25 while a capsule starts at 0.5: a new capsule
	// writes its radius. Box dimensions and sphere radius have no default and are always written.
	qn::CapsuleCollision capsule;
	qn::CapsuleCollision at_default;
	// This capsule reverses the new one: radius 0.25 equals its declared default and is left out,
	// while length 2 differs from its default and is written. A new capsule's length of 1 is left
	// out.
	at_default.SetRadius(0.25f);
	at_default.SetLength(2.f);
	qn::BoxCollision box;
	qn::SphereCollision sphere;
	for (const qn_test::Form &form : qn_test::kDocumentForms) {
		EXPECT_EQ(Written(form.format, capsule, {"Length", "Radius"}), std::vector<std::string>{"Radius"}) << form.name;
		EXPECT_EQ(Written(form.format, at_default, {"Length", "Radius"}), std::vector<std::string>{"Length"})
			<< form.name;
		// Asking for Collision as well shows that the document has no entry under the base class's
		// name.
		EXPECT_EQ(Written(form.format, box, {"Dimensions", "Collision"}), std::vector<std::string>{"Dimensions"})
			<< form.name;
		EXPECT_EQ(Written(form.format, sphere, {"Radius", "Collision"}), std::vector<std::string>{"Radius"})
			<< form.name;
	}
}

TEST_F(CollisionTest, IsCollisionAndNodeHasCollisionGoByAspect) {
	const List<qn::Component> shapes = {std::make_shared<qn::BoxCollision>(), std::make_shared<qn::CapsuleCollision>(),
		std::make_shared<qn::SphereCollision>(), std::make_shared<qn::ConvexCollision>(),
		std::make_shared<qn::MeshCollision>()};
	for (const auto &shape : shapes)
		EXPECT_TRUE(qn::IsCollision(*shape)) << shape->GetTypeName();
	const List<qn::Component> others = {std::make_shared<qn::RigidBody>(), std::make_shared<qn::D6Joint>(),
		std::make_shared<qn::SphericalJoint>(), std::make_shared<qn::Metadata>(),
		std::make_shared<qn_test::ValueComponent>("Collision")};
	// Stops one short of the end, because the last entry answers the Collision aspect and is
	// checked separately below.
	for (size_t i = 0; i + 1 < others.size(); ++i)
		EXPECT_FALSE(qn::IsCollision(*others[i])) << others[i]->GetTypeName();
	// Any component answering the aspect counts.
	EXPECT_TRUE(qn::IsCollision(*others.back()));

	auto node = std::make_shared<qn::Node>("n");
	node->AddComponent(std::make_shared<qn::RigidBody>());
	// A rigid body alone does not count; the answer changes once a shape joins the node.
	EXPECT_FALSE(qn::NodeHasCollision(node));
	node->AddComponent(std::make_shared<qn::MeshCollision>());
	EXPECT_TRUE(qn::NodeHasCollision(node));
	// A null node is accepted and counts as having no collision.
	EXPECT_FALSE(qn::NodeHasCollision(nullptr));
}
