#pragma once

// The types the asset code reads and writes, declared in one registry: the basic and math types,
// the geometry and material declarations and their serializers. Shared by the asset tests, fuzzers
// and benchmarks, so that all of them read documents with the same declarations.

#include "engine/assets/geometry_reflection.h"
#include "reflection/basic_types.h"
#include "reflection/math_types.h"
#include "reflection/type_registry.h"

namespace qn_test {

inline void RegisterAssetTypes(qn::TypeRegistry &registry) {
	qn::RegisterBasicTypes(&registry);
	qn::RegisterBasicVectorTypes(&registry);
	qn::RegisterMathTypes(registry);
	qn::RegisterGeometryReflection(&registry);
	qn::RegisterGeometryMaterialSerializers(&registry);
}

} // namespace qn_test
