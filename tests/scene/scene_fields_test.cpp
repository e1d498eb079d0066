// The reflected fields across every scene class: how many there are, and that every component
// kind the registry makes keeps every property through the three document forms.

#include "reflection/serialization.h"
#include "reflection/type.h"
#include "reflection/type_field.h"
#include "reflection/type_interfaces.h"
#include "scene/components/post_process_components.h"
#include "scene/graph/component.h"
#include "scene/graph/component_registry.h"
#include "scene/physics/physics_components.h"
#include "tests/support/document_round_trip.h"
#include "tests/support/scene_types.h"
#include "tests/support/scene_value_contexts.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Every registered scene type that may hold fields: the 49 classes and the three value types.
const char *const kSceneTypes[] = {"Scene", "Node", "Component", "SceneSystem", "NavigationGeometry",
	"ScriptEngineEnv", "Environment", "Transform", "Target", "Camera", "Light", "Object", "RigidBody", "Collision",
	"Joint", "Metadata", "Instance", "Terrain", "SceneOverlay", "Navigation", "Script", "Skybox",
	"PostProcessComponent", "Decorator", "BoxCollision", "CapsuleCollision", "SphereCollision", "MeshCollision",
	"ConvexCollision", "SphericalJoint", "D6Joint", "SimpleGraphicSceneOverlay", "LogicScript", "RenderScript",
	"SharpenPostProcess", "RadialBlurPostProcess", "ChromaticDispersionPostProcess", "HSLPostProcess",
	"MotionBlurPostProcess", "SAOPostProcess", "BloomPostProcess", "TransformSystem", "CameraSystem",
	"InstanceSystem", "LightSystem", "PhysicSystem", "RenderableSystem", "ScriptSystem", "NavigationSystem",
	"JointLimit", "MouseEvent", "ScriptParamList"};

using FieldVisit = std::function<void(qn::Type &owner, const std::string &name, qn::TypeField &field, void *part)>;

// Every field of the object, its bases' first, each with the part of the object it belongs to.
void for_each_field(qn::Type &type, void *object, const FieldVisit &visit) {
	// UpCast turns the object's address into the address of its base part, because a field of a
	// base type must be read and written through that part and not through the derived object. The
	// order depends only on the type, so two objects of one type are visited field by field in the
	// same sequence.
	for (const qn::Type::Base &base : type.bases)
		if (base.type)
			for_each_field(*base.type, type.UpCast(object, base.type), visit);
	for (const auto &[name, field] : type.fields)
		visit(type, name, *field, object);
}

// Moves a value away from what it holds, by its value type; false for the kinds left alone
// (resources and nodes need a render system or a scene; parameter lists a script engine).
bool change(qn::TypeValue &value) {
	const std::string &kind = value.type->name;
	// Halves each component and adds an offset that grows with its index: (0, 0, 0) becomes (0.25,
	// 0.375, 0.5). One component may stay put, as the third of (1, 1, 1) does with 0.5 + 0.25 +
	// 0.25, but the offsets differ, so the others still move.
	auto floats = [&](size_t count) {
		auto *f = static_cast<float *>(value.data);
		for (size_t i = 0; i < count; ++i)
			f[i] = f[i] * 0.5f + 0.25f + 0.125f * float(i);
	};
	if (kind == "Bool")
		*value.Get<bool>() = !*value.Get<bool>();
	else if (kind == "Float")
		*value.Get<float>() = *value.Get<float>() * 0.5f + 0.625f;
	else if (kind == "Int")
		*value.Get<int32_t>() += 1;
	else if (kind == "UnsignedInt")
		*value.Get<uint32_t>() += 1;
	else if (kind == "UnsignedChar")
		*value.Get<uint8_t>() += 1;
	else if (kind == "String")
		*value.Get<std::string>() += "x";
	else if (kind == "Vector2" || kind == "JointLimit")
		floats(2);
	else if (kind == "Vector3")
		floats(3);
	else if (kind == "Vector4" || kind == "Color")
		floats(4);
	else if (kind == "IntVector2")
		static_cast<int32_t *>(value.data)[0] += 1, static_cast<int32_t *>(value.data)[1] += 2;
	else if (kind == "Matrix4")
		for (size_t i : {3u, 7u, 11u})
			static_cast<float *>(value.data)[i] += 0.5f;
	else if (value.type->IsEnum() && value.type->enum_cast) {
		// Steps to the next enumerator and wraps at the end, so with three values 2 becomes 0.
		// This relies on the enumerators being numbered from zero without gaps.
		const int32_t next = (value.type->enum_cast->ToInt(value) + 1) % int32_t(value.type->enum_values.size());
		// Here the value itself is replaced instead of the data it points to, which is why the
		// parameter is a reference and why the caller must hand the result to SetValue.
		value = value.type->enum_cast->FromInt(next);
	} else
		return false;
	return true;
}

