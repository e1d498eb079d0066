#pragma once

#include <utility>

namespace qn {

class Type;
class TypeRegistry;

// An owned value of any registered type: the type and one instance made by its factory.
// A value is either empty (no type, no instance) or full. Copying a full value always makes
// a new instance; moving never allocates.
class TypeValue {
public:
	TypeValue() = default;
	explicit TypeValue(Type *type);
	TypeValue(Type *type, const void *source);
	// By registered name, through the process-wide registry (qn::g_type_registry).
	explicit TypeValue(const char *type_name);
	TypeValue(const char *type_name, const void *source);
	TypeValue(const TypeValue &other);
	TypeValue(TypeValue &&other) noexcept : type(other.type), data(other.data) {
		other.type = nullptr;
		other.data = nullptr;
	}
	~TypeValue();

	TypeValue &operator=(const TypeValue &other);
	TypeValue &operator=(TypeValue &&other) noexcept;

	// Frees the held instance; the value becomes empty.
	void Clear();
	// Frees the held instance and holds a new instance of `type`; answers its address.
	void *SetType(Type *type);
	// SetType, then copies `source` into the new instance.
	void Set(Type *type, const void *source);

	// The instance's address; the argument is not compared with the held type.
	void *GetData(const Type *) const { return data; }
	// The instance when the held type is `type` or an enumeration, otherwise `fallback`.
	void *GetDataOr(const Type *type, void *fallback) const;

	// The instance as a T. The held type is not compared with T's: use it on values of T only.
	template <typename T> T *Get() const;

	bool IsEmpty() const { return data == nullptr; }
	Type *GetType() const { return type; }

	Type *type = nullptr;
	void *data = nullptr;
};

// A value of T's registered type in the process-wide registry holding a copy of `value`.
template <typename T> TypeValue MakeTypeValue(const T &value);

} // namespace qn
