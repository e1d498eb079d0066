#pragma once

#include "engine/render/render_pass.h"
#include "engine/render/render_primitive.h"
#include "engine/render/render_state_cache.h"
#include "engine/render/resource_cache.h"
#include "engine/render/textured_quad_batcher.h"
#include "engine/renderer/vertex_layout.h"
#include "foundation/color.h"
#include "foundation/frustum.h"
#include "foundation/matrix4.h"
#include "foundation/matrix44.h"
#include "foundation/rect.h"
#include "foundation/signal.h"
#include "foundation/vector2.h"
#include "picture/font_engine.h"
#include "reflection/document.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qn {

class Component;
class CustomRenderPrimitive;
class Geometry;
class GpuShader;
class LightSystem;
class Renderable;
class Node;
class RenderGeometry;
class RenderMaterial;
class Scene;
class SurfaceShader;
struct Material;
struct Shader;
class Renderer;
class Texture;
class TypeRegistry;
struct GpuBuffer;
struct RasterFont;
struct RenderTarget;
// Forward lighting and shadow maps.
class LightSystem;
class Renderable;
class task_set;
struct LightEntry;

// The view of a frame: saved and restored around drawing from another view.
struct ViewState {
	Rect viewport;
	Rect clipping_rect;
	Matrix4 view;          // the camera's world matrix
	Matrix4 previous_view;
	Matrix44 projection;
	FrustumPlanes frustum;
	int32_t view_flag = 0;
};

// What one frame drew; the counters are zeroed when a frame starts.
struct RenderStats {
	int64_t frame_start = 0; // time_now at the start of the frame
	uint32_t primitives_drawn = 0;
	uint32_t lines_drawn = 0;
	uint32_t triangles_drawn = 0;
	uint32_t instanced_batch_count = 0;
	uint32_t instanced_batch_size = 0; // instances drawn in batches
};

enum RenderTechnique : int32_t { TechniqueForward = 0, TechniqueDeferred = 1 };

// The core shaders, by index.
enum CoreShader : uint32_t {
	CoreShaderSingleTexture2D = 0,
	CoreShaderSingleTextureColor = 1,
	CoreShaderSingleTexture = 2,
	CoreShaderSingleColor = 3,
	CoreShaderSimple = 4,
	CoreShaderAmbient = 5,
	CoreShaderPointLight = 6,
	CoreShaderPointLightShadow = 7,
	CoreShaderSpotLight = 8,
	CoreShaderSpotLightShadow = 9,
	CoreShaderLinearLight = 10,
	CoreShaderLinearLightShadow = 11,
	CoreShaderFog = 12,
	CoreShaderCount = 13,
};

// The path of each core shader.
const char *GetCoreShaderPath(uint32_t index);

// The one render system: the renderer, the core shaders, the frame targets and textures, the
// buffers of immediate drawing, the environment values of the frame, the view state, the state
// cache, the frame's primitive lists and the signals around a frame. Constructing it makes it
// the render system of the process (g_render_system); only one may exist at a time.
class RenderSystem {
public:
	RenderSystem();
	RenderSystem(const RenderSystem &) = delete;
	RenderSystem &operator=(const RenderSystem &) = delete;
	// Frees, then stops being the render system of the process.
	virtual ~RenderSystem();

	// Takes the renderer, loads the core shaders (5-12 only with `support_3d`), makes the frame
	// targets (the 3D ones, the shadow map and the frame textures only with `support_3d`) and
	// the buffers of immediate drawing. Always true.
	bool Initialize(std::shared_ptr<Renderer> renderer, bool support_3d);
	// Releases the GPU objects and the renderer once every pending program compilation has
	// finished. Virtual so that tests can see where shut-down runs it.
	virtual void Free();

