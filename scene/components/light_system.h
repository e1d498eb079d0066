#pragma once

#include "foundation/frustum.h"
#include "foundation/vector3.h"
#include "scene/graph/scene_system.h"

#include <memory>
#include <vector>

namespace qn {

class Node;

// The scene's lights. This first form keeps the light nodes and finds those that reach a view.
class LightSystem : public SceneSystem {
public:
	void AddLightNode(const std::shared_ptr<Node> &node);
	void RemoveLightNode(const std::shared_ptr<Node> &node);

	// The light nodes whose light can reach the view seen from `point` through `planes`,
	// nearest first. A limited light is too far when its distance to the point is at least its
	// range plus its clip distance; point lights are tested as spheres of their range, spot
	// lights by their frustum.
	std::vector<std::shared_ptr<Node>> GetVisibleLights(const Vector3 &point, const FrustumPlanes &planes) const;

	std::vector<std::shared_ptr<Node>> lights;
};

} // namespace qn
