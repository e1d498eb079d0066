#pragma once

#include <cstdint>
#include <string>

namespace qn {

// Replaces every occurrence of `what` in `text` by `with`, left to right; text just inserted is
// not searched again within the same call. Returns the number of replacements.
int replace_all(std::string &text, const std::string &what, const std::string &with);

// Writes `value` widened to double with a printf-style format ("%f").
std::string format_float(const char *fmt, float value);

// The text a standard output string stream writes for a pointer.
std::string to_string(const void *ptr);

// Message builder with numbered placeholders "%1".."%9": each arg() call fills the next number.
class format {
public:
	format(const char *pattern) : text(pattern ? pattern : "") {}

	format &arg(const std::string &value);
	format &arg(const char *value) { return arg(std::string(value ? value : "")); }
	format &arg(int32_t value);
	format &arg(int32_t value, int32_t width, char fill);
	format &arg(uint32_t value);
	format &arg(uint16_t value);
	format &arg(uint8_t value);
	format &arg(bool value);
	format &arg(float value);
	format &arg(const void *value);

	operator const std::string &() const { return text; }
	const std::string &str() const { return text; }

	std::string text;
	int32_t next = 1;
};

} // namespace qn
