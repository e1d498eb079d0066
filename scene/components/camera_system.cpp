/*
 * Takes in components by their aspect and releases its own, leaving the bookkeeping itself to
 * SceneSystem.
 */
#include "scene/components/camera_system.h"

#include "scene/graph/component.h"

namespace qn {

CameraSystem::CameraSystem() { type = FindSystemType("CameraSystem"); }
CameraSystem::~CameraSystem() = default;

const std::string &CameraSystem::GetAspect() const {
	static const std::string aspect = "Camera";
	return aspect;
}

void CameraSystem::AddComponent(const std::shared_ptr<Component> &component) {
	// The aspect is compared, not the class. A component that another system holds is ignored, so
	// it must be removed there first.
	if (component && !component->GetSystem() && component->GetAspect() == GetAspect())
		SceneSystem::AddComponent(component);
}

std::shared_ptr<SceneSystem> CameraSystem::GetSharedFromThis() { return shared_from_this(); }

void CameraSystem::RemoveComponent(const std::shared_ptr<Component> &component) {
	if (component && component->GetSystem().get() == this)
		SceneSystem::RemoveComponent(component);
}

} // namespace qn
