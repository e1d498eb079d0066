/*
 * Describes the scene graph's classes to the reflection registry: base links, shared-pointer types
 * and the fields that can be read and written by name. Each field is a ClassProperty built on an
 * accessor struct with a static read and a static write, which go through the class's own getters
 * and setters. A write to an object in a live scene may therefore be queued, and a read before the
 * commit still gives the old value. The functions keep no state of their own; everything goes into
 * the registry they are given.
 */
#include "reflection/declare.h"
#include "scene/components/camera_system.h"
#include "scene/components/instance_system.h"
#include "scene/components/light_system.h"
#include "scene/components/renderable_system.h"
#include "scene/components/script_system.h"
#include "scene/components/transform_system.h"
#include "scene/documents/scene_declarations.h"
#include "scene/documents/scene_type_names.h"
#include "scene/graph/component.h"
#include "scene/graph/mouse_event.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "scene/graph/scene_overlay.h"
#include "scene/graph/scene_system.h"
#include "scene/navigation/navigation_system.h"
#include "scene/physics/physic_system.h"

namespace qn {

// The two flags of every component. They defer in the field itself: the class setters act at
// once, and a component with a commit queue must wait for its owner's commit.
struct ComponentEnabledAccessor {
	static bool read(const Component &component) { return component.IsEnabled(); }
	static void write(Component &component, const bool &value) {
		// The value is captured by copy because a queued call can run after the caller's reference
		// has ended.
		ApplyOrQueue(component, [value](Component &c) { c.SetEnabled(value); });
	}
};

struct ComponentShowInEditorAccessor {
	static bool read(const Component &component) { return component.IsShownInEditor(); }
	static void write(Component &component, const bool &value) {
		// SetShowInEditor is wrapped in the same way as SetEnabled above; passing the setter
		// straight to GetterSetterAccessor would skip the queue.
		ApplyOrQueue(component, [value](Component &c) { c.SetShowInEditor(value); });
	}
};

// A property read through the class's getter and written through its (deferring) setter.
template <typename C, typename V, auto Get, auto Set> struct GetterSetterAccessor {
	// Get must be a const member function, since the object is const here. The result is returned
	// by value, so a getter that returns a reference, such as Node::GetName, is copied and the
	// caller's string does not change when the node is renamed.
	static V read(const C &object) { return (object.*Get)(); }
	static void write(C &object, const V &value) { (object.*Set)(value); }
};

// Node's setters already choose between acting at once and queueing, so these accessors only name
// a getter and a setter. Setting Enabled this way also hands the node's components to its scene or
// withdraws them, as a direct SetEnabled does.
struct NodeEnabledAccessor : GetterSetterAccessor<Node, bool, &Node::IsEnabled, &Node::SetEnabled> {};
struct NodeIsStaticAccessor : GetterSetterAccessor<Node, bool, &Node::IsStatic, &Node::SetIsStatic> {};
struct NodeNameAccessor : GetterSetterAccessor<Node, std::string, &Node::GetName, &Node::SetName> {};
struct NodeDoNotInstantiateAccessor
    : GetterSetterAccessor<Node, bool, &Node::GetDoNotInstantiate, &Node::SetDoNotInstantiate> {};
struct NodeUseForNavigationAccessor
    : GetterSetterAccessor<Node, bool, &Node::GetUseForNavigation, &Node::SetUseForNavigation> {};
struct SimpleGraphicEngineOverlayIs2DOverlayAccessor
    : GetterSetterAccessor<SimpleGraphicSceneOverlay, bool, &SimpleGraphicSceneOverlay::GetIs2DOverlay,
          &SimpleGraphicSceneOverlay::SetIs2DOverlay> {};

void DeclareComponentType(TypeRegistry &registry) {
	using C = Component;
	// Both defaults are true, so a component counts as enabled and shown unless a value says
	// otherwise.
	registry.GetType<C>()
		->AddFieldWithDefault("Enabled", new ClassProperty<C, bool, ComponentEnabledAccessor>(), true)
		->AddFieldWithDefault("ShowInEditor", new ClassProperty<C, bool, ComponentShowInEditorAccessor>(), true);
	DeclareSharedPtrType<C>(registry);
}

void DeclareNodeType(TypeRegistry &registry) {
	// The defaults match a new node: its flags start as Enabled (1), so the bits for Static (2),
	// DoNotInstantiate (8) and UseForNavigation (16) are clear. Change a default and the initial
	// flags together. Name has no default, and the DoNotSerialize flag is not exposed as a field.
	registry.GetType<Node>()
		->AddFieldWithDefault("Enabled", new ClassProperty<Node, bool, NodeEnabledAccessor>(), true)
		->AddFieldWithDefault("IsStatic", new ClassProperty<Node, bool, NodeIsStaticAccessor>(), false)
		->AddField("Name", new ClassProperty<Node, std::string, NodeNameAccessor>())
		->AddFieldWithDefault("DoNotInstantiate", new ClassProperty<Node, bool, NodeDoNotInstantiateAccessor>(), false)
		->AddFieldWithDefault("UseForNavigation", new ClassProperty<Node, bool, NodeUseForNavigationAccessor>(), false);
	DeclareSharedPtrType<Node>(registry);
}

void DeclareSceneOverlayTypes(TypeRegistry &registry) {
	registry.GetType<SceneOverlay>()->AddBase<SceneOverlay, Component>();
	DeclareSharedPtrType<SceneOverlay>(registry);

	using O = SimpleGraphicSceneOverlay;
	// The base chain has two links, this overlay to SceneOverlay and SceneOverlay to Component, so
	// the Component fields are declared once, on Component, and not repeated here.
	registry.GetType<O>()->AddBase<O, SceneOverlay>()->AddFieldWithDefault(
		"Is2DOverlay", new ClassProperty<O, bool, SimpleGraphicEngineOverlayIs2DOverlayAccessor>(), true);
	DeclareSharedPtrType<O>(registry);
}

void DeclareSceneSystemTypes(TypeRegistry &registry) {
	// A new scene system needs two entries in this function: its type with the link to
	// SceneSystem, and its shared-pointer type in the second block.
	registry.GetType<SceneSystem>();
	registry.GetType<TransformSystem>()->AddBase<TransformSystem, SceneSystem>();
	registry.GetType<CameraSystem>()->AddBase<CameraSystem, SceneSystem>();
	registry.GetType<InstanceSystem>()->AddBase<InstanceSystem, SceneSystem>();
	registry.GetType<LightSystem>()->AddBase<LightSystem, SceneSystem>();
	registry.GetType<PhysicSystem>()->AddBase<PhysicSystem, SceneSystem>();
	registry.GetType<RenderableSystem>()->AddBase<RenderableSystem, SceneSystem>();
	// ScriptEngineEnv is declared beside the systems but gets no SceneSystem base link.
	registry.GetType<ScriptEngineEnv>();
	registry.GetType<ScriptSystem>()->AddBase<ScriptSystem, SceneSystem>();
	registry.GetType<NavigationSystem>()->AddBase<NavigationSystem, SceneSystem>();

	DeclareSharedPtrType<SceneSystem>(registry);
	DeclareSharedPtrType<TransformSystem>(registry);
	DeclareSharedPtrType<CameraSystem>(registry);
	DeclareSharedPtrType<InstanceSystem>(registry);
	DeclareSharedPtrType<LightSystem>(registry);
	DeclareSharedPtrType<PhysicSystem>(registry);
	DeclareSharedPtrType<RenderableSystem>(registry);
	DeclareSharedPtrType<ScriptEngineEnv>(registry);
	DeclareSharedPtrType<ScriptSystem>(registry);
	DeclareSharedPtrType<NavigationSystem>(registry);
}

void DeclareSceneType(TypeRegistry &registry) {
	registry.GetType<Scene>();
	DeclareSharedPtrType<Scene>(registry);
}

// MouseEvent is a plain value, so it gets no shared-pointer type, unlike the classes above.
void DeclareMouseEventType(TypeRegistry &registry) { registry.DeclareType<MouseEvent>(); }

} // namespace qn
