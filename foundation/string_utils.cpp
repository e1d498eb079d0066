/*
 * Cuts, trims, compares, matches, splits and re-encodes strings, counting in bytes except where
 * UTF-8 is decoded. The prefix and suffix tests share one byte comparison, which the affix
 * stripping reuses. UTF-8 takes two separate paths: the string conversions go through utfcpp and
 * throw on malformed input, while the pointer-based functions step through the text with
 * utf8_decode and stop at the NUL. No state is kept between calls.
 */
#include "foundation/string_utils.h"

#include "foundation/format.h"

#include <algorithm>
#include <iterator>
#include <utf8.h>

namespace qn {

namespace {

// ASCII letters alone change, so the bytes of multi-byte UTF-8 characters, all 0x80 or above,
// compare exactly even when case is folded.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_bytes(const char *a, const char *b, size_t n, int32_t mode) {
	for (size_t i = 0; i < n; ++i) {
		if (mode == 1 ? a[i] != b[i] : fold(a[i]) != fold(b[i]))
			return false;
	}
	return true;
}

// The range [start, end) clamped to the string.
void case_range(const std::string &str, uint32_t &start, uint32_t &end) {
	const uint32_t size = static_cast<uint32_t>(str.size());
	// With the default 0, 0 the range is the whole string; a start past the end collapses to an
	// empty range, so callers can index without further checks.
	if (end == 0 || end > size)
		end = size;
	if (start > end)
		start = end;
}

} // namespace

std::string slice(const std::string &str, int32_t from, int32_t count) {
	// 64-bit so that extreme arguments cannot overflow.
	const int64_t length = static_cast<int64_t>(str.size());
	int64_t start = from < 0 ? from + length : from;
	if (start < 0)
		start = 0;
	// A start past the end makes this negative, so n is too and the early return keeps substr from
	// throwing. For "abcdef" from 1, rest is 5 and a count of -2 wants 3 bytes: "bcd".
	const int64_t rest = length - start;
	const int64_t wanted = count == 0 ? rest : (count < 0 ? count + rest : count);
	const int64_t n = std::min(rest, wanted);
	if (n <= 0)
		return {};
	return str.substr(static_cast<size_t>(start), static_cast<size_t>(n));
}

// An n of 0 reaches slice as "to the end" and so returns the whole string; a negative n drops that
// many bytes from the end.
std::string left(const std::string &str, int32_t n) { return slice(str, 0, n); }

std::string right(const std::string &str, int32_t n) {
	// -n of the most negative value is not representable; it asks for more than any string has.
	return slice(str, n == INT32_MIN ? INT32_MAX : -n, 0);
}

std::string trim_left(const std::string &str, const std::string &set) {
	const size_t first = str.find_first_not_of(set);
	return first == std::string::npos ? str : str.substr(first);
}

std::string trim_right(const std::string &str, const std::string &set) {
	const size_t last = str.find_last_not_of(set);
	return last == std::string::npos ? str : str.substr(0, last + 1);
}

std::string strip(const std::string &str, const std::string &set) { return trim_left(trim_right(str, set), set); }

std::string trim(const std::string &str, const std::string &set) {
	const size_t first = str.find_first_not_of(set);
	if (first == std::string::npos)
		return {};
	const size_t last = str.find_last_not_of(set);
	return str.substr(first, last - first + 1);
}

std::string collapse_runs(const std::string &str, const std::string &fill, const std::string &set) {
	std::string text = trim(str, set);
	if (set.empty())
		return text;
	size_t position = text.find_first_of(set);
	while (position != std::string::npos) {
		size_t end = text.find_first_not_of(set, position);
		if (end == std::string::npos)
			end = text.size();
		text.replace(position, end - position, fill);
		// Continues after the inserted text: a fill that itself holds set characters, such as one
		// space for runs of spaces, would otherwise be found again without end.
		position += fill.size();
		if (position >= text.size())
			break;
		position = text.find_first_of(set, position);
	}
	return text;
}

bool contains(const std::string &str, const std::string &part) { return str.find(part) != std::string::npos; }

bool starts_with(const std::string &str, const std::string &prefix, int32_t mode) {
	return str.size() >= prefix.size() && equal_bytes(str.data(), prefix.data(), prefix.size(), mode);
}

bool ends_with(const std::string &str, const std::string &suffix, int32_t mode) {
	return str.size() >= suffix.size() &&
		equal_bytes(str.data() + str.size() - suffix.size(), suffix.data(), suffix.size(), mode);
}

