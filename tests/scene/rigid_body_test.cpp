/*
 * Follows where a rigid body keeps its values over its life. Until the physics engine creates the
 * body, setters and summed forces land in a pending block that the engine takes over at creation;
 * afterwards they wait in the physics system's call queue until its Commit, and getters answer
 * from the engine. Tests drive this with AddComponent and then Step to create a body, and
 * RemoveComponent and then Step to destroy it. Getter results are copied into the pending block's
 * own struct, so the same two sets of expectations serve both states. The closing tests reach the
 * fields through reflection and documents.
 */
#include "reflection/serialization.h"
#include "reflection/type_registry.h"
#include "scene/graph/node.h"
#include "scene/physics/physic_system.h"
#include "scene/physics/rigid_body.h"
#include "tests/support/document_round_trip.h"
#include "tests/support/log_capture.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/test_physics_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using qn::RigidBody;
using qn::RigidBodyPendingState;
using qn::RigidBodyType;
using qn::Vector3;
using qn_test::TestPhysicSystem;

namespace {

// Every value of a body through its getters, to compare with a pending block.
RigidBodyPendingState Read(const RigidBody &body) {
	// Force, impulse and torque are not filled in, so they keep the struct's own initial values.
	// On a body the engine has not created, these getters also bring a pending block into being.
	RigidBodyPendingState s;
	s.angular_velocity = body.GetAngularVelocity();
	s.linear_velocity = body.GetLinearVelocity();
	s.static_friction = body.GetStaticFriction();
	s.dynamic_friction = body.GetDynamicFriction();
	s.linear_damping = body.GetLinearDamping();
	s.angular_damping = body.GetAngularDamping();
	s.restitution = body.GetRestitution();
	s.type = body.GetType();
	s.is_sleeping = body.GetIsSleeping();
	s.axis_lock = body.GetAxisLock();
	s.collision_layer = body.GetCollisionLayer();
	return s;
}

void ExpectInitialValues(const RigidBodyPendingState &s) {
	EXPECT_EQ(s.angular_velocity, Vector3(0.f, 0.f, 0.f));
	EXPECT_EQ(s.linear_velocity, Vector3(0.f, 0.f, 0.f));
	// This and the next two checks say something about a body only when the block came from
	// TakePendingState, because Read leaves these sums alone.
	EXPECT_EQ(s.linear_force, Vector3(0.f, 0.f, 0.f));
	EXPECT_EQ(s.linear_impulse, Vector3(0.f, 0.f, 0.f));
	EXPECT_EQ(s.torque, Vector3(0.f, 0.f, 0.f));
	EXPECT_EQ(s.static_friction, 0.5f);
	EXPECT_EQ(s.dynamic_friction, 0.5f);
	EXPECT_EQ(s.linear_damping, 0.f);
	EXPECT_EQ(s.angular_damping, 0.f);
	EXPECT_EQ(s.restitution, 0.5f);
	EXPECT_EQ(s.type, RigidBodyType{});
	EXPECT_FALSE(s.is_sleeping);
	EXPECT_EQ(s.axis_lock, 0);
	EXPECT_EQ(s.collision_layer, 0);
}

// Every setter of a body, each with a value away from the initial one.
void SetAll(RigidBody &body) {
	body.SetIsSleeping(true);
	body.SetAngularVelocity({0.f, 1.f, 0.f});
	body.SetLinearVelocity({2.f, 0.f, 0.f});
	// Dampings and frictions get four different values, so a setter that wrote its neighbour's
	// field would be noticed.
	body.SetLinearDamping(0.25f);
	body.SetAngularDamping(0.75f);
	body.SetStaticFriction(0.125f);
	body.SetDynamicFriction(0.375f);
	body.SetRestitution(0.2f);
	body.SetType(RigidBodyType{2});
	body.SetAxisLock(5);
	body.SetCollisionLayer(3);
}

void ExpectAllSet(const RigidBodyPendingState &s) {
	// These literals mirror SetAll and must change with it. Exact float comparison works because
	// the values are only stored and handed back, never computed with.
	EXPECT_TRUE(s.is_sleeping);
	EXPECT_EQ(s.angular_velocity, Vector3(0.f, 1.f, 0.f));
	EXPECT_EQ(s.linear_velocity, Vector3(2.f, 0.f, 0.f));
	EXPECT_EQ(s.linear_damping, 0.25f);
	EXPECT_EQ(s.angular_damping, 0.75f);
	EXPECT_EQ(s.static_friction, 0.125f);
	EXPECT_EQ(s.dynamic_friction, 0.375f);
	EXPECT_EQ(s.restitution, 0.2f);
	EXPECT_EQ(s.type, RigidBodyType{2});
	EXPECT_EQ(s.axis_lock, 5);
	EXPECT_EQ(s.collision_layer, 3);
}

std::vector<std::string> Warnings(const std::string &log) {
	std::vector<std::string> found;
	// Logs are captured at every level, so lines without the prefix are skipped. The prefix is six
	// characters long: "warn: Cannot apply" becomes "Cannot apply".
	for (const std::string &line : qn_test::log_lines(log))
		if (line.rfind("warn: ", 0) == 0)
			found.push_back(line.substr(6));
	return found;
}

class RigidBodyTest : public ::testing::Test {
protected:
	// A body the test engine adopted and created.
	std::shared_ptr<RigidBody> CreatedBody() {
		auto body = std::make_shared<RigidBody>();
		physics->AddComponent(body);
		physics->Step();
		// EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
		// function that returns one.
		EXPECT_TRUE(body->GetEngineHandle());
		return body;
	}

