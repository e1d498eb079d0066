#pragma once

#include "engine/renderer/gpu_buffer.h"
#include "engine/renderer/gpu_resource.h"
#include "engine/renderer/gpu_shader.h"
#include "engine/renderer/render_target.h"
#include "engine/renderer/surface.h"
#include "engine/renderer/texture.h"
#include "engine/renderer/vertex_layout.h"
#include "foundation/color.h"
#include "foundation/matrix3.h"
#include "foundation/matrix4.h"
#include "foundation/matrix44.h"
#include "foundation/rect.h"
#include "foundation/signal.h"
#include "foundation/vector2.h"
#include "foundation/vector3.h"
#include "platform/window/window.h"
#include "reflection/type_value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qn {

class Picture;
struct Shader;
struct ShaderValue;

enum GpuPrimitiveType : uint8_t {
	GpuPrimitiveLines = 0,
	GpuPrimitiveTriangles = 1,
	GpuPrimitivePoints = 2,
};

enum IndexType : uint8_t {
	IndexUByte = 0,  // 1 byte
	IndexUShort = 1, // 2 bytes
	IndexUInt = 2,   // 4 bytes
};

enum DepthFunc : int32_t {
	DepthNever = 0,
	DepthLess = 1,
	DepthEqual = 2,
	DepthLessEqual = 3,
	DepthGreater = 4,
	DepthNotEqual = 5,
	DepthGreaterEqual = 6,
	DepthAlways = 7,
};

enum BlendFunc : int32_t {
	BlendZero = 0,
	BlendOne = 1,
	BlendSrcAlpha = 2,
	BlendOneMinusSrcAlpha = 3,
	BlendDstAlpha = 4,
	BlendOneMinusDstAlpha = 5,
};

// Other values are ignored.
enum FillMode : int32_t { FillSolid = 0, FillWireframe = 1 };
enum CullFace : int32_t { CullFront = 0, CullBack = 1 };

// Clear flags; callers that clear everything pass 0xffff.
using ClearFlags = uint32_t;
constexpr ClearFlags ClearColor = 1;
constexpr ClearFlags ClearDepth = 2;

// Capability identifiers of Renderer::GetCapability.
using Capability = uint8_t;
constexpr Capability CapabilityFramebufferBlit = 2;    // "Bool": framebuffer blit and multisample render buffers
constexpr Capability CapabilitySpareFlag = 3;          // "Bool": answered by no back-end of this engine
constexpr Capability CapabilityMaxAnisotropy = 4;      // "Int"

// Flag bit of Renderer::UpdateTexture: the data stays valid until the upload is done and is not
// copied.
constexpr uint32_t UpdateTextureKeepData = 1;

// The abstract GPU renderer: everything that draws talks to the GPU through these operations.
// A back-end derives from it and implements the pure ones; the base keeps what every back-end
// shares. The order of the virtual operations is part of the interface (host and plug-ins share
// objects through their virtual tables): append nothing in the middle.
//
// Renderers are owned by shared pointers; every GPU object a renderer hands out keeps a weak
// link to it. Operations that touch the GPU run between Open and Close on the render thread
// (task worker 0), except UpdateTexture.
class Renderer : public std::enable_shared_from_this<Renderer> {
public:
	// Announces the new renderer through the core signal renderer_created.
	Renderer();
	Renderer(const Renderer &) = delete;
	Renderer &operator=(const Renderer &) = delete;

	// --- identity ---
	// Logs "Deleting renderer" and announces the renderer's end through renderer_destroyed. Does
	// not close the back-end: owners close a renderer before they release it.
	virtual ~Renderer();
	virtual const char *GetName() = 0;        // short back-end name
	virtual const char *GetDescription() = 0; // one line
	virtual const char *GetVersion() = 0;
	virtual void *GetNativeContext() = 0;     // the back-end's rendering context
	// Whether LoadNativeTexture reads files with the path's extension ("dds" or "pvr", any case).
	virtual bool IsNativeTextureExtension(const std::string &path);

