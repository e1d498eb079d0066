#pragma once

#include "foundation/call_queue.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qn {

class Component;
class RenderSystem;
class Type;
class task_set;

// The base of the systems a scene runs (transforms, cameras, lights, renderables ...). Each owns
// a call queue, on which the components it adopted defer their setters, and two task sets: one
// for the tasks of its update and one for those of its commit, so that the scene can wait for
// each phase on its own.
//
// The order of the virtual operations is part of the contract with systems built outside the
// core (a physics or script engine): new ones go at the end.
class SceneSystem : public std::enable_shared_from_this<SceneSystem> {
public:
	SceneSystem(const SceneSystem &) = delete;
	SceneSystem &operator=(const SceneSystem &) = delete;
	// Lets go of the commit set, then of the update set; calls still queued are destroyed with
	// the queue, unrun: they were meant for a system that no longer exists.
	virtual ~SceneSystem();

	// The aspect the system works on ("Transform", "Renderable" ...): the scene finds systems by
	// it and the wait sections are named after it.
	virtual const std::string &GetAspect() const;
	// Starts the frame's work as tasks of the update set; the base has none.
	virtual void Update(int64_t dt);
	// Waits for the update set. Blocking: helps run queued tasks until it is done, then true.
	// Polling: whether nothing of it is pending.
	virtual bool WaitUpdate(bool blocking);
	// Drains the call queue in one task of the commit set (inline without task workers).
	virtual void Commit();
	// Waits for the commit set, as WaitUpdate does for the update set.
	virtual bool WaitCommit(bool blocking);
	// The scene offers each enabled component it commits, and each one it withdraws. The base
	// adopts whatever it is offered and lets it go again without checking it held it; systems
	// override these to keep only their own kinds.
	virtual void AddComponent(const std::shared_ptr<Component> &component);
	virtual void RemoveComponent(const std::shared_ptr<Component> &component);
	// Kept for the layout of the operations; nothing calls it.
	virtual void EmptyHook();
	// The content of the system's debug window in the engine debugger; nothing in the base.
	virtual void DrawDebugPanel(RenderSystem &render_system);
	// Debug geometry, drawn after the renderables while draw_debug is set; nothing in the base.
	virtual void DrawDebug(RenderSystem &render_system);
	// The system's own owning pointer; throws std::bad_weak_ptr when no shared pointer owns it.
	virtual std::shared_ptr<SceneSystem> GetSharedFromThis();

	call_queue_mt call_queue;
	// The registered type of the concrete class (FindSystemType); null when no type registry is
	// up. The debugger and documents read it; Scene::GetSystem<T> goes by the class itself.
	const Type *type = nullptr;
	std::shared_ptr<task_set> update_set;
	std::shared_ptr<task_set> commit_set;
	// Set from the system's debug panel: the scene calls DrawDebug after the renderables.
	bool draw_debug = false;

protected:
	SceneSystem();

	// The registered type of that name in the process's type registry; null without one.
	static const Type *FindSystemType(const std::string &name);
	// Waits for `set` inside the profiler section "<Aspect>System.<step>".
	bool WaitSet(const std::shared_ptr<task_set> &set, bool blocking, const char *step);
};

} // namespace qn
