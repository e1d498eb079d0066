#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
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

using ComponentFactory = std::function<std::shared_ptr<Component>()>;

// Every registered component kind, in registration order. Scene loads on task workers create
// components while the main thread may load or unload a plug-in, which adds or sweeps kinds:
// readers share the lock, changes take it alone. A factory runs under the shared lock, so the
// sweep of its module waits until it has returned.
class ComponentRegistry {
public:
	// The entry already registered under `name` (the arguments are then dropped), else a new one
	// appended at the end.
	std::shared_ptr<ComponentInfo> Register(const std::string &name, const std::string &category,
		ComponentFactory factory, int32_t attach_mask, bool flag, const std::vector<std::string> &required);
	// The first entry named exactly `name`; empty when there is none.
	std::shared_ptr<ComponentInfo> Find(const std::string &name) const;
	// A new component of that kind from its factory; empty for an unknown name.
	std::shared_ptr<Component> Create(const std::string &name) const;
	// Removes the first entry named `name`; the later ones keep their order.
	void Unregister(const std::string &name);
	// Removes every entry the predicate picks, dropping its factory; returns how many went.
	size_t RemoveIf(const std::function<bool(const ComponentInfo &)> &pick);

	// A copy of the list as it is now, in registration order.
	std::vector<std::shared_ptr<ComponentInfo>> GetEntries() const;
	size_t size() const;
	bool empty() const { return size() == 0; }

private:
	std::shared_ptr<ComponentInfo> FindLocked(const std::string &name) const;

	mutable std::shared_mutex mutex;
	std::vector<std::shared_ptr<ComponentInfo>> entries;
};

// Created by start-up; shared with plug-ins.
extern ComponentRegistry *g_component_registry;

// The operations on the process's registry (g_component_registry); without one they register
// and find nothing.
std::shared_ptr<ComponentInfo> RegisterComponent(const std::string &name, const std::string &category,
	ComponentFactory factory, int32_t attach_mask, bool flag, const std::vector<std::string> &required);
std::shared_ptr<ComponentInfo> GetComponentInfo(const std::string &name);
std::shared_ptr<Component> CreateComponent(const std::string &name);
void UnregisterComponent(const std::string &name);

// The twelve built-in component kinds, in their fixed order.
void RegisterCoreComponentFactories(ComponentRegistry *registry);

// Declares every scene class, its base link, shared-pointer type and reflected fields, and the
// value and enum types they use. Runs once, at start-up, after the render-system declarations.
void declare_scene_types(TypeRegistry &registry);
void declare_scene_types(TypeRegistry *registry);

// Installs the scene document serializers: the scene, node references, decorators and script
// parameters (scene/documents/scene_serializer.cpp).
void RegisterSceneSerializers(TypeRegistry *registry);

} // namespace qn