	// --- render targets ---
	virtual std::shared_ptr<RenderTarget> NewRenderTarget() = 0;
	// Attachments 0 to count - 1 from `textures` (count at most 8), the others emptied.
	virtual void SetRenderTargetColorTextures(RenderTarget &target, const std::shared_ptr<Texture> *textures,
		uint32_t count);
	// Attachment 0 = the texture, 1 to 7 emptied, count 1.
	virtual void SetRenderTargetColorTexture(RenderTarget &target, const std::shared_ptr<Texture> &texture);
	// The depth attachment (may be empty).
	virtual void SetRenderTargetDepthTexture(RenderTarget &target, std::shared_ptr<Texture> texture);
	// Copies colour and/or depth between targets (rectangles in pixels); binds the target bound
	// before again.
	virtual void BlitRenderTarget(const std::shared_ptr<RenderTarget> &source,
		const std::shared_ptr<RenderTarget> &destination, const Rect &source_rect, const Rect &destination_rect,
		bool color, bool depth) = 0;
	// Colour attachment 0 as 8-bit blue, green, red, alpha.
	virtual void ReadRenderTargetPixels(const std::shared_ptr<RenderTarget> &target, void *destination,
		const Rect &region) = 0;
	// Draws to the output surface again; releases the bound target.
	virtual void UnsetRenderTarget() = 0;
	// Binds the target; the base keeps it as the bound target.
	virtual void SetRenderTarget(const std::shared_ptr<RenderTarget> &target) = 0;
	// Whether the bound target is complete; logs the reason otherwise.
	virtual bool CheckRenderTarget() = 0;
	virtual bool CreateRenderTarget(RenderTarget &target) = 0;
	virtual void FreeRenderTarget(RenderTarget &target) = 0;

	// --- buffers ---
	virtual std::shared_ptr<GpuBuffer> NewBuffer() = 0;
	virtual uint32_t GetBufferSize(GpuBuffer &buffer) = 0;
	// A CPU copy of the buffer's size, to be written and then sent with UnmapBuffer.
	virtual void *MapBuffer(GpuBuffer &buffer) = 0;
	virtual void UnmapBuffer(GpuBuffer &buffer) = 0;
	// Writes size bytes at offset; refuses (false, debug log) when size exceeds the buffer.
	virtual bool UpdateBuffer(GpuBuffer &buffer, const void *data, uint32_t offset, uint32_t size) = 0;
	// Frees the old GPU buffer and creates one of size bytes, filled from data when given.
	virtual bool CreateBuffer(GpuBuffer &buffer, const void *data, uint32_t size, BufferType type,
		BufferUsage usage) = 0;
	virtual void FreeBuffer(GpuBuffer &buffer) = 0;

	// --- textures ---
	// A pending texture with a render-thread deleter.
	virtual std::shared_ptr<Texture> NewTexture(const std::string &name) = 0;
	// A depth texture with depth comparison; empty on failure.
	virtual std::shared_ptr<Texture> NewShadowMap(uint32_t width, uint32_t height, const std::string &name) = 0;
	virtual std::shared_ptr<Texture> NewReservedTexture(uint32_t reserved) = 0;
	// Frees the old GPU object, creates storage of that size and format and uploads data when
	// given; render targets and multisampled textures get no mipmaps. Ready on success.
	virtual bool CreateTexture(Texture &texture, const void *data, uint32_t size, uint32_t width, uint32_t height,
		TextureFormat format, TextureAA aa, TextureUsage usage, bool mipmap) = 0;
	// Frees the GPU object; the texture becomes pending.
	virtual void FreeTexture(Texture &texture) = 0;
	// Loads a file in a GPU-native format straight into the texture.
	virtual bool LoadNativeTexture(Texture &texture, const std::string &path) = 0;
	// The extensions LoadNativeTexture reads, comma-separated.
	virtual const char *GetNativeTextureExtensions() = 0;
	// Uploads a region at once; false when the region or the data size does not fit.
	virtual bool BlitTexture(Texture &texture, const void *data, uint32_t size, uint32_t width, uint32_t height,
		uint32_t x, uint32_t y) = 0;
	virtual void ResizeTexture(Texture &texture, uint32_t width, uint32_t height) = 0;
	// Uploads a region on the back-end's upload thread; may be called from any thread. The
	// texture is pending until done. Flags: UpdateTextureKeepData.
	virtual void UpdateTexture(const std::shared_ptr<Texture> &texture, const void *data, uint32_t size,
		uint32_t width, uint32_t height, uint32_t x, uint32_t y, uint32_t flags) = 0;
	virtual bool CaptureTexture(Texture &texture, Picture &picture) = 0;
	virtual void GenerateTextureMipmap(Texture &texture) = 0;
	virtual void UnbindTexture(Texture &texture) = 0;

