#include "scene/graph/scene.h"

#include "scene/graph/component.h"
#include "scene/graph/node.h"
#include "scene/graph/scene_system.h"

#include <algorithm>

namespace qn {

template <typename F> void Scene::Defer(F step) {
	call_queue.push([weak = weak_from_this(), step = std::move(step)] {
		if (const auto scene = weak.lock())
			step(*scene);
	});
}

void Scene::AddNode(const std::shared_ptr<Node> &node) {
	if (!node || node->GetScene())
		return;
	node->scene = weak_from_this();
	Defer([node](Scene &scene) { scene.commit_AddNode(node); });
}

void Scene::RemoveNode(const std::shared_ptr<Node> &node) {
	if (!node || node->GetScene().get() != this)
		return;
	node->scene.reset();
	Defer([node](Scene &scene) { scene.commit_RemoveNode(node); });
}

// While the scene commits, a component step runs at once, so that what a commit step adds or
// removes reaches the systems within the same commit.
void Scene::CommitOrDefer(const std::shared_ptr<Component> &component, void (Scene::*step)(const std::shared_ptr<Component> &)) {
	if (!component)
		return;
	if (IsCommitting())
		(this->*step)(component);
	else
		Defer([component, step](Scene &scene) { (scene.*step)(component); });
}

void Scene::AddComponent(const std::shared_ptr<Component> &component) {
	CommitOrDefer(component, &Scene::commit_AddComponent);
}

void Scene::RemoveComponent(const std::shared_ptr<Component> &component) {
	CommitOrDefer(component, &Scene::commit_RemoveComponent);
}

void Scene::AddSystem(const std::shared_ptr<SceneSystem> &system) {
	if (system)
		systems.push_back(system);
}

void Scene::Commit() {
	state.store(Committing);
	call_queue.execute();
	state.store(Committed);
}

void Scene::commit_AddNode(const std::shared_ptr<Node> &node) {
	nodes.push_back(node);
	if (node->IsEnabled())
		for (const auto &component : node->GetComponents())
			commit_AddComponent(component);
}

void Scene::commit_RemoveNode(const std::shared_ptr<Node> &node) {
	const auto components = node->GetComponents();
	for (const auto &component : components)
		commit_RemoveComponent(component);
	const auto it = std::find(nodes.begin(), nodes.end(), node);
	if (it != nodes.end())
		nodes.erase(it);
}

void Scene::commit_AddComponent(const std::shared_ptr<Component> &component) {
	if (!component->IsEnabled())
		return;
	for (const auto &system : systems)
		system->AddComponent(component);
}

void Scene::commit_RemoveComponent(const std::shared_ptr<Component> &component) {
	for (const auto &system : systems)
		system->RemoveComponent(component);
}

} // namespace qn
