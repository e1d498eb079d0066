/*
 * Fills numbered markers in a text: each arg call turns its value into a string and substitutes it
 * for the next number's marker. The typed overloads all end in the string one, which alone
 * advances the number.
 */
#include "foundation/format.h"

#include <cstdio>
#include <sstream>

namespace qn {

namespace {

std::string unsigned_digits(uint32_t value) {
	char buffer[16];
	char *end = buffer + sizeof(buffer);
	char *p = end;
	// Digits come out lowest first, so they are written backwards; the do loop makes 0 give one
	// digit.
	do {
		*--p = char('0' + value % 10);
		value /= 10;
	} while (value != 0);
	return std::string(p, end);
}

std::string signed_digits(int32_t value) {
	// Negating in unsigned arithmetic also covers the minimum: -2147483648 gives 2147483648
	// without overflow.
	if (value < 0)
		return "-" + unsigned_digits(0u - static_cast<uint32_t>(value));
	return unsigned_digits(static_cast<uint32_t>(value));
}

} // namespace

int replace_all(std::string &text, const std::string &what, const std::string &with) {
	if (what.empty())
		return 0; // an empty search text would match everywhere; nothing is replaced
	int count = 0;
	size_t position = 0;
	for (;;) {
		const size_t found = text.find(what, position);
		if (found == std::string::npos)
			return count;
		text.replace(found, what.size(), with);
		// Resumes after the inserted text, so replacing "a" with "aa" ends.
		position = found + with.size();
		++count;
	}
}

std::string format_float(const char *fmt, float value) {
	char buffer[64];
	const int n = std::snprintf(buffer, sizeof(buffer), fmt, static_cast<double>(value));
	if (n < 0)
		return {};
	// The terminator needs a byte too, so a length of 64 already takes the heap path.
	if (static_cast<size_t>(n) < sizeof(buffer))
		return std::string(buffer, static_cast<size_t>(n));
	std::string big(static_cast<size_t>(n) + 1, '\0');
	std::snprintf(big.data(), big.size(), fmt, static_cast<double>(value));
	big.resize(static_cast<size_t>(n));
	return big;
}

std::string to_string(const void *ptr) {
	std::ostringstream out;
	out << ptr;
	return out.str();
}

format &format::arg(const std::string &value) {
	// The number is used up even when the text lacks its marker.
	const int32_t number = next++;
	replace_all(text, "%" + signed_digits(number), value);
	return *this;
}

format &format::arg(int32_t value) { return arg(signed_digits(value)); }

format &format::arg(int32_t value, int32_t width, char fill) {
	std::string digits = signed_digits(value);
	if (width > 0 && digits.size() < static_cast<size_t>(width))
		digits.insert(0, static_cast<size_t>(width) - digits.size(), fill);
	return arg(digits);
}

format &format::arg(uint32_t value) { return arg(unsigned_digits(value)); }
format &format::arg(uint16_t value) { return arg(unsigned_digits(value)); }
format &format::arg(uint8_t value) { return arg(unsigned_digits(value)); }
// A bare literal would be a char pointer, which also converts to const void *.
format &format::arg(bool value) { return arg(std::string(value ? "1" : "0")); }
format &format::arg(float value) { return arg(format_float("%f", value)); }
format &format::arg(const void *value) { return arg(to_string(value)); }

} // namespace qn
