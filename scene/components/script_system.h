#pragma once

#include "scene/graph/mouse_event.h"
#include "scene/graph/scene_system.h"

#include <memory>
#include <string>

namespace qn {

// The script engine's environment, shared by the script systems. Registered by name only.
class ScriptEngineEnv {};

// The scene system that runs the scene's scripts; a script engine implements it. This form has
// the system's identity and the slots the scene calls.
class ScriptSystem : public SceneSystem {
public:
	explicit ScriptSystem(std::shared_ptr<ScriptEngineEnv> engine_env = nullptr);

	const std::string &GetAspect() const override;

	// The scene's deferred clear ran: every node and scene component is gone.
	virtual void OnSceneCleared() = 0;
	// The mouse state, once per scene update, before the systems update.
	virtual void OnMouseEvent(MouseEvent event) = 0;

	// Kept for the system's life; the core never reads it.
	std::shared_ptr<ScriptEngineEnv> engine_env;
};

} // namespace qn
