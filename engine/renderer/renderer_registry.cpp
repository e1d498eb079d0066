/*
 * Drops the callables a module put into the shared factory maps and the GPU resource registry. Two
 * sweep functions do the work, one for the maps and one for the registry, and static registration
 * objects hand them to the sweep mechanism. Each asks the module whether it owns a callable,
 * removes those it does, and returns the number removed.
 */
#include "engine/renderer/renderer_registry.h"

#include "foundation/registration_sweep.h"

#include <algorithm>
#include <iterator>

namespace qn {

RendererFactoryMap *g_renderer_factories = nullptr;
SpareFactoryMap *g_spare_factories_a = nullptr;
SpareFactoryMap *g_spare_factories_b = nullptr;
SpareFactoryMap *g_spare_factories_c = nullptr;
SpareFactoryMap *g_spare_factories_d = nullptr;

namespace {

template <typename FactoryMap>
size_t sweep_factory_map(FactoryMap *map, const ModuleCode &module) {
	// The map pointers start out null, so a sweep that runs before the maps exist counts nothing.
	if (!map)
		return 0;
	return erase_map_if(*map, [&module](const auto &factory) { return module.owns_callable(factory); });
}

// Renderer and spare factories of a module.
size_t sweep_factories(const ModuleCode &module, RemovedCallables &) {
	size_t count = sweep_factory_map(g_renderer_factories, module);
	for (SpareFactoryMap *map : {g_spare_factories_a, g_spare_factories_b, g_spare_factories_c, g_spare_factories_d})
		count += sweep_factory_map(map, module);
	return count;
}
const SweeperRegistration factory_sweeper(&sweep_factories);

// GPU resource callbacks of a module.
size_t sweep_gpu_resource_callbacks(const ModuleCode &module, RemovedCallables &) {
	GpuResourceCallbacks *callbacks = g_gpu_resource_callbacks;
	if (!callbacks)
		return 0;
	// Locals are destroyed in reverse order, so declaring this before the lock is what makes it
	// outlive the lock. Destroying a callback can run destructors of its captured state, which
	// would deadlock if they took the same mutex.
	std::vector<std::function<void()>> removed; // destroyed after the unlock
	std::lock_guard<std::mutex> lock(callbacks->mutex);
	for (auto it = callbacks->callbacks.begin(); it != callbacks->callbacks.end();) {
		auto &list = it->second;
		// Survivors keep their relative order. With a and b staying and m1 and m2 owned by the
		// module, [a, m1, b, m2] becomes [a, b, m1, m2] and end points at m1.
		auto end = std::stable_partition(list.begin(), list.end(),
			[&module](const std::function<void()> &callback) { return !module.owns_callable(callback); });
		std::move(end, list.end(), std::back_inserter(removed));
		list.erase(end, list.end());
		// A key whose list is empty goes too; erase returns the next iterator, so the loop must
		// not advance again.
		it = list.empty() ? callbacks->callbacks.erase(it) : std::next(it);
	}
	return removed.size();
}
const SweeperRegistration gpu_callback_sweeper(&sweep_gpu_resource_callbacks);

} // namespace

} // namespace qn
