// The shader-language parser: scopes, inputs, surface attributes, variants and include lines.

#include "engine/shader/shader.h"

#include "tests/support/shader_environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Feeds small source texts through the shader parser and compares the resulting shader object and
// the collected log lines with what the text should give. Parsing tests go through Parse, which
// builds a fresh shader, and then read its inputs, surface fields or variants. The fixture's
// environment gathers log messages and supplies the files that includes and LoadShaderInputs read.
// The log is handed out and emptied by TakeLog, so a loop that checks messages has to take them on
// each pass. The two tests at the end skip the fixture and call the scanning helpers directly.
class ShaderLanguage : public testing::Test {
protected:
	// Hands the shader back even when parsing is expected to fail, so a test can look at what was
	// applied before the failure. The fixed name is what CopyOperations later finds in its
	// destination.
	std::shared_ptr<qn::Shader> Parse(const std::string &text, bool expect = true) {
		auto shader = std::make_shared<qn::Shader>();
		shader->name = "test.isl";
		EXPECT_EQ(qn::ParseShaderSource(*shader, text), expect) << text;
		return shader;
	}

	qn_test::ShaderEnvironment env;
};

// The flags start at 0x00C0, made of cast-shadow (0x40) and receive-shadow (0x80), and the
// threshold starts at 128. Settings add or clear single bits: z-write false adds 0x04, z-test
// false adds 0x08 and cast-shadow false clears 0x40, so 0xC0 becomes 0x8C.
TEST_F(ShaderLanguage, SurfaceBlockSetsFlagsKindAndThreshold) {
	// A value that is neither a truth nor a falsehood text leaves its setting alone, hence
	// "z-write: no" keeps 0x00C0, and an unknown blend word keeps the earlier additive bit.
	// Thresholds are clamped to 0..1, scaled by 255 and cut, not rounded: 0.25 gives 63.75 and is
	// stored as 63.
	const struct {
		const char *text;
		uint16_t flags;
		uint8_t kind;
		uint8_t threshold;
	} cases[] = {
		{"", 0x00C0, 0, 128},
		{"surface { blend: alpha }", 0x00C1, 0, 128},
		{"surface { blend: additive, blend: other }", 0x00C2, 0, 128},
		{"surface { skinned: 1 }", 0x00C0, 1, 128},
		{"surface { terrain: TRUE, skinned: no }", 0x00C0, 2, 128},
		{"surface { z-write: false, z-test: 0, cast-shadow: False }", 0x008C, 0, 128},
		{"surface { z-write: no }", 0x00C0, 0, 128},
		{"surface { alpha-test: true, double-sided: 1, receive-shadow: FALSE }", 0x0070, 0, 128},
		{"surface { no-light: True, force-depth-func-always: true }", 0x03C0, 0, 128},
		{"surface { alpha-threshold: 0.25 }", 0x00C0, 0, 63},
		{"surface { alpha-threshold: 2 }", 0x00C0, 0, 255},
		{"surface { alpha-threshold: -1 }", 0x00C0, 0, 0},
		// Line breaks vanish: two settings without a comma run together and are ignored.
		{"surface {\n\tblend: alpha\n\tz-write: false\n}", 0x00C0, 0, 128},
		{"surface { blend: alpha }\nsurface { z-test: false }", 0x00C9, 0, 128},
	};
	// Several surface blocks add up on one shader: the last row gets 0x01 from the first block and
	// 0x08 from the second, giving 0xC9.
	for (const auto &c : cases) {
		auto shader = Parse(c.text);
		EXPECT_EQ(shader->surface_flags, c.flags) << c.text;
		EXPECT_EQ(shader->surface_kind, c.kind) << c.text;
		EXPECT_EQ(shader->alpha_threshold, c.threshold) << c.text;
	}
}

// Parse still expects success here: a bad threshold costs one log line but does not fail the
// source. "nan" and the overflowing "1e99" are refused like plain words, so neither reaches the
// conversion to a byte.
TEST_F(ShaderLanguage, AlphaThresholdThatIsNoNumberIsAnErrorAndKeepsTheThreshold) {
	for (const char *value : {"abc", "nan", "1e99"}) {
		auto shader = Parse(std::string("surface { alpha-threshold: ") + value + " }");
		EXPECT_EQ(shader->alpha_threshold, 128) << value;
		const auto lines = env.TakeLog();
		ASSERT_EQ(lines.size(), 1u) << value;
		EXPECT_NE(lines[0].find("alpha-threshold"), std::string::npos) << lines[0];
	}
}

