#pragma once

#include "foundation/frustum.h"
#include "foundation/vector3.h"
#include "scene/graph/scene_system.h"

#include <memory>
#include <string>
#include <vector>

namespace qn {

class Node;

// The scene system of aspect "Light": it adopts the scene's lights, keeps the list of their
// nodes in adoption order and finds the lights that reach a view.
class LightSystem : public SceneSystem {
public:
	LightSystem();
	~LightSystem() override;

	const std::string &GetAspect() const override;
	// Adopts a light that no system holds yet: its node joins the list, then its setters defer
	// through this system's queue. Anything else stays as it is.
	void AddComponent(const std::shared_ptr<Component> &component) override;
	// Releases a light this system holds and drops the first list entry of its node; a component
	// of another system is left alone.
	void RemoveComponent(const std::shared_ptr<Component> &component) override;
	std::shared_ptr<SceneSystem> GetSharedFromThis() override;

	// Lists a node outside the adoption (hosts and tests that drive the render system without a
	// scene); a node already listed is not added twice.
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
