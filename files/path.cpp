/*
 * Rewrites, splits and compares paths purely as text, without asking the file system whether
 * anything exists. CleanPath brings a path to one spelling; PathStartsWith and the two strip
 * functions run it on both arguments, so differently written paths still match, while
 * StaysBelowRoot expects its caller to have done so. The extension and file name functions scan
 * the raw text backwards from its end instead.
 */
#include "files/path.h"

#include "foundation/format.h"
#include "foundation/string_utils.h"

#include <climits>

namespace qn {

namespace {

// Cancels every piece that is followed by "..", the first such pair first, until none is left.
// A stack gives the same result as repeated first-pair removal in one pass.
std::string ResolveParentFolders(const std::string &path) {
	const std::vector<std::string> pieces = split(path, "/", "");
	if (pieces.size() < 2)
		return path;
	std::vector<std::string> kept;
	kept.reserve(pieces.size());
	for (const auto &piece : pieces) {
		// A ".." with nothing before it but other ".." pieces has no folder to cancel and stays:
		// "a/../../b" gives "../b".
		if (piece == ".." && !kept.empty() && kept.back() != "..")
			kept.pop_back();
		else
			kept.push_back(piece);
	}
	return join(kept.begin(), kept.end(), "/");
}

} // namespace

std::string CleanPath(const std::string &path) {
	std::string q = path;
	if (q.size() > 2 && q[1] == ':')
		tolower_inplace(q, 0, 1);
	// Noted before the backslashes turn into '/', since afterwards "\\srv" and "//srv" look alike.
	const bool network = q.size() >= 2 && q[0] == '\\' && q[1] == '\\';
	for (char &c : q)
		if (c == '\\')
			c = '/';
	while (replace_all(q, "//", "/") > 0) {
	}
	// One pass can leave a match behind because neighbours share a slash, as in "a/././b", hence
	// the loop.
	while (replace_all(q, "/./", "/") > 0) {
	}
	// The collapsing above left one '/' of the two, and substr(1) drops it: "/srv/x" becomes
	// "\\srv/x".
	if (network)
		q = "\\\\" + q.substr(1);
	if (q.size() >= 2 && q[0] == '.' && q[1] == '/')
		q.erase(0, 2);
	return ResolveParentFolders(q);
}

std::string join(std::vector<std::string>::const_iterator first, std::vector<std::string>::const_iterator last,
	const std::string &separator) {
	std::string result;
	for (auto it = first; it != last; ++it) {
		if (it != first)
			result += separator;
		result += *it;
	}
	return result;
}

std::string PathJoin(const std::vector<std::string> &parts) {
	std::vector<std::string> kept;
	for (const auto &part : parts)
		if (!part.empty())
			kept.push_back(trim_right(trim_left(part, "/"), "/"));
	return join(kept.begin(), kept.end(), "/");
}

std::string GetFileExtension(const std::string &path) {
	// Stops before index 0, so a leading dot starts no extension: ".cfg" yields an empty result.
	for (size_t i = path.size(); i-- > 1;)
		if (path[i] == '.')
			return path.substr(i + 1);
	return {};
}

bool HasFileExtension(const std::string &path) { return !GetFileExtension(path).empty(); }

std::string CutFileExtension(const std::string &path) {
	if (path.size() < 2)
		return path;
	for (size_t i = path.size(); i-- > 1;) {
		const char c = path[i];
		if (c == '.')
			return path.substr(0, i);
		// A separator reached before any dot means the dot belongs to a folder: "v1.2/readme"
		// comes back whole.
		if (c == '\\' || c == '/' || c == ':')
			return path;
	}
	return path;
}

std::string ReplaceFileExtension(const std::string &path, const std::string &extension) {
	return CutFileExtension(path) + extension;
}

std::string GetFileName(const std::string &path) {
	for (size_t i = path.size(); i-- > 1;)
		if (path[i] == '/' || path[i] == '\\')
			return path.substr(i + 1);
	return path;
}

std::string GetFileNameWithoutExtension(const std::string &path) { return GetFileName(CutFileExtension(path)); }

std::string CutFileName(const std::string &path) {
	for (size_t i = path.size(); i-- > 0;) {
		if (path[i] == '/' || path[i] == '\\') {
			if (i == 0)
				break;
			return path.substr(0, i) + path[i];
		}
	}
	return "./";
}

std::string GetFilePath(const std::string &path) {
	for (size_t i = path.size(); i-- > 1;)
		if (path[i] == '/' || path[i] == '\\' || path[i] == ':')
			return path.substr(0, i + 1);
	return path;
}

bool IsPathAbsolute(const std::string &path) { return path.size() > 2 && path[1] == ':'; }

bool PathStartsWith(const std::string &path, const std::string &base) {
	return starts_with(CleanPath(path), CleanPath(base), 1);
}

std::string PathStripPrefix(const std::string &path, const std::string &prefix) {
	// The outer strip removes the separator left behind: "data/a.png" without "data" is "/a.png",
	// then "a.png".
	return strip_prefix(strip_prefix(CleanPath(path), CleanPath(prefix)), "/");
}

std::string PathStripSuffix(const std::string &path, const std::string &suffix) {
	return strip_suffix(strip_suffix(CleanPath(path), CleanPath(suffix)), "/");
}

std::string SpacesToUnderscores(const std::string &text, bool reverse) {
	std::string result = text;
	const char from = reverse ? '_' : ' ';
	const char to = reverse ? ' ' : '_';
	for (char &c : result)
		if (c == from)
			c = to;
	return result;
}

bool StaysBelowRoot(const std::string &cleaned) {
	if (cleaned.empty())
		return true;
	if (cleaned[0] == '/' || cleaned[0] == '\\' || IsPathAbsolute(cleaned))
		return false;
	int depth = 0;
	for (const auto &piece : split(cleaned, "/", "")) {
		if (piece == "..") {
			// Tested at each step, not at the end: "../a" would finish at depth 0 but has already
			// left the root.
			if (--depth < 0)
				return false;
		} else if (!piece.empty() && piece != ".") {
			++depth;
		}
	}
	return true;
}

} // namespace qn
