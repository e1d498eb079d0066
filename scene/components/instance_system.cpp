#include "scene/components/instance_system.h"

#include "engine/render/render_system.h"
#include "scene/graph/component.h"
#include "scene/graph/scene.h"

namespace qn {

InstanceSystem::InstanceSystem(std::weak_ptr<Scene> scene, std::shared_ptr<RenderSystem> render_system)
	: scene(std::move(scene)), render_system(std::move(render_system)) {
	type = FindSystemType("InstanceSystem");
}

const std::string &InstanceSystem::GetAspect() const {
	static const std::string aspect("Instance");
	return aspect;
}

void InstanceSystem::AddComponent(const std::shared_ptr<Component> &component) {
	if (component && !component->GetSystem() && component->GetAspect() == GetAspect())
		SceneSystem::AddComponent(component);
}

void InstanceSystem::RemoveComponent(const std::shared_ptr<Component> &component) {
	if (component && component->GetSystem().get() == this)
		SceneSystem::RemoveComponent(component);
}

} // namespace qn