	// Declared before the physics system so that it is destroyed after it; members go in reverse
	// order.
	qn_test::ScopedSceneTypes types;
	std::shared_ptr<TestPhysicSystem> physics = std::make_shared<TestPhysicSystem>();
};

} // namespace

TEST_F(RigidBodyTest, ANewBodyAnswersTheInitialValuesFromAPendingBlockMadeOnFirstRead) {
	RigidBody body;
	EXPECT_EQ(body.GetTypeName(), "RigidBody");
	EXPECT_EQ(body.GetAspect(), "RigidBody");
	EXPECT_EQ(body.type, types.registry.FindType("RigidBody"));
	EXPECT_FALSE(body.GetEngineHandle());
	// Has to be checked before Read, whose first getter creates the block.
	EXPECT_FALSE(body.HasPendingState());
	ExpectInitialValues(Read(body));
	EXPECT_TRUE(body.HasPendingState());
	EXPECT_EQ(body.engine_word, 0);
}

TEST_F(RigidBodyTest, BeforeCreationSettersStoreInThePendingBlockAndTheEngineTakesIt) {
	auto body = std::make_shared<RigidBody>();
	SetAll(*body);
	ExpectAllSet(Read(*body));
	// Adoption alone keeps the pending path.
	physics->AddComponent(body);
	body->SetRestitution(0.3f);
	EXPECT_EQ(body->GetRestitution(), 0.3f);
	// An adopted body without an engine handle still writes to its block, so nothing has been
	// queued.
	EXPECT_TRUE(physics->call_queue.calls.empty());

	physics->Step();
	const TestPhysicSystem::Body *record = physics->Find(*body);
	ASSERT_TRUE(record);
	// The value set after adoption reached the engine, not the 0.2 from SetAll or the initial 0.5.
	EXPECT_EQ(record->state.restitution, 0.3f);
	EXPECT_FALSE(body->HasPendingState());
	// Puts back the value ExpectAllSet wants. The body now exists in the engine, so this change
	// needs the Commit below before a read can see it.
	body->SetRestitution(0.2f);
	physics->Commit();
	ExpectAllSet(Read(*body)); // now from the engine
	EXPECT_EQ(physics->stray_calls, 0);
}