	// --- shaders ---
	// A pending shader with a render-thread deleter.
	virtual std::shared_ptr<GpuShader> NewShader(const std::string &name) = 0;
	// The shader bound by SetShader.
	virtual const std::shared_ptr<GpuShader> &GetShader() = 0;
	// A program from a shader-language file; empty when the file cannot be read. With `cached`,
	// one program per path through the shader cache.
	virtual std::shared_ptr<GpuShader> LoadShader(const std::string &path, bool cached);
	// A program from shader-language text; with `cached`, one program per name.
	virtual std::shared_ptr<GpuShader> NewShaderFromSource(const std::string &name, const std::string &source,
		bool cached);
	// (Re)builds the GPU program of an existing shader from a parsed program, as tasks; the outcome
	// arrives through the shader's state.
	virtual void CreateShader(const std::shared_ptr<GpuShader> &shader, const std::shared_ptr<Shader> &program);
	// Frees the GPU program; the shader becomes pending.
	virtual void FreeShader(GpuShader &shader) = 0;
	virtual ShaderVariable GetShaderVariable(const std::string &name) = 0;
	// Built-in uniform of the bound shader by uniform index (0 = vClock).
	virtual ShaderVariable GetShaderBuiltin(uint8_t uniform_index) = 0;
	virtual void SetShaderInt(const ShaderVariable &variable, const int32_t *values, uint32_t count) = 0;
	virtual void SetShaderInt2(const ShaderVariable &variable, const int32_t *values, uint32_t count) = 0;
	virtual void SetShaderInt3(const ShaderVariable &variable, const int32_t *values, uint32_t count) = 0;
	virtual void SetShaderInt4(const ShaderVariable &variable, const int32_t *values, uint32_t count) = 0;
	virtual void SetShaderUnsigned(const ShaderVariable &variable, const uint32_t *values, uint32_t count) = 0;
	virtual void SetShaderUnsigned2(const ShaderVariable &variable, const uint32_t *values, uint32_t count) = 0;
	virtual void SetShaderUnsigned3(const ShaderVariable &variable, const uint32_t *values, uint32_t count) = 0;
	virtual void SetShaderUnsigned4(const ShaderVariable &variable, const uint32_t *values, uint32_t count) = 0;
	virtual void SetShaderFloat(const ShaderVariable &variable, const float *values, uint32_t count) = 0;
	virtual void SetShaderFloat2(const ShaderVariable &variable, const float *values, uint32_t count) = 0;
	virtual void SetShaderFloat3(const ShaderVariable &variable, const float *values, uint32_t count) = 0;
	virtual void SetShaderFloat4(const ShaderVariable &variable, const float *values, uint32_t count) = 0;
	// Matrices are sent transposed (column-major); a 3x4 matrix as a 4x4 with (0, 0, 0, 1) added.
	virtual void SetShaderMatrix3(const ShaderVariable &variable, const Matrix3 *values, uint32_t count) = 0;
	virtual void SetShaderMatrix4(const ShaderVariable &variable, const Matrix4 *values, uint32_t count) = 0;
	virtual void SetShaderMatrix44(const ShaderVariable &variable, const Matrix44 *values, uint32_t count) = 0;
	// Binds the texture on a texture unit with the variable's sampling and points the variable at it.
	virtual void SetShaderTexture(const ShaderVariable &variable, const Texture &texture) = 0;

