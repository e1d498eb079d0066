#pragma once

#include "reflection/document.h"

#include <memory>
#include <string>

namespace qn {

// Reads documents in JSON form (RapidJSON): a scope is a member whose value is an object, a
// value a member whose value is a number, string or boolean. Arrays and null members are
// neither. A text whose root is not an object loads as a document without scopes or values.
class JSONDocumentReader : public DocumentReader {
public:
	JSONDocumentReader();
	~JSONDocumentReader() override;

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

	// Parses JSON text held in memory, up to its first NUL.
	bool LoadFromString(const std::string &text);

private:
	struct State;
	std::unique_ptr<State> state;
};

// Writes documents in JSON form, printed with one TAB per indentation level.
class JSONDocumentWriter : public DocumentWriter {
public:
	JSONDocumentWriter();
	~JSONDocumentWriter() override;

	bool EnterScope(const std::string &name) override;
	bool ExitScope() override;
	bool WriteString(const std::string &name, const std::string &value) override;
	// Writes the shortest decimal that reads back as the same float, always with a fraction or
	// an exponent; refuses infinities and NaN, which JSON cannot hold.
	bool WriteFloat(const std::string &name, float value) override;
	bool WriteUnsigned(const std::string &name, uint32_t value) override;
	bool WriteInt(const std::string &name, int32_t value) override;
	bool WriteBool(const std::string &name, bool value) override;
	bool Save(const std::string &path) override;

	// The document printed exactly as Save writes it.
	std::string ToString() const;

private:
	struct State;
	std::unique_ptr<State> state;
};

} // namespace qn
