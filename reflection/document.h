#pragma once

#include <cstdint>
#include <string>

namespace qn {

class BinaryData;

// The form a document is stored in. Unknown, given to a factory, asks it to decide from the
// path or from the file's first bytes.
enum DocumentFormat : uint32_t {
	DocumentFormatUnknown = 0,
	DocumentFormatXML = 1,
	DocumentFormatJSON = 2,
	DocumentFormatBinary = 3,
};

// Deepest nesting of scopes a reader accepts. Every reader refuses to load a deeper file, so
// that a hostile file cannot exhaust memory or the stack through nesting alone. (The XML form
// is bounded more tightly by tinyxml2 itself, which refuses elements nested deeper than 100.)
constexpr uint32_t kMaxDocumentDepth = 1024;

// Reads a document: a tree of named scopes, each holding named values and child scopes. The
// top of the document is an implicit scope named "root" that is never entered or left.
class DocumentReader {
public:
	virtual ~DocumentReader();

	// Name of the current scope; "root" at the top.
	virtual std::string GetScopeName() = 0;
	// Enters the first child scope of the current scope; false, with nothing changed, when
	// there is none.
	virtual bool EnterFirstChildScope() = 0;
	// Leaves the current scope and enters the next scope after it in the same parent. When
	// there is none the answer is false and the parent is current; at the top it is false.
	virtual bool EnterNextSiblingScope() = 0;
	// Leaves the current scope; false at the top.
	virtual bool ExitScope() = 0;

	// Typed reads of a value of the current scope. A failed read (no value of that name, or
	// a value of another kind) answers false and leaves `out` untouched.
	virtual bool ReadBinary(const std::string &name, BinaryData &out);
	virtual bool ReadString(const std::string &name, std::string &out) = 0;
	virtual bool ReadFloat(const std::string &name, float &out) = 0;
	virtual bool ReadUnsigned(const std::string &name, uint32_t &out) = 0;
	virtual bool ReadInt(const std::string &name, int32_t &out) = 0;
	virtual bool ReadBool(const std::string &name, bool &out) = 0;

	virtual bool IsBinary();

	// Reads and parses the whole file at path through the file system.
	virtual bool Load(const std::string &path) = 0;

	// Enters the first child scope called name; false, with the reader where it was, when
	// there is none.
	bool EnterScope(const std::string &name);
	// Enters a chain of scopes named by the pieces of path split at '/'; on a missing piece
	// the reader goes back to where it started and the answer is false.
	bool EnterScopePath(const std::string &path);
	// Number of child scopes of the current scope (of those called name); the reader ends
	// where it began.
	uint32_t CountScopes();
	uint32_t CountScopesNamed(const std::string &name);
	// ExitScope count times; false at the first refusal.
	bool ExitScopes(uint32_t count);

	// Narrow reads: the wider read, accepted only when the value fits.
	bool ReadChar(const std::string &name, int8_t &out);
	bool ReadUnsignedChar(const std::string &name, uint8_t &out);
	bool ReadShort(const std::string &name, int16_t &out);
	bool ReadUnsignedShort(const std::string &name, uint16_t &out);
};

// Builds a document: scopes and values are appended in call order.
class DocumentWriter {
public:
	virtual ~DocumentWriter();

	// Opens a new child scope of the current scope and makes it current.
	virtual bool EnterScope(const std::string &name) = 0;
	// Closes the current scope; false at the top.
	virtual bool ExitScope() = 0;

	virtual bool WriteBinary(const std::string &name, const BinaryData &data);
	virtual bool WriteString(const std::string &name, const std::string &value) = 0;
	virtual bool WriteFloat(const std::string &name, float value) = 0;
	virtual bool WriteUnsigned(const std::string &name, uint32_t value) = 0;
	virtual bool WriteInt(const std::string &name, int32_t value) = 0;
	virtual bool WriteBool(const std::string &name, bool value) = 0;

	virtual bool IsBinary();

	// Writes the whole document to path through the file system. Every scope opened must be
	// closed first.
	virtual bool Save(const std::string &path) = 0;

	// Opens a chain of scopes named by the pieces of path split at '/'; on a refusal the
	// scopes opened so far are closed again and the answer is false.
	bool EnterScopePath(const std::string &path);
	// ExitScope count times; false at the first refusal.
	bool ExitScopes(uint32_t count);

	// Narrow writes, stored as 32-bit values.
	bool WriteChar(const std::string &name, int8_t value);
	bool WriteUnsignedChar(const std::string &name, uint8_t value);
	bool WriteShort(const std::string &name, int16_t value);
	bool WriteUnsignedShort(const std::string &name, uint16_t value);
};

// Opens a writer scope for its lifetime: the scope is closed on every way out of the code that
// opened it, or earlier through Leave.
class DocumentScopeGuard {
public:
	DocumentScopeGuard(DocumentWriter &writer, const std::string &name);
	~DocumentScopeGuard();
	DocumentScopeGuard(const DocumentScopeGuard &) = delete;
	DocumentScopeGuard &operator=(const DocumentScopeGuard &) = delete;

	// Closes the scope when it is still open and answers true; otherwise answers false.
	bool Leave();

	DocumentWriter &writer;
	bool entered;
};

// Enters a named child scope of a reader for its lifetime and leaves it on every way out, so
// that whatever goes wrong inside, reading goes on from the scope it began in.
class DocumentReaderScopeGuard {
public:
	DocumentReaderScopeGuard(DocumentReader &reader, const std::string &name);
	~DocumentReaderScopeGuard();
	DocumentReaderScopeGuard(const DocumentReaderScopeGuard &) = delete;
	DocumentReaderScopeGuard &operator=(const DocumentReaderScopeGuard &) = delete;

	DocumentReader &reader;
	const bool entered;
};

// Runs `visit` with the name of each child scope of the current scope, inside that scope and in
// document order, while it answers true. The reader ends in the scope it began in, also when
// `visit` stops the walk early; the answer is false then.
template <typename Visit> bool ForEachChildScope(DocumentReader &reader, Visit &&visit) {
	for (bool in_child = reader.EnterFirstChildScope(); in_child; in_child = reader.EnterNextSiblingScope()) {
		if (!visit(reader.GetScopeName())) {
			reader.ExitScope();
			return false;
		}
	}
	return true;
}

// Form of a document held in memory as text: '{' gives JSON, '<' XML, anything else unknown.
DocumentFormat GetDocumentFormatFromString(const std::string &text);
// Form of an existing file: by its extension, else by its first bytes.
DocumentFormat GetDocumentFormatFromFile(const std::string &path);
// Form of a file to write, from its extension only.
DocumentFormat GetDocumentFormatFromPath(const std::string &path);

} // namespace qn
