// The type level of the scene declarations: every class with its base, every shared-pointer type
// under both names, the value and enum types, and what their operation objects do.

#include "engine/renderer/texture.h"
#include "foundation/color.h"
#include "foundation/vector3.h"
#include "foundation/vector4.h"
#include "reflection/type.h"
#include "reflection/type_field.h"
#include "reflection/type_interfaces.h"
#include "scene/components/camera.h"
#include "scene/components/light.h"
#include "scene/physics/collision.h"
#include "tests/support/document_round_trip.h"
#include "tests/support/scene_types.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// One base and the classes directly below it. The base is a plain C string, so the tests recognise
// "no base" by its first character being the terminator.
struct ClassGroup {
	const char *base; // "" for none
	std::vector<std::string> classes;
};

// The lists hold 6 + 18 + 5 + 2 + 1 + 2 + 7 + 8 = 49 classes. A class may appear in one group as a
// member and head another as the base, such as Collision. A new scene class needs an entry here
// and new totals in the two counting tests.
const ClassGroup kClassGroups[] = {
	{"", {"Scene", "Node", "Component", "SceneSystem", "NavigationGeometry", "ScriptEngineEnv"}},
	{"Component", {"Environment", "Transform", "Target", "Camera", "Light", "Object", "RigidBody", "Collision",
		"Joint", "Metadata", "Instance", "Terrain", "SceneOverlay", "Navigation", "Script", "Skybox",
		"PostProcessComponent", "Decorator"}},
	{"Collision", {"BoxCollision", "CapsuleCollision", "SphereCollision", "MeshCollision", "ConvexCollision"}},
	{"Joint", {"SphericalJoint", "D6Joint"}},
	{"SceneOverlay", {"SimpleGraphicSceneOverlay"}},
	{"Script", {"LogicScript", "RenderScript"}},
	{"PostProcessComponent", {"SharpenPostProcess", "RadialBlurPostProcess", "ChromaticDispersionPostProcess",
		"HSLPostProcess", "MotionBlurPostProcess", "SAOPostProcess", "BloomPostProcess"}},
	{"SceneSystem", {"TransformSystem", "CameraSystem", "InstanceSystem", "LightSystem", "PhysicSystem",
		"RenderableSystem", "ScriptSystem", "NavigationSystem"}},
};

// The classes whose shared-pointer type is named "std::shared_ptr<" + class + ">".
const std::set<std::string> kLongFormPointers = {"Scene", "Node", "Component", "Environment", "Collision", "Joint",
	"RigidBody", "Instance", "NavigationGeometry", "Script", "SceneSystem", "LightSystem", "PhysicSystem",
	"ScriptEngineEnv"};

// Two of these with the same (empty) contents are still two textures.
class SameTexture : public qn::Texture {
public:
	// These answers are fixed, so two instances agree in whatever the accessors tell. A comparator
	// that looked at contents would call them equal.
	uint16_t GetWidth() const override { return 1; }
	uint16_t GetHeight() const override { return 1; }
	uint8_t GetBitsPerPixel() const override { return 32; }
	uintptr_t GetNativeHandle() const override { return 0; }
};

// Gives each test a registry of its own with the scene types declared in it, and makes it the
// global one for as long as the test runs.
class SceneTypes : public ::testing::Test {
protected:
	// The body runs after the members are built, so the global pointer already leads to this
	// registry while the types are being declared.
	SceneTypes() { qn_test::RegisterSceneTypes(registry); }
	// Gives null for an unknown name. The tests rely on that to show that a name was not
	// registered.
	qn::Type *find(const std::string &name) { return registry.FindType(name); }

	qn::TypeRegistry registry;
	// Declared after the registry it points to, so it is built later and destroyed earlier, and
	// the global pointer is not left on a dead registry.
	const qn_test::ScopedGlobal<qn::TypeRegistry *> swap{qn::g_type_registry, &registry};
};

