#include "engine/render/render_state_cache.h"

#include "engine/render/render_material.h"
#include "engine/render/render_system.h"
#include "engine/render/scene_access.h"
#include "engine/render/skeleton.h"
#include "engine/render/surface_shader.h"
#include "engine/renderer/renderer.h"
#include "engine/shader/shader_builtins.h"
#include "foundation/format.h"
#include "foundation/frustum.h"
#include "foundation/log.h"

#include <atomic>
#include <cstring>

namespace qn {

namespace {

// The uniform index of the light's shadow map among the built-in uniforms.
uint8_t light_shadow_map_uniform() {
	static const uint8_t index = FindBuiltinUniform("vLightShadowMap");
	return index;
}

// The uniform index of the depth buffer among the built-in uniforms.
uint8_t depth_buffer_uniform() {
	static const uint8_t index = FindBuiltinUniform("vDepthBuffer");
	return index;
}

// The uniform index of the inverse model matrix among the built-in uniforms.
uint8_t inverse_model_uniform() {
	static const uint8_t index = FindBuiltinUniform("vInverseModelMatrix");
	return index;
}

void push_light_values(RenderSystem &rs, Renderer &r, const Node &node) {
	LightReading light;
	if (g_scene_render_hooks.read_light && g_scene_render_hooks.read_light(node, light))
		SetShaderLightValues(rs, r, light);
}

// The bone matrices of a skinned draw, in the order of its display list's palette. A palette
// that names a bone the skeleton lacks would make the back-end read past the matrices: such a
// skeleton is not pushed.
void push_skeleton_values(Renderer &r, const Skeleton *skeleton, const std::vector<uint16_t> *palette) {
	if (!skeleton || !palette || palette->empty())
		return;
	const size_t bones = skeleton->bones.size();
	for (uint16_t bone : *palette)
		if (bone >= bones) {
			warn(format("Skeleton of %1 bone(s) not pushed: the draw's bone palette names bone %2")
					 .arg(uint32_t(bones))
					 .arg(uint32_t(bone)));
			return;
		}
	// Without last frame's pose the velocity is that of the model alone.
	const Matrix4 *previous =
		skeleton->previous_bones.size() == bones ? skeleton->previous_bones.data() : skeleton->bones.data();
	r.SetShaderSkeletonBuiltins(uint32_t(palette->size()), skeleton->bones.data(), previous, palette->data());
}

// The transformation values alone: all a draw needs when the bound program already holds this
// frame's clock, resolution, fog and camera values. `bound` is the bound program, when the caller
// knows it (null: the renderer's).
void push_transformation_values(Renderer &r, const GpuShader *bound) {
	// A model set lazily has its inverse worked out only for a program that reads it; others get
	// none, which they would not have sent.
	const Matrix4 *inverse_model = &r.inverse_model_matrix;
	if (r.stale_inverses & 1) {
		if (!bound)
			bound = r.GetShader().get();
		const uint8_t uniform = inverse_model_uniform();
		const bool read = bound && (uniform == 0xff || bound->IsBuiltinUsed(uniform));
		inverse_model = read ? &r.GetInverseModelMatrix() : nullptr;
	}
	// The renderer keeps the camera's world matrix as its view matrix; the transformation values
	// take that one in their "inverse view" slot and the world-to-view transform in their "view"
	// slot (vModelViewMatrix = view x model), likewise for the previous frame's pair.
	r.SetShaderTransformationBuiltins(r.projection_matrix, r.view_matrix, r.inverse_view_matrix, &r.model_matrix,
		inverse_model, r.previous_view_matrix, r.inverse_previous_view_matrix, &r.previous_model_matrix, 1);
}

} // namespace

void RenderStateCache::Reset() {
	previous_model = Matrix4::Identity;
	model = Matrix4::Identity;
	picking_id = 0;
	skeleton.reset();
	bone_palette.reset();
	shader.reset();
	surface_flags = -1;
	material.reset();
	index_buffer.reset();
	vertex_buffer.reset();
	sequence = RenderPass::SequenceCount;
	light.reset();
	shader_owner = nullptr;
	material_owner = nullptr;
	index_buffer_owner = nullptr;
	vertex_buffer_owner = nullptr;
	EndList();
}

void RenderStateCache::BeginList() {
	static std::atomic<uint64_t> serials{0};
	list_serial = serials.fetch_add(1, std::memory_order_relaxed) + 1;
	program_holds_frame_values = false;
}

void RenderStateCache::EndList() {
	list_serial = 0;
	program_holds_frame_values = false;
}

void RenderStateCache::Settle() {
	const auto hold = [](auto &slot, auto *&owner) {
		if (owner)
			slot = *owner;
		owner = nullptr;
	};
	hold(shader, shader_owner);
	hold(material, material_owner);
	hold(index_buffer, index_buffer_owner);
	hold(vertex_buffer, vertex_buffer_owner);
}

bool RenderStateCache::Commit(RenderSystem &rs) {
	Renderer &r = *rs.renderer;
	if (dirty & DirtyShader) {
		if (!r.SetShader(shader_owner ? *shader_owner : shader))
			return false;
		++counters[CountShader];
	}
	if (dirty & DirtyIndexBuffer) {
		if (index_buffer)
			r.SetIndexSource(*index_buffer);
		++counters[CountIndexBuffer];
	}
	// The vertex arrays follow the bound program's attribute locations (a GL back-end forgets
	// them when the program changes): a new program gets the vertex source again.
	if ((dirty & (DirtyVertexBuffer | DirtyVertexLayout | DirtyShader)) && vertex_buffer)
		r.SetVertexSource(*vertex_buffer, vertex_layout);
	if (dirty & DirtyVertexBuffer)
		++counters[CountVertexBuffer];
	if (dirty & DirtyVertexLayout)
		++counters[CountVertexLayout];
	if (dirty & DirtyPreviousModel) {
		r.SetPreviousModelMatrixLazily(previous_model);
		++counters[CountPreviousModel];
	}
	if (dirty & DirtyModel) {
		r.SetModelMatrixLazily(model);
		++counters[CountModel];
	}
	// Inside a list, a program bound again still holds the frame and camera values and its last
	// picking id from its earlier draws there. A program that samples the depth buffer is sent
	// them again: another program's textures may have taken its texture unit in between.
	GpuShader *program = shader_owner ? shader_owner->get() : shader.get();
	if (dirty & DirtyShader)
		program_holds_frame_values = list_serial != 0 && program && program->list_serial == list_serial;
	if (dirty & (DirtyShader | DirtyModel | DirtyPreviousModel)) {
		if (program_holds_frame_values) {
			push_transformation_values(r, program);
		} else {
			rs.SetShaderEngineValues();
			if (list_serial != 0 && program) {
				const uint8_t depth = depth_buffer_uniform();
				if (depth != 0xff && !program->IsBuiltinUsed(depth)) {
					program->list_serial = list_serial;
					program->list_picking_id = ~picking_id; // not sent yet
				}
			}
		}
	}
	if (dirty & (DirtyShader | DirtyPickingId)) {
		if (!program_holds_frame_values || program->list_picking_id != picking_id)
			r.SetShaderPickingIdBuiltins(picking_id);
		if (program && program->list_serial == list_serial && list_serial != 0)
			program->list_picking_id = picking_id;
	}
	if (dirty & (DirtyShader | DirtySkeleton))
		push_skeleton_values(r, skeleton.get(), bone_palette.get());
	if (dirty & (DirtyShader | DirtyLight)) {
		if (light)
			push_light_values(rs, r, *light);
		++counters[CountLight];
	}
	if (dirty & (DirtySurfaceFlags | DirtySequence | DirtyLight)) {
		RenderSystem::ApplySurfaceRenderState(r, surface_flags, sequence, light != nullptr);
		++counters[CountDrawState];
	}
	if (dirty & (DirtyShader | DirtyMaterial)) {
		if (shader)
			r.SetShaderValues(shader->values, material ? &material->values : nullptr);
		++counters[CountMaterial];
	}
	// The shadow map may have been drawn into since the program last bound it.
	if (!(dirty & DirtyShader) && shader && rs.shadow_map) {
		const uint8_t uniform = light_shadow_map_uniform();
		if (uniform != 0xff && shader->IsBuiltinUsed(uniform))
			r.UnbindTexture(*rs.shadow_map);
	}
	++counters[CountCommits];
	dirty &= ~uint32_t(DirtyAll);
	return true;
}

void RenderSystem::ApplySurfaceRenderState(Renderer &renderer, int32_t surface_flags, uint8_t sequence,
	bool light_bound) {
	renderer.EnableAlphaToCoverage((surface_flags & SurfaceAlphaTest) != 0);
	renderer.SetDepthFunc(surface_flags & SurfaceForceDepthFuncAlways ? DepthAlways : DepthLessEqual);
	if (sequence == RenderPass::Opaque) {
		if (light_bound) {
			renderer.EnableDepthWrite(false);
			renderer.EnableBlending(true);
			renderer.SetBlendFunc(BlendSrcAlpha, BlendOne);
		} else {
			renderer.EnableDepthTest(true);
			renderer.EnableDepthWrite(true);
			renderer.EnableBlending(false);
		}
	} else if (sequence == RenderPass::Transparent) {
		renderer.EnableDepthWrite(false);
		if (surface_flags & SurfaceBlendAdditive) {
			renderer.EnableBlending(true);
			renderer.SetBlendFunc(BlendOne, BlendOne);
		} else if (surface_flags & SurfaceBlendAlpha) {
			renderer.EnableBlending(true);
			renderer.SetBlendFunc(BlendSrcAlpha, light_bound ? BlendOne : BlendOneMinusSrcAlpha);
		} else {
			renderer.EnableBlending(false);
		}
	}
	renderer.EnableCulling((surface_flags & SurfaceDoubleSided) == 0);
}

const Texture &RenderSystem::shadow_map_or_none() {
	if (shadow_map)
		return *shadow_map;
	// The back-ends take a texture of their own making: one never created binds no texture.
	if (!no_shadow_map)
		no_shadow_map = renderer->NewTexture("no_shadow_map");
	return *no_shadow_map;
}

void RenderSystem::SetShaderEngineValues() {
	if (!renderer)
		return;
	Renderer &r = *renderer;
	const Texture &depth = shadow_map_or_none();
	RenderStateCache::DerivedValues &derived = state_cache.derived;
	if (!derived.has_clock || derived.clock != frame_clock) {
		derived.clock = frame_clock;
		derived.clock_seconds = float(double(frame_clock) / 1e9);
		derived.has_clock = true;
	}
	r.SetShaderSystemBuiltins(derived.clock_seconds, internal_resolution, GetFxScale(), ambient_color,
		technique == TechniqueForward, fog_near > 0.f, fog_color, fog_near, fog_far, depth);
	const float projection_z[2] = {r.projection_matrix.m[2][2], r.projection_matrix.m[2][3]};
	if (!derived.has_z_range || std::memcmp(derived.projection_z, projection_z, sizeof(projection_z)) != 0) {
		ExtractZRangeFromProjectionMatrix(r.projection_matrix, derived.znear, derived.zfar);
		std::memcpy(derived.projection_z, projection_z, sizeof(projection_z));
		derived.has_z_range = true;
	}
	r.SetShaderCameraBuiltins(r.view_matrix, derived.znear, derived.zfar, r.projection_matrix.m[1][1],
		float(view_flag));
	push_transformation_values(r, nullptr);
}

void SetShaderLightValues(RenderSystem &rs, Renderer &r, const LightReading &light) {
	constexpr uint32_t kMaxShadowSplits = 6;
	Matrix4 split_views[kMaxShadowSplits];
	Matrix44 split_projections[kMaxShadowSplits];
	float split_distances[kMaxShadowSplits] = {};
	uint32_t splits = 0;
	if (light.shadow_splits)
		for (const ShadowSplit &split : *light.shadow_splits) {
			if (splits == kMaxShadowSplits)
				break;
			split_views[splits] = split.world.InverseOrthogonal();
			split_projections[splits] = split.projection;
			split_distances[splits] = split.distance;
			++splits;
		}
	r.SetShaderLightBuiltins(light.world, light.diffuse, light.specular, light.range, light.clip_distance,
		light.cone_angle, light.edge_angle, light.projection_texture.get(), r.view_matrix, rs.shadow_map.get(),
		light.shadow_bias, 1.f / float(rs.shadow_map_size ? rs.shadow_map_size : 1), light.shadow_color, splits,
		split_views, split_projections, split_distances);
}

} // namespace qn
