/*
 * Checks the declared fields of physics and script types: which values reach a document, which
 * defaults fill the gaps, and when a set takes effect. Values go in through the reflected fields
 * or setters and out through the getters or a document written and read back in each supported
 * form. A set on a component without a queue lands at once. One that has a queue waits for the
 * commit, apart from script parameters, and a body whose engine object does not exist yet still
 * takes its values directly. The last tests run the same paths inside a real scene.
 */
#include "reflection/declare.h"
#include "reflection/serialization.h"
#include "scene/components/script.h"
#include "scene/documents/scene_type_names.h"
#include "scene/graph/component_registry.h"
#include "scene/physics/collision.h"
#include "scene/physics/joint.h"
#include "scene/physics/physic_system.h"
#include "scene/physics/rigid_body.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "scene/documents/scene_serializer.h"
#include "tests/support/document_round_trip.h"
#include "tests/support/scene_types.h"
#include "tests/support/test_physics_engine.h"

#include <gtest/gtest.h>

#include <map>

using namespace qn_test;

namespace {

// The types as start-up declares them, in one registry per test.
class PhysicsDeclarations : public ::testing::Test {
protected:
	// The registry is a member, so it is already built when this body runs, although it is
	// declared further down.
	PhysicsDeclarations() { RegisterSceneTypes(types); }

	// The argument's static type picks the declared type, so callers must be exact: 0.75f and not
	// 0.75, std::string and not a literal.
	template <typename T> qn::TypeValue Value(const T &value) { return qn::TypeValue(types.GetType<T>(), &value); }

	// Callers name the type that declares the field, so a D6 joint's pivot is asked of Joint.
	// EXPECT is used because ASSERT cannot return from a function that has a result.
	qn::TypeField &Field(const char *type, const char *name) {
		qn::Type *t = types.FindType(type);
		EXPECT_TRUE(t) << type;
		qn::TypeField *field = t ? t->FindField(name) : nullptr;
		EXPECT_TRUE(field) << type << " " << name;
		return *field;
	}

	// `object` written by the generic writer in `form` and loaded back.
	template <typename C> std::unique_ptr<qn::DocumentReader> Write(qn::DocumentFormat form, const C &object) {
		// The lambda fills a document in the given form, and the caller gets a reader standing at
		// its top level.
		auto reader = round_trip(form, [&](qn::DocumentWriter &writer) {
			EXPECT_TRUE(qn::Serialize(writer, &object, types.GetType<C>()));
		});
		EXPECT_TRUE(reader);
		return reader;
	}

	// A new object read from a document holding `fill`'s values. (The read answers false for
	// the missing fields that have no default, which is not what these tests look at.)
	template <typename C> std::shared_ptr<C> Read(qn::DocumentFormat form, void (*fill)(qn::DocumentWriter &)) {
		// The parameter fill is a plain function pointer, so the lambdas passed in can capture
		// nothing. The object starts with its constructor's values, and reading then replaces them
		// with the document's values or the declared defaults.
		auto reader = round_trip(form, fill);
		auto object = std::make_shared<C>();
		qn::Deserialize(*reader, object.get(), types.GetType<C>());
		return object;
	}

	qn::TypeRegistry types;
};

// Records what the scene offers to its systems and withdraws from them.
class RecordingSystem : public qn::SceneSystem {
public:
	// Only logs and does not adopt, so a component offered to this system gets neither a system
	// nor a queue from it. Adds and removes share one log to keep their order.
	void AddComponent(const std::shared_ptr<qn::Component> &component) override {
		log.push_back("add " + component->GetTypeName());
	}
	void RemoveComponent(const std::shared_ptr<qn::Component> &component) override {
		log.push_back("remove " + component->GetTypeName());
	}

	std::vector<std::string> log;
};

// Unlike ReadFloat, this reports a missing value without failing the test, so it can be used to
// check that something was not written.
bool HasFloat(qn::DocumentReader &reader, const char *name) {
	float value = 0;
	return reader.ReadFloat(name, value);
}

float ReadFloat(qn::DocumentReader &reader, const char *name) {
	// Starts at a value that no test expects, so a failed read cannot pass for a correct one.
	float value = -1000.f;
	EXPECT_TRUE(reader.ReadFloat(name, value)) << name;
	return value;
}

} // namespace

