#pragma once

#include "scene/graph/scene_system.h"

#include <memory>
#include <string>

namespace qn {

class Environment;
class LightSystem;
class Node;
class RenderSystem;

// What one frame is drawn with: the camera node (may be empty), the scene's light system and its
// enabled environment (may be empty).
struct RenderEnvironment {
	std::shared_ptr<Node> camera;
	std::shared_ptr<LightSystem> light_system;
	std::shared_ptr<Environment> environment;
};

// The scene's drawing. This form has the system's identity, the base behaviour and the frame
// context the scene hands it every frame; filing and drawing renderables come with the frame
// renderer.
class RenderableSystem : public SceneSystem {
public:
	RenderableSystem(std::shared_ptr<RenderSystem> render_system, bool update_as_task);

	const std::string &GetAspect() const override;
	// Renderables are filed without adopting their components: a component offered here keeps
	// its commit queue (a node's renderable component has none, and its setters act at once).
	void AddComponent(const std::shared_ptr<Component> &component) override;
	void RemoveComponent(const std::shared_ptr<Component> &component) override;

	// Stores the context of the next frame at once; it keeps the three alive until the next call.
	void SetFrameContext(std::shared_ptr<Node> camera, std::shared_ptr<LightSystem> light_system,
		std::shared_ptr<Environment> environment);
	const RenderEnvironment &GetFrameContext() const { return frame_context; }

	std::shared_ptr<RenderSystem> render_system;
	RenderEnvironment frame_context;
	bool update_as_task;
};

} // namespace qn
