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
	struct DictionaryEntry {
		uint64_t head;   // the first 8 bytes of the string, zero-padded
		uint32_t offset;
		uint32_t length;
		uint64_t bit; // the string's bit in Scope::passed
	};

	// Checks the file's bytes once; walking and reading then trust every offset and read the
	// nodes where they lie in the image, so a load builds no table of them. Bytes held
	// elsewhere than in `image` (sized to take them) are copied into it as the check goes.
	bool Parse(const char *bytes, size_t size);
	// Parse's check of the bytes at `img`; with `copy`, copies the checked bytes there up to
	// `copied`, which it advances.
	bool Check(const char *img, size_t size, char *copy, uint64_t &copied);
	void Clear();
	// The image offset of the payload of the first node of the current scope called name, when
	// it has that type; 0 (never a payload offset) otherwise.
	uint32_t FindValue(const std::string &name, uint8_t type) const;
	// FindValue's search beyond the node it tries first; `head` and `bit` are the name's.
	uint32_t SearchValue(const std::string &name, uint64_t head, uint64_t bit, uint8_t type) const;
	// The first scope node in [from, end); 0 when there is none.
	uint32_t FindScope(uint32_t from, uint32_t end) const;
	// Makes the scope node at `node` the current scope.
	void Enter(uint32_t node);

	// An entered scope (the first entry is the root: node 0, the whole node stream). Values are
	// mostly read in the order they were written, so a search starts after the value found last
	// (`resume`); `passed` has a bit, chosen from the name, for every node before `resume`,
	// and a name whose bit is set is searched from the start, which keeps the first of equally
	// named values the one found.
	struct Scope {
		uint32_t node;
		uint32_t begin; // image offsets of the first child and of the end of the children
		uint32_t end;
		uint32_t resume;
		uint64_t passed;
	};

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
	mutable std::vector<Scope> scopes{Scope{0, 8, 8, 8, 0}};
};

} // namespace qn
