/*
 * Counts, finds and copies bits. ReadBits and WriteBits number positions from the lowest bit of
 * each byte but treat the first one as the value's highest bit, so both agree on the order.
 */
#include "foundation/bits.h"

#include <bit>

namespace qn {

uint32_t CountBits(uint32_t v) {
	uint32_t n = 0;
	for (int step = 0; step < 16; ++step, v >>= 2)
		n += (v & 1u) + ((v >> 1) & 1u);
	return n;
}

uint32_t CountSetBits(uint32_t v) {
	uint32_t n = 0;
	for (; v != 0; v &= v - 1)
		++n;
	return n;
}

// The builtin is undefined for zero, hence the separate 32.
uint32_t LowestSetBit(uint32_t v) { return v == 0 ? 32u : uint32_t(__builtin_ctz(v)); }

uint32_t ReadBits(const uint8_t *bytes, size_t offset, uint32_t count) {
	uint32_t result = 0;
	for (size_t pos = offset; pos < offset + count; ++pos)
		result = (result << 1) | ((bytes[pos >> 3] >> (pos & 7)) & 1u);
	return result;
}

uint8_t *WriteBits(uint8_t *bytes, size_t offset, uint32_t count, uint32_t value) {
	for (uint32_t i = 0; i < count; ++i) {
		const size_t pos = offset + i;
		const uint32_t shift = count - 1 - i;
		const uint32_t bit = shift < 32 ? (value >> shift) & 1u : 0u; // a value has 32 bits only
		// Bits are only ORed in, so the target range must be zero beforehand.
		bytes[pos >> 3] |= uint8_t(bit << (pos & 7));
	}
	return bytes + ((offset + count) >> 3);
}

int IsHostLittleEndian() { return std::endian::native == std::endian::little ? 1 : 0; }

} // namespace qn
