#pragma once

#include "scene/graph/scene_system.h"

namespace qn {

// The scene's drawing. So far only the owner whose call queue adopted renderables defer their
// changes to; handing the environment to the render system comes with the frame cycle.
class RenderableSystem : public SceneSystem {};

} // namespace qn
