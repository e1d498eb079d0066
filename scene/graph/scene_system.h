#pragma once

#include "foundation/call_queue.h"

#include <memory>

namespace qn {

struct task_set;

// The base of the systems a scene runs (transforms, lights, renderables ...): a call queue for
// the changes it defers and the task sets of its update and commit.
class SceneSystem : public std::enable_shared_from_this<SceneSystem> {
public:
	SceneSystem() = default;
	SceneSystem(const SceneSystem &) = delete;
	SceneSystem &operator=(const SceneSystem &) = delete;
	virtual ~SceneSystem() = default;

	call_queue_mt call_queue;
	std::shared_ptr<task_set> update_set;
	std::shared_ptr<task_set> commit_set;
};

} // namespace qn