TEST_F(RigidBodyTest, SummedCommandsAddUpBeforeCreationAndAreHandedOverByTakePendingState) {
	RigidBody body;
	body.ApplyLinearForce({1.f, 0.f, 0.f});
	body.ApplyLinearForce({0.f, 2.f, 0.f});
	body.ApplyLinearImpulse({0.f, 0.f, 3.f});
	body.ApplyLinearImpulse({0.f, 0.f, -1.f});
	body.ApplyTorque({0.5f, 0.f, 0.f});
	body.ApplyTorque({0.5f, 0.5f, 0.f});
	const RigidBodyPendingState taken = body.TakePendingState();
	// Each call adds to the sum and does not replace it: (1, 0, 0) + (0, 2, 0) = (1, 2, 0), and
	// for the impulse 3 - 1 = 2 along z.
	EXPECT_EQ(taken.linear_force, Vector3(1.f, 2.f, 0.f));
	EXPECT_EQ(taken.linear_impulse, Vector3(0.f, 0.f, 2.f));
	EXPECT_EQ(taken.torque, Vector3(1.f, 0.5f, 0.f));
	EXPECT_FALSE(body.HasPendingState());
	// A later read starts again from the initial values.
	EXPECT_EQ(body.TakePendingState().linear_force, Vector3(0.f, 0.f, 0.f));
}

TEST_F(RigidBodyTest, TakePendingStateOfAnUntouchedBodyGivesTheInitialValuesAndLeavesNoBlock) {
	RigidBody body;
	ExpectInitialValues(body.TakePendingState());
	EXPECT_FALSE(body.HasPendingState());
}

TEST_F(RigidBodyTest, CommandsAtAPositionBeforeCreationWarnOncePerCallAndChangeNothing) {
	RigidBody body;
	// Fills the block beforehand, so the test can show that the refused commands leave an existing
	// value alone.
	body.SetLinearDamping(0.25f);
	const std::string log = qn_test::capture_log(qn_test::kEveryLogLevel, [&] {
		body.ApplyForce({1.f, 0.f, 0.f}, {0.f, 1.f, 0.f});
		body.ApplyForce({1.f, 0.f, 0.f}, {0.f, 1.f, 0.f});
		body.ApplyImpulse({0.f, 1.f, 0.f}, {0.f, 0.f, 0.f});
		body.ResetWorld(qn::Matrix4::TranslationMatrix({1.f, 2.f, 3.f}));
	});
	// Two equal force warnings are expected because repeats are not merged. ResetWorld is ignored
	// without a warning.
	EXPECT_EQ(Warnings(log), (std::vector<std::string>{
		"Cannot apply non-linear force before the rigid body is in a physic system",
		"Cannot apply non-linear force before the rigid body is in a physic system",
		"Cannot apply non-linear impulse before the rigid body is in a physic system",
	}));
	const RigidBodyPendingState s = body.TakePendingState();
	EXPECT_EQ(s.linear_force, Vector3(0.f, 0.f, 0.f));
	EXPECT_EQ(s.linear_impulse, Vector3(0.f, 0.f, 0.f));
	EXPECT_EQ(s.linear_damping, 0.25f);
}

TEST_F(RigidBodyTest, AfterCreationSettersWaitForTheSystemsCommitAndReadsAskTheEngine) {
	auto body = CreatedBody();
	body->SetRestitution(0.2f);
	// Still the engine's value: a queued change is not visible to its own getter until the commit.
	EXPECT_EQ(body->GetRestitution(), 0.5f);
	// Not on the body's own commit queue: only the system's drain lands it.
	EXPECT_EQ(physics->call_queue.calls.size(), 1u);
	physics->Commit();
	EXPECT_EQ(body->GetRestitution(), 0.2f);

	SetAll(*body);
	// Everything from SetAll is still queued, so Read gives initial values except for restitution,
	// which is 0.2 from the earlier commit. The lambda puts 0.5 in the copy so that the shared
	// check can be used.
	ExpectInitialValues([&] {
		RigidBodyPendingState s = Read(*body);
		s.restitution = 0.5f; // the one value set above
		return s;
	}());
	physics->Commit();
	ExpectAllSet(Read(*body));
	EXPECT_FALSE(body->HasPendingState());
	EXPECT_EQ(physics->stray_calls, 0);
}

