#pragma once

// Types of shader-language variables and their values: the text form a program or a material
// writes, and the form a compiled program holds.

#include <cstdint>
#include <memory>
#include <string>

#include "reflection/type_registry.h"

namespace qn {

class Renderer;
class Texture;
class Type;
class TypeRegistry;

enum class ShaderType : uint8_t {
	none = 0,
	int_ = 1,
	uint32_t_ = 2,
	float_ = 3,
	vec2 = 4,
	vec3 = 5,
	vec4 = 6,
	mat3 = 7,
	mat4 = 8,
	tex2D = 9,
	tex3D = 10,
	texCube = 11,
	texShadow = 12,
	texExternal = 13,
};
constexpr int kShaderTypeCount = 14;

enum class TextureUV : uint8_t { Clamp = 0, Repeat = 1, Mirror = 2 };
enum class TextureFilter : uint8_t { Nearest = 0, Linear = 1, Trilinear = 2, Anisotropic = 3 };

// How a texture value is sampled, packed into 16 bits: WrapU bits 0-1, WrapV 2-3, WrapW 4-5,
// MinFilter 8-11, MagFilter 12-15. New configurations clamp and filter linearly.
struct TextureUnitConfig {
	static constexpr uint16_t kInitial = 0x1100;

	TextureUV GetWrapU() const { return TextureUV(bits & 3); }
	TextureUV GetWrapV() const { return TextureUV((bits >> 2) & 3); }
	TextureUV GetWrapW() const { return TextureUV((bits >> 4) & 3); }
	TextureFilter GetMinFilter() const { return TextureFilter((bits >> 8) & 15); }
	TextureFilter GetMagFilter() const { return TextureFilter((bits >> 12) & 15); }
	void SetWrapU(TextureUV v) { set(0, 3, uint16_t(v)); }
	void SetWrapV(TextureUV v) { set(2, 3, uint16_t(v)); }
	void SetWrapW(TextureUV v) { set(4, 3, uint16_t(v)); }
	void SetMinFilter(TextureFilter f) { set(8, 15, uint16_t(f)); }
	void SetMagFilter(TextureFilter f) { set(12, 15, uint16_t(f)); }

	bool operator==(const TextureUnitConfig &other) const = default;

	uint16_t bits = kInitial;

private:
	void set(int shift, uint16_t mask, uint16_t value) {
		bits = uint16_t((bits & ~(mask << shift)) | ((value & mask) << shift));
	}
};

// One 32-bit data word of a value: an int (int and uint32_t types) or a float (the others).
union ShaderDataWord {
	int32_t i;
	float f;
};

// A value as written: numbers in text order, or a texture path and its sampling.
struct ShaderSourceValue {
	ShaderDataWord data[16] = {};
	std::string texture_path;
	TextureUnitConfig config;
};

// A value as a compiled program holds it: numbers, or the loaded texture and its sampling.
struct ShaderValue {
	ShaderDataWord data[16] = {};
	std::shared_ptr<Texture> texture;
	TextureUnitConfig config;
};

// The name of each type ("none", "int", "uint32_t", "float", "vec2" ... "texExternal").
std::string GetShaderTypeName(ShaderType type);
// tex2D, tex3D, texCube and texShadow: the types whose value is a texture path.
bool IsTextureType(ShaderType type);
// The type of that exact name among the values of the registered enum "ShaderType"; none when
// the name is not there.
ShaderType ShaderTypeFromName(const std::string &name);
// The registered enum type "ShaderType".
Type *GetShaderTypeRegistration(TypeRegistry &registry);

bool IsTrueText(const std::string &text);
bool IsFalseText(const std::string &text);

// Number reading as the text forms use it: an optional sign and decimal digits for integers
// (leading blanks skipped, the rest ignored), the longest floating-point prefix for floats. False
// when nothing readable starts the text or the number does not fit its type.
bool ReadIntText(const std::string &text, int32_t &out);
bool ReadFloatText(const std::string &text, float &out);
// A float with six decimals and a '.' whatever the process locale.
std::string FloatToFixedText(float value);

// Reads the text of a value of `type` into `value`. With raw_path the whole text is a texture
// path; otherwise the path stands between double quotes. An empty text changes nothing.
bool ShaderValueFromSource(const std::string &text, ShaderSourceValue &value, ShaderType type, bool raw_path);
// The text form of a value (numbers with six decimals).
std::string ShaderValueToSource(const ShaderSourceValue &value, ShaderType type, bool raw_path);

// "nearest", "trilinear" and "anisotropic"; Linear for every other text.
TextureFilter TextureFilterFromName(const std::string &name);

// The compiled form of a source value (zero when `value` is null); texture values load their
// texture through the renderer's cache.
void LoadShaderValue(ShaderValue &out, Renderer &renderer, ShaderType type, const ShaderSourceValue *value);

// Registers the enums "ShaderType", "TextureUV", "TextureFilter" and the structure
// "TextureUnitConfig" (the last three by RegisterTextureSamplingTypes, the first by
// RegisterShaderValueType).
void RegisterShaderTypes(TypeRegistry &registry);
void RegisterTextureSamplingTypes(TypeRegistry &registry);
void RegisterShaderValueType(TypeRegistry &registry);

} // namespace qn

QN_TYPE_NAME(qn::ShaderType, "ShaderType")
QN_TYPE_NAME(qn::TextureUV, "TextureUV")
QN_TYPE_NAME(qn::TextureFilter, "TextureFilter")
QN_TYPE_NAME(qn::TextureUnitConfig, "TextureUnitConfig")