TEST_F(SceneTypes, FortyNineClassesWithFortyThreeBaseLinks) {
	size_t classes = 0, links = 0;
	for (const ClassGroup &group : kClassGroups)
		for (const std::string &name : group.classes) {
			SCOPED_TRACE(name);
			++classes;
			qn::Type *type = find(name);
			// Ends the whole test and not just this round, so after a missing class the totals at
			// the end are not compared.
			ASSERT_NE(type, nullptr);
			// The classes themselves cannot be made through their type. Instances are handled
			// through the shared-pointer types, which do have a factory.
			EXPECT_FALSE(type->factory);
			EXPECT_EQ(type->native_name, name);
			if (*group.base == '\0') {
				EXPECT_TRUE(type->bases.empty());
				continue;
			}
			ASSERT_EQ(type->bases.size(), 1u);
			// Compares the type objects, not their names, so the link must lead to the very entry
			// the registry returns for the base.
			EXPECT_EQ(type->bases[0].type, find(group.base));
			++links;
		}
	EXPECT_EQ(classes, 49u);
	// The six classes of the first group have no base, which leaves 49 - 6 = 43 links.
	EXPECT_EQ(links, 43u);
}

TEST_F(SceneTypes, FortyEightPointerTypesUnderTheirTwoNames) {
	size_t pointers = 0;
	for (const ClassGroup &group : kClassGroups)
		for (const std::string &name : group.classes) {
			SCOPED_TRACE(name);
			const std::string long_form = "std::shared_ptr<" + name + ">";
			const std::string native = "std::shared_ptr<qn::" + name + ">";
			// The one class without a pointer type. Both names are checked to be absent, and the
			// total below is 49 - 1 = 48.
			if (name == "SphericalJoint") {
				EXPECT_EQ(find("sSphericalJoint"), nullptr);
				EXPECT_EQ(find(native), nullptr);
				continue;
			}
			++pointers;
			// Picks the name under which the type is registered: Scene is in the set and is found
			// as "std::shared_ptr<Scene>", Camera is not and is found as "sCamera".
			const bool long_named = kLongFormPointers.count(name) != 0;
			qn::Type *type = find(long_named ? long_form : "s" + name);
			ASSERT_NE(type, nullptr);
			EXPECT_EQ(type->native_name, native);
			// The native name, with its namespace, must lead to the same type object and not to a
			// second entry.
			EXPECT_EQ(find(native), type);
			// The other form names nothing.
			EXPECT_EQ(find(long_named ? "s" + name : long_form), nullptr);
			ASSERT_TRUE(type->factory);
			// The pointee plays no part in the size expected here, so a pointer to int serves as
			// the measure for all of them.
			EXPECT_EQ(type->size, int32_t(sizeof(std::shared_ptr<int>)));
			ASSERT_TRUE(type->shared_ptr_accessor);
			EXPECT_EQ(type->shared_ptr_accessor->GetPointeeType(), find(name));
			// Inheritance is recorded between the classes alone: "sCamera" has no base although
			// Camera has one.
			EXPECT_TRUE(type->bases.empty());
		}
	EXPECT_EQ(pointers, 48u);
	EXPECT_EQ(find("sLight"), find("std::shared_ptr<qn::Light>"));
	EXPECT_EQ(find("std::shared_ptr<Scene>"), find("std::shared_ptr<qn::Scene>"));
}

TEST_F(SceneTypes, ValueAndEnumTypes) {
	for (const char *name : {"JointLimit", "MouseEvent", "ScriptParamList", "LightModel", "LightShadow"}) {
		SCOPED_TRACE(name);
		qn::Type *type = find(name);
		ASSERT_NE(type, nullptr);
		EXPECT_TRUE(type->factory);
		EXPECT_GT(type->size, 0);
		EXPECT_EQ(type->native_name, name);
	}
	EXPECT_EQ(find("JointLimit")->fields.size(), 2u);
	// The type has a size and a factory but declares no fields, so nothing in it can be reached by
	// field name.
	EXPECT_TRUE(find("MouseEvent")->fields.empty());
	// Whole maps are compared, so an extra name, a missing one and a changed number all fail the
	// test.
	const std::map<std::string, int32_t> models{{"Point", 0}, {"Linear", 1}, {"Spot", 2}};
	const std::map<std::string, int32_t> shadows{{"None", 0}, {"ProjectionMap", 1}, {"ShadowMap", 2}};
	EXPECT_EQ(find("LightModel")->enum_values, models);
	EXPECT_EQ(find("LightShadow")->enum_values, shadows);
}