// Seven declarations give six inputs, because "colour" is no known type and its line is skipped.
// Later indices therefore shift: "bad" is at 4 and "offset" at 5. Neither the skipped type nor the
// unreadable default leaves a message, as the empty log at the end shows.
TEST_F(ShaderLanguage, InputsTakeTypesArraySizesDefaultsAndHints) {
	auto shader = Parse("in {\n"
	                    "\tvec4 diffuse_color = vec4(0.7,0.7,0.7,1.0) [hint: color];\n"
	                    "\tfloat weights[4];\n"
	                    "\tfloat scale = 2.5;\n"
	                    "\tint count = -3;\n"
	                    "\tcolour unknown;\n"
	                    "\tvec3 bad = vec4(1, 2, 3);\n"
	                    "\tvec2 offset [hint: color, wrap: repeat];\n"
	                    "}\n");
	const auto &inputs = shader->variables->inputs;
	ASSERT_EQ(inputs.size(), 6u);
	EXPECT_EQ(inputs[0]->name, "diffuse_color");
	EXPECT_EQ(inputs[0]->type, qn::ShaderType::vec4);
	EXPECT_EQ(inputs[0]->hint, "color");
	ASSERT_TRUE(inputs[0]->default_value);
	const float expected[] = {0.7f, 0.7f, 0.7f, 1.0f};
	for (int i = 0; i < 4; ++i)
		EXPECT_FLOAT_EQ(inputs[0]->default_value->data[i].f, expected[i]);

	EXPECT_EQ(inputs[1]->name, "weights");
	// The size is the number in brackets, and 0 marks an input declared without them.
	EXPECT_EQ(inputs[1]->array_size, 4);
	EXPECT_EQ(inputs[0]->array_size, 0);
	EXPECT_FLOAT_EQ(inputs[2]->default_value->data[0].f, 2.5f);
	// The value words are shared between types: an int default is read through i, a float one
	// through f.
	EXPECT_EQ(inputs[3]->default_value->data[0].i, -3);
	// A default that does not read drops the default value, not the input.
	EXPECT_EQ(inputs[4]->name, "bad");
	EXPECT_FALSE(inputs[4]->default_value);
	// A hint applies to every type; wrap settings only to textures.
	EXPECT_EQ(inputs[5]->hint, "color");
	// "offset" has no default text, yet it owns a value, because the parameter block creates one.
	// Its sampling bits stay at the initial setting, since "wrap" is passed over for a vec2.
	EXPECT_EQ(inputs[5]->default_value->config.bits, qn::TextureUnitConfig::kInitial);
	EXPECT_TRUE(env.TakeLog().empty());
}

// The bits hold wrap U at 0, wrap V at 2, wrap W at 4, the min filter at 8 and the mag filter at
// 12. The initial 0x1100 is thus linear filtering with clamping. "filter" sets both filters, so
// anisotropic (3) gives 0x3300.
TEST_F(ShaderLanguage, TextureParametersFillTheSamplingConfiguration) {
	// Settings apply in text order. "wrap: repeat, wrap-u: clamp" first writes 1 to U and V, then
	// resets U, leaving 0x1104. An unknown wrap word counts as clamp and overwrites, so "wrap:
	// whatever" undoes the earlier wrap-v. An unknown filter word, including one with the wrong
	// case, falls back to linear.
	const struct {
		const char *parameters;
		uint16_t bits;
	} cases[] = {
		{"", 0x1100},
		{"filter: anisotropic", 0x3300},
		{"filter: nearest", 0x0000},
		{"min-filter: trilinear, max-filter: nearest", 0x0200},
		{"wrap: mirror", 0x110A},
		{"wrap: repeat, wrap-u: clamp", 0x1104},
		{"wrap-v: repeat, wrap: whatever", 0x1100},
		{"filter: Anisotropic", 0x1100},
	};
	for (const auto &c : cases) {
		auto shader = Parse(std::string("in { tex2D t [") + c.parameters + "]; }");
		ASSERT_EQ(shader->variables->inputs.size(), 1u) << c.parameters;
		const auto &input = *shader->variables->inputs[0];
		ASSERT_TRUE(input.default_value) << c.parameters;
		EXPECT_EQ(input.default_value->config.bits, c.bits) << c.parameters;
		// "wrap" covers U and V alone: even the mirror row leaves W at clamp.
		EXPECT_EQ(input.default_value->config.GetWrapW(), qn::TextureUV::Clamp);
	}
	// A texture default keeps its path; an unquoted path drops the value, and the parameter step
	// gives the texture a fresh one.
	auto shader = Parse("in { tex2D a = \"maps/a.png\" [filter: nearest]; tex2D b = maps/b.png; }");
	const auto &inputs = shader->variables->inputs;
	ASSERT_EQ(inputs.size(), 2u);
	EXPECT_EQ(inputs[0]->default_value->texture_path, "maps/a.png");
	EXPECT_EQ(inputs[0]->default_value->config.bits, 0x0000);
	ASSERT_TRUE(inputs[1]->default_value);
	EXPECT_EQ(inputs[1]->default_value->texture_path, "");
}

