#pragma once

#include "scene/graph/scene_system.h"

#include <memory>
#include <string>

namespace qn {

class RenderSystem;
class Scene;

// The scene's instances of other scene documents. This form has the system's identity and the
// base adoption; reading the documents in comes with the instance component's own work.
class InstanceSystem : public SceneSystem {
public:
	InstanceSystem(std::weak_ptr<Scene> scene, std::shared_ptr<RenderSystem> render_system);

	const std::string &GetAspect() const override;
	// Adopts an Instance component that no system holds yet; ignores every other kind.
	void AddComponent(const std::shared_ptr<Component> &component) override;
	// Lets go of a component this system holds; nothing for the others.
	void RemoveComponent(const std::shared_ptr<Component> &component) override;

	std::weak_ptr<Scene> scene;
	std::shared_ptr<RenderSystem> render_system;
	// How deep instances of instances are read.
	int32_t max_depth = 4;
};

} // namespace qn
