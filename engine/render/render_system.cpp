/*
 * Owns what drawing needs on the renderer side: core programs, target textures, small shared
 * buffers and caches of geometries, materials and surface shaders keyed by name. Initialize makes
 * the render targets first; SetRenderTechnique then makes the textures and attaches them, and does
 * so again whenever the resolution or technique is set. Load calls hand the filling of a new
 * object to a job, and the caller may get the object before it is filled. A job counter lets Free
 * wait for such work, and a table of running loads makes a reload follow the first load. Without a
 * renderer the settings are still recorded but no target or texture is made.
 */
#include "engine/render/render_system.h"

#include "engine/assets/asset_files.h"
#include "engine/render/raster_font.h"
#include "engine/render/render_geometry.h"
#include "engine/render/render_material.h"
#include "engine/render/surface_shader.h"
#include "engine/shader/shader.h"
#include "files/file_system.h"
#include "foundation/future_call_task.h"
#include "engine/render/scene_access.h"
#include "engine/renderer/renderer.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/task_system.h"
#include "platform/crash/assert.h"

#include <chrono>
#include <thread>

namespace qn {

// Set by the constructor; the destructor clears it only if it still points at the object being
// destroyed.
RenderSystem *g_render_system = nullptr;
SceneRenderHooks g_scene_render_hooks;

// Two triangles that share the edge from corner 0 to corner 2, so the four vertices must go around
// the quad in order.
const uint16_t kQuadIndices[6] = {2, 1, 0, 3, 2, 0};
// Two triangles for each of six faces over eight corners: 0 to 3 form one face and 4 to 7 the
// opposite one. BuildSpotLightVolume uses these indices on the points of GetFrustumPoints, so both
// must keep the same corner order.
const uint16_t kBoxIndices[36] = {0, 1, 2, 0, 2, 3, 1, 5, 6, 1, 6, 2, 5, 4, 7, 5, 7, 6, 4, 0, 3, 4, 3, 7, 4, 5,
	1, 4, 1, 0, 3, 2, 6, 3, 6, 7};

namespace {

// The position in this table is also the slot in core_shaders. Entries up to CoreShaderSimple load
// with any renderer, those from 5 on only with 3D support, so a new entry must also be covered by
// one of the two loading loops.
constexpr const char *kCoreShaderPaths[CoreShaderCount] = {
	"@core/shaders/single_texture_2d.isl",
	"@core/shaders/single_texture_color.isl",
	"@core/shaders/single_texture.isl",
	"@core/shaders/single_color.isl",
	"@core/shaders/simple.isl",
	"@core/shaders/ambient.isl",
	"@core/shaders/ds_pointlight.isl",
	"@core/shaders/ds_pointlight_shadow.isl",
	"@core/shaders/ds_spotlight.isl",
	"@core/shaders/ds_spotlight_shadow.isl",
	"@core/shaders/ds_linearlight.isl",
	"@core/shaders/ds_linearlight_shadow.isl",
	"@core/shaders/ds_fog.isl",
};

// The 3D shaders load in this order; the light shaders ask for the spot variants first.
constexpr uint32_t k3DShaderOrder[] = {5, 8, 9, 6, 7, 10, 11, 12};

// Three floats, four bytes and two 16-bit values make 12 + 4 + 4 = 20 bytes of attribute data per
// vertex. The colour and UV integers are normalised, so a UV of 65535 reads as 1.
VertexLayout make_immediate_layout() {
	VertexLayout layout;
	layout.AddAttribute(0, 3, VertexFloat, false); // vPosition
	layout.AddAttribute(6, 4, VertexUByte, true);  // vColor0
	layout.AddAttribute(2, 2, VertexUShort, true); // vUV0
	layout.PadStride();
	return layout;
}

// Sample count to AA level: levels 1 to 4 stand for 2, 4, 8 and 16 samples.
TextureAA aa_level_for(int samples) {
	// Tested from the top down, so a count between two levels takes the higher one: 3 samples give
	// 4x and 9 give 16x.
	if (samples > 8)
		return TextureMSAA16x;
	if (samples > 4)
		return TextureMSAA8x;
	if (samples > 2)
		return TextureMSAA4x;
	if (samples > 1)
		return TextureMSAA2x;
	return TextureNoAA;
}

// Without this capability SetRenderTechnique makes no multisample textures, whatever sample count
// is set.
bool has_framebuffer_blit(const Renderer &renderer) { return (renderer.capability_flags & 1) != 0; }

// A null target from the renderer is passed on as null, which is why later code tests a target
// before attaching textures to it.
std::shared_ptr<RenderTarget> new_created_target(Renderer &renderer) {
	std::shared_ptr<RenderTarget> target = renderer.NewRenderTarget();
	if (target)
		renderer.CreateRenderTarget(*target);
	return target;
}

std::shared_ptr<GpuBuffer> new_created_buffer(Renderer &renderer, const void *data, uint32_t size, BufferType type,
	BufferUsage usage) {
	std::shared_ptr<GpuBuffer> buffer = renderer.NewBuffer();
	if (buffer)
		renderer.CreateBuffer(*buffer, data, size, type, usage);
	return buffer;
}

} // namespace

const char *GetCoreShaderPath(uint32_t index) { return index < CoreShaderCount ? kCoreShaderPaths[index] : ""; }

RenderSystem::RenderSystem()
	: default_font(std::make_shared<RasterFont>(DefaultFontPath, 12.f, 512, 2, false)),
	  immediate_vertex_layout(make_immediate_layout()) {
	// There is one global pointer to publish the system through, so a second one must not be built
	// while the first lives.
	QN_ASSERT(!g_render_system);
	g_render_system = this;
}

RenderSystem::~RenderSystem() {
	// Free waits for the queued jobs, which hold a plain pointer to this object, before its
	// members are destroyed.
	RenderSystem::Free();
	if (g_render_system == this)
		g_render_system = nullptr;
}

// A null renderer is accepted and also answers true. The order matters further down:
// CreateShadowMaps and SetRenderTechnique attach their textures only to targets that already
// exist, so the targets are made first.
bool RenderSystem::Initialize(std::shared_ptr<Renderer> new_renderer, bool support_3d) {
	renderer = std::move(new_renderer);
	initialised.exchange(1);
	if (!renderer)
		return true;
	Renderer &r = *renderer;

	for (uint32_t i = 0; i <= CoreShaderSimple; ++i)
		core_shaders[i] = r.LoadShader(kCoreShaderPaths[i], true);
	if (support_3d)
		for (uint32_t i : k3DShaderOrder)
			core_shaders[i] = r.LoadShader(kCoreShaderPaths[i], true);

	compose_target = new_created_target(r);
	feedback_target = new_created_target(r);
	if (support_3d) {
		multisample_target = new_created_target(r);
		post_process_target = new_created_target(r);
		if (shadow_map_flags & 1) {
			shadow_map_target = new_created_target(r);
			CreateShadowMaps(1024);
		}
		// Besides choosing the technique this makes the frame textures, and it takes the output
		// surface's size when no internal resolution was set before.
		SetRenderTechnique(TechniqueForward, false);
	}

	quad_index_buffer = new_created_buffer(r, kQuadIndices, sizeof(kQuadIndices), IndexBuffer, BufferStatic);
	// The dynamic buffers start with a size but no contents; only the index buffers of the quad
	// and box are filled here for good.
	quad_vertex_buffer = new_created_buffer(r, nullptr, 1024, VertexBuffer, BufferDynamic);
	box_index_buffer = new_created_buffer(r, kBoxIndices, sizeof(kBoxIndices), IndexBuffer, BufferStatic);
	immediate_index_buffer = new_created_buffer(r, nullptr, 4096, IndexBuffer, BufferDynamic);
	immediate_vertex_buffer = new_created_buffer(r, nullptr, 16384, VertexBuffer, BufferDynamic);
	// Only the buffer object is made here; unlike the others it is not given a size or storage
	// yet.
	instance_buffer = r.NewBuffer();
	return true;
}

void RenderSystem::Free() {
	initialised.exchange(0);
	// Programs compile and reloads run on the render thread (task worker 0), load jobs on the
	// last worker; all of them reach this object. Free usually runs on the render thread, so it
	// runs that worker's queued tasks while it waits instead of blocking them, and otherwise
	// yields briefly rather than sleeping whole seconds.
	while (pending_compilations.load() != 0 || pending_jobs.load() != 0) {
		if (!g_task_system || !g_task_system->run_own_task())
			std::this_thread::sleep_for(std::chrono::microseconds(200));
	}
	// Cleared after the wait, since a reload job that is still running looks its object up in
	// these caches.
	ClearCaches();

	instance_buffer.reset();
	for (auto &texture : t_gbuffer)
		texture.reset();
	t_depth.reset();
	t_color_aa.reset();
	t_depth_aa.reset();
	quad_index_buffer.reset();
	quad_vertex_buffer.reset();
	box_index_buffer.reset();
	immediate_index_buffer.reset();
	immediate_vertex_buffer.reset();
	multisample_target.reset();
	compose_target.reset();
	post_process_target.reset();
	feedback_target.reset();
	frame_target.reset();
	frame_output_target.reset();
	color_source.reset();
	for (auto &texture : t_compose)
		texture.reset();
	t_color_read.reset();
	t_depth_read.reset();
	shadow_map.reset();
	shadow_map_target.reset();
	no_shadow_map.reset();
	for (auto &shader : core_shaders)
		shader.reset();
	// A new cache rather than Reset, which would keep the counters, dirty bits and vertex layout.
	// It also lets go of the program, material and buffers that the old one held.
	state_cache = RenderStateCache();
	primitive_lists.Clear();
	// Released last so that the renderer is still there while the textures, buffers and targets it
	// made are let go.
	renderer.reset();
}

// --- view and settings ---

void RenderSystem::SetView(const Matrix4 &view, const Matrix4 &previous_view, const Matrix44 &projection,
	int32_t flag) {
	view_flag = flag;
	if (renderer) {
		renderer->SetViewMatrix(view);
		renderer->SetPreviousViewMatrix(previous_view);
		renderer->SetProjectionMatrix(projection);
	}
	// The view matrix is the camera's world matrix. Its inverse takes world points into camera
	// space, so the planes come out in world space and can be tested against world bounds.
	frustum = FrustumPlanes(projection * view.InverseOrthogonal());
}

// Passing the same matrix as the previous view means the camera counts as not having moved since
// the last frame.
void RenderSystem::SetView(const Matrix4 &view, const Matrix44 &projection, int32_t flag) {
	SetView(view, view, projection, flag);
}

// Together with SetViewState this saves and restores a view around other drawing. Without a
// renderer the viewport, clipping and matrix fields keep their default values.
ViewState RenderSystem::GetViewState() const {
	ViewState state;
	if (renderer) {
		state.viewport = renderer->GetViewport();
		state.clipping_rect = renderer->GetClippingRect();
		state.view = renderer->view_matrix;
		state.previous_view = renderer->previous_view_matrix;
		state.projection = renderer->projection_matrix;
	}
	state.frustum = frustum;
	state.view_flag = view_flag;
	return state;
}

void RenderSystem::SetViewState(const ViewState &state) {
	if (renderer) {
		renderer->SetViewport(state.viewport);
		renderer->SetClippingRect(state.clipping_rect);
		renderer->SetViewMatrix(state.view);
		renderer->SetPreviousViewMatrix(state.previous_view);
		renderer->SetProjectionMatrix(state.projection);
	}
	// Restored as saved rather than worked out again, so it comes back even when there is no
	// renderer to hold the matrices.
	frustum = state.frustum;
	view_flag = state.view_flag;
}

// The share of the internal resolution that the viewport covers: 960x540 inside 1920x1080 gives
// (0.5, 0.5). With no renderer or a zero side it answers 1, which also avoids a division by zero.
Vector2 RenderSystem::GetViewportUVScale() const {
	if (!renderer || internal_resolution.x == 0 || internal_resolution.y == 0)
		return Vector2(1.f, 1.f);
	const Rect viewport = renderer->GetViewport();
	return Vector2(viewport.GetWidth() / float(internal_resolution.x),
		viewport.GetHeight() / float(internal_resolution.y));
}

void RenderSystem::SetInternalResolution(IntVector2 size) {
	internal_resolution = size;
	// Textures have their size from creation on, so setting the same technique again is what
	// remakes them at the new resolution.
	SetRenderTechnique(technique, false);
}

void RenderSystem::SetAASampleCount(int samples) {
	// 16 samples must not wrap to 0 in the 4-bit field: the count is clamped, not masked.
	const uint32_t count = uint32_t(samples < 1 ? 1 : (samples > 15 ? 15 : samples));
	// The count sits in bits 8 to 11, so 4 samples store 0x400. A request for 16 is stored as 15,
	// which is still above the 8 where aa_level_for picks 16x. Textures already made keep their
	// level until SetRenderTechnique runs again.
	render_flags = (render_flags & ~0xf00u) | (count << 8);
}

void RenderSystem::SetRenderTechnique(int32_t new_technique, bool float_colour) {
	// Each technique makes only its own subset of these: forward has no G-buffer and deferred no
	// multisample pair. Dropping them all first keeps none from the former technique.
	for (auto &texture : t_gbuffer)
		texture.reset();
	t_depth.reset();
	t_color_aa.reset();
	t_depth_aa.reset();
	// Compared before the member is overwritten. A plain resize also comes through here with an
	// unchanged technique, and it must not rebuild the programs of all cached surfaces.
	const bool technique_changed = technique != new_technique;
	technique = new_technique;
	// Surfaces hold programs only for the passes of the technique they were built under.
	if (technique_changed)
		for (const std::shared_ptr<SurfaceShader> &surface : surface_shaders.Snapshot())
			surface->RebuildPrograms(*this);
	if (!renderer)
		return;
	Renderer &r = *renderer;
	const bool blit = has_framebuffer_blit(r);
	// Only forward drawing is multisampled; the deferred G-buffer always has one sample per pixel.
	const TextureAA aa = new_technique == TechniqueForward && blit ? aa_level_for(GetAASampleCount()) : TextureNoAA;

	// An unset resolution falls back to the output surface and, if that has a zero side too, to
	// 256x256, so no texture is requested with a zero size.
	if (internal_resolution.x == 0 || internal_resolution.y == 0)
		internal_resolution = r.GetOutputSurfaceSize();
	if (internal_resolution.x == 0 || internal_resolution.y == 0)
		internal_resolution = IntVector2(256, 256);
	const uint32_t width = uint32_t(internal_resolution.x);
	const uint32_t height = uint32_t(internal_resolution.y);
	debug(format("SetRenderTechnique(): %1x%2").arg(int32_t(width)).arg(int32_t(height)));

	const TextureFormat colour_format = float_colour ? TextureRGBA32F : TextureRGBA8;
	// The colour and depth textures made below share this size, because those attached to one
	// target are drawn together.
	const auto make = [&](const std::string &name, TextureFormat format, TextureAA level) {
		return r.NewTextureWithSize(name, width, height, format, level, TextureUsage(3), true);
	};
	for (uint32_t i = 0; i < 2; ++i)
		t_compose[i] = make("t_compose" + std::to_string(i), colour_format, TextureNoAA);

	if (new_technique == TechniqueForward) {
		if (blit) {
			// Made even for a single sample, when the level is TextureNoAA, so multisample_target
			// has its attachments at any sample count.
			t_color_aa = make("t_color_aa", colour_format, aa);
			t_depth_aa = make("t_depth_aa", TextureDepth, aa);
			if (multisample_target) {
				r.SetRenderTargetColorTexture(*multisample_target, t_color_aa);
				r.SetRenderTargetDepthTexture(*multisample_target, t_depth_aa);
			}
		}
		t_depth = make("t_depth", TextureDepth, TextureNoAA);
	} else if (new_technique == TechniqueDeferred) {
		for (uint32_t i = 0; i < 4; ++i)
			t_gbuffer[i] = make("t_gbuffer" + std::to_string(i), TextureRGBA32F, TextureNoAA);
		t_depth = make("t_depth", TextureDepth, TextureNoAA);
		if (multisample_target) {
			// In deferred mode this target takes the four G-buffer textures instead. It shares
			// t_depth with compose_target, so what is composed later can be tested against the
			// depth of the geometry.
			r.SetRenderTargetColorTextures(*multisample_target, t_gbuffer, 4);
			r.SetRenderTargetDepthTexture(*multisample_target, t_depth);
		}
	}
	if ((new_technique == TechniqueForward || new_technique == TechniqueDeferred) && compose_target) {
		// Only the first compose texture is attached here; the second has the same size and format
		// but is left without a target.
		r.SetRenderTargetColorTexture(*compose_target, t_compose[0]);
		r.SetRenderTargetDepthTexture(*compose_target, t_depth);
	}

	// This pair has a target of its own, apart from the compose textures, so it can be sampled
	// while compose_target is being drawn.
	t_color_read = make("t_color_read", colour_format, TextureNoAA);
	t_depth_read = make("t_depth_read", TextureDepth, TextureNoAA);
	if (feedback_target) {
		r.SetRenderTargetColorTexture(*feedback_target, t_color_read);
		r.SetRenderTargetDepthTexture(*feedback_target, t_depth_read);
	}
}

void RenderSystem::CreateShadowMaps(uint16_t size) {
	shadow_map_flags |= 1;
	// SetShaderLightValues derives the size of one shadow map texel from this, 1/1024 for a map of
	// 1024. The flag and size are recorded even without a renderer, and the flag makes a later
	// Initialize with 3D support create the maps.
	shadow_map_size = size;
	debug(format("Create shadow maps (%1x%2)").arg(uint32_t(size)).arg(uint32_t(size)));
	if (!renderer)
		return;
	shadow_map = renderer->NewShadowMap(size, size, "shadow_map");
	if (shadow_map_target)
		renderer->SetRenderTargetDepthTexture(*shadow_map_target, shadow_map);
}

void RenderSystem::LogRenderCapabilities() {
	if (!renderer || !has_framebuffer_blit(*renderer))
		warn("Insufficient RBO support, falling back to RTT: No hardware MSAA");
	if (!(shadow_map_flags & 1))
		warn("Shadow-mapping support disabled");
}

// Answers the number of indices to draw, or 0 with both buffers untouched when the node has no
// readable spot light. The hooks are tested before they are called, and the light is read before
// its model is compared. The caller's buffers must already have room for 36 16-bit indices (72
// bytes) and eight corners.
unsigned RenderSystem::BuildSpotLightVolume(const Node &node, GpuBuffer &index_buffer, GpuBuffer &vertex_buffer) {
	LightReading light;
	Frustum spot;
	if (!renderer || !g_scene_render_hooks.read_light || !g_scene_render_hooks.spot_light_frustum ||
		!g_scene_render_hooks.read_light(node, light) || light.model != 2 ||
		!g_scene_render_hooks.spot_light_frustum(node, spot))
		return 0;
	renderer->UpdateBuffer(index_buffer, kBoxIndices, 0, sizeof(kBoxIndices));
	Vector3 corners[8];
	GetFrustumPoints(spot, corners);
	renderer->UpdateBuffer(vertex_buffer, corners, 0, sizeof(corners));
	return 36;
}

// --- resource caches ---

namespace {

// Loads run on the task system's last worker (the task system clamps -2 to it).
constexpr int8_t kLoadAffinity = -2;

// The jobs hold the object they fill: a cache purged or a caller gone meanwhile must not leave
// them writing into a freed object.

void LoadRenderGeometryJob(RenderSystem &rs, const std::shared_ptr<RenderGeometry> &geometry, const std::string &path) {
	auto asset = std::make_shared<Geometry>();
	if (LoadGeometryFromFile(path, asset.get(), DocumentFormatUnknown, nullptr)) {
		geometry->Create(rs, asset);
		return;
	}
	error(format("Failed to load core geometry '%1'").arg(path));
	// The caller may already hold the object, so failure is recorded on it instead of being
	// returned.
	geometry->SetFailed();
}

void LoadRenderGeometryFromStringJob(RenderSystem &rs, const std::shared_ptr<RenderGeometry> &geometry,
	const std::string &name, const std::string &text, DocumentFormat document_format) {
	auto asset = std::make_shared<Geometry>();
	if (LoadGeometryFromString(text, asset.get(), document_format, nullptr)) {
		geometry->Create(rs, asset);
		return;
	}
	error(format("Failed to load core geometry '%1' from string").arg(name));
	geometry->SetFailed();
}

void LoadRenderMaterialJob(RenderSystem &rs, const std::shared_ptr<RenderMaterial> &material, const std::string &path) {
	auto asset = std::make_shared<Material>();
	if (LoadMaterialFromFile(path, asset.get(), DocumentFormatUnknown, nullptr)) {
		material->Create(rs, asset);
		return;
	}
	error(format("Failed to load core material '%1'").arg(path));
	material->SetFailed();
}

void LoadRenderMaterialFromStringJob(RenderSystem &rs, const std::shared_ptr<RenderMaterial> &material,
	const std::string &name, const std::string &text, DocumentFormat document_format) {
	auto asset = std::make_shared<Material>();
	if (LoadMaterialFromString(text, asset.get(), document_format, nullptr)) {
		material->Create(rs, asset);
		return;
	}
	error(format("Failed to load core material '%1'").arg(name));
	material->SetFailed();
}

// Takes the source as text, so loads from a file, loads from memory and reloads all share this
// step.
void LoadSurfaceShaderJob(RenderSystem &rs, const std::shared_ptr<SurfaceShader> &surface, const std::string &name,
	const std::string &source) {
	auto shader = std::make_shared<Shader>();
	shader->name = name;
	if (ParseShaderSource(*shader, source)) {
		surface->Create(rs, shader);
		return;
	}
	error(format("Failed to load surface shader '%1'").arg(name));
	surface->SetFailed();
}

bool file_exists(const std::string &path) { return g_file_system && g_file_system->Exists(path); }

// The cached object of that name, or a new one (made by the cache's factory or, without the
// cache, directly); `is_new` tells whether the caller must fill it.
template <typename T>
std::shared_ptr<T> get_or_make(ResourceCache<T> &cache, const std::string &name, bool use_cache, bool &is_new) {
	if (!use_cache) {
		// An uncached object can't be found by name later, so two such loads of one path give two
		// separate objects, each with its own job.
		is_new = true;
		return std::make_shared<T>(name);
	}
	bool from_cache = true;
	std::shared_ptr<T> object =
		cache.GetOrCreate(name, [](const std::string &n) { return std::make_shared<T>(n); }, from_cache);
	// A later request for the same name gets the cached object with is_new false, so it starts no
	// second load. That object may still be loading.
	is_new = !from_cache;
	return object;
}

} // namespace

// Looks in the cache only and never starts a load.
std::shared_ptr<RenderGeometry> RenderSystem::GetRenderGeometry(const std::string &name) {
	return render_geometries.Get(name);
}
std::shared_ptr<RenderMaterial> RenderSystem::GetRenderMaterial(const std::string &name) {
	return render_materials.Get(name);
}
std::shared_ptr<SurfaceShader> RenderSystem::GetSurfaceShader(const std::string &name) {
	return surface_shaders.Get(name);
}
bool RenderSystem::HasRenderGeometry(const std::string &name) { return render_geometries.Has(name); }
bool RenderSystem::HasRenderMaterial(const std::string &name) { return render_materials.Has(name); }
bool RenderSystem::HasSurfaceShader(const std::string &name) { return surface_shaders.Has(name); }

std::shared_ptr<RenderGeometry> RenderSystem::LoadGeometry(const std::string &path, bool use_cache) {
	if (!file_exists(path))
		return nullptr;
	bool is_new = false;
	// An uncached geometry is made with an empty name; the job still gets the path through its own
	// copy.
	std::shared_ptr<RenderGeometry> geometry = get_or_make(render_geometries, use_cache ? path : std::string(),
		use_cache, is_new);
	if (is_new)
		run_load_job(geometry.get(), [this, geometry, path] { LoadRenderGeometryJob(*this, geometry, path); });
	return geometry;
}

std::shared_ptr<RenderGeometry> RenderSystem::LoadGeometryFromString(const std::string &name, const std::string &text,
	DocumentFormat document_format, bool use_cache) {
	bool is_new = false;
	std::shared_ptr<RenderGeometry> geometry =
		get_or_make(render_geometries, use_cache ? name : std::string(), use_cache, is_new);
	if (is_new)
		run_load_job(geometry.get(), [this, geometry, name, text, document_format] {
			LoadRenderGeometryFromStringJob(*this, geometry, name, text, document_format);
		});
	return geometry;
}

std::shared_ptr<RenderMaterial> RenderSystem::LoadMaterial(const std::string &path, bool use_cache) {
	if (!file_exists(path))
		return nullptr;
	bool is_new = false;
	std::shared_ptr<RenderMaterial> material = get_or_make(render_materials, path, use_cache, is_new);
	if (is_new)
		run_load_job(material.get(), [this, material, path] { LoadRenderMaterialJob(*this, material, path); });
	return material;
}

std::shared_ptr<RenderMaterial> RenderSystem::LoadMaterialFromString(const std::string &name, const std::string &text,
	DocumentFormat document_format, bool use_cache) {
	bool is_new = false;
	std::shared_ptr<RenderMaterial> material = get_or_make(render_materials, name, use_cache, is_new);
	if (is_new)
		run_load_job(material.get(), [this, material, name, text, document_format] {
			LoadRenderMaterialFromStringJob(*this, material, name, text, document_format);
		});
	return material;
}

std::shared_ptr<SurfaceShader> RenderSystem::LoadSurfaceShader(const std::string &path, bool use_cache) {
	if (!file_exists(path))
		return nullptr;
	// Read on the calling thread, before the cache is asked. A file that can't be read or is empty
	// therefore leaves no cache entry behind, but a surface already cached has its file read
	// again.
	const std::string source = g_file_system->FileToString(path);
	if (source.empty()) {
		error(format("Surface shader file not found '%1'").arg(path));
		return nullptr;
	}
	return LoadSurfaceShaderFromSource(path, source, use_cache);
}

std::shared_ptr<SurfaceShader> RenderSystem::LoadSurfaceShaderFromSource(const std::string &name,
	const std::string &source, bool use_cache) {
	bool is_new = false;
	std::shared_ptr<SurfaceShader> surface = get_or_make(surface_shaders, name, use_cache, is_new);
	if (is_new)
		run_load_job(surface.get(), [this, surface, name, source] { LoadSurfaceShaderJob(*this, surface, name, source); });
	return surface;
}

// Fills the object on the calling thread without a load job, so it is not in the table of running
// loads. When the name is already cached, the existing object is returned and the given geometry
// is not used.
std::shared_ptr<RenderGeometry> RenderSystem::CreateRenderGeometry(const std::shared_ptr<Geometry> &geometry,
	bool use_cache) {
	if (!geometry)
		return nullptr;
	bool is_new = false;
	std::shared_ptr<RenderGeometry> render_geometry =
		get_or_make(render_geometries, use_cache ? geometry->name : std::string(), use_cache, is_new);
	if (is_new)
		render_geometry->Create(*this, geometry);
	return render_geometry;
}

std::shared_ptr<RenderMaterial> RenderSystem::CreateRenderMaterial(const std::shared_ptr<Material> &material,
	bool use_cache) {
	if (!material)
		return nullptr;
	bool is_new = false;
	std::shared_ptr<RenderMaterial> render_material = get_or_make(render_materials, material->name, use_cache, is_new);
	if (is_new)
		render_material->Create(*this, material);
	return render_material;
}

void RenderSystem::ReloadResource(const std::string &name) {
	// Affinity 0 runs at once on the render thread itself and without a task system.
	run_job([this, name] { reload_now(name); }, 0);
}

void RenderSystem::run_load_job(const GpuResource *object, std::function<void()> job) {
	{
		std::lock_guard<std::mutex> lock(loads_mutex);
		// Entered before the job is queued, so a reload that arrives in between already sees the
		// load. False means that no reload has been asked for yet. The plain pointer is a valid
		// key because the job keeps the object alive until the entry is gone.
		loads_in_flight[object] = false;
	}
	run_job([this, object, job = std::move(job)] {
		job();
		finish_load_job(object);
	}, kLoadAffinity);
}

void RenderSystem::run_job(std::function<void()> job, int8_t affinity) {
	// Counted before queuing, so Free can't see zero while a job is on its way. A job that queues
	// another one raises the count before its own share is taken off, so the count does not touch
	// zero between the two.
	pending_jobs.fetch_add(1);
	run_detached([this, job = std::move(job)] {
		job();
		pending_jobs.fetch_sub(1);
	}, affinity, 0);
}

// True means the running load will see to the reload and the caller must leave the object alone.
// Several requests during one load set the same flag and end in a single reload.
bool RenderSystem::defer_reload_while_loading(const GpuResource *object) {
	std::lock_guard<std::mutex> lock(loads_mutex);
	auto found = loads_in_flight.find(object);
	if (found == loads_in_flight.end())
		return false;
	found->second = true;
	return true;
}

void RenderSystem::finish_load_job(const GpuResource *object) {
	// Carried out of the locked block because ReloadResource may run at once on this thread and
	// lock loads_mutex again, which would deadlock if it were still held.
	bool reload = false;
	{
		std::lock_guard<std::mutex> lock(loads_mutex);
		auto found = loads_in_flight.find(object);
		if (found != loads_in_flight.end()) {
			reload = found->second;
			// Removed before the reload is asked for; otherwise the reload would find the entry
			// and put itself off for a load that has already ended.
			loads_in_flight.erase(found);
		}
	}
	// The job still holds the object here, so its name is valid.
	if (reload)
		ReloadResource(object->name);
}

// The caches are tried in turn and the first that holds the name decides what is reloaded; a name
// in none of them does nothing.
void RenderSystem::reload_now(const std::string &name) {
	// Emptying an object that its first load is still filling would race that job: the reload
	// then follows the job instead.
	if (std::shared_ptr<RenderGeometry> geometry = render_geometries.Get(name)) {
		if (defer_reload_while_loading(geometry.get()))
			return;
		// Emptied and refilled in place, so everyone who holds the geometry sees the new contents
		// without looking it up again. The loading runs directly here, since this is already a
		// job.
		geometry->Free();
		LoadRenderGeometryJob(*this, geometry, name);
		return;
	}
	if (std::shared_ptr<RenderMaterial> material = render_materials.Get(name)) {
		if (defer_reload_while_loading(material.get()))
			return;
		material->Free();
		LoadRenderMaterialJob(*this, material, name);
		return;
	}
	if (std::shared_ptr<SurfaceShader> surface = surface_shaders.Get(name)) {
		if (defer_reload_while_loading(surface.get()))
			return;
		surface->Free();
		const std::string source = g_file_system ? g_file_system->FileToString(name) : std::string();
		if (!source.empty())
			LoadSurfaceShaderJob(*this, surface, name, source);
	}
}

void RenderSystem::FinishResourceReload() {
	// Queued behind the reloads, on the same thread.
	run_job([this] {
		if (renderer)
			renderer->SetDefaultRenderStates();
		debug("Done reloading resources");
	}, 0);
}

// Answers how many objects were removed from the three caches together.
uint32_t RenderSystem::PurgeCaches() {
	uint32_t removed = surface_shaders.Purge();
	removed += render_geometries.Purge();
	removed += render_materials.Purge();
	return removed;
}

// Only the caches' own references go. An object held elsewhere lives on but is no longer found by
// name, so the next cached load of that name makes a new one.
void RenderSystem::ClearCaches() {
	render_geometries.Clear();
	render_materials.Clear();
	surface_shaders.Clear();
}

} // namespace qn