TEST_F(PhysicsDeclarations, IsSleepingIsReachedByNameButNeverWritten) {
	qn::TypeField &field = Field("RigidBody", "IsSleeping");
	// Having no comparator means having no default to compare with. That is not what keeps the
	// value out of documents: the sphere's radius has none either and is always written.
	EXPECT_FALSE(field.comparator);
	auto body = std::make_shared<qn::RigidBody>();
	EXPECT_TRUE(field.SetValue(body.get(), Value(true)));
	EXPECT_TRUE(body->GetIsSleeping());
	EXPECT_TRUE(*field.GetValue(body.get()).Get<bool>());
	for (const Form &form : kDocumentForms) {
		// The body is asleep at this point, so the missing entry cannot be explained by the value
		// being false.
		auto reader = Write(form.format, *body);
		bool sleeping = false;
		EXPECT_FALSE(reader->ReadBool("IsSleeping", sleeping)) << form.name;
		// The pending values that differ from the declared defaults are written.
		EXPECT_EQ(ReadFloat(*reader, "Restitution"), 0.5f) << form.name;
	}
}

TEST_F(PhysicsDeclarations, RestitutionOfABodyOutsideASystemIsItsPendingValueNotTheDeclaredDefault) {
	auto body = std::make_shared<qn::RigidBody>();
	EXPECT_EQ(*Field("RigidBody", "Restitution").GetValue(body.get()).Get<float>(), 0.5f);
	for (const Form &form : kDocumentForms) {
		// A document without the value gives the declared 0; one that names it gives its value.
		auto read = Read<qn::RigidBody>(form.format, [](qn::DocumentWriter &w) { w.WriteFloat("StaticFriction", 0.25f); });
		// Each value has its own source. Restitution is missing from the document and drops from
		// the constructor's 0.5 to the declared 0, static friction comes from the document, and
		// dynamic friction falls back to its declared 0.5.
		EXPECT_EQ(read->GetRestitution(), 0.f) << form.name;
		EXPECT_EQ(read->GetStaticFriction(), 0.25f) << form.name;
		EXPECT_EQ(read->GetDynamicFriction(), 0.5f) << form.name;
	}
}

TEST_F(PhysicsDeclarations, ARigidBodySetsItsPendingStateAtOnceAndTheEnginesStateAtTheCommit) {
	auto system = std::make_shared<TestPhysicSystem>();
	auto body = std::make_shared<qn::RigidBody>();
	qn::TypeField &friction = Field("RigidBody", "StaticFriction");
	EXPECT_TRUE(friction.SetValue(body.get(), Value(0.75f)));
	EXPECT_EQ(body->GetStaticFriction(), 0.75f);

	// Adopted but not created yet: still the pending values, still set at once.
	system->AddComponent(body);
	EXPECT_EQ(body->GetSystem(), system);
	// Having a system is not enough to delay a set. Until the engine has created the body, there
	// is only the pending block to write to.
	body->SetCollisionLayer(2);
	EXPECT_EQ(body->GetCollisionLayer(), 2);

	// Created from the pending block, the engine answers; sets wait for the system's commit.
	system->Step();
	ASSERT_TRUE(body->GetEngineHandle());
	// Once the engine holds the state, the pending block is gone, so there is never a second copy
	// that could disagree.
	EXPECT_FALSE(body->HasPendingState());
	EXPECT_EQ(body->GetStaticFriction(), 0.75f);
	EXPECT_TRUE(friction.SetValue(body.get(), Value(0.125f)));
	body->SetCollisionLayer(3);
	// The getters ask the engine, which still has 0.75 and layer 2. Code that sets a value and
	// reads it back before the commit sees the old one.
	EXPECT_EQ(body->GetStaticFriction(), 0.75f);
	EXPECT_EQ(body->GetCollisionLayer(), 2);
	system->Commit();
	EXPECT_EQ(*friction.GetValue(body.get()).Get<float>(), 0.125f);
	EXPECT_EQ(body->GetCollisionLayer(), 3);

	// Destroyed by the engine, the body reads a fresh pending block again.
	system->RemoveComponent(body);
	// RemoveComponent only lists the body; the engine object goes away in this step.
	system->Step();
	EXPECT_FALSE(body->GetSystem());
	EXPECT_FALSE(body->GetEngineHandle());
	// The fresh block starts from 0.5 again. The 0.125 that was last committed is not carried over
	// from the engine.
	EXPECT_EQ(body->GetStaticFriction(), 0.5f);
	body->SetRestitution(0.25f);
	EXPECT_EQ(body->GetRestitution(), 0.25f);
	EXPECT_EQ(system->stray_calls, 0);
}