TEST_F(SceneTypes, PointerValuesAreMadeEmptySharedOnCopyAndReleasedOnDelete) {
	qn::Type *type = find("sCamera");
	// New returns an untyped pointer, so the cast has to name exactly the pointer type behind
	// "sCamera".
	auto *made = static_cast<std::shared_ptr<qn::Camera> *>(type->factory->New());
	EXPECT_FALSE(*made);
	auto camera = std::make_shared<qn::Camera>();
	// The destination comes first. The copy shares ownership, so the use count goes from 1 to 2,
	// and the Delete below brings it back to 1.
	type->factory->Copy(made, &camera);
	EXPECT_EQ(made->get(), camera.get());
	EXPECT_EQ(camera.use_count(), 2);
	EXPECT_EQ(type->shared_ptr_accessor->GetPointer(made), camera.get());
	type->factory->Delete(made);
	EXPECT_EQ(camera.use_count(), 1);
}

TEST_F(SceneTypes, EnumValuesAreWrittenAndReadByExactName) {
	qn::Type *model = find("LightModel");
	// 3 lies past the last named value, Spot with 2. The conversion keeps the number all the same;
	// it is the writing below that needs a name.
	const qn::TypeValue unnamed = model->enum_cast->FromInt(3);
	EXPECT_EQ(model->enum_cast->ToInt(unnamed), 3);
	for (const qn_test::Form &form : qn_test::kDocumentForms) {
		SCOPED_TRACE(form.name);
		auto writer = qn_test::make_writer(form.format);
		writer->EnterScope("Light");
		EXPECT_FALSE(model->serializer->Write(*writer, unnamed.data, model, nullptr, "Model"));
		// Near misses of a valid name, one in case and one by a trailing space, stand beside the
		// exact one to show that reading neither folds case nor trims.
		EXPECT_TRUE(writer->WriteString("Lower", "spot"));
		EXPECT_TRUE(writer->WriteString("Spaced", "Spot "));
		EXPECT_TRUE(writer->WriteString("Exact", "Spot"));
		writer->ExitScope();
		auto reader = qn_test::reopen(form.format, *writer);
		ASSERT_TRUE(reader && reader->EnterScope("Light"));
		std::string text;
		// The refused write must leave nothing behind under its name, not even an empty text.
		EXPECT_FALSE(reader->ReadString("Model", text));
		// Starts at a value other than Spot, so that a failed read that changed it and a good read
		// that did not would both be noticed.
		qn::Light::Model value = qn::Light::Linear;
		EXPECT_FALSE(model->serializer->Read(*reader, &value, model, nullptr, "Lower"));
		EXPECT_FALSE(model->serializer->Read(*reader, &value, model, nullptr, "Spaced"));
		EXPECT_EQ(value, qn::Light::Linear);
		EXPECT_TRUE(model->serializer->Read(*reader, &value, model, nullptr, "Exact"));
		EXPECT_EQ(value, qn::Light::Spot);
	}
}

