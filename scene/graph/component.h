#pragma once

#include "foundation/call_queue.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qn {

class Node;
class Renderable;
class Scene;
class SceneSystem;
class Type;

// The base of every component a node carries. Each concrete class also derives from
// std::enable_shared_from_this of itself, after this part, so that the component part starts at
// the object's address and GetSharedPtr can hand out the owning pointer.
class Component {
public:
	enum Flag : uint8_t {
		Enabled = 1,
		ShowInEditor = 2,
		NotSerialized = 4, // left out of documents
	};

	Component() = default;
	Component(const Component &) = delete;
	Component &operator=(const Component &) = delete;
	virtual ~Component() = default;

	// The renderable this component draws through, if any.
	virtual std::shared_ptr<Renderable> GetRenderable() { return nullptr; }
	// A second shared object a component may expose beside its renderable; none of the built-in
	// kinds has one.
	virtual std::shared_ptr<Component> GetLinkedComponent() { return nullptr; }
	virtual bool IsReady() const { return true; }
	// The registered type name ("Transform", "Light").
	virtual std::string GetTypeName() const = 0;
	// The component's aspect ("PostProcess" ...); empty for none.
	virtual std::string GetAspect() const { return {}; }
	// The owning pointer of this component; throws std::bad_weak_ptr when no shared pointer owns it.
	virtual std::shared_ptr<Component> GetSharedPtr() = 0;

	bool IsEnabled() const { return (flags & Enabled) != 0; }
	bool IsShownInEditor() const { return (flags & ShowInEditor) != 0; }
	// Stores the flag; a component of a live scene is handed to it to be added (enabled) or
	// removed (disabled), so the scene's systems take it up or drop it at the commit. Unchanged
	// flag, nothing happens. Acts at once: the deferral belongs to the reflected "Enabled".
	void SetEnabled(bool enabled);
	void SetShowInEditor(bool show) { flags = show ? uint8_t(flags | ShowInEditor) : uint8_t(flags & ~ShowInEditor); }

	std::shared_ptr<Node> GetNode() const { return node.lock(); }
	// The scene the component is in: its own link (a scene-level component), else its node's.
	std::shared_ptr<Scene> GetScene() const;
	// The system that adopted this component; empty when none did or it is gone.
	std::shared_ptr<SceneSystem> GetSystem() const { return system.lock(); }

	const Type *type = nullptr;
	call_queue_mt *commit_queue = nullptr; // the scene's or adopting system's queue; null while in neither
	std::weak_ptr<SceneSystem> system;
	std::weak_ptr<Scene> scene;
	std::weak_ptr<Node> node;
	uint8_t flags = Enabled | ShowInEditor;
};

// The deferred form of a component's setters: while the component belongs to no scene and no
// system `apply` runs at once; otherwise it is queued for the owner's commit. The queued call
// holds only a weak link, so a component removed and destroyed before the commit is skipped
// rather than written after it died. C is the component's class, or a base of it (Component
// included).
template <typename C, typename F> void ApplyOrQueue(C &component, F apply) {
	if (!component.commit_queue) {
		apply(component);
		return;
	}
	// The Component base itself has no weak link of its own: it asks its class for the owner.
	auto weak = [&component] {
		if constexpr (requires { component.weak_from_this(); })
			return component.weak_from_this();
		else
			return std::weak_ptr<Component>(component.GetSharedPtr());
	}();
	component.commit_queue->push([weak = std::move(weak), apply = std::move(apply)] {
		if (const auto owner = weak.lock())
			apply(static_cast<C &>(*owner));
	});
}

// The GetSharedPtr of a component class C that derives from std::enable_shared_from_this<C>.
#define QN_COMPONENT_SHARED_PTR                                                                    \
	std::shared_ptr<::qn::Component> GetSharedPtr() override { return shared_from_this(); }

} // namespace qn
