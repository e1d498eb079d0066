#pragma once

#include "scene/graph/scene_system.h"

namespace qn {

// The scene system that answers path queries. Registered by name only so far.
class NavigationSystem : public SceneSystem {};

} // namespace qn
