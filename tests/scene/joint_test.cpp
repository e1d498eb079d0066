/*
 * Tests joint components against a physics system that defers their setters: a value set on an
 * adopted joint is held back until the system commits, which stores it and lists the joint as
 * changed. The fixture builds a joint on a node, hands it to the system and drains the system's
 * lists, so what a test finds there afterwards comes from its own setters. The remaining tests
 * look at what an untouched joint holds and writes to a document, at the reflected fields of a
 * joint type that adds none, and at who keeps the other body alive across two scenes.
 */
#include "reflection/serialization.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "scene/physics/joint.h"
#include "scene/physics/physic_system.h"
#include "tests/support/document_round_trip.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/test_physics_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using qn::D6Joint;
using qn::JointLimit;
using qn_test::TestPhysicSystem;

namespace {

template <typename T> using List = std::vector<std::shared_ptr<T>>;

const char *const kLimits[] = {"XAxisLimit", "YAxisLimit", "ZAxisLimit", "RotXAxisLimit", "RotYAxisLimit",
	"RotZAxisLimit"};

class JointTest : public ::testing::Test {
protected:
	// A joint on a node of its own, adopted by the physics system, whose lists the engine has
	// taken since.
	template <typename J> std::shared_ptr<J> Adopted() {
		auto node = std::make_shared<qn::Node>("jointed");
		auto joint = std::make_shared<J>();
		node->AddComponent(joint);
		physics->AddComponent(joint);
		// Drains what adoption may have listed. The tests expect an empty changed list before
		// their commit, so a leftover entry would fail them.
		physics->TakeLists();
		return joint;
	}

	// Declared before the physics system, so it is constructed first and destroyed last; the
	// registry is there for the system's whole life.
	qn_test::ScopedSceneTypes types;
	std::shared_ptr<TestPhysicSystem> physics = std::make_shared<TestPhysicSystem>();
};

} // namespace

TEST_F(JointTest, ANewD6JointHasNoLockNoLimitsAndWritesNoneOfThem) {
	D6Joint joint;
	EXPECT_EQ(joint.GetTypeName(), "D6Joint");
	EXPECT_EQ(joint.GetAspect(), "Joint");
	EXPECT_EQ(joint.type, types.registry.FindType("D6Joint"));
	EXPECT_EQ(joint.GetAxisLock(), 0);
	for (const JointLimit &limit : {joint.GetXAxisLimit(), joint.GetYAxisLimit(), joint.GetZAxisLimit(),
			 joint.GetRotXAxisLimit(), joint.GetRotYAxisLimit(), joint.GetRotZAxisLimit()})
		EXPECT_EQ(limit, (JointLimit{0.f, 0.f}));
	EXPECT_EQ(joint.GetPivot(), qn::Vector3(0.f, 0.f, 0.f));
	EXPECT_EQ(joint.GetOtherPivot(), qn::Vector3(0.f, 0.f, 0.f));
	EXPECT_FALSE(joint.GetOtherBody());

	// The untouched joint goes through each document form. A failed EnterScope or ReadInt shows
	// that the default was left out altogether, not written as zero.
	for (const qn_test::Form &form : qn_test::kDocumentForms) {
		auto reader = qn_test::round_trip(form.format, [&](qn::DocumentWriter &writer) {
			EXPECT_TRUE(qn::Serialize(writer, &joint, types.registry.GetType<D6Joint>()));
		});
		for (const char *limit : kLimits)
			EXPECT_FALSE(reader->EnterScope(limit)) << form.name << " " << limit;
		int32_t lock = 0;
		EXPECT_FALSE(reader->ReadInt("AxisLock", lock)) << form.name;
	}
}

TEST_F(JointTest, AnAdoptedJointStoresAtTheSystemsCommitAndIsChangedOnce) {
	auto joint = Adopted<D6Joint>();
	ASSERT_TRUE(physics->GetJointsChanged().empty());
	qn::TypeField *field = types.registry.FindType("D6Joint")->FindField("XAxisLimit");
	ASSERT_TRUE(field);
	const JointLimit limit{-1.f, 1.f};
	// Setting through the reflected field is deferred like a direct setter: the call reports
	// success, yet the getter below still returns the default limit.
	EXPECT_TRUE(field->SetValue(joint.get(), qn::TypeValue(types.registry.GetType<JointLimit>(), &limit)));
	joint->SetAxisLock(3);
	joint->SetRotZAxisLimit({2.f, -2.f}); // Min above Max is kept as given
	EXPECT_EQ(joint->GetXAxisLimit(), JointLimit{});
	EXPECT_TRUE(physics->GetJointsChanged().empty());

	physics->Commit();
	EXPECT_EQ(joint->GetXAxisLimit(), limit);
	EXPECT_EQ(joint->GetAxisLock(), 3);
	EXPECT_EQ(joint->GetRotZAxisLimit(), (JointLimit{2.f, -2.f}));
	// Three properties were set before the one commit, but the joint is listed once, not three
	// times.
	EXPECT_EQ(physics->GetJointsChanged(), List<qn::Joint>{joint});
}

