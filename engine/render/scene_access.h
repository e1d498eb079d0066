#pragma once

// The render system draws scene objects but sits below the scene layer: what it reads of a
// node goes through these hooks, which the scene layer fills in (InstallSceneRenderHooks).

#include "engine/render/shadow_split.h"
#include "foundation/color.h"
#include "foundation/frustum.h"
#include "foundation/matrix4.h"
#include "foundation/vector4.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class Component;
class LightSystem;
class Node;
class RenderGeometry;
class RenderSystem;
class Scene;
class Texture;
struct RenderPrimitiveLists;
struct RenderTarget;

// What the render system reads of a light node: its Light component's values and its
// Transform's world matrix.
struct LightReading {
	int32_t model = 0; // 0 point, 1 linear, 2 spot
	Matrix4 world;
	Color diffuse;     // colour times intensity
	Color specular;    // colour times intensity
	float range = 0.f; // 0: unlimited
	float effective_range = 0.f;
	float clip_distance = 0.f;
	float cone_angle = 0.f;
	float edge_angle = 0.f;
	float z_near = 0.f;
	float shadow_bias = 0.f;
	Color shadow_color;
	std::shared_ptr<Texture> projection_texture;
	// The light's own vector, which the render system refills when it draws the light's shadows.
	// It lives as long as the node: a task that fills a split holds the node.
	std::vector<ShadowSplit> *shadow_splits = nullptr;
	int32_t shadow = 0; // 0 none, 1 projection map, 2 shadow map
	bool shadow_cast_all = false; // transparent surfaces are shadowed too
	float shadow_range = 0.f;     // linear lights: how far from the camera the cascades reach
	Vector4 shadow_distribution;  // linear lights: the share of the shadow range of each cascade
};

struct SceneRenderHooks {
	// False (and `out` untouched) when the node lacks a Light or a Transform component.
	bool (*read_light)(const Node &node, LightReading &out) = nullptr;
	// The spot light's frustum; false when the node lacks a Light or a Transform component.
	bool (*spot_light_frustum)(const Node &node, Frustum &out) = nullptr;
	// The light nodes of the scene's light system that can reach the view from `point` through
	// `planes`, nearest first.
	std::vector<std::shared_ptr<Node>> (*visible_lights)(const LightSystem &lights, const Vector3 &point,
		const FrustumPlanes &planes) = nullptr;
	// What ApplyPostProcesses reads of a component: its enabled flag and aspect, and the
	// post-process Apply (false, nothing drawn, for a component that is no post-process).
	bool (*component_enabled)(const Component &component) = nullptr;
	std::string (*component_aspect)(const Component &component) = nullptr;
	bool (*apply_post_process)(Component &component, RenderSystem &render_system, const RenderPrimitiveLists &lists,
		const std::shared_ptr<RenderTarget> &target, const std::shared_ptr<Texture> &source,
		const std::shared_ptr<Texture> &destination) = nullptr;
	// What DrawSceneSimple reads of a scene: calls `draw` with the world matrix, the previous world
	// matrix and the render geometry of each node, in the scene's node order, that has a Transform
	// and an Object component whose geometry is set; other nodes are passed over.
	void (*for_each_scene_geometry)(const Scene &scene,
		const std::function<void(const Matrix4 &world, const Matrix4 &previous_world, const RenderGeometry &geometry)>
			&draw) = nullptr;
};

// Empty until the scene layer fills it; an empty hook reads as "no such component".
extern SceneRenderHooks g_scene_render_hooks;

} // namespace qn
