/*
 * Draws a primitive sequence forward: a base pass first, then one further pass per light over the
 * primitives that light reaches. DrawPrimitivesForward starts a cull task per light, and shadow
 * tasks where needed, before it draws the base pass; DrawLightContributionForward then waits for
 * each light's tasks just before using their results. Lights and their LightEntry records are
 * matched by index. The tasks read the camera's primitive lists through a plain pointer, so those
 * lists must not change or go away until the waits at the end of DrawPrimitivesForward have
 * passed.
 */
#include "engine/render/forward_lighting.h"

#include "engine/render/render_system.h"
#include "engine/render/scene_access.h"
#include "engine/render/shadow_maps.h"
#include "engine/renderer/renderer.h"
#include "foundation/profiler.h"
#include "foundation/task_system.h"

namespace qn {

namespace {

// By light model + 3 x shadow + 6 x projection.
constexpr RenderPass::Pass kForwardLightPasses[12] = {
	RenderPass::FS_PointLight, RenderPass::FS_LinearLight, RenderPass::FS_SpotLight,
	RenderPass::FS_PointLightShadowMap, RenderPass::FS_LinearLightShadowMap, RenderPass::FS_SpotLightShadowMap,
	RenderPass::FS_PointLight, RenderPass::FS_LinearLight, RenderPass::FS_SpotLightProjection,
	RenderPass::FS_PointLightShadowMap, RenderPass::FS_LinearLightShadowMap,
	RenderPass::FS_SpotLightProjectionShadowMap,
};

constexpr int32_t kShadowMap = 2;
constexpr int32_t kSpot = 2;

// Without a task system the task runs here and is finished on return, which is why wait_for has
// nothing to do in that case.
void submit(const std::shared_ptr<task> &item, const std::shared_ptr<task_set> &set) {
	if (g_task_system)
		g_task_system->run_task(item, set, -1, 0);
	else
		item->run();
}

void wait_for(const std::shared_ptr<task> &item) {
	if (g_task_system && item)
		g_task_system->wait_task(item);
}

// The renderables the shadow tasks read, shared with them: made on the first light that casts,
// so that a frame without shadow casters copies nothing.
class SharedRenderables {
public:
	explicit SharedRenderables(const std::vector<std::shared_ptr<Renderable>> &source) : source(source) {}
	const std::shared_ptr<const RenderableList> &get() {
		if (!shared)
			shared = std::make_shared<const RenderableList>(source);
		return shared;
	}

private:
	// Held by reference, so this object must not outlive the list it was built from. The tasks
	// hold the shared copy instead and do not depend on either.
	const std::vector<std::shared_ptr<Renderable>> &source;
	std::shared_ptr<const RenderableList> shared;
};

} // namespace

// A shadowed spot light with a projection texture gives 2 + 3 + 6 = 11, the last entry; a shadowed
// linear light gives 1 + 3 = 4. A model outside 0 to 2 is treated as a point light, which keeps
// the index within the table.
RenderPass::Pass GetForwardLightPass(int32_t model, bool shadow, bool projection) {
	if (model < 0 || model > 2)
		model = 0;
	return kForwardLightPasses[model + 3 * int(shadow) + 6 * int(projection)];
}

// Tasks for several lights may run at once: they share the source, which they only read, and each
// fills its own lists.
void LightCullPrimitivesTask::run() { CullRenderPrimitivesForLight(*source, sequence, *light, lists); }

void RenderSystem::DrawPrimitiveListsForward(const std::vector<std::shared_ptr<Renderable>> &renderables,
	LightSystem &light_system, RenderPrimitiveLists &lists) {
	const ProfileSection section("RenderSystem.DrawPrimitiveListsForward");
	{
		const ProfileSection step("RenderSystem.DrawPrimitiveListsForward.DrawPrimitivesForward_Opaque");
		DrawPrimitivesForward(renderables, light_system, lists, RenderPass::Opaque);
		EmitEndRenderPassSignal(RenderPass::Pass(0));
	}
	{
		const ProfileSection step("RenderSystem.DrawPrimitiveListsForward.DrawPrimitivesForward_Transparent");
		DrawPrimitivesForward(renderables, light_system, lists, RenderPass::Transparent);
		EmitEndRenderPassSignal(RenderPass::Pass(1));
	}
	{
		const ProfileSection step("RenderSystem.DrawPrimitiveListsForward.BlitColorDepthToFeedback");
		const Rect all(0.f, 0.f, float(internal_resolution.x), float(internal_resolution.y));
		// Copied after the opaque and transparent sequences, so the feedback target holds both by
		// the time the framebuffer-dependent primitives are drawn.
		renderer->BlitRenderTarget(frame_target, feedback_target, all, all, true, true);
	}
	{
		const ProfileSection step("RenderSystem.DrawPrimitiveListsForward.DrawPrimitivesForward_Feedback");
		if (lists.GetSize(RenderPass::FramebufferDependent) > 0)
			DrawPrimitivesForward(renderables, light_system, lists, RenderPass::FramebufferDependent);
		// Sent even when the sequence was empty, so listeners get the same three signals every
		// forward frame.
		EmitEndRenderPassSignal(RenderPass::Pass(2));
	}
}

void RenderSystem::DrawPrimitivesForward(const std::vector<std::shared_ptr<Renderable>> &renderables,
	LightSystem &light_system, RenderPrimitiveLists &lists, RenderPass::Sequence sequence) {
	const ProfileSection section("RenderSystem.DrawPrimitivesForward");
	Renderer &r = *renderer;
	const Vector3 eye = r.view_matrix.GetTranslation();
	std::vector<std::shared_ptr<Node>> lights;
	if (g_scene_render_hooks.visible_lights)
		lights = g_scene_render_hooks.visible_lights(light_system, eye, frustum);

	// Culling and shadow casters of every light start before the base pass, so that workers
	// prepare them while this thread draws.
	SharedRenderables casters(renderables);
	std::vector<LightEntry> entries(lights.size());
	for (size_t i = 0; i < lights.size(); ++i) {
		LightEntry &entry = entries[i];
		entry.cull = std::make_shared<LightCullPrimitivesTask>(lights[i], sequence, &lists);
		entry.shadow_set = std::make_shared<task_set>();
		// Cull tasks belong to no set, because each one is waited for by itself.
		submit(entry.cull, nullptr);

		LightReading light;
		// A light that cannot be read keeps its cull task and an empty shadow set; the waits
		// further down still cover both.
		if (!g_scene_render_hooks.read_light || !g_scene_render_hooks.read_light(*lights[i], light))
			continue;
		const bool projection = light.model == kSpot && light.projection_texture;
		const bool shadow = (shadow_map_flags & 1) && light.shadow == kShadowMap;
		if (shadow) {
			// The guard keeps the set pending until all its tasks exist, so that no wait sees
			// it complete half-way.
			if (g_task_system)
				g_task_system->hold_set(entry.shadow_set);
			// In the transparent sequence a light casts only if shadow_cast_all is set. A spot
			// light with a projection texture still needs its split rebuilt for the matrix, so the
			// build runs with cast false and entry.shadow stays false. Its pass is then 2 + 6 = 8,
			// projection without a shadow map.
			const bool cast = sequence != RenderPass::Transparent || light.shadow_cast_all;
			if (cast || projection)
				entry.shadow = BuildShadowFrustumPrimitiveLists(casters.get(), lights[i], cast, entry.shadow_set) && cast;
			if (g_task_system)
				g_task_system->release_set(entry.shadow_set);
		} else if (projection) {
			// The projection pass reads its matrix from the split: refresh it, without casters.
			BuildShadowFrustumPrimitiveLists(nullptr, lights[i], false, nullptr);
		}
	}

	{
		const ProfileSection step("RenderSystem.DrawPrimitivesForward.DrawBaseConstantForward");
		// Comes before the lights because their passes are drawn over the same surfaces, against
		// the depth this pass leaves.
		DrawPrimitiveList(lists, RenderPass{sequence, RenderPass::FS_Constant, nullptr});
	}
	{
		const ProfileSection step("RenderSystem.DrawPrimitivesForward.DrawLightContributionForward");
		DrawLightContributionForward(sequence, lights, entries);
	}

	// Sets fixed values, not those found on entry. This also undoes the depth function and depth
	// write changes of DrawLightContributionForward.
	r.SetCullFace(CullFront);
	r.SetDepthFunc(DepthLess);
	r.EnableDepthWrite(true);
	r.EnableBlending(false);
	r.SetBlendFunc(BlendSrcAlpha, BlendOneMinusSrcAlpha);

	// A light skipped for reaching nothing still has its tasks in flight: they fill the light's
	// splits and read the camera lists, so none may outlive this sequence.
	for (const LightEntry &entry : entries) {
		wait_for(entry.cull);
		task_system::wait_set(entry.shadow_set, true);
	}
}

void RenderSystem::DrawLightContributionForward(RenderPass::Sequence sequence,
	const std::vector<std::shared_ptr<Node>> &lights, std::vector<LightEntry> &entries) {
	const ProfileSection section("RenderSystem.DrawLightContributionForward");
	Renderer &r = *renderer;
	r.EnableDepthWrite(false);
	// A light pass draws the same surfaces again at equal depth; a strict less-than test would
	// reject them.
	r.SetDepthFunc(DepthLessEqual);
	for (size_t i = 0; i < lights.size() && i < entries.size(); ++i) {
		LightEntry &entry = entries[i];
		// The culled lists may be read only after this wait, since a worker may still be filling
		// them.
		wait_for(entry.cull);
		if (entry.cull->lists.GetSize(sequence) == 0)
			continue;
		// The splits filled by these tasks are needed from here on, both for drawing the shadow
		// map and for the projection matrix.
		task_system::wait_set(entry.shadow_set, true);

		LightReading light;
		if (!g_scene_render_hooks.read_light || !g_scene_render_hooks.read_light(*lights[i], light))
			continue;
		if (entry.shadow) {
			const ProfileSection step("RenderSystem.DrawLightContributionForward.DrawShadowMap");
			// The shadow map needs depth writes, which are off for the light passes. Lights share
			// one shadow map target, so a light's map is drawn right before its contribution; the
			// frame target must then be bound again.
			r.EnableDepthWrite(true);
			DrawShadowMap(*lights[i], shadow_map_target);
			r.EnableDepthWrite(false);
			r.SetRenderTarget(frame_target);
		}
		// Chosen by whether a shadow map was really drawn, not by the light's own setting, so a
		// light without casters takes the unshadowed pass.
		const RenderPass::Pass pass = GetForwardLightPass(light.model, entry.shadow, light.projection_texture != nullptr);
		const ProfileSection step("RenderSystem.DrawLightContributionForward.DrawLightContribution");
		DrawPrimitiveList(entry.cull->lists, RenderPass{sequence, pass, lights[i]});
	}
}

} // namespace qn
