/*
 * Keeps the list of nodes that carry lights and answers which of them matter to a view. Nodes
 * enter the list by adoption or through AddLightNode; both queries walk it, take world positions
 * from the transforms and sort by squared distance. Debug drawing builds spot frustums with the
 * same function as the visibility test, so the edges shown bound the volume that is tested. The
 * list holds shared pointers, so a listed node stays alive until it is taken out.
 */
#include "scene/components/light_system.h"

#include "engine/render/render_system.h"
#include "scene/components/debug_lines.h"
#include "scene/components/light.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"

#include <imgui.h>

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
	// The node can be missing here if RemoveLightNode took it out earlier; the component must
	// still be released below.
	if (entry != lights.end())
		lights.erase(entry);
	SceneSystem::RemoveComponent(component);
}

void LightSystem::AddLightNode(const std::shared_ptr<Node> &node) {
	if (node && std::find(lights.begin(), lights.end(), node) == lights.end())
		lights.push_back(node);
}

void LightSystem::RemoveLightNode(const std::shared_ptr<Node> &node) {
	// Takes out every entry of the node, where RemoveComponent takes out one. Only the listing
	// changes: an adopted light component stays with the system.
	lights.erase(std::remove(lights.begin(), lights.end(), node), lights.end());
}

namespace {

// The lists reserve room for a typical view's lights at once.
constexpr size_t kExpectedLights = 16;

// Squares order the same way as the distances themselves, so sorting needs no square root.
float squared_distance(const Vector3 &a, const Vector3 &b) {
	const Vector3 d = a - b;
	return d.x * d.x + d.y * d.y + d.z * d.z;
}

// Keeps the distance beside the node, so that it is computed once per light and not at each
// comparison.
struct LightAt {
	float squared_distance;
	std::shared_ptr<Node> node;
};

// The nodes nearest first; lights at equal distance keep their list order.
std::vector<std::shared_ptr<Node>> nearest_first(std::vector<LightAt> &found) {
	std::stable_sort(found.begin(), found.end(),
		[](const LightAt &a, const LightAt &b) { return a.squared_distance < b.squared_distance; });
	std::vector<std::shared_ptr<Node>> nodes;
	nodes.reserve(std::max(found.size(), kExpectedLights));
	// Moving leaves the entries of `found` without nodes, so callers must not use that list
	// afterwards.
	for (LightAt &f : found)
		nodes.push_back(std::move(f.node));
	return nodes;
}

bool reaches_view(const Light &light, const Transform &transform, const Vector3 &position, const Vector3 &point,
	const FrustumPlanes &planes) {
	// With a range of 10 and the default clip distance of 250, a light 260 units from the point is
	// dropped, while one at 259 goes on to the test for its model.
	const float range = light.GetRange();
	if (!(range > 0.f))
		return true; // unlimited, whatever its model
	// One distance rejects the lights out of reach before any frustum test.
	if ((position - point).Len() >= range + light.clip_distance)
		return false;
	// A limited linear light takes the default branch: once within reach it counts as visible,
	// with no test against the planes.
	switch (light.model) {
	case Light::Point: return TestVisibility(planes, position, range) != Visibility::Outside;
	case Light::Spot: {
		// The effective range used for this frustum equals the plain range here, since unlimited
		// lights have already returned.
		Vector3 corners[8];
		GetFrustumPoints(ComputeSpotLightFrustum(transform, light), corners);
		return TestVisibility(planes, 8, corners, 0.f) != Visibility::Outside;
	}
	default: return true;
	}
}

// The twelve edges of a frustum from its eight corners (near face 0-3, far face 4-7).
constexpr int kFrustumEdges[12][2] = {
	{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

constexpr const char *kLightCountLabel = "# Lights";

} // namespace

std::vector<std::shared_ptr<Node>> LightSystem::GetVisibleLights(const Vector3 &point,
	const FrustumPlanes &planes) const {
	std::vector<LightAt> found;
	found.reserve(kExpectedLights);
	for (const std::shared_ptr<Node> &node : lights) {
		const std::shared_ptr<Light> light = node ? node->GetLight() : nullptr;
		// A missing node or light also ends up as a null transform, so the one check below covers
		// all three cases.
		const std::shared_ptr<Transform> transform = light ? node->GetTransform() : nullptr;
		if (!transform)
			continue;
		const Vector3 position = transform->GetWorld().GetTranslation();
		if (reaches_view(*light, *transform, position, point, planes))
			found.push_back({squared_distance(position, point), node});
	}
	return nearest_first(found);
}

// Asks only for a transform, not for a light component, so a node listed through AddLightNode
// without a light is returned too.
std::vector<std::shared_ptr<Node>> LightSystem::GetLightsByDistance(const Vector3 &point) const {
	std::vector<LightAt> found;
	found.reserve(kExpectedLights);
	for (const std::shared_ptr<Node> &node : lights)
		if (const std::shared_ptr<Transform> transform = node ? node->GetTransform() : nullptr)
			found.push_back({squared_distance(transform->GetWorld().GetTranslation(), point), node});
	return nearest_first(found);
}

void LightSystem::DrawDebugPanel(RenderSystem &) {
	// ImGui widgets need a current context; calling them without one would crash.
	if (!ImGui::GetCurrentContext())
		return;
	ImGui::LabelText(kLightCountLabel, "%d", int(lights.size()));
	ImGui::Checkbox("Draw debug visuals", &draw_debug);
	// Hiding the nested checkbox does not reset its option, which keeps its value until the box is
	// shown again.
	if (draw_debug) {
		ImGui::Indent();
		ImGui::Checkbox("Draw spot frustum", &draw_spot_frustum);
		ImGui::Unindent();
	}
}

void LightSystem::DrawDebug(RenderSystem &render_system) {
	if (!draw_spot_frustum)
		return;
	// The frustums are in world space: the last object drawn must not place them.
	ResetDebugLineSpace(render_system);
	// Gathers the edges of all spot lights so that one draw call covers them. Each light adds 12
	// edges of two points, so two lights give 48 points, passed on as 24 lines.
	std::vector<Vector3> edges;
	for (const std::shared_ptr<Node> &node : lights) {
		const std::shared_ptr<Light> light = node ? node->GetLight() : nullptr;
		const std::shared_ptr<Transform> transform = light ? node->GetTransform() : nullptr;
		// Other models have no cone, so a frustum built from their angles would mean nothing.
		if (!transform || light->model != Light::Spot)
			continue;
		Vector3 corners[8];
		GetFrustumPoints(ComputeSpotLightFrustum(*transform, *light), corners);
		for (const auto &edge : kFrustumEdges) {
			edges.push_back(corners[edge[0]]);
			edges.push_back(corners[edge[1]]);
		}
	}
	if (!edges.empty())
		render_system.DrawLines(unsigned(edges.size() / 2), edges.data(), nullptr, nullptr, nullptr, nullptr, 0);
}

} // namespace qn
