#include "scene/graph/node.h"

#include "scene/components/light.h"
#include "scene/components/transform.h"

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
}

std::shared_ptr<Light> Node::GetLight() const {
	return light_index < 0 ? nullptr : std::static_pointer_cast<Light>(components[size_t(light_index)]);
}

std::shared_ptr<Transform> Node::GetTransform() const {
	return transform_index < 0 ? nullptr : std::static_pointer_cast<Transform>(components[size_t(transform_index)]);
}

} // namespace qn
