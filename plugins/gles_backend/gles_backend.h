#pragma once

// The OpenGL renderer back-end: qn::Renderer over OpenGL 3.3 core contexts made through EGL.
// Every operation runs on the render thread with the root context current, except
// UpdateTexture, whose upload runs on the back-end's worker thread "EGL worker" with a second
// context that shares objects with the root one.

#include "engine/renderer/gpu_buffer.h"
#include "engine/renderer/gpu_shader.h"
#include "engine/renderer/render_target.h"
#include "engine/renderer/renderer.h"
#include "engine/shader/shader_builtins.h"
#include "engine/shader/shader_types.h"
#include "engine/renderer/texture.h"
#include "engine/renderer/vertex_layout.h"
#include "foundation/worker_thread.h"
#include "plugins/gles_backend/gl_context.h"
#include "plugins/gles_backend/gl_functions.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qn {

class GlesBackend;
struct NativeTextureLayout;

// The back-end's texture: a GL texture object, or a multisample render buffer.
class EglTexture : public Texture {
public:
	explicit EglTexture(std::string name) : Texture(std::move(name)) {}

	uint16_t GetWidth() const override { return width; }
	uint16_t GetHeight() const override { return height; }
	uint8_t GetBitsPerPixel() const override;
	uintptr_t GetNativeHandle() const override { return gl_name; }

	uint32_t gl_name = 0;              // texture name, or render-buffer name; 0 = none
	GLenum target = GL_TEXTURE_2D;     // 0 after FreeTexture
	uint16_t width = 0;
	uint16_t height = 0;
	GLenum internal_format = 0;
	GLenum format = 0;
	GLenum type = 0;
	bool is_texture = false;           // false: a multisample render buffer
	bool has_mipmaps = false;
};

struct EglBuffer : GpuBuffer {
	uint32_t gl_name = 0;
	GLenum target = 0; // GL_ELEMENT_ARRAY_BUFFER or GL_ARRAY_BUFFER
	GLenum usage = 0;  // GL_STATIC_DRAW or GL_STREAM_DRAW
	uint32_t size = 0;
	std::vector<uint8_t> shadow; // the mapped copy between MapBuffer and UnmapBuffer
};

struct EglRenderTarget : RenderTarget {
	uint32_t framebuffer = 0;
	// What the framebuffer's own state is known to be, as long as `known_epoch` is the back-end's
	// framebuffer_epoch: the colour count its draw buffers were set for, and whether its depth
	// attachment is empty. A target bound pass after pass then sends only its attachments.
	uint32_t known_epoch = 0;
	uint32_t draw_buffer_count = 0;
	bool depth_detached = false;
};

// A linked GL program and the locations of its built-in and declared variables.
class EglShader : public GpuShader {
public:
	explicit EglShader(std::string name);

	bool IsBuiltinUsed(uint8_t uniform_index) const override;

	uint32_t program = 0;
	int8_t attribute_locations[kBuiltinAttributeCount];
	int16_t uniform_locations[kBuiltinUniformCount];
	std::vector<int16_t> variable_locations; // one per variable of the table, in table order
	// Bit i set when the program uses built-in uniform i: the engine values of a group the
	// program does not use cost one test.
	uint64_t used_uniforms = 0;
};

class EglShaderCompiler : public GpuShaderCompiler {
public:
	bool Compile(Renderer &renderer, std::shared_ptr<GpuShader> shader, std::shared_ptr<ShaderVariableTable> variables,
		const std::string &vertex, const std::string &pixel) override;
};

// The upload thread: makes the worker context current when it starts.
class EglWorkerThread : public worker_thread {
public:
	EglWorkerThread() : worker_thread(false) {}
	// Stores the context and starts the thread.
	void Start(const GLContext &worker_context);

	GLContext context;

protected:
	void OnStart() override;
	void OnExit() override;
};

// One texture unit as the back-end last left it.
struct TextureUnitEntry {
	uint32_t name = 0; // 0 = free
	TextureUnitConfig config;
	uint64_t last_use = 0; // the back-end's bind count when the unit was last bound or hit; 0 never
};

