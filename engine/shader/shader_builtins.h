#pragma once

// The variables every stage may use without declaring them: vertex attributes (ids 0-16) and
// engine uniforms (ids 17-69, uniform index = id - 17).

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/shader/shader_types.h"

namespace qn {

struct BuiltinShaderVariable {
	const char *name;
	ShaderType type;
	uint8_t array_size; // 0 for a plain variable
};

constexpr uint8_t kBuiltinCount = 70;
constexpr uint8_t kBuiltinAttributeCount = 17;
constexpr uint8_t kBuiltinUniformCount = kBuiltinCount - kBuiltinAttributeCount;

// The entry of built-in id 0-69.
const BuiltinShaderVariable &GetBuiltinVariable(uint8_t id);
// The name of built-in id 0-69.
std::string GetBuiltinAttributeName(uint8_t id);
// The name of built-in id index + 17 (index 0-52).
std::string GetBuiltinUniformName(uint8_t index);
// The index (0-52) of the built-in uniform called `name`; 0xff when none is.
uint8_t FindBuiltinUniform(std::string_view name);

} // namespace qn
