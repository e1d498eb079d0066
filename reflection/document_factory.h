#pragma once

#include "reflection/document.h"

#include <memory>
#include <string>

namespace qn {

// A new, unloaded reader for the document at path: of the given form, or with the form
// unknown of the form the file's extension or first bytes tell. Empty when no form is found.
std::unique_ptr<DocumentReader> MakeDocumentReader(const std::string &path, DocumentFormat format);

// A new, empty writer for a document to be saved at path: of the given form, or with the form
// unknown of the form the path's extension tells. Empty when no form is found.
std::unique_ptr<DocumentWriter> MakeDocumentWriter(const std::string &path, DocumentFormat format);

} // namespace qn
