/*
 * Stores named values as attributes of XML elements and nested scopes as child elements, using
 * tinyxml2. Reader and writer each keep a stack of open nodes; when it is empty, values belong to
 * a top-level Document element that stands beside the outermost scopes. The reader parses a whole
 * text first and then walks the tree, while the writer builds its tree in memory and turns it into
 * text in ToString, which Save passes to the global file system. Failures are answered with false,
 * and a failed value read leaves its output argument unchanged.
 */
#include "reflection/xml_document.h"

#include "files/file_system.h"

#include <tinyxml2.h>

#include <charconv>
#include <cstring>
#include <vector>

namespace qn {

namespace {

const char kValuesElement[] = "Document";

} // namespace

// ---------------------------------------------------------------------------------------------
// Reader

struct XMLDocumentReader::State {
	tinyxml2::XMLDocument doc{true, tinyxml2::PRESERVE_WHITESPACE};
	std::vector<tinyxml2::XMLNode *> stack;
	tinyxml2::XMLElement *values = nullptr; // the top-level "Document" element, once found

	tinyxml2::XMLNode *current() { return stack.empty() ? static_cast<tinyxml2::XMLNode *>(&doc) : stack.back(); }

	// Parses the text up to its first NUL, replacing the earlier tree.
	bool parse(const char *text) {
		// Parsing frees the earlier nodes, so the pointers to them are dropped first, whether or
		// not the new text turns out to be well formed.
		stack.clear();
		values = nullptr;
		return doc.Parse(text) == tinyxml2::XML_SUCCESS;
	}

	// Answers null when the open node is not an element or lacks the attribute. At top level the
	// Document element is found by name, so it may come before or after the outermost scopes.
	const tinyxml2::XMLAttribute *find(const std::string &name) {
		tinyxml2::XMLElement *element = nullptr;
		if (stack.empty()) {
			if (!values)
				values = doc.FirstChildElement(kValuesElement);
			element = values;
		} else {
			element = stack.back()->ToElement();
		}
		return element ? element->FindAttribute(name.c_str()) : nullptr;
	}
};

XMLDocumentReader::XMLDocumentReader() : state(std::make_unique<State>()) {}
XMLDocumentReader::~XMLDocumentReader() = default;

bool XMLDocumentReader::LoadFromString(const std::string &text) { return state->parse(text.c_str()); }

std::string XMLDocumentReader::GetScopeName() {
	const State &s = *state;
	if (s.stack.empty())
		return "root";
	const tinyxml2::XMLElement *element = s.stack.back()->ToElement();
	return element ? element->Name() : "**invalid**";
}

bool XMLDocumentReader::EnterFirstChildScope() {
	tinyxml2::XMLNode *child = state->current()->FirstChild();
	if (!child)
		return false;
	// Any kind of node can become the scope, a comment or text included; such a scope is named
	// "**invalid**" and has no values to read.
	state->stack.push_back(child);
	return true;
}

bool XMLDocumentReader::EnterNextSiblingScope() {
	State &s = *state;
	if (s.stack.empty())
		return false;
	tinyxml2::XMLNode *sibling = s.stack.back()->NextSibling();
	// The current scope is left even when it has no sibling, so a loop over siblings ends in the
	// parent. With A and B inside P, entering A, moving to B and then failing leaves P open; an
	// ExitScope after that failure would close P too.
	s.stack.pop_back();
	if (!sibling)
		return false;
	s.stack.push_back(sibling);
	return true;
}

bool XMLDocumentReader::ExitScope() {
	if (state->stack.empty())
		return false;
	state->stack.pop_back();
	return true;
}

bool XMLDocumentReader::ReadString(const std::string &name, std::string &out) {
	const tinyxml2::XMLAttribute *a = state->find(name);
	if (!a)
		return false;
	out = a->Value();
	return true;
}

bool XMLDocumentReader::ReadFloat(const std::string &name, float &out) {
	const tinyxml2::XMLAttribute *a = state->find(name);
	float v = 0;
	if (!a || a->QueryFloatValue(&v) != tinyxml2::XML_SUCCESS)
		return false;
	out = v;
	return true;
}

bool XMLDocumentReader::ReadUnsigned(const std::string &name, uint32_t &out) {
	const tinyxml2::XMLAttribute *a = state->find(name);
	unsigned v = 0;
	if (!a || a->QueryUnsignedValue(&v) != tinyxml2::XML_SUCCESS)
		return false;
	out = v;
	return true;
}

bool XMLDocumentReader::ReadInt(const std::string &name, int32_t &out) {
	const tinyxml2::XMLAttribute *a = state->find(name);
	int v = 0;
	if (!a || a->QueryIntValue(&v) != tinyxml2::XML_SUCCESS)
		return false;
	out = v;
	return true;
}

bool XMLDocumentReader::ReadBool(const std::string &name, bool &out) {
	const tinyxml2::XMLAttribute *a = state->find(name);
	bool v = false;
	// tinyxml2 accepts integers here as well as words: "0" reads as false and "1" as true.
	if (!a || a->QueryBoolValue(&v) != tinyxml2::XML_SUCCESS)
		return false;
	out = v;
	return true;
}

// ---------------------------------------------------------------------------------------------
// Writer

struct XMLDocumentWriter::State {
	tinyxml2::XMLDocument doc{true, tinyxml2::PRESERVE_WHITESPACE};
	std::vector<tinyxml2::XMLNode *> stack;
	tinyxml2::XMLElement *values = nullptr;