TEST_F(PhysicsDeclarations, ABodyDestroyedWithASetQueuedIsSkippedAtTheCommit) {
	auto system = std::make_shared<TestPhysicSystem>();
	auto body = std::make_shared<qn::RigidBody>();
	system->AddComponent(body);
	system->Step();
	// Two kinds of call are left waiting, a value set and a force, and both must cope with a body
	// that is gone.
	body->SetLinearDamping(2.f);
	body->ApplyForce({1.f, 0.f, 0.f}, {0.f, 1.f, 0.f});
	system->RemoveComponent(body);
	system->Step();
	system->taken = {}; // the engine lets go of what it took: the body dies here
	// The last owner lets go here. This has to come before Commit, or the queued calls would still
	// find a living body and the test would prove nothing.
	body.reset();
	system->Commit(); // clean under ASan: the queued calls hold no raw link to the body
	// Calls that are skipped still leave the queue, so they are not tried again at the next
	// commit.
	EXPECT_TRUE(system->call_queue.calls.empty());
	EXPECT_EQ(system->stray_calls, 0);
}

TEST_F(PhysicsDeclarations, CollisionRadiiFollowTheirDeclaredDefaults) {
	for (const Form &form : kDocumentForms) {
		// A new capsule holds radius 0.5, above the declared 0.25, and the declared length.
		auto capsule = Write(form.format, qn::CapsuleCollision());
		EXPECT_EQ(ReadFloat(*capsule, "Radius"), 0.5f) << form.name;
		EXPECT_FALSE(HasFloat(*capsule, "Length")) << form.name;
		qn::CapsuleCollision at_default;
		// Exactly the declared default, so the writer leaves it out. A reader gets 0.25 back from
		// the declaration, not from the constructor, which would give 0.5.
		at_default.SetRadius(0.25f);
		at_default.SetLength(2.f);
		EXPECT_FALSE(HasFloat(*Write(form.format, at_default), "Radius")) << form.name;
		// The document names only the length, so the missing radius becomes the declared 0.25.
		// This is why a new capsule's 0.5 has to be written: left out, it would come back as half
		// its size.
		auto read = Read<qn::CapsuleCollision>(form.format, [](qn::DocumentWriter &w) { w.WriteFloat("Length", 2.f); });
		EXPECT_EQ(read->GetRadius(), 0.25f) << form.name;
		EXPECT_EQ(read->GetLength(), 2.f) << form.name;

		// The sphere's radius has no default: it is always written.
		for (float radius : {0.f, 0.25f, 0.5f}) {
			// Zero is among the tested radii because it is the value most easily mistaken for a
			// default and dropped.
			qn::SphereCollision sphere;
			sphere.SetRadius(radius);
			EXPECT_EQ(ReadFloat(*Write(form.format, sphere), "Radius"), radius) << form.name;
		}
	}
}

