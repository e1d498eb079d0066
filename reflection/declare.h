#pragma once

// The concrete reflection templates with which every subsystem declares its types, and the
// declaring steps for classes, sequences and enumerations.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "reflection/basic_types.h"
#include "reflection/document.h"
#include "reflection/type_registry.h"

namespace qn {

// Creates, copies and frees instances of T. New value-initialises: types with a default
// constructor run it, plain records (vectors, matrices, enums) come back zero-filled.
template <typename T> class ConcreteTypeFactory : public TypeFactory {
public:
	explicit ConcreteTypeFactory(Type *type) : type(type) {}
	void *New() override { return new T(); }
	void Delete(void *instance) override { delete static_cast<T *>(instance); }
	void Copy(void *destination, const void *source) override {
		if (destination != source)
			*static_cast<T *>(destination) = *static_cast<const T *>(source);
	}

	Type *type;
};

// A field over a data member of C of type V at a fixed offset.
template <typename C, typename V> class ClassField : public TypeField {
public:
	explicit ClassField(uint32_t offset, const std::string &field_hint = {})
	    : offset(offset), size(sizeof(V)) {
		hint = field_hint;
		value_type_name = GetTypeName<V>();
	}
	void Get(const void *object, void *out) override { *static_cast<V *>(out) = Member(object); }
	void Set(void *object, const void *value) override { Member(object) = *static_cast<const V *>(value); }
	const void *GetConstPointer(const void *object) override { return &Member(object); }
	void *GetPointer(void *object) override { return &Member(object); }

	uint32_t offset;
	uint32_t size;

private:
	const V &Member(const void *object) const {
		return *reinterpret_cast<const V *>(static_cast<const char *>(object) + offset);
	}
	V &Member(void *object) const { return *reinterpret_cast<V *>(static_cast<char *>(object) + offset); }
};

// A field of C with value type V reached through the accessor A, which has
// `static V read(const C &)` and `static void write(C &, const V &)`.
template <typename C, typename V, typename A> class ClassProperty : public TypeField {
public:
	explicit ClassProperty(const std::string &field_hint = {}) {
		hint = field_hint;
		value_type_name = GetTypeName<V>();
	}
	void Get(const void *object, void *out) override { *static_cast<V *>(out) = A::read(*static_cast<const C *>(object)); }
	void Set(void *object, const void *value) override { A::write(*static_cast<C *>(object), *static_cast<const V *>(value)); }
};

// A const method of C that takes no argument and returns R.
template <typename C, typename R> class ClassConstMethod : public TypeMethod {
public:
	using Function = R (C::*)() const;
	ClassConstMethod(Type *result_type, Function function) : result_type(result_type), function(function) {}
	int32_t GetArgumentCount() override { return 0; }
	Type *GetReturnType() override { return result_type; }
	Type *GetArgumentType(int32_t) override { return nullptr; }
	bool Call(void *object, int32_t argument_count, const TypeValue *, TypeValue *result) override {
		if (argument_count != 0)
			return false;
		R value = (static_cast<const C *>(object)->*function)();
		if (result)
			result->Set(result_type, &value);
		return true;
	}

	Type *result_type;
	Function function;
};

// Equality of two values of T's registered type with T's operator==.
template <typename T> class ConcreteTypeValueComparator : public TypeValueComparator {
public:
	// `type` is T's registered type.
	explicit ConcreteTypeValueComparator(Type *type) : type(type) {}
	bool Equal(const TypeValue &a, const TypeValue &b) override {
		if (a.type != b.type || a.type != type || !a.data || !b.data)
			return false;
		return *static_cast<const T *>(a.data) == *static_cast<const T *>(b.data);
	}
	bool EqualInPlace(Type *value_type, const void *a, const void *b) override {
		if (value_type != type || !a || !b)
			return false;
		return *static_cast<const T *>(a) == *static_cast<const T *>(b);
	}

	Type *type;
};

// Conversion of the enum E from and to a 32-bit integer.
template <typename E> class ConcreteEnumCast : public EnumCast {
public:
	explicit ConcreteEnumCast(TypeRegistry *registry) : registry(registry) {}
	TypeValue FromInt(int32_t value) override {
		TypeValue result(registry->GetType<E>());
		if (E *e = result.Get<E>())
			*e = static_cast<E>(static_cast<std::underlying_type_t<E>>(value));
		return result;
	}
	int32_t ToInt(const TypeValue &value) override {
		const E *e = value.Get<E>();
		if (!e)
			return 0;
		using U = std::make_unsigned_t<std::underlying_type_t<E>>;
		return static_cast<int32_t>(static_cast<U>(*e));
	}

	TypeRegistry *registry;
};

// Stores the enum E as the text of its value name. Several names may share one number: the
// first of them in byte order is written, and each of them is read.
template <typename E> class EnumTypeSerializer : public TypeSerializer {
public:
	explicit EnumTypeSerializer(TypeRegistry *registry)
	    : registry(registry), storage_type(registry->GetType(GetTypeName<std::string>())) {}

	bool Read(DocumentReader &reader, void *object, Type *type, DeserializationContext *,
	          const std::string &name) override {
		std::string text;
		if (!reader.ReadString(name, text))
			return false;
		auto it = type->enum_values.find(text);
		if (it == type->enum_values.end())
			return false;
		*static_cast<E *>(object) = static_cast<E>(static_cast<std::underlying_type_t<E>>(it->second));
		return true;
	}
	bool Write(DocumentWriter &writer, const void *object, Type *type, SerializationContext *,
	           const std::string &name) override {
		using U = std::make_unsigned_t<std::underlying_type_t<E>>;
		const int32_t number = static_cast<int32_t>(static_cast<U>(*static_cast<const E *>(object)));
		for (const auto &[value_name, value] : type->enum_values)
			if (value == number)
				return writer.WriteString(name, value_name);
		return false;
	}
	// The "String" type, looked up once when the serializer is made.
	Type *GetStorageType() override { return storage_type; }

	TypeRegistry *registry;
	Type *storage_type;
};

// Access to a std::shared_ptr<T> of a reflected class T.
template <typename T> class ConcreteSharedPtrAccessor : public SharedPtrAccessor {
public:
	explicit ConcreteSharedPtrAccessor(Type *pointee_type) : pointee_type(pointee_type) {}
	void *GetPointer(const void *shared_pointer) override {
		return static_cast<const std::shared_ptr<T> *>(shared_pointer)->get();
	}
	void Assign(void *destination, const void *source) override {
		*static_cast<std::shared_ptr<T> *>(destination) = *static_cast<const std::shared_ptr<T> *>(source);
	}
	Type *GetPointeeType() override { return pointee_type; }

	Type *pointee_type;
};

template <typename T> class StdVectorReadInterface : public ContainerReadInterface {
public:
	StdVectorReadInterface(Type *element_type, const std::vector<T> *vector)
	    : ContainerReadInterface(element_type), vector(vector) {}
	uint32_t GetSize() override { return static_cast<uint32_t>(vector->size()); }
	TypeValue Get(uint32_t index) override { return TypeValue(element_type, &(*vector)[index]); }
	const void *GetPointer(uint32_t index) override { return &(*vector)[index]; }

	const std::vector<T> *vector;
};

template <typename T> class StdVectorWriteInterface : public ContainerWriteInterface {
public:
	StdVectorWriteInterface(Type *element_type, std::vector<T> *vector)
	    : ContainerWriteInterface(element_type), vector(vector) {}
	bool Resize(uint32_t count) override {
		vector->resize(count);
		return true;
	}
	// A value that does not hold the element type is not stored: its instance is not a T.
	void Set(uint32_t index, const TypeValue &value) override {
		if (!value.data || !value.type || !element_type)
			return;
		if (value.type != element_type && value.type->GetNameHash() != element_type->GetNameHash())
			return;
		(*vector)[index] = *value.Get<T>();
	}
	void *GetPointer(uint32_t index) override { return &(*vector)[index]; }

	std::vector<T> *vector;
};

// Sequence access to std::vector<T>.
template <typename T> class StdVectorInterfaceFactory : public ContainerInterfaceFactory {
public:
	explicit StdVectorInterfaceFactory(Type *element_type) : ContainerInterfaceFactory(element_type) {}
	ContainerReadInterface *MakeReadInterface(const void *container) override {
		return new StdVectorReadInterface<T>(element_type, static_cast<const std::vector<T> *>(container));
	}
	ContainerWriteInterface *MakeWriteInterface(void *container) override {
		return new StdVectorWriteInterface<T>(element_type, static_cast<std::vector<T> *>(container));
	}
};

template <typename T> Type *TypeRegistry::DeclareType() {
	Type *type = GetType<T>();
	type->SetFactory(new ConcreteTypeFactory<T>(type));
	type->size = static_cast<int32_t>(sizeof(T));
	return type;
}

template <typename T> void TypeField::SetDefault(const T &value) {
	if (!value_type)
		return;
	default_value = TypeValue(value_type, &value);
	comparator.reset(new ConcreteTypeValueComparator<T>(value_type->registry->GetType<T>()));
}

template <typename T>
Type *Type::AddFieldWithDefault(const std::string &field_name, TypeField *field, const T *default_value,
                                bool serialize, bool second) {
	AddField(field_name, field, serialize, second);
	field->SetDefault<T>(*default_value);
	return this;
}

template <typename T>
    requires(!std::is_pointer_v<T>)
Type *Type::AddFieldWithDefault(const std::string &field_name, TypeField *field, const T &default_value,
                                bool serialize, bool second) {
	return AddFieldWithDefault<T>(field_name, field, &default_value, serialize, second);
}

template <typename T> Type *Type::SetSharedPtrAccessor() {
	SetSharedPtrAccessor(new ConcreteSharedPtrAccessor<T>(registry->GetType<T>()));
	return this;
}

// Appends the base B of the class D to D's type.
template <typename D, typename B> Type *AddBaseType(Type *type) {
	static_assert(std::is_base_of_v<B, D>);
	return type->AddBase(type->registry->GetType<B>(), new Type::ConcreteTypeCaster<D, B>());
}

template <typename T, typename B> Type *Type::AddBase() { return AddBaseType<T, B>(this); }

// The shared-pointer type of the reflected class C of namespace qn, under its registered name:
// an empty pointer made, the object shared on copy, the native name "std::shared_ptr<qn::"
// + C's name + ">" (also an alias) and an accessor whose pointee is C. Enough that C is
// declared: nothing here needs C's definition.
template <typename C> Type *DeclareSharedPtrType(TypeRegistry &registry) {
	Type *type = registry.DeclareType<std::shared_ptr<C>>();
	type->SetNativeName("std::shared_ptr<qn::" + GetTypeName<C>() + ">");
	return type->SetSharedPtrAccessor<C>();
}

// Declares std::vector<T> as a sequence type under `name` (by convention the element's name
// followed by "Vector").
template <typename T> Type *DeclareSequenceType(TypeRegistry &registry, const std::string &name) {
	auto *access = new StdVectorInterfaceFactory<T>(registry.GetType<T>());
	Type *type = registry.GetType(name);
	type->SetFactory(new ConcreteTypeFactory<std::vector<T>>(type));
	type->size = static_cast<int32_t>(sizeof(std::vector<T>));
	type->SetContainerFactory(access);
	return type;
}

// Declares the enum E: factory and size, native name, enum serializer and enum cast. The
// caller adds the value names with qn::Type::AddEnumValue.
template <typename E> Type *DeclareEnumType(TypeRegistry &registry, const std::string &native_name) {
	static_assert(std::is_enum_v<E>);
	Type *type = registry.DeclareType<E>();
	type->SetNativeName(native_name);
	type->SetSerializer(new EnumTypeSerializer<E>(&registry));
	type->SetEnumCast(new ConcreteEnumCast<E>(&registry));
	return type;
}

} // namespace qn

// The byte offset of a member inside its class, for qn::ClassField. Classes with (non-virtual)
// bases are not standard-layout; the compilers the engine uses place their members at fixed
// offsets all the same.
#define QN_FIELD_OFFSET(C, member)                                                                 \
	([]() -> uint32_t {                                                                            \
		_Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")  \
		constexpr size_t offset = offsetof(C, member);                                             \
		_Pragma("GCC diagnostic pop") return static_cast<uint32_t>(offset);                        \
	}())