// The comparators the scene fields carry, found on the fields that use each value type.
TEST_F(SceneTypes, ComparatorsCompareExactlyAndOnlyTheirOwnType) {
	// Fetches the comparator from the field that carries it, and the field keeps ownership. `type`
	// must be a registered name. A missing field is reported here, and the null returned then
	// stops the caller at its own assertion.
	const auto comparator = [&](const char *type, const char *field) {
		qn::TypeField *f = find(type)->FindField(field);
		EXPECT_NE(f, nullptr) << type << "." << field;
		return f ? f->comparator.get() : nullptr;
	};
	const float nan = std::numeric_limits<float>::quiet_NaN();
	qn::TypeValueComparator *color = comparator("Light", "DiffuseColor");
	ASSERT_NE(color, nullptr);
	// NaN differs from itself, so even the same variable on both sides is unequal. A comparison of
	// the raw bytes would say otherwise.
	const qn::Color c_nan(nan, 0.f, 0.f, 1.f);
	EXPECT_FALSE(color->Equal(qn::TypeValue(find("Color"), &c_nan), qn::TypeValue(find("Color"), &c_nan)));

	qn::TypeValueComparator *vec3 = comparator("Joint", "Pivot");
	ASSERT_NE(vec3, nullptr);
	// The two zeros have different bit patterns but equal values, so this pair also rules out a
	// comparison by bytes.
	const qn::Vector3 zero(0.f, 0.f, 0.f), negative_zero(-0.f, 0.f, 0.f);
	EXPECT_TRUE(vec3->Equal(qn::TypeValue(find("Vector3"), &zero), qn::TypeValue(find("Vector3"), &negative_zero)));

	qn::TypeValueComparator *vec4 = comparator("Light", "ShadowDistribution");
	ASSERT_NE(vec4, nullptr);
	// They differ in the last component alone, 4 against 5, so a comparison that stopped after
	// three would fail here.
	const qn::Vector4 a(1.f, 2.f, 3.f, 4.f), b(1.f, 2.f, 3.f, 5.f);
	EXPECT_FALSE(vec4->Equal(qn::TypeValue(find("Vector4"), &a), qn::TypeValue(find("Vector4"), &b)));
	EXPECT_TRUE(vec4->Equal(qn::TypeValue(find("Vector4"), &a), qn::TypeValue(find("Vector4"), &a)));

	qn::TypeValueComparator *texture = comparator("Light", "ProjectionTexture");
	ASSERT_NE(texture, nullptr);
	qn::Type *texture_type = find("std::shared_ptr<Texture>");
	// Textures are compared by identity: two empty pointers are equal, and two objects with the
	// same answers are not.
	const std::shared_ptr<qn::Texture> empty_a, empty_b;
	const std::shared_ptr<qn::Texture> t1 = std::make_shared<SameTexture>(), t2 = std::make_shared<SameTexture>();
	EXPECT_TRUE(texture->Equal(qn::TypeValue(texture_type, &empty_a), qn::TypeValue(texture_type, &empty_b)));
	EXPECT_FALSE(texture->Equal(qn::TypeValue(texture_type, &t1), qn::TypeValue(texture_type, &t2)));
	EXPECT_TRUE(texture->Equal(qn::TypeValue(texture_type, &t1), qn::TypeValue(texture_type, &t1)));

	qn::TypeValueComparator *int_comparator = comparator("RigidBody", "CollisionLayer");
	ASSERT_NE(int_comparator, nullptr);
	// An unsigned value is not of this comparator's own type. It refuses such a pair, although
	// both sides are the same variable.
	const unsigned int bits = 7;
	EXPECT_FALSE(int_comparator->Equal(qn::TypeValue(find("UnsignedInt"), &bits), qn::TypeValue(find("UnsignedInt"), &bits)));
}

TEST_F(SceneTypes, ABoxCollisionCastsToComponentAndBack) {
	auto box = std::make_shared<qn::BoxCollision>();
	qn::Type *box_type = find("BoxCollision");
	qn::Type *component_type = find("Component");
	ASSERT_TRUE(box_type->IsA(component_type));
	// Component is two links above BoxCollision, with Collision between them, so the cast has to
	// pass through both. Its result is checked against what the compiler's own cast gives.
	void *component = box_type->UpCast(box.get(), component_type);
	EXPECT_EQ(component, static_cast<qn::Component *>(box.get()));
	EXPECT_EQ(component, static_cast<void *>(box.get()));
	EXPECT_EQ(box_type->DownCast(component, component_type), static_cast<void *>(box.get()));
}

} // namespace