constexpr uint32_t kTextureUnitCount = 16;

// Sampling clamped on every axis with the given filter, for textures bound by the back-end
// itself (built-in variables, the engine's own textures).
TextureUnitConfig ClampedTextureConfig(TextureFilter filter);

// The attribute arrays that one vertex layout gives under the bound program's attribute
// locations, worked out once: a vertex source set again with the same layout while the binding is
// current only replays the array pointers. The binding stops being current whenever the bound
// program, its locations or the arrays switched on may have changed; the next vertex source then
// checks the locations and switches the arrays again.
struct VertexBinding {
	struct Array {
		GLuint location;
		GLenum type;
		GLsizei stride;
		uint16_t offset; // byte offset in a vertex
		uint8_t count;
		GLboolean normalized;
	};

	// What the binding was worked out from.
	VertexLayout layout;
	int8_t locations[kBuiltinAttributeCount] = {}; // the program's, -1 where it lacks the attribute
	uint64_t stale = 1; // 0 while the binding is current
	uint8_t array_count = 0;
	uint32_t mask = 0; // the arrays the binding uses, by location
	Array arrays[VertexLayout::MaxAttributes];
};

class GlesBackend final : public Renderer {
public:
	// Target API levels: the GLSL dialect written for this back-end.
	enum : int32_t { ApiOpenGL21 = 0, ApiOpenGL33 = 1, ApiOpenGLES20 = 2 };

	explicit GlesBackend(int32_t target_api_level);
	~GlesBackend() override;

	static std::string GetTargetApiLevelName(int32_t level);

	// --- identity ---
	const char *GetName() override { return "EGL"; }
	const char *GetDescription() override { return "OpenGL 3.0/ES renderer"; }
	const char *GetVersion() override { return "1.0"; }
	void *GetNativeContext() override { return root_context.context; }

	// --- render targets ---
	std::shared_ptr<RenderTarget> NewRenderTarget() override;
	void BlitRenderTarget(const std::shared_ptr<RenderTarget> &source, const std::shared_ptr<RenderTarget> &destination,
		const Rect &source_rect, const Rect &destination_rect, bool color, bool depth) override;
	void ReadRenderTargetPixels(const std::shared_ptr<RenderTarget> &target, void *destination,
		const Rect &region) override;
	void UnsetRenderTarget() override;
	void SetRenderTarget(const std::shared_ptr<RenderTarget> &target) override;
	bool CheckRenderTarget() override;
	bool CreateRenderTarget(RenderTarget &target) override;
	void FreeRenderTarget(RenderTarget &target) override;

	// --- buffers ---
	std::shared_ptr<GpuBuffer> NewBuffer() override;
	uint32_t GetBufferSize(GpuBuffer &buffer) override;
	void *MapBuffer(GpuBuffer &buffer) override;
	void UnmapBuffer(GpuBuffer &buffer) override;
	bool UpdateBuffer(GpuBuffer &buffer, const void *data, uint32_t offset, uint32_t size) override;
	bool CreateBuffer(GpuBuffer &buffer, const void *data, uint32_t size, BufferType type, BufferUsage usage) override;
	void FreeBuffer(GpuBuffer &buffer) override;

	// --- textures ---
	std::shared_ptr<Texture> NewTexture(const std::string &name) override;
	std::shared_ptr<Texture> NewShadowMap(uint32_t width, uint32_t height, const std::string &name) override;
	std::shared_ptr<Texture> NewReservedTexture(uint32_t reserved) override;
	bool CreateTexture(Texture &texture, const void *data, uint32_t size, uint32_t width, uint32_t height,
		TextureFormat format, TextureAA aa, TextureUsage usage, bool mipmap) override;
	void FreeTexture(Texture &texture) override;
	bool LoadNativeTexture(Texture &texture, const std::string &path) override;
	const char *GetNativeTextureExtensions() override { return "dds,pvr"; }
	bool BlitTexture(Texture &texture, const void *data, uint32_t size, uint32_t width, uint32_t height, uint32_t x,
		uint32_t y) override;
	void ResizeTexture(Texture &texture, uint32_t width, uint32_t height) override;
	void UpdateTexture(const std::shared_ptr<Texture> &texture, const void *data, uint32_t size, uint32_t width,
		uint32_t height, uint32_t x, uint32_t y, uint32_t flags) override;
	bool CaptureTexture(Texture &texture, Picture &picture) override;
	void GenerateTextureMipmap(Texture &texture) override;
	void UnbindTexture(Texture &texture) override;

