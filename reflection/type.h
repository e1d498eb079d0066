#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "reflection/type_field.h"

namespace qn {

namespace detail {
struct BasicKindAccess;
}

// FNV-1a over the bytes of a name (32-bit).
constexpr uint32_t HashTypeName(const char *text, size_t size) {
	uint32_t h = 2166136261u;
	for (size_t i = 0; i < size; ++i) {
		h ^= static_cast<uint8_t>(text[i]);
		h *= 16777619u;
	}
	return h;
}
inline uint32_t HashTypeName(const std::string &name) { return HashTypeName(name.data(), name.size()); }

// One reflected type: its factory, fields, methods, bases, enumeration values and serializer.
// Records are created and owned by a qn::TypeRegistry; they are filled by declarations at
// start-up and only read afterwards.
class Type {
public:
	// Converts between a pointer to a derived instance and its base part (one per base entry).
	class TypeCaster {
	public:
		virtual const void *Upcast(const void *derived) = 0;
		virtual void *Upcast(void *derived) = 0;
		virtual const void *Downcast(const void *base) = 0;
		virtual void *Downcast(void *base) = 0;
		virtual ~TypeCaster() = default;
	};

	// The caster of a class D and its base B. The conversions go through the compiler, so the
	// base may sit anywhere inside D (second base of several, after a vtable pointer...).
	template <typename D, typename B> class ConcreteTypeCaster : public TypeCaster {
	public:
		const void *Upcast(const void *derived) override {
			return static_cast<const B *>(static_cast<const D *>(derived));
		}
		void *Upcast(void *derived) override { return static_cast<B *>(static_cast<D *>(derived)); }
		const void *Downcast(const void *base) override {
			return static_cast<const D *>(static_cast<const B *>(base));
		}
		void *Downcast(void *base) override { return static_cast<D *>(static_cast<B *>(base)); }
	};

	struct Base {
		Type *type = nullptr;
		std::unique_ptr<TypeCaster> caster;
	};

	Type(TypeRegistry *registry, const std::string &name);
	Type(const Type &) = delete;
	Type &operator=(const Type &) = delete;
	~Type();

	// Same record, same name hash, or a base (recursively) that is `other`.
	bool IsA(const Type *other) const;
	// FNV-1a of the name, computed once: the name never changes.
	uint32_t GetNameHash() const { return name_hash; }
	// `object` is an instance of this type; the result is the same instance seen as `to`, or null.
	void *Cast(void *object, const Type *to) const;
	// From an instance of this type to its `base` part.
	void *UpCast(void *object, const Type *base) const;
	// From the `base` part of an instance of this type to the instance.
	void *DownCast(void *object, const Type *base) const;

	// True when every field with a comparator equals its default (and no field lacks one), in
	// this type and in its bases.
	bool HasDefaultValues(const void *object) const;
	void ResetToDefaults(void *object) const;

	bool IsEnum() const { return !enum_values.empty(); }

	Type *AddEnumValue(const std::string &value_name, int32_t value);
	// Sets the native name and registers it as an alias of this type.
	Type *SetNativeName(const std::string &native);
	// Resolves the field's value type, stores it under `field_name` (replacing and destroying a
	// field already there) and records it as excluded from writing when `serialize` is false.
	Type *AddField(const std::string &field_name, TypeField *field, bool serialize = true, bool second = false);
	template <typename T>
	Type *AddFieldWithDefault(const std::string &field_name, TypeField *field, const T *default_value,
	                          bool serialize = true, bool second = false);
	// The same with the default given by reference (a pointer argument keeps the form above).
	template <typename T>
	    requires(!std::is_pointer_v<T>)
	Type *AddFieldWithDefault(const std::string &field_name, TypeField *field, const T &default_value,
	                          bool serialize = true, bool second = false);
	Type *AddMethod(const std::string &method_name, TypeMethod *method);
	// Appends a base entry; the type owns the caster.
	Type *AddBase(Type *base, TypeCaster *caster);
	// Appends the base B of the class T (this type): B's type, found or created, with the caster
	// between the two. Never replaces a link: calling it twice adds two.
	template <typename T, typename B> Type *AddBase();

	void SetFactory(TypeFactory *f) { factory.reset(f); }
	void SetSerializer(TypeSerializer *s) { serializer.reset(s); }
	void SetEnumCast(EnumCast *c) { enum_cast.reset(c); }
	void SetSharedPtrAccessor(SharedPtrAccessor *a) { shared_ptr_accessor.reset(a); }
	// Installs the accessor of std::shared_ptr<T>, whose pointee is T's registered type.
	template <typename T> Type *SetSharedPtrAccessor();
	void SetContainerFactory(ContainerInterfaceFactory *f) { container_factory.reset(f); }
	void SetAssociativeContainerFactory(AssociativeContainerInterfaceFactory *f) {
		associative_container_factory.reset(f);
	}

	TypeField *FindField(const std::string &field_name) const;
	TypeMethod *FindMethod(const std::string &method_name) const;

	TypeRegistry *registry;
	std::unique_ptr<TypeFactory> factory;
	const std::string name;
	std::string native_name;
	int32_t size = 0;
	std::vector<Base> bases;
	std::unique_ptr<SharedPtrAccessor> shared_ptr_accessor;
	std::map<std::string, std::unique_ptr<TypeField>> fields;
	std::map<std::string, std::unique_ptr<TypeMethod>> methods;
	std::map<std::string, int32_t> enum_values;
	std::unique_ptr<EnumCast> enum_cast;
	std::unique_ptr<TypeSerializer> serializer;
	std::unique_ptr<ContainerInterfaceFactory> container_factory;
	std::unique_ptr<AssociativeContainerInterfaceFactory> associative_container_factory;
	std::string scope_name;

private:
	friend struct detail::BasicKindAccess;
	uint32_t name_hash;
	// Found once from the name: the serializers ask for it at every value they visit.
	uint8_t basic_kind;

	// Appends to `chain` the base entries leading from this type to `base`; false when there is
	// no such chain.
	bool BaseChain(const Type *base, std::vector<const Base *> &chain) const;
};

} // namespace qn
