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
// nodes in adoption order and finds the lights that reach a view. The render system reaches it
// through the frame context the renderable system hands to its frame renderer, and asks it for
// the lights of a view through the scene render hooks.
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
	// "# Lights" and the debug checkboxes, with Dear ImGui; nothing without a UI context.
	void DrawDebugPanel(RenderSystem &render_system) override;
	// The edges of each spot light's frustum, in the render system's default line colour, while
	// draw_spot_frustum is set.
	void DrawDebug(RenderSystem &render_system) override;
	std::shared_ptr<SceneSystem> GetSharedFromThis() override;

	// Lists a node outside the adoption (hosts and tests that drive the render system without a
	// scene); a node already listed is not added twice.
	void AddLightNode(const std::shared_ptr<Node> &node);
	void RemoveLightNode(const std::shared_ptr<Node> &node);

	// The light nodes that matter for the view seen from `point` through `planes`, nearest first.
	// An unlimited light (Range 0) always matters. A limited one is dropped once its distance to
	// the point reaches its range plus its clip distance; within that reach a point light must
	// have its range sphere, and a spot light its frustum, not outside the planes. Nodes without
	// transform never matter.
	std::vector<std::shared_ptr<Node>> GetVisibleLights(const Vector3 &point, const FrustumPlanes &planes) const;
	// Every listed light node that has a transform, nearest first, with no reach or view test.
	std::vector<std::shared_ptr<Node>> GetLightsByDistance(const Vector3 &point) const;

	std::vector<std::shared_ptr<Node>> lights;
	// Debug option "Draw spot frustum".
	bool draw_spot_frustum = true;
};

} // namespace qn