	// --- shaders ---
	std::shared_ptr<GpuShader> NewShader(const std::string &name) override;
	const std::shared_ptr<GpuShader> &GetShader() override { return bound_shader; }
	void FreeShader(GpuShader &shader) override;
	ShaderVariable GetShaderVariable(const std::string &name) override;
	ShaderVariable GetShaderBuiltin(uint8_t uniform_index) override;
	void SetShaderInt(const ShaderVariable &variable, const int32_t *values, uint32_t count) override;
	void SetShaderInt2(const ShaderVariable &variable, const int32_t *values, uint32_t count) override;
	void SetShaderInt3(const ShaderVariable &variable, const int32_t *values, uint32_t count) override;
	void SetShaderInt4(const ShaderVariable &variable, const int32_t *values, uint32_t count) override;
	void SetShaderUnsigned(const ShaderVariable &variable, const uint32_t *values, uint32_t count) override;
	void SetShaderUnsigned2(const ShaderVariable &variable, const uint32_t *values, uint32_t count) override;
	void SetShaderUnsigned3(const ShaderVariable &variable, const uint32_t *values, uint32_t count) override;
	void SetShaderUnsigned4(const ShaderVariable &variable, const uint32_t *values, uint32_t count) override;
	void SetShaderFloat(const ShaderVariable &variable, const float *values, uint32_t count) override;
	void SetShaderFloat2(const ShaderVariable &variable, const float *values, uint32_t count) override;
	void SetShaderFloat3(const ShaderVariable &variable, const float *values, uint32_t count) override;
	void SetShaderFloat4(const ShaderVariable &variable, const float *values, uint32_t count) override;
	void SetShaderMatrix3(const ShaderVariable &variable, const Matrix3 *values, uint32_t count) override;
	void SetShaderMatrix4(const ShaderVariable &variable, const Matrix4 *values, uint32_t count) override;
	void SetShaderMatrix44(const ShaderVariable &variable, const Matrix44 *values, uint32_t count) override;
	void SetShaderTexture(const ShaderVariable &variable, const Texture &texture) override;

	// --- engine values ---
	void SetShaderSystemBuiltins(float clock, const IntVector2 &internal_resolution, int32_t fx_scale,
		const Color &ambient, bool forward_technique, bool fog_enabled, const Color &fog_color, float fog_near,
		float fog_far, const Texture &depth_buffer) override;
	void SetShaderCameraBuiltins(const Matrix4 &view_world, float a, float b, float c, float d) override;
	void SetShaderTransformationBuiltins(const Matrix44 &projection, const Matrix4 &inverse_view, const Matrix4 &view,
		const Matrix4 *models, const Matrix4 *inverse_models, const Matrix4 &inverse_previous_view,
		const Matrix4 &previous_view, const Matrix4 *previous_models, uint32_t model_count) override;
	void SetShaderLightBuiltins(const Matrix4 &light_world, const Color &diffuse, const Color &specular, float range,
		float clip_distance, float cone_angle, float edge_angle, const Texture *projection_map,
		const Matrix4 &view_world, const Texture *shadow_map, float shadow_bias, float inverse_shadow_map_size,
		const Color &shadow_color, uint32_t slice_count, const Matrix4 *slice_views,
		const Matrix44 *slice_projections, const float *slice_distances) override;
	void SetShaderSkeletonBuiltins(uint32_t bone_count, const Matrix4 *bones, const Matrix4 *previous_bones,
		const uint16_t *bone_indices) override;
	void SetShaderPickingIdBuiltins(uint32_t picking_id) override;
	void SetShaderValues(const std::vector<ShaderValue> &values, const std::vector<ShaderValue> *overrides) override;

