// GLSL generation: whole texts against golden files in the three dialects, and the rules of
// each step.

#include "plugins/gles_backend/glsl_generator.h"

#include "tests/support/shader_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

// A missing file reads as an empty string, so a golden comparison against it fails for any text
// that is not empty.
std::string ReadSourceFile(const std::string &relative) {
	std::ifstream in(std::string(QN_SOURCE_DIR) + "/" + relative, std::ios::binary);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

// Compares with the golden file; QN_UPDATE_GOLDEN=1 rewrites it instead.
void ExpectGolden(const std::string &relative, const std::string &text) {
	// Only the exact value 1 switches to rewriting; with any other value the comparison still
	// runs. In rewrite mode nothing is compared, so such a run says nothing about the generator.
	if (const char *update = std::getenv("QN_UPDATE_GOLDEN"); update && std::string(update) == "1") {
		std::ofstream(std::string(QN_SOURCE_DIR) + "/" + relative, std::ios::binary) << text;
		return;
	}
	EXPECT_EQ(text, ReadSourceFile(relative)) << relative;
}

class GlslGeneration : public testing::Test {
protected:
	std::shared_ptr<qn::Shader> Parse(const std::string &text) {
		auto shader = std::make_shared<qn::Shader>();
		shader->name = "test.isl";
		EXPECT_TRUE(qn::ParseShaderSource(*shader, text));
		return shader;
	}
	// Both texts of a program at one level.
	std::pair<std::string, std::string> Convert(const qn::Shader &program, int32_t level) {
		// The old contents show whether the converter replaces its outputs. If it appended, the
		// texts would begin with "old" and miss the golden files.
		std::string vertex = "old", pixel = "old";
		EXPECT_TRUE(qn::ConvertShaderToGLSL(program, vertex, pixel, level));
		return {vertex, pixel};
	}

	qn_test::ShaderEnvironment env;
};

TEST_F(GlslGeneration, TwoVariantProgramInEveryDialect) {
	auto program = std::make_shared<qn::Shader>();
	program->name = "tests/data/glsl/two_variants.isl";
	ASSERT_TRUE(qn::ParseShaderSource(*program, ReadSourceFile(program->name)));
	ASSERT_EQ(program->variants.size(), 2u);
	// Pairs each level number with the suffix of its golden files: 0 is GLSL 1.20, 1 is GLSL 3.30
	// core and 2 is GLSL ES 1.00.
	const struct {
		int32_t level;
		const char *suffix;
	} dialects[] = {{0, "120"}, {1, "330"}, {2, "es100"}};
	for (const auto &d : dialects) {
		const auto [vertex, pixel] = Convert(*program, d.level);
		ExpectGolden(std::string("tests/data/glsl/two_variants_") + d.suffix + ".vert", vertex);
		ExpectGolden(std::string("tests/data/glsl/two_variants_") + d.suffix + ".frag", pixel);
	}
}

TEST_F(GlslGeneration, ConvertingTwiceGivesTheSameTextsAndLeavesTheProgram) {
	auto program = Parse("variant { vertex { out { vec3 v; } source %{x%} } pixel { source %{y%} } }");
	// The output variable v makes the converter generate a declaration. Were it stored in the
	// program's own global text, the second conversion would declare v again; the copy taken here
	// is compared at the end to rule that out.
	const std::string global_before = program->variants[0]->stages[0].global;
	for (int32_t level = 0; level < 3; ++level) {
		const auto first = Convert(*program, level);
		const auto second = Convert(*program, level);
		EXPECT_EQ(first, second) << level;
		// The first and the last occurrence coincide, so the declaration is not repeated within
		// one text.
		EXPECT_EQ(first.first.find("vec3 v;"), first.first.rfind("vec3 v;")) << level;
	}
	EXPECT_EQ(program->variants[0]->stages[0].global, global_before);
}

TEST_F(GlslGeneration, HeaderOfEachLevel) {
	// One extension has a space after the colon and the other has none, to show how the value is
	// carried over.
	auto program = Parse("variant { head { require-extension: A;require-extension:B } }");
	// The helpers that close the header whatever the level or stage.
	const std::string fixed = "#define _mtx_mul(A, B) ((A)*(B))\n"
	                          "mat3 _mat4_to_mat3(mat4 m) { return mat3(m[0].xyz, m[1].xyz, m[2].xyz); }\n"
	                          "mat3 _build_mat3(vec3 a, vec3 b, vec3 c) { return mat3(a.x, a.y, a.z, b.x, b.y, b.z, "
	                          "c.x, c.y, c.z); }\n\n";
	const auto &variant = *program->variants[0];
	// The fourth argument is the stage, 0 for vertex and 1 for pixel, and the last one is the
	// level. This vertex header at level 1 holds no extension lines although the variant asks for
	// A and B.
	EXPECT_EQ(qn::WriteGLSLHeader("p.isl", "Vertex", variant, 0, 1),
		"/*\n\tConverted to GLSL from 'p.isl'\n\tVertex shader using the 1 profile.\n*/\n\n"
		"#version 330 core\n\n#define GLSL_API 330\n\n#define HAS_SHADOW_SAMPLERS 1\n\n"
		"#define IS_VERTEX_SHADER\n\n\n" + fixed);
	// Text after the colon is kept as written, so " A" gives two spaces after #extension while "B"
	// gives one. The built-in shadow sampler line comes before the variant's own.
	EXPECT_EQ(qn::WriteGLSLHeader("p.isl", "Pixel", variant, 1, 2),
		"/*\n\tConverted to GLSL from 'p.isl'\n\tPixel shader using the 2 profile.\n*/\n\n"
		"#version 100\n\n#define GLSL_API 100\n\n#extension GL_EXT_shadow_samplers : require\n"
		"#extension  A : require\n#extension B : require\n\n#define HAS_SHADOW_SAMPLERS 1\n\n"
		"precision highp float;\n\nprecision mediump int;\n\n#define IS_PIXEL_SHADER\n\n\n" + fixed);
	// Level 7 is unknown and falls back to GLSL 1.20 like level 0. The sought text runs from the
	// version straight to HAS_SHADOW_SAMPLERS, so an extension line in between would fail the
	// check.
	for (int32_t level : {0, 7})
		EXPECT_NE(qn::WriteGLSLHeader("p", "Pixel", variant, 1, level).find("#version 120\n\n#define GLSL_API 120\n\n#define "
		                                                                   "HAS_SHADOW_SAMPLERS"),
			std::string::npos) << level;
}

TEST_F(GlslGeneration, PixelOutputsPerLevel) {
	// Covers the unnumbered output, its numbered form 0 and a higher number, because color and
	// color0 are the same target in one dialect and different names in the others.
	auto program = Parse("variant { pixel { source %{%out.color% = a; %out.color0% = b; %out.color1% = c;%} } }");
	const auto [v330, p330] = Convert(*program, 1);
	EXPECT_NE(p330.find("_o_out_color = a; _o_out_color = b; _o_out_color1 = c;"), std::string::npos);
	// All four outputs are declared although the source writes only two of them, and the
	// unnumbered name takes location 0.
	EXPECT_NE(p330.find("layout(location = 0) out vec4 _o_out_color;\nlayout(location = 1) out vec4 _o_out_color1;\n"
						"layout(location = 2) out vec4 _o_out_color2;\nlayout(location = 3) out vec4 "
						"_o_out_color3;\n\nvoid main()"),
		std::string::npos);
	for (int32_t level : {0, 2}) {
		const auto [vertex, pixel] = Convert(*program, level);
		EXPECT_NE(pixel.find("gl_FragColor = a; gl_FragData[0] = b; gl_FragData[1] = c;"), std::string::npos);
		EXPECT_EQ(pixel.find("layout("), std::string::npos);
		// No global code and no inter-stage variables: main follows the declarations directly.
		EXPECT_NE(pixel.find("\n\nvoid main()\n{\n"), std::string::npos);
		// The program has no vertex stage, yet a vertex text with an empty main is still produced.
		// The tail starts at the end of the last header helper, so nothing can stand between the
		// header and main.
		const std::string tail = "c.z); }\n\n\nvoid main()\n{\n}\n";
		EXPECT_EQ(vertex.substr(vertex.size() - tail.size()), tail);
	}
}

TEST_F(GlslGeneration, BuiltinsAreDeclaredWhereTheirNamesOccur) {
	// The names are spread over a comment, two variants and both stages, and are mentioned in a
	// different order from the one in which they are expected to be declared.
	auto program = Parse("variant {\n"
	                     " vertex { source %{ // vNormal only in a comment\n p = vBoneMatrix[0] * vec4(vPosition, 1.0); %} }\n"
	                     " pixel { source %{ c = vLightShadowMatrix[1]; %} }\n"
	                     "}\n"
	                     "variant { pixel { source %{ c = vAmbientColor; %} } vertex { source %{ vUV3; %} } }");
	for (int32_t level = 0; level < 3; ++level) {
		const auto [vertex, pixel] = Convert(*program, level);
		const std::string attribute = level == 1 ? "in " : "attribute ";
		// The name search does not skip comments, so vNormal is declared, and it covers both
		// variants, which brings in vUV3. The order is fixed: vBoneMatrix comes last although the
		// source uses it first. Its size of 48 does not depend on the index used.
		EXPECT_NE(vertex.find(attribute + "vec3 vPosition;\n" + attribute + "vec3 vNormal;\n" + attribute +
							  "vec2 vUV3;\nuniform mat4 vBoneMatrix[48];\n\n"),
			std::string::npos)
			<< level << vertex;
		EXPECT_EQ(vertex.find("vColor0"), std::string::npos);
		EXPECT_NE(pixel.find("uniform vec3 vAmbientColor;\nuniform mat4 vLightShadowMatrix[6];\n\n"), std::string::npos)
			<< pixel;
		// Each stage is searched separately: vPosition occurs only in vertex code and must stay
		// out of the pixel text.
		EXPECT_EQ(pixel.find("vPosition"), std::string::npos);
	}
}

TEST_F(GlslGeneration, DeclarationsTypesAndRenames) {
	auto program = Parse("in { texExternal cam; float w[3]; colour x; }\n"
	                     "variant { vertex { out { vec3 n; } source %{ texture2D(a, b); shadow2D(c, d); %} }"
	                     " pixel { source %{ texExternal e; texture2D(f, g); %} } }");
	for (int32_t level = 0; level < 3; ++level) {
		const auto [vertex, pixel] = Convert(*program, level);
		for (const std::string *text : {&vertex, &pixel})
			EXPECT_NE(text->find("uniform sampler2D cam;\nuniform float w[3];\n"), std::string::npos) << level;
		// The same type name has two translations. As a declared input, texExternal became
		// sampler2D above, while inside a source body it turns into samplerExternalOES.
		EXPECT_NE(pixel.find("samplerExternalOES e;"), std::string::npos);
		EXPECT_NE(vertex.find(level == 1 ? "out vec3 n;\n" : "varying vec3 n;\n"), std::string::npos);
		EXPECT_NE(pixel.find(level == 1 ? "in vec3 n;\n" : "varying vec3 n;\n"), std::string::npos);
		const bool renamed = level == 1;
		// Comparing with renamed checks both directions: level 1 must turn texture2D and shadow2D
		// into texture, and the other levels must not.
		EXPECT_EQ(vertex.find("texture(a, b); texture(c, d);") != std::string::npos, renamed) << level;
		EXPECT_EQ(pixel.find("texture(f, g);") != std::string::npos, renamed) << level;
	}
	// The value 99 lies outside the listed types and must give the same fallback name as none.
	const struct {
		qn::ShaderType type;
		const char *name;
	} names[] = {{qn::ShaderType::none, "invalid_type"}, {qn::ShaderType::int_, "int"},
		{qn::ShaderType::uint32_t_, "uint"}, {qn::ShaderType::mat3, "mat3"}, {qn::ShaderType::texCube, "samplerCube"},
		{qn::ShaderType::texShadow, "sampler2DShadow"}, {qn::ShaderType::tex3D, "sampler3D"},
		{static_cast<qn::ShaderType>(99), "invalid_type"}};
	for (const auto &n : names)
		EXPECT_EQ(qn::GetGLSLTypeName(n.type), n.name);
}

TEST_F(GlslGeneration, ReplacementPairsAndMain) {
	std::string text = "aXa";
	// Pairs are applied one after another, each on the result of the one before. The first turns
	// "aXa" into "XXX" with 2 replacements, the second turns that into "YYY" with 3, and the sum
	// is 5.
	EXPECT_EQ(qn::ReplaceAllPairs(text, {"a", "X"}, {"X", "Y"}), 5);
	EXPECT_EQ(text, "YYY");
	// A search string without a partner is skipped and does not delete its matches.
	EXPECT_EQ(qn::ReplaceAllPairs(text, {"Y"}, {}), 0);
	EXPECT_EQ(qn::ReplaceAllPairs(text, {}, {}), 0);
	EXPECT_EQ(text, "YYY");
	// Inserted text is not searched again, otherwise replacing Y by YY would not end. Three
	// matches give six letters.
	EXPECT_EQ(qn::ReplaceAllPairs(text, {"Y"}, {"YY"}), 3);
	EXPECT_EQ(text, "YYYYYY");
	EXPECT_EQ(qn::MakeMainFunction("x;\n"), "void main()\n{\nx;\n}\n");
}

TEST_F(GlslGeneration, ProgramWithoutVariantIsRefused) {
	// Parsing accepts a program that only declares inputs, so the refusal has to come from the
	// converter.
	auto program = Parse("in { float a; }");
	std::string vertex, pixel;
	EXPECT_FALSE(qn::ConvertShaderToGLSL(*program, vertex, pixel, 1));
	// The whole log is compared, so the refusal must produce exactly this one message, which names
	// the program.
	EXPECT_EQ(env.TakeLog(), std::vector<std::string>{"error: Shader 'test.isl' has no variant to convert to GLSL"});
}

} // namespace
