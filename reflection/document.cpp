/*
 * Implements the format-independent half of the document classes on top of the virtual primitives
 * each form supplies, and works out a document's form from its extension or content. Named lookup,
 * path walking and counting are all built from EnterFirstChildScope, EnterNextSiblingScope and
 * ExitScope, so they depend on the cursor rules of those calls. Narrow integers travel through the
 * 32-bit reads and writes. The two guards tie one scope to a C++ lifetime, and the format helpers
 * at the end serve the factories.
 */
#include "reflection/document.h"

#include "reflection/detail/document_detail.h"

#include "files/binary_data.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/string_utils.h"
#include "files/file_system.h"
#include "files/path.h"

#include <utility>

namespace qn {

namespace {

// Enters each "/"-separated scope of the path in turn; on a failure leaves the ones entered so
// far, so the document stays where it was. Readers and writers walk paths the same way.
template <typename Document>
bool enter_scope_path(Document &document, const std::string &path) {
	// Counts only the scopes entered here: if "a/b/c" fails at "c", depth is 2 and two exits lead
	// back to the start. The refused EnterScope must itself leave the position unchanged.
	uint32_t depth = 0;
	for (const std::string &piece : split(path, "/", "")) {
		if (!document.EnterScope(piece)) {
			document.ExitScopes(depth);
			return false;
		}
		++depth;
	}
	return true;
}

} // namespace

DocumentReader::~DocumentReader() = default;

bool DocumentReader::ReadBinary(const std::string &, BinaryData &) { return false; }
bool DocumentReader::IsBinary() { return false; }

bool DocumentReader::EnterScope(const std::string &name) {
	// Among siblings of the same name the first one wins. No ExitScope is needed after a miss,
	// because the failing EnterNextSiblingScope has already made the parent current again; an
	// extra exit would leave the caller's own scope.
	bool entered = EnterFirstChildScope();
	while (entered) {
		if (GetScopeName() == name)
			return true;
		entered = EnterNextSiblingScope();
	}
	return false;
}

bool DocumentReader::EnterScopePath(const std::string &path) { return enter_scope_path(*this, path); }

// Moves the reader's cursor while counting, so the cost grows with the number of children; the
// last, failing sibling step restores the position.
uint32_t DocumentReader::CountScopes() {
	uint32_t count = 0;
	bool entered = EnterFirstChildScope();
	while (entered) {
		++count;
		entered = EnterNextSiblingScope();
	}
	return count;
}

uint32_t DocumentReader::CountScopesNamed(const std::string &name) {
	uint32_t count = 0;
	bool entered = EnterFirstChildScope();
	while (entered) {
		if (GetScopeName() == name)
			++count;
		entered = EnterNextSiblingScope();
	}
	return count;
}

// On a refusal the scopes already left stay left; nothing is entered again.
bool DocumentReader::ExitScopes(uint32_t count) {
	for (uint32_t i = 0; i < count; ++i)
		if (!ExitScope())
			return false;
	return true;
}

namespace {

// Stores `value` into the narrower `out` when it fits; a value out of range is a failed read.
template <typename Narrow, typename Wide>
bool StoreNarrowed(Wide value, Narrow &out) {
	// std::in_range compares the mathematical values, whatever the signedness: 200 is refused for
	// int8_t and 300 for uint8_t, where a plain cast would wrap to -56 and 44. out is written only
	// after the test passes.
	if (!std::in_range<Narrow>(value))
		return false;
	out = static_cast<Narrow>(value);
	return true;
}

} // namespace

bool DocumentReader::ReadChar(const std::string &name, int8_t &out) {
	int32_t value = 0;
	return ReadInt(name, value) && StoreNarrowed(value, out);
}

bool DocumentReader::ReadUnsignedChar(const std::string &name, uint8_t &out) {
	uint32_t value = 0;
	return ReadUnsigned(name, value) && StoreNarrowed(value, out);
}

bool DocumentReader::ReadShort(const std::string &name, int16_t &out) {
	int32_t value = 0;
	return ReadInt(name, value) && StoreNarrowed(value, out);
}

bool DocumentReader::ReadUnsignedShort(const std::string &name, uint16_t &out) {
	uint32_t value = 0;
	return ReadUnsigned(name, value) && StoreNarrowed(value, out);
}

DocumentWriter::~DocumentWriter() = default;

bool DocumentWriter::WriteBinary(const std::string &, const BinaryData &) { return false; }
bool DocumentWriter::IsBinary() { return false; }

bool DocumentWriter::EnterScopePath(const std::string &path) { return enter_scope_path(*this, path); }

bool DocumentWriter::ExitScopes(uint32_t count) {
	for (uint32_t i = 0; i < count; ++i)
		if (!ExitScope())
			return false;
	return true;
}

bool DocumentWriter::WriteChar(const std::string &name, int8_t value) { return WriteInt(name, value); }
bool DocumentWriter::WriteUnsignedChar(const std::string &name, uint8_t value) { return WriteUnsigned(name, value); }
bool DocumentWriter::WriteShort(const std::string &name, int16_t value) { return WriteInt(name, value); }
bool DocumentWriter::WriteUnsignedShort(const std::string &name, uint16_t value) { return WriteUnsigned(name, value); }

// entered records whether the scope was really opened, so a refused EnterScope is never paired
// with an exit that would close the enclosing scope.
DocumentScopeGuard::DocumentScopeGuard(DocumentWriter &writer_, const std::string &name)
	: writer(writer_), entered(writer_.EnterScope(name)) {}

DocumentScopeGuard::~DocumentScopeGuard() {
	// Destructors are noexcept by default, so an exception leaving this one would end the program,
	// even during unwinding from another error.
	try {
		Leave();
	} catch (...) {
	}
}

bool DocumentScopeGuard::Leave() {
	if (!entered)
		return false;
	// Cleared before the exit: should ExitScope throw, the destructor's later call finds nothing
	// to close and does not try a second time.
	entered = false;
	writer.ExitScope();
	return true;
}

DocumentReaderScopeGuard::DocumentReaderScopeGuard(DocumentReader &reader_, const std::string &name)
	: reader(reader_), entered(reader_.EnterScope(name)) {}

DocumentReaderScopeGuard::~DocumentReaderScopeGuard() {
	// Leaves exactly one scope, so code inside the guard must have left any deeper scopes it
	// entered.
	if (entered)
		reader.ExitScope();
}

DocumentFormat GetDocumentFormatFromString(const std::string &text) {
	// Only the very first character counts; text starting with a space or a byte order mark is
	// unknown.
	if (text.empty())
		return DocumentFormatUnknown;
	if (text[0] == '{')
		return DocumentFormatJSON;
	if (text[0] == '<')
		return DocumentFormatXML;
	return DocumentFormatUnknown;
}

namespace detail {

std::string document_extension(const std::string &path) {
	return tolower(GetFileExtension(path));
}

DocumentFormat document_format_from_extension(const std::string &ext) {
	if (ext == "bin")
		return DocumentFormatBinary;
	if (ext == "json")
		return DocumentFormatJSON;
	if (ext == "xml")
		return DocumentFormatXML;
	return DocumentFormatUnknown;
}

DocumentFormat document_format_from_first_bytes(const char *bytes, size_t count) {
	// The binary form is told by the four bytes "NBIN". The other forms need two bytes, so a file
	// holding just "{" is unknown.
	if (count >= 4 && bytes[0] == 'N')
		return bytes[1] == 'B' && bytes[2] == 'I' && bytes[3] == 'N' ? DocumentFormatBinary : DocumentFormatUnknown;
	if (count < 2)
		return DocumentFormatUnknown;
	if (bytes[0] == '{')
		return DocumentFormatJSON;
	if (bytes[0] == '<')
		return DocumentFormatXML;
	return DocumentFormatUnknown;
}

} // namespace detail

DocumentFormat GetDocumentFormatFromPath(const std::string &path) {
	const std::string ext = detail::document_extension(path);
	// These extensions mean JSON only when the form is chosen from the path alone.
	// GetDocumentFormatFromFile does not map them and looks at the content instead, so an existing
	// .scn file starting with "NBIN" is taken as binary.
	if (ext == "scn" || ext == "mat" || ext == "anm")
		return DocumentFormatJSON;
	return detail::document_format_from_extension(ext);
}

} // namespace qn

namespace qn {

DocumentFormat GetDocumentFormatFromFile(const std::string &path) {
	const DocumentFormat by_extension = detail::document_format_from_extension(detail::document_extension(path));
	if (by_extension != DocumentFormatUnknown)
		return by_extension;
	// Reached only when the extension settles nothing; a missing file system ends in the same
	// error as a file that cannot be opened.
	std::shared_ptr<FileHandle> handle = g_file_system ? g_file_system->Open(path, FileMode::Read) : nullptr;
	if (!handle) {
		error(format("Unable to determine document '%1' type, file not found").arg(path));
		return DocumentFormatUnknown;
	}
	char bytes[4] = {};
	const int32_t count = handle->Read(bytes, 4);
	// A negative count becomes 0 before the cast, which would otherwise turn it into a huge size.
	return detail::document_format_from_first_bytes(bytes, count > 0 ? static_cast<size_t>(count) : 0);
}

} // namespace qn
