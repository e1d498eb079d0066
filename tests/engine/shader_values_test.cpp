// Shader types by name and the text form of shader values in both directions.

#include "engine/shader/shader_types.h"

#include "reflection/type.h"
#include "tests/support/shader_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qn::ShaderType;

// Checks the conversions between shader types, their names, their values and the text form of
// those values. Most tests walk a table, read a text into a fresh ShaderSourceValue, and look at
// its words or write it back for comparison. The environment supplies the type registry and
// collects log lines, so tests can also show that a refused text stays silent. The last test
// covers the packed sampling settings and their access through the registry.
class ShaderValues : public testing::Test {
protected:
	qn_test::ShaderEnvironment env;
};

// Three views of a type must agree: the enum number, the registered name and the name functions.
// Adding or reordering a type has to keep them in step, and the texture types have to stay in the
// range 9 to 12 tested here.
TEST_F(ShaderValues, TypeNamesMatchTheRegisteredEnum) {
	const qn::Type *type = qn::GetShaderTypeRegistration(env.registry);
	ASSERT_TRUE(type);
	EXPECT_EQ(type->enum_values.size(), 14u);
	for (int i = 0; i < qn::kShaderTypeCount; ++i) {
		const auto t = static_cast<ShaderType>(i);
		const std::string name = qn::GetShaderTypeName(t);
		EXPECT_EQ(type->enum_values.at(name), i) << name;
		EXPECT_EQ(qn::ShaderTypeFromName(name), t) << name;
		EXPECT_EQ(qn::IsTextureType(t), i >= 9 && i <= 12) << name;
	}
	// The enumerator ends in an underscore but its text name does not. Lookup is exact, so another
	// case or a trailing blank gives none.
	EXPECT_EQ(qn::GetShaderTypeName(ShaderType::uint32_t_), "uint32_t");
	for (const char *name : {"Vec3", "vec3 ", "", "sampler2D"})
		EXPECT_EQ(qn::ShaderTypeFromName(name), ShaderType::none) << name;
}

// The two functions are not opposites: "yes", "tRUE" or an empty text is neither true nor false.
// Callers can use this to leave a setting unchanged on unknown words.
TEST_F(ShaderValues, TruthTextsAndFilterNames) {
	for (const char *text : {"true", "True", "TRUE", "1"}) {
		EXPECT_TRUE(qn::IsTrueText(text));
		EXPECT_FALSE(qn::IsFalseText(text));
	}
	for (const char *text : {"false", "False", "FALSE", "0"}) {
		EXPECT_TRUE(qn::IsFalseText(text));
		EXPECT_FALSE(qn::IsTrueText(text));
	}
	for (const char *text : {"yes", "tRUE", " true", ""}) {
		EXPECT_FALSE(qn::IsTrueText(text));
		EXPECT_FALSE(qn::IsFalseText(text));
	}
	EXPECT_EQ(qn::TextureFilterFromName("nearest"), qn::TextureFilter::Nearest);
	EXPECT_EQ(qn::TextureFilterFromName("trilinear"), qn::TextureFilter::Trilinear);
	EXPECT_EQ(qn::TextureFilterFromName("anisotropic"), qn::TextureFilter::Anisotropic);
	EXPECT_EQ(qn::TextureFilterFromName("linear"), qn::TextureFilter::Linear);
	// An unknown name is not an error but falls back to linear, and the comparison is
	// case-sensitive.
	EXPECT_EQ(qn::TextureFilterFromName("Nearest"), qn::TextureFilter::Linear);
}

