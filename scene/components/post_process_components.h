#pragma once

#include "scene/graph/component_registry.h"

namespace qn {

// The post-process component kinds: scene components over the render system's effects (none
// yet).
void RegisterPostProcessComponentFactories(ComponentRegistry *registry);

} // namespace qn
