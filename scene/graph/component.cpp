/*
 * Keeps a component's weak links and its commit queue in step as it is attached to a node or scene
 * and adopted by a system. Enabling and re-registering look the scene up through those links and
 * hand it the component.
 */
#include "scene/graph/component.h"

#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "scene/graph/scene_system.h"

namespace qn {

CommitQueueLink &CommitQueueLink::operator=(const std::shared_ptr<call_queue_mt> &value) {
	const std::lock_guard lock(mutex);
	queue = value;
	// This release store pairs with the acquire load in Id(), which takes no lock; 0 stands for no
	// queue.
	queue_id.store(value ? value->id : 0, std::memory_order_release);
	return *this;
}

CommitQueueLink &CommitQueueLink::operator=(std::nullptr_t) {
	const std::lock_guard lock(mutex);
	queue.reset();
	queue_id.store(0, std::memory_order_release);
	return *this;
}

std::shared_ptr<call_queue_mt> CommitQueueLink::Lock() const {
	const std::lock_guard lock(mutex);
	return queue.lock();
}

void Component::SetNode(const std::shared_ptr<Component> &component, const std::shared_ptr<Node> &node) {
	if (!component)
		return;
	component->node = node;
	// Without this, GetScene would keep answering with the earlier scene instead of asking the new
	// node.
	component->scene.reset();
}

void Component::SetScene(const std::shared_ptr<Component> &component, const std::shared_ptr<Scene> &scene) {
	if (!component)
		return;
	component->scene = scene;
	component->commit_queue = CallQueueOf(scene);
	component->node.reset();
}

void Component::SetSystem(const std::shared_ptr<Component> &component, const std::shared_ptr<SceneSystem> &system) {
	if (!component)
		return;
	component->system = system;
	// The last link made wins: this replaces a queue set by SetScene or by an earlier system.
	component->commit_queue = CallQueueOf(system);
}

std::shared_ptr<Scene> Component::GetScene() const {
	if (auto own = scene.lock())
		return own;
	const auto owner = node.lock();
	return owner ? owner->GetScene() : nullptr;
}

void Component::SetEnabled(bool enabled) {
	if (IsEnabled() == enabled)
		return;
	// The flag changes even outside a scene. Disabling clears only its own bit: 3 (Enabled and
	// ShowInEditor) becomes 2.
	flags = enabled ? uint8_t(flags | Enabled) : uint8_t(flags & ~Enabled);
	const std::shared_ptr<Scene> owner = GetScene();
	if (!owner)
		return;
	if (enabled)
		owner->AddComponent(GetSharedPtr());
	else
		owner->RemoveComponent(GetSharedPtr());
}

void Component::ReregisterWithScene() {
	const std::shared_ptr<Scene> owner = GetScene();
	if (!owner)
		return;
	const std::shared_ptr<Component> self = GetSharedPtr();
	owner->RemoveComponent(self);
	if (IsEnabled())
		owner->AddComponent(self);
}

} // namespace qn
