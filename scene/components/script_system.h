#pragma once

#include "scene/graph/scene_system.h"

namespace qn {

// The scene system that runs the scene's scripts. This first form is the registered class only.
class ScriptSystem : public SceneSystem {};

// The script engine's environment, shared by the script systems. Registered by name only.
class ScriptEngineEnv {};

} // namespace qn
