#include "reflection/json_document.h"

#include "reflection/detail/rapidjson.h"

#include "files/file_system.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qn {

namespace {

using rapidjson::SizeType;
using rapidjson::Value;

// The recursive parser: the depth-limited handler below refuses a container before the parser
// descends into it, so hostile nesting costs at most kMaxDocumentDepth + 1 small frames (about
// 80 bytes each), and it is markedly faster than the iterative one. (RapidJSON's full-precision
// number parsing is not used: it misreads a zero with a large exponent, such as 0e40.)
constexpr unsigned kParseFlags = rapidjson::kParseNoFlags;

// Forwards the parse events to the document and refuses containers nested deeper than the
// root object plus kMaxDocumentDepth scopes.
struct DepthLimitedHandler {
	rapidjson::Document &doc;
	uint32_t depth = 0;

	bool Null() { return doc.Null(); }
	bool Bool(bool b) { return doc.Bool(b); }
	bool Int(int i) { return doc.Int(i); }
	bool Uint(unsigned u) { return doc.Uint(u); }
	bool Int64(int64_t i) { return doc.Int64(i); }
	bool Uint64(uint64_t u) { return doc.Uint64(u); }
	bool Double(double d) { return doc.Double(d); }
	bool RawNumber(const char *str, SizeType length, bool copy) { return doc.RawNumber(str, length, copy); }
	bool String(const char *str, SizeType length, bool copy) { return doc.String(str, length, copy); }
	bool Key(const char *str, SizeType length, bool copy) { return doc.Key(str, length, copy); }
	bool StartObject() { return ++depth <= kMaxDocumentDepth + 1 && doc.StartObject(); }
	bool EndObject(SizeType count) {
		--depth;
		return doc.EndObject(count);
	}
	bool StartArray() { return ++depth <= kMaxDocumentDepth + 1 && doc.StartArray(); }
	bool EndArray(SizeType count) {
		--depth;
		return doc.EndArray(count);
	}
};

bool same_name(const Value &key, const std::string &name) {
	return key.GetStringLength() == name.size() && std::memcmp(key.GetString(), name.data(), name.size()) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Reader

struct JSONDocumentReader::State {
	struct Scope {
		const Value *object; // the scope's object
		const Value *name;   // the member name it was entered by
		SizeType index;      // its member position in the parent object
	};

	rapidjson::Document doc;
	const Value *root = nullptr; // the root object; null when the root is not an object
	std::vector<Scope> stack;

	const Value *current() const { return stack.empty() ? root : stack.back().object; }

	bool parse(const char *text);

	// The first member of the current object called name, or null.
	const Value *find(const std::string &name) const {
		const Value *object = current();
		if (!object)
			return nullptr;
		for (auto m = object->MemberBegin(); m != object->MemberEnd(); ++m)
			if (same_name(m->name, name))
				return &m->value;
		return nullptr;
	}

	// Enters the first member holding an object at or after position `from` of object.
	bool enter_from(const Value *object, SizeType from) {
		if (!object)
			return false;
		const SizeType count = object->MemberCount();
		const auto members = object->MemberBegin();
		for (SizeType i = from; i < count; ++i) {
			const auto &m = members[i];
			if (m.value.IsObject()) {
				stack.push_back({&m.value, &m.name, i});
				return true;
			}
		}
		return false;
	}
};

JSONDocumentReader::JSONDocumentReader() : state(std::make_unique<State>()) {}
JSONDocumentReader::~JSONDocumentReader() = default;

// Parses the text up to its first NUL into the reader's document, replacing the earlier tree.
bool JSONDocumentReader::State::parse(const char *text) {
	stack.clear();
	root = nullptr;
	{
		rapidjson::Document fresh;
		doc.Swap(fresh);
	}
	bool parsed = false;
	auto generate = [&](rapidjson::Document &target) {
		DepthLimitedHandler handler{target};
		rapidjson::StringStream stream(text);
		rapidjson::Reader reader;
		parsed = !reader.Parse<kParseFlags>(stream, handler).IsError();
		return parsed;
	};
	doc.Populate(generate);
	if (!parsed) {
		doc.SetNull();
		return false;
	}
	if (doc.IsObject())
		root = &doc;
	return true;
}

bool JSONDocumentReader::LoadFromString(const std::string &text) { return state->parse(text.c_str()); }

std::string JSONDocumentReader::GetScopeName() {
	const State &s = *state;
	if (s.stack.empty())
		return "root";
	const Value &name = *s.stack.back().name;
	return std::string(name.GetString(), name.GetStringLength());
}

bool JSONDocumentReader::EnterFirstChildScope() { return state->enter_from(state->current(), 0); }

bool JSONDocumentReader::EnterNextSiblingScope() {
	State &s = *state;
	if (s.stack.empty())
		return false;
	const SizeType index = s.stack.back().index;
	s.stack.pop_back();
	return s.enter_from(s.current(), index + 1);
}

bool JSONDocumentReader::ExitScope() {
	if (state->stack.empty())
		return false;
	state->stack.pop_back();
	return true;
}

bool JSONDocumentReader::ReadString(const std::string &name, std::string &out) {
	const Value *v = state->find(name);
	if (!v || !v->IsString())
		return false;
	out.assign(v->GetString()); // up to the first NUL
	return true;
}

bool JSONDocumentReader::ReadFloat(const std::string &name, float &out) {
	const Value *v = state->find(name);
	if (!v || !v->IsDouble())
		return false;
	out = static_cast<float>(v->GetDouble());
	return true;
}

bool JSONDocumentReader::ReadUnsigned(const std::string &name, uint32_t &out) {
	const Value *v = state->find(name);
	if (!v || !v->IsUint())
		return false;
	out = v->GetUint();
	return true;
}

bool JSONDocumentReader::ReadInt(const std::string &name, int32_t &out) {
	const Value *v = state->find(name);
	if (!v || !v->IsInt())
		return false;
	out = v->GetInt();
	return true;
}

bool JSONDocumentReader::ReadBool(const std::string &name, bool &out) {
	const Value *v = state->find(name);
	if (!v || !v->IsBool())
		return false;
	out = v->GetBool();
	return true;
}

// ---------------------------------------------------------------------------------------------
// Writer

struct JSONDocumentWriter::State {
	struct Scope {
		Value *object;
		std::string name;
	};

	rapidjson::Document doc;
	Value *root = nullptr;
	std::vector<Scope> stack;

	Value &current() {
		if (!stack.empty())
			return *stack.back().object;
		if (!root) {
			doc.SetObject();
			root = &doc;
		}
		return *root;
	}

	void add(const std::string &name, Value &value) {
		Value key(name.data(), static_cast<SizeType>(name.size()), doc.GetAllocator());
		current().AddMember(key, value, doc.GetAllocator());
	}
};

JSONDocumentWriter::JSONDocumentWriter() : state(std::make_unique<State>()) {}
JSONDocumentWriter::~JSONDocumentWriter() = default;

bool JSONDocumentWriter::EnterScope(const std::string &name) {
	State &s = *state;
	Value object(rapidjson::kObjectType);
	s.add(name, object);
	Value &parent = s.current();
	s.stack.push_back({&(parent.MemberEnd() - 1)->value, name});
	return true;
}

bool JSONDocumentWriter::ExitScope() {
	if (state->stack.empty())
		return false;
	state->stack.pop_back();
	return true;
}

bool JSONDocumentWriter::WriteString(const std::string &name, const std::string &value) {
	Value v(value.data(), static_cast<SizeType>(value.size()), state->doc.GetAllocator());
	state->add(name, v);
	return true;
}

bool JSONDocumentWriter::WriteFloat(const std::string &name, float value) {
	if (!std::isfinite(value))
		return false;
	// The shortest decimal that reads back as this float; it is stored as the double nearest
	// to it, which RapidJSON prints again as that shortest text, always with a fraction or an
	// exponent, so that it reads back as a float and not as an integer. (Every finite float
	// has been checked to come back bit for bit through RapidJSON's printing and parsing.)
	// Should the double, narrowed, not be the float itself, the float widened exactly is
	// stored instead.
	char text[32];
	const auto result = std::to_chars(text, text + sizeof text - 1, value);
	*result.ptr = '\0';
	double d = std::strtod(text, nullptr);
	if (static_cast<float>(d) != value || std::signbit(d) != std::signbit(value))
		d = static_cast<double>(value);
	Value v(d);
	state->add(name, v);
	return true;
}

bool JSONDocumentWriter::WriteUnsigned(const std::string &name, uint32_t value) {
	Value v(value);
	state->add(name, v);
	return true;
}

bool JSONDocumentWriter::WriteInt(const std::string &name, int32_t value) {
	Value v(value);
	state->add(name, v);
	return true;
}

bool JSONDocumentWriter::WriteBool(const std::string &name, bool value) {
	Value v(value);
	state->add(name, v);
	return true;
}

std::string JSONDocumentWriter::ToString() const {
	rapidjson::StringBuffer buffer;
	rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
	writer.SetIndent('\t', 1);
	state->doc.Accept(writer);
	return std::string(buffer.GetString(), buffer.GetSize());
}

// ---------------------------------------------------------------------------------------------
// Files

bool JSONDocumentReader::Load(const std::string &path) {
	if (!g_file_system)
		return false;
	auto handle = g_file_system->Open(path, FileMode::Read);
	if (!handle)
		return false;
	// The terminator's room is allocated with the text: appending it afterwards would move a
	// large document to a new block.
	const int32_t size = std::max(0, handle->GetSize());
	std::vector<char> data(static_cast<size_t>(size) + 1);
	if (handle->Read(data.data(), size) != size)
		return false;
	data[static_cast<size_t>(size)] = '\0';
	return state->parse(data.data());
}

bool JSONDocumentWriter::Save(const std::string &path) {
	const std::string text = ToString();
	return g_file_system && g_file_system->StringToFile(path, text);
}

} // namespace qn
