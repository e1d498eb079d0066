#pragma once

#include "scene/graph/component_registry.h"

namespace qn {

// The post-process component kinds, category "PostProcess", in the order hosts list them.
void RegisterPostProcessComponentFactories(ComponentRegistry *registry);

} // namespace qn
