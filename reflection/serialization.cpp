/*
 * Writes and reads objects through their Type descriptions, as named values and nested scopes of a
 * document. SerializeValue and DeserializeValue are the two hubs: each pushes the object on the
 * context's stack, hands over to the type's own serializer if there is one, and otherwise treats
 * the type as a sequence, a keyed container, a basic value or a composite, whose parts come back
 * to the same hub. The two sides must agree on names and scopes, so a change of layout on one
 * needs its mirror on the other. Fields equal to their default are left out when written and
 * restored when read.
 */
#include "reflection/serialization.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "reflection/basic_types.h"
#include "reflection/detail/basic_kind.h"

namespace qn {

namespace {

// The order is tied to the hash table in OfHash, which returns a position plus one: int32_t stands
// at index 3 there, giving 4, which is Int here. Zero is None.
enum class Basic { None, Bool, Char, Short, Int, UnsignedChar, UnsignedShort, UnsignedInt, Float, String };

Basic BasicKind(const Type &type) { return static_cast<Basic>(detail::BasicKindAccess::Of(type)); }

// The type of a field's stored form: its value type, or the storage type of the value type's
// serializer. True when that form is a single basic named value.
bool HasBasicStorage(const TypeField &field) {
	// WriteComposite and ReadComposite both ask this question, and the answer decides the layout:
	// true puts the field as a named value in the object's own scope, false gives it a scope of
	// its own. A missing value type counts as false.
	Type *storage = field.value_type;
	if (storage && storage->serializer)
		storage = storage->serializer->GetStorageType();
	return storage && BasicKind(*storage) != Basic::None;
}

// Keeps the context's object_stack in step with the recursion: the entry is popped on early
// returns too. A null context is accepted and makes both ends do nothing.
template <typename Context, typename Object> class ContextEntry {
public:
	ContextEntry(Context *context, Type *type, Object object) : context(context) {
		if (context)
			context->object_stack.push_back({type, object});
	}
	~ContextEntry() {
		if (context)
			context->object_stack.pop_back();
	}
	// A copy would pop the same entry twice.
	ContextEntry(const ContextEntry &) = delete;
	ContextEntry &operator=(const ContextEntry &) = delete;

private:
	Context *context;
};

// The casts are unchecked, so `kind` has to describe what `object` really points to. The narrow
// integer types share the writer's int and unsigned calls; ReadNarrow does the way back.
bool WriteBasic(DocumentWriter &writer, const void *object, Basic kind, const std::string &name) {
	switch (kind) {
	case Basic::Bool:
		return writer.WriteBool(name, *static_cast<const bool *>(object));
	case Basic::Char:
		return writer.WriteInt(name, *static_cast<const int8_t *>(object));
	case Basic::Short:
		return writer.WriteInt(name, *static_cast<const int16_t *>(object));
	case Basic::Int:
		return writer.WriteInt(name, *static_cast<const int32_t *>(object));
	case Basic::UnsignedChar:
		return writer.WriteUnsigned(name, *static_cast<const uint8_t *>(object));
	case Basic::UnsignedShort:
		return writer.WriteUnsigned(name, *static_cast<const uint16_t *>(object));
	case Basic::UnsignedInt:
		return writer.WriteUnsigned(name, *static_cast<const uint32_t *>(object));
	case Basic::Float:
		return writer.WriteFloat(name, *static_cast<const float *>(object));
	case Basic::String:
		return writer.WriteString(name, *static_cast<const std::string *>(object));
	case Basic::None:
		break;
	}
	return false;
}

// Reads through a 32-bit value and stores it only if it fits T, so a failed read leaves the target
// untouched. For int8_t, 127 is stored and 200 is refused; for uint8_t, 255 is stored and 256 is
// refused.
template <typename T> bool ReadNarrow(DocumentReader &reader, const std::string &name, void *object, bool is_signed) {
	if (is_signed) {
		int32_t value;
		if (!reader.ReadInt(name, value) || value < std::numeric_limits<T>::min() ||
		    value > std::numeric_limits<T>::max())
			return false;
		*static_cast<T *>(object) = static_cast<T>(value);
	} else {
		uint32_t value;
		if (!reader.ReadUnsigned(name, value) || value > std::numeric_limits<T>::max())
			return false;
		*static_cast<T *>(object) = static_cast<T>(value);
	}
	return true;
}

bool ReadBasic(DocumentReader &reader, void *object, Basic kind, const std::string &name) {
	switch (kind) {
	case Basic::Bool:
		return reader.ReadBool(name, *static_cast<bool *>(object));
	case Basic::Char:
		return ReadNarrow<int8_t>(reader, name, object, true);
	case Basic::Short:
		return ReadNarrow<int16_t>(reader, name, object, true);
	case Basic::Int:
		return reader.ReadInt(name, *static_cast<int32_t *>(object));
	case Basic::UnsignedChar:
		return ReadNarrow<uint8_t>(reader, name, object, false);
	case Basic::UnsignedShort:
		return ReadNarrow<uint16_t>(reader, name, object, false);
	case Basic::UnsignedInt:
		return reader.ReadUnsigned(name, *static_cast<uint32_t *>(object));
	case Basic::Float:
		return reader.ReadFloat(name, *static_cast<float *>(object));
	case Basic::String:
		return reader.ReadString(name, *static_cast<std::string *>(object));
	case Basic::None:
		break;
	}
	return false;
}

// The basic kind of a value type that the generic walk would write as one named value with
// nothing around it: no serializer, no scope, no container. Fields of such types (most fields
// of math and component types) skip the generic walk; None for every other type.
Basic DirectKind(const Type *type) {
	// The factory test sends a type without one down the generic path as well, as does a missing
	// type.
	if (!type || type->serializer || !type->scope_name.empty() || type->container_factory ||
	    type->associative_container_factory || !type->factory)
		return Basic::None;
	return BasicKind(*type);
}

// Room for one basic value copied out of a property, so that reading a property's value costs
// no allocation.
struct BasicTemporary {
	union {
		bool b;
		int8_t i8;
		int16_t i16;
		int32_t i32;
		uint8_t u8;
		uint16_t u16;
		uint32_t u32;
		float f;
	} number{};
	std::string text;

