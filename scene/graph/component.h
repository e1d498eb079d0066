#pragma once

#include "foundation/call_queue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace qn {

class Node;
class Renderable;
class Scene;
class SceneSystem;
class Type;

// The call queue of an object that owns one (a scene, a scene system), as a pointer that shares
// the owner's life: whoever holds it keeps the owner, and so the queue, alive.
template <typename Owner> std::shared_ptr<call_queue_mt> CallQueueOf(const std::shared_ptr<Owner> &owner) {
	return owner ? std::shared_ptr<call_queue_mt>(owner, &owner->call_queue) : nullptr;
}

// Where a component's deferred setters push: the call queue of its scene or of the system that
// adopted it. The link is weak and shares the life of the queue's owner, so a component that
// outlives its scene and systems finds no queue and stores at once instead of pushing into freed
// memory. It is written while the owner commits and read by setters on any thread, hence its lock.
class CommitQueueLink {
public:
	CommitQueueLink() = default;
	CommitQueueLink(const CommitQueueLink &) = delete;
	CommitQueueLink &operator=(const CommitQueueLink &) = delete;

	CommitQueueLink &operator=(const std::shared_ptr<call_queue_mt> &queue);
	CommitQueueLink &operator=(std::nullptr_t);

	// The queue while its owner lives; empty otherwise.
	std::shared_ptr<call_queue_mt> Lock() const;
	// The id of the queue last linked (call_queue_mt::id), 0 for none, read without the lock:
	// whether that queue still lives is only known to a caller that keeps it alive itself.
	uint64_t Id() const noexcept { return queue_id.load(std::memory_order_acquire); }
	explicit operator bool() const { return Lock() != nullptr; }
	friend bool operator==(const CommitQueueLink &link, std::nullptr_t) { return !link; }
	// Whether the link names this queue (and its owner still lives).
	bool Is(const call_queue_mt &queue) const { return Lock().get() == &queue; }

private:
	mutable std::mutex mutex;
	std::weak_ptr<call_queue_mt> queue;
	std::atomic<uint64_t> queue_id{0};
};

// The base of every component a node carries. Each concrete class also derives from
// std::enable_shared_from_this of itself, after this part, so that the component part starts at
// the object's address and GetSharedPtr can hand out the owning pointer.
//
// A component is attached to a node (SetNode) or directly to a scene (SetScene), and adopted by
// the scene systems that handle its kind (SetSystem). Its property setters follow one rule
// (ApplyOrQueue): with no commit queue they store at once; with one they push the change for the
// queue's owner to apply at its commit.
class Component {
public:
	enum Flag : uint8_t {
		Enabled = 1,
		ShowInEditor = 2,
		NotSerialized = 4, // left out of documents
		DoNotSerialize = NotSerialized,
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

	// Links. Each acts at once; the node, the scene and the systems call them at the right time.
	// The node link: the scene link is cleared, the commit queue is left as it is.
	static void SetNode(const std::shared_ptr<Component> &component, const std::shared_ptr<Node> &node);
	// The scene link of a scene-level component: the commit queue becomes the scene's (none for an
	// empty scene) and the node link is cleared.
	static void SetScene(const std::shared_ptr<Component> &component, const std::shared_ptr<Scene> &scene);
	// The adopting system: the commit queue becomes the system's, or none when it is empty.
	static void SetSystem(const std::shared_ptr<Component> &component, const std::shared_ptr<SceneSystem> &system);

	bool IsEnabled() const { return (flags & Enabled) != 0; }
	bool IsShownInEditor() const { return (flags & ShowInEditor) != 0; }
	bool GetDoNotSerialize() const { return (flags & DoNotSerialize) != 0; }
	// Stores the flag; a component of a live scene is handed to it to be added (enabled) or
	// removed (disabled), so the scene's systems take it up or drop it at the commit. Unchanged
	// flag, nothing happens. Acts at once: the deferral belongs to the reflected "Enabled".
	void SetEnabled(bool enabled);
	void SetShowInEditor(bool show) { flags = show ? uint8_t(flags | ShowInEditor) : uint8_t(flags & ~ShowInEditor); }
	// Has the scene's systems drop this component and (when it is enabled) take it up again, so
	// that they re-read what they derive from it. Nothing happens outside a scene.
	void ReregisterWithScene();

