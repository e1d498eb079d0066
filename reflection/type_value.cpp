#include "reflection/type_value.h"

#include "reflection/type_registry.h"

namespace qn {

namespace {

// A new instance of `type`, or null when the type has no factory (a name never declared).
void *NewInstance(Type *type) { return type && type->factory ? type->factory->New() : nullptr; }

} // namespace

TypeValue::TypeValue(Type *t) {
	data = NewInstance(t);
	if (data)
		type = t;
}

TypeValue::TypeValue(Type *t, const void *source) : TypeValue(t) {
	if (data && source)
		type->factory->Copy(data, source);
}

TypeValue::TypeValue(const char *type_name) : TypeValue(g_type_registry->GetType(type_name)) {}

TypeValue::TypeValue(const char *type_name, const void *source)
    : TypeValue(g_type_registry->GetType(type_name), source) {}

TypeValue::TypeValue(const TypeValue &other) : TypeValue(other.type, other.data) {}

TypeValue::~TypeValue() { Clear(); }

TypeValue &TypeValue::operator=(const TypeValue &other) {
	if (this == &other)
		return *this;
	// Copy first, so that the source is intact while it is read.
	TypeValue copy(other);
	Clear();
	type = copy.type;
	data = copy.data;
	copy.type = nullptr;
	copy.data = nullptr;
	return *this;
}

TypeValue &TypeValue::operator=(TypeValue &&other) noexcept {
	if (this != &other) {
		Clear();
		type = other.type;
		data = other.data;
		other.type = nullptr;
		other.data = nullptr;
	}
	return *this;
}

void TypeValue::Clear() {
	if (data && type && type->factory)
		type->factory->Delete(data);
	type = nullptr;
	data = nullptr;
}

void *TypeValue::SetType(Type *t) {
	Clear();
	data = NewInstance(t);
	if (data)
		type = t;
	return data;
}

void TypeValue::Set(Type *t, const void *source) {
	// The new instance is filled before the old one is freed: `source` may be the held instance.
	void *instance = NewInstance(t);
	if (instance && source)
		t->factory->Copy(instance, source);
	Clear();
	if (instance) {
		type = t;
		data = instance;
	}
}

void *TypeValue::GetDataOr(const Type *t, void *fallback) const {
	if (!type)
		return fallback;
	if (type == t || type->enum_cast)
		return data;
	return fallback;
}

} // namespace qn