TEST_F(JointTest, EveryJointSetterNotifiesItsSystem) {
	auto other = std::make_shared<qn::Node>("other");
	// Each name only labels a failure. The OtherBody entry captures the node by reference, so that
	// node has to outlive the table.
	const std::vector<std::pair<const char *, std::function<void(D6Joint &)>>> setters = {
		{"Pivot", [](D6Joint &j) { j.SetPivot({1.f, 0.f, 0.f}); }},
		{"OtherBody", [&](D6Joint &j) { j.SetOtherBody(other); }},
		{"OtherPivot", [](D6Joint &j) { j.SetOtherPivot({0.f, 1.f, 0.f}); }},
		{"AxisLock", [](D6Joint &j) { j.SetAxisLock(1); }},
		{"XAxisLimit", [](D6Joint &j) { j.SetXAxisLimit({0.f, 1.f}); }},
		{"YAxisLimit", [](D6Joint &j) { j.SetYAxisLimit({0.f, 1.f}); }},
		{"ZAxisLimit", [](D6Joint &j) { j.SetZAxisLimit({0.f, 1.f}); }},
		{"RotXAxisLimit", [](D6Joint &j) { j.SetRotXAxisLimit({0.f, 1.f}); }},
		{"RotYAxisLimit", [](D6Joint &j) { j.SetRotYAxisLimit({0.f, 1.f}); }},
		{"RotZAxisLimit", [](D6Joint &j) { j.SetRotZAxisLimit({0.f, 1.f}); }},
	};
	for (const auto &[name, set] : setters) {
		// A fresh joint per setter. Adopting it also takes the lists, which removes the previous
		// round's joint; without that, the check for an empty list would fail from the second
		// setter on.
		auto joint = Adopted<D6Joint>();
		set(*joint);
		EXPECT_TRUE(physics->GetJointsChanged().empty()) << name;
		physics->Commit();
		EXPECT_EQ(physics->GetJointsChanged(), List<qn::Joint>{joint}) << name;
	}
}

TEST_F(JointTest, ASphericalJointAdoptsLikeAD6JointAndHasOnlyTheBaseProperties) {
	auto joint = Adopted<qn::SphericalJoint>();
	EXPECT_EQ(joint->GetSystem(), physics);
	EXPECT_EQ(joint->GetAspect(), "Joint");
	joint->SetPivot({0.f, 0.f, 1.f});
	physics->Commit();
	EXPECT_EQ(joint->GetPivot(), qn::Vector3(0.f, 0.f, 1.f));
	EXPECT_EQ(physics->GetJointsChanged(), List<qn::Joint>{joint});

	// Its properties are the joint's three, reached through the base.
	qn::Type *type = types.registry.FindType("SphericalJoint");
	ASSERT_TRUE(type);
	EXPECT_TRUE(type->fields.empty());
	ASSERT_EQ(type->bases.size(), 1u);
	EXPECT_EQ(type->bases[0].type, types.registry.FindType("Joint"));
	std::vector<std::string> names;
	for (const auto &[name, field] : type->bases[0].type->fields)
		names.push_back(name);
	// Sorted so that the comparison does not depend on the order in which the type keeps its
	// fields.
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"OtherBody", "OtherPivot", "Pivot"}));
}

TEST_F(JointTest, TheOtherBodyIsStoredWithoutACheckEvenFromAnotherScene) {
	auto here = std::make_shared<qn::Scene>();
	auto there = std::make_shared<qn::Scene>();
	auto node = std::make_shared<qn::Node>("jointed");
	auto foreign = std::make_shared<qn::Node>("foreign");
	auto joint = std::make_shared<qn::SphericalJoint>();
	node->AddComponent(joint);
	here->AddNode(node);
	there->AddNode(foreign);
	qn_test::CommitScene(*here);
	qn_test::CommitScene(*there);

	joint->SetOtherBody(foreign);
	// Committing the joint's own scene is enough to store the value; the other body's scene takes
	// no part.
	qn_test::CommitScene(*here);
	EXPECT_EQ(joint->GetOtherBody(), foreign);
	EXPECT_EQ(joint->GetOtherBody()->GetScene(), there);

	// The joint keeps the node alive until the setter replaces it.
	const std::weak_ptr<qn::Node> weak = foreign;
	there->RemoveNode(foreign);
	qn_test::CommitScene(*there);
	// The scene gave up its reference at the commit above and this drops the local one, so the
	// joint's reference is what keeps the node from expiring.
	foreign.reset();
	EXPECT_FALSE(weak.expired());
	joint->SetOtherBody(nullptr);
	// Clearing is deferred too: the node is released when this commit stores the null, not when
	// the setter is called.
	qn_test::CommitScene(*here);
	EXPECT_TRUE(weak.expired());
	EXPECT_FALSE(joint->GetOtherBody());
}
