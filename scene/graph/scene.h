#pragma once

#include "foundation/call_queue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace qn {

class Component;
class Node;
class SceneSystem;

// One world: its nodes and the systems that work on their components. Changes to its lists are
// deferred onto its call queue, which also carries the deferred setters of its nodes, and land
// when the scene commits. This first form holds what the component and node setters reach; the
// scene graph's frame cycle grows it.
class Scene : public std::enable_shared_from_this<Scene> {
public:
	Scene() = default;
	Scene(const Scene &) = delete;
	Scene &operator=(const Scene &) = delete;
	virtual ~Scene() = default;

	// Links a node that belongs to no live scene to this one at once; it joins the node list at
	// the commit. A node of another scene is left alone.
	void AddNode(const std::shared_ptr<Node> &node);
	// Unlinks a node of this scene at once; it leaves the list, and its components the systems,
	// at the commit.
	void RemoveNode(const std::shared_ptr<Node> &node);
	// Offers the component to the systems (when it is enabled), or withdraws it from them, at the
	// commit; during the commit itself at once.
	void AddComponent(const std::shared_ptr<Component> &component);
	void RemoveComponent(const std::shared_ptr<Component> &component);
	// Not deferred: the systems list only grows, before the scene runs.
	void AddSystem(const std::shared_ptr<SceneSystem> &system);

	// Drains the call queue on the calling thread until it stays empty.
	void Commit();
	bool IsCommitting() const { return state.load() == Committing; }

	const std::vector<std::shared_ptr<Node>> &GetNodes() const { return nodes; }
	const std::vector<std::shared_ptr<SceneSystem>> &GetSystems() const { return systems; }

	call_queue_mt call_queue;

private:
	enum State : int32_t { Idle = 0, Committing = 3, Committed = 4 };

	void commit_AddNode(const std::shared_ptr<Node> &node);
	void commit_RemoveNode(const std::shared_ptr<Node> &node);
	void commit_AddComponent(const std::shared_ptr<Component> &component);
	void commit_RemoveComponent(const std::shared_ptr<Component> &component);
	// Runs `step` with this scene when the queued call is drained, unless the scene died first.
	template <typename F> void Defer(F step);
	void CommitOrDefer(const std::shared_ptr<Component> &component,
		void (Scene::*step)(const std::shared_ptr<Component> &));

	std::atomic<int32_t> state{Idle};
	std::vector<std::shared_ptr<SceneSystem>> systems;
	std::vector<std::shared_ptr<Node>> nodes;
};

} // namespace qn
