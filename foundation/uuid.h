#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>

namespace qn {

// 128-bit identifier, byte 0 first. The all-zero value is the nil identifier: the default
// value and the result of every failed parse.
class Uuid {
public:
	std::array<uint8_t, 16> bytes{};

	Uuid() = default;
	explicit Uuid(const std::array<uint8_t, 16> &b) : bytes(b) {}
	// 32 hexadecimal digits, or the 8-4-4-4-12 form with dashes; either case. Anything else
	// gives the nil identifier.
	explicit Uuid(const std::string &text);

	bool IsNil() const { return *this == Uuid(); }
	// 32 lowercase digits, or with dashes the 36-character 8-4-4-4-12 form.
	std::string ToString(bool dashes = true) const;

	// Lexicographic over the bytes as unsigned values, byte 0 first.
	auto operator<=>(const Uuid &) const = default;
	bool operator==(const Uuid &) const = default;
};

// A new random version-4 identifier (RFC 4122 variant), drawn from the operating system's
// random source. Returns the nil identifier, with an error logged, only if that source fails.
Uuid NewUuid();
Uuid UuidFromString(const std::string &text);
// The dashed form.
std::string to_string(const Uuid &uuid);

} // namespace qn
