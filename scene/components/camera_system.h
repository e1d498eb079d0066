#pragma once

#include "scene/graph/scene_system.h"

#include <memory>
#include <string>

namespace qn {

// The scene system of aspect "Camera". It adopts the scene's cameras so that their setters defer
// through its call queue and land at its commit; it keeps no list of cameras and does not decide
// which one renders (the scene's current camera node does).
class CameraSystem : public SceneSystem {
public:
	CameraSystem();
	~CameraSystem() override;

	const std::string &GetAspect() const override;
	// Adopts a camera that no system holds yet; anything else stays as it is.
	void AddComponent(const std::shared_ptr<Component> &component) override;
	// Releases a component only when this system holds it.
	void RemoveComponent(const std::shared_ptr<Component> &component) override;
	std::shared_ptr<SceneSystem> GetSharedFromThis() override;
};

} // namespace qn
