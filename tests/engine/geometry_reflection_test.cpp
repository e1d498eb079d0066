// The declarations of the asset types: names and aliases, field defaults, accessors, enum names
// and the comparators behind the defaults.

#include "engine/assets/geometry_reflection.h"

#include "reflection/json_document.h"
#include "reflection/serialization.h"
#include "reflection/type_value.h"
#include "tests/support/asset_environment.h"
#include "tests/support/document_round_trip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Checks the registered descriptions of the asset types by looking them up in the registry of the
// environment and comparing names, fields, factories and comparators with fixed expectations.
// Where defaults matter, a value goes through the generic JSON writer and the text is searched or
// compared with that of an untouched writer, so a field equal to its default shows up as missing
// text. Each test gets its own fixture, so edits to a value or writer don't carry over.
class GeometryReflection : public testing::Test {
protected:
	// A miss is recorded as a failure but doesn't stop the test, and the null pointer is still
	// returned to the caller.
	qn::Type *Find(const std::string &name) {
		qn::Type *type = env.registry.FindType(name);
		EXPECT_TRUE(type) << name;
		return type;
	}
	// The JSON text the generic writer makes of a value.
	template <typename T> std::string Written(const T &value, const std::string &type) {
		qn::JSONDocumentWriter writer;
		qn::Serialize(writer, &value, Find(type), nullptr, "value");
		return writer.ToString();
	}
	// What a writer holds when nothing was written.
	const std::string nothing = qn::JSONDocumentWriter().ToString();

	qn_test::AssetEnvironment env;
};

// Lookup goes by the C++ spelling, while the registered name may be an alias: "qn::Shader" is
// found under the name "Material", and its native name keeps the C++ spelling.
TEST_F(GeometryReflection, NamesAliasesAndNativeNames) {
	const struct {
		const char *lookup;
		const char *name;
		const char *native;
	} cases[] = {
		{"qn::Shader", "Material", "qn::Shader"},
		{"std::vector<qn::Polygon>", "PolygonVector", "std::vector<qn::Polygon>"},
		{"qn::TangentFrame", "TangentFrame", "qn::TangentFrame"},
		{"std::vector<qn::TangentFrame>", "TangentFrameVector", "std::vector<qn::TangentFrame>"},
		{"std::vector<qn::UVSet>", "UVSetVector", "std::vector<qn::UVSet>"},
		{"qn::GeometryFlag", "GeometryFlag", "qn::GeometryFlag"},
		{"qn::Geometry", "Geometry", "qn::Geometry"},
		{"std::shared_ptr<qn::Geometry>", "std::shared_ptr<Geometry>", "std::shared_ptr<qn::Geometry>"},
		{"std::shared_ptr<qn::Material>", "std::shared_ptr<Material>", "std::shared_ptr<qn::Material>"},
		{"std::shared_ptr<qn::Picture>", "std::shared_ptr<Picture>", "std::shared_ptr<qn::Picture>"},
		{"GeometrySkinVector", "GeometrySkinVector", "GeometrySkinVector"},
		{"qn::ShaderType", "ShaderType", "qn::ShaderType"},
	};
	for (const auto &c : cases) {
		qn::Type *type = env.registry.GetType(c.lookup);
		EXPECT_EQ(type->name, c.name) << c.lookup;
		EXPECT_EQ(type->native_name, c.native) << c.lookup;
	}
	// Types are compared by address, so the element type must be the very object registered as
	// Vector2Vector, not an equal copy.
	EXPECT_EQ(Find("UVSetVector")->container_factory->element_type, Find("Vector2Vector"));
	EXPECT_EQ(Find("std::shared_ptr<Geometry>")->shared_ptr_accessor->GetPointeeType(), Find("Geometry"));
}

// A TypeValue of a type without a factory holds null data. The shared pointer types can be made,
// and start out null instead of creating an asset.
TEST_F(GeometryReflection, AssetClassesHaveNoFactoryButTheirPointersDo) {
	EXPECT_FALSE(qn::TypeValue(Find("Geometry")).data);
	EXPECT_FALSE(qn::TypeValue(Find("Material")).data);
	for (const char *name : {"std::shared_ptr<Geometry>", "std::shared_ptr<Material>"}) {
		qn::TypeValue value(Find(name));
		ASSERT_TRUE(value.data) << name;
		EXPECT_EQ(value.type->shared_ptr_accessor->GetPointer(value.data), nullptr);
	}
	const qn::Type *geometry = Find("Geometry");
	// Pins the number of registered fields, so adding or removing one on Geometry has to be
	// matched here.
	EXPECT_EQ(geometry->fields.size(), 15u);
	EXPECT_EQ(geometry->FindField("LodProxy")->hint, "geometry");
	EXPECT_EQ(geometry->FindField("Flag")->value_type, Find("GeometryFlag"));
	// "Material" is the registered name of qn::Shader, as the name table above shows, so this
	// field belongs to that type.
	EXPECT_EQ(Find("Material")->FindField("Shader")->hint, "file");
}

