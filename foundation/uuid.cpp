/*
 * Converts identifiers between text and 16 bytes and draws random ones. Parsing first reduces both
 * accepted layouts to 32 bare digits, so one routine decodes them, and each failure returns a
 * fresh nil value instead of a partly filled one. Callers detect failure through IsNil, although
 * the text of a nil identifier parses to the same value.
 */
#include "foundation/uuid.h"

#include "foundation/detail/random_source.h"
#include "foundation/log.h"

#include <cerrno>
#include <cstring>

namespace qn {

namespace {

int HexValue(char c) {
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F') // the text is read as if lowered first
		return c - 'A' + 10;
	return -1;
}

// Reads the digits of text (dashes already removed) into 16 bytes; false on a non-digit.
bool ParseDigits(const char *digits, std::array<uint8_t, 16> &out) {
	for (size_t i = 0; i < 16; ++i) {
		const int hi = HexValue(digits[2 * i]);
		const int lo = HexValue(digits[2 * i + 1]);
		// Tested before the shift because HexValue marks a non-digit with -1. The pair "7f" gives
		// 7 and 15, hence 127.
		if (hi < 0 || lo < 0)
			return false;
		out[i] = uint8_t(hi << 4 | lo);
	}
	return true;
}

} // namespace

Uuid::Uuid(const std::string &text) : bytes(UuidFromString(text).bytes) {}

Uuid UuidFromString(const std::string &text) {
	Uuid u;
	char digits[32];
	if (text.size() == 32) {
		std::memcpy(digits, text.data(), 32);
	} else if (text.size() == 36) {
		size_t k = 0;
		// Four of the 36 places are dashes, so k ends at exactly 32.
		for (size_t i = 0; i < 36; ++i) {
			const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
			if (dash_place != (text[i] == '-'))
				return Uuid(); // a dash missing or out of place
			if (!dash_place)
				digits[k++] = text[i];
		}
	} else {
		return Uuid();
	}
	if (!ParseDigits(digits, u.bytes))
		return Uuid();
	return u;
}

std::string Uuid::ToString(bool dashes) const {
	static const char kDigits[] = "0123456789abcdef";
	std::string s;
	s.reserve(36);
	for (size_t i = 0; i < 16; ++i) {
		s += kDigits[bytes[i] >> 4];
		s += kDigits[bytes[i] & 0xF];
		// Two digits per byte put the dashes at text positions 8, 13, 18 and 23, where the parser
		// expects them.
		if (dashes && (i == 3 || i == 5 || i == 7 || i == 9))
			s += '-';
	}
	return s;
}

std::string to_string(const Uuid &uuid) { return uuid.ToString(true); }

Uuid NewUuid() {
	Uuid u;
	if (!detail::FillRandom(u.bytes.data(), u.bytes.size())) {
		error("Could not read the system random source for a new identifier", std::strerror(errno));
		return Uuid();
	}
	// Only the high half changes: 0xAB becomes 0x4B.
	u.bytes[6] = uint8_t((u.bytes[6] & 0x0F) | 0x40); // version 4
	u.bytes[8] = uint8_t((u.bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
	return u;
}

} // namespace qn
