#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qn {

// Substrings. Positions and lengths are bytes; a negative `from` counts from the end, a count of
// 0 means "to the end" and a negative count stops that many bytes before the end. Never fails.
std::string slice(const std::string &str, int32_t from, int32_t count);
std::string left(const std::string &str, int32_t n);
std::string right(const std::string &str, int32_t n);

// Trimming by a set of characters. trim_left, trim_right and strip leave a string made only of
// set characters unchanged; trim empties it.
std::string trim_left(const std::string &str, const std::string &set);
std::string trim_right(const std::string &str, const std::string &set);
std::string strip(const std::string &str, const std::string &set);
std::string trim(const std::string &str, const std::string &set);
// trim, then every inner run of set characters becomes `fill`.
std::string collapse_runs(const std::string &str, const std::string &fill, const std::string &set);

// Tests and affixes. Mode 1 compares bytes exactly; any other mode folds ASCII case.
bool contains(const std::string &str, const std::string &part);
bool starts_with(const std::string &str, const std::string &prefix, int32_t mode = 1);
bool ends_with(const std::string &str, const std::string &suffix, int32_t mode = 1);
std::string strip_prefix(const std::string &str, const std::string &prefix);
std::string strip_suffix(const std::string &str, const std::string &suffix);
// Glob match: '*', '?', '[set]' (no ranges, no negation) and '\' escapes; byte-wise and
// case-sensitive. A null text never matches.
bool match_wildcard(const char *text, const char *pattern);

// Splits at every `separator`; every occurrence of `strip` is removed from each piece. A
// separator at the very end adds no empty piece; an empty string gives one empty piece.
std::vector<std::string> split(const std::string &str, const std::string &separator, const std::string &strip);
// to_crlf: every "\n" becomes "\r\n"; otherwise every "\r\n" becomes "\n".
void normalize_eol(std::string &str, bool to_crlf);

// ASCII case over [start, end); end 0 stands for the length of the string.
std::string tolower(const std::string &str, uint32_t start = 0, uint32_t end = 0);
void tolower_inplace(std::string &str, uint32_t start = 0, uint32_t end = 0);
std::string toupper(const std::string &str, uint32_t start = 0, uint32_t end = 0);
void toupper_inplace(std::string &str, uint32_t start = 0, uint32_t end = 0);

// Validating conversions; invalid input throws utfcpp's exceptions (utf8::exception).
std::string wchar_to_utf8(const std::u16string &str);
std::string wchar_to_utf8(const char16_t *str);
std::u16string utf8_to_wchar(const std::string &str);
std::u32string utf8_to_utf32(const std::string &str);
std::string utf32_to_utf8(const std::u32string &str);

// Raw UTF-8 over NUL-terminated texts, without validation. A sequence cut short by the
// terminating NUL is never read past: it counts as one sequence and decodes as U+FFFD.
int utf8_sequence_length(const char *lead);
size_t utf8_count(const char *str);
int utf8_decode(const char *sequence, uint32_t &out);
int utf8_encode(uint32_t codepoint, char *out);
void utf8_to_codepoints(const char *str, std::vector<uint32_t> &out);

} // namespace qn