// Compares one field of two objects. The field's own comparator comes first; it exists only for
// fields with a default, so strings and vectors without a default are compared by hand.
bool same(qn::TypeField &field, const qn::TypeValue &a, const qn::TypeValue &b) {
	if (field.comparator)
		return field.comparator->Equal(a, b);
	if (a.type && a.type->name == "String")
		return *a.Get<std::string>() == *b.Get<std::string>();
	// The comparison is by bytes, so a document form that loses even the last bit of a float
	// fails.
	if (a.type && a.type->name == "Vector3")
		return std::memcmp(a.data, b.data, sizeof(float) * 3) == 0;
	return true; // resources, nodes and parameter lists: not changed above
}

// Gives each test its own type and component registries and installs them as the globals. The
// registrations in the constructor body run after every member is built, so both globals already
// point at these registries by then.
class SceneFields : public ::testing::Test {
protected:
	SceneFields() {
		qn_test::RegisterSceneTypes(types);
		qn::RegisterCoreComponentFactories(&components);
		qn::RegisterPostProcessComponentFactories(&components);
		qn::RegisterPhysicComponents(&components);
	}

	// Each registry is declared before the swap that takes its address, so it is built earlier and
	// destroyed later than that swap.
	qn::TypeRegistry types;
	const qn_test::ScopedGlobal<qn::TypeRegistry *> type_swap{qn::g_type_registry, &types};
	qn::ComponentRegistry components;
	const qn_test::ScopedGlobal<qn::ComponentRegistry *> component_swap{qn::g_component_registry, &components};
	// Decorators keep their instances in a side file; node references need a reading context.
	qn_test::SceneValueContexts contexts;
};

// Sums over each type's own fields, without walking the bases, so an inherited field counts once,
// at the type that declares it. Adding or removing a reflected field means changing these totals:
// 112 fields with 97 defaults leave 15 without one.
TEST_F(SceneFields, OneHundredTwelveFieldsOnThirtyTwoTypesNinetySevenWithADefault) {
	size_t fields = 0, with_default = 0, owners = 0, unserialized = 0;
	for (const char *name : kSceneTypes) {
		qn::Type *type = types.FindType(name);
		ASSERT_NE(type, nullptr) << name;
		// Of the 52 names in the list, 32 are expected to declare a field; the other 20 add none
		// of their own.
		owners += type->fields.empty() ? 0 : 1;
		// The result is null for a type that excludes nothing.
		const auto *excluded = types.GetExcludedFields(type);
		unserialized += excluded ? excluded->size() : 0;
		for (const auto &[field_name, field] : type->fields) {
			++fields;
			const bool has_default = field->default_value.data != nullptr;
			with_default += has_default ? 1 : 0;
			// A default always comes with its comparator, and only with one.
			EXPECT_EQ(has_default, field->comparator != nullptr) << name << "." << field_name;
			// The resolved pointer has to be the entry of this test's registry, not merely a type
			// of the same name.
			EXPECT_EQ(field->value_type, types.FindType(field->value_type_name)) << name << "." << field_name;
		}
	}
	EXPECT_EQ(fields, 112u);
	EXPECT_EQ(owners, 32u);
	EXPECT_EQ(with_default, 97u);
	EXPECT_EQ(unserialized, 1u); // RigidBody "IsSleeping"
}