// Declarations are split at ';' after the block text was cleaned, so what survives depends on
// which blanks the cleaning removes. Repeated names are both kept, and a dropped declaration is
// not logged.
TEST_F(ShaderLanguage, BlanksAndCommentsInsideInBlocks) {
	const struct {
		const char *block;
		std::vector<std::string> names;
	} cases[] = {
		// A tab between type and name vanishes with the cleaning: "floatx" is no type.
		{"in { float\tx; vec2 y; }", {"y"}},
		// A "//" comment loses its line break and hides the next declaration up to its ';'.
		{"in {\n// the colour\nvec4 hidden;\nvec4 shown;\n}", {"shown"}},
		{"in {\n/* the colour */ vec4 a;\nvec4 b;\n}", {"a", "b"}},
		{"in { }", {}},
		{"in { vec3 p; vec3 p; }", {"p", "p"}},
	};
	for (const auto &c : cases) {
		auto shader = Parse(c.block);
		std::vector<std::string> names;
		for (const auto &input : shader->variables->inputs)
			names.push_back(input->name);
		EXPECT_EQ(names, c.names) << c.block;
	}
	EXPECT_TRUE(env.TakeLog().empty());
}

// Each text must make the parser return false. The message is compared whole, so its wording, the
// name in it and even the line break that ends the scope parameter message are part of the
// contract.
TEST_F(ShaderLanguage, MalformedTextFailsWithItsMessage) {
	// The two silent rows fail without a log line. "variant{" with no blank before the brace is
	// refused, while "variant {" with the same body is accepted in EmptyVariantsAndTextAfterNul;
	// "variant\n}" has no opening brace at all.
	const struct {
		const char *text;
		const char *message; // empty: nothing logged
	} cases[] = {
		{"in { float w[4; }", "error: Missing ']' in variable w declaration"},
		{"in { tex2D t [wrap: repeat; }", "error: Missing ']' in variable t declaration"},
		{"in { tex2D t = \"a.png\" [wrap: repeat; }", "error: Missing ']' in variable t parameters block declaration"},
		{"variant {", "error: Expected '}' or '%}' while looking for the end of scope 'variant'"},
		{"variant [a: b {}", "error: Missing ']' in scope variant parameters block declaration.\n"},
		{"variant{\n}", ""},
		{"variant\n}", ""},
		{"in { float w[99999999999]; }", "error: Array size '99999999999' of variable w is out of range"},
	};
	for (const auto &c : cases) {
		Parse(c.text, false);
		const auto lines = env.TakeLog();
		if (*c.message) {
			ASSERT_EQ(lines.size(), 1u) << c.text;
			EXPECT_EQ(lines[0], c.message) << c.text;
		} else {
			EXPECT_TRUE(lines.empty()) << c.text;
		}
	}
}

// Blocks are applied one by one as they are read, with no rollback. Input "a" and the alpha bit
// stay, "b" is not added because its bracket is open, and "c" is not reached.
TEST_F(ShaderLanguage, BlocksBeforeAFailureStayApplied) {
	auto shader = Parse("in { float a; }\nsurface { blend: alpha }\nin { float b[2; }\nin { float c; }", false);
	ASSERT_EQ(shader->variables->inputs.size(), 1u);
	EXPECT_EQ(shader->surface_flags, 0x00C1);
}

