#include "engine/assets/geometry_reflection.h"

#include "engine/shader/shader_types.h"

namespace qn {

void RegisterGeometryReflection(TypeRegistry *registry) {
	if (registry)
		RegisterShaderTypes(*registry);
}

void RegisterGeometryMaterialSerializers(TypeRegistry *) {}

} // namespace qn