TEST_F(PhysicsDeclarations, AShapeWritesItsInheritedValuesInsideItsBaseScope) {
	qn::BoxCollision box;
	box.SetDimensions({1.f, 2.f, 3.f});
	for (const Form &form : kDocumentForms) {
		// At the inherited defaults there is no "Collision" scope at all.
		auto plain = Write(form.format, box);
		// Mass, matrix and flags are all at their defaults, so the base has nothing to write. The
		// failed attempt leaves the reader at the top level, where the dimensions are looked up
		// next.
		EXPECT_FALSE(plain->EnterScope("Collision")) << form.name;
		EXPECT_TRUE(plain->EnterScope("Dimensions")) << form.name;
		EXPECT_EQ(ReadFloat(*plain, "y"), 2.f) << form.name;
	}

	box.SetMass(4.f);
	box.SetMatrix(qn::Matrix4::TranslationMatrix({0.f, 1.f, 0.f}));
	// The operator ~ widens the flag to int, so the mask is cast back to the width of flags. Only
	// the Enabled bit is cleared.
	box.flags &= uint8_t(~qn::Component::Enabled);
	for (const Form &form : kDocumentForms) {
		auto reader = Write(form.format, box);
		// Neither inherited value may appear at the top level, where a reader looks for the box's
		// own fields.
		EXPECT_FALSE(HasFloat(*reader, "Mass")) << form.name;
		EXPECT_FALSE(reader->EnterScope("Component")) << form.name;
		ASSERT_TRUE(reader->EnterScope("Collision")) << form.name;
		EXPECT_EQ(ReadFloat(*reader, "Mass"), 4.f) << form.name;
		// The component base sits inside the collision base.
		ASSERT_TRUE(reader->EnterScope("Component")) << form.name;
		bool enabled = true;
		EXPECT_TRUE(reader->ReadBool("Enabled", enabled)) << form.name;
		EXPECT_FALSE(enabled) << form.name;
		// Steps back from the component scope to the collision scope, where the matrix is stored
		// beside the mass.
		reader->ExitScope();
		EXPECT_TRUE(reader->EnterScope("Matrix")) << form.name;

		auto copy = std::make_shared<qn::BoxCollision>();
		// The first reader now stands inside nested scopes, so loading the whole shape needs a new
		// document read from its top level.
		auto again = Write(form.format, box);
		ASSERT_TRUE(qn::Deserialize(*again, copy.get(), types.GetType<qn::BoxCollision>())) << form.name;
		EXPECT_EQ(copy->GetMass(), 4.f) << form.name;
		EXPECT_FALSE(copy->IsEnabled()) << form.name;
		EXPECT_EQ(copy->GetMatrix(), box.GetMatrix()) << form.name;
		EXPECT_EQ(copy->GetDimensions(), box.GetDimensions()) << form.name;
	}
}

TEST_F(PhysicsDeclarations, AD6JointWritesOnlyTheLimitsThatAreNotZeroAndThenBothTheirValues) {
	qn::D6Joint joint;
	for (const Form &form : kDocumentForms) {
		// A new joint has every limit at zero, so none of the six scopes may exist.
		auto reader = Write(form.format, joint);
		for (const char *limit : {"XAxisLimit", "YAxisLimit", "ZAxisLimit", "RotXAxisLimit", "RotYAxisLimit", "RotZAxisLimit"})
			EXPECT_FALSE(reader->EnterScope(limit)) << form.name << " " << limit;
	}

	// Only the maximum differs from zero, yet that makes the whole limit differ from its default.
	// The minimum is then written too, although it is 0.
	joint.SetRotYAxisLimit({0.f, 0.5f});
	for (const Form &form : kDocumentForms) {
		auto reader = Write(form.format, joint);
		EXPECT_FALSE(reader->EnterScope("XAxisLimit")) << form.name;
		ASSERT_TRUE(reader->EnterScope("RotYAxisLimit")) << form.name;
		EXPECT_EQ(ReadFloat(*reader, "Min"), 0.f) << form.name;
		EXPECT_EQ(ReadFloat(*reader, "Max"), 0.5f) << form.name;
		// Both members start at 7, so the comparison passes only if reading sets each of them. The
		// reader is still inside the limit's scope, which is why the limit can be loaded on its
		// own.
		qn::JointLimit read{7.f, 7.f};
		EXPECT_TRUE(qn::Deserialize(*reader, &read, types.GetType<qn::JointLimit>())) << form.name;
		EXPECT_EQ(read, (qn::JointLimit{0.f, 0.5f})) << form.name;

		auto copy = std::make_shared<qn::D6Joint>();
		qn::SceneDeserializationContext context(nullptr, 0); // the other body is a node reference
		ASSERT_TRUE(qn::Deserialize(*Write(form.format, joint), copy.get(), types.GetType<qn::D6Joint>(), &context))
			<< form.name;
		EXPECT_EQ(copy->GetRotYAxisLimit(), (qn::JointLimit{0.f, 0.5f})) << form.name;
		// The document has no scope for this limit, so the copy must end up with the zero default.
		EXPECT_EQ(copy->GetXAxisLimit(), qn::JointLimit{}) << form.name;
	}
}

