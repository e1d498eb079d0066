/*
 * Turns a parsed shader program into two complete GLSL texts, one for the vertex stage (0) and one
 * for the pixel stage (1). ConvertShaderToGLSL drives it: each text gets a header, then
 * declarations, then the stage's code wrapped in main, with placeholders replaced by GLSL names.
 * The level selects the dialect throughout: 330 core, ES 100, or 120 for other values. Apart from
 * the constant replacement tables no state is kept, and the program is only read.
 */
#include "plugins/gles_backend/glsl_generator.h"

#include "engine/shader/shader_builtins.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace qn {

namespace {

// Entry i of one list belongs to entry i of the other. Both must have the same length, or
// ReplaceAllPairs replaces nothing at all.
struct ReplacementList {
	std::vector<std::string> from;
	std::vector<std::string> to;
};

// The fixed replacement lists, made once.
struct GlslTables {
	ReplacementList vertex_placeholders;
	ReplacementList pixel_placeholders[2]; // [0] levels 0 and 2, [1] level 1
	ReplacementList sampler_names;
	ReplacementList call_names;

	GlslTables() {
		vertex_placeholders = {{"%normal%", "%position%", "%out.position%"}, {"_o_normal", "_o_position", "gl_Position"}};
		const std::vector<std::string> pixel = {"%normal%", "%diffuse%", "%specular%", "%glossiness%", "%constant%",
			"%opacity%", "%in.fragcoord%", "%out.color%", "%out.color0%", "%out.color1%", "%out.color2%", "%out.color3%",
			"%out.depth%"};
		const std::vector<std::string> common = {"_o_normal", "_o_diffuse", "_o_specular", "_o_glossiness",
			"_o_constant", "_o_opacity", "gl_FragCoord"};
		// The 7 shared names plus the 6 appended below match the 13 placeholders by position. A
		// new placeholder therefore needs a target at the same index for both variants.
		pixel_placeholders[0] = {pixel, common};
		pixel_placeholders[1] = {pixel, common};
		for (const char *name : {"gl_FragColor", "gl_FragData[0]", "gl_FragData[1]", "gl_FragData[2]", "gl_FragData[3]",
				 "gl_FragDepth"})
			pixel_placeholders[0].to.push_back(name);
		// The first name appears twice because %out.color% and %out.color0% both mean output 0
		// here, while the other list keeps gl_FragColor and gl_FragData[0] apart.
		for (const char *name : {"_o_out_color", "_o_out_color", "_o_out_color1", "_o_out_color2", "_o_out_color3",
				 "gl_FragDepth"})
			pixel_placeholders[1].to.push_back(name);
		sampler_names = {{"tex2D", "tex3D", "texCube", "texShadow", "texExternal"},
			{"sampler2D", "sampler3D", "samplerCube", "sampler2DShadow", "samplerExternalOES"}};
		// Replacement works on plain text, so longer names change too: texture2DLod becomes
		// textureLod.
		call_names = {{"texture2D", "shadow2D"}, {"texture", "texture"}};
	}
};

const GlslTables &Tables() {
	// Built on the first call; the language guarantees a single initialization even with several
	// threads, and the tables are constant afterwards.
	static const GlslTables tables;
	return tables;
}

// GLSL matrices are indexed by column, so _mat4_to_mat3 keeps the upper left 3x3 part, and a, b
// and c become the columns of _build_mat3.
const char *const kFixedDefinitions[] = {
	"#define _mtx_mul(A, B) ((A)*(B))",
	"mat3 _mat4_to_mat3(mat4 m) { return mat3(m[0].xyz, m[1].xyz, m[2].xyz); }",
	"mat3 _build_mat3(vec3 a, vec3 b, vec3 c) { return mat3(a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z); }",
};

// The names must match the level 330 placeholder targets in GlslTables. All four outputs are
// declared, whether or not the shader writes them.
const char *const kLevel1Outputs =
	"layout(location = 0) out vec4 _o_out_color;\n"
	"layout(location = 1) out vec4 _o_out_color1;\n"
	"layout(location = 2) out vec4 _o_out_color2;\n"
	"layout(location = 3) out vec4 _o_out_color3;\n";

// Size 0 means the variable is not an array and gives no suffix; 4 gives "[4]".
std::string ArraySuffix(uint8_t size) { return size ? "[" + std::to_string(size) + "]" : std::string(); }

// Whether `name` occurs in the given stage's code of any variant; the first variant's global
// text is the one the conversion writes.
bool NamedInStage(const Shader &program, uint8_t stage, const std::string &first_global, const char *name) {
	for (size_t i = 0; i < program.variants.size(); ++i) {
		const ShaderStageSource &code = program.variants[i]->stages[stage];
		const std::string &global = i == 0 ? first_global : code.global;
		// A plain text search: a name that is merely part of a longer one also counts, which costs
		// one unneeded declaration.
		if (global.find(name) != std::string::npos || code.source.find(name) != std::string::npos)
			return true;
	}
	return false;
}

} // namespace

