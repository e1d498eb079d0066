#include "scene/components/instance.h"

#include "reflection/type_registry.h"
#include "scene/documents/scene_type_names.h"

namespace qn {

Instance::Instance() {
	if (g_type_registry)
		type = g_type_registry->GetType<Instance>();
}

Instance::ReadyState Instance::GetReadyState() const {
	if (!IsEnabled())
		return Ready;
	if (load_state == LoadFailed)
		return Failed;
	return path.empty() || group ? Ready : NotReady;
}

void Instance::SetPath(const std::string &value) {
	// The new path and the re-registration land together, so the instance system reads the new
	// file, never the old one a second time.
	ApplyOrQueue(*this, [value](Instance &instance) {
		instance.path = value;
		instance.ReregisterWithScene();
	});
}

} // namespace qn
