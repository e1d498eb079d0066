#pragma once

// Turns a parsed shader-language program into the vertex and pixel GLSL texts of one dialect.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/shader/shader.h"

namespace qn {

// Target API levels of the back-end and their GLSL dialects.
enum GlslLevel : int32_t {
	GlslLevel120 = 0,   // GLSL 1.20, "OpenGL 2.1"
	GlslLevel330 = 1,   // GLSL 3.30 core, "OpenGL 3.3"
	GlslLevelES100 = 2, // GLSL ES 1.00, "OpenGL ES 2.0"
};

// Writes the two GLSL texts of the program's first variant into vertex and pixel (replacing
// their contents). The program is left as it is. False, with an error logged, for a program
// without variants.
bool ConvertShaderToGLSL(const Shader &program, std::string &vertex, std::string &pixel, int32_t level);

// Replaces every from[i] by to[i], pair by pair in list order; returns the number of
// replacements. Lists of different lengths, or empty ones, change nothing.
int32_t ReplaceAllPairs(std::string &text, const std::vector<std::string> &from, const std::vector<std::string> &to);

// "void main()\n{\n" + body + "}\n".
std::string MakeMainFunction(const std::string &body);

// The GLSL type of a shader type; "invalid_type" for none and unknown values.
std::string GetGLSLTypeName(ShaderType type);

// Steps of the conversion.
std::string WriteGLSLHeader(const std::string &program_name, const std::string &stage_name,
	const ShaderVariant &variant, uint8_t stage, int32_t level);
// The inter-stage declarations of one stage of the variant.
std::string WriteInterStageDeclarations(const ShaderVariant &variant, uint8_t stage, int32_t level);
// `first_globals` are the first variant's global texts as the conversion uses them (with the
// inter-stage declarations appended); other variants are searched as they stand.
std::string WriteBuiltinDeclarations(uint8_t stage, const Shader &program, const std::string first_globals[2],
	int32_t level);
std::string WriteVariableDeclarations(const Shader &program);
std::string WriteVertexBody(const ShaderStageSource &stage, int32_t level);
std::string WritePixelBody(const ShaderStageSource &stage, int32_t level);
void RenameGLSLCalls(std::string &text);

} // namespace qn