	// --- view and settings ---
	void SetView(const Matrix4 &view, const Matrix4 &previous_view, const Matrix44 &projection, int32_t flag);
	void SetView(const Matrix4 &view, const Matrix44 &projection, int32_t flag);
	ViewState GetViewState() const;
	void SetViewState(const ViewState &state);
	// The viewport's size over the internal resolution: the UV range of the frame textures that
	// full-screen passes sample.
	Vector2 GetViewportUVScale() const;
	void SetInternalResolution(IntVector2 size);
	// 1 to 15 samples; applied at the next SetRenderTechnique.
	void SetAASampleCount(int samples);
	int GetAASampleCount() const { return int((render_flags >> 8) & 15); }
	int GetFxScale() const { return int(render_flags & 15); }
	// (Re)makes the frame textures for the technique and attaches them to the frame targets.
	void SetRenderTechnique(int32_t technique, bool float_colour);
	void CreateShadowMaps(uint16_t size);
	void ReleaseShadowMapTexture() { shadow_map.reset(); }
	void LogRenderCapabilities();
	// Writes the box indices (72 bytes) and the eight corners of a spot light's frustum (96
	// bytes) into the buffers and answers 36; 0 and nothing written for any other node.
	unsigned BuildSpotLightVolume(const Node &node, GpuBuffer &index_buffer, GpuBuffer &vertex_buffer);

	// --- state cache and engine values ---
	// The render states of a surface for a sequence (with or without a light bound).
	static void ApplySurfaceRenderState(Renderer &renderer, int32_t surface_flags, uint8_t sequence,
		bool light_bound);
	// Clock, resolution, fog, camera and transformation values of the bound shader.
	void SetShaderEngineValues();

	// --- immediate drawing (16-bit indices) ---
	void DrawLines(unsigned count, const Vector3 *positions, const Color *colors, const Vector2 *uvs,
		const Texture *texture, const uint16_t *indices, unsigned vertex_count);
	void DrawTriangles(unsigned count, const Vector3 *positions, const Color *colors, const Vector2 *uvs,
		const Texture *texture, const uint16_t *indices, unsigned vertex_count);
	void DrawSprites(unsigned count, const Vector3 *positions, const Texture *texture, const Color *colors,
		const float *sizes, float size);
	// A screen quad with the bound shader; positions in 0..1 of the viewport.
	void DrawQuad(float s0, float t0, float s1, float t1, float x0, float y0, float x1, float y1);
	void DrawFullscreenQuad(const Vector2 &uv_scale);
	bool BindImmediateShader(bool with_color);
	bool BindImmediateTextureShader(bool with_color, const Texture &texture);

	// --- resource caches ---
	// Lookups by name (a file's path), under the cache's mutex.
	std::shared_ptr<RenderGeometry> GetRenderGeometry(const std::string &name);
	std::shared_ptr<RenderMaterial> GetRenderMaterial(const std::string &name);
	std::shared_ptr<SurfaceShader> GetSurfaceShader(const std::string &name);
	bool HasRenderGeometry(const std::string &name);
	bool HasRenderMaterial(const std::string &name);
	bool HasSurfaceShader(const std::string &name);

	// The loads return the object at once, pending, and fill it in a job on the task system's
	// last worker; a cached object is returned as it is, whatever its state, and not loaded
	// again. Empty when no file has that path. Without `use_cache` a new object is made and
	// loaded every time, and the cache is left alone.
	std::shared_ptr<RenderGeometry> LoadGeometry(const std::string &path, bool use_cache = true);
	std::shared_ptr<RenderGeometry> LoadGeometryFromString(const std::string &name, const std::string &text,
		DocumentFormat format, bool use_cache = true);
	std::shared_ptr<RenderMaterial> LoadMaterial(const std::string &path, bool use_cache = true);
	std::shared_ptr<RenderMaterial> LoadMaterialFromString(const std::string &name, const std::string &text,
		DocumentFormat format, bool use_cache = true);
	// Empty, with an error line, for a file whose text is empty.
	std::shared_ptr<SurfaceShader> LoadSurfaceShader(const std::string &path, bool use_cache = true);
	std::shared_ptr<SurfaceShader> LoadSurfaceShaderFromSource(const std::string &name, const std::string &source,
		bool use_cache = true);
	// Built at once on the calling thread, by the asset's name; empty for an empty asset.
	std::shared_ptr<RenderGeometry> CreateRenderGeometry(const std::shared_ptr<Geometry> &geometry,
		bool use_cache = true);
	std::shared_ptr<RenderMaterial> CreateRenderMaterial(const std::shared_ptr<Material> &material,
		bool use_cache = true);