TEST_F(GeometryReflection, TextureUnitConfigEditsOnlyItsOwnBits) {
	qn::TypeValue made(Find("TextureUnitConfig"));
	ASSERT_TRUE(made.data);
	auto *config = made.Get<qn::TextureUnitConfig>();
	EXPECT_EQ(config->bits, 0x1100);
	// A default configuration writes no field.
	EXPECT_EQ(Written(*config, "TextureUnitConfig"), nothing);

	qn::Type *type = Find("TextureUnitConfig");
	// A mixed pattern, so that a setter spilling into neighbouring bits changes a digit that the
	// checks below compare.
	config->bits = 0x5A3C;
	uint8_t five = 5;
	// The last digit goes from 1100b to 1101b: the low bits of 5 arrive and bit 3 survives.
	// Replacing the whole digit would give 5.
	type->FindField("WrapU")->Set(config, &five);
	EXPECT_EQ(config->bits, 0x5A3D);
	uint8_t nineteen = 0x13;
	// 0x13 doesn't fit in the top digit: only its low part, 3, is stored, turning 5 into 3, and
	// the excess bit is dropped.
	type->FindField("MagFilter")->Set(config, &nineteen);
	EXPECT_EQ(config->bits, 0x3A3D);
	uint8_t two = 2;
	// The digit A (1010b) becomes 2 (0010b), so the old top bit of the field is cleared before the
	// new value goes in.
	type->FindField("MinFilter")->Set(config, &two);
	EXPECT_EQ(config->bits, 0x323D);
}

// Text must match a registered name exactly, including case. A failed read returns false and
// leaves the target at 0.
TEST_F(GeometryReflection, EnumsAreStoredByExactName) {
	const struct {
		const char *type;
		const char *text;
		bool ok;
		uint32_t value;
	} reads[] = {
		{"TextureUV", "repeat", false, 0},
		{"TextureUV", "Repeat", true, 1},
		{"GeometryFlag", "6", false, 0},
		{"GeometryFlag", "4", true, 4},
		{"ShaderType", "Float", false, 0},
		{"ShaderType", "texCube", true, 11},
	};
	for (const auto &c : reads) {
		// The value is always quoted, so "4" is matched as the name of a flag, not read as a JSON
		// number.
		const std::string json = std::string("{\"v\":\"") + c.text + "\"}";
		qn::JSONDocumentReader reader;
		ASSERT_TRUE(reader.LoadFromString(json));
		uint32_t value = 0; // wide enough for every enum here
		EXPECT_EQ(qn::Deserialize(reader, &value, Find(c.type), nullptr, "v"), c.ok) << c.type << " " << c.text;
		EXPECT_EQ(value, c.value) << c.type << " " << c.text;
	}
	// Two flags together have no name: nothing is written.
	qn::JSONDocumentWriter writer;
	// 6 is 2 | 4, and only the single flags are registered as names.
	const qn::GeometryFlag both = static_cast<qn::GeometryFlag>(6);
	EXPECT_FALSE(qn::Serialize(writer, &both, Find("GeometryFlag"), nullptr, "Flag"));
	EXPECT_EQ(writer.ToString(), nothing);
	const std::vector<std::string> flag_names = {"0", "1", "2", "4"};
	std::vector<std::string> names;
	for (const auto &[name, number] : Find("GeometryFlag")->enum_values)
		names.push_back(name);
	EXPECT_EQ(names, flag_names);
}

// Weights of 255, then the untouched rest, count as defaults and are left out, while the bone
// indices are written even when untouched.
TEST_F(GeometryReflection, DefaultsDecideWhatTheGenericWriterLeavesOut) {
	qn::GeometrySkin skin;
	skin.weight[0] = 255;
	const std::string text = Written(skin, "GeometrySkin");
	for (const char *field : {"w0", "w1", "w2", "w3"})
		EXPECT_EQ(text.find(std::string("\"") + field + "\""), std::string::npos) << text;
	for (const char *field : {"bone0", "bone1", "bone2", "bone3"})
		EXPECT_NE(text.find(std::string("\"") + field + "\""), std::string::npos) << text;

	// A freshly made polygon still writes its size, because the default to compare with is 3, not
	// the initial value. Setting 3 leaves nothing to write, so the other fields already start at
	// their defaults.
	qn::TypeValue made(Find("Polygon"));
	ASSERT_TRUE(made.data);
	EXPECT_NE(Written(*made.Get<qn::Polygon>(), "Polygon").find("\"Size\""), std::string::npos);
	qn::Polygon triangle;
	triangle.size = 3;
	EXPECT_EQ(Written(triangle, "Polygon"), nothing);
}

TEST_F(GeometryReflection, ComparatorsOfTheDefaults) {
	qn::TypeField *normals = Find("Geometry")->FindField("VertexNormal");
	ASSERT_TRUE(normals->comparator);
	qn::Type *vectors = Find("Vector3Vector");
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// The NaN vector is later compared with itself: equality must come from comparing floats,
	// where NaN differs from itself, not from matching addresses or bytes. The pair of one and two
	// shares its first element, so the length must count too.
	const std::vector<qn::Vector3> empty, with_nan = {{nan, 0, 0}}, one = {{1, 2, 3}}, two = {{1, 2, 3}, {1, 2, 3}};
	const struct {
		const std::vector<qn::Vector3> *a, *b;
		bool equal;
	} cases[] = {
		{&empty, &empty, true},
		{&with_nan, &with_nan, false},
		{&one, &one, true},
		{&one, &two, false},
	};
	for (const auto &c : cases)
		EXPECT_EQ(normals->comparator->EqualInPlace(vectors, c.a, c.b), c.equal);
	// Same bytes under another type are not equal.
	const std::vector<qn::Vector3> zero_vector;
	// Both sides are the same empty vector, which compares equal under Vector3Vector, so only the
	// type passed in can make this false.
	EXPECT_FALSE(normals->comparator->EqualInPlace(Find("ColorVector"), &zero_vector, &zero_vector));
}

} // namespace
