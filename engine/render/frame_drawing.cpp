/*
 * Runs the common parts of a frame: start, culling, list drawing, resolve, post-processing and the
 * final copy to the output. BeginDrawFrame remembers the target the caller had bound; EndDrawFrame
 * copies the picture there and binds it again. In between, color_source names the compose texture
 * holding the current picture: ResolveMultisampleTarget fills it, ApplyPostProcesses may move it
 * to the other texture and EndDrawFrame shows it, so they must run in that order. The drawing
 * paths share one state cache, which is reset where draws may have gone around it.
 */
#include "engine/render/primitive_drawing.h"
#include "engine/render/render_geometry.h"
#include "engine/render/render_system.h"
#include "engine/render/renderable.h"
#include "engine/render/scene_access.h"
#include "engine/renderer/gpu_shader.h"
#include "engine/renderer/render_target.h"
#include "engine/renderer/renderer.h"
#include "foundation/profiler.h"
#include "foundation/time.h"

#include <algorithm>
#include <optional>

namespace qn {

namespace {

// The shaders' vClock steps by this much every frame, however long the frame took, so that
// animated shaders replay identically frame by frame.
constexpr int64_t kFrameClockStep = 16000000;

const Color kPassShaderClearColor{0.5f, 0.5f, 0.5f, 1.f};
const Color kPickingClearColor{0.f, 0.f, 0.f, 1.f};
constexpr ClearFlags kClearEverything = 0xffff;

// Multisampled drawing needs multisample buffers and a blit to resolve them; without both the
// multisample target has nothing attached, so the frame is drawn straight into the compose target.
bool draws_multisampled(const RenderSystem &rs) {
	return rs.GetAASampleCount() >= 2 && (rs.renderer->capability_flags & 1) != 0;
}

// Every slot is asked; any true answer vetoes.
bool any_slot_true(const Signal<bool(RenderSystem &)> &signal, RenderSystem &rs) {
	bool any = false;
	// Slots have already run when their answer arrives here, so an early true does not keep the
	// later ones from being called.
	signal.Emit([&any](bool answer) { any = any || answer; }, rs);
	return any;
}

} // namespace

bool RenderSystem::BeginDrawFrame() {
	ProfileSection section("RenderSystem.BeginDrawFrame");
	Renderer &r = *renderer;
	// May be null, in which case EndDrawFrame draws to the default framebuffer instead of
	// blitting.
	frame_output_target = r.bound_render_target;

	// Bindings may have changed since the last frame, so nothing the cache remembers can be relied
	// on.
	state_cache.Reset();
	std::fill(std::begin(state_cache.counters), std::end(state_cache.counters), 0u);
	stats = RenderStats{};
	stats.frame_start = time_now();
	frame_clock += kFrameClockStep;

	frame_started_signal.Emit(*this);

	// Chosen anew each frame, since EndDrawFrame leaves frame_target on the compose target.
	frame_target = draws_multisampled(*this) ? multisample_target : compose_target;

	// The deferred technique binds and clears its own targets while drawing. Here a slot that
	// answers true has taken over the binding or the clearing, and the default step is left out.
	if (technique == TechniqueForward) {
		if (!any_slot_true(bind_frame_target_signal, *this))
			r.SetRenderTarget(frame_target);
		if (!any_slot_true(clear_frame_signal, *this) && (clear_color_flag || clear_depth_flag)) {
			const ClearFlags flags = (clear_color_flag ? ClearColor : 0u) | (clear_depth_flag ? ClearDepth : 0u);
			r.Clear(clear_color, 1.f, flags);
		}
		frame_cleared_signal.Emit(*this);
	}

	// Each frame starts on the first compose texture, whichever one the last post-process ended
	// on.
	color_source = t_compose[0];
	return true;
}

// Only the first planes decide what is skipped. The camera's planes and view are handed on to the
// renderables; when drawing from the camera itself, callers pass the same pair twice.
void RenderSystem::CullAndPushRenderables(const std::vector<std::shared_ptr<Renderable>> &renderables,
	const FrustumPlanes &planes, const Matrix4 &view, const FrustumPlanes &camera_planes,
	const Matrix4 &camera_view, RenderPrimitiveLists &lists) {
	for (const std::shared_ptr<Renderable> &renderable : renderables)
		if (renderable->TestFrustum(planes))
			renderable->GetRenderPrimitives(planes, view, camera_planes, camera_view, lists, 0);
}

// Draws the opaque sequence with one given pass into whatever target is bound, clearing it first.
// The lists are local, so the frame's own primitive_lists stay as they are.
void RenderSystem::DrawRenderPassShader(const std::vector<std::shared_ptr<Renderable>> &renderables,
	RenderPass::Pass pass) {
	ProfileSection section("RenderSystem.DrawRenderPassShader");
	renderer->Clear(kPassShaderClearColor, 1.f, kClearEverything);
	RenderPrimitiveLists lists;
	const Matrix4 view = renderer->view_matrix;
	CullAndPushRenderables(renderables, frustum, view, frustum, view, lists);
	RenderPass context;
	context.sequence = RenderPass::Opaque;
	context.pass = pass;
	DrawPrimitiveList(lists, context);
	renderables_drawn_signal.Emit(*this);
}

bool RenderSystem::DrawRenderablesPicking(const std::vector<std::shared_ptr<Renderable>> &renderables,
	const std::shared_ptr<RenderTarget> &target) {
	ProfileSection section("RenderSystem.DrawRenderablesPicking");
	Renderer &r = *renderer;
	r.SetRenderTarget(target);
	// Checked before anything is cleared or culled; false tells the caller that the target cannot
	// be drawn to and holds no picking image.
	if (!r.CheckRenderTarget())
		return false;
	r.Clear(kPickingClearColor, 1.f, kClearEverything);
	RenderPrimitiveLists lists;
	const Matrix4 view = r.view_matrix;
	CullAndPushRenderables(renderables, frustum, view, frustum, view, lists);
	RenderPass context;
	context.sequence = RenderPass::Opaque;
	context.pass = RenderPass::Picking;
	DrawPrimitiveList(lists, context);
	renderables_drawn_signal.Emit(*this);
	// Leaves no target bound, rather than the one bound before the call; a caller that needs its
	// old target must bind it again.
	r.UnsetRenderTarget();
	lists.Clear();
	return true;
}

void RenderSystem::DrawSceneSimple(const Scene &scene) {
	ProfileSection section("RenderSystem.DrawSceneSimple");
	if (!g_scene_render_hooks.for_each_scene_geometry)
		return;
	Renderer &r = *renderer;
	// The matrices are set per geometry, ahead of DrawGeometrySimple, which pushes the engine
	// values for each display list it draws.
	g_scene_render_hooks.for_each_scene_geometry(scene,
		[this, &r](const Matrix4 &world, const Matrix4 &previous_world, const RenderGeometry &geometry) {
			r.SetModelMatrix(world);
			r.SetPreviousModelMatrix(previous_world);
			DrawGeometrySimple(geometry);
		});
}

void RenderSystem::DrawGeometrySimple(const RenderGeometry &geometry) {
	ProfileSection section("RenderSystem.DrawGeometrySimple");
	Renderer &r = *renderer;
	// The caller picks the shader: whatever is bound on entry is used for all the display lists,
	// and its stored values are pushed again before each draw.
	const std::shared_ptr<GpuShader> shader = r.GetShader();
	for (const DisplayList &list : geometry.display_lists) {
		if (!list.index_buffer || !list.vertex_buffer)
			continue;
		r.SetIndexSource(*list.index_buffer);
		r.SetVertexSource(*list.vertex_buffer, list.vertex_layout);
		SetShaderEngineValues();
		if (shader)
			r.SetShaderValues(shader->values, nullptr);
		// Simple drawing is for solid previews: always triangles, whatever the list holds.
		r.DrawElements(GpuPrimitiveTriangles, list.index_count, IndexType(list.index_type), 0);
	}
	// The draws above went around the cache, whose idea of the bound state is now wrong.
	state_cache.Reset();
}

void RenderSystem::DrawPrimitiveList(const RenderPrimitiveLists &lists, const RenderPass &context) {
	const std::vector<RenderPrimitive> &primitives = lists.primitives[context.sequence];
	// Drawn for every pass of every frame: the sections' names are built only while a profiler records.
	const bool profiled = g_profiler != nullptr;
	{
		// Lives in its own block so that this section ends before the one for custom primitives
		// begins.
		std::optional<ProfileSection> section;
		if (profiled)
			section.emplace("DrawRenderPrimitives");
		DrawRenderPrimitives(*this, primitives.data(), unsigned(primitives.size()), context);
	}
	const auto &custom = lists.custom[context.sequence];
	std::optional<ProfileSection> section;
	if (profiled)
		section.emplace("RenderSystem.DrawCustomPrimitives");
	// Custom primitives get the cache to work with, so it must not hold state from the draws
	// above. It is reset once for the whole list, and each primitive sees what the one before it
	// left there.
	state_cache.Reset();
	for (const std::shared_ptr<CustomRenderPrimitive> &primitive : custom)
		primitive->Draw(*this, state_cache, context);
}

// Does for a caller's own array what the end of DrawPrimitiveList does for a list. The pointers
// are used without a check, so none of the first count entries may be null.
void RenderSystem::DrawCustomPrimitives(const std::shared_ptr<CustomRenderPrimitive> *primitives, unsigned count,
	const RenderPass &context) {
	ProfileSection section("RenderSystem.DrawCustomPrimitives");
	state_cache.Reset();
	for (unsigned i = 0; i < count; ++i)
		primitives[i]->Draw(*this, state_cache, context);
}

void RenderSystem::EmitEndRenderPassSignal(RenderPass::Pass pass) {
	ProfileSection section("RenderSystem.EmitEndRenderPassSignal");
	end_render_pass_signal.Emit(*this, pass);
}

void RenderSystem::ResolveMultisampleTarget() {
	ProfileSection section("RenderSystem.ResolveMultisampleTarget");
	// Without multisampling the frame was drawn straight into the compose target, so there is
	// nothing to resolve.
	if (technique != TechniqueForward || !draws_multisampled(*this))
		return;
	Renderer &r = *renderer;
	// Attached first so that the blit lands in the texture that post-processing will read from.
	r.SetRenderTargetColorTexture(*compose_target, color_source);
	const Rect rect(0.f, 0.f, float(internal_resolution.x), float(internal_resolution.y));
	// One blit for colour and depth: the back-end gives the multisampled depth and the compose
	// depth one sized format, which a depth resolve needs.
	r.BlitRenderTarget(multisample_target, compose_target, rect, rect, true, true);
}

// Passes the picture back and forth between the two compose textures. An effect reads one and
// writes the other, and the roles swap only if it reports that it wrote. After three such
// components, starting from texture 0, the result is in texture 1; after two it is back in texture
// 0.
void RenderSystem::ApplyPostProcesses(const std::vector<std::shared_ptr<Component>> &components) {
	ProfileSection section("RenderSystem.ApplyPostProcesses");
	Renderer &r = *renderer;
	r.EnableDepthTest(false);
	r.EnableDepthWrite(false);

	int index = 0;
	post_process_signal.Emit([&index](bool flipped) {
		if (flipped)
			index = 1 - index;
	}, *this, primitive_lists, post_process_target, t_compose[0], t_compose[1]);

	const SceneRenderHooks &hooks = g_scene_render_hooks;
	// The three hooks are used together, so components are skipped altogether if one is missing.
	// The signal's slots above have run by then.
	if (hooks.component_enabled && hooks.component_aspect && hooks.apply_post_process) {
		for (const std::shared_ptr<Component> &component : components) {
			if (!hooks.component_enabled(*component) || hooks.component_aspect(*component) != "PostProcess")
				continue;
			// On false the index stays, and the next component reads the same source texture
			// again.
			if (hooks.apply_post_process(*component, *this, primitive_lists, post_process_target, t_compose[index],
					t_compose[1 - index]))
				index = 1 - index;
		}
	}

	color_source = t_compose[index];
	r.EnableDepthWrite(true);
	r.EnableDepthTest(true);
}

void RenderSystem::EndDrawFrame() {
	ProfileSection section("RenderSystem.EndDrawFrame");
	Renderer &r = *renderer;
	frame_target = compose_target;
	// Post-processing may have ended on the second texture, so the compose target is given the
	// current one before the frame_complete_signal slots draw into it.
	r.SetRenderTargetColorTexture(*compose_target, color_source);
	r.SetRenderTarget(compose_target);
	r.EnableBlending(false);
	r.EnableCulling(false);

	frame_complete_signal.Emit(*this);

	const Rect viewport = r.GetViewport();
	if (frame_output_target) {
		// Attached again because a slot may have changed color_source or the target's attachment.
		r.SetRenderTargetColorTexture(*compose_target, color_source);
		// Cut to whole pixels by the integer casts: an edge at 10.7 becomes 10. Source and
		// destination use the same rectangle, so the blit does not scale.
		const Rect rect(float(int32_t(viewport.sx)), float(int32_t(viewport.sy)), float(int32_t(viewport.ex)),
			float(int32_t(viewport.ey)));
		r.BlitRenderTarget(compose_target, frame_output_target, rect, rect, true, true);
		r.SetRenderTarget(frame_output_target);
		r.EnableDepthTest(false);
		r.EnableDepthWrite(false);
	} else {
		const float w = float(internal_resolution.x), h = float(internal_resolution.y);
		// The viewport as a share of the internal resolution: at 1280 by 720, a viewport from 0,0
		// to 640,360 gives 0,0 to 0.5,0.5.
		const Rect uv(viewport.sx / w, viewport.sy / h, viewport.ex / w, viewport.ey / h);
		r.UnsetRenderTarget();
		r.EnableDepthTest(false);
		r.EnableDepthWrite(false);
		if (r.SetShader(core_shaders[CoreShaderSingleTexture2D])) {
			if (color_source)
				r.SetShaderTexture(r.GetShaderVariable("u_tex"), *color_source);
			DrawQuad(uv.sx, uv.sy, uv.ex, uv.ey, 0.f, 0.f, 1.f, 1.f);
		}
	}
	r.EnableDepthWrite(true);
	r.EnableDepthTest(true);

	// Leaves the compose target on its first texture, matching where BeginDrawFrame starts the
	// next frame.
	color_source = t_compose[0];
	r.SetRenderTargetColorTexture(*compose_target, color_source);
}

} // namespace qn