	// Empties the first cached resource of that name (geometries, then materials, then surface
	// shaders) and loads it again from its file. A frame may be drawing the resource, and
	// frames are drawn on the render thread (task worker 0), so the reload runs there, between
	// two tasks: at once when called on that thread or without a task system, queued otherwise.
	void ReloadResource(const std::string &name);
	// After a batch of reloads: the renderer's default states again (on the render thread too).
	void FinishResourceReload();
	// Removes every cached resource that nothing else holds (a job still filling one holds it);
	// answers how many went.
	uint32_t PurgeCaches();
	// Empties the geometry, material and surface-shader caches, in that order.
	void ClearCaches();

	// --- frame drawing ---
	// Opens a frame: remembers the bound target as the output, resets the state cache and the
	// statistics, steps the clock by 16 ms and, in the forward technique, binds and clears the
	// frame target. Always true.
	bool BeginDrawFrame();
	// Culls the renderables into the frame's lists and draws them lit, forward or deferred. The
	// light system is the scene's; the lit paths ask it for lights through
	// g_scene_render_hooks.visible_lights.
	void DrawRenderables(const std::vector<std::shared_ptr<Renderable>> &renderables, LightSystem &light_system);
	// The opaque primitives drawn once with one pass's programs, over a grey clear.
	void DrawRenderPassShader(const std::vector<std::shared_ptr<Renderable>> &renderables, RenderPass::Pass pass);
	// Picking ids into `target`; false, with nothing drawn, when the target is incomplete.
	bool DrawRenderablesPicking(const std::vector<std::shared_ptr<Renderable>> &renderables,
		const std::shared_ptr<RenderTarget> &target);
	// Each node of the scene with a Transform and an Object's geometry, in order, drawn with
	// DrawGeometrySimple under the node's model and previous model matrices; no lists, culling,
	// sorting or materials. Reads the scene through g_scene_render_hooks.for_each_scene_geometry.
	void DrawSceneSimple(const Scene &scene);
	// Every display list of the geometry as triangles with the bound shader; no materials.
	void DrawGeometrySimple(const RenderGeometry &geometry);
	// The records of the context's sequence, then that sequence's custom primitives.
	void DrawPrimitiveList(const RenderPrimitiveLists &lists, const RenderPass &context);
	void DrawCustomPrimitives(const std::shared_ptr<CustomRenderPrimitive> *primitives, unsigned count,
		const RenderPass &context);
	// Pushes every renderable that `planes` may see; the camera pair chooses levels of detail.
	void CullAndPushRenderables(const std::vector<std::shared_ptr<Renderable>> &renderables,
		const FrustumPlanes &planes, const Matrix4 &view, const FrustumPlanes &camera_planes,
		const Matrix4 &camera_view, RenderPrimitiveLists &lists);
	void EmitEndRenderPassSignal(RenderPass::Pass pass);
	void ResolveMultisampleTarget();
	// Each enabled "PostProcess" component in turn, ping-ponging between the compose textures.
	void ApplyPostProcesses(const std::vector<std::shared_ptr<Component>> &components);
	// Puts the frame's colour on the output target (blit) or the output surface (quad).
	void EndDrawFrame();
	// The lit paths DrawRenderables hands the frame's lists to; defined beside the rest of
	// each technique (forward_lighting.cpp, deferred_lighting.cpp).
	void DrawPrimitiveListsForward(const std::vector<std::shared_ptr<Renderable>> &renderables,
		LightSystem &light_system, RenderPrimitiveLists &lists);
	void DrawPrimitiveListsDeferred(const std::vector<std::shared_ptr<Renderable>> &renderables,
		LightSystem &light_system, RenderPrimitiveLists &lists);


	// --- forward lighting and shadow maps ---
	// One sequence lit forward: the base pass without lights, then each visible light's
	// contribution added on top. Every light's culling and shadow casters are collected on the
	// task system while the base pass draws.
	void DrawPrimitivesForward(const std::vector<std::shared_ptr<Renderable>> &renderables,
		LightSystem &light_system, RenderPrimitiveLists &lists, RenderPass::Sequence sequence);
	// The lights of DrawPrimitivesForward in order, each once its culling is done: its shadow
	// map when the entry says so, then its pass over what it reaches. Waits for every light's
	// tasks, also those of lights that reach nothing.
	void DrawLightContributionForward(RenderPass::Sequence sequence, const std::vector<std::shared_ptr<Node>> &lights,
		std::vector<LightEntry> &entries);
	// Resizes the light's splits to its model's count, empties their lists and computes their
	// tiles and matrices; with `cast`, starts one task per split in `set` that collects the
	// split's casters from `renderables` (wait for the set before DrawShadowMap). False when the
	// light cannot have a shadow map: no light or an unknown model, or a linear light whose
	// shadow range is not positive (its splits are then finite and empty).
	bool BuildShadowFrustumPrimitiveLists(const std::shared_ptr<const std::vector<std::shared_ptr<Renderable>>> &renderables,
		const std::shared_ptr<Node> &light, bool cast, const std::shared_ptr<task_set> &set);
	// Every split of the light into its tile of the shadow map, then empties their lists. Leaves
	// no target bound: the caller binds its own again.
	void DrawShadowMap(const Node &light, const std::shared_ptr<RenderTarget> &target);