	TypeValue GetCapability(Capability capability) override;

	// --- render states ---
	void SetFillMode(FillMode mode) override;
	void SetCullFace(CullFace face) override;
	void EnableCulling(bool enable) override;
	void SetDepthFunc(DepthFunc function) override;
	void EnableDepthTest(bool enable) override;
	void EnableDepthWrite(bool enable) override;
	void SetBlendFunc(BlendFunc source, BlendFunc destination) override;
	void EnableBlending(bool enable) override;
	void EnableAlphaToCoverage(bool enable) override;
	void SetColorMask(bool red, bool green, bool blue, bool alpha) override;

	// --- sources and programs ---
	void SetIndexSource(const GpuBuffer &buffer) override;
	void ResetIndexSource() override;
	void SetVertexSource(const GpuBuffer &buffer, const VertexLayout &layout) override;
	bool SetShader(const std::shared_ptr<GpuShader> &shader) override;
	void SetPolygonDepthOffset(float slope_factor, float constant) override;
	bool ConvertShaderSource(Shader &program, std::string &vertex, std::string &pixel) override;

	// --- output surfaces ---
	Surface NewOutputSurface(const Window &window) override;
	void SetOutputSurface(const Surface &surface) override;
	void DestroyOutputSurface(Surface surface) override;
	Surface NewOffscreenOutputSurface(int32_t width, int32_t height) override;
	uintptr_t GetOutputSurfaceNativeHandle(const Surface &surface) override { return surface.window; }
	IntVector2 GetOutputSurfaceSize() override;
	bool HasOutputSurfaceFocus() override;

	bool OpenBackend(bool debug) override;
	void CloseBackend() override;

	// --- clipping and viewport ---
	void EnableClipPlane(int32_t index) override;
	void DisableClipPlane(int32_t index) override;
	void SetClipPlane(int32_t index, float a, float b, float c, float d) override;
	void DisableClippingRect() override;
	void SetClippingRect(const Rect &rect) override;
	Rect GetClippingRect() override { return clipping_rect; }
	void SetViewport(const Rect &rect) override;
	Rect GetViewport() override { return viewport; }

	// --- drawing ---
	void Clear(Color color, float depth, ClearFlags flags) override;
	void DrawElements(GpuPrimitiveType primitive, uint32_t index_count, IndexType index_type,
		uint32_t first_index) override;
	void DrawElementsInstanced(uint32_t instance_count, const GpuBuffer &instances, GpuPrimitiveType primitive,
		uint32_t index_count, IndexType index_type) override;
	void DrawFrame() override;
	void ShowFrame() override;
	void SetSwapInterval(int32_t interval) override;
	bool CaptureFramebuffer(Picture &picture) override;
	void InvalidateStateCache() override;
	void BeginDebugGroup(const std::string &name) override;
	void EndDebugGroup() override;

	// --- inside the back-end ---

