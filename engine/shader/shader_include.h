#pragma once

#include <string>

namespace qn {

// Expands every call of the form %include("path") in stage code with the content of that file
// (read through the engine's file system; an unreadable file gives empty content). Calls inside
// included files are expanded in the same pass. A malformed call, a file that includes itself
// through any chain, or a chain deeper than kMaxIncludeDepth files stops the expansion: the text
// keeps that call and everything after it unexpanded, and the result is false.
bool ExpandIncludeCalls(std::string &text);

constexpr int kMaxIncludeDepth = 16;
// Expansion stops (false) once the text would grow beyond this many bytes.
constexpr size_t kMaxIncludeExpansion = 16u << 20;

} // namespace qn
