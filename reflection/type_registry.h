#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "reflection/type.h"

namespace qn {

// The registered name of a native type. Each declared type provides a specialisation, normally
// through QN_TYPE_NAME below; the name is a function-local static built at the first call.
template <typename T> const std::string &GetTypeName();

// Every reflected type of the process, found by registered name or alias. Declarations fill it
// during start-up; afterwards it is only read, except that GetType of a name not seen before
// inserts a new record (that one insertion is guarded, so it may happen on any thread).
class TypeRegistry {
public:
	TypeRegistry() = default;
	TypeRegistry(const TypeRegistry &) = delete;
	TypeRegistry &operator=(const TypeRegistry &) = delete;
	~TypeRegistry();

	// Finds the type by name, then by alias; creates an empty record under the name otherwise.
	Type *GetType(const std::string &name);
	// Finds the type by name, then by alias; never creates.
	Type *FindType(const std::string &name) const;
	// aliases[alias] = type, inserting or overwriting.
	void AddAlias(const std::string &alias, Type *type);

	template <typename T> Type *GetType() {
		static const std::string &name = GetTypeName<T>();
		return GetType(name);
	}
	// GetType<T>, then a new concrete factory of T and T's size.
	template <typename T> Type *DeclareType();

	// The fields of `type` that the reflected writer skips; null when there are none.
	const std::vector<const TypeField *> *GetExcludedFields(const Type *type) const;
	bool IsExcludedField(const Type *type, const TypeField *field) const;
	const std::vector<const TypeField *> *GetSecondFields(const Type *type) const;

	// Called by qn::Type::AddField.
	void AddExcludedField(const Type *type, const TypeField *field);
	void AddSecondField(const Type *type, const TypeField *field);
	// Forgets a field that its type is about to destroy.
	void ForgetField(const Type *type, const TypeField *field);

private:
	std::map<const Type *, std::vector<const TypeField *>> excluded_fields;
	std::map<const Type *, std::vector<const TypeField *>> second_fields;
	std::map<std::string, std::unique_ptr<Type>> names;
	std::map<std::string, Type *> aliases;
	// Guards the names and aliases maps.
	mutable std::shared_mutex mutex;
};

// The process-wide registry: created by start-up and shared with plug-ins.
extern TypeRegistry *g_type_registry;

template <typename T> T *TypeValue::Get() const { return static_cast<T *>(data); }

template <typename T> TypeValue MakeTypeValue(const T &value) {
	return TypeValue(g_type_registry->GetType<T>(), &value);
}

} // namespace qn

// Gives the native type T the registered name NAME. Use at global scope.
#define QN_TYPE_NAME(T, NAME)                                                                      \
	namespace qn {                                                                                 \
	template <> inline const std::string &GetTypeName<T>() {                                      \
		static const std::string name(NAME);                                                       \
		return name;                                                                               \
	}                                                                                              \
	}
