#pragma once

// Shader-language programs: the parsed form of an ".isl" text with its shader-wide inputs,
// surface attributes and variants, and the parser that fills it.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/shader/shader_types.h"

namespace qn {

// One declaration of a program's top-level "in" block.
struct ShaderInput {
	ShaderInput() = default;
	// Takes name, type, array size and a deep copy of the default value; the hint stays empty.
	ShaderInput(const ShaderInput &other);
	ShaderInput &operator=(const ShaderInput &) = delete;

	std::string name;
	std::string hint;
	ShaderType type = ShaderType::none;
	uint8_t array_size = 0;
	std::unique_ptr<ShaderSourceValue> default_value;
};

// The shader-wide inputs of a program; the position of an input is its index everywhere else.
struct ShaderVariableTable {
	std::vector<std::unique_ptr<ShaderInput>> inputs;
};

// Code of one stage: declarations and functions before main, and the body of main.
struct ShaderStageSource {
	std::string global;
	std::string source;
};

// A variable passed between the stages. Directions: 0 in, 1 out.
struct ShaderStageVariable {
	std::string name;
	ShaderType type = ShaderType::none;
	uint8_t vertex_direction = 1;
	uint8_t pixel_direction = 0;
};

struct ShaderVariant {
	ShaderStageSource stages[2]; // 0 vertex, 1 pixel
	std::vector<std::unique_ptr<ShaderStageVariable>> stage_variables;
	std::vector<std::string> required_extensions;
};

// Surface attribute bits.
enum ShaderSurfaceFlag : uint16_t {
	SurfaceBlendAlpha = 0x0001,
	SurfaceBlendAdditive = 0x0002,
	SurfaceNoZWrite = 0x0004,
	SurfaceNoZTest = 0x0008,
	SurfaceAlphaTest = 0x0010,
	SurfaceDoubleSided = 0x0020,
	SurfaceCastShadow = 0x0040,
	SurfaceReceiveShadow = 0x0080,
	SurfaceNoLight = 0x0100,
	SurfaceForceDepthFuncAlways = 0x0200,
};

// A parsed program. Always made with std::make_shared.
struct Shader : std::enable_shared_from_this<Shader> {
	// Gives `destination` this program's name and variable table (shared, not copied) and
	// appends a deep copy of variant `index`, which must exist.
	void CopyVariant(Shader &destination, uint8_t index) const;

	std::string name;
	std::shared_ptr<ShaderVariableTable> variables = std::make_shared<ShaderVariableTable>();
	std::vector<std::unique_ptr<ShaderVariant>> variants;
	uint16_t surface_flags = SurfaceCastShadow | SurfaceReceiveShadow;
	uint8_t surface_kind = 0; // bit 0 skinned, bit 1 terrain
	uint8_t alpha_threshold = 128;
};

// "Vertex" for stage 0, "Pixel" for stage 1.
std::string GetShaderStageName(uint8_t stage);

// Parses program text into an empty shader whose name is set. False when the top-level
// structure does not parse or a top-level "in" block has a malformed declaration.
bool ParseShaderSource(Shader &shader, std::string text);
// Appends the declarations of the top-level "in" blocks of a program file to the table.
bool LoadShaderInputs(const std::string &path, ShaderVariableTable &table);
// Adds the source's stage variables that the destination lacks (with their type) and copies
// both direction bytes of every one.
void CopyShaderVariables(ShaderVariant &destination, const ShaderVariant &source);

// Steps of the parser.

using ShaderKeyValueList = std::vector<std::pair<std::string, std::string>>;

struct ShaderScope {
	int kind = 0; // 0 brace body, 1 source body
	std::string name;
	std::string text;
	ShaderKeyValueList parameters;
	std::vector<std::unique_ptr<ShaderScope>> children;
};

struct ShaderDeclaration {
	std::string name;
	std::string type_name;
	std::string default_text;
	ShaderKeyValueList parameters;
	int32_t array_size = 0;
};

bool ParseShaderScopes(const char *begin, const char *end, std::vector<std::unique_ptr<ShaderScope>> &children);
bool ParseShaderDeclarations(const std::string &text, std::vector<ShaderDeclaration> &declarations);
bool ParseShaderInputs(const std::vector<ShaderDeclaration> &declarations, ShaderVariableTable &table);
bool ParseSurfaceAttributes(const std::string &text, Shader &shader);
bool ParseShaderVariant(const ShaderScope &scope, ShaderVariant &variant);
bool ParseVariantHead(const std::string &text, ShaderVariant &variant);
bool ParseStageVariables(const std::string &text, ShaderVariant &variant, uint8_t stage, uint8_t direction);
ShaderStageVariable &FindOrAddStageVariable(ShaderVariant &variant, const std::string &name, ShaderType type);
void ParseTextureParameters(const ShaderKeyValueList &parameters, ShaderInput &input);
std::string ExpandIncludeLines(const char *begin, const char *end);
// Line breaks and tabs removed, outer spaces trimmed.
void CleanBlockText(std::string &text);
ShaderKeyValueList ParseKeyValueList(const std::string &text, const std::string &item_separator,
	const std::string &pair_separator);

// Scanners over [p, end). Blanks are space, tab, CR and LF; comments are "//" to the line break
// and "/*" to "*/".
const char *SkipBlanksAndComments(const char *p, const char *end);
const char *FindTokenEnd(const char *p, const char *end, bool keep_dash);
const char *SkipToken(const char *p, const char *end, bool keep_dash);
// The character balancing the opening one at p; null when the range ends first.
const char *FindClosing(const char *p, const char *end, char open, char close);
const char *FindChar(const char *p, const char *end, char c, bool skip_groups);
const char *FindLineEnd(const char *p, const char *end);
const char *SkipLineBreak(const char *p, const char *end);
const char *FindStatementEnd(const char *p, const char *end);
const char *FindQuoteEnd(const char *p, const char *end);
const char *SkipBlockComment(const char *p, const char *end);
bool IsFloatLiteral(const char *p, const char *end);
bool IsUpperCaseLetter(char c);

} // namespace qn
