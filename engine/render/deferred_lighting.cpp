/*
 * Draws the full-screen and volume passes that light the G-buffer: ambient, point, spot and linear
 * lights, and fog. Each pass binds its core shader, the G-buffer textures and the light's values
 * through BindDeferredPass, then draws a quad or a box. The screen-covering quad and the light
 * boxes write their corners into the same vertex buffer just before drawing, so one must be drawn
 * before the next is written. The passes set depth, culling and blending to fixed values when they
 * finish, and later passes count on those values.
 */
#include "engine/render/render_system.h"

#include "engine/render/render_state_cache.h"
#include "engine/render/scene_access.h"
#include "engine/renderer/gpu_shader.h"
#include "engine/renderer/renderer.h"
#include "engine/shader/shader_builtins.h"
#include "foundation/frustum.h"

#include <string>

namespace qn {

namespace {

// A point light's volume reaches a little past its range, so that the eye counts as inside
// before the near plane could clip the box's faces away.
constexpr float kInsideMargin = 1.05f;

// The uniform indices of the four G-buffer textures among the built-in uniforms.
const uint8_t *gbuffer_uniforms() {
	// Looked up once, on the first call, and kept for the life of the program. An index of 0xff is
	// treated as no such uniform by BindDeferredPass.
	static const uint8_t indices[4] = {FindBuiltinUniform("vGBuffer0"), FindBuiltinUniform("vGBuffer1"),
		FindBuiltinUniform("vGBuffer2"), FindBuiltinUniform("vGBuffer3")};
	return indices;
}

bool read_light(const Node &node, LightReading &out) {
	return g_scene_render_hooks.read_light && g_scene_render_hooks.read_light(node, out);
}

// The eight corners of a box, near face (-z) first, each face from (-x, +y) clockwise.
void write_box_corners(const Vector3 &low, const Vector3 &high, Vector3 *out) {
	out[0] = Vector3(low.x, high.y, low.z);
	out[1] = Vector3(high.x, high.y, low.z);
	out[2] = Vector3(high.x, low.y, low.z);
	out[3] = Vector3(low.x, low.y, low.z);
	out[4] = Vector3(low.x, high.y, high.z);
	out[5] = Vector3(high.x, high.y, high.z);
	out[6] = Vector3(high.x, low.y, high.z);
	out[7] = Vector3(low.x, low.y, high.z);
}

} // namespace

// Makes a shader ready for one deferred pass. A false result means there is nothing to draw with,
// and callers return before they touch depth or culling state.
bool RenderSystem::BindDeferredPass(const std::shared_ptr<GpuShader> &shader, const Node *light) {
	if (!renderer || !shader)
		return false;
	Renderer &r = *renderer;
	if (!r.SetShader(shader))
		return false;
	// The pass binds behind the state cache's back: whatever it remembers is pushed again at the
	// next draw through it.
	state_cache.dirty |= RenderStateCache::DirtyAll;
	// Volumes are written in world space.
	r.SetModelMatrix(Matrix4::Identity);
	SetShaderEngineValues();
	const uint8_t *uniforms = gbuffer_uniforms();
	// A texture is bound only if it exists and the shader uses its uniform, so a pass may read
	// fewer than four G-buffer textures.
	for (uint32_t i = 0; i < 4; ++i)
		if (t_gbuffer[i] && uniforms[i] != 0xff && shader->IsBuiltinUsed(uniforms[i]))
			r.SetShaderTexture(r.GetShaderBuiltin(uniforms[i]), *t_gbuffer[i]);
	if (light) {
		LightReading reading;
		if (read_light(*light, reading))
			SetShaderLightValues(*this, r, reading);
	}
	return true;
}

// Stands in for a light volume when the light's range is 0. The quad has to be drawn whatever
// depth is stored, hence the DepthAlways test, which goes back to DepthLess even if the buffer
// update fails.
void RenderSystem::DrawScreenCoveringQuad(const std::shared_ptr<GpuShader> &shader, const std::shared_ptr<Node> &light) {
	if (!renderer || !quad_vertex_buffer || !quad_index_buffer)
		return;
	Renderer &r = *renderer;
	if (!BindDeferredPass(shader, light.get()))
		return;
	r.SetDepthFunc(DepthAlways);
	// Clip-space corners far past the screen's edges, on the far plane.
	const float corners[12] = {-100.f, -100.f, 1.f, 100.f, -100.f, 1.f, 100.f, 100.f, 1.f, -100.f, 100.f, 1.f};
	if (r.UpdateBuffer(*quad_vertex_buffer, corners, 0, sizeof(corners))) {
		r.SetIndexSource(*quad_index_buffer);
		r.SetVertexSource(*quad_vertex_buffer, GetPositionVertexLayout());
		r.DrawElements(GpuPrimitiveTriangles, 6, IndexUShort, 0);
	}
	r.SetDepthFunc(DepthLess);
}

void RenderSystem::DrawPointLightDeferred(const std::shared_ptr<Node> &light, bool shadowed) {
	if (!renderer || !light || !quad_vertex_buffer || !box_index_buffer)
		return;
	LightReading reading;
	if (!read_light(*light, reading))
		return;
	const std::shared_ptr<GpuShader> &shader = core_shaders[shadowed ? CoreShaderPointLightShadow : CoreShaderPointLight];
	const float range = reading.range;
	// A range of 0 means the light has no bounds, so no box can enclose it and the whole screen is
	// lit instead.
	if (range == 0.f) {
		DrawScreenCoveringQuad(shader, light);
		return;
	}
	if (!BindDeferredPass(shader, light.get()))
		return;
	Renderer &r = *renderer;
	// The box around the light's own position, in world space (the pass's model is identity).
	const Vector3 at = reading.world.GetTranslation();
	const Vector3 half(range, range, range);
	Vector3 corners[8];
	write_box_corners(at - half, at + half, corners);
	if (!r.UpdateBuffer(*quad_vertex_buffer, corners, 0, sizeof(corners)))
		return;
	r.SetIndexSource(*box_index_buffer);
	r.SetVertexSource(*quad_vertex_buffer, GetPositionVertexLayout());

	const Vector3 eye = r.view_matrix.GetTranslation();
	// With a range of 10 the reach is 10.5: an eye 10.2 units from the light along x counts as
	// inside, although the box ends at 10.
	const float reach = kInsideMargin * range;
	const bool inside = eye.x >= at.x - reach && eye.x <= at.x + reach && eye.y >= at.y - reach &&
	                    eye.y <= at.y + reach && eye.z >= at.z - reach && eye.z <= at.z + reach;
	// From inside the box, the faces that the outside view draws may lie behind the eye. The other
	// set is drawn instead, with the depth test turned round so that a pixel passes where the
	// stored depth is nearer than the box face.
	r.SetDepthFunc(inside ? DepthGreater : DepthLess);
	r.SetCullFace(inside ? CullBack : CullFront);
	r.DrawElements(GpuPrimitiveTriangles, 36, IndexUShort, 0);
	r.SetDepthFunc(DepthLess);
	r.SetCullFace(CullFront);
}

void RenderSystem::DrawSpotLightDeferred(const std::shared_ptr<Node> &light, bool shadowed) {
	if (!renderer || !light || !quad_vertex_buffer || !box_index_buffer)
		return;
	LightReading reading;
	if (!read_light(*light, reading))
		return;
	const std::shared_ptr<GpuShader> &shader = core_shaders[shadowed ? CoreShaderSpotLightShadow : CoreShaderSpotLight];
	if (reading.range == 0.f) {
		DrawScreenCoveringQuad(shader, light);
		return;
	}
	// This local hides the render system's own frustum for the rest of the method; the eye is
	// tested against the light's volume, not the camera's.
	Frustum frustum;
	// Asked for before the pass is bound, so a light without a frustum leaves the renderer's state
	// as it was.
	if (!g_scene_render_hooks.spot_light_frustum || !g_scene_render_hooks.spot_light_frustum(*light, frustum))
		return;
	if (!BindDeferredPass(shader, light.get()))
		return;
	Renderer &r = *renderer;
	Vector3 corners[8];
	GetFrustumPoints(frustum, corners);
	if (!r.UpdateBuffer(*quad_vertex_buffer, corners, 0, sizeof(corners)))
		return;
	const FrustumPlanes planes = BuildFrustumPlanes(frustum);
	r.SetIndexSource(*box_index_buffer);
	r.SetVertexSource(*quad_vertex_buffer, GetPositionVertexLayout());

	const Vector3 eye = r.view_matrix.GetTranslation();
	// Any result but Outside counts as inside, so an eye on the border takes the inside path. The
	// margin here is a fixed 0.5 and does not grow with the light's range.
	const bool inside = TestVisibility(planes, eye, 0.5f) != Visibility::Outside;
	// From outside, the box is drawn with the depth function and culling already in place. Earlier
	// passes must therefore leave DepthLess and CullFront set.
	if (inside) {
		r.SetDepthFunc(DepthGreater);
		r.SetCullFace(CullBack);
	}
	r.DrawElements(GpuPrimitiveTriangles, 36, IndexUShort, 0);
	if (inside) {
		r.SetDepthFunc(DepthLess);
		r.SetCullFace(CullFront);
	}
}

// A linear light has no volume here, so its pass covers the whole viewport with the depth test
// off.
void RenderSystem::DrawLinearLightDeferred(const std::shared_ptr<Node> &light, bool shadowed) {
	if (!renderer || !light)
		return;
	LightReading reading;
	if (!read_light(*light, reading))
		return;
	if (!BindDeferredPass(core_shaders[shadowed ? CoreShaderLinearLightShadow : CoreShaderLinearLight], light.get()))
		return;
	Renderer &r = *renderer;
	r.EnableDepthTest(false);
	r.EnableDepthWrite(false);
	DrawFullscreenQuad(GetViewportUVScale());
	r.EnableDepthWrite(true);
	r.EnableDepthTest(true);
}

// Runs without a light; DrawLightsDeferred calls it before switching to additive blending, so the
// lights add on top of its result.
void RenderSystem::DrawAmbientDeferred() {
	if (!renderer || !BindDeferredPass(core_shaders[CoreShaderAmbient], nullptr))
		return;
	Renderer &r = *renderer;
	r.EnableDepthTest(false);
	r.EnableDepthWrite(false);
	DrawFullscreenQuad(GetViewportUVScale());
	r.EnableDepthWrite(true);
	r.EnableDepthTest(true);
}

void RenderSystem::DrawFogDeferred() {
	// A fog_near of 0 or less turns fog off. It is tested before the pass is bound, so disabled
	// fog changes no state.
	if (!renderer || fog_near <= 0.f || !BindDeferredPass(core_shaders[CoreShaderFog], nullptr))
		return;
	Renderer &r = *renderer;
	r.EnableDepthTest(false);
	r.EnableDepthWrite(false);
	// The blend function is not set here. DrawLightsDeferred and DrawPrimitivesForward both end on
	// source-alpha blending, which this pass uses to lay fog over the finished picture.
	r.EnableBlending(true);
	DrawFullscreenQuad(GetViewportUVScale());
	r.EnableBlending(false);
	r.EnableDepthWrite(true);
	r.EnableDepthTest(true);
}

} // namespace qn
