#include "reflection/binary_document.h"

#include "files/binary_data.h"
#include "foundation/log.h"
#include "files/file_system.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>

namespace qn {

namespace {

constexpr char kMagic[4] = {'N', 'B', 'I', 'N'};
constexpr size_t kGrowStep = 32768;
// A loaded file is copied into the reader in blocks of about this size, each right after the
// load check has read it.
constexpr uint64_t kCopyBlock = 16384;

enum NodeType : uint8_t {
	NodeScope = 0,
	NodeBool = 1,
	NodeInt = 2,
	NodeUnsigned = 3,
	NodeFloat = 4,
	NodeString = 5,
	NodeBinary = 6,
};

void put_u16(char *p, uint16_t v) {
	p[0] = static_cast<char>(v & 0xFF);
	p[1] = static_cast<char>(v >> 8);
}

void put_u32(char *p, uint32_t v) {
	for (int i = 0; i < 4; ++i)
		p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The image's integers are little-endian: on a little-endian host, one load each.
inline uint16_t get_u16(const char *p) {
	if constexpr (std::endian::native == std::endian::little) {
		uint16_t v;
		std::memcpy(&v, p, 2);
		return v;
	}
	return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
}

inline uint32_t get_u32(const char *p) {
	if constexpr (std::endian::native == std::endian::little) {
		uint32_t v;
		std::memcpy(&v, p, 4);
		return v;
	}
	uint32_t v = 0;
	for (int i = 0; i < 4; ++i)
		v |= static_cast<uint32_t>(static_cast<uint8_t>(p[i])) << (8 * i);
	return v;
}

// The first (up to) 8 bytes of a string as one number, zero-padded: with the length it decides
// most name comparisons in one step.
[[gnu::always_inline]] inline uint64_t head_of(const char *p, size_t length) {
	uint64_t head = 0;
	if (length >= 8) {
		std::memcpy(&head, p, 8);
	} else if (length >= 4) {
		// Two overlapping 4-byte loads cover 4 to 7 bytes.
		uint32_t low, high;
		std::memcpy(&low, p, 4);
		std::memcpy(&high, p + length - 4, 4);
		head = low | (static_cast<uint64_t>(high) << (8 * (length - 4)));
	} else if (length > 0) {
		head = static_cast<uint8_t>(p[0]) | (static_cast<uint64_t>(static_cast<uint8_t>(p[length / 2])) << (8 * (length / 2))) |
			(static_cast<uint64_t>(static_cast<uint8_t>(p[length - 1])) << (8 * (length - 1)));
	}
	return head;
}

// Bytes of a node of each type from its start to the next node; 0 for the types whose length
// field says it (scopes and byte blocks).
constexpr std::array<uint8_t, 256> kNodeBytes = [] {
	std::array<uint8_t, 256> bytes{};
	bytes.fill(3); // unknown types carry no payload
	bytes[NodeScope] = bytes[NodeBinary] = 0;
	bytes[NodeBool] = 4;
	bytes[NodeInt] = bytes[NodeUnsigned] = bytes[NodeFloat] = 7;
	bytes[NodeString] = 5;
	return bytes;
}();

// The offset of the node after the one at `node` of a checked image, its children included.
inline uint32_t next_node(const char *image, uint32_t node) {
	const uint8_t bytes = kNodeBytes[static_cast<uint8_t>(image[node + 2])];
	return bytes ? node + bytes : node + 7 + get_u32(image + node + 3);
}

// The bit of `passed` (see the reader's Scope) that stands for a name.
inline uint64_t name_bit(uint64_t head, uint32_t length) {
	return uint64_t(1) << (((head + length) * 0x9E3779B97F4A7C15ull) >> 58);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Writer

BinaryDocumentWriter::BinaryDocumentWriter() = default;
BinaryDocumentWriter::~BinaryDocumentWriter() = default;

bool BinaryDocumentWriter::StringIndex(const std::string &text, uint16_t &index) {
	if (dictionary.size() >= kMaxStrings) {
		error("String dictionary overflow");
		return false;
	}
	const auto found = dictionary_index.find(text);
	if (found != dictionary_index.end()) {
		index = found->second;
		return true;
	}
	index = static_cast<uint16_t>(dictionary.size());
	dictionary.push_back(text);
	dictionary_index.emplace(text, index);
	return true;
}

void BinaryDocumentWriter::Append(const void *data, size_t size) {
	if (used + size > nodes.size()) {
		size_t room = nodes.size();
		while (used + size > room)
			room += kGrowStep;
		nodes.resize(room);
	}
	if (size != 0)
		std::memcpy(nodes.data() + used, data, size);
	used += static_cast<uint32_t>(size);
}

bool BinaryDocumentWriter::BeginNode(const std::string &name, uint8_t type, size_t payload_size) {
	// The node stream and every scope length are 32-bit: refuse what would not fit.
	if (payload_size > std::numeric_limits<uint32_t>::max() - 3 - static_cast<size_t>(used))
		return false;
	uint16_t index = 0;
	if (!StringIndex(name, index))
		return false;
	char header[3];
	put_u16(header, index);
	header[2] = static_cast<char>(type);
	Append(header, sizeof header);
	return true;
}

bool BinaryDocumentWriter::EnterScope(const std::string &name) {
	if (!BeginNode(name, NodeScope, 4))
		return false;
	scope_stack.push_back(used);
	const char zero[4] = {};
	Append(zero, 4);
	return true;
}

bool BinaryDocumentWriter::ExitScope() {
	if (scope_stack.empty())
		return false;
	const uint32_t offset = scope_stack.back();
	scope_stack.pop_back();
	put_u32(nodes.data() + offset, used - offset - 4);
	return true;
}

bool BinaryDocumentWriter::WriteString(const std::string &name, const std::string &value) {
	// Both strings are looked up before anything is appended, so a refused write leaves
	// neither a partial node nor a dictionary entry behind.
	const size_t strings_before = dictionary.size();
	uint16_t name_index = 0;
	uint16_t value_index = 0;
	bool ok = static_cast<size_t>(used) + 5 <= std::numeric_limits<uint32_t>::max() && StringIndex(name, name_index) &&
		StringIndex(value, value_index);
	if (!ok) {
		while (dictionary.size() > strings_before) {
			dictionary_index.erase(dictionary.back());
			dictionary.pop_back();
		}
		return false;
	}
	char node[5];
	put_u16(node, name_index);
	node[2] = static_cast<char>(NodeString);
	put_u16(node + 3, value_index);
	Append(node, sizeof node);
	return true;
}

bool BinaryDocumentWriter::WriteFloat(const std::string &name, float value) {
	if (!BeginNode(name, NodeFloat, 4))
		return false;
	uint32_t bits = 0;
	std::memcpy(&bits, &value, 4);
	char payload[4];
	put_u32(payload, bits);
	Append(payload, 4);
	return true;
}

bool BinaryDocumentWriter::WriteUnsigned(const std::string &name, uint32_t value) {
	if (!BeginNode(name, NodeUnsigned, 4))
		return false;
	char payload[4];
	put_u32(payload, value);
	Append(payload, 4);
	return true;
}

bool BinaryDocumentWriter::WriteInt(const std::string &name, int32_t value) {
	if (!BeginNode(name, NodeInt, 4))
		return false;
	char payload[4];
	put_u32(payload, static_cast<uint32_t>(value));
	Append(payload, 4);
	return true;
}

bool BinaryDocumentWriter::WriteBool(const std::string &name, bool value) {
	if (!BeginNode(name, NodeBool, 1))
		return false;
	const char payload = value ? 1 : 0;
	Append(&payload, 1);
	return true;
}

bool BinaryDocumentWriter::IsBinary() { return true; }

std::vector<char> BinaryDocumentWriter::ToBytes() const {
	size_t total = 8 + used;
	for (const std::string &s : dictionary)
		total += s.size() + 1;
	std::vector<char> out;
	out.reserve(total);
	out.insert(out.end(), kMagic, kMagic + 4);
	char length[4];
	put_u32(length, used);
	out.insert(out.end(), length, length + 4);
	out.insert(out.end(), nodes.data(), nodes.data() + used);
	for (const std::string &s : dictionary) {
		out.insert(out.end(), s.begin(), s.end());
		out.push_back('\0');
	}
	return out;
}

// ---------------------------------------------------------------------------------------------
// Reader

BinaryDocumentReader::BinaryDocumentReader() = default;
BinaryDocumentReader::~BinaryDocumentReader() = default;

void BinaryDocumentReader::Clear() {
	strings.clear();
	scopes.assign(1, Scope{0, 8, 8, 8, 0});
}

bool BinaryDocumentReader::LoadFromMemory(const void *data, size_t size) {
	Clear();
	const char *bytes = static_cast<const char *>(data);
	const std::less<const char *> before;
	if (!image.empty() && !before(bytes, image.data()) && before(bytes, image.data() + image.size())) {
		// A document held in the loaded one (a byte block): taken out whole before the image goes.
		decltype(image) own(bytes, bytes + size);
		image.swap(own);
		return Parse(image.data(), image.size());
	}
	image.clear();
	image.resize(size);
	return Parse(bytes, size);
}

bool BinaryDocumentReader::Parse(const char *bytes, size_t size) {
	char *copy = bytes == image.data() ? nullptr : image.data();
	uint64_t copied = 0;
	const bool ok = Check(bytes, size, copy, copied);
	if (copy && size > copied)
		std::memcpy(copy + copied, bytes + copied, size - copied);
	return ok;
}

bool BinaryDocumentReader::Check(const char *img, size_t size, char *copy, uint64_t &copied) {
	Clear();
	if (size < 8 || std::memcmp(img, kMagic, 4) != 0)
		return false;
	// The image is addressed with 32-bit offsets.
	if (size > std::numeric_limits<uint32_t>::max())
		return false;
	const uint64_t stream_end = 8 + static_cast<uint64_t>(get_u32(img + 4));
	if (stream_end > size || img[size - 1] != '\0')
		return false;

	// Dictionary: every NUL of the region after the node stream ends one string.
	uint32_t counter = 1;
	for (const char *p = img + stream_end, *end = img + size; (p = static_cast<const char *>(std::memchr(p, 0, end - p)));
		 ++p) {
		if (counter == kMaxStrings) {
			error("String dictionary too large to load");
			return false;
		}
		++counter;
	}
	strings.reserve(counter - 1);
	for (size_t start = stream_end; start < size;) {
		const size_t nul = static_cast<const char *>(std::memchr(img + start, 0, size - start)) - img;
		const uint32_t length = static_cast<uint32_t>(nul - start);
		const uint64_t head = head_of(img + start, length);
		strings.push_back({head, static_cast<uint32_t>(start), length, name_bit(head, length)});
		start = nul + 1;
	}

	// Every node must lie inside its parent scope (or the node stream) and name stored
	// strings; scopes nest at most kMaxDocumentDepth deep. `end` is the end of the payload of
	// the scope whose children are being read, `open` holds those of the scopes around it.
	std::vector<uint64_t> open;
	uint64_t pos = 8;
	uint64_t end = stream_end;
	const size_t string_count = strings.size();
	for (;;) {
		// The bytes checked so far go to the reader's own image while they are still in cache.
		if (copy && pos - copied >= kCopyBlock) {
			std::memcpy(copy + copied, img + copied, pos - copied);
			copied = pos;
		}
		// Runs of value nodes: while 7 bytes (the largest of them) remain, none can pass the end,
		// and only the string indices need a look. Each type steps by a constant of its own
		// (no table), so the next node's offset does not wait for a load.
		while (end - pos >= 7) {
			const char *node = img + pos;
			if (get_u16(node) >= string_count) {
				Clear();
				return false;
			}
			const uint8_t type = static_cast<uint8_t>(node[2]);
			if (type == NodeFloat || type == NodeUnsigned || type == NodeInt) {
				pos += 7;
			} else if (type == NodeBool) {
				pos += 4;
			} else if (type == NodeString) {
				if (get_u16(node + 3) >= string_count) {
					Clear();
					return false;
				}
				pos += 5;
			} else if (type == NodeScope || type == NodeBinary) {
				break;
			} else {
				pos += 3; // unknown types carry no payload
			}
		}
		if (pos == end) {
			if (open.empty())
				break; // the end of the node stream
			end = open.back();
			open.pop_back();
			continue;
		}
		if (end - pos < 3 || get_u16(img + pos) >= string_count) {
			Clear();
			return false;
		}
		const uint8_t type = static_cast<uint8_t>(img[pos + 2]);
		// Values and unknown types: a fixed size, the string's index checked too.
		if (const uint8_t bytes = kNodeBytes[type]) {
			if (end - pos < bytes || (type == NodeString && get_u16(img + pos + 3) >= string_count)) {
				Clear();
				return false;
			}
			pos += bytes;
			continue;
		}
		// Scopes and byte blocks: a length field, then that many bytes.
		if (end - pos < 7 || end - pos - 7 < get_u32(img + pos + 3)) {
			Clear();
			return false;
		}
		const uint64_t payload_end = pos + 7 + get_u32(img + pos + 3);
		if (type == NodeBinary) {
			pos = payload_end;
			continue;
		}
		if (open.size() >= kMaxDocumentDepth) {
			Clear();
			return false;
		}
		open.push_back(end);
		end = payload_end;
		pos += 7;
	}
	scopes[0].end = static_cast<uint32_t>(stream_end);
	return true;
}

uint32_t BinaryDocumentReader::FindScope(uint32_t from, uint32_t end) const {
	for (uint32_t i = from; i < end; i = next_node(image.data(), i))
		if (static_cast<uint8_t>(image[i + 2]) == NodeScope)
			return i;
	return 0;
}

void BinaryDocumentReader::Enter(uint32_t node) {
	const uint32_t begin = node + 7;
	scopes.push_back(Scope{node, begin, next_node(image.data(), node), begin, 0});
}

std::string BinaryDocumentReader::GetScopeName() {
	if (scopes.size() == 1)
		return "root";
	const DictionaryEntry &s = strings[get_u16(image.data() + scopes.back().node)];
	return std::string(image.data() + s.offset, s.length);
}

bool BinaryDocumentReader::EnterFirstChildScope() {
	const Scope &current = scopes.back();
	const uint32_t scope = FindScope(current.begin, current.end);
	if (!scope)
		return false;
	Enter(scope);
	return true;
}

bool BinaryDocumentReader::EnterNextSiblingScope() {
	if (scopes.size() == 1)
		return false;
	const uint32_t current = scopes.back().node;
	scopes.pop_back();
	const uint32_t scope = FindScope(next_node(image.data(), current), scopes.back().end);
	if (!scope)
		return false;
	Enter(scope);
	return true;
}

bool BinaryDocumentReader::ExitScope() {
	if (scopes.size() == 1)
		return false;
	scopes.pop_back();
	return true;
}

// Reads mostly come in the order the values were written: the node where the last search
// stopped is tried first, in line; anything else goes to SearchValue. When that node is the
// value asked for, the next search starts after it at a distance its type fixes, so nothing
// read from the image lies on the way from one read to the next.
[[gnu::always_inline]] inline uint32_t BinaryDocumentReader::FindValue(const std::string &name, uint8_t type) const {
	Scope &scope = scopes.back();
	const uint32_t length = static_cast<uint32_t>(name.size());
	const uint64_t head = head_of(name.data(), length);
	const uint32_t i = scope.resume;
	const uint8_t bytes = kNodeBytes[type];
	if (bytes != 0 && length <= 8 && i < scope.end) {
		const char *node = image.data() + i;
		// Walks go through the image front to back: ask early for what the next reads need.
		__builtin_prefetch(node + 512);
		const DictionaryEntry &s = strings[get_u16(node)];
		// A name seen before `resume` may have an earlier node: that is SearchValue's case.
		if (s.head == head && s.length == length && !(scope.passed & s.bit) && static_cast<uint8_t>(node[2]) == type) {
			scope.resume = i + bytes;
			scope.passed |= s.bit;
			return i + 3;
		}
	}
	return SearchValue(name, head, name_bit(head, length), type);
}

uint32_t BinaryDocumentReader::SearchValue(const std::string &name, uint64_t head, uint64_t bit, uint8_t type) const {
	Scope &scope = scopes.back();
	const uint32_t length = static_cast<uint32_t>(name.size());
	const char *img = image.data();
	// Whether no node before `resume` can carry the name, so the search may start there.
	const bool resume = !(scope.passed & bit);
	uint64_t passed = scope.passed;
	for (uint32_t i = resume ? scope.resume : scope.begin; i < scope.end; i = next_node(img, i)) {
		const DictionaryEntry &s = strings[get_u16(img + i)];
		passed |= s.bit;
		if (s.head == head && s.length == length &&
			(length <= 8 || std::memcmp(img + s.offset + 8, name.data() + 8, length - 8) == 0)) {
			if (resume) {
				scope.resume = next_node(img, i);
				scope.passed = passed;
			}
			if (static_cast<uint8_t>(img[i + 2]) != type)
				return 0;
			return i + (type == NodeScope || type == NodeBinary ? 7 : 3);
		}
	}
	return 0;
}

bool BinaryDocumentReader::ReadString(const std::string &name, std::string &out) {
	const uint32_t payload = FindValue(name, NodeString);
	if (!payload)
		return false;
	const DictionaryEntry &s = strings[get_u16(image.data() + payload)];
	out.assign(image.data() + s.offset, s.length);
	return true;
}

bool BinaryDocumentReader::ReadFloat(const std::string &name, float &out) {
	const uint32_t payload = FindValue(name, NodeFloat);
	if (!payload)
		return false;
	const uint32_t bits = get_u32(image.data() + payload);
	std::memcpy(&out, &bits, 4);
	return true;
}

bool BinaryDocumentReader::ReadUnsigned(const std::string &name, uint32_t &out) {
	const uint32_t payload = FindValue(name, NodeUnsigned);
	if (!payload)
		return false;
	out = get_u32(image.data() + payload);
	return true;
}

bool BinaryDocumentReader::ReadInt(const std::string &name, int32_t &out) {
	const uint32_t payload = FindValue(name, NodeInt);
	if (!payload)
		return false;
	out = static_cast<int32_t>(get_u32(image.data() + payload));
	return true;
}

bool BinaryDocumentReader::ReadBool(const std::string &name, bool &out) {
	const uint32_t payload = FindValue(name, NodeBool);
	if (!payload)
		return false;
	out = image[payload] != 0;
	return true;
}

bool BinaryDocumentReader::IsBinary() { return true; }

// ---------------------------------------------------------------------------------------------
// Files

bool BinaryDocumentWriter::Save(const std::string &path) {
	const std::vector<char> image = ToBytes();
	if (image.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) || !g_file_system)
		return false;
	return g_file_system->DataToFile(path, image);
}

bool BinaryDocumentReader::Load(const std::string &path) {
	if (!g_file_system)
		return false;
	auto handle = g_file_system->Open(path, FileMode::Read);
	if (!handle)
		return false;
	const int32_t size = std::max(0, handle->GetSize());
	decltype(image) data(static_cast<size_t>(size));
	if (handle->Read(data.data(), size) != size)
		return false;
	image.swap(data);
	return Parse(image.data(), image.size());
}

// ---------------------------------------------------------------------------------------------
// Byte blocks

bool BinaryDocumentWriter::WriteBinary(const std::string &name, const BinaryData &data) {
	if (data.size > data.storage.size())
		return false;
	if (!BeginNode(name, NodeBinary, 4 + static_cast<size_t>(data.size)))
		return false;
	char length[4];
	put_u32(length, data.size);
	Append(length, 4);
	Append(data.storage.data(), data.size);
	return true;
}

bool BinaryDocumentReader::ReadBinary(const std::string &name, BinaryData &out) {
	const uint32_t payload = FindValue(name, NodeBinary);
	if (!payload)
		return false;
	// The length field sits just before the payload.
	const uint32_t size = get_u32(image.data() + payload - 4);
	try {
		out.Write(image.data() + payload, size);
	} catch (const std::exception &) {
		return false; // the buffer cannot grow that far; it is left as it was
	}
	out.cursor = 0;
	return true;
}

bool BinaryDocumentReader::ReadBinaryView(const std::string &name, const char *&data, uint32_t &size) const {
	const uint32_t payload = FindValue(name, NodeBinary);
	if (!payload)
		return false;
	size = get_u32(image.data() + payload - 4);
	data = image.data() + payload;
	return true;
}

bool BinaryDocumentReader::LoadFromData(const BinaryData &data) {
	const size_t size = data.size < data.storage.size() ? data.size : data.storage.size();
	return LoadFromMemory(data.storage.data(), size);
}

} // namespace qn
