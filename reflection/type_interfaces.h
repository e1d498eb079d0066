#pragma once

#include <cstdint>
#include <string>

#include "reflection/type_value.h"

namespace qn {

class Type;
class TypeRegistry;
class DocumentReader;
class DocumentWriter;
class SerializationContext;
class DeserializationContext;

// Creates, copies and frees instances of one type.
class TypeFactory {
public:
	virtual ~TypeFactory() = default;
	// A new default-constructed instance; the caller frees it with Delete.
	virtual void *New() = 0;
	// Destroys and frees an instance made by New; null is allowed.
	virtual void Delete(void *instance) = 0;
	// Copy-assigns `source` into `destination`; a copy onto itself changes nothing.
	virtual void Copy(void *destination, const void *source) = 0;
};

// Compares two typed values.
class TypeValueComparator {
public:
	virtual ~TypeValueComparator() = default;
	virtual bool Equal(const TypeValue &a, const TypeValue &b) = 0;
	// Equal on two instances of `type` where they are, without copying them into typed values
	// (the reflected writer compares fields with their defaults this way).
	virtual bool EqualInPlace(Type *type, const void *a, const void *b) {
		return Equal(TypeValue(type, a), TypeValue(type, b));
	}
};

// Converts between an enumeration and a 32-bit integer.
class EnumCast {
public:
	virtual ~EnumCast() = default;
	virtual TypeValue FromInt(int32_t value) = 0;
	virtual int32_t ToInt(const TypeValue &value) = 0;
};

// Access to a std::shared_ptr of a reflected class.
class SharedPtrAccessor {
public:
	virtual ~SharedPtrAccessor() = default;
	// The raw pointer held by the shared pointer object at `shared_pointer`.
	virtual void *GetPointer(const void *shared_pointer) = 0;
	// Copy-assigns the shared pointer object at `source` to the one at `destination`.
	virtual void Assign(void *destination, const void *source) = 0;
	virtual Type *GetPointeeType() = 0;
};

// A reflected method.
class TypeMethod {
public:
	virtual ~TypeMethod() = default;
	virtual int32_t GetArgumentCount() = 0;
	virtual Type *GetReturnType() = 0;
	virtual Type *GetArgumentType(int32_t index) = 0;
	// False when the call cannot be made; otherwise calls and stores the result when given.
	virtual bool Call(void *object, int32_t argument_count, const TypeValue *arguments, TypeValue *result) = 0;
};

// Reads and writes one type in place of the generic reflected walk.
class TypeSerializer {
public:
	virtual ~TypeSerializer() = default;
	virtual bool Read(DocumentReader &reader, void *object, Type *type, DeserializationContext *context,
	                  const std::string &name) = 0;
	virtual bool Write(DocumentWriter &writer, const void *object, Type *type, SerializationContext *context,
	                   const std::string &name) = 0;
	// The type of the stored form when it is a single basic named value; null for a composite form.
	virtual Type *GetStorageType() { return nullptr; }
};

// Lets a field's value be replaced on writing and post-processed after reading.
class TypeFieldSerializationHook {
public:
	virtual ~TypeFieldSerializationHook() = default;
	virtual TypeValue BeforeWrite(Type *value_type, const void *value, SerializationContext *context) = 0;
	virtual void AfterRead(Type *value_type, void *value, DeserializationContext *context) = 0;
};

// Read access to one sequence container; made per container by the caller, who deletes it.
class ContainerReadInterface {
public:
	explicit ContainerReadInterface(Type *element_type) : element_type(element_type) {}
	virtual ~ContainerReadInterface() = default;
	virtual uint32_t GetSize() = 0;
	virtual TypeValue Get(uint32_t index) = 0;
	virtual const void *GetPointer(uint32_t index) = 0;

	Type *element_type;
};

// Write access to one sequence container. Indices must be below the size; none is checked.
class ContainerWriteInterface {
public:
	explicit ContainerWriteInterface(Type *element_type) : element_type(element_type) {}
	virtual ~ContainerWriteInterface() = default;
	virtual bool Resize(uint32_t count) = 0;
	virtual void Set(uint32_t index, const TypeValue &value) = 0;
	virtual void *GetPointer(uint32_t index) = 0;

	Type *element_type;
};

// Makes the access interfaces of the sequence containers of one type.
class ContainerInterfaceFactory {
public:
	explicit ContainerInterfaceFactory(Type *element_type) : element_type(element_type) {}
	virtual ~ContainerInterfaceFactory() = default;
	virtual ContainerReadInterface *MakeReadInterface(const void *container) = 0;
	virtual ContainerWriteInterface *MakeWriteInterface(void *container) = 0;

	Type *element_type;
};

class AssociativeContainerReadInterface {
public:
	explicit AssociativeContainerReadInterface(Type *value_type) : value_type(value_type) {}
	virtual ~AssociativeContainerReadInterface() = default;
	virtual uint32_t GetSize() = 0;
	virtual void GetKey(std::string &key, uint32_t index) = 0;
	virtual void GetValue(TypeValue &value, const std::string &key) = 0;
	// True when the entry is not to be written.
	virtual bool Skip(const TypeValue &value) = 0;

	Type *value_type;
};

class AssociativeContainerWriteInterface {
public:
	explicit AssociativeContainerWriteInterface(Type *value_type) : value_type(value_type) {}
	virtual ~AssociativeContainerWriteInterface() = default;
	virtual void Clear() = 0;
	virtual bool Insert(const std::string &key, const TypeValue &value) = 0;

	Type *value_type;
};

class AssociativeContainerInterfaceFactory {
public:
	virtual ~AssociativeContainerInterfaceFactory() = default;
	virtual AssociativeContainerReadInterface *MakeReadInterface(const void *container) = 0;
	virtual AssociativeContainerWriteInterface *MakeWriteInterface(void *container) = 0;
};

} // namespace qn