	tinyxml2::XMLElement *values_element() {
		if (!stack.empty())
			return stack.back()->ToElement();
		// Made at the first top-level write, so it follows any outermost scope entered earlier,
		// and later top-level writes reuse it.
		if (!values) {
			values = doc.NewElement(kValuesElement);
			if (values)
				doc.InsertEndChild(values);
		}
		return values;
	}
};

XMLDocumentWriter::XMLDocumentWriter() : state(std::make_unique<State>()) {}
XMLDocumentWriter::~XMLDocumentWriter() = default;

bool XMLDocumentWriter::EnterScope(const std::string &name) {
	State &s = *state;
	tinyxml2::XMLElement *element = s.doc.NewElement(name.c_str());
	if (!element)
		return false;
	tinyxml2::XMLNode *parent = s.stack.empty() ? static_cast<tinyxml2::XMLNode *>(&s.doc) : s.stack.back();
	parent->InsertEndChild(element);
	s.stack.push_back(element);
	return true;
}

bool XMLDocumentWriter::ExitScope() {
	if (state->stack.empty())
		return false;
	// Only the borrowed pointer goes; the document owns the element and keeps it. Values written
	// next land on the parent, even though it already has children.
	state->stack.pop_back();
	return true;
}

bool XMLDocumentWriter::WriteString(const std::string &name, const std::string &value) {
	tinyxml2::XMLElement *element = state->values_element();
	if (!element)
		return false;
	// Writing a name twice in one scope keeps the last value. The value is passed as a C string,
	// so it ends at its first NUL.
	element->SetAttribute(name.c_str(), value.c_str());
	return true;
}

bool XMLDocumentWriter::WriteFloat(const std::string &name, float value) {
	tinyxml2::XMLElement *element = state->values_element();
	if (!element)
		return false;
	// tinyxml2's own float text keeps eight significant digits, which does not bring every
	// float back; the shortest text that does is written instead (0.1 still prints "0.1").
	char text[32];
	// One byte is held back because to_chars writes no NUL. The 31 offered are enough: a long case
	// such as -1.17549435e-38 takes 15.
	const auto result = std::to_chars(text, text + sizeof text - 1, value);
	*result.ptr = '\0';
	element->SetAttribute(name.c_str(), text);
	return true;
}

bool XMLDocumentWriter::WriteUnsigned(const std::string &name, uint32_t value) {
	tinyxml2::XMLElement *element = state->values_element();
	if (!element)
		return false;
	element->SetAttribute(name.c_str(), static_cast<unsigned>(value));
	return true;
}

bool XMLDocumentWriter::WriteInt(const std::string &name, int32_t value) {
	tinyxml2::XMLElement *element = state->values_element();
	if (!element)
		return false;
	element->SetAttribute(name.c_str(), static_cast<int>(value));
	return true;
}

bool XMLDocumentWriter::WriteBool(const std::string &name, bool value) {
	tinyxml2::XMLElement *element = state->values_element();
	if (!element)
		return false;
	element->SetAttribute(name.c_str(), value);
	return true;
}

std::string XMLDocumentWriter::ToString() const {
	// An object whose every field is at its default writes nothing; its document is still the
	// empty values element, which reads back, rather than no XML at all.
	if (state->doc.NoChildren())
		state->values_element();
	tinyxml2::XMLPrinter printer(nullptr, false);
	state->doc.Print(&printer);
	const int size = printer.CStrSize(); // counts the terminating NUL
	// For a text of 12 characters CStrSize gives 13 and 12 are copied; otherwise the NUL would
	// become part of the string and reach the saved file.
	return std::string(printer.CStr(), size > 0 ? static_cast<size_t>(size - 1) : 0);
}

// ---------------------------------------------------------------------------------------------
// Files

bool XMLDocumentReader::Load(const std::string &path) {
	std::vector<char> data;
	if (!g_file_system || !g_file_system->FileToData(path, data))
		return false;
	// The parser stops at a NUL, which file data need not contain. An empty file becomes an empty
	// string, which tinyxml2 reports as an error, so Load answers false.
	data.push_back('\0');
	return state->parse(data.data());
}

bool XMLDocumentWriter::Save(const std::string &path) {
	const std::string text = ToString();
	return g_file_system && g_file_system->StringToFile(path, text);
}

} // namespace qn
