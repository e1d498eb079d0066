#pragma once

// Every type a scene document reads and writes, declared in one registry in the order start-up
// declares them (the basic and math types, geometry and materials, the renderer's and the render
// system's types, the scene types, then the serializers); and an environment that reads scene
// documents without starting the engine: those types, the component registry with every
// built-in kind, a memory file system and a render system over the recording back-end that
// resolves render-resource fields. For the scene document tests, benchmarks and fuzzers.

#include "engine/assets/geometry_reflection.h"
#include "engine/render/render_system.h"
#include "engine/renderer/renderer_registry.h"
#include "files/file_system.h"
#include "files/memory_file_driver.h"
#include "foundation/log.h"
#include "reflection/basic_types.h"
#include "reflection/math_types.h"
#include "reflection/type_registry.h"
#include "scene/components/post_process_components.h"
#include "scene/graph/component.h"
#include "scene/graph/component_registry.h"
#include "scene/physics/physics_components.h"
#include "tests/support/recording_renderer.h"
#include "tests/support/scoped_global.h"

#include <memory>
#include <string>
#include <vector>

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

// The value types a scene document holds besides components.
inline const char *const kSceneValueTypes[] = {"JointLimit", "MouseEvent", "ScriptParamList"};

// Points the process's type registry, file system and component registry at its own while it
// lives, and makes the render system (the process's one meanwhile).
struct SceneDocumentEnvironment {
	SceneDocumentEnvironment() {
		files.Mount(memory);
		RegisterSceneDocumentTypes(registry);
		renderer->Open();
		render_system.renderer = renderer;
		qn::RegisterCoreComponentFactories(&components);
		qn::RegisterPostProcessComponentFactories(&components);
		qn::RegisterPhysicComponents(&components);
		component_type = registry.GetType("Component");
	}
	~SceneDocumentEnvironment() {
		render_system.Free();
		renderer->Close();
	}

	// A registered kind: its name and the type its documents are read with.
	struct Kind {
		std::string name;
		qn::Type *type;
	};
	// Every registered kind that has a declared type, in registration order.
	std::vector<Kind> Kinds() {
		std::vector<Kind> kinds;
		for (const auto &info : components)
			if (qn::Type *type = registry.FindType(info->name))
				kinds.push_back({info->name, type});
		return kinds;
	}
	// A new component of the kind from its registered factory; empty for an unknown kind.
	std::shared_ptr<qn::Component> Create(const std::string &kind) const {
		for (const auto &info : components)
			if (info->name == kind && info->factory)
				return info->factory();
		return {};
	}
	// The component seen as an instance of its kind's type.
	void *Instance(qn::Component &component, const Kind &kind) {
		return kind.type->DownCast(&component, component_type);
	}

	qn::TypeRegistry registry;
	ScopedGlobal<qn::TypeRegistry *> registry_swap{qn::g_type_registry, &registry};
	qn::FileSystem files;
	ScopedGlobal<qn::FileSystem *> files_swap{qn::g_file_system, &files};
	std::shared_ptr<qn::MemoryFileDriver> memory = std::make_shared<qn::MemoryFileDriver>();
	std::shared_ptr<RecordingRenderer> renderer = std::make_shared<RecordingRenderer>();
	qn::RenderSystem render_system;
	qn::ComponentRegistry components;
	ScopedGlobal<qn::ComponentRegistry *> components_swap{qn::g_component_registry, &components};
	qn::Type *component_type = nullptr;
};

} // namespace qn_test