TEST_F(PhysicsDeclarations, JointFieldsSitOnTheJointBaseAndTheLimitsMembersAreWrittenAtOnce) {
	// The D6 joint's own map holds its seven fields; the joint's three come through its base.
	EXPECT_EQ(types.FindType("D6Joint")->fields.size(), 7u);
	EXPECT_EQ(types.FindType("Joint")->fields.size(), 3u);
	// The spherical joint adds no fields of its own; its pivots and other body are declared on
	// Joint.
	EXPECT_TRUE(types.FindType("SphericalJoint")->fields.empty());
	EXPECT_FALSE(types.FindType("sSphericalJoint"));
	EXPECT_FALSE(types.FindType("std::shared_ptr<qn::SphericalJoint>"));

	qn::JointLimit limit;
	qn::TypeField &min = Field("JointLimit", "Min");
	// A pointer to the member is available, so the set writes straight into the struct. A limit
	// has no queue of its own to wait for.
	EXPECT_TRUE(min.GetPointer(&limit));
	EXPECT_TRUE(min.SetValue(&limit, Value(-1.5f)));
	EXPECT_EQ(limit.min, -1.5f);
	EXPECT_TRUE(Field("JointLimit", "Max").SetValue(&limit, Value(2.5f)));
	EXPECT_EQ(limit, (qn::JointLimit{-1.5f, 2.5f}));
}

TEST_F(PhysicsDeclarations, ComponentSettersWaitForTheCommitWhileTheComponentHasAQueue) {
	const auto queue = std::make_shared<qn::call_queue_mt>();
	auto joint = std::make_shared<qn::D6Joint>();
	auto capsule = std::make_shared<qn::CapsuleCollision>();
	// Attached by hand, without a system or a scene, which shows that the queue alone is what
	// delays the sets.
	joint->commit_queue = queue;
	capsule->commit_queue = queue;
	// The four sets cover fields of the classes themselves and fields of their bases, Joint and
	// Collision, since both sorts must wait.
	EXPECT_TRUE(Field("D6Joint", "XAxisLimit").SetValue(joint.get(), Value(qn::JointLimit{1.f, 2.f})));
	EXPECT_TRUE(Field("Joint", "Pivot").SetValue(joint.get(), Value(qn::Vector3{1.f, 0.f, 0.f})));
	EXPECT_TRUE(Field("CapsuleCollision", "Length").SetValue(capsule.get(), Value(3.f)));
	EXPECT_TRUE(Field("Collision", "Mass").SetValue(capsule.get(), Value(2.f)));
	// Nothing has moved yet: the limit and pivot are still zero, and the capsule keeps the length
	// and mass of 1 it was made with.
	EXPECT_EQ(joint->GetXAxisLimit(), qn::JointLimit{});
	EXPECT_EQ(joint->GetPivot(), qn::Vector3{});
	EXPECT_EQ(capsule->GetLength(), 1.f);
	EXPECT_EQ(capsule->GetMass(), 1.f);

	queue->execute();
	EXPECT_EQ(joint->GetXAxisLimit(), (qn::JointLimit{1.f, 2.f}));
	EXPECT_EQ(joint->GetPivot(), (qn::Vector3{1.f, 0.f, 0.f}));
	EXPECT_EQ(capsule->GetLength(), 3.f);
	EXPECT_EQ(capsule->GetMass(), 2.f);

	// A component destroyed before the commit is skipped (clean under ASan).
	capsule->SetRadius(1.f);
	// Drops the only owner while its radius set is still queued, so the queue has to notice that
	// the capsule is gone when it runs.
	capsule.reset();
	queue->execute();
}

TEST_F(PhysicsDeclarations, ScriptParametersAreSetAtOnceWhileThePathWaitsForTheCommit) {
	const auto queue = std::make_shared<qn::call_queue_mt>();
	auto script = std::make_shared<qn::LogicScript>();
	script->commit_queue = queue;
	EXPECT_TRUE(script->GetRunOnMasterVM());
	EXPECT_EQ(Field("Script", "Path").hint, "file");

	// The list is set while the script already has a queue, so its immediate effect below cannot
	// be put down to a missing queue.
	qn::ScriptParamList list;
	list.params.push_back(std::make_shared<qn::ScriptParam>(qn::ScriptParam{"speed", "Float", Value(2.f)}));
	EXPECT_TRUE(Field("Script", "Parameters").SetValue(script.get(), Value(list)));
	EXPECT_TRUE(Field("Script", "Path").SetValue(script.get(), Value(std::string("logic/walk.lua"))));
	EXPECT_TRUE(Field("LogicScript", "RunOnMasterVM").SetValue(script.get(), Value(false)));

	// The list shares the parameter objects rather than copying them.
	ASSERT_EQ(script->parameters.params.size(), 1u);
	// Compares pointers, so a later change to a parameter through the caller's list is seen by the
	// script as well.
	EXPECT_EQ(script->parameters.params[0], list.params[0]);
	// The path and the master flag were set after the parameters and are still at their old
	// values, which shows that the delay depends on the field.
	EXPECT_EQ(script->GetPath(), "");
	EXPECT_TRUE(script->GetRunOnMasterVM());

	queue->execute();
	EXPECT_EQ(script->GetPath(), "logic/walk.lua");
	EXPECT_FALSE(script->GetRunOnMasterVM());
}


