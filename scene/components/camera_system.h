#pragma once

#include "scene/graph/scene_system.h"

namespace qn {

// The scene's cameras. So far only the owner whose call queue adopted cameras defer their
// changes to.
class CameraSystem : public SceneSystem {};

} // namespace qn