TEST_F(RigidBodyTest, CommandsAfterCreationReachTheEngineInOrderAtTheCommit) {
	auto body = CreatedBody();
	body->ApplyLinearForce({1.f, 0.f, 0.f});
	body->ApplyLinearImpulse({0.f, 1.f, 0.f});
	body->ApplyTorque({0.f, 0.f, 1.f});
	body->ApplyImpulse({2.f, 0.f, 0.f}, {0.f, 3.f, 0.f});
	const std::string log = qn_test::capture_log(qn_test::kEveryLogLevel,
		[&] { body->ApplyForce({0.f, 2.f, 0.f}, {1.f, 0.f, 0.f}); });
	// The same kind of call that warns before creation is accepted silently now.
	EXPECT_TRUE(Warnings(log).empty());
	body->ResetWorld(qn::Matrix4::TranslationMatrix({4.f, 5.f, 6.f}));
	// Nothing has reached the engine yet, which makes the list after Commit proof of both the
	// delay and the call order.
	EXPECT_TRUE(physics->Commands(*body).empty());
	// The summed commands no longer touch a pending block.
	EXPECT_FALSE(body->HasPendingState());

	physics->Commit();
	EXPECT_EQ(physics->Commands(*body), (std::vector<std::string>{
		"ApplyLinearForce (1, 0, 0)",
		"ApplyLinearImpulse (0, 1, 0)",
		"ApplyTorque (0, 0, 1)",
		"ApplyImpulse (2, 0, 0) at (0, 3, 0)",
		"ApplyForce (0, 2, 0) at (1, 0, 0)",
		"ResetWorld (4, 5, 6)",
	}));
	EXPECT_EQ(physics->Find(*body)->position, Vector3(4.f, 5.f, 6.f));
}

TEST_F(RigidBodyTest, ABodyRemovedAndDroppedBeforeTheDrainIsNotHandedToTheEngine) {
	auto body = CreatedBody();
	SetAll(*body);
	body->ApplyLinearForce({1.f, 0.f, 0.f});
	body->ApplyForce({1.f, 0.f, 0.f}, {0.f, 0.f, 0.f});
	body->ResetWorld(qn::Matrix4::Identity);
	const std::weak_ptr<RigidBody> weak = body;
	physics->RemoveComponent(body);
	physics->Step();
	// Clears what the test system keeps in `taken`, so that it cannot keep the body alive past the
	// reset below.
	physics->taken = {};
	body.reset();
	// Expiry also proves that the queued calls own no reference to the body. If it were still
	// alive, the commit below would not exercise the dropped case, so the test stops here.
	ASSERT_TRUE(weak.expired());
	// Under ASan a queued raw pointer would be a use after free here.
	physics->Commit();
	// The queue was drained, yet no stray call was counted: entries for the dead body are
	// discarded, not passed on.
	EXPECT_TRUE(physics->call_queue.calls.empty());
	EXPECT_EQ(physics->stray_calls, 0);
	EXPECT_EQ(physics->BodyCount(), 0u);
}

TEST_F(RigidBodyTest, ABodyTheEngineDestroyedReadsFreshInitialValues) {
	auto body = CreatedBody();
	body->SetStaticFriction(0.9f);
	physics->Commit();
	EXPECT_EQ(body->GetStaticFriction(), 0.9f);
	physics->RemoveComponent(body);
	physics->Step();
	EXPECT_FALSE(body->GetEngineHandle());
	// The committed 0.9 went away with the engine's record. Without a handle the getters fall back
	// to a new pending block.
	ExpectInitialValues(Read(*body));

	// So does a body whose engine went away with it.
	auto other = CreatedBody();
	other->SetDynamicFriction(0.1f);
	physics->Commit();
	// Releases the system while `other` is still held, so the body outlives its engine and must
	// not keep a handle to it.
	physics.reset();
	EXPECT_FALSE(other->GetEngineHandle());
	EXPECT_EQ(other->GetDynamicFriction(), 0.5f);
}

