#pragma once

#include <cstddef>
#include <cstdint>

namespace qn {

// Number of set bits, two bits per step.
uint32_t CountBits(uint32_t v);
// Number of set bits, by clearing the lowest set bit until none is left.
uint32_t CountSetBits(uint32_t v);
// Index of the lowest set bit; 32 when v is 0.
uint32_t LowestSetBit(uint32_t v);

// Bit fields in a byte array; positions count from bit 0 (least significant) of byte 0 up.
// The first bit read becomes the most significant of the count bits. count is at most 32.
uint32_t ReadBits(const uint8_t *bytes, size_t offset, uint32_t count);
// ORs the count low bits of value into the positions from offset, most significant first
// (bits are only set, never cleared). Returns the address of the byte that holds the position
// offset + count.
uint8_t *WriteBits(uint8_t *bytes, size_t offset, uint32_t count, uint32_t value);

// 1 on a little-endian host, 0 on a big-endian one.
int IsHostLittleEndian();

} // namespace qn