std::string strip_prefix(const std::string &str, const std::string &prefix) {
	return starts_with(str, prefix, 1) ? str.substr(prefix.size()) : str;
}

std::string strip_suffix(const std::string &str, const std::string &suffix) {
	return ends_with(str, suffix, 1) ? str.substr(0, str.size() - suffix.size()) : str;
}

// Walks both strings together; on a mismatch it goes back to the latest '*' and lets it take one
// more byte. For "aab" against "*ab", the star first takes nothing, 'b' fails against the second
// 'a', then the star takes one 'a' and the rest matches.
bool match_wildcard(const char *text, const char *pattern) {
	if (!text || !pattern)
		return false;
	const char *t = text;
	const char *p = pattern;
	// The single back-tracking point: just after the last '*' and the text position it took.
	const char *star_pattern = nullptr;
	const char *star_text = nullptr;
	for (;;) {
		const char c = *t;
		if (c == 0 && *p == 0)
			return true;
		bool mismatch = false;
		if (*p == '*') {
			star_pattern = ++p;
			star_text = t;
			continue;
		}
		if (*p == '?') {
			if (c == 0) {
				mismatch = true;
			} else {
				++t;
				++p;
			}
		} else if (*p == '[') {
			// The class is read to its ']' even after a hit, because p must continue behind it.
			// The first unescaped ']' closes it, so "[]" matches no character.
			const char *q = p + 1;
			bool member = false;
			for (;;) {
				if (*q == 0)
					return false; // the class never closes
				if (*q == ']')
					break;
				if (*q == '\\' && *++q == 0)
					return false;
				if (c != 0 && *q == c)
					member = true;
				++q;
			}
			if (member) {
				++t;
				p = q + 1;
			} else {
				mismatch = true;
			}
		} else {
			char literal = *p;
			const char *next = p + 1;
			if (literal == '\\') {
				if (p[1] == 0)
					return false; // nothing left to escape
				literal = p[1];
				next = p + 2;
			}
			// At the pattern's end with text left, the literal is 0 and never equals c.
			if (*p != 0 && c != 0 && literal == c) {
				++t;
				p = next;
			} else {
				mismatch = true;
			}
		}
		if (mismatch) {
			// With the text used up, a star has nothing more to take. A trailing '*' succeeds
			// through here: the pattern's end mismatches and the star grows byte by byte until
			// both strings are at their end.
			if (c == 0 || !star_pattern)
				return false;
			t = ++star_text;
			p = star_pattern;
		}
	}
}

std::vector<std::string> split(const std::string &str, const std::string &separator, const std::string &strip) {
	std::vector<std::string> pieces;
	pieces.reserve(8);
	auto add = [&](std::string piece) {
		// Removal happens after the cut, so it cannot create or destroy separators, and a piece it
		// empties is still added.
		if (!strip.empty())
			replace_all(piece, strip, "");
		pieces.push_back(std::move(piece));
	};
	if (separator.empty()) {
		add(str); // nothing to split at: the whole string is one piece
		return pieces;
	}
	size_t start = 0;
	for (;;) {
		const size_t found = str.find(separator, start);
		if (found == std::string::npos) {
			add(str.substr(start));
			return pieces;
		}
		add(str.substr(start, found - start));
		// "a,b,," cut at "," gives "a", "b" and one empty piece: the last separator ends the
		// string and the function returns without another.
		start = found + separator.size();
		if (start >= str.size())
			return pieces;
	}
}

void normalize_eol(std::string &str, bool to_crlf) {
	if (to_crlf)
		replace_all(str, "\n", "\r\n");
	else
		replace_all(str, "\r\n", "\n");
}

void tolower_inplace(std::string &str, uint32_t start, uint32_t end) {
	case_range(str, start, end);
	for (uint32_t i = start; i < end; ++i)
		if (str[i] >= 'A' && str[i] <= 'Z')
			str[i] = static_cast<char>(str[i] - 'A' + 'a');
}

void toupper_inplace(std::string &str, uint32_t start, uint32_t end) {
	case_range(str, start, end);
	for (uint32_t i = start; i < end; ++i)
		if (str[i] >= 'a' && str[i] <= 'z')
			str[i] = static_cast<char>(str[i] - 'a' + 'A');
}

std::string tolower(const std::string &str, uint32_t start, uint32_t end) {
	std::string copy = str;
	tolower_inplace(copy, start, end);
	return copy;
}