TEST_F(ShaderLanguage, EmptyVariantsAndTextAfterNul) {
	// An empty variant still counts as a variant, with both stages present and their texts empty.
	for (const char *text : {"variant {\n}", "variant {}", "variant { }"}) {
		auto shader = Parse(text);
		ASSERT_EQ(shader->variants.size(), 1u) << text;
		const auto &v = *shader->variants[0];
		for (const auto &stage : v.stages) {
			EXPECT_EQ(stage.global, "");
			EXPECT_EQ(stage.source, "");
		}
		EXPECT_TRUE(v.stage_variables.empty());
	}
	EXPECT_TRUE(Parse("")->variants.empty());
	// The length of 10 takes exactly "variant {}". The zero byte is appended separately, because
	// building the string from one literal would stop at it. The unclosed variant behind it would
	// fail the parse if it were read, so success proves that reading ends at the zero byte.
	std::string with_nul("variant {}", 10);
	with_nul += '\0';
	with_nul += "variant { garbage";
	EXPECT_EQ(Parse(with_nul)->variants.size(), 1u);
	EXPECT_TRUE(env.TakeLog().empty());
}

// Stage 0 is the vertex stage and stage 1 the pixel stage. Text between "%{" and "%}" is kept with
// its line breaks and inner braces, while unknown blocks in a variant or a stage are passed over
// without a message.
TEST_F(ShaderLanguage, VariantStagesAndStageVariables) {
	auto shader = Parse("variant {\n"
	                    "\tvertex {\n"
	                    "\t\tout { vec2 v_uv; vec4 v_color; }\n"
	                    "\t\tin { vec3 v_solo; }\n"
	                    "\t\tglobal %{\nfloat twice(float x) { return x * 2.0; }\n%}\n"
	                    "\t\tsource %{\n\tv_uv = vUV0;\n%}\n"
	                    "\t}\n"
	                    "\tpixel {\n"
	                    "\t\tin { vec2 v_uv; float v_uv; }\n"
	                    "\t\tin { colour v_bad; }\n"
	                    "\t\tsource %{\nfirst\n%}\n"
	                    "\t\tsource %{\nsecond\n%}\n"
	                    "\t\tunknown { }\n"
	                    "\t}\n"
	                    "\tother { }\n"
	                    "}\n");
	ASSERT_EQ(shader->variants.size(), 1u);
	const auto &v = *shader->variants[0];
	EXPECT_EQ(v.stages[0].global, "\nfloat twice(float x) { return x * 2.0; }\n");
	EXPECT_EQ(v.stages[0].source, "\n\tv_uv = vUV0;\n");
	EXPECT_EQ(v.stages[1].global, "");
	// A second source block replaces the first instead of being appended.
	EXPECT_EQ(v.stages[1].source, "\nsecond\n");

	// Variables of both stages share one list, in order of first appearance. "v_uv" is declared
	// three times but has one entry, and the later float declaration does not change its vec2
	// type.
	ASSERT_EQ(v.stage_variables.size(), 3u);
	const struct {
		const char *name;
		qn::ShaderType type;
		// "out" stores 1 and "in" stores 0, separately for each stage. "v_color" is not declared
		// in the pixel stage and still shows 0 there, so 0 alone does not prove a declaration.
		uint8_t vertex, pixel;
	} expected[] = {
		{"v_uv", qn::ShaderType::vec2, 1, 0},
		{"v_color", qn::ShaderType::vec4, 1, 0},
		{"v_solo", qn::ShaderType::vec3, 0, 0},
	};
	for (size_t i = 0; i < 3; ++i) {
		EXPECT_EQ(v.stage_variables[i]->name, expected[i].name);
		EXPECT_EQ(v.stage_variables[i]->type, expected[i].type);
		EXPECT_EQ(v.stage_variables[i]->vertex_direction, expected[i].vertex);
		EXPECT_EQ(v.stage_variables[i]->pixel_direction, expected[i].pixel);
	}
	EXPECT_EQ(env.TakeLog(), std::vector<std::string>{"warn: Ignoring in declaration for 'v_bad' in stage Pixel"});
}

