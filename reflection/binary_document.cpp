#include "reflection/binary_document.h"

#include "files/binary_data.h"
#include "foundation/log.h"
#include "files/file_system.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

namespace qn {

namespace {

constexpr char kMagic[4] = {'N', 'B', 'I', 'N'};
constexpr size_t kGrowStep = 32768;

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

uint16_t get_u16(const char *p) {
	return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
}

uint32_t get_u32(const char *p) {
	uint32_t v = 0;
	for (int i = 0; i < 4; ++i)
		v |= static_cast<uint32_t>(static_cast<uint8_t>(p[i])) << (8 * i);
	return v;
}

// The first (up to) 8 bytes of a string as one number, zero-padded: with the length it decides
// most name comparisons in one step.
uint64_t head_of(const char *p, size_t length) {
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
	nodes.clear();
	scope_stack.clear();
}

bool BinaryDocumentReader::LoadFromMemory(const void *data, size_t size) {
	Clear();
	const char *bytes = static_cast<const char *>(data);
	image.assign(bytes, bytes + size);
	return Parse();
}

bool BinaryDocumentReader::Parse() {
	Clear();
	const size_t size = image.size();
	if (size < 8 || std::memcmp(image.data(), kMagic, 4) != 0)
		return false;
	// The image is addressed with 32-bit offsets.
	if (size > std::numeric_limits<uint32_t>::max())
		return false;
	const uint64_t stream_end = 8 + static_cast<uint64_t>(get_u32(image.data() + 4));
	if (stream_end > size || image[size - 1] != '\0')
		return false;

	// Dictionary: every NUL of the region after the node stream ends one string.
	const char *img = image.data();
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
		strings.push_back({head_of(img + start, nul - start), static_cast<uint32_t>(start), static_cast<uint32_t>(nul - start)});
		start = nul + 1;
	}

