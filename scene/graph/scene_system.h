#pragma once

#include "foundation/call_queue.h"

#include <memory>

namespace qn {

class Component;
class task_set;

// The base of the systems a scene runs (transforms, lights, renderables ...): a call queue for
// the changes it defers and the task sets of its update and commit.
class SceneSystem : public std::enable_shared_from_this<SceneSystem> {
public:
	SceneSystem() = default;
	SceneSystem(const SceneSystem &) = delete;
	SceneSystem &operator=(const SceneSystem &) = delete;
	// Calls still queued are destroyed with the queue, unrun: they were meant for a system that
	// no longer exists.
	virtual ~SceneSystem() = default;

	// The scene offers each enabled component it commits, and each one it withdraws; a system
	// keeps the kinds it works on and ignores the others.
	virtual void AddComponent(const std::shared_ptr<Component> &) {}
	virtual void RemoveComponent(const std::shared_ptr<Component> &) {}

	call_queue_mt call_queue;
	std::shared_ptr<task_set> update_set;
	std::shared_ptr<task_set> commit_set;
};

} // namespace qn
