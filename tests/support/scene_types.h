#pragma once

// Every reflected type a scene document can hold, declared in one registry in start-up's order:
// the basic, math and asset types, the renderer and render-system types, the scene types, then
// the serializers. The scene tests, fuzzers and benchmarks read and write with these.

#include "engine/assets/geometry_reflection.h"
#include "engine/render/render_system.h"
#include "engine/renderer/renderer_registry.h"
#include "reflection/basic_types.h"
#include "reflection/math_types.h"
#include "reflection/type_registry.h"
#include "scene/graph/component_registry.h"

namespace qn_test {

inline void RegisterSceneTypes(qn::TypeRegistry &registry) {
	qn::RegisterBasicTypes(&registry);
	qn::RegisterBasicVectorTypes(&registry);
	qn::RegisterMathTypes(registry);
	qn::RegisterGeometryReflection(&registry);
	qn::declare_renderer_types(&registry);
	qn::declare_render_system_types(&registry);
	qn::declare_scene_types(registry);
	qn::RegisterGeometryMaterialSerializers(&registry);
	qn::RegisterRendererSerializers(&registry);
	qn::declare_render_data_serializers(&registry);
	qn::RegisterSceneSerializers(&registry);
}

} // namespace qn_test
