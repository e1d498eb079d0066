#pragma once

// Reads scene documents without starting the engine: every scene type (scene_types.h), the
// component registry with every built-in kind, a memory file system and a render system over the
// recording back-end that resolves render-resource fields. For the scene document tests and the
// scene_components fuzz target.

#include "files/file_system.h"
#include "files/memory_file_driver.h"
#include "reflection/type_registry.h"
#include "scene/components/post_process_components.h"
#include "scene/graph/component.h"
#include "scene/graph/component_registry.h"
#include "scene/physics/physics_components.h"
#include "tests/support/recording_renderer.h"
#include "tests/support/scene_types.h"
#include "tests/support/scoped_global.h"

#include <memory>
#include <string>
#include <vector>

namespace qn_test {

// The value types a scene document holds besides components.
inline const char *const kSceneValueTypes[] = {"JointLimit", "MouseEvent", "ScriptParamList"};

// Points the process's type registry, file system and component registry at its own while it
// lives, and makes the render system (the process's one meanwhile).
struct SceneDocumentEnvironment {
	SceneDocumentEnvironment() {
		files.Mount(memory);
		RegisterSceneTypes(registry);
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
		for (const auto &info : components.GetEntries())
			if (qn::Type *type = registry.FindType(info->name))
				kinds.push_back({info->name, type});
		return kinds;
	}
	// A new component of the kind from its registered factory; empty for an unknown kind.
	std::shared_ptr<qn::Component> Create(const std::string &kind) const { return components.Create(kind); }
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
