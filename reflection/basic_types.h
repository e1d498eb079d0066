#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reflection/type_registry.h"

namespace qn {

// Value types registered as "None", "Function" and "CFunction".
struct none {
	bool operator==(const none &) const { return true; }
};
struct func {
	std::string name;
	bool operator==(const func &) const = default;
};
struct cfunc {
	std::string name;
	bool operator==(const cfunc &) const = default;
};

} // namespace qn

QN_TYPE_NAME(bool, "Bool")
QN_TYPE_NAME(int8_t, "Char")
QN_TYPE_NAME(int16_t, "Short")
QN_TYPE_NAME(int32_t, "Int")
QN_TYPE_NAME(uint8_t, "UnsignedChar")
QN_TYPE_NAME(uint16_t, "UnsignedShort")
QN_TYPE_NAME(uint32_t, "UnsignedInt")
QN_TYPE_NAME(float, "Float")
QN_TYPE_NAME(std::string, "String")
QN_TYPE_NAME(qn::none, "None")
QN_TYPE_NAME(qn::func, "Function")
QN_TYPE_NAME(qn::cfunc, "CFunction")
QN_TYPE_NAME(std::vector<int8_t>, "CharVector")
QN_TYPE_NAME(std::vector<int16_t>, "ShortVector")
QN_TYPE_NAME(std::vector<int32_t>, "IntVector")
QN_TYPE_NAME(std::vector<uint8_t>, "UnsignedCharVector")
QN_TYPE_NAME(std::vector<uint16_t>, "UnsignedShortVector")
QN_TYPE_NAME(std::vector<uint32_t>, "UnsignedIntVector")
QN_TYPE_NAME(std::vector<float>, "FloatVector")
QN_TYPE_NAME(std::vector<std::string>, "StringVector")

namespace qn {

// Declares the twelve basic types (Bool ... CFunction) with their factories and sizes.
void RegisterBasicTypes(TypeRegistry *registry);
// Declares the eight sequence types of the basic scalars and strings ("CharVector" ...).
void RegisterBasicVectorTypes(TypeRegistry *registry);

} // namespace qn
