#pragma once

// Every reflected type a scene document can hold, declared in one registry in start-up's order:
// the basic, math and asset types, the renderer and render-system types, the scene types, then
// the serializers. The scene tests, fuzzers and benchmarks read and write with these.

#include "engine/assets/geometry_reflection.h"
#include "engine/render/render_system.h"
#include "engine/renderer/renderer_registry.h"
#include "foundation/log.h"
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

// For benchmarks, which run with process-wide globals: one registry of the scene types for the
// whole process (made once, never freed) and a quiet log.
inline void InstallProcessSceneTypes() {
	static qn::TypeRegistry *types = [] {
		qn::set_log_level(0);
		auto *registry = new qn::TypeRegistry;
		RegisterSceneTypes(*registry);
		qn::g_type_registry = registry;
		return registry;
	}();
	(void)types;
}

} // namespace qn_test