TEST_F(RigidBodyTest, ReflectedByteValuesKeepTheirLowEightBits) {
	qn::Type *type = types.registry.FindType("RigidBody");
	ASSERT_TRUE(type);
	// The fields are reflected as 32-bit integers but keep one byte, read back as unsigned: 260 -
	// 256 = 4, 511 gives 255, 256 gives 0 and -1 gives 255.
	const struct {
		const char *field;
		int32_t written;
		int32_t read;
	} cases[] = {{"CollisionLayer", 260, 4}, {"CollisionLayer", 7, 7}, {"CollisionLayer", -1, 255},
		{"AxisLock", 511, 255}, {"AxisLock", 256, 0}, {"AxisLock", 63, 63}};
	for (const auto &row : cases) {
		RigidBody body;
		qn::TypeField *field = type->FindField(row.field);
		ASSERT_TRUE(field) << row.field;
		// Setting succeeds even for a value that gets cut, so a caller learns of the loss only by
		// reading back.
		EXPECT_TRUE(field->SetValue(&body, qn::TypeValue(types.registry.GetType<int32_t>(), &row.written)));
		EXPECT_EQ(*field->GetValue(&body).Get<int32_t>(), row.read) << row.field << " " << row.written;
	}
}

TEST_F(RigidBodyTest, ANewBodysDocumentLeavesOutSleepingAndTheValuesAtTheirDeclaredDefaults) {
	struct Case {
		const char *name;
		void (*set)(RigidBody &);
		std::vector<std::string> written;
	};
	// Restitution's declared default is 0 while a body starts at 0.5: a new body writes it.
	const Case cases[] = {
		{"new", [](RigidBody &) {}, {"Restitution"}},
		{"sleeping", [](RigidBody &b) { b.SetIsSleeping(true); }, {"Restitution"}},
		{"frictions", [](RigidBody &b) {
			 b.SetStaticFriction(0.25f);
			 b.SetDynamicFriction(0.75f);
		 }, {"StaticFriction", "DynamicFriction", "Restitution"}},
		{"restitution at declared default", [](RigidBody &b) { b.SetRestitution(0.f); }, {}},
		{"layer", [](RigidBody &b) { b.SetCollisionLayer(4); }, {"Restitution", "CollisionLayer"}},
	};
	// Only these names are probed. A further field that got written would go unnoticed until it is
	// added here.
	const char *const all[] = {"IsSleeping", "AxisLock", "StaticFriction", "DynamicFriction", "Restitution",
		"LinearDamping", "AngularDamping", "CollisionLayer"};
	for (const Case &c : cases) {
		for (const qn_test::Form &form : qn_test::kDocumentForms) {
			RigidBody body;
			// The body has no engine, so the setters store at once and Serialize sees the values
			// without a commit.
			c.set(body);
			auto reader = qn_test::round_trip(form.format, [&](qn::DocumentWriter &writer) {
				EXPECT_TRUE(qn::Serialize(writer, &body, types.registry.GetType<RigidBody>()));
			});
			ASSERT_TRUE(reader);
			std::vector<std::string> present;
			for (const char *name : all) {
				float f = 0.f;
				int32_t i = 0;
				bool b = false;
				// The list does not say which type a field has, so each reader is tried in turn.
				// The first success ends the test, so a name is added at most once, and one that
				// fails all three counts as left out.
				if (reader->ReadFloat(name, f) || reader->ReadInt(name, i) || reader->ReadBool(name, b))
					present.push_back(name);
			}
			// Both lists are sorted because the cases and `all` name the fields in different
			// orders; which fields were written matters here, not their order.
			std::vector<std::string> expected = c.written;
			std::sort(expected.begin(), expected.end());
			std::sort(present.begin(), present.end());
			EXPECT_EQ(present, expected) << c.name << " " << form.name;
		}
	}
}