// Head entries are split at ';' and then at ':' without trimming. That is why the first extension
// keeps its leading blank and the second, written without blanks, has none. A head holding nothing
// but a blank still yields one entry with an empty key, and so one warning.
TEST_F(ShaderLanguage, VariantHeadEntries) {
	auto shader = Parse("variant { head { require-extension: GL_EXT_shadow_samplers;require-extension:GL_OES_x; "
	                    "precision: high } }\nvariant { head { } }");
	ASSERT_EQ(shader->variants.size(), 2u);
	EXPECT_EQ(shader->variants[0]->required_extensions,
		(std::vector<std::string>{" GL_EXT_shadow_samplers", "GL_OES_x"}));
	// The blank after the ';' belongs to the next key.
	EXPECT_EQ(env.TakeLog(), (std::vector<std::string>{"warn: Unknown entry ' precision' in variant head section",
								 "warn: Unknown entry '' in variant head section"}));
	Parse("variant { head { precision: high } }");
	EXPECT_EQ(env.TakeLog(), std::vector<std::string>{"warn: Unknown entry 'precision' in variant head section"});
	// An entry without its extension name is reported, not stored.
	shader = Parse("variant { head { require-extension } }");
	EXPECT_TRUE(shader->variants[0]->required_extensions.empty());
	// The count alone is checked, so the wording of this message is free to change.
	EXPECT_EQ(env.TakeLog().size(), 1u);
}

// The braces still balance when "%{" is counted as an opening brace, so stage and variant close
// normally and the surface block after them is applied. The missing "%}" shows up when the stage's
// own content is read: that logs an error and leaves the source empty, but the parse as a whole
// succeeds.
TEST_F(ShaderLanguage, SourceBodyUnclosedTurnsTheStageIntoText) {
	auto shader = Parse("variant {\n pixel {\n source %{\n x = 1;\n }\n }\n}\nsurface { blend: alpha }");
	ASSERT_EQ(shader->variants.size(), 1u);
	EXPECT_EQ(shader->variants[0]->stages[1].source, "");
	EXPECT_EQ(shader->surface_flags, 0x00C1);
	const auto lines = env.TakeLog();
	ASSERT_FALSE(lines.empty());
	EXPECT_EQ(lines[0], "error: Expected '}' or '%}' while looking for the end of scope 'source'");
}

// An include line in quotes is replaced, together with its line break, by the file's text. Text
// after the name and a comment before the directive go with the line, and a file that is not there
// leaves nothing. The form with angle brackets stays as text for a later stage.
TEST_F(ShaderLanguage, IncludeLinesInSourceBodies) {
	env.Put("common.i", "float half_of(float x) { return x * 0.5; }\n#include \"other.i\"");
	env.Put("other.i", "OTHER");
	auto shader = Parse("variant {\n pixel {\n  global %{\n#include \"common.i\"\n\t\t#include \"common.i\" trailing\n"
	                    "/* c */ #include\"missing.i\"\n#include <common.i>\nint x;\n%}\n }\n}");
	ASSERT_EQ(shader->variants.size(), 1u);
	// The included text is not searched again, so its own line for other.i remains. No line break
	// is added either: the second copy starts directly behind the first copy's last character.
	const std::string common = "float half_of(float x) { return x * 0.5; }\n#include \"other.i\"";
	EXPECT_EQ(shader->variants[0]->stages[1].global, "\n" + common + common + "#include <common.i>\nint x;\n");
}

TEST_F(ShaderLanguage, DeeplyNestedBracesStayText) {
	// Far deeper than any program nests: the parse must neither recurse that deep nor rescan
	// the text once per level.
	const int depth = 100000;
	std::string text = "variant { vertex { source %{S%} deep { ";
	for (int i = 0; i < depth; ++i)
		text += "a { ";
	for (int i = 0; i < depth; ++i)
		text += "} ";
	text += "} } }";
	auto shader = Parse(text);
	ASSERT_EQ(shader->variants.size(), 1u);
	// A body without a final line break gets one: "S" is stored as "S\n". Bodies that already end
	// in a line break, as in VariantStagesAndStageVariables, do not get a second.
	EXPECT_EQ(shader->variants[0]->stages[0].source, "S\n");
}

