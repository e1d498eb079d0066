#include "scene/components/light_system.h"

#include "scene/components/light.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"

#include <algorithm>

namespace qn {

LightSystem::LightSystem() { type = FindSystemType("LightSystem"); }
LightSystem::~LightSystem() = default;

const std::string &LightSystem::GetAspect() const {
	static const std::string aspect = "Light";
	return aspect;
}

void LightSystem::AddComponent(const std::shared_ptr<Component> &component) {
	// Only the light kind itself: the list holds the nodes whose light this system reads.
	if (!component || component->GetSystem() || component->GetTypeName() != "Light")
		return;
	lights.push_back(component->GetNode());
	SceneSystem::AddComponent(component);
}

std::shared_ptr<SceneSystem> LightSystem::GetSharedFromThis() { return shared_from_this(); }

void LightSystem::RemoveComponent(const std::shared_ptr<Component> &component) {
	if (!component || component->GetSystem().get() != this)
		return;
	const auto entry = std::find(lights.begin(), lights.end(), component->GetNode());
	if (entry != lights.end())
		lights.erase(entry);
	SceneSystem::RemoveComponent(component);
}

void LightSystem::AddLightNode(const std::shared_ptr<Node> &node) {
	if (node && std::find(lights.begin(), lights.end(), node) == lights.end())
		lights.push_back(node);
}

void LightSystem::RemoveLightNode(const std::shared_ptr<Node> &node) {
	lights.erase(std::remove(lights.begin(), lights.end(), node), lights.end());
}

std::vector<std::shared_ptr<Node>> LightSystem::GetVisibleLights(const Vector3 &point,
	const FrustumPlanes &planes) const {
	struct Found {
		float distance;
		std::shared_ptr<Node> node;
	};
	std::vector<Found> found;
	for (const auto &node : lights) {
		const std::shared_ptr<Light> light = node ? node->GetLight() : nullptr;
		const std::shared_ptr<Transform> transform = node ? node->GetTransform() : nullptr;
		if (!light || !transform || !light->IsEnabled() || !(node->flags & Node::Enabled))
			continue;
		const Vector3 position = transform->GetWorld().GetTranslation();
		const float distance = (position - point).Len();
		const float range = light->GetRange();
		if (range > 0.f && distance >= range + light->clip_distance)
			continue;
		if (light->model == Light::Point && range > 0.f &&
			TestVisibility(planes, position, range) == Visibility::Outside)
			continue;
		if (light->model == Light::Spot) {
			Vector3 corners[8];
			GetFrustumPoints(ComputeSpotLightFrustum(*transform, *light), corners);
			if (TestVisibility(planes, 8, corners, 0.f) == Visibility::Outside)
				continue;
		}
		found.push_back({distance, node});
	}
	std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.distance < b.distance; });
	std::vector<std::shared_ptr<Node>> visible;
	visible.reserve(found.size());
	for (Found &f : found)
		visible.push_back(std::move(f.node));
	return visible;
}

} // namespace qn
