#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class Component;
class TypeRegistry;

// One registered component kind.
struct ComponentInfo {
	std::string name;     // the component class's registered type name ("Transform")
	std::string category; // "Renderable", "PostProcess" ...
	std::function<std::shared_ptr<Component>()> factory; // a new, unattached component
	int32_t attach_mask = 0;
	bool flag = false;
	std::vector<std::string> required; // kinds the node must also carry ("requires")
};

// The component registry: every registered kind, in registration order. No lock: it changes
// during start-up and plug-in loading on the main thread.
using ComponentRegistry = std::vector<std::shared_ptr<ComponentInfo>>;

// Created by start-up; shared with plug-ins.
extern ComponentRegistry *g_component_registry;

// The built-in component kinds. The scene graph's components are not there yet, so this
// registers nothing so far.
void RegisterCoreComponentFactories(ComponentRegistry *registry);

// Declares every scene class, its base link, shared-pointer type and reflected fields, and the
// value and enum types they use. Runs once, at start-up, after the render-system declarations.
void declare_scene_types(TypeRegistry &registry);
void declare_scene_types(TypeRegistry *registry);

// Attaches the scene document serializers (none yet).
void RegisterSceneSerializers(TypeRegistry *registry);

} // namespace qn
