#include "scene/graph/component_registry.h"

#include "foundation/registration_sweep.h"

#include <algorithm>

namespace qn {

ComponentRegistry *g_component_registry = nullptr;

void RegisterCoreComponentFactories(ComponentRegistry *) {}

void RegisterSceneSerializers(TypeRegistry *) {}

namespace {

// Component kinds whose factory is a module's.
size_t sweep_components(const ModuleCode &module, RemovedCallables &) {
	if (!g_component_registry)
		return 0;
	auto &list = *g_component_registry;
	const auto end = std::remove_if(list.begin(), list.end(),
		[&module](const std::shared_ptr<ComponentInfo> &info) { return info && module.owns_callable(info->factory); });
	const size_t count = static_cast<size_t>(list.end() - end);
	list.erase(end, list.end());
	return count;
}
const SweeperRegistration component_sweeper(&sweep_components);

} // namespace

} // namespace qn