	// --- engine values of the bound shader ---
	virtual void SetShaderSystemBuiltins(float clock, const IntVector2 &internal_resolution, int32_t fx_scale,
		const Color &ambient, bool forward_technique, bool fog_enabled, const Color &fog_color, float fog_near,
		float fog_far, const Texture &depth_buffer) = 0;
	virtual void SetShaderCameraBuiltins(const Matrix4 &view_world, float a, float b, float c, float d) = 0;
	virtual void SetShaderTransformationBuiltins(const Matrix44 &projection, const Matrix4 &inverse_view,
		const Matrix4 &view, const Matrix4 *models, const Matrix4 *inverse_models, const Matrix4 &inverse_previous_view,
		const Matrix4 &previous_view, const Matrix4 *previous_models, uint32_t model_count) = 0;
	virtual void SetShaderLightBuiltins(const Matrix4 &light_world, const Color &diffuse, const Color &specular,
		float range, float clip_distance, float cone_angle, float edge_angle, const Texture *projection_map,
		const Matrix4 &view_world, const Texture *shadow_map, float shadow_bias, float inverse_shadow_map_size,
		const Color &shadow_color, uint32_t slice_count, const Matrix4 *slice_views,
		const Matrix44 *slice_projections, const float *slice_distances) = 0;
	virtual void SetShaderSkeletonBuiltins(uint32_t bone_count, const Matrix4 *bones, const Matrix4 *previous_bones,
		const uint16_t *bone_indices) = 0;
	virtual void SetShaderPickingIdBuiltins(uint32_t picking_id) = 0;
	// Every declared variable of the bound shader from `values` (or `overrides` when given), in
	// table order; nothing when the length differs from the table's.
	virtual void SetShaderValues(const std::vector<ShaderValue> &values,
		const std::vector<ShaderValue> *overrides) = 0;

	// An empty value in the base; back-ends answer the identifiers they know.
	virtual TypeValue GetCapability(Capability capability);

	// --- render states ---
	virtual void SetFillMode(FillMode mode) = 0;
	virtual void SetCullFace(CullFace face) = 0;
	virtual void EnableCulling(bool enable) = 0;
	virtual void SetDepthFunc(DepthFunc function) = 0;
	virtual void EnableDepthTest(bool enable) = 0;
	virtual void EnableDepthWrite(bool enable) = 0;
	virtual void SetBlendFunc(BlendFunc source, BlendFunc destination) = 0;
	virtual void EnableBlending(bool enable) = 0;
	virtual void EnableAlphaToCoverage(bool enable) = 0;
	virtual void SetColorMask(bool red, bool green, bool blue, bool alpha) = 0;

	// --- sources and programs ---
	virtual void SetIndexSource(const GpuBuffer &buffer) = 0;
	virtual void ResetIndexSource() = 0;
	// Matched to the bound shader's attributes by built-in id.
	virtual void SetVertexSource(const GpuBuffer &buffer, const VertexLayout &layout) = 0;
	// Binds the program and keeps it (GetShader); answers the shader's IsReady.
	virtual bool SetShader(const std::shared_ptr<GpuShader> &shader) = 0;
	// Both 0 turns the offset off.
	virtual void SetPolygonDepthOffset(float slope_factor, float constant) = 0;
	// Translates a parsed program into the back-end's vertex and pixel source texts.
	virtual bool ConvertShaderSource(Shader &program, std::string &vertex, std::string &pixel) = 0;

