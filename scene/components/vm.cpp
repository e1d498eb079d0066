/*
 * Typed access to what a script VM holds, built from the engine's own operations. A read fetches
 * the VM value, then converts it with an empty type name; a write converts first, then stores and
 * returns the store's result. Nothing here locks, because one exchange may span several of these
 * calls.
 */
#include "scene/components/vm.h"

namespace qn {

Signal<void(VM *)> vm_created_signal;
Signal<void(VM *)> vm_destroyed_signal;

// Each conversion lets go of the VM value it made or fetched before it answers.

TypeValue VM::GetGlobal(const std::string &global, const std::shared_ptr<VMValue> &environment) {
	return ToTypeValue(Lookup(global, environment), {});
}

TypeValue VM::GetElement(const std::shared_ptr<VMValue> &container, int key) {
	return ToTypeValue(LookupElement(container, key), {});
}

TypeValue VM::GetKey(const std::string &key) { return ToTypeValue(LookupKey(key), {}); }

bool VM::SetGlobal(const std::string &global, const TypeValue &value, const std::shared_ptr<VMValue> &environment) {
	return Store(global, FromTypeValue(value), environment);
}

bool VM::SetElement(const std::shared_ptr<VMValue> &container, const TypeValue &value, int key) {
	return StoreElement(container, FromTypeValue(value), key);
}

bool VM::SetKey(const std::string &key, const TypeValue &value) { return StoreKey(key, FromTypeValue(value)); }

} // namespace qn