std::string toupper(const std::string &str, uint32_t start, uint32_t end) {
	std::string copy = str;
	toupper_inplace(copy, start, end);
	return copy;
}

std::string wchar_to_utf8(const std::u16string &str) {
	std::string out;
	out.reserve(str.size());
	utf8::utf16to8(str.begin(), str.end(), std::back_inserter(out));
	return out;
}

std::string wchar_to_utf8(const char16_t *str) {
	return str ? wchar_to_utf8(std::u16string(str)) : std::string();
}

std::u16string utf8_to_wchar(const std::string &str) {
	std::u16string out;
	out.reserve(str.size());
	utf8::utf8to16(str.begin(), str.end(), std::back_inserter(out));
	return out;
}

std::u32string utf8_to_utf32(const std::string &str) {
	std::u32string out;
	out.reserve(str.size());
	utf8::utf8to32(str.begin(), str.end(), std::back_inserter(out));
	return out;
}

std::string utf32_to_utf8(const std::u32string &str) {
	std::string out;
	out.reserve(str.size());
	utf8::utf32to8(str.begin(), str.end(), std::back_inserter(out));
	return out;
}

int utf8_sequence_length(const char *lead) {
	const unsigned char c = static_cast<unsigned char>(*lead);
	if (c >= 0xF0 && c <= 0xF7)
		return 4;
	if (c >= 0xE0 && c <= 0xEF)
		return 3;
	if (c >= 0xC0 && c <= 0xDF)
		return 2;
	// ASCII, stray continuation bytes and 0xF8 and above step by one, so a scan moves forward on
	// malformed text too.
	return 1;
}

// On the NUL itself this returns 1, so a loop must test for the terminator before calling, as
// utf8_count does.
int utf8_decode(const char *sequence, uint32_t &out) {
	const int length = utf8_sequence_length(sequence);
	const unsigned char lead = static_cast<unsigned char>(sequence[0]);
	// XOR removes the length marker from the lead byte, and each further byte adds six bits: E2 82
	// AC gives 2, then 0x82, then 0x20AC.
	uint32_t value = length == 4 ? (lead ^ 0xF0u) : length == 3 ? (lead ^ 0xE0u) : length == 2 ? (lead ^ 0xC0u) : lead;
	for (int i = 1; i < length; ++i) {
		const unsigned char byte = static_cast<unsigned char>(sequence[i]);
		if (byte == 0) {
			// Cut short by the end of the text: stop before the NUL.
			out = 0xFFFD;
			return i;
		}
		value = (value << 6) | (byte ^ 0x80u);
	}
	out = value;
	return length;
}

size_t utf8_count(const char *str) {
	if (!str)
		return 0;
	size_t count = 0;
	uint32_t ignored = 0;
	while (*str) {
		str += utf8_decode(str, ignored);
		++count;
	}
	return count;
}

// The caller provides room for up to four bytes; no NUL is written. 0xE9 becomes C3 A9.
int utf8_encode(uint32_t cp, char *out) {
	auto byte = [](uint32_t v) { return static_cast<char>(static_cast<unsigned char>(v)); };
	if (cp < 0x80) {
		out[0] = byte(cp);
		return 1;
	}
	if (cp < 0x800) {
		out[0] = byte(0xC0 | (cp >> 6));
		out[1] = byte(0x80 | (cp & 0x3F));
		return 2;
	}
	// Replaced before the three-byte test, because U+FFFD takes three bytes.
	if (cp > 0x10FFFF)
		cp = 0xFFFD;
	if (cp < 0x10000) {
		out[0] = byte(0xE0 | (cp >> 12));
		out[1] = byte(0x80 | ((cp >> 6) & 0x3F));
		out[2] = byte(0x80 | (cp & 0x3F));
		return 3;
	}
	out[0] = byte(0xF0 | (cp >> 18));
	out[1] = byte(0x80 | ((cp >> 12) & 0x3F));
	out[2] = byte(0x80 | ((cp >> 6) & 0x3F));
	out[3] = byte(0x80 | (cp & 0x3F));
	return 4;
}

void utf8_to_codepoints(const char *str, std::vector<uint32_t> &out) {
	if (!str)
		return;
	while (*str) {
		uint32_t cp = 0;
		str += utf8_decode(str, cp);
		// Appends without clearing, so earlier contents of out stay in front.
		out.push_back(cp);
	}
}

} // namespace qn
