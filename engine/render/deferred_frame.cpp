#include "engine/render/render_system.h"

#include "engine/render/scene_access.h"
#include "engine/render/shadow_maps.h"
#include "engine/renderer/renderer.h"
#include "foundation/profiler.h"
#include "foundation/task_system.h"

// The deferred technique's frame: apart from the light passes so that programs drawing single
// passes link without forward lighting and shadow maps.

namespace qn {

namespace {

constexpr int32_t kPoint = 0;
constexpr int32_t kLinear = 1;
constexpr int32_t kSpot = 2;
constexpr int32_t kShadowMap = 2;

} // namespace

void RenderSystem::DrawPrimitiveListsDeferred(const std::vector<std::shared_ptr<Renderable>> &renderables,
	LightSystem &light_system, RenderPrimitiveLists &lists) {
	const ProfileSection section("RenderSystem.DrawPrimitiveListsDeferred");
	Renderer &r = *renderer;
	{
		const ProfileSection step("RenderSystem.DrawPrimitiveListsDeferred.DrawGBuffer");
		r.SetRenderTarget(multisample_target);
		// The sequences drawn forward at the end of the last frame leave depth writes off, and a
		// clear under a closed depth mask would keep last frame's depth.
		r.EnableDepthWrite(true);
		r.Clear(Color(0.f, 0.f, 0.f, 0.f), 1.f, ClearFlags(0xffff));
		DrawPrimitiveList(lists, RenderPass{RenderPass::Opaque, RenderPass::DS, nullptr});
	}
	DrawLightsDeferred(renderables, light_system);
	EmitEndRenderPassSignal(RenderPass::Pass(0));
	{
		const ProfileSection step("RenderSystem.DrawPrimitiveListsDeferred.DrawTransparent");
		DrawPrimitivesForward(renderables, light_system, lists, RenderPass::Transparent);
	}
	EmitEndRenderPassSignal(RenderPass::Pass(1));
	DrawFramebufferDependentDeferred(renderables, light_system, lists);
	{
		const ProfileSection step("RenderSystem.DrawPrimitiveListsDeferred.DrawFog");
		DrawFogDeferred();
	}
}

void RenderSystem::DrawLightsDeferred(const std::vector<std::shared_ptr<Renderable>> &renderables,
	LightSystem &light_system) {
	const ProfileSection section("RenderSystem.DrawLightsDeferred");
	Renderer &r = *renderer;
	r.SetRenderTarget(compose_target);
	// Pixels without geometry show the frame's background: the ambient pass writes only where
	// the G-buffer holds a surface.
	if (clear_color_flag)
		r.Clear(clear_color, 1.f, ClearColor);
	const Vector3 eye = r.view_matrix.GetTranslation();
	{
		const ProfileSection step("RenderSystem.DrawLightsDeferred.Ambient");
		DrawAmbientDeferred();
	}
	r.SetBlendFunc(BlendOne, BlendOne);

	std::vector<std::shared_ptr<Node>> lights;
	if (g_scene_render_hooks.visible_lights)
		lights = g_scene_render_hooks.visible_lights(light_system, eye, frustum);
	// The caster tasks read the renderables after this call could have returned: they share a
	// copy, made once for the first light that casts.
	std::shared_ptr<const RenderableList> casters;
	for (const std::shared_ptr<Node> &light : lights) {
		LightReading reading;
		if (!g_scene_render_hooks.read_light || !g_scene_render_hooks.read_light(*light, reading))
			continue;
		bool shadowed = false;
		if ((shadow_map_flags & 1) && reading.shadow == kShadowMap) {
			const ProfileSection step("RenderSystem.DrawLightsDeferred.DrawShadowMap");
			if (!casters)
				casters = std::make_shared<const RenderableList>(renderables);
			auto set = std::make_shared<task_set>();
			// Held until every split's task exists, so that the wait cannot see it complete
			// half-way; waited for even when the light turns out to have no shadow map, since
			// its tasks fill the light's own splits.
			if (g_task_system)
				g_task_system->hold_set(set);
			shadowed = BuildShadowFrustumPrimitiveLists(casters, light, true, set);
			if (g_task_system)
				g_task_system->release_set(set);
			task_system::wait_set(set, true);
			if (shadowed) {
				DrawShadowMap(*light, shadow_map_target);
				r.SetRenderTarget(compose_target);
				r.SetBlendFunc(BlendOne, BlendOne);
			}
		}
		const ProfileSection step("RenderSystem.DrawLightsDeferred.DrawLight");
		r.EnableBlending(true);
		r.EnableDepthWrite(false);
		switch (reading.model) {
		case kPoint:
			DrawPointLightDeferred(light, shadowed);
			break;
		case kLinear:
			DrawLinearLightDeferred(light, shadowed);
			break;
		case kSpot:
			DrawSpotLightDeferred(light, shadowed);
			break;
		default:
			break;
		}
		r.EnableDepthWrite(true);
		r.EnableBlending(false);
	}
	r.SetBlendFunc(BlendSrcAlpha, BlendOneMinusSrcAlpha);
}

void RenderSystem::DrawFramebufferDependentDeferred(const std::vector<std::shared_ptr<Renderable>> &renderables,
	LightSystem &light_system, RenderPrimitiveLists &lists) {
	const ProfileSection section("RenderSystem.DrawFramebufferDependentDeferred");
	if (lists.GetSize(RenderPass::FramebufferDependent) > 0)
		DrawPrimitivesForward(renderables, light_system, lists, RenderPass::FramebufferDependent);
	EmitEndRenderPassSignal(RenderPass::Pass(2));
}

} // namespace qn