	// --- deferred lighting ---
	// Ambient, then each visible light added into the compose target from the G-buffer, nearest
	// first; a shadowed light has its shadow map drawn first, after every caster task of its set
	// has finished.
	void DrawLightsDeferred(const std::vector<std::shared_ptr<Renderable>> &renderables, LightSystem &light_system);
	// The framebuffer-dependent sequence drawn forward when it holds anything (no feedback copy
	// in this technique); the end of pass 2 is signalled either way.
	void DrawFramebufferDependentDeferred(const std::vector<std::shared_ptr<Renderable>> &renderables,
		LightSystem &light_system, RenderPrimitiveLists &lists);
	// The light passes bind the light's values and the engine values with their shader, and draw
	// nothing when the shader cannot be bound. A point or spot light without range covers the
	// screen; otherwise its volume is drawn where the light is, from inside with the far faces.
	// `shadowed`: the light's shadow map was drawn this frame and its splits are current.
	void DrawPointLightDeferred(const std::shared_ptr<Node> &light, bool shadowed);
	void DrawSpotLightDeferred(const std::shared_ptr<Node> &light, bool shadowed);
	void DrawLinearLightDeferred(const std::shared_ptr<Node> &light, bool shadowed);
	// A quad far beyond the screen's edges at the far plane, depth test always, with `shader`
	// and, when given, the light's values.
	void DrawScreenCoveringQuad(const std::shared_ptr<GpuShader> &shader, const std::shared_ptr<Node> &light = {});
	// The ambient and fog passes over the G-buffer; the fog pass only with a fog near distance
	// above 0.
	void DrawAmbientDeferred();
	void DrawFogDeferred();
	// Binds a deferred pass's shader, the G-buffer textures, the engine values (identity model)
	// and, when given, the light's values; false, nothing bound, when the shader cannot be.
	bool BindDeferredPass(const std::shared_ptr<GpuShader> &shader, const Node *light);


	// --- members ---
	FontEngine font_engine;
	std::shared_ptr<Renderer> renderer;
	TexturedQuadBatcher quad_batcher;
	std::shared_ptr<RasterFont> default_font; // the default font at size 12 on 512 pages, margin 2

	IntVector2 internal_resolution{0, 0}; // 0 x 0 until the first SetRenderTechnique resolves it
	RenderStateCache state_cache;

	// Environment values of the frame, written by its caller.
	float fog_near = 0.f;
	float fog_far = 0.f;
	Color fog_color{0.f, 0.f, 0.f, 1.f};
	bool clear_color_flag = true;
	bool clear_depth_flag = true;
	Color clear_color{0.f, 0.f, 0.f, 1.f};
	Color ambient_color{0.f, 0.f, 0.f, 1.f}; // colour times intensity
	bool assume_continuous_normals = true;

	// Frame targets and textures.
	std::shared_ptr<RenderTarget> frame_target;
	std::shared_ptr<RenderTarget> multisample_target; // the G-buffer target with the deferred technique
	std::shared_ptr<RenderTarget> compose_target;
	std::shared_ptr<RenderTarget> feedback_target;
	std::shared_ptr<RenderTarget> post_process_target;
	std::shared_ptr<Texture> t_compose[2];
	std::shared_ptr<Texture> t_depth, t_color_aa, t_depth_aa, t_color_read, t_depth_read;
	std::shared_ptr<Texture> t_gbuffer[4];
	std::shared_ptr<RenderTarget> frame_output_target;
	std::shared_ptr<Texture> color_source;

	std::shared_ptr<GpuShader> core_shaders[CoreShaderCount];

