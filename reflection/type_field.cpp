#include "reflection/type_field.h"

#include "reflection/type_registry.h"

namespace qn {

namespace {

bool SameType(const Type *a, const Type *b) {
	return a == b || (a && b && a->GetNameHash() == b->GetNameHash());
}

} // namespace

TypeField::~TypeField() = default;

TypeValue TypeField::GetValue(const void *object) {
	TypeValue value(value_type);
	if (value.data)
		Get(object, value.data);
	return value;
}

bool TypeField::SetValue(void *object, const TypeValue &value) {
	Type *field_type = value_type;
	if (!field_type)
		return false;
	// An empty value clears a shared-pointer field.
	if (!value.type || !value.data) {
		if (!field_type->shared_ptr_accessor || !field_type->factory)
			return false;
		void *empty = field_type->factory->New();
		Set(object, empty);
		field_type->factory->Delete(empty);
		return true;
	}
	if (SameType(value.type, field_type)) {
		Set(object, value.data);
		return true;
	}
	// An integer stored into an enumeration field becomes the enumeration value.
	if (field_type->IsEnum()) {
		static const uint32_t int_hash = HashTypeName("Int", 3);
		if (value.type->GetNameHash() == int_hash) {
			if (field_type->enum_cast) {
				// Through the cast, so the number is stored in the enumeration's own width.
				TypeValue converted = field_type->enum_cast->FromInt(*static_cast<const int32_t *>(value.data));
				if (!converted.data)
					return false;
				Set(object, converted.data);
			} else {
				Set(object, value.data);
			}
			return true;
		}
	}
	// A value of the pointed-to class is not a shared pointer: there is no shared pointer object
	// to copy from, so the value is refused rather than its memory read as one.
	return false;
}

} // namespace qn