	// --- output surfaces ---
	// Emits output_surface_created.
	virtual Surface NewOutputSurface(const Window &window) = 0;
	// Makes it current and sets the viewport to its client size; emits output_surface_set.
	virtual void SetOutputSurface(const Surface &surface) = 0;
	// Emits output_surface_destroyed first; no current surface when it was the current one.
	virtual void DestroyOutputSurface(Surface surface) = 0;
	// Emits output_surface_created.
	virtual Surface NewOffscreenOutputSurface(int32_t width, int32_t height) = 0;
	virtual uintptr_t GetOutputSurfaceNativeHandle(const Surface &surface) = 0;
	// Client size of the current surface; (0, 0) without one.
	virtual IntVector2 GetOutputSurfaceSize() = 0;
	virtual bool HasOutputSurfaceFocus() = 0;

	// --- the back-end's half of Open and Close ---
	virtual bool OpenBackend(bool debug) = 0;
	virtual void CloseBackend() = 0;

	// --- clipping and viewport (rectangles in pixels of the current output) ---
	virtual void EnableClipPlane(int32_t index) = 0;
	virtual void DisableClipPlane(int32_t index) = 0;
	virtual void SetClipPlane(int32_t index, float a, float b, float c, float d) = 0;
	// Clipping rectangle (-1, -1, -1, -1), no clipping.
	virtual void DisableClippingRect() = 0;
	// sx of -1 disables clipping, as DisableClippingRect.
	virtual void SetClippingRect(const Rect &rect) = 0;
	virtual Rect GetClippingRect() = 0;
	virtual void SetViewport(const Rect &rect) = 0;
	virtual Rect GetViewport() = 0;

	// --- drawing ---
	virtual void Clear(Color color, float depth, ClearFlags flags) = 0;
	virtual void DrawElements(GpuPrimitiveType primitive, uint32_t index_count, IndexType index_type,
		uint32_t first_index) = 0;
	// The instance buffer holds per instance the model and previous model matrices (4x4 each)
	// and the picking id (4 floats): 144 bytes a record.
	virtual void DrawElementsInstanced(uint32_t instance_count, const GpuBuffer &instances,
		GpuPrimitiveType primitive, uint32_t index_count, IndexType index_type) = 0;
	// Emits before_draw_frame, submits the frame's commands, emits after_draw_frame.
	virtual void DrawFrame() = 0;
	// Emits present, presents the current surface, counts the frame.
	virtual void ShowFrame() = 0;
	// 0 presents at once, 1 waits for one vertical blank.
	virtual void SetSwapInterval(int32_t interval) = 0;
	// The viewport's pixels as an RGBA32 picture, top row first.
	virtual bool CaptureFramebuffer(Picture &picture) = 0;
	// Forgets the cached GPU bindings.
	virtual void InvalidateStateCache() = 0;
	virtual void BeginDebugGroup(const std::string &name) = 0;
	virtual void EndDebugGroup() = 0;

	// --- base members ---

	// Opens the back-end and makes this the open renderer (g_renderer); true when open.
	bool Open(bool debug = false);
	// Closes the back-end; emits closed, empties the caches. Nothing happens when not open.
	void Close();
	bool IsOpen() const { return is_open; }

	// Reads capabilities 2, 3 and 4 into the capability flags and the maximum anisotropy.
	void CacheCapabilities();

	// Each Matrix4 setter stores the matrix and its inverse (exact for orthogonal axes).
	void SetViewMatrix(const Matrix4 &view);
	void SetPreviousViewMatrix(const Matrix4 &view);
	void SetModelMatrix(const Matrix4 &model);
	void SetPreviousModelMatrix(const Matrix4 &model);
	void SetProjectionMatrix(const Matrix44 &projection);
	// The model setters for draws that change the model on every primitive: most programs never
	// read the inverse, so it is left out of date (stale_inverses) until the two functions below
	// ask for it.
	void SetModelMatrixLazily(const Matrix4 &model);
	void SetPreviousModelMatrixLazily(const Matrix4 &model);
	const Matrix4 &GetInverseModelMatrix();
	const Matrix4 &GetInversePreviousModelMatrix();
	// Identity model, previous model and view, and a projection in pixels over the viewport
	// (or the given resolution) with depth -5000 to 5000; y grows upward when y_up is true.
	void Set2DMatrices(bool y_up = true);
	void Set2DMatrices(const Vector2 &resolution, bool y_up = true);
	// View, model, previous model and projection back to identity.
	void ResetMatrices();

