#include "scene/graph/node.h"

#include "scene/components/light.h"
#include "scene/components/transform.h"
#include "scene/graph/scene.h"

namespace qn {

void Node::AddComponent(const std::shared_ptr<Component> &component) {
	if (!component)
		return;
	component->node = weak_from_this();
	const int32_t index = int32_t(components.size());
	components.push_back(component);
	if (light_index < 0 && dynamic_cast<Light *>(component.get()))
		light_index = index;
	if (transform_index < 0 && dynamic_cast<Transform *>(component.get()))
		transform_index = index;
	if (const auto owner = GetScene(); owner && IsEnabled())
		owner->AddComponent(component);
}

std::shared_ptr<Light> Node::GetLight() const {
	return light_index < 0 ? nullptr : std::static_pointer_cast<Light>(components[size_t(light_index)]);
}

std::shared_ptr<Transform> Node::GetTransform() const {
	return transform_index < 0 ? nullptr : std::static_pointer_cast<Transform>(components[size_t(transform_index)]);
}

template <typename F> void Node::ApplyOrQueue(F apply) {
	const auto owner = GetScene();
	if (!owner) {
		apply(*this);
		return;
	}
	// A weak link: a node dropped before the commit is not written after it died.
	owner->call_queue.push([weak = weak_from_this(), apply = std::move(apply)] {
		if (const auto node = weak.lock())
			apply(*node);
	});
}

void Node::SetFlag(Flag flag, bool value) { flags = value ? uint8_t(flags | flag) : uint8_t(flags & ~flag); }

void Node::ApplyEnabled(bool enabled) {
	if (IsEnabled() == enabled)
		return;
	SetFlag(Enabled, enabled);
	const auto owner = GetScene();
	if (!owner)
		return;
	for (const auto &component : components) {
		if (enabled)
			owner->AddComponent(component);
		else
			owner->RemoveComponent(component);
	}
}

void Node::SetEnabled(bool enabled) {
	ApplyOrQueue([enabled](Node &node) { node.ApplyEnabled(enabled); });
}

void Node::SetIsStatic(bool is_static) {
	ApplyOrQueue([is_static](Node &node) { node.SetFlag(Static, is_static); });
}

void Node::SetName(const std::string &new_name) {
	ApplyOrQueue([new_name](Node &node) { node.name = new_name; });
}

void Node::SetDoNotInstantiate(bool value) {
	ApplyOrQueue([value](Node &node) { node.SetFlag(DoNotInstantiate, value); });
}

void Node::SetUseForNavigation(bool value) {
	ApplyOrQueue([value](Node &node) { node.SetFlag(UseForNavigation, value); });
}

} // namespace qn