TEST_F(PhysicsDeclarations, EveryFieldOfThePhysicsAndScriptCatalogueHasItsValueTypeAndDefault) {
	// One row per declared field. The last column covers the default value and the comparator
	// together, since a field has either both or neither.
	const struct Row {
		const char *type;
		const char *field;
		const char *value_type;
		bool has_default;
	} rows[] = {
		{"RigidBody", "IsSleeping", "Bool", false},
		{"RigidBody", "AxisLock", "Int", true},
		{"RigidBody", "StaticFriction", "Float", true},
		{"RigidBody", "DynamicFriction", "Float", true},
		{"RigidBody", "Restitution", "Float", true},
		{"RigidBody", "LinearDamping", "Float", true},
		{"RigidBody", "AngularDamping", "Float", true},
		{"RigidBody", "CollisionLayer", "Int", true},
		{"Collision", "Mass", "Float", true},
		{"Collision", "Matrix", "Matrix4", true},
		{"BoxCollision", "Dimensions", "Vector3", false},
		{"CapsuleCollision", "Length", "Float", true},
		{"CapsuleCollision", "Radius", "Float", true},
		{"SphereCollision", "Radius", "Float", false},
		{"ConvexCollision", "Geometry", "std::shared_ptr<Geometry>", false},
		{"MeshCollision", "Geometry", "std::shared_ptr<Geometry>", false},
		{"Joint", "Pivot", "Vector3", true},
		{"Joint", "OtherBody", "std::shared_ptr<Node>", false},
		{"Joint", "OtherPivot", "Vector3", true},
		{"JointLimit", "Min", "Float", true},
		{"JointLimit", "Max", "Float", true},
		{"D6Joint", "AxisLock", "UnsignedChar", true},
		{"D6Joint", "XAxisLimit", "JointLimit", true},
		{"D6Joint", "YAxisLimit", "JointLimit", true},
		{"D6Joint", "ZAxisLimit", "JointLimit", true},
		{"D6Joint", "RotXAxisLimit", "JointLimit", true},
		{"D6Joint", "RotYAxisLimit", "JointLimit", true},
		{"D6Joint", "RotZAxisLimit", "JointLimit", true},
		{"Script", "Path", "String", true},
		{"Script", "Parameters", "ScriptParamList", false},
		{"LogicScript", "RunOnMasterVM", "Bool", true},
	};
	std::map<std::string, size_t> per_type;
	for (const Row &row : rows) {
		++per_type[row.type];
		qn::TypeField &field = Field(row.type, row.field);
		EXPECT_EQ(field.value_type_name, row.value_type) << row.type << " " << row.field;
		// The name must also have been resolved to the registered type itself, so a value type
		// missing from the registry cannot hide behind a matching string.
		EXPECT_EQ(field.value_type, types.FindType(row.value_type)) << row.type << " " << row.field;
		EXPECT_EQ(field.default_value.data != nullptr, row.has_default) << row.type << " " << row.field;
		EXPECT_EQ(field.comparator != nullptr, row.has_default) << row.type << " " << row.field;
		// Only the script path names a file.
		EXPECT_EQ(field.hint, std::string(row.field) == "Path" ? "file" : "") << row.type << " " << row.field;
	}
	// Counting rows catches what the row checks cannot: a field declared without a row. D6Joint
	// needs seven, its axis lock and six limits. Adding a field therefore means adding a row.
	for (const auto &[type, count] : per_type)
		EXPECT_EQ(types.FindType(type)->fields.size(), count) << type;
	// These types have no rows and so do not appear in the count above; they need their own check
	// that they declare nothing.
	for (const char *type : {"SphericalJoint", "RenderScript", "Navigation", "NavigationGeometry"})
		EXPECT_TRUE(types.FindType(type)->fields.empty()) << type;
}