	std::shared_ptr<Node> GetNode() const { return node.lock(); }
	// The scene the component is in: its own link (a scene-level component), else its node's.
	std::shared_ptr<Scene> GetScene() const;
	// The system that adopted this component; empty when none did or it is gone.
	std::shared_ptr<SceneSystem> GetSystem() const { return system.lock(); }

	const Type *type = nullptr;
	CommitQueueLink commit_queue; // the scene's or adopting system's queue; none while in neither
	std::weak_ptr<SceneSystem> system;
	std::weak_ptr<Scene> scene;
	std::weak_ptr<Node> node;
	uint8_t flags = Enabled | ShowInEditor;
};

// The owning pointer of a component as a weak link, for the calls queued on it.
template <typename C> auto WeakComponent(C &component) {
	if constexpr (requires { component.weak_from_this(); })
		return component.weak_from_this();
	else
		// The Component base itself has no weak link of its own: it asks its class for the owner.
		return std::weak_ptr<C>(std::static_pointer_cast<C>(component.GetSharedPtr()));
}

namespace detail {

// Gathers `apply` for `entry`'s queue as a call naming the component by address, which the batch
// vouches for.
template <typename C, typename F> void PushVouched(call_batch &batch, call_batch::staged &entry, C &component, F &&apply) {
	batch.push_vouched(entry, [target = &component, apply = std::decay_t<F>(std::forward<F>(apply))] { apply(*target); });
}

// Everything of ApplyOrQueue but a vouched call for a queue the batch gathers for already: kept
// out of line, so that the common case of a frame's batch stays short.
template <typename C, typename F> [[gnu::noinline]] void ApplyOrQueueRest(C &component, F &&apply) {
	using Apply = std::decay_t<F>;
	const auto queued = [&component, &apply] {
		return [weak = WeakComponent(component), apply = Apply(std::forward<F>(apply))] {
			if (const auto owner = weak.lock())
				apply(static_cast<C &>(*owner));
		};
	};
	if (call_batch *const batch = call_batch::current()) {
		call_batch::staged *entry = batch->held(component.commit_queue.Id());
		if (!entry) {
			const std::shared_ptr<call_queue_mt> queue = component.commit_queue.Lock();
			if (!queue) {
				apply(component);
				return;
			}
			entry = &batch->gather_for(queue);
		}
		if (batch->vouches_for(&component))
			PushVouched(*batch, *entry, component, std::forward<F>(apply));
		else
			batch->push(*entry, queued());
		return;
	}
	const std::shared_ptr<call_queue_mt> queue = component.commit_queue.Lock();
	if (!queue) {
		apply(component);
		return;
	}
	queue->push(queued());
}

} // namespace detail

// The deferred form of a component's setters: while the component has no commit queue `apply`
// runs at once; otherwise it is queued for the owner's commit. The queued call holds only a weak
// link, so a component removed and destroyed before the commit is skipped rather than written
// after it died. C is the component's class, or a base of it (Component included).
//
// Under a call_batch of the calling thread the call is gathered for the queue instead and lands
// when the batch ends. A queue the batch gathers for already is alive until then, so a link that
// names it (by its id) is followed without locking the link. A component the batch vouches for
// is held by a keeper of the batch until its calls have run: the call names it by address.
template <typename C, typename F> void ApplyOrQueue(C &component, F &&apply) {
	if (call_batch *const batch = call_batch::current(); batch && batch->vouches_for(&component)) {
		if (call_batch::staged *const entry = batch->held(component.commit_queue.Id())) {
			detail::PushVouched(*batch, *entry, component, std::forward<F>(apply));
			return;
		}
	}
	detail::ApplyOrQueueRest(component, std::forward<F>(apply));
}

// The GetSharedPtr of a component class C that derives from std::enable_shared_from_this<C>.
#define QN_COMPONENT_SHARED_PTR                                                                    \
	std::shared_ptr<::qn::Component> GetSharedPtr() override { return shared_from_this(); }

} // namespace qn