// CopyVariant takes the name, the variable table and the one chosen variant, but not the surface
// fields: the source is blended and skinned, while the destination keeps 0x00C0 and kind 0.
TEST_F(ShaderLanguage, CopyOperations) {
	auto source = Parse("in { tex2D t = \"a.png\" [hint: color, wrap: repeat]; }\n"
	                    "surface { blend: alpha, skinned: 1 }\n"
	                    "variant { head { require-extension:X } vertex { out { vec2 a; } source %{A%} } }\n"
	                    "variant { vertex { out { vec3 b; } source %{B%} } pixel { in { vec3 b; } } }");
	auto destination = std::make_shared<qn::Shader>();
	source->CopyVariant(*destination, 1);
	EXPECT_EQ(destination->name, "test.isl");
	// Compares the pointers: both shaders refer to the same table of inputs, so a change through
	// one shows in the other. Stage variables, checked below, are copied into objects of their
	// own.
	EXPECT_EQ(destination->variables, source->variables);
	EXPECT_EQ(destination->surface_flags, 0x00C0);
	EXPECT_EQ(destination->surface_kind, 0);
	ASSERT_EQ(destination->variants.size(), 1u);
	EXPECT_EQ(destination->variants[0]->stages[0].source, "B\n");
	ASSERT_EQ(destination->variants[0]->stage_variables.size(), 1u);
	EXPECT_NE(destination->variants[0]->stage_variables[0].get(), source->variants[1]->stage_variables[0].get());

	// An existing entry keeps its type and takes both directions.
	qn::ShaderVariant target;
	// The entry is made beforehand with a type and direction that differ from the source's "b"
	// (vec3, out), so the checks can tell kept fields from copied ones.
	qn::FindOrAddStageVariable(target, "b", qn::ShaderType::float_).vertex_direction = 0;
	// The value 2 is set by hand because parsing "in" and "out" gives 0 and 1; finding it in the
	// target shows that the direction was really copied.
	source->variants[1]->stage_variables[0]->pixel_direction = 2;
	qn::CopyShaderVariables(target, *source->variants[0]);
	qn::CopyShaderVariables(target, *source->variants[1]);
	ASSERT_EQ(target.stage_variables.size(), 2u);
	EXPECT_EQ(target.stage_variables[0]->type, qn::ShaderType::float_);
	EXPECT_EQ(target.stage_variables[0]->vertex_direction, 1);
	EXPECT_EQ(target.stage_variables[0]->pixel_direction, 2);
	// New names go to the end: "b" was there first, so "a" follows it although its variant was
	// copied earlier.
	EXPECT_EQ(target.stage_variables[1]->name, "a");
	EXPECT_EQ(target.stage_variables[1]->type, qn::ShaderType::vec2);

	// Copying an input keeps name, type, size and a separate default, and drops the hint.
	const qn::ShaderInput &input = *source->variables->inputs[0];
	qn::ShaderInput copy(input);
	EXPECT_EQ(copy.name, "t");
	EXPECT_EQ(copy.hint, "");
	ASSERT_TRUE(copy.default_value);
	EXPECT_NE(copy.default_value.get(), input.default_value.get());
	EXPECT_EQ(copy.default_value->texture_path, "a.png");
	EXPECT_EQ(copy.default_value->config.GetWrapU(), qn::TextureUV::Repeat);
}

// Variant and surface blocks between the "in" blocks are stepped over, and inputs from all "in"
// blocks land in one table in file order. An unclosed bracket makes the load report failure.
TEST_F(ShaderLanguage, LoadShaderInputsReadsOnlyInBlocks) {
	env.Put("inputs.isl", "in { float a; }\nvariant { }\nin { vec2 b; }\nsurface { blend: alpha }");
	qn::ShaderVariableTable table;
	ASSERT_TRUE(qn::LoadShaderInputs("inputs.isl", table));
	ASSERT_EQ(table.inputs.size(), 2u);
	EXPECT_EQ(table.inputs[1]->type, qn::ShaderType::vec2);
	env.Put("broken.isl", "in { float a[; }");
	EXPECT_FALSE(qn::LoadShaderInputs("broken.isl", table));
}