	// Binds the texture on a unit of the cache (a hit costs no GL call) and returns the unit.
	uint32_t BindTextureUnit(GLenum target, GLuint texture, bool mipmapped, const TextureUnitConfig *config);
	// Binds an engine texture (depth buffer, shadow or projection map) with clamped linear sampling.
	uint32_t BindEngineTexture(const Texture &texture);
	// Forgets units 0 to count - 1 (count 0: all of them).
	void ResetTextureUnits(uint32_t count);
	// To be called after the bound program, a program's attribute locations or the arrays switched
	// on changed other than through SetShader and SetVertexSource: the next vertex source checks
	// them again.
	void ForgetVertexBinding() { vertex_binding.stale = 1; }
	// Native texture files into the texture; false when the file is not of that kind or cannot be
	// taken whole.
	bool LoadDDSTexture(EglTexture &texture, const std::string &path);
	bool LoadPVRTexture(EglTexture &texture, const std::string &path);
	bool KeepUploadedImages(EglTexture &texture, const NativeTextureLayout &layout, const char *kind,
		const std::string &path);
	// Whether a region of width x height at (x, y) with `size` bytes fits the texture.
	static bool ValidateTextureRegion(const Texture &texture, uint32_t width, uint32_t height, uint32_t x, uint32_t y,
		uint32_t size);
	// Takes one GL error and logs it as a warning with the file and line.
	static void CheckGLError(const char *file, uint32_t line);
	static void APIENTRY OnGLDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
		const GLchar *message, const void *user);

	// Called with the entry points right after they were loaded in OpenBackend, before the back-end
	// calls any of them (tests and benchmarks point entries elsewhere here).
	std::function<void(GlFunctions &)> on_gl_functions_loaded;

	int32_t target_api_level = ApiOpenGL33;
	GLContext root_context;
	std::shared_ptr<GpuShader> bound_shader; // changed only through RememberBoundShader
	uint32_t enabled_attribute_mask = 0;
	VertexBinding vertex_binding; // the last vertex source's arrays
	// bound_shader.get(), or while no program is bound an address that no program has: SetShader
	// compares this alone.
	const void *bound_program = NoProgramBound();
	std::array<TextureUnitEntry, kTextureUnitCount> texture_units;
	uint64_t texture_bind_count = 0; // BindTextureUnit calls so far, the units' use stamps
	// Framebuffer state that render targets recorded under another value is not trusted; starts
	// at 1 so that a new target (epoch 0) sends everything.
	uint32_t framebuffer_epoch = 1;
	uint32_t vertex_array = 0;
	EglWorkerThread worker;
	uint32_t bound_framebuffer = 0;

	GlFunctions gl; // the root context's entry points; the worker context uses the same ones

private:
	// SetShader for another program than the bound one, or for none: keeps it as the bound one
	// and binds it.
	[[gnu::noinline]] bool SwitchShader(const std::shared_ptr<GpuShader> &shader);
	// Keeps the shader (or none) as the bound one; the vertex binding follows its locations.
	void RememberBoundShader(const std::shared_ptr<GpuShader> &shader);
	// Lets go of the programs kept by recent_shaders.
	void ForgetRecentShaders();
	static const void *NoProgramBound();
	// SetVertexSource when the binding is not current or not of that layout: works the binding out
	// again when the layout or the program's locations differ from it, then switches the arrays.
	[[gnu::noinline]] void SetVertexSourceAgain(const GpuBuffer &buffer, const VertexLayout &layout);
	// Switches the vertex attribute arrays on and off until exactly those of the mask are on.
	void SwitchAttributeArrays(uint32_t mask);
	void AttachTexture(GLenum attachment, const std::shared_ptr<Texture> &texture);

	// The programs bound last before the bound one. A sorted list switches among a few programs
	// on nearly every draw; taking one back from here swaps references instead of counting them
	// up and down (each count an atomic operation that waits for every store before it). They
	// are kept alive until pushed out by newer ones or the state cache is invalidated.
	std::array<std::shared_ptr<GpuShader>, 8> recent_shaders;
	uint32_t next_recent_shader = 0; // the slot a program not found among them replaces

	// projection * view for the last pair sent, and its inverse once asked for: every draw sends
	// products of them while they change once per view.
	struct ViewProjection {
		Matrix44 projection;
		Matrix4 view;
		Matrix44 product;
		alignas(16) float product_columns[16]; // the product in GL's layout
		Matrix44 inverse;
		bool valid = false;
		bool has_inverse = false;
	} view_projection;
	// The cached product for these matrices, made again when they differ from the last ones.
	const Matrix44 &ViewProjectionOf(const Matrix44 &projection, const Matrix4 &view);
};

// The back-ends alive now, in order of construction.
std::vector<GlesBackend *> GetLiveGlesBackends();
// Closes every live back-end and empties the list; the back-ends stay with their owners.
void CloseLiveGlesBackends();

} // namespace qn
