#pragma once

// Helpers shared by the document sources; not part of the document interface.

#include "reflection/document.h"

#include <cstddef>
#include <string>

namespace qn::detail {

// The ASCII lower-case extension of path (the text after its last '.'), empty when none.
std::string document_extension(const std::string &path);
// "bin", "json" and "xml" name the three forms; anything else is unknown.
DocumentFormat document_format_from_extension(const std::string &ext);
// The form told by the first bytes of a file (at most 4 are looked at).
DocumentFormat document_format_from_first_bytes(const char *bytes, size_t count);

} // namespace qn::detail
