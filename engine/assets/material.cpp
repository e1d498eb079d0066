/*
 * Finds a material's values by name and compares materials by content. Lookups scan the list from
 * the front, and AddValue appends only when the name is not found, so names stay unique as long as
 * values are added through it alone. Material equality defers to value equality, where the type
 * decides which part of the content counts.
 */
#include "engine/assets/material.h"

namespace qn {

namespace {

// Number of float words compared for the float, vector and matrix types; 0 for the others.
int FloatWords(ShaderType type) {
	switch (type) {
	case ShaderType::float_: return 1;
	case ShaderType::vec2: return 2;
	case ShaderType::vec3: return 3;
	case ShaderType::vec4: return 4;
	case ShaderType::mat3: return 9;
	case ShaderType::mat4: return 16;
	default: return 0;
	}
}

} // namespace

Material::Value *Material::AddValue(const std::string &value_name, ShaderType type) {
	for (Value &value : values)
		if (value.name == value_name)
			return &value;
	Value &value = values.emplace_back();
	value.name = value_name;
	value.type = type;
	return &value;
}

Material::Value *Material::GetValue(const std::string &value_name) {
	for (Value &value : values)
		if (value.name == value_name)
			return &value;
	return nullptr;
}

const Material::Value *Material::GetValue(const std::string &value_name) const {
	// The cast is harmless because the other overload only reads.
	return const_cast<Material *>(this)->GetValue(value_name);
}

bool operator==(const Material::Value &a, const Material::Value &b) {
	if (a.name != b.name || a.type != b.type)
		return false;
	switch (a.type) {
	case ShaderType::none: return true;
	case ShaderType::int_:
	case ShaderType::uint32_t_: return a.data[0].i == b.data[0].i;
	case ShaderType::tex2D:
	case ShaderType::tex3D:
	case ShaderType::texCube:
	case ShaderType::texShadow:
	case ShaderType::texExternal: return a.texture_path == b.texture_path;
	default: break;
	}
	const int words = FloatWords(a.type);
	if (words == 0)
		return false; // a type number outside the enum has no content to compare
	// Float comparison makes 0.0 equal to -0.0, and a value holding a NaN unequal even to itself.
	// A mat3 compares data[0] to data[8].
	for (int i = 0; i < words; ++i)
		if (!(a.data[i].f == b.data[i].f))
			return false;
	return true;
}

bool operator==(const Material &a, const Material &b) {
	if (a.name != b.name || a.shader != b.shader || a.values.size() != b.values.size())
		return false;
	// The sizes were found equal above, so i is in range for both lists.
	for (size_t i = 0; i < a.values.size(); ++i)
		if (!(a.values[i] == b.values[i]))
			return false;
	return true;
}

} // namespace qn
