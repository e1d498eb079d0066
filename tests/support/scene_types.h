#pragma once

// Every type a scene document reads and writes, declared in one registry in the order start-up
// declares them (the basic and math types, geometry and materials, the renderer's and the render
// system's types, the scene types, then the serializers): for the benchmarks and fuzzers that
// read scene documents without starting the engine.

#include "engine/assets/geometry_reflection.h"
#include "engine/render/render_system.h"
#include "engine/renderer/renderer_registry.h"
#include "reflection/basic_types.h"
#include "reflection/math_types.h"
#include "reflection/type_registry.h"
#include "scene/graph/component_registry.h"

namespace qn_test {

inline void RegisterSceneDocumentTypes(qn::TypeRegistry &registry) {
	qn::RegisterBasicTypes(&registry);
	qn::RegisterBasicVectorTypes(&registry);
	qn::RegisterMathTypes(registry);
	qn::RegisterGeometryReflection(&registry);
	qn::declare_renderer_types(&registry);
	qn::declare_render_system_types(&registry);
	qn::declare_scene_types(&registry);
	qn::RegisterGeometryMaterialSerializers(&registry);
	qn::RegisterRendererSerializers(&registry);
	qn::declare_render_data_serializers(&registry);
	qn::RegisterSceneSerializers(&registry);
}

} // namespace qn_test