TEST_F(PhysicsDeclarations, AScriptInASceneTakesANewPathAtTheCommitAndIsOfferedToTheSystemsAgain) {
	auto scene = std::make_shared<qn::Scene>();
	auto recorder = std::make_shared<RecordingSystem>();
	scene->AddSystem(recorder);
	auto node = std::make_shared<qn::Node>("scripted");
	auto script = std::make_shared<qn::LogicScript>("logic/idle.lua");
	node->AddComponent(script);
	scene->AddNode(node);
	scene->Commit();
	// The commit has to be finished before the log is read, so each Commit here is followed by a
	// wait.
	scene->WaitCommit(true);
	ASSERT_EQ(recorder->log, (std::vector<std::string>{"add LogicScript"}));

	script->commit_queue = qn::CallQueueOf(scene); // the queue of the scene it joined
	EXPECT_TRUE(Field("Script", "Path").SetValue(script.get(), Value(std::string("logic/walk.lua"))));
	EXPECT_EQ(script->GetPath(), "logic/idle.lua");
	// Setting the path has not touched the systems yet. The withdrawal and the new offer both
	// belong to the commit.
	EXPECT_EQ(recorder->log.size(), 1u);
	scene->Commit();
	scene->WaitCommit(true);
	EXPECT_EQ(script->GetPath(), "logic/walk.lua");
	// The script is withdrawn before it is offered again, so a system can drop what it built for
	// the old path and start afresh with the new one.
	EXPECT_EQ(recorder->log, (std::vector<std::string>{"add LogicScript", "remove LogicScript", "add LogicScript"}));

	// A disabled script is withdrawn and not offered again.
	script->flags &= uint8_t(~qn::Component::Enabled);
	// This set would normally cause another withdrawal and offer. With the script disabled just
	// before, only the first half happens.
	EXPECT_TRUE(Field("LogicScript", "RunOnMasterVM").SetValue(script.get(), Value(false)));
	scene->Commit();
	scene->WaitCommit(true);
	EXPECT_FALSE(script->GetRunOnMasterVM());
	EXPECT_EQ(recorder->log.back(), "remove LogicScript");
	// Add, remove, add and now a single remove make four entries; a fifth would mean that the
	// disabled script was offered again.
	EXPECT_EQ(recorder->log.size(), 4u);
}

TEST_F(PhysicsDeclarations, AScenesPhysicSystemAdoptsABodyAndItsShapeAtTheCommit) {
	auto scene = std::make_shared<qn::Scene>();
	auto physics = std::make_shared<TestPhysicSystem>();
	scene->AddSystem(physics);
	auto node = std::make_shared<qn::Node>("body");
	auto body = std::make_shared<qn::RigidBody>();
	auto box = std::make_shared<qn::BoxCollision>();
	node->AddComponent(body);
	node->AddComponent(box);
	// Set before the body has a system, so the value goes into the pending block and must survive
	// both the adoption and the creation by the engine.
	body->SetAngularDamping(0.5f);
	scene->AddNode(node);
	// Adding the node to the scene is not enough; the systems are offered its components when the
	// scene commits.
	EXPECT_FALSE(body->GetSystem());
	scene->Commit();
	scene->WaitCommit(true);
	EXPECT_EQ(body->GetSystem(), physics);
	EXPECT_EQ(box->GetSystem(), physics);
	EXPECT_EQ(body->GetAngularDamping(), 0.5f);

	// The engine creates the body at its step; a reflected set then lands at the commit.
	scene->UpdateAndCommitWaitAll(0);
	ASSERT_TRUE(body->GetEngineHandle());
	EXPECT_TRUE(Field("RigidBody", "AngularDamping").SetValue(body.get(), Value(0.75f)));
	// The engine now answers and still has 0.5. The new value waits in the physics system's queue,
	// which its own Commit runs.
	EXPECT_EQ(body->GetAngularDamping(), 0.5f);
	physics->Commit();
	EXPECT_EQ(body->GetAngularDamping(), 0.75f);

	scene->RemoveNode(node);
	scene->Commit();
	scene->WaitCommit(true);
	// Withdrawal clears the system and the queue together, so later sets on this body are no
	// longer queued for a system it has left.
	EXPECT_FALSE(body->GetSystem());
	EXPECT_FALSE(body->commit_queue);
	// The body is listed because the engine had already taken it. Removed before that step, it
	// would have left no entry.
	EXPECT_EQ(physics->GetBodiesRemoved(), (std::vector<std::shared_ptr<qn::RigidBody>>{body}));
}
