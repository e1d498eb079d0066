#pragma once

#include "scene/graph/component_registry.h"

namespace qn {

// The physics component kinds, after the built-in and post-process kinds: the rigid body, the
// five collision shapes and the two joints.
void RegisterPhysicComponents(ComponentRegistry *registry);

} // namespace qn
