#pragma once

// Removal of what an unloaded module (a plug-in) left in the process-wide registries and signals.
// Every object a module registers carries code of the module: a polymorphic object its virtual
// table and type record, a callable its target's type record (or the function it points to).
// Each registry that modules can add to registers a sweeper beside its own code; before a module
// leaves the process, SweepModuleRegistrations runs them all while its code is still loaded.

#include <cstddef>
#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

namespace qn {

// The code of one loaded module, known by any address inside it.
class ModuleCode {
public:
	explicit ModuleCode(const void *address);

	bool valid() const { return base != nullptr; }
	bool owns(const void *address) const;

	// The dynamic type of a polymorphic object was defined by the module.
	template <typename T>
	bool owns_object(const T *object) const {
		return object && owns(&typeid(*object));
	}

	template <typename R, typename... Args>
	bool owns_callable(const std::function<R(Args...)> &callable) const {
		if (!callable)
			return false;
		if (owns(&callable.target_type()))
			return true;
		auto *function = callable.template target<R (*)(Args...)>();
		return function && *function && owns(reinterpret_cast<const void *>(*function));
	}

private:
	const void *base = nullptr;
};

// Callables taken out of signals. An emission that began before the removal holds its own
// reference to each until it ends, so they are destroyed only once nobody else holds them.
class RemovedCallables {
public:
	RemovedCallables() = default;
	RemovedCallables(const RemovedCallables &) = delete;
	RemovedCallables &operator=(const RemovedCallables &) = delete;
	~RemovedCallables();

	// Disconnects the signal's callbacks whose code lies in the module; returns their count.
	template <typename Signal>
	size_t sweep(Signal &signal, const ModuleCode &module) {
		auto removed = signal.DisconnectIf([&module](const auto &callback) { return module.owns_callable(callback); });
		for (auto &callable : removed)
			held.emplace_back(std::move(callable));
		return removed.size();
	}

private:
	std::vector<std::shared_ptr<const void>> held;
};

// Removes from one registry the entries whose code lies in `module` and returns their count.
// Callables taken out of signals go to `callables`, which destroys them after every sweeper ran.
using RegistrationSweeper = size_t (*)(const ModuleCode &module, RemovedCallables &callables);

// Adds a sweeper. A registry adds its own from its source file, by a static object:
//   const SweeperRegistration sweeper(&sweep_my_registry);
void AddRegistrationSweeper(RegistrationSweeper sweeper);

struct SweeperRegistration {
	explicit SweeperRegistration(RegistrationSweeper sweeper) { AddRegistrationSweeper(sweeper); }
};

// Runs every sweeper for the module that holds `module_address` (any function of the module);
// returns the number of entries removed, 0 when the address lies in no module.
size_t SweepModuleRegistrations(const void *module_address);

// Erases the entries of a map whose value matches; returns their count.
template <typename Map, typename Predicate>
size_t erase_map_if(Map &map, Predicate predicate) {
	size_t count = 0;
	for (auto it = map.begin(); it != map.end();) {
		if (predicate(it->second)) {
			it = map.erase(it);
			++count;
		} else {
			++it;
		}
	}
	return count;
}

} // namespace qn
