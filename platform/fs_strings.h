#pragma once

// Small string helpers private to the file system sources (not installed, not for other code).

#include <string>
#include <vector>

namespace qn::fs_detail {

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// mode 1 compares bytes exactly, any other mode folds ASCII letters.
inline bool starts_with(const std::string &str, const std::string &prefix, int mode) {
	if (str.size() < prefix.size())
		return false;
	if (mode == 1)
		return str.compare(0, prefix.size(), prefix) == 0;
	for (size_t i = 0; i < prefix.size(); ++i)
		if (ascii_lower(str[i]) != ascii_lower(prefix[i]))
			return false;
	return true;
}

inline bool ends_with_exact(const std::string &str, const std::string &suffix) {
	return str.size() >= suffix.size() && str.compare(str.size() - suffix.size(), suffix.size(), suffix) == 0;
}

inline std::string strip_prefix(const std::string &str, const std::string &prefix) {
	return starts_with(str, prefix, 1) ? str.substr(prefix.size()) : str;
}

inline std::string strip_suffix(const std::string &str, const std::string &suffix) {
	return ends_with_exact(str, suffix) ? str.substr(0, str.size() - suffix.size()) : str;
}

// A string made only of set characters comes back unchanged.
inline std::string trim_left(const std::string &str, const std::string &set) {
	const size_t p = str.find_first_not_of(set);
	return p == std::string::npos ? str : str.substr(p);
}

inline std::string trim_right(const std::string &str, const std::string &set) {
	const size_t p = str.find_last_not_of(set);
	return p == std::string::npos ? str : str.substr(0, p + 1);
}

// A leading separator gives an empty first piece; a separator at the very end adds no piece.
inline std::vector<std::string> split(const std::string &str, const std::string &separator) {
	std::vector<std::string> pieces;
	pieces.reserve(8);
	size_t start = 0;
	for (;;) {
		const size_t p = separator.empty() ? std::string::npos : str.find(separator, start);
		if (p == std::string::npos) {
			pieces.push_back(str.substr(start));
			break;
		}
		pieces.push_back(str.substr(start, p - start));
		start = p + separator.size();
		if (start >= str.size())
			break;
	}
	return pieces;
}

// Glob match, byte-wise and case-sensitive: '*', '?', '[class]' (no ranges, no negation) and
// '\' escapes; one back-tracking point.
inline bool match_wildcard(const char *text, const char *pattern) {
	if (!text || !pattern)
		return false;
	const char *star_pattern = nullptr;
	const char *star_text = nullptr;
	for (;;) {
		const char c = *text;
		if (c == 0 && *pattern == 0)
			return true;
		bool ok = false;
		const char p = *pattern;
		if (p == '*') {
			star_pattern = ++pattern;
			star_text = text;
			continue;
		}
		if (p == '?') {
			if (c != 0) {
				++pattern;
				++text;
				ok = true;
			}
		} else if (p == '[') {
			const char *q = pattern + 1;
			bool member = false;
			for (;;) {
				if (*q == 0)
					return false;
				if (*q == ']')
					break;
				if (*q == '\\') {
					++q;
					if (*q == 0)
						return false;
				}
				if (*q == c && c != 0)
					member = true;
				++q;
			}
			if (member) {
				pattern = q + 1;
				++text;
				ok = true;
			}
		} else {
			const char *q = pattern;
			if (*q == '\\') {
				++q;
				if (*q == 0)
					return false;
			}
			if (*q != 0 && *q == c) {
				pattern = q + 1;
				++text;
				ok = true;
			}
		}
		if (!ok) {
			if (c == 0 || !star_pattern)
				return false;
			text = ++star_text;
			pattern = star_pattern;
		}
	}
}

} // namespace qn::fs_detail