	// Every node must lie inside its parent scope (or the node stream) and name stored
	// strings; scopes nest at most kMaxDocumentDepth deep. `open` holds the scopes whose
	// children are being read, with the position where each one's payload ends.
	struct Open {
		uint32_t node;
		uint64_t end;
	};
	std::vector<Open> open;
	// Every node takes at least 3 bytes, so this room is never outgrown (up to a cap): the pages
	// of the room that stays unused are never touched.
	nodes.reserve(std::min<uint64_t>((stream_end - 8) / 3, uint64_t(1) << 24));
	uint64_t pos = 8;
	const size_t string_count = strings.size();
	for (;;) {
		while (!open.empty() && pos == open.back().end) {
			nodes[open.back().node].end = static_cast<uint32_t>(nodes.size());
			open.pop_back();
		}
		const uint64_t end = open.empty() ? stream_end : open.back().end;
		if (pos == end)
			break; // only reached with no scope open: the end of the node stream
		if (end - pos < 3 || get_u16(img + pos) >= string_count) {
			Clear();
			return false;
		}
		Node node;
		node.name = get_u16(img + pos);
		node.type = static_cast<uint8_t>(img[pos + 2]);
		pos += 3;
		uint64_t payload_size = 0;
		switch (node.type) {
		case NodeScope:
		case NodeBinary:
			if (end - pos < 4) {
				Clear();
				return false;
			}
			payload_size = get_u32(img + pos);
			pos += 4;
			break;
		case NodeBool: payload_size = 1; break;
		case NodeInt:
		case NodeUnsigned:
		case NodeFloat: payload_size = 4; break;
		case NodeString: payload_size = 2; break;
		default: payload_size = 0; break; // unknown types carry no payload
		}
		if (end - pos < payload_size || (node.type == NodeString && get_u16(img + pos) >= string_count)) {
			Clear();
			return false;
		}
		const uint32_t index = static_cast<uint32_t>(nodes.size());
		node.payload = static_cast<uint32_t>(pos);
		node.end = index + 1;
		nodes.push_back(node);
		if (node.type == NodeScope) {
			if (open.size() >= kMaxDocumentDepth) {
				Clear();
				return false;
			}
			open.push_back({index, pos + payload_size});
		} else {
			pos += payload_size;
		}
	}
	return true;
}

std::string BinaryDocumentReader::GetScopeName() {
	if (scope_stack.empty())
		return "root";
	const DictionaryEntry &s = strings[nodes[scope_stack.back()].name];
	return std::string(image.data() + s.offset, s.length);
}

bool BinaryDocumentReader::EnterFirstChildScope() {
	const uint32_t end = ListEnd();
	for (uint32_t i = ListBegin(); i < end; i = nodes[i].end) {
		if (nodes[i].type == NodeScope) {
			scope_stack.push_back(i);
			return true;
		}
	}
	return false;
}

bool BinaryDocumentReader::EnterNextSiblingScope() {
	if (scope_stack.empty())
		return false;
	const uint32_t current = scope_stack.back();
	scope_stack.pop_back();
	const uint32_t end = ListEnd();
	for (uint32_t i = nodes[current].end; i < end; i = nodes[i].end) {
		if (nodes[i].type == NodeScope) {
			scope_stack.push_back(i);
			return true;
		}
	}
	return false;
}

bool BinaryDocumentReader::ExitScope() {
	if (scope_stack.empty())
		return false;
	scope_stack.pop_back();
	return true;
}

const BinaryDocumentReader::Node *BinaryDocumentReader::FindValue(const std::string &name, uint8_t type) const {
	const uint32_t end = ListEnd();
	const size_t length = name.size();
	const uint64_t head = head_of(name.data(), length);
	for (uint32_t i = ListBegin(); i < end; i = nodes[i].end) {
		const Node &node = nodes[i];
		const DictionaryEntry &s = strings[node.name];
		if (s.head == head && s.length == length &&
			(length <= 8 || std::memcmp(image.data() + s.offset + 8, name.data() + 8, length - 8) == 0))
			return node.type == type ? &node : nullptr;
	}
	return nullptr;
}

bool BinaryDocumentReader::ReadString(const std::string &name, std::string &out) {
	const Node *node = FindValue(name, NodeString);
	if (!node)
		return false;
	const DictionaryEntry &s = strings[get_u16(image.data() + node->payload)];
	out.assign(image.data() + s.offset, s.length);
	return true;
}

bool BinaryDocumentReader::ReadFloat(const std::string &name, float &out) {
	const Node *node = FindValue(name, NodeFloat);
	if (!node)
		return false;
	const uint32_t bits = get_u32(image.data() + node->payload);
	std::memcpy(&out, &bits, 4);
	return true;
}

bool BinaryDocumentReader::ReadUnsigned(const std::string &name, uint32_t &out) {
	const Node *node = FindValue(name, NodeUnsigned);
	if (!node)
		return false;
	out = get_u32(image.data() + node->payload);
	return true;
}

bool BinaryDocumentReader::ReadInt(const std::string &name, int32_t &out) {
	const Node *node = FindValue(name, NodeInt);
	if (!node)
		return false;
	out = static_cast<int32_t>(get_u32(image.data() + node->payload));
	return true;
}

bool BinaryDocumentReader::ReadBool(const std::string &name, bool &out) {
	const Node *node = FindValue(name, NodeBool);
	if (!node)
		return false;
	out = image[node->payload] != 0;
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
	return Parse();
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
	const Node *node = FindValue(name, NodeBinary);
	if (!node)
		return false;
	// The length field sits just before the payload.
	const uint32_t size = get_u32(image.data() + node->payload - 4);
	try {
		out.Write(image.data() + node->payload, size);
	} catch (const std::exception &) {
		return false; // the buffer cannot grow that far; it is left as it was
	}
	out.cursor = 0;
	return true;
}

bool BinaryDocumentReader::ReadBinaryView(const std::string &name, const char *&data, uint32_t &size) const {
	const Node *node = FindValue(name, NodeBinary);
	if (!node)
		return false;
	size = get_u32(image.data() + node->payload - 4);
	data = image.data() + node->payload;
	return true;
}

bool BinaryDocumentReader::LoadFromData(const BinaryData &data) {
	const size_t size = data.size < data.storage.size() ? data.size : data.storage.size();
	return LoadFromMemory(data.storage.data(), size);
}

} // namespace qn
