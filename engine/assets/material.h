#pragma once

// The CPU-side material: the surface shader that draws it and named values for that shader's
// variables.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/shader/shader_types.h"

namespace qn {

struct Material {
	// One named value. Its content is a shader source value (number words, texture path and
	// sampling), so that the shader language's text conversion reads and writes it directly.
	struct Value : ShaderSourceValue {
		std::string name;
		ShaderType type = ShaderType::none;
	};

	// The value called name (unchanged, whatever its type), or a new one of that name and type
	// appended. The pointer is valid until the next value is added.
	Value *AddValue(const std::string &value_name, ShaderType type);
	// The first value of exactly that name, or null.
	Value *GetValue(const std::string &value_name);
	const Value *GetValue(const std::string &value_name) const;

	std::string name;
	std::string shader;
	std::vector<Value> values;
};

// Values are equal when name and type are, and then: integers by word 0; floats, vectors and
// matrices word by word as floats (a NaN is never equal); the texture types and texExternal by
// their path only (not their sampling); none by name and type alone.
bool operator==(const Material::Value &a, const Material::Value &b);
// Same name, shader and values in the same order.
bool operator==(const Material &a, const Material &b);

} // namespace qn