	// The pointer leads into this object, so it must not outlive it. The union's members share one
	// address, hence a single answer for the numeric kinds.
	void *For(Basic kind) { return kind == Basic::String ? static_cast<void *>(&text) : &number; }
};

// Each element gets a scope named "slot", and a basic element is written in it under the name
// "value". The integers 5 and 7 thus become two slot scopes, with value 5 in the first and value 7
// in the second. ReadSequence relies on both names.
bool WriteSequence(DocumentWriter &writer, const void *object, Type *type, SerializationContext *context) {
	std::unique_ptr<ContainerReadInterface> access(type->container_factory->MakeReadInterface(object));
	if (!access)
		return true;
	static const std::string slot = "slot", value = "value";
	for (uint32_t i = 0; i < access->GetSize(); ++i) {
		DocumentScopeGuard scope(writer, slot);
		if (!scope.entered)
			return false;
		if (!SerializeValue(writer, access->GetPointer(i), access->element_type, context, value, 0))
			return false;
	}
	return true;
}

// The key serves as the name of the entry's scope, and ReadKeyed takes it back from there. Entries
// are found by index, but the value is then fetched by key.
bool WriteKeyed(DocumentWriter &writer, const void *object, Type *type, SerializationContext *context) {
	std::unique_ptr<AssociativeContainerReadInterface> access(
	    type->associative_container_factory->MakeReadInterface(object));
	if (!access)
		return true;
	static const std::string value_name = "value";
	for (uint32_t i = 0; i < access->GetSize(); ++i) {
		std::string key;
		access->GetKey(key, i);
		TypeValue value;
		access->GetValue(value, key);
		// Asked before the scope is opened, so that a skipped entry leaves no empty scope behind.
		if (access->Skip(value))
			continue;
		DocumentScopeGuard scope(writer, key);
		if (!scope.entered)
			return false;
		if (!SerializeValue(writer, value.data, access->value_type, context, value_name, 0))
			return false;
	}
	return true;
}

// A field whose value type is a plain basic value: the value where it is stored (or a copy on
// the stack for a property), compared with the default, written under the field's name.
bool WriteBasicField(DocumentWriter &writer, const void *object, TypeField &field, Basic kind,
                     SerializationContext *context, const std::string &name) {
	BasicTemporary copy;
	const void *value = field.GetConstPointer(object);
	// No address means a property: its value is fetched into the stack copy, which has to live
	// until the write below.
	if (!value) {
		void *out = copy.For(kind);
		field.Get(object, out);
		value = out;
	}
	// Leaving out a default value counts as success. A field with default 1.0 that holds 1.0
	// leaves no trace in the document, and ReadBasicField puts 1.0 back when the name is absent.
	// The type check comes first because the comparator receives bare pointers and would otherwise
	// compare values of different types.
	if (field.comparator && field.default_value.data && field.default_value.type == field.value_type &&
	    field.comparator->EqualInPlace(field.value_type, value, field.default_value.data))
		return true;
	ContextEntry<SerializationContext, const void *> entry(context, field.value_type, value);
	return !name.empty() && WriteBasic(writer, value, kind, name);
}

// Bases are written first, each in a scope named after its type, then the fields. ReadComposite
// finds both by scope name.
bool WriteComposite(DocumentWriter &writer, const void *object, Type *type, SerializationContext *context) {
	static const std::string no_name;
	for (const Type::Base &base : type->bases) {
		if (!base.type)
			continue;
		void *part = type->UpCast(const_cast<void *>(object), base.type);
		// A base whose values are at their defaults gets no scope at all; HasDefaultValues looks
		// through the base's own bases too.
		if (!part || base.type->HasDefaultValues(part))
			continue;
		writer.EnterScope(base.type->name);
		SerializeValue(writer, part, base.type, context, no_name, 0);
		writer.ExitScope();
	}
	const auto *excluded = type->registry->GetExcludedFields(type);
	for (const auto &[field_name, field_ptr] : type->fields) {
		TypeField *field = field_ptr.get();
		if (excluded && std::find(excluded->begin(), excluded->end(), field) != excluded->end())
			continue;
		// A hooked field takes the longer path, because BeforeWrite supplies a replacement value
		// that the short path has no step for.
		if (const Basic kind = field->hook ? Basic::None : DirectKind(field->value_type); kind != Basic::None) {
			if (!WriteBasicField(writer, object, *field, kind, context, field_name))
				return false;
			continue;
		}
		// The stored value, or for a property a copy, which serves both the comparison with the
		// default and the write.
		TypeValue copy;
		const void *value = field->GetConstPointer(object);
		if (!value) {
			copy = field->GetValue(object);
			value = copy.data;
		}
		// The comparison uses the stored value, before the hook runs, so a value at its default is
		// omitted without calling BeforeWrite.
		if (field->comparator && value && field->default_value.data &&
		    field->default_value.type == field->value_type &&
		    field->comparator->EqualInPlace(field->value_type, value, field->default_value.data))
			continue;
		// Declared outside the if because `value` points into it until the write is done.
		TypeValue replaced;
		if (field->hook) {
			replaced = field->hook->BeforeWrite(field->value_type, value, context);
			value = replaced.data;
		}
		if (HasBasicStorage(*field)) {
			if (!SerializeValue(writer, value, field->value_type, context, field_name, 0))
				return false;
		} else {
			DocumentScopeGuard scope(writer, field_name);
			if (!scope.entered)
				return false;
			if (!SerializeValue(writer, value, field->value_type, context, field_name, 0))
				return false;
		}
	}
	return true;
}

// Counts the slots first so that the container is resized once and the element pointers are taken
// after that. With no slots it is still resized to 0, which drops earlier elements.
void ReadSequence(DocumentReader &reader, void *object, Type *type, DeserializationContext *context) {
	std::unique_ptr<ContainerWriteInterface> access(type->container_factory->MakeWriteInterface(object));
	if (!access)
		return;
	static const std::string slot = "slot", value = "value";
	const uint32_t count = reader.CountScopesNamed(slot);
	if (!access->Resize(count) || count == 0)
		return;
	uint32_t index = 0;
	for (bool in_child = reader.EnterFirstChildScope(); in_child; in_child = reader.EnterNextSiblingScope()) {
		// Children with other names are passed over and use up no index.
		if (index < count && reader.GetScopeName() == slot) {
			// An element that cannot be read keeps the value the resize gave it.
			DeserializeValue(reader, access->GetPointer(index), access->element_type, context, value, 0);
			++index;
		}
	}
}

bool ReadKeyed(DocumentReader &reader, void *object, Type *type, DeserializationContext *context) {
	std::unique_ptr<AssociativeContainerWriteInterface> access(
	    type->associative_container_factory->MakeWriteInterface(object));
	if (!access)
		return true;
	// Old entries go first, so the document's entries replace the content and are not merged into
	// it. After a failure the entries inserted so far remain.
	access->Clear();
	static const std::string value_name = "value";
	for (bool in_child = reader.EnterFirstChildScope(); in_child; in_child = reader.EnterNextSiblingScope()) {
		// A new value for each entry, so nothing carries over from the one before.
		TypeValue value(access->value_type);
		if (!value.data || !DeserializeValue(reader, value.data, access->value_type, context, value_name, 0) ||
		    !access->Insert(reader.GetScopeName(), value)) {
			// Iteration that runs to its end has left the children by itself; stopping early means
			// still standing inside one, so it is left here.
			reader.ExitScope();
			return false;
		}
	}
	return true;
}

// DeserializeField for a field whose value type is a plain basic value: read in place, or for a
// property through a copy on the stack.
bool ReadBasicField(DocumentReader &reader, void *object, TypeField &field, Basic kind,
                    DeserializationContext *context, const std::string &name) {
	BasicTemporary copy;
	void *target = field.GetPointer(object);
	const bool through_copy = !target;
	if (through_copy)
		target = copy.For(kind);
	bool read;
	{
		ContextEntry<DeserializationContext, void *> entry(context, field.value_type, target);
		read = !name.empty() && ReadBasic(reader, target, kind, name);
	}
	if (read) {
		// The hook works on the target before Set, so a property receives the value as the hook
		// left it.
		if (field.hook)
			field.hook->AfterRead(field.value_type, target, context);
		if (through_copy)
			field.Set(object, target);
		return true;
	}
	// The name was absent or its value unusable. With a default, the outcome is that of storing
	// it, so an omitted field still reads as a success.
	if (field.default_value.data)
		return field.SetValue(object, field.default_value);
	return false;
}

// Works in two passes: fields with basic storage are read by name from the current scope, then the
// child scopes are visited and matched to fields or bases. A failed field is noted but reading
// goes on, while a failed base ends it. A scoped field with no scope in the document is not
// visited, so it keeps its value.
bool ReadComposite(DocumentReader &reader, void *object, Type *type, DeserializationContext *context) {
	bool result = true;
	// A field the writer leaves out is read when a document holds it, but its absence is no
	// failure: otherwise no document the engine writes would read back as a success.
	const auto *excluded = type->registry->GetExcludedFields(type);
	const auto never_written = [excluded](const TypeField *field) {
		return excluded && std::find(excluded->begin(), excluded->end(), field) != excluded->end();
	};
	for (const auto &[field_name, field] : type->fields) {
		// The read comes before the exclusion test, so an excluded field is still filled in when
		// the document has it.
		if (HasBasicStorage(*field) && !DeserializeField(reader, object, field.get(), context, field_name) &&
		    !never_written(field.get()))
			result = false;
	}
	static const std::string no_name;
	for (bool in_child = reader.EnterFirstChildScope(); in_child; in_child = reader.EnterNextSiblingScope()) {
		const std::string scope = reader.GetScopeName();
		// Fields are tried before bases, so a field that shares its name with a base type takes
		// the scope.
		if (TypeField *field = type->FindField(scope)) {
			if (!DeserializeField(reader, object, field, context, scope))
				result = false;
			continue;
		}
		for (const Type::Base &base : type->bases) {
			if (!base.type || base.type->name != scope)
				continue;
			void *part = type->UpCast(object, base.type);
			if (!part || !DeserializeValue(reader, part, base.type, context, no_name, 0)) {
				// Back to this value's own scope, so that a caller that goes on reads in step.
				reader.ExitScope();
				return false;
			}
			break;
		}
	}
	return result;
}

} // namespace

SerializationContext::~SerializationContext() = default;

const std::string &SerializationContext::GetName() const {
	static const std::string name = "SerializationContext";
	return name;
}

DeserializationContext::~DeserializationContext() = default;

const std::string &DeserializationContext::GetName() const {
	static const std::string name = "DeserializationContext";
	return name;
}

uint8_t detail::BasicKindAccess::OfHash(uint32_t hash) {
	// The nine hashes in the order of the Basic enumeration, computed once.
	static const uint32_t hashes[] = {
		GetTypeNameHash<bool>(),     GetTypeNameHash<int8_t>(),   GetTypeNameHash<int16_t>(),
		GetTypeNameHash<int32_t>(),  GetTypeNameHash<uint8_t>(),  GetTypeNameHash<uint16_t>(),
		GetTypeNameHash<uint32_t>(), GetTypeNameHash<float>(),    GetTypeNameHash<std::string>(),
	};
	// Nine is the length of the table. A new basic kind needs an entry there, the matching place
	// in the enumeration, this bound and a case in both WriteBasic and ReadBasic.
	for (uint8_t i = 0; i < 9; ++i)
		if (hash == hashes[i])
			return uint8_t(i + 1);
	return 0;
}

bool IsBasicTypeHash(uint32_t hash) { return detail::BasicKindAccess::OfHash(hash) != 0; }

bool Serialize(DocumentWriter &writer, const void *object, Type *type, SerializationContext *context,
               const std::string &name) {
	return SerializeValue(writer, object, type, context, name, 0);
}

bool SerializeValue(DocumentWriter &writer, const void *object, Type *type, SerializationContext *context,
                    const std::string &name, uint32_t flags) {
	if (!type || !object)
		return false;
	// Pushed before the serializer is called, so a custom serializer finds its own object on top
	// of the stack.
	ContextEntry<SerializationContext, const void *> entry(context, type, object);
	// A serializer that wants the generic treatment must call back with the bypass flag; without
	// it the call would come straight back to that serializer and recurse without end.
	if (!(flags & kSerializeBypassSerializer) && type->serializer)
		return type->serializer->Write(writer, object, type, context, name);
	const bool wrapped = !type->scope_name.empty();
	if (wrapped)
		writer.EnterScope(type->scope_name);
	// Containers are tested before basic kinds, and composite is what remains. DeserializeValue
	// tests in the same order and must keep doing so.
	if (type->container_factory) {
		if (!WriteSequence(writer, object, type, context))
			return false;
	} else if (type->associative_container_factory) {
		if (!WriteKeyed(writer, object, type, context))
			return false;
	} else if (Basic kind = BasicKind(*type); kind != Basic::None) {
		// A basic value has nothing but its name to be found by, so an empty name is a failure.
		if (name.empty() || !WriteBasic(writer, object, kind, name))
			return false;
	} else if (!WriteComposite(writer, object, type, context)) {
		return false;
	}
	if (wrapped)
		writer.ExitScope();
	return true;
}

bool Deserialize(DocumentReader &reader, void *object, Type *type, DeserializationContext *context,
                 const std::string &name) {
	return DeserializeValue(reader, object, type, context, name, 0);
}

bool DeserializeValue(DocumentReader &reader, void *object, Type *type, DeserializationContext *context,
                      const std::string &name, uint32_t flags) {
	if (!type || !object)
		return false;
	ContextEntry<DeserializationContext, void *> entry(context, type, object);
	if (!(flags & kSerializeBypassSerializer) && type->serializer)
		return type->serializer->Read(reader, object, type, context, name);
	const bool wrapped = !type->scope_name.empty();
	// A missing scope is a failure, and the object is left as it was.
	if (wrapped && !reader.EnterScope(type->scope_name))
		return false;
	bool result = true;
	if (type->container_factory) {
		// Reports nothing back, so a sequence counts as read even when it has no slots.
		ReadSequence(reader, object, type, context);
	} else if (type->associative_container_factory) {
		result = ReadKeyed(reader, object, type, context);
	} else if (Basic kind = BasicKind(*type); kind != Basic::None) {
		result = !name.empty() && ReadBasic(reader, object, kind, name);
	} else {
		result = ReadComposite(reader, object, type, context);
	}
	// Reached after a failed read as well, so the reader returns to the caller's scope either way.
	if (wrapped)
		reader.ExitScope();
	return result;
}

bool DeserializeField(DocumentReader &reader, void *object, TypeField *field, DeserializationContext *context,
                      const std::string &name) {
	// No hook test is needed here, unlike in WriteComposite, since ReadBasicField runs AfterRead
	// itself.
	if (const Basic kind = DirectKind(field->value_type); kind != Basic::None)
		return ReadBasicField(reader, object, *field, kind, context, name);
	void *target = field->GetPointer(object);
	TypeValue temporary;
	// A property has no address, so a temporary of its value type is read and handed to SetValue
	// afterwards.
	if (!target) {
		temporary = TypeValue(field->value_type);
		target = temporary.data;
	}
	if (target && DeserializeValue(reader, target, field->value_type, context, name, 0)) {
		if (field->hook)
			field->hook->AfterRead(field->value_type, target, context);
		if (temporary.data)
			field->SetValue(object, temporary);
		return true;
	}
	if (field->default_value.data)
		return field->SetValue(object, field->default_value);
	return false;
}

} // namespace qn
