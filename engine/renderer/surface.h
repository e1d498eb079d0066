#pragma once

#include <cstdint>
#include <cstring>

namespace qn {

// An output surface of the renderer: 32 bytes whose first word is the native window (0 for an
// offscreen surface); the rest belongs to the back-end. Compared bytewise; all zero means no
// surface.
struct Surface {
	uintptr_t window = 0;
	uint8_t data[32 - sizeof(uintptr_t)] = {};

	bool IsEmpty() const { return *this == Surface(); }
	bool operator==(const Surface &o) const { return std::memcmp(this, &o, sizeof(Surface)) == 0; }
	bool operator!=(const Surface &o) const { return !(*this == o); }
};

static_assert(sizeof(Surface) == 32, "a surface is 32 bytes");

} // namespace qn