	// Depth test on (less), culling of front faces, blending off with source alpha blending.
	void SetDefaultRenderStates();
	// One textured quad with the bound shader: triangles (p0, p1, p2) and (p0, p2, p3).
	void DrawQuad(const Vector3 &p0, const Vector3 &p1, const Vector3 &p2, const Vector3 &p3, const Vector2 &uv0,
		const Vector2 &uv1, const Vector2 &uv2, const Vector2 &uv3);
	// A pixel position of the viewport in clip coordinates.
	Vector3 ScreenPositionToClip(int32_t x, int32_t y);

	// Caches by resource name. The factory runs under the cache's mutex and must not use the cache.
	std::shared_ptr<Texture> FindCachedTexture(const std::string &name);
	std::shared_ptr<GpuShader> FindCachedShader(const std::string &name);
	std::shared_ptr<Texture> GetOrCreateCachedTexture(const std::string &name,
		const std::function<std::shared_ptr<Texture>(const std::string &)> &factory, bool &found);
	std::shared_ptr<GpuShader> GetOrCreateCachedShader(const std::string &name,
		const std::function<std::shared_ptr<GpuShader>(const std::string &)> &factory, bool &found);
	// Drops every cached texture and shader that nothing else owns; answers how many.
	size_t PurgeCaches();
	void ClearCaches();
	// Loads a cached texture or shader of that name again from its file.
	void ReloadResource(const std::string &name);

	// --- texture loading ---
	// The texture of that path, pending while tasks load it; empty when the file does not exist.
	// With `cached`, one texture per path through the texture cache.
	std::shared_ptr<Texture> LoadTexture(const std::string &path, bool cached = true);
	// Uploads the picture into the texture on the calling (render) thread; a picture format
	// without a texture format makes the texture fail.
	bool CreateTextureFromPicture(Texture &texture, const Picture &picture, TextureUsage usage, bool mipmap);
	// Shortcuts that make the object and create it in one call; the object comes back whatever
	// the creation's result.
	std::shared_ptr<Texture> NewTextureFromPicture(const std::string &name, const Picture &picture,
		TextureUsage usage, bool mipmap);
	std::shared_ptr<Texture> NewTextureWithSize(const std::string &name, uint32_t width, uint32_t height,
		TextureFormat format, TextureAA aa, TextureUsage usage, bool mipmap);
	std::shared_ptr<Texture> NewTextureWithData(const std::string &name, const void *data, uint32_t size,
		uint32_t width, uint32_t height, TextureFormat format, TextureAA aa, TextureUsage usage, bool mipmap);
	std::shared_ptr<GpuBuffer> NewBufferWithSize(uint32_t size, BufferType type, BufferUsage usage);
	std::shared_ptr<GpuBuffer> NewBufferWithData(const void *data, uint32_t size, BufferType type, BufferUsage usage);

	// --- state shared by every back-end ---
	std::string device_name; // the GPU, filled by the back-end when it opens
	std::string vendor_name;

	std::mutex texture_cache_mutex;
	std::vector<std::shared_ptr<Texture>> texture_cache; // in insertion order
	std::mutex shader_cache_mutex;
	std::vector<std::shared_ptr<GpuShader>> shader_cache;

	Signal<void(Renderer &)> opened;
	Signal<void(Renderer &)> closed;
	Signal<void(Renderer &, const Surface &)> spare_surface_signal; // nothing emits it
	Signal<void(Renderer &, const Surface &)> output_surface_created;
	Signal<void(Renderer &, const Surface &)> output_surface_set;
	Signal<void(Renderer &, const Surface &)> output_surface_destroyed;
	Signal<void(Renderer &)> before_draw_frame;
	Signal<void(Renderer &)> after_draw_frame;
	Signal<void(Renderer &)> present;