// Vectors and matrices are strict: the type name must match, the component count must be exact,
// and even a blank after the closing bracket is refused. Scalars are lenient and ignore what
// follows the number, so "0x10" reads as 0 because it stops at the "x". Numbers too large for the
// type fail.
TEST_F(ShaderValues, ReadingValues) {
	const struct {
		ShaderType type;
		const char *text;
		bool ok;
		std::vector<float> floats; // expected float words (for float types)
		int32_t integer;           // expected word 0 (for int types)
	} cases[] = {
		{ShaderType::vec3, "vec3(0.5, 0.5, 0.5)", true, {0.5f, 0.5f, 0.5f}, 0},
		{ShaderType::vec4, "vec3(0.5, 0.5, 0.5)", false, {}, 0},
		{ShaderType::vec3, "vec3(1,2)", false, {}, 0},
		{ShaderType::vec3, "vec3( 1 ,\t2 , 3 )", true, {1, 2, 3}, 0},
		{ShaderType::vec3, "vec3(1,2,3) ", false, {}, 0},
		{ShaderType::vec2, "vec2(x, 1)", false, {}, 0},
		{ShaderType::mat3, "mat3(1,0,0,0,1,0,0,0,1)", true, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
		{ShaderType::mat4, "mat4(1,2)", false, {}, 0},
		{ShaderType::float_, "10", true, {10.0f}, 0},
		{ShaderType::float_, "1.5e2", true, {150.0f}, 0},
		{ShaderType::float_, "  -0.25xyz", true, {-0.25f}, 0},
		{ShaderType::float_, "abc", false, {}, 0},
		{ShaderType::float_, "1e99", false, {}, 0},
		{ShaderType::int_, "-7", true, {}, -7},
		{ShaderType::int_, "0x10", true, {}, 0},
		{ShaderType::int_, " 42 apples", true, {}, 42},
		{ShaderType::int_, "99999999999", false, {}, 0},
		{ShaderType::int_, "-", false, {}, 0},
		{ShaderType::uint32_t_, "-1", true, {}, -1},
	};
	for (const auto &c : cases) {
		qn::ShaderSourceValue value;
		EXPECT_EQ(qn::ShaderValueFromSource(c.text, value, c.type, false), c.ok) << c.text;
		if (!c.ok)
			continue;
		for (size_t i = 0; i < c.floats.size(); ++i)
			EXPECT_FLOAT_EQ(value.data[i].f, c.floats[i]) << c.text << " word " << i;
		// "-1" read as uint32_t is stored with all bits set, which shows as -1 through the signed
		// view.
		if (c.type == ShaderType::int_ || c.type == ShaderType::uint32_t_) {
			EXPECT_EQ(value.data[0].i, c.integer) << c.text;
		}
	}
	EXPECT_TRUE(env.TakeLog().empty());
}

// The raw flag decides about quotes. Without it the text must begin with a quote and the path is
// stored without quotes; with it the text is taken and written as it stands, quotes included. A
// single quote character is accepted as an empty path and written back as a full pair.
TEST_F(ShaderValues, TexturePathsAndEmptyTexts) {
	const struct {
		const char *text;
		bool raw;
		bool ok;
		const char *path;
		const char *written;
	} cases[] = {
		{"\"maps/a.png\"", false, true, "maps/a.png", "\"maps/a.png\""},
		{"\"maps/a.png\"", true, true, "\"maps/a.png\"", "\"maps/a.png\""},
		{"maps/a.png", false, false, "", ""},
		{"maps/a.png", true, true, "maps/a.png", "maps/a.png"},
		{"\"", false, true, "", "\"\""},
	};
	for (const auto &c : cases) {
		qn::ShaderSourceValue value;
		EXPECT_EQ(qn::ShaderValueFromSource(c.text, value, ShaderType::tex2D, c.raw), c.ok) << c.text;
		EXPECT_EQ(value.texture_path, c.path) << c.text;
		if (c.ok) {
			EXPECT_EQ(qn::ShaderValueToSource(value, ShaderType::tex2D, c.raw), c.written) << c.text;
		}
	}
	// An empty text changes nothing, whatever the type.
	for (int i = 0; i < qn::kShaderTypeCount; ++i) {
		qn::ShaderSourceValue value;
		// The marker 77 shows that the call succeeds without touching the value, so a caller's
		// earlier content survives an empty text.
		value.data[0].i = 77;
		EXPECT_TRUE(qn::ShaderValueFromSource("", value, static_cast<ShaderType>(i), false));
		EXPECT_EQ(value.data[0].i, 77);
	}
	qn::ShaderSourceValue value;
	EXPECT_FALSE(qn::ShaderValueFromSource("\"x\"", value, ShaderType::texExternal, false));
	// One line in total, so the empty text in the loop above was accepted for texExternal without
	// this warning.
	EXPECT_EQ(env.TakeLog(), std::vector<std::string>{"warn: Parsing shader value of type texExternal is not implemented"});
}

// Floats are written with six decimals, so the texts in the table are in exactly the form the
// writer produces. Values needing more digits would come back rounded.
TEST_F(ShaderValues, TextFormsRoundTripForEveryType) {
	const struct {
		ShaderType type;
		const char *text; // as written back
	} cases[] = {
		{ShaderType::none, ""},
		{ShaderType::int_, "-7"},
		{ShaderType::uint32_t_, "4000"},
		{ShaderType::float_, "0.300000"},
		{ShaderType::vec2, "vec2(1.000000, 0.500000)"},
		{ShaderType::vec3, "vec3(-1.000000, 0.000000, 2.250000)"},
		{ShaderType::vec4, "vec4(0.700000, 0.700000, 0.700000, 1.000000)"},
		{ShaderType::mat3, "mat3(1.000000, 0.000000, 0.000000, 0.000000, 1.000000, 0.000000, 0.000000, 0.000000, "
		                   "1.000000)"},
		{ShaderType::mat4, "mat4(1.000000, 2.000000, 3.000000, 4.000000, 5.000000, 6.000000, 7.000000, 8.000000, "
		                   "9.000000, 10.000000, 11.000000, 12.000000, 13.000000, 14.000000, 15.000000, 16.000000)"},
		{ShaderType::tex2D, "\"a.png\""},
		{ShaderType::tex3D, "\"volume.dds\""},
		{ShaderType::texCube, "\"sky.dds\""},
		{ShaderType::texShadow, "\"\""},
	};
	for (const auto &c : cases) {
		qn::ShaderSourceValue value;
		ASSERT_TRUE(qn::ShaderValueFromSource(c.text, value, c.type, false)) << c.text;
		EXPECT_EQ(qn::ShaderValueToSource(value, c.type, false), c.text);
		qn::ShaderSourceValue again;
		// The second trip uses the raw form on both sides; mixing the flags would refuse a path
		// without quotes or store the quotes as part of it.
		ASSERT_TRUE(qn::ShaderValueFromSource(qn::ShaderValueToSource(value, c.type, true), again, c.type, true));
		EXPECT_EQ(qn::ShaderValueToSource(again, c.type, true), qn::ShaderValueToSource(value, c.type, true));
	}
	qn::ShaderSourceValue external;
	EXPECT_EQ(qn::ShaderValueToSource(external, ShaderType::texExternal, false), "");
}

TEST_F(ShaderValues, TextureUnitConfigFieldsAndRegistration) {
	qn::TextureUnitConfig config;
	EXPECT_EQ(config.bits, 0x1100);
	config.SetWrapW(qn::TextureUV::Mirror);
	config.SetMagFilter(qn::TextureFilter::Anisotropic);
	// Mirror (2) at bit 4 adds 0x20, and anisotropic (3) replaces the 1 at bit 12. The min filter
	// next to it keeps its 1, so 0x1100 becomes 0x3120 and neither setter disturbs its neighbours.
	EXPECT_EQ(config.bits, 0x3120);
	EXPECT_EQ(config.GetWrapW(), qn::TextureUV::Mirror);
	EXPECT_EQ(config.GetMinFilter(), qn::TextureFilter::Linear);

	qn::Type *type = env.registry.FindType("TextureUnitConfig");
	ASSERT_TRUE(type);
	// These are parts of one packed number, registered as if they were separate fields, so the
	// names must stay stable for code that looks them up.
	const std::vector<std::string> names = {"WrapU", "WrapV", "WrapW", "MinFilter", "MagFilter"};
	for (const std::string &name : names)
		EXPECT_TRUE(type->FindField(name)) << name;
	qn::TypeField *field = type->FindField("WrapV");
	qn::TextureUV uv = qn::TextureUV::Repeat;
	// Writing through the registered field has to change the packed bits of the object, which the
	// getter then confirms.
	field->Set(&config, &uv);
	EXPECT_EQ(config.GetWrapV(), qn::TextureUV::Repeat);
	// The registered enum numbers are the ones stored in the packed bits, so renumbering them
	// would change the meaning of stored settings.
	EXPECT_EQ(env.registry.FindType("TextureFilter")->enum_values.at("Anisotropic"), 3);
	EXPECT_EQ(env.registry.FindType("TextureUV")->enum_values.at("Mirror"), 2);
}

} // namespace
