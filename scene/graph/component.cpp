#include "scene/graph/component.h"

#include "scene/graph/node.h"
#include "scene/graph/scene.h"

namespace qn {

std::shared_ptr<Scene> Component::GetScene() const {
	if (auto own = scene.lock())
		return own;
	const auto owner = node.lock();
	return owner ? owner->GetScene() : nullptr;
}

void Component::SetEnabled(bool enabled) {
	if (IsEnabled() == enabled)
		return;
	flags = enabled ? uint8_t(flags | Enabled) : uint8_t(flags & ~Enabled);
	const std::shared_ptr<Scene> owner = GetScene();
	if (!owner)
		return;
	if (enabled)
		owner->AddComponent(GetSharedPtr());
	else
		owner->RemoveComponent(GetSharedPtr());
}

} // namespace qn