// Runs the fixture once per document form, with new registries each time.
class SceneFieldsInForms : public SceneFields, public ::testing::WithParamInterface<qn_test::Form> {};

TEST_P(SceneFieldsInForms, EveryKindKeepsEveryChangedPropertyThroughADocument) {
	// An empty registry would let the loop below pass without checking anything.
	ASSERT_FALSE(components.empty());
	for (const auto &info : components.GetEntries()) {
		SCOPED_TRACE(info->name);
		// One instance is changed and written; the other keeps its initial values until the
		// document is read into it.
		const auto original = components.Create(info->name);
		const auto back = components.Create(info->name);
		ASSERT_TRUE(original && back);
		qn::Type *type = types.FindType(info->name);
		ASSERT_NE(type, nullptr);
		size_t changed = 0;
		for_each_field(*type, original.get(), [&](qn::Type &owner, const std::string &name, qn::TypeField &field, void *part) {
			// Exclusions are looked up on the type that declares the field, which may be a base of
			// the component's type.
			const auto *excluded = types.GetExcludedFields(&owner);
			if (excluded && std::find(excluded->begin(), excluded->end(), &field) != excluded->end())
				return;
			qn::TypeValue value = field.GetValue(part);
			if (!value.data || !change(value))
				return;
			field.SetValue(part, value);
			// The value is read back because what counts is what the setter stored. A field still
			// equal to its default would match in the fresh instance even if the document had lost
			// it, so that is reported as a failure. Fields without a comparator are counted
			// without this check.
			const qn::TypeValue now = field.GetValue(part);
			if (!field.comparator || !field.comparator->Equal(now, field.default_value))
				++changed;
			else
				ADD_FAILURE() << name << " stayed at its default";
		});
		EXPECT_GT(changed, 0u);

		auto reader = qn_test::round_trip(GetParam().format, [&](qn::DocumentWriter &writer) {
			writer.EnterScope("Object");
			EXPECT_TRUE(qn::Serialize(writer, original.get(), type, &contexts.write));
			writer.ExitScope();
		});
		// The scope has to be entered under the name used by the writer before the fields can be
		// read.
		ASSERT_TRUE(reader && reader->EnterScope("Object"));
		ASSERT_TRUE(qn::Deserialize(*reader, back.get(), type, &contexts.read));

		// The parts of the original in visiting order. The second walk goes over the same type and
		// so meets the same fields at the same positions.
		std::vector<std::pair<std::string, void *>> originals;
		for_each_field(*type, original.get(), [&](qn::Type &, const std::string &name, qn::TypeField &, void *part) {
			originals.emplace_back(name, part);
		});
		size_t index = 0;
		for_each_field(*type, back.get(), [&](qn::Type &owner, const std::string &name, qn::TypeField &field, void *part) {
			// The index advances before the exclusion check; skipping it for an excluded field
			// would pair all later fields with the wrong part.
			void *source = originals[index++].second;
			const auto *excluded = types.GetExcludedFields(&owner);
			if (excluded && std::find(excluded->begin(), excluded->end(), &field) != excluded->end())
				return;
			EXPECT_TRUE(same(field, field.GetValue(source), field.GetValue(part))) << owner.name << "." << name;
		});
	}
}

// Each form's name becomes the suffix of its test, so a failure shows which form lost the
// property.
INSTANTIATE_TEST_SUITE_P(Forms, SceneFieldsInForms, ::testing::ValuesIn(qn_test::kDocumentForms),
	[](const auto &info) { return std::string(info.param.name); });

} // namespace
