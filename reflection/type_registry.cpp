/*
 * Keeps the type records and finds them by name, with a second map of aliases that point at
 * records without owning them. Name lookups take the lock shared and insertions take it
 * exclusively. The excluded and second field lists are reached without the lock, so they must not
 * change while another thread reads them. They hold bare pointers, so a field has to be forgotten
 * here before its type destroys it.
 */
#include "reflection/type_registry.h"

#include <algorithm>
#include <mutex>

namespace qn {

TypeRegistry *g_type_registry = nullptr;

TypeRegistry::~TypeRegistry() {
	// Every field and method goes before any type: a field's default value is freed through its
	// value type's factory.
	for (auto &[name, type] : names) {
		type->fields.clear();
		type->methods.clear();
	}
	aliases.clear();
	names.clear();
	second_fields.clear();
	excluded_fields.clear();
}

Type *TypeRegistry::GetType(const std::string &name) {
	{
		// The inner block releases the shared lock before the exclusive one is taken; a
		// std::shared_mutex cannot be upgraded, and asking for both on one thread would deadlock.
		std::shared_lock lock(mutex);
		if (auto it = names.find(name); it != names.end())
			return it->second.get();
		if (auto it = aliases.find(name); it != aliases.end())
			return it->second;
	}
	std::unique_lock lock(mutex);
	// Another thread may have inserted the name meanwhile.
	if (auto it = names.find(name); it != names.end())
		return it->second.get();
	if (auto it = aliases.find(name); it != aliases.end())
		return it->second;
	auto &slot = names[name];
	// The record lives on the heap and stays until the registry is destroyed, so the pointer
	// handed out remains valid as the map grows.
	slot = std::make_unique<Type>(this, name);
	return slot.get();
}

Type *TypeRegistry::FindType(const std::string &name) const {
	std::shared_lock lock(mutex);
	if (auto it = names.find(name); it != names.end())
		return it->second.get();
	if (auto it = aliases.find(name); it != aliases.end())
		return it->second;
	return nullptr;
}

void TypeRegistry::AddAlias(const std::string &alias, Type *type) {
	std::unique_lock lock(mutex);
	aliases[alias] = type;
}

const std::vector<const TypeField *> *TypeRegistry::GetExcludedFields(const Type *type) const {
	auto it = excluded_fields.find(type);
	return it == excluded_fields.end() ? nullptr : &it->second;
}

bool TypeRegistry::IsExcludedField(const Type *type, const TypeField *field) const {
	const auto *list = GetExcludedFields(type);
	return list && std::find(list->begin(), list->end(), field) != list->end();
}

const std::vector<const TypeField *> *TypeRegistry::GetSecondFields(const Type *type) const {
	auto it = second_fields.find(type);
	return it == second_fields.end() ? nullptr : &it->second;
}

void TypeRegistry::AddExcludedField(const Type *type, const TypeField *field) {
	excluded_fields[type].push_back(field);
}

void TypeRegistry::AddSecondField(const Type *type, const TypeField *field) { second_fields[type].push_back(field); }

void TypeRegistry::ForgetField(const Type *type, const TypeField *field) {
	for (auto *lists : {&excluded_fields, &second_fields}) {
		auto it = lists->find(type);
		if (it == lists->end())
			continue;
		auto &list = it->second;
		// Removes each occurrence, as a field may be listed twice. The list stays in the map even
		// when emptied, so the getters then answer an empty list, not null.
		list.erase(std::remove(list.begin(), list.end(), field), list.end());
	}
}

} // namespace qn