	Signal<void(RenderSystem &)> frame_started_signal;
	Signal<bool(RenderSystem &)> bind_frame_target_signal; // any true: the frame target is not bound
	Signal<bool(RenderSystem &)> clear_frame_signal;       // any true: the frame is not cleared
	Signal<void(RenderSystem &)> frame_cleared_signal;
	Signal<void(RenderSystem &)> renderables_drawn_signal;
	Signal<void(RenderSystem &, RenderPass::Pass)> end_render_pass_signal;
	Signal<void(RenderSystem &)> frame_complete_signal;
	// Each true flips the post-process ping-pong once.
	Signal<bool(RenderSystem &, const RenderPrimitiveLists &, const std::shared_ptr<RenderTarget> &,
		const std::shared_ptr<Texture> &, const std::shared_ptr<Texture> &)>
		post_process_signal;

	RenderPrimitiveLists primitive_lists;

	std::atomic<int32_t> initialised{0};
	// Surface-shader programs handed to the renderer and not compiled yet; Free waits for 0.
	std::atomic<int32_t> pending_compilations{0};
	// Load jobs and reloads queued or running; they reach this object, so Free waits for 0 too.
	std::atomic<int32_t> pending_jobs{0};

	uint16_t shadow_map_size = 1024;
	uint32_t shadow_map_flags = 1; // bit 0: shadow maps supported
	// Bits 0-3 the effect scale (vFxScale), 4-7 a field read by nothing here, 8-11 the
	// antialiasing sample count.
	uint32_t render_flags = 0x112;
	RenderStats stats;
	int32_t technique = TechniqueForward;
	int64_t frame_clock = 0; // nanoseconds, advanced per frame

	// Position (3 floats), colour (4 normalised bytes), UV (2 normalised 16-bit values): 20 bytes.
	VertexLayout immediate_vertex_layout;

	std::shared_ptr<GpuBuffer> quad_index_buffer;
	std::shared_ptr<GpuBuffer> quad_vertex_buffer;
	std::shared_ptr<GpuBuffer> box_index_buffer;
	std::shared_ptr<GpuBuffer> immediate_index_buffer;
	std::shared_ptr<GpuBuffer> immediate_vertex_buffer;
	std::shared_ptr<GpuBuffer> instance_buffer;

	std::shared_ptr<RenderTarget> shadow_map_target;
	std::shared_ptr<Texture> shadow_map;

	int32_t view_flag = 0;
	FrustumPlanes frustum;

	ResourceCache<RenderMaterial> render_materials;
	ResourceCache<RenderGeometry> render_geometries;
	ResourceCache<SurfaceShader> surface_shaders;

private:
	// The reload itself, on the render thread.
	void reload_now(const std::string &name);
	// Runs `job` on the task worker of `affinity`, counted in pending_jobs until it ended.
	void run_job(std::function<void()> job, int8_t affinity);
	// Runs a load job on the last worker, noting the object as being filled until it ends.
	void run_load_job(const GpuResource *object, std::function<void()> job);
	// Whether a load job still fills the object; if so, its reload is left to the job's end.
	bool defer_reload_while_loading(const GpuResource *object);
	void finish_load_job(const GpuResource *object);

	// Objects a load job is filling, each with whether a reload waits for that job.
	std::mutex loads_mutex;
	std::map<const GpuResource *, bool> loads_in_flight;

	// The shadow map, or a texture that binds nothing where there is none.
	const Texture &shadow_map_or_none();
	bool bind_immediate(uint32_t shader, const Texture *texture);
	void draw_immediate(GpuPrimitiveType primitive, unsigned per_item, unsigned count, const Vector3 *positions,
		const Color *colors, const Vector2 *uvs, const Texture *texture, const uint16_t *indices,
		unsigned vertex_count);

	std::shared_ptr<Texture> no_shadow_map;
};

// The single render system; null while none exists.
extern RenderSystem *g_render_system;

// The 16-bit indices of the quad (two triangles over corners 0..3) and of a box over its 8
// corners.
extern const uint16_t kQuadIndices[6];
extern const uint16_t kBoxIndices[36];

// Declares the render system's types (engine/render/render_types.cpp).
void declare_render_system_types(TypeRegistry *registry);

// Attaches the serializers that store a shared render geometry or material as its path.
void declare_render_data_serializers(TypeRegistry *registry);

} // namespace qn
