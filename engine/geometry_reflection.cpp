/*
 * Both registration functions are empty, so calling them leaves the registry unchanged.
 */
#include "engine/geometry_reflection.h"

namespace qn {

void RegisterGeometryReflection(TypeRegistry *) {}

void RegisterGeometryMaterialSerializers(TypeRegistry *) {}

} // namespace qn
