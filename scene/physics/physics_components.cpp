#include "scene/physics/physics_components.h"

namespace qn {

void RegisterPhysicComponents(ComponentRegistry *) {}

} // namespace qn
