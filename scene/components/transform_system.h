#pragma once

#include "scene/graph/scene_system.h"

namespace qn {

// The scene's transforms. So far only the owner whose call queue adopted transforms defer their
// changes to; turning local values into world matrices comes with the frame cycle.
class TransformSystem : public SceneSystem {};

} // namespace qn
