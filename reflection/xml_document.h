#pragma once

#include "reflection/document.h"

#include <memory>
#include <string>

namespace qn {

// Reads documents in XML form (tinyxml2): a scope is an element, a value an attribute of its
// scope's element; values at the top are attributes of the top-level element "Document".
// Every child node is a scope: nodes other than elements read as "**invalid**".
class XMLDocumentReader : public DocumentReader {
public:
	XMLDocumentReader();
	~XMLDocumentReader() override;

	std::string GetScopeName() override;
	bool EnterFirstChildScope() override;
	bool EnterNextSiblingScope() override;
	bool ExitScope() override;
	bool ReadString(const std::string &name, std::string &out) override;
	bool ReadFloat(const std::string &name, float &out) override;
	bool ReadUnsigned(const std::string &name, uint32_t &out) override;
	bool ReadInt(const std::string &name, int32_t &out) override;
	bool ReadBool(const std::string &name, bool &out) override;
	bool Load(const std::string &path) override;

	// Parses XML text held in memory, up to its first NUL.
	bool LoadFromString(const std::string &text);

private:
	struct State;
	std::unique_ptr<State> state;
};

// Writes documents in XML form. A value written twice in one scope keeps the later value.
class XMLDocumentWriter : public DocumentWriter {
public:
	XMLDocumentWriter();
	~XMLDocumentWriter() override;

	bool EnterScope(const std::string &name) override;
	bool ExitScope() override;
	bool WriteString(const std::string &name, const std::string &value) override;
	// Writes the shortest decimal that reads back as the same float.
	bool WriteFloat(const std::string &name, float value) override;
	bool WriteUnsigned(const std::string &name, uint32_t value) override;
	bool WriteInt(const std::string &name, int32_t value) override;
	bool WriteBool(const std::string &name, bool value) override;
	bool Save(const std::string &path) override;

	// The document printed exactly as Save writes it (indented, without an XML declaration).
	std::string ToString() const;

private:
	struct State;
	std::unique_ptr<State> state;
};

} // namespace qn
