/*
 * Implements the description of one type: its fields, methods, enum values and bases, and the
 * casts between related types. Building a description links it to the registry, which resolves
 * field types and keeps aliases and lists of special fields. The casts share BaseChain, which
 * finds the path of bases that UpCast follows forward and DownCast backward. HasDefaultValues and
 * ResetToDefaults use the fields' defaults.
 */
#include "reflection/type.h"

#include "reflection/detail/basic_kind.h"

#include "reflection/type_registry.h"

namespace qn {

namespace {

// Types match by name hash, so two Type objects with the same name count as one type.
bool SameName(const Type *a, const Type *b) { return a == b || a->GetNameHash() == b->GetNameHash(); }

} // namespace

// basic_kind is computed from name_hash, so the class must declare name_hash before it: members
// are initialized in declaration order.
Type::Type(TypeRegistry *registry, const std::string &name)
    : registry(registry), name(name), native_name(name), name_hash(HashTypeName(name)),
      basic_kind(detail::BasicKindAccess::OfHash(name_hash)) {}

Type::~Type() = default;

bool Type::IsA(const Type *other) const {
	if (SameName(this, other))
		return true;
	for (const Base &base : bases)
		if (base.type && base.type->IsA(other))
			return true;
	return false;
}

// Collects the steps from this type to `base`, nearest first. The type itself gives true with an
// empty chain. If several bases lead to the target, the first one added wins.
bool Type::BaseChain(const Type *base, std::vector<const Base *> &chain) const {
	if (!base)
		return false;
	if (SameName(this, base))
		return true;
	if (!IsA(base))
		return false;
	const Type *current = this;
	while (!SameName(current, base)) {
		const Base *next = nullptr;
		for (const Base &entry : current->bases) {
			if (entry.type && entry.type->IsA(base)) {
				next = &entry;
				break;
			}
		}
		if (!next)
			return false;
		chain.push_back(next);
		current = next->type;
	}
	return true;
}

void *Type::UpCast(void *object, const Type *base) const {
	std::vector<const Base *> chain;
	if (!BaseChain(base, chain))
		return nullptr;
	for (const Base *entry : chain) {
		if (!object)
			break;
		// Each step may move the pointer, as with multiple inheritance, so steps cannot be
		// skipped. A step without a caster yields null.
		object = entry->caster ? entry->caster->Upcast(object) : nullptr;
	}
	return object;
}

void *Type::DownCast(void *object, const Type *base) const {
	std::vector<const Base *> chain;
	if (!BaseChain(base, chain))
		return nullptr;
	// `object` points to the base part, so the step closest to the base is undone first. For C
	// over B over A, that is A to B, then B to C.
	for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
		if (!object)
			break;
		object = (*it)->caster ? (*it)->caster->Downcast(object) : nullptr;
	}
	return object;
}

void *Type::Cast(void *object, const Type *to) const {
	if (this == to)
		return object;
	if (to->IsA(this))
		return to->DownCast(object, this);
	if (IsA(to))
		return UpCast(object, to);
	return nullptr;
}

bool Type::HasDefaultValues(const void *object) const {
	if (!object)
		return false;
	for (const auto &[field_name, field] : fields) {
		// Without a comparator, equality cannot be shown, so the answer is no and the writer keeps
		// the data.
		if (!field->comparator)
			return false;
		if (!field->comparator->Equal(field->GetValue(object), field->default_value))
			return false;
	}
	// The writer skips a base's scope on this answer, and that scope also holds the base's own
	// bases: a class without fields of its own between a class and a changed base must not hide
	// the change.
	for (const Base &base : bases) {
		if (!base.type)
			continue;
		const void *part = UpCast(const_cast<void *>(object), base.type);
		if (part && !base.type->HasDefaultValues(part))
			return false;
	}
	return true;
}

void Type::ResetToDefaults(void *object) const {
	for (const auto &[field_name, field] : fields) {
		if (field->default_value.data) {
			field->SetValue(object, field->default_value);
			continue;
		}
		if (!field->value_type)
			continue;
		if (void *stored = field->GetPointer(object)) {
			field->value_type->ResetToDefaults(stored);
			continue;
		}
		// A property is reset through a copy that is then stored back.
		TypeValue copy = field->GetValue(object);
		if (!copy.data)
			continue;
		field->value_type->ResetToDefaults(copy.data);
		field->SetValue(object, copy);
	}
}

Type *Type::AddEnumValue(const std::string &value_name, int32_t value) {
	enum_values[value_name] = value;
	return this;
}

Type *Type::SetNativeName(const std::string &native) {
	native_name = native;
	registry->AddAlias(native, this);
	return this;
}

Type *Type::AddField(const std::string &field_name, TypeField *field, bool serialize, bool second) {
	std::unique_ptr<TypeField> owned(field);
	field->value_type = registry->GetType(field->value_type_name);
	auto &slot = fields[field_name];
	// The registry must drop the replaced field before the assignment below destroys it, or its
	// lists could keep a dangling pointer.
	if (slot)
		registry->ForgetField(this, slot.get());
	slot = std::move(owned);
	if (!serialize)
		registry->AddExcludedField(this, field);
	if (second)
		registry->AddSecondField(this, field);
	return this;
}

Type *Type::AddMethod(const std::string &method_name, TypeMethod *method) {
	methods[method_name].reset(method);
	return this;
}

Type *Type::AddBase(Type *base, TypeCaster *caster) {
	bases.push_back(Base{base, std::unique_ptr<TypeCaster>(caster)});
	return this;
}

TypeField *Type::FindField(const std::string &field_name) const {
	auto it = fields.find(field_name);
	return it == fields.end() ? nullptr : it->second.get();
}

TypeMethod *Type::FindMethod(const std::string &method_name) const {
	auto it = methods.find(method_name);
	return it == methods.end() ? nullptr : it->second.get();
}

} // namespace qn