// The helpers take a begin and an end pointer and do not rely on a final zero byte. One text with
// comments, brackets, an escaped quote and a two-character line break serves most of the checks.
TEST(ShaderScanners, ScanFunctions) {
	const std::string text = "  // line\n /* block */ name-x[2] \"q\\\"x\" (a, b), c; d\r\ne";
	const char *begin = text.data();
	const char *end = begin + text.size();
	const char *name = qn::SkipBlanksAndComments(begin, end);
	EXPECT_EQ(std::string(name, 4), "name");
	// The last argument decides whether '-' belongs to a token: without it the name ends after
	// "name", with it after "name-x". Keys such as "z-write" need the second form.
	EXPECT_EQ(std::string(name, qn::FindTokenEnd(name, end, false)), "name");
	EXPECT_EQ(std::string(name, qn::FindTokenEnd(name, end, true)), "name-x");
	const char *bracket = qn::FindTokenEnd(name, end, true);
	EXPECT_EQ(*qn::FindClosing(bracket, end, '[', ']'), ']');
	// The range is cut to "[2", so there is no closing bracket inside it and the result is null,
	// not the end pointer.
	EXPECT_EQ(qn::FindClosing(bracket, bracket + 2, '[', ']'), nullptr);
	const char *quote = qn::FindChar(begin, end, '"', false);
	ASSERT_NE(quote, nullptr);
	// Counted from the opening quote, the escaped quote is at offset 3 and the closing one at 5.
	// Getting 5 shows that a quote behind a backslash does not end the string.
	EXPECT_EQ(qn::FindQuoteEnd(quote + 1, end) - quote, 5);
	EXPECT_EQ(*qn::FindStatementEnd(quote, end), ',');
	// The one 'b' after the quoted text is inside the parentheses, and with the last argument true
	// it is not found.
	EXPECT_EQ(qn::FindChar(quote + 6, end, 'b', true), nullptr);
	const char *line_end = qn::FindLineEnd(name, end);
	EXPECT_EQ(*line_end, '\r');
	// "\r\n" counts as one line break, so one call moves past both characters. At a position
	// without a line break the pointer comes back unchanged.
	EXPECT_EQ(*qn::SkipLineBreak(line_end, end), 'e');
	EXPECT_EQ(qn::SkipLineBreak(name, end), name);
	EXPECT_EQ(qn::SkipBlanksAndComments(end - 1, end), end - 1);
	const std::string open = "x /* unterminated";
	// A comment that is not closed swallows the rest of the range and gives the end pointer.
	EXPECT_EQ(qn::SkipBlanksAndComments(open.data() + 1, open.data() + open.size()), open.data() + open.size());

	const struct {
		const char *text;
		bool is_float;
	} literals[] = {{"1.0", true}, {"-2f", true}, {"12", false}, {"-3", false}, {"x", false}};
	// Whole numbers are not float literals; a decimal point or an 'f' suffix makes them so.
	for (const auto &l : literals)
		EXPECT_EQ(qn::IsFloatLiteral(l.text, l.text + std::strlen(l.text)), l.is_float) << l.text;
	EXPECT_TRUE(qn::IsUpperCaseLetter('Q'));
	EXPECT_FALSE(qn::IsUpperCaseLetter('q'));
	EXPECT_EQ(qn::GetShaderStageName(0), "Vertex");
	EXPECT_EQ(qn::GetShaderStageName(1), "Pixel");
}

TEST(ShaderScanners, KeyValueLists) {
	using List = qn::ShaderKeyValueList;
	// Keys and values are trimmed and the empty entry between two commas is dropped. An entry
	// needs exactly one ':' to be split: "c" has none and "d:e:f" has two, so each becomes a key
	// with an empty value.
	EXPECT_EQ(qn::ParseKeyValueList("a: 1, b :2,,c, d:e:f", ",", ":"),
		(List{{"a", "1"}, {"b", "2"}, {"c", ""}, {"d:e:f", ""}}));
	EXPECT_EQ(qn::ParseKeyValueList("", ",", ":"), List{});
	EXPECT_EQ(qn::ParseKeyValueList("x:\n\ty ", ",", ":"), (List{{"x", "y"}}));
	std::string text = " \ta\r\nb\tc  ";
	// Tabs and line breaks are removed outright, not turned into blanks, so neighbouring words
	// join. This is what makes "float\tx" unreadable and runs surface settings on separate lines
	// together.
	qn::CleanBlockText(text);
	EXPECT_EQ(text, "abc");
}

} // namespace