	std::shared_ptr<RenderTarget> bound_render_target;
	// The back-end keeps mipmaps on textures whose sides are not powers of two only when it is 2.
	int32_t power_of_two_mode = 2;
	// Bit 0 capability 2 (framebuffer blit and multisample render buffers), bit 1 capability 3.
	uint8_t capability_flags = 3;
	uint8_t max_anisotropy = 4;
	uint8_t spare_byte = 4;
	std::unique_ptr<GpuShaderCompiler> shader_compiler; // installed by the back-end

	std::shared_ptr<GpuBuffer> quad_index_buffer;
	std::shared_ptr<GpuBuffer> quad_vertex_buffer;
	std::shared_ptr<GpuShader> default_2d_shader;

	Surface current_output_surface; // all zero for none; kept by the back-end
	bool is_open = false;

	Matrix4 view_matrix, inverse_view_matrix;
	Matrix4 model_matrix, inverse_model_matrix;
	Matrix44 projection_matrix;
	Matrix4 previous_view_matrix, inverse_previous_view_matrix;
	Matrix4 previous_model_matrix, inverse_previous_model_matrix;
	Matrix44 previous_projection_matrix;
	// Set by the lazy model setters: bit 0 when inverse_model_matrix is out of date, bit 1 when
	// inverse_previous_model_matrix is.
	uint8_t stale_inverses = 0;

	Rect clipping_rect{-1.f, -1.f, -1.f, -1.f};
	Rect viewport{-1.f, -1.f, -1.f, -1.f};
	uint32_t frame_count = 0; // counted by ShowFrame

	// Counts the renderer among the live GPU objects of the module that made it (its code).
	GpuObjectTracker module_tracker;
};

// The open renderer, one per process, shared by the host and every plug-in (it lives in the
// host's GPU resource registry). Reads and assignments look like a plain pointer's.
class OpenRenderer {
public:
	Renderer *get() const;
	operator Renderer *() const { return get(); }
	Renderer *operator->() const { return get(); }
	OpenRenderer &operator=(Renderer *renderer);
	OpenRenderer &operator=(const OpenRenderer &other) { return *this = other.get(); }
};

extern OpenRenderer g_renderer;

// True when the calling thread is the render thread (task worker 0), or when the task system
// has no workers.
bool IsRenderThread();

// SetIndexSource, SetVertexSource, then DrawElements from index 0.
void DrawBuffers(Renderer &renderer, uint32_t index_count, const GpuBuffer &indices, const GpuBuffer &vertices,
	const VertexLayout &layout, IndexType index_type, GpuPrimitiveType primitive);

// The first job of a texture load, on the render thread: the back-end's native reader, else a
// picture decode on the last worker and the upload on the render thread.
void TextureLoadJob(const std::shared_ptr<Renderer> &renderer, const std::shared_ptr<Texture> &texture,
	const std::string &path);

// The first job of a shader build: parses the source into a program and has the renderer
// create the shader from it.
void ParseShaderJob(const std::shared_ptr<Renderer> &renderer, const std::shared_ptr<GpuShader> &shader,
	const std::string &name, const std::string &source);

// The last job of a shader build, on the render thread: the renderer's compiler builds the
// program from the two source texts; the shader ends ready or failed.
void CompileShaderJob(Renderer &renderer, const std::shared_ptr<GpuShader> &shader,
	const std::shared_ptr<Shader> &program, const std::string &vertex, const std::string &pixel);

// Mounts the engine's embedded resources on "@core/" for Open when nothing serves that prefix.
// Start-up (and a plug-in's context) install the core's mount here; null until then.
using CoreResourceMounter = bool (*)();
extern CoreResourceMounter g_core_resource_mounter;

// The file name of the default 2D shader, loaded by Open.
constexpr const char *Default2DShaderPath = "@core/shaders/single_texture_2d.isl";

} // namespace qn
