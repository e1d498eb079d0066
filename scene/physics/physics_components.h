#pragma once

#include "scene/graph/component_registry.h"

namespace qn {

// The rigid body, collision shape and joint component kinds. The physics components are not
// there yet, so this registers nothing so far.
void RegisterPhysicComponents(ComponentRegistry *registry);

} // namespace qn
