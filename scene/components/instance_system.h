#pragma once

#include "scene/graph/scene_system.h"

namespace qn {

// The scene's instances of other scene files. So far only the owner whose call queue adopted
// instances defer their changes to.
class InstanceSystem : public SceneSystem {};

} // namespace qn
