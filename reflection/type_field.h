#pragma once

#include <memory>
#include <string>

#include "reflection/type_interfaces.h"

namespace qn {

// One named field of a reflected type: a data member (qn::ClassField) or a property reached
// through code (qn::ClassProperty).
class TypeField {
public:
	TypeField() = default;
	TypeField(const TypeField &) = delete;
	TypeField &operator=(const TypeField &) = delete;
	virtual ~TypeField();

	// Copies the field's value out of `object` into `out`, an instance of the value type.
	virtual void Get(const void *object, void *out) = 0;
	// Stores `value`, an instance of the value type, into `object`.
	virtual void Set(void *object, const void *value) = 0;
	// The address of the stored value; null for a field without direct storage.
	virtual const void *GetConstPointer(const void *) { return nullptr; }
	virtual void *GetPointer(void *) { return nullptr; }

	// A new value of the value type filled with Get.
	TypeValue GetValue(const void *object);
	// Stores a typed value into the field; false when the value cannot be stored.
	bool SetValue(void *object, const TypeValue &value);

	// The default value becomes a copy of `value` with a comparator of T. The field must
	// already have been added to its type, so that its value type is resolved.
	template <typename T> void SetDefault(const T &value);

	Type *value_type = nullptr;
	std::string value_type_name;
	std::string hint;
	TypeValue default_value;
	std::unique_ptr<TypeValueComparator> comparator;
	std::unique_ptr<TypeFieldSerializationHook> hook;
};

} // namespace qn
