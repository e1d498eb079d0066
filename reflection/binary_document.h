#pragma once

#include "reflection/document.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qn {

// Writes the engine's compact binary document form "NBIN":
//   "NBIN", u32 L, L bytes of nodes, then the string dictionary (each string NUL-terminated).
// A node is u16 name index, u8 type, payload: 0 scope (u32 C + C bytes of children), 1 bool
// (1 byte), 2 int, 3 unsigned, 4 float (4 bytes each), 5 string (u16 index), 6 binary (u32 N +
// N bytes). Integers are little-endian. Names and string values share the dictionary, each
// distinct string stored once at the index of its first use.
class BinaryDocumentWriter : public DocumentWriter {
public:
	// Most strings the dictionary holds; a write that needs one more fails.
	static constexpr size_t kMaxStrings = 65535;

	BinaryDocumentWriter();
	~BinaryDocumentWriter() override;

	bool EnterScope(const std::string &name) override;
	bool ExitScope() override;
	bool WriteBinary(const std::string &name, const BinaryData &data) override;
	bool WriteString(const std::string &name, const std::string &value) override;
	bool WriteFloat(const std::string &name, float value) override;
	bool WriteUnsigned(const std::string &name, uint32_t value) override;
	bool WriteInt(const std::string &name, int32_t value) override;
	bool WriteBool(const std::string &name, bool value) override;
	bool IsBinary() override;
	bool Save(const std::string &path) override;

	// The file image Save writes.
	std::vector<char> ToBytes() const;

private:
	// Dictionary index of text, entering it when new; false (logged) when the dictionary is full.
	bool StringIndex(const std::string &text, uint16_t &index);
	// Appends a node header; on failure nothing is appended.
	bool BeginNode(const std::string &name, uint8_t type, size_t payload_size);
	void Append(const void *data, size_t size);

	std::vector<uint32_t> scope_stack;   // offsets of the open scopes' child-length fields
	std::vector<char> nodes;             // node buffer, grown in 32 KiB steps
	uint32_t used = 0;                   // bytes of the node buffer written so far
	std::vector<std::string> dictionary; // strings in index order
	std::unordered_map<std::string, uint16_t> dictionary_index;
};

// Reads the "NBIN" form. The reader keeps the whole file and reads every value in place. A
// malformed file (shorter than its header, a length or payload that passes the end of the file
// or of its parent scope, a name or string index that names no stored string, scopes nested
// deeper than kMaxDocumentDepth) fails to load.
class BinaryDocumentReader : public DocumentReader {
public:
	// A dictionary of this many strings or more is refused.
	static constexpr size_t kMaxStrings = 65535;

	BinaryDocumentReader();
	~BinaryDocumentReader() override;

	std::string GetScopeName() override;
	bool EnterFirstChildScope() override;
	bool EnterNextSiblingScope() override;
	bool ExitScope() override;
	bool ReadBinary(const std::string &name, BinaryData &out) override;
	bool ReadString(const std::string &name, std::string &out) override;
	bool ReadFloat(const std::string &name, float &out) override;
	bool ReadUnsigned(const std::string &name, uint32_t &out) override;
	bool ReadInt(const std::string &name, int32_t &out) override;
	bool ReadBool(const std::string &name, bool &out) override;
	bool IsBinary() override;
	bool Load(const std::string &path) override;

	// Parses a copy of the data's used bytes.
	bool LoadFromData(const BinaryData &data);
	// Parses a copy of size bytes at data.
	bool LoadFromMemory(const void *data, size_t size);
	// Bytes of the loaded file: no count of records read from it can need more.
	size_t GetDocumentSize() const { return image.size(); }
	// ReadBinary without the copy: the bytes stay in the reader, valid until the next load.
	bool ReadBinaryView(const std::string &name, const char *&data, uint32_t &size) const;

private:
	// One node of the file, recorded at load. The nodes are kept in file order, so a scope's
	// children are the nodes that follow it up to its `end`.
	struct Node {
		uint32_t payload; // offset of the payload in the image
		uint32_t end;     // index of the node after this one and, for a scope, its children
		uint16_t name;    // dictionary index
		uint8_t type;
	};
	struct DictionaryEntry {
		uint64_t head;   // the first 8 bytes of the string, zero-padded
		uint32_t offset;
		uint32_t length;
	};

	// Checks the whole image and records its nodes; walking and reading then trust every
	// offset.
	bool Parse();
	void Clear();
	// The first node of the current scope called name, when it has that type.
	const Node *FindValue(const std::string &name, uint8_t type) const;
	uint32_t ListBegin() const { return scope_stack.empty() ? 0 : scope_stack.back() + 1; }
	uint32_t ListEnd() const {
		return scope_stack.empty() ? static_cast<uint32_t>(nodes.size()) : nodes[scope_stack.back()].end;
	}

	// Grows a buffer without zero-filling it: the file's bytes overwrite every new char at once,
	// and a large document would otherwise be written twice.
	template <typename T> struct UninitializedAllocator : std::allocator<T> {
		template <typename U> struct rebind {
			using other = UninitializedAllocator<U>;
		};
		UninitializedAllocator() = default;
		template <typename U> UninitializedAllocator(const UninitializedAllocator<U> &) noexcept {}
		template <typename U> void construct(U *p) { ::new (static_cast<void *>(p)) U; }
		template <typename U, typename... Args> void construct(U *p, Args &&...args) {
			::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
		}
	};

	std::vector<char, UninitializedAllocator<char>> image; // the whole file
	std::vector<DictionaryEntry> strings;
	std::vector<Node> nodes;
	std::vector<uint32_t> scope_stack; // indices of the entered scope nodes
};

} // namespace qn
