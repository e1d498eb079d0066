#pragma once

// Engine paths: UTF-8 strings, '/' and '\' both count as separators when a path is taken apart.

#include <string>
#include <vector>

namespace qn {

// Normalises a path: '\' becomes '/', doubled separators and "/./" go, a leading "./" goes,
// each piece followed by ".." cancels with it; a drive letter is lowered and a network path
// keeps its two leading backslashes.
std::string CleanPath(const std::string &path);

// The strings of [first, last) with the separator between them.
std::string join(std::vector<std::string>::const_iterator first, std::vector<std::string>::const_iterator last,
	const std::string &separator);
// The non-empty parts, each without '/' at either end, joined with "/".
std::string PathJoin(const std::vector<std::string> &parts);

std::string GetFileExtension(const std::string &path);
bool HasFileExtension(const std::string &path);
std::string CutFileExtension(const std::string &path);
// The caller includes the dot in the extension.
std::string ReplaceFileExtension(const std::string &path, const std::string &extension);
std::string GetFileName(const std::string &path);
std::string GetFileNameWithoutExtension(const std::string &path);
// The folder part with its final separator, "./" when there is none.
std::string CutFileName(const std::string &path);
// The text up to and including the last '/', '\' or ':', the whole path when there is none.
std::string GetFilePath(const std::string &path);
// A drive path ("c:/x"): longer than 2 bytes with ':' as its second byte.
bool IsPathAbsolute(const std::string &path);
// A cleaned path stays below the root it is relative to: it is not absolute and no ".." climbs
// past its start (sandboxed drivers and zip entry names are held to this).
bool StaysBelowRoot(const std::string &cleaned);

bool PathStartsWith(const std::string &path, const std::string &base);
std::string PathStripPrefix(const std::string &path, const std::string &prefix);
std::string PathStripSuffix(const std::string &path, const std::string &suffix);

std::string SpacesToUnderscores(const std::string &text, bool reverse = false);

// The process's current folder, empty when it cannot be read.
std::string GetCurrentFolder();
bool SetCurrentFolder(const std::string &path);

} // namespace qn
