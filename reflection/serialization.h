#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reflection/document.h"
#include "reflection/type_registry.h"

namespace qn {

// The values being written, outermost first, and the folder for side files of the document.
class SerializationContext {
public:
	struct Entry {
		Type *type;
		const void *object;
	};

	SerializationContext() = default;
	virtual ~SerializationContext();
	virtual const std::string &GetName() const;

	std::vector<Entry> object_stack;
	std::string dependencies_path;
};

// The values being read, outermost first, and the folder for side files of the document.
class DeserializationContext {
public:
	struct Entry {
		Type *type;
		void *object;
	};

	DeserializationContext() = default;
	virtual ~DeserializationContext();
	virtual const std::string &GetName() const;

	std::vector<Entry> object_stack;
	std::string dependencies_path;
};

// Flag of SerializeValue and DeserializeValue: walk the type generically even when it has a
// serializer of its own (for serializers that want the generic treatment of their type).
constexpr uint32_t kSerializeBypassSerializer = 1;

// Writes `object` of `type`. `name` names a basic value; composite values ignore it.
bool Serialize(DocumentWriter &writer, const void *object, Type *type, SerializationContext *context = nullptr,
               const std::string &name = {});
bool SerializeValue(DocumentWriter &writer, const void *object, Type *type, SerializationContext *context,
                    const std::string &name, uint32_t flags);

// Reads `object` of `type` from the reader's current scope.
bool Deserialize(DocumentReader &reader, void *object, Type *type, DeserializationContext *context = nullptr,
                 const std::string &name = {});
bool DeserializeValue(DocumentReader &reader, void *object, Type *type, DeserializationContext *context,
                      const std::string &name, uint32_t flags);
// Reads one field of `object`; a failed read restores the field's default when it has one.
bool DeserializeField(DocumentReader &reader, void *object, TypeField *field, DeserializationContext *context,
                      const std::string &name);

// The hash of a basic type's registered name, computed once.
template <typename T> uint32_t GetTypeNameHash() {
	static const uint32_t hash = HashTypeName(GetTypeName<T>());
	return hash;
}

// True for the hashes of the nine types written as single named values: Bool, Char, Short,
// Int, UnsignedChar, UnsignedShort, UnsignedInt, Float and String.
bool IsBasicTypeHash(uint32_t hash);

} // namespace qn