int32_t ReplaceAllPairs(std::string &text, const std::vector<std::string> &from, const std::vector<std::string> &to) {
	if (from.size() != to.size() || from.empty())
		return 0;
	int32_t count = 0;
	// Pairs are applied in order, each on the result of the ones before, so a later pattern can
	// also match text that an earlier pair inserted. Empty patterns are skipped because they have
	// no definite place to match.
	for (size_t i = 0; i < from.size(); ++i)
		if (!from[i].empty())
			count += replace_all(text, from[i], to[i]);
	return count;
}

// The closing brace directly follows the body, so a body that ends in a line comment must bring
// its own newline.
std::string MakeMainFunction(const std::string &body) { return "void main()\n{\n" + body + "}\n"; }

std::string GetGLSLTypeName(ShaderType type) {
	switch (type) {
	case ShaderType::int_: return "int";
	case ShaderType::uint32_t_: return "uint";
	case ShaderType::float_: return "float";
	case ShaderType::vec2: return "vec2";
	case ShaderType::vec3: return "vec3";
	case ShaderType::vec4: return "vec4";
	case ShaderType::mat3: return "mat3";
	case ShaderType::mat4: return "mat4";
	case ShaderType::tex2D: return "sampler2D";
	case ShaderType::tex3D: return "sampler3D";
	case ShaderType::texCube: return "samplerCube";
	case ShaderType::texShadow: return "sampler2DShadow";
	case ShaderType::texExternal: return "sampler2D";
	// An unknown type does not stop the conversion; the placeholder name ends up in the text,
	// where the GLSL compiler rejects it.
	default: return "invalid_type";
	}
}

void RenameGLSLCalls(std::string &text) {
	const GlslTables &tables = Tables();
	ReplaceAllPairs(text, tables.call_names.from, tables.call_names.to);
}

std::string WriteGLSLHeader(const std::string &program_name, const std::string &stage_name,
	const ShaderVariant &variant, uint8_t stage, int32_t level) {
	std::string text = "/*\n";
	text += "\tConverted to GLSL from '" + program_name + "'\n";
	text += "\t" + stage_name + " shader using the " + std::to_string(level) + " profile.\n";
	text += "*/\n\n";
	if (level == GlslLevel330) {
		text += "#version 330 core\n\n#define GLSL_API 330\n\n";
	} else if (level == GlslLevelES100) {
		// The version line may be preceded only by comments and white space, and extension lines
		// must come before ordinary code. That fixes the order of the pieces in this header.
		text += "#version 100\n\n#define GLSL_API 100\n\n";
		text += "#extension GL_EXT_shadow_samplers : require\n";
		for (const std::string &extension : variant.required_extensions)
			text += format("#extension %1 : require\n").arg(extension).str();
		text += "\n";
	} else {
		text += "#version 120\n\n#define GLSL_API 120\n\n";
	}
	text += "#define HAS_SHADOW_SAMPLERS 1\n\n";
	// ES fragment shaders have no default precision for float, so declarations without one would
	// not compile.
	if (level == GlslLevelES100)
		text += "precision highp float;\n\nprecision mediump int;\n\n";
	text += std::string("#define ") + (stage == 0 ? "IS_VERTEX_SHADER" : "IS_PIXEL_SHADER") + "\n\n\n";
	for (const char *definition : kFixedDefinitions)
		text += std::string(definition) + "\n";
	return text + "\n";
}

std::string WriteInterStageDeclarations(const ShaderVariant &variant, uint8_t stage, int32_t level) {
	std::string text;
	for (const auto &v : variant.stage_variables) {
		// Direction 0 is an input and 1 an output; other values leave the variable out of this
		// stage. A vec2 uv with vertex direction 1 and pixel direction 0 becomes "out vec2 uv;"
		// and "in vec2 uv;" at level 330, and "varying vec2 uv;" in both stages otherwise.
		const uint8_t direction = stage == 0 ? v->vertex_direction : v->pixel_direction;
		if (direction == 0)
			text += level == GlslLevel330 ? "in " : "varying ";
		else if (direction == 1)
			text += level == GlslLevel330 ? "out " : "varying ";
		else
			continue;
		text += GetGLSLTypeName(v->type) + " " + v->name + ";\n";
	}
	return text;
}

