/*
 * Converts shader values between text and 32-bit data words, and registers the shader and texture
 * sampling types for reflection. ShaderValueFromSource and ShaderValueToSource choose the form by
 * type and share VectorPrefix and VectorSize, so both directions agree on the vector layout. Type
 * names come from one table that also fills the registered enum. ShaderTypeFromName searches that
 * enum and not the table, so RegisterShaderValueType has to run on the global registry first.
 */
#include "engine/shader/shader_types.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "engine/shader/shader.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/string_utils.h"
#include "reflection/declare.h"

namespace qn {

namespace {

// Indexed by the numeric value of ShaderType, so the order must follow the enum. Renaming an entry
// also changes the name that ShaderTypeFromName accepts.
const char *const kShaderTypeNames[kShaderTypeCount] = {"none", "int", "uint32_t", "float", "vec2", "vec3", "vec4",
	"mat3", "mat4", "tex2D", "tex3D", "texCube", "texShadow", "texExternal"};

// Number of float words of the vector and matrix types; 0 for the others.
int VectorSize(ShaderType type) {
	switch (type) {
	case ShaderType::vec2: return 2;
	case ShaderType::vec3: return 3;
	case ShaderType::vec4: return 4;
	case ShaderType::mat3: return 9;
	case ShaderType::mat4: return 16;
	default: return 0;
	}
}

// "vec3(" for vec3, "mat4(" for mat4.
std::string VectorPrefix(ShaderType type) {
	switch (type) {
	case ShaderType::vec2: return "vec2(";
	case ShaderType::vec3: return "vec3(";
	case ShaderType::vec4: return "vec4(";
	case ShaderType::mat3: return "mat3(";
	// Any type not listed above ends here, so callers must pass a vector or matrix type.
	default: return "mat4(";
	}
}

bool ParseVectorSource(const std::string &text, ShaderSourceValue &value, ShaderType type) {
	const std::string prefix = VectorPrefix(type);
	if (!starts_with(text, prefix) || !ends_with(text, ")") || text.size() < prefix.size() + 1)
		return false;
	// For "vec2(1, 2)" this takes 10 - 5 - 1 = 4 characters: "1, 2".
	const std::string inner = text.substr(prefix.size(), text.size() - prefix.size() - 1);
	const std::vector<std::string> pieces = split(inner, ",", "");
	// The count has to match exactly; vec3(1) is refused and not spread over three components.
	if (static_cast<int>(pieces.size()) != VectorSize(type))
		return false;
	// Words are stored as they are read, so when the third number is bad the first two have
	// already been changed.
	for (size_t i = 0; i < pieces.size(); ++i) {
		std::string piece = pieces[i];
		CleanBlockText(piece);
		if (!ReadFloatText(piece, value.data[i].f))
			return false;
	}
	return true;
}

// Accessors of the TextureUnitConfig properties for the reflected structure.
template <auto Get, auto Set, typename V> struct ConfigAccessor {
	// Get and Set are member function pointers fixed at compile time. Reflection goes through them
	// because a setting packed into a few bits has no address of its own.
	static V read(const TextureUnitConfig &c) { return (c.*Get)(); }
	static void write(TextureUnitConfig &c, const V &v) { (c.*Set)(v); }
};

} // namespace

std::string GetShaderTypeName(ShaderType type) {
	const auto index = static_cast<uint8_t>(type);
	return index < kShaderTypeCount ? kShaderTypeNames[index] : std::string();
}

// texExternal gives false, and the text conversions below have no path form for it either.
bool IsTextureType(ShaderType type) {
	return type == ShaderType::tex2D || type == ShaderType::tex3D || type == ShaderType::texCube ||
	       type == ShaderType::texShadow;
}

Type *GetShaderTypeRegistration(TypeRegistry &registry) {
	static const std::string name("ShaderType");
	return registry.GetType(name);
}

ShaderType ShaderTypeFromName(const std::string &name) {
	if (!g_type_registry)
		return ShaderType::none;
	const Type *type = GetShaderTypeRegistration(*g_type_registry);
	const auto it = type->enum_values.find(name);
	// The lower bound sends "none" the same way as an unknown name. The upper bound keeps a
	// registered number outside the enum from being cast.
	if (it == type->enum_values.end() || it->second <= 0 || it->second >= kShaderTypeCount)
		return ShaderType::none;
	return static_cast<ShaderType>(it->second);
}

bool IsTrueText(const std::string &text) { return text == "true" || text == "True" || text == "TRUE" || text == "1"; }

bool IsFalseText(const std::string &text) {
	return text == "false" || text == "False" || text == "FALSE" || text == "0";
}

bool ReadIntText(const std::string &text, int32_t &out) {
	const char *begin = text.c_str();
	char *stop = nullptr;
	// strtol reports overflow through errno but does not clear it, so an older ERANGE would make a
	// good number fail.
	errno = 0;
	const long value = std::strtol(begin, &stop, 10);
	// Where long has 64 bits, 3000000000 is read without ERANGE and only the comparison with
	// INT32_MAX rejects it. On failure out keeps its value.
	if (stop == begin || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
		return false;
	out = static_cast<int32_t>(value);
	return true;
}

bool ReadFloatText(const std::string &text, float &out) {
	// std::from_chars reads the same decimal form whatever the process locale, where strtof
	// would stop at the '.' under a locale with a decimal comma.
	const char *p = text.c_str();
	const char *end = p + text.size();
	// std::from_chars skips neither leading blanks nor a plus sign, so both are stepped over by
	// hand.
	while (p < end && std::isspace(static_cast<unsigned char>(*p)))
		++p;
	// A plus directly before a minus stays in place, which makes "+-1" fail instead of reading as
	// -1.
	if (p < end && *p == '+' && (end - p < 2 || p[1] != '-'))
		++p;
	float value = 0.0f;
	const auto result = std::from_chars(p, end, value, std::chars_format::general);
	if (result.ec != std::errc() || result.ptr == p)
		return false;
	out = value;
	return true;
}

std::string FloatToFixedText(float value) {
	// Six decimals as "%f" gives them in the C locale, but never with a decimal comma.
	// The largest float takes 39 digits before the point.
	char buffer[64];
	// The longest result is a sign, 39 digits, the point and 6 decimals, 47 characters in all.
	// std::to_chars writes no closing zero, so result.ptr marks the end of the text.
	const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
	return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string();
}

bool ShaderValueFromSource(const std::string &text, ShaderSourceValue &value, ShaderType type, bool raw_path) {
	// True does not mean that a value was stored: an empty text keeps the earlier numbers or
	// texture path, with raw_path too.
	if (text.empty() || type == ShaderType::none)
		return true;
	switch (type) {
	case ShaderType::int_:
	case ShaderType::uint32_t_: return ReadIntText(text, value.data[0].i);
	case ShaderType::float_: return ReadFloatText(text, value.data[0].f);
	case ShaderType::vec2:
	case ShaderType::vec3:
	case ShaderType::vec4:
	case ShaderType::mat3:
	case ShaderType::mat4: return ParseVectorSource(text, value, type);
	case ShaderType::tex2D:
	case ShaderType::tex3D:
	case ShaderType::texCube:
	case ShaderType::texShadow:
		if (raw_path) {
			value.texture_path = text;
			return true;
		}
		if (text.front() != '"' || text.back() != '"')
			return false;
		// A lone quote passes the test above as both first and last character and becomes an empty
		// path.
		value.texture_path = text.size() < 2 ? std::string() : text.substr(1, text.size() - 2);
		return true;
	default:
		warn(format("Parsing shader value of type %1 is not implemented").arg(GetShaderTypeName(type)), "");
		return false;
	}
}

std::string ShaderValueToSource(const ShaderSourceValue &value, ShaderType type, bool raw_path) {
	switch (type) {
	case ShaderType::int_:
	case ShaderType::uint32_t_: return std::to_string(value.data[0].i);
	case ShaderType::float_: return FloatToFixedText(value.data[0].f);
	case ShaderType::vec2:
	case ShaderType::vec3:
	case ShaderType::vec4:
	case ShaderType::mat3:
	case ShaderType::mat4: {
		// A vec2 of 1 and 0.5 becomes "vec2(1.000000, 0.500000)", which ParseVectorSource takes
		// back.
		std::string text = VectorPrefix(type);
		for (int i = 0; i < VectorSize(type); ++i) {
			if (i)
				text += ", ";
			text += FloatToFixedText(value.data[i].f);
		}
		return text + ")";
	}
	case ShaderType::tex2D:
	case ShaderType::tex3D:
	case ShaderType::texCube:
	// Quotes inside the path are not escaped; reading strips just the outer pair, so they survive
	// the round trip.
	case ShaderType::texShadow: return raw_path ? value.texture_path : "\"" + value.texture_path + "\"";
	default: return {};
	}
}

TextureFilter TextureFilterFromName(const std::string &name) {
	if (name == "nearest")
		return TextureFilter::Nearest;
	if (name == "trilinear")
		return TextureFilter::Trilinear;
	if (name == "anisotropic")
		return TextureFilter::Anisotropic;
	// "linear" needs no test of its own. The comparison is case-sensitive, so "Nearest", the
	// spelling of the registered enum, also ends here.
	return TextureFilter::Linear;
}

void RegisterTextureSamplingTypes(TypeRegistry &registry) {
	Type *uv = DeclareEnumType<TextureUV>(registry, "qn::TextureUV");
	// These numbers repeat those of TextureUV and TextureFilter, so a new enumerator has to be
	// added in both places.
	uv->AddEnumValue("Clamp", 0)->AddEnumValue("Repeat", 1)->AddEnumValue("Mirror", 2);
	Type *filter = DeclareEnumType<TextureFilter>(registry, "qn::TextureFilter");
	filter->AddEnumValue("Nearest", 0)->AddEnumValue("Linear", 1)->AddEnumValue("Trilinear", 2);
	filter->AddEnumValue("Anisotropic", 3);

	using C = TextureUnitConfig;
	Type *config = registry.DeclareType<C>();
	config->SetNativeName("qn::TextureUnitConfig");
	// The defaults are what a new configuration holds, so a reflected write leaves out the
	// settings nobody changed.
	const C initial;
	// With the initial bits 0x1100 the three wrap modes read 0, Clamp, and both filters read 1,
	// Linear.
	config->AddFieldWithDefault("WrapU",
		new ClassProperty<C, TextureUV, ConfigAccessor<&C::GetWrapU, &C::SetWrapU, TextureUV>>(), initial.GetWrapU());
	config->AddFieldWithDefault("WrapV",
		new ClassProperty<C, TextureUV, ConfigAccessor<&C::GetWrapV, &C::SetWrapV, TextureUV>>(), initial.GetWrapV());
	config->AddFieldWithDefault("WrapW",
		new ClassProperty<C, TextureUV, ConfigAccessor<&C::GetWrapW, &C::SetWrapW, TextureUV>>(), initial.GetWrapW());
	config->AddFieldWithDefault("MinFilter",
		new ClassProperty<C, TextureFilter, ConfigAccessor<&C::GetMinFilter, &C::SetMinFilter, TextureFilter>>(),
		initial.GetMinFilter());
	config->AddFieldWithDefault("MagFilter",
		new ClassProperty<C, TextureFilter, ConfigAccessor<&C::GetMagFilter, &C::SetMagFilter, TextureFilter>>(),
		initial.GetMagFilter());
}

void RegisterShaderValueType(TypeRegistry &registry) {
	Type *shader_type = DeclareEnumType<ShaderType>(registry, "qn::ShaderType");
	// The table index is the registered number, so "vec3" gets 5, as in the enum.
	for (int i = 0; i < kShaderTypeCount; ++i)
		shader_type->AddEnumValue(kShaderTypeNames[i], i);
}

void RegisterShaderTypes(TypeRegistry &registry) {
	RegisterShaderValueType(registry);
	RegisterTextureSamplingTypes(registry);
}

} // namespace qn
