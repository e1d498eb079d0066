/*
 * Fills a global table of functions through which the render system reads lights, transforms,
 * components and geometry from the scene. Each function resolves the components it needs from a
 * node or casts the component it is given, and reports a missing one by returning false or by
 * skipping the node. InstallSceneRenderHooks stores their addresses and has to run before anything
 * calls through the table.
 */
#include "scene/graph/scene_render_hooks.h"

#include "engine/render/scene_access.h"
#include "scene/components/light.h"
#include "scene/components/light_system.h"
#include "scene/components/object.h"
#include "scene/components/post_process_component.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"

namespace qn {

namespace {

// On false nothing has been written to `out`, so the caller must not use what it holds.
bool read_light(const Node &node, LightReading &out) {
	const std::shared_ptr<Light> light = node.GetLight();
	const std::shared_ptr<Transform> transform = node.GetTransform();
	if (!light || !transform)
		return false;
	const auto scaled = [](const Color &c, float f) { return Color(c.r * f, c.g * f, c.b * f, c.a * f); };
	out.model = light->model;
	out.world = transform->GetWorld();
	// Intensity scales all four channels, alpha included, and nothing here clamps the result: (1,
	// 0.5, 0, 1) at intensity 2 becomes (2, 1, 0, 2).
	out.diffuse = scaled(light->diffuse_color, light->diffuse_intensity);
	out.specular = scaled(light->specular_color, light->specular_intensity);
	out.range = light->GetRange();
	out.effective_range = light->GetEffectiveRange();
	out.clip_distance = light->clip_distance;
	out.cone_angle = light->cone_angle;
	out.edge_angle = light->edge_angle;
	out.z_near = light->z_near;
	out.shadow_bias = light->shadow_bias;
	out.shadow_color = light->shadow_color;
	out.projection_texture = light->projection_texture;
	// A pointer into the light, not a copy. The local shared pointer ends with this call, so the
	// reading is usable only while something else, such as the node, keeps the light alive.
	out.shadow_splits = &light->shadow_splits;
	out.shadow = light->shadow;
	out.shadow_cast_all = light->shadow_cast_all;
	out.shadow_range = light->shadow_range;
	out.shadow_distribution = light->shadow_distribution;
	return true;
}

bool spot_light_frustum(const Node &node, Frustum &out) {
	const std::shared_ptr<Light> light = node.GetLight();
	const std::shared_ptr<Transform> transform = node.GetTransform();
	if (!light || !transform)
		return false;
	out = ComputeSpotLightFrustum(*transform, *light);
	return true;
}

std::vector<std::shared_ptr<Node>> visible_lights(const LightSystem &lights, const Vector3 &point,
	const FrustumPlanes &planes) {
	return lights.GetVisibleLights(point, planes);
}

bool component_enabled(const Component &component) { return component.IsEnabled(); }

std::string component_aspect(const Component &component) { return component.GetAspect(); }

bool apply_post_process(Component &component, RenderSystem &render_system, const RenderPrimitiveLists &lists,
	const std::shared_ptr<RenderTarget> &target, const std::shared_ptr<Texture> &source,
	const std::shared_ptr<Texture> &destination) {
	// A component of another class casts to null and gives false, the same answer as an effect
	// whose Apply returns false.
	auto *effect = dynamic_cast<PostProcessComponent *>(&component);
	return effect && effect->Apply(render_system, lists, target, source, destination);
}

// A node's Object component: the first of its components that is one.
void for_each_scene_geometry(const Scene &scene,
	const std::function<void(const Matrix4 &, const Matrix4 &, const RenderGeometry &)> &draw) {
	for (const std::shared_ptr<Node> &node : scene.GetNodes()) {
		if (!node)
			continue;
		const std::shared_ptr<Transform> transform = node->GetTransform();
		if (!transform)
			continue;
		const std::shared_ptr<Object> object = node->GetObject();
		if (!object)
			continue;
		// This shared pointer holds the geometry through the callback, which gets a plain
		// reference and must not keep it after returning.
		const std::shared_ptr<RenderGeometry> geometry = object->GetGeometry();
		if (geometry)
			draw(transform->GetWorld(), transform->GetPreviousWorld(), *geometry);
	}
}

} // namespace

// Calling it again stores the same functions, so repeated installs change nothing.
void InstallSceneRenderHooks() {
	g_scene_render_hooks.read_light = &read_light;
	g_scene_render_hooks.spot_light_frustum = &spot_light_frustum;
	g_scene_render_hooks.visible_lights = &visible_lights;
	g_scene_render_hooks.component_enabled = &component_enabled;
	g_scene_render_hooks.component_aspect = &component_aspect;
	g_scene_render_hooks.apply_post_process = &apply_post_process;
	g_scene_render_hooks.for_each_scene_geometry = &for_each_scene_geometry;
}

} // namespace qn