std::string WriteBuiltinDeclarations(uint8_t stage, const Shader &program, const std::string first_globals[2],
	int32_t level) {
	std::string text;
	if (stage == 0) {
		// The ids below kBuiltinAttributeCount are per-vertex inputs, so only the vertex stage
		// declares them; the remaining ids are uniforms for either stage. Names the stage's code
		// does not mention are left out.
		for (uint8_t id = 0; id < kBuiltinAttributeCount; ++id) {
			const BuiltinShaderVariable &builtin = GetBuiltinVariable(id);
			if (NamedInStage(program, 0, first_globals[0], builtin.name))
				text += std::string(level == GlslLevel330 ? "in " : "attribute ") + GetGLSLTypeName(builtin.type) + " " +
				        builtin.name + ";\n";
		}
	}
	for (uint8_t id = kBuiltinAttributeCount; id < kBuiltinCount; ++id) {
		const BuiltinShaderVariable &builtin = GetBuiltinVariable(id);
		if (NamedInStage(program, stage, first_globals[stage], builtin.name))
			text += "uniform " + GetGLSLTypeName(builtin.type) + " " + builtin.name + ArraySuffix(builtin.array_size) +
			        ";\n";
	}
	return text + "\n";
}

std::string WriteVariableDeclarations(const Shader &program) {
	std::string text;
	if (!program.variables)
		return text;
	// Unlike the built-ins, these are declared in both stages whether or not the code uses them.
	for (const auto &input : program.variables->inputs)
		text += "uniform " + GetGLSLTypeName(input->type) + " " + input->name + ArraySuffix(input->array_size) + ";\n";
	return text;
}

std::string WriteVertexBody(const ShaderStageSource &stage, int32_t level) {
	std::string text;
	if (!stage.global.empty())
		text += stage.global + "\n";
	text += MakeMainFunction(stage.source);
	const GlslTables &tables = Tables();
	// Runs after the global code and main are joined, so placeholders in helper functions are
	// replaced as well.
	ReplaceAllPairs(text, tables.vertex_placeholders.from, tables.vertex_placeholders.to);
	if (level == GlslLevel330)
		RenameGLSLCalls(text);
	return text;
}

std::string WritePixelBody(const ShaderStageSource &stage, int32_t level) {
	std::string text;
	if (!stage.global.empty())
		text += stage.global + "\n";
	// The outputs have to be declared before main and the placeholder targets refer to them; the
	// other levels use GLSL's built-in output variables.
	if (level == GlslLevel330)
		text += std::string(kLevel1Outputs) + "\n";
	text += MakeMainFunction(stage.source);
	const ReplacementList &placeholders = Tables().pixel_placeholders[level == GlslLevel330 ? 1 : 0];
	ReplaceAllPairs(text, placeholders.from, placeholders.to);
	if (level == GlslLevel330)
		RenameGLSLCalls(text);
	return text;
}

bool ConvertShaderToGLSL(const Shader &program, std::string &vertex, std::string &pixel, int32_t level) {
	if (program.variants.empty() || !program.variants[0]) {
		error(format("Shader '%1' has no variant to convert to GLSL").arg(program.name), "");
		return false;
	}
	const ShaderVariant &variant = *program.variants[0];
	std::string *texts[2] = {&vertex, &pixel};

	// The conversion reads the first variant with its inter-stage declarations appended, on a copy
	// of its stage code: the program itself stays as parsed, so converting it again gives the same
	// texts.
	ShaderStageSource stages[2] = {variant.stages[0], variant.stages[1]};
	// The first assignment discards whatever the caller's strings held; everything after it
	// appends.
	for (uint8_t stage = 0; stage < 2; ++stage) {
		*texts[stage] = WriteGLSLHeader(program.name, GetShaderStageName(stage), variant, stage, level);
		stages[stage].global += WriteInterStageDeclarations(variant, stage, level);
	}
	// Taken after the inter-stage declarations were appended, so the search for built-in names
	// sees those declarations too.
	const std::string first_globals[2] = {stages[0].global, stages[1].global};
	for (uint8_t stage = 0; stage < 2; ++stage) {
		*texts[stage] += WriteBuiltinDeclarations(stage, program, first_globals, level);
		*texts[stage] += WriteVariableDeclarations(program);
	}
	vertex += WriteVertexBody(stages[0], level);
	pixel += WritePixelBody(stages[1], level);
	const GlslTables &tables = Tables();
	// Comes last so that it covers declarations and bodies alike. Calls to texture2D are not
	// affected, as that word does not contain "tex2D".
	for (std::string *text : texts)
		ReplaceAllPairs(*text, tables.sampler_names.from, tables.sampler_names.to);
	return true;
}

} // namespace qn
