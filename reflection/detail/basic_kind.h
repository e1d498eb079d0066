#pragma once

// The serializers' view of a type's single-value basic kind; not part of the type interface.

#include "reflection/type.h"

#include <cstdint>

namespace qn::detail {

struct BasicKindAccess {
	// 1 to 9 for Bool, Char, Short, Int, UnsignedChar, UnsignedShort, UnsignedInt, Float and
	// String; 0 for every other name hash.
	static uint8_t OfHash(uint32_t hash);
	static uint8_t Of(const Type &type) { return type.basic_kind; }
};

} // namespace qn::detail
