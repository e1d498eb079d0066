#pragma once

// Bit sets as the evdev ioctls fill them: arrays of unsigned long, bit n in word n / bits-per-word.

#include <cstddef>

namespace qn {

constexpr size_t evdev_bits_per_long = sizeof(unsigned long) * 8;

// Words needed for a set of `bits` bits.
constexpr size_t evdev_longs_for(size_t bits) { return (bits + evdev_bits_per_long - 1) / evdev_bits_per_long; }

// Whether `bit` is set; bits outside the set read as clear.
template <size_t N>
bool evdev_test_bit(const unsigned long (&bits)[N], int bit) {
	if (bit < 0 || static_cast<size_t>(bit) >= N * evdev_bits_per_long)
		return false;
	return (bits[static_cast<size_t>(bit) / evdev_bits_per_long] >> (static_cast<size_t>(bit) % evdev_bits_per_long)) & 1ul;
}

} // namespace qn
