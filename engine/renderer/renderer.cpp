/*
 * Implements the part of rendering that every back-end shares: opening and closing, matrices with
 * their inverses, default states, the quad and the caches by name. Open starts the back-end first,
 * because the quad buffers and the 2D shader are made through its virtual operations, and Close
 * lets go of these before it shuts the back-end down. The open renderer's address lives in the GPU
 * resource registry and is reached through g_renderer. Each cache has its own mutex, and entries
 * taken out of a cache are released after the unlock.
 */
#include "engine/renderer/renderer.h"

#include "foundation/core_signals.h"
#include "foundation/format.h"
#include "foundation/frustum.h"
#include "foundation/log.h"
#include "foundation/string_utils.h"
#include "foundation/task_system.h"
#include "platform/crash/assert.h"
#include "files/file_system.h"
#include "files/path.h"
#include "reflection/type_registry.h"

#include <algorithm>
#include <cstring>

namespace qn {

OpenRenderer g_renderer;
CoreResourceMounter g_core_resource_mounter = nullptr;

// Loads the pointer anew at each use, so keep the result in a local where several steps must see
// the same renderer.
Renderer *OpenRenderer::get() const { return GetGpuResourceRegistry().open_renderer.load(); }

OpenRenderer &OpenRenderer::operator=(Renderer *renderer) {
	GetGpuResourceRegistry().open_renderer.store(renderer);
	return *this;
}

bool IsRenderThread() {
	task_system *system = g_task_system;
	return !system || system->worker_count.load() == 0 || system->is_worker_thread(0);
}

// The shader must be bound beforehand, because the vertex layout is matched to its attributes.
void DrawBuffers(Renderer &renderer, uint32_t index_count, const GpuBuffer &indices, const GpuBuffer &vertices,
	const VertexLayout &layout, IndexType index_type, GpuPrimitiveType primitive) {
	renderer.SetIndexSource(indices);
	renderer.SetVertexSource(vertices, layout);
	renderer.DrawElements(primitive, index_count, index_type, 0);
}

// --- lifecycle ---

Renderer::Renderer() {
	// Only the base part exists at this point: a handler may note the address, but must not call
	// back-end operations or shared_from_this yet.
	if (CoreSignals *signals = g_core_signals)
		signals->renderer_created.Emit(*this);
}

Renderer::~Renderer() {
	debug("Deleting renderer");
	// The back-end's part is already destroyed, so handlers can only forget the renderer, and
	// CloseBackend is out of reach.
	if (CoreSignals *signals = g_core_signals)
		signals->renderer_destroyed.Emit(*this);
	if (g_renderer.get() == this) {
		// Owners close a renderer before they release it; one that did not must not stay the
		// open renderer once it is gone.
		g_renderer = nullptr;
		warn("Deleting the open renderer without closing it, no renderer is open now");
	}
	is_open = false;
	// With a renderer owned by shared pointers, the weak links in the deletion functions of
	// shaders and render targets no longer lock here, so no GPU call reaches this half-destroyed
	// object.
	default_2d_shader.reset();
	quad_index_buffer.reset();
	quad_vertex_buffer.reset();
	shader_compiler.reset();
	bound_render_target.reset();
}

bool Renderer::Open(bool debug_mode) {
	if (is_open)
		return true;
	// A failed back-end leaves g_renderer and is_open untouched, so Open can be tried again.
	if (!OpenBackend(debug_mode))
		return false;

	if (g_renderer)
		g_assertion_handler("engine/renderer", 320, "qn::Renderer::Open", "!g_renderer", nullptr);
	g_renderer = this;

	debug(format("GPU renderer %1 ready on %2 by %3").arg(std::string(GetName())).arg(device_name).arg(vendor_name).str());
	CacheCapabilities();

	// The mount must come before LoadShader below, whose path starts with "@core/".
	if (FileSystem *files = g_file_system) {
		if (!files->FindPrefixMount("@core/")) {
			debug("Filesystem '@core/' is not mounted, mounting from internal resources");
			if (CoreResourceMounter mount = g_core_resource_mounter)
				mount();
		}
	}

	static const uint16_t quad_indices[6] = {0, 1, 2, 0, 2, 3};
	quad_index_buffer = NewBuffer();
	CreateBuffer(*quad_index_buffer, quad_indices, sizeof(quad_indices), IndexBuffer, BufferStatic);
	quad_vertex_buffer = NewBuffer();
	// 80 bytes hold four vertices of 20 bytes; DrawQuad fills them at each call.
	CreateBuffer(*quad_vertex_buffer, nullptr, 80, VertexBuffer, BufferDynamic);

	default_2d_shader = LoadShader(Default2DShaderPath, true);

	// Handlers run with g_renderer set and the quad buffers made, but is_open is still false:
	// IsOpen answers false and Close would return at once.
	opened.Emit(*this);
	is_open = true;
	return true;
}

void Renderer::Close() {
	if (!is_open)
		return;
	// Emitted while the back-end still works, so handlers can free their own GPU objects.
	closed.Emit(*this);

	if (quad_index_buffer)
		FreeBuffer(*quad_index_buffer);
	if (quad_vertex_buffer)
		FreeBuffer(*quad_vertex_buffer);
	// Shaders must go while is_open is true and the back-end is alive, since their deletion
	// function skips the GPU free otherwise.
	default_2d_shader.reset();
	ClearCaches();

	CloseBackend();
	is_open = false;
	g_renderer = nullptr;
}

void Renderer::CacheCapabilities() {
	TypeRegistry *types = g_type_registry;
	if (!types)
		return;
	Type *bool_type = types->GetType("Bool");
	Type *int_type = types->GetType("Int");

	// A flag changes only when the back-end answers with a Bool; an empty answer keeps the
	// member's default. With flags 3, false for bit 1 gives 3 & ~1 = 2.
	auto read_flag = [&](Capability capability, uint8_t bit) {
		const TypeValue value = GetCapability(capability);
		if (!value.IsEmpty() && value.GetType() == bool_type)
			capability_flags = uint8_t(*value.Get<bool>() ? capability_flags | bit : capability_flags & ~bit);
	};
	read_flag(CapabilityFramebufferBlit, 1);
	read_flag(CapabilitySpareFlag, 2);

	const TypeValue anisotropy = GetCapability(CapabilityMaxAnisotropy);
	// The member is one byte, so only the low eight bits are kept: 16 stays 16.
	if (!anisotropy.IsEmpty() && anisotropy.GetType() == int_type)
		max_anisotropy = uint8_t(*anisotropy.Get<int32_t>() & 0xff);
}

// --- base operations ---

bool Renderer::IsNativeTextureExtension(const std::string &path) {
	const std::string extension = tolower(GetFileExtension(path));
	return extension == "dds" || extension == "pvr";
}

void Renderer::SetRenderTargetColorTextures(RenderTarget &target, const std::shared_ptr<Texture> *textures,
	uint32_t count) {
	// A count of 10 is cut to 8. With a count of 2, slots 2 to 7 are emptied below, so the
	// textures of an earlier, larger set are not kept alive.
	count = std::min(count, RenderTarget::MaxColorTextures);
	for (uint32_t i = 0; i < count; ++i)
		target.color_textures[i] = textures[i];
	target.color_texture_count = count;
	for (uint32_t i = count; i < RenderTarget::MaxColorTextures; ++i)
		target.color_textures[i].reset();
}

void Renderer::SetRenderTargetColorTexture(RenderTarget &target, const std::shared_ptr<Texture> &texture) {
	// Passes often attach the texture already there: no reference is counted then.
	if (target.color_textures[0] != texture)
		target.color_textures[0] = texture;
	for (uint32_t i = 1; i < RenderTarget::MaxColorTextures; ++i)
		target.color_textures[i].reset();
	target.color_texture_count = 1;
}

void Renderer::SetRenderTargetDepthTexture(RenderTarget &target, std::shared_ptr<Texture> texture) {
	target.depth_texture = std::move(texture);
}

TypeValue Renderer::GetCapability(Capability) { return TypeValue(); }

// --- matrices and states ---

void Renderer::SetViewMatrix(const Matrix4 &view) {
	view_matrix = view;
	inverse_view_matrix = view.InverseOrthogonal();
}

void Renderer::SetPreviousViewMatrix(const Matrix4 &view) {
	previous_view_matrix = view;
	inverse_previous_view_matrix = view.InverseOrthogonal();
}

void Renderer::SetModelMatrix(const Matrix4 &model) {
	model_matrix = model;
	inverse_model_matrix = model.InverseOrthogonal();
	// Clears bit 0 alone, so a mark for the previous model matrix survives: 3 becomes 2.
	stale_inverses &= uint8_t(~1u);
}

void Renderer::SetPreviousModelMatrix(const Matrix4 &model) {
	previous_model_matrix = model;
	inverse_previous_model_matrix = model.InverseOrthogonal();
	stale_inverses &= uint8_t(~2u);
}

void Renderer::SetModelMatrixLazily(const Matrix4 &model) {
	model_matrix = model;
	// From here until GetInverseModelMatrix runs, inverse_model_matrix still belongs to an older
	// model; read it through that function, not directly.
	stale_inverses |= 1;
}

void Renderer::SetPreviousModelMatrixLazily(const Matrix4 &model) {
	previous_model_matrix = model;
	stale_inverses |= 2;
}

const Matrix4 &Renderer::GetInverseModelMatrix() {
	// Many lazy sets in a row cost one inversion at most. The result refers to the member, so it
	// changes with later updates.
	if (stale_inverses & 1) {
		inverse_model_matrix = model_matrix.InverseOrthogonal();
		stale_inverses &= uint8_t(~1u);
	}
	return inverse_model_matrix;
}

const Matrix4 &Renderer::GetInversePreviousModelMatrix() {
	if (stale_inverses & 2) {
		inverse_previous_model_matrix = previous_model_matrix.InverseOrthogonal();
		stale_inverses &= uint8_t(~2u);
	}
	return inverse_previous_model_matrix;
}

void Renderer::SetProjectionMatrix(const Matrix44 &projection) { projection_matrix = projection; }

void Renderer::Set2DMatrices(bool y_up) {
	const Rect rect = GetViewport();
	// Only the size counts, not the corner: a viewport from (10, 20) to (650, 500) gives 640 by
	// 480.
	Set2DMatrices(Vector2(rect.ex - rect.sx, rect.ey - rect.sy), y_up);
}

void Renderer::Set2DMatrices(const Vector2 &resolution, bool y_up) {
	// The previous view and previous projection matrices are left as they were.
	SetPreviousModelMatrix(Matrix4::Identity);
	SetModelMatrix(Matrix4::Identity);
	SetViewMatrix(Matrix4::Identity);
	SetProjectionMatrix(Compute2DProjectionMatrix(-5000.f, 5000.f, resolution.x, resolution.y, y_up));
}

void Renderer::ResetMatrices() {
	SetViewMatrix(Matrix4::Identity);
	SetModelMatrix(Matrix4::Identity);
	SetPreviousModelMatrix(Matrix4::Identity);
	SetProjectionMatrix(Matrix44::Identity);
}

// Depth writing, fill mode, colour mask and alpha to coverage are not touched; a pass that changes
// them has to restore them itself.
void Renderer::SetDefaultRenderStates() {
	EnableDepthTest(true);
	SetDepthFunc(DepthLess);
	EnableCulling(true);
	SetCullFace(CullFront);
	EnableBlending(false);
	// Set although blending is off, so that EnableBlending(true) alone gives ordinary alpha
	// blending.
	SetBlendFunc(BlendSrcAlpha, BlendOneMinusSrcAlpha);
}

void Renderer::DrawQuad(const Vector3 &p0, const Vector3 &p1, const Vector3 &p2, const Vector3 &p3,
	const Vector2 &uv0, const Vector2 &uv1, const Vector2 &uv2, const Vector2 &uv3) {
	if (!quad_index_buffer || !quad_vertex_buffer)
		return; // made by Open: nothing to draw with before
	struct QuadVertex {
		Vector3 position;
		Vector2 uv;
	};
	// Ties the struct to the 80 bytes allocated in Open; another size would no longer match that
	// buffer.
	static_assert(sizeof(QuadVertex) == 20, "a quad vertex is 20 bytes");
	const QuadVertex vertices[4] = {{p0, uv0}, {p1, uv1}, {p2, uv2}, {p3, uv3}};
	// Each quad overwrites the same four vertices, so the update has to precede its own draw.
	UpdateBuffer(*quad_vertex_buffer, vertices, 0, sizeof(vertices));
	SetIndexSource(*quad_index_buffer);
	SetVertexSource(*quad_vertex_buffer, GetPositionUV0VertexLayout());
	DrawElements(GpuPrimitiveTriangles, 6, IndexUShort, 0);
}

// Takes x and y relative to the viewport's corner, y downward, and needs a viewport of non-zero
// size. In 800 by 600, pixel (200, 150) gives x = 0.25 * 2 - 1 = -0.5 and y = 0.75 * 2 - 1 = 0.5;
// the depth is fixed at 0.5.
Vector3 Renderer::ScreenPositionToClip(int32_t x, int32_t y) {
	const Rect rect = GetViewport();
	const float w = rect.ex - rect.sx;
	const float h = rect.ey - rect.sy;
	return Vector3(float(x) / w * 2.f - 1.f, (1.f - float(y) / h) * 2.f - 1.f, 0.5f);
}

// --- caches ---

namespace {

// Returns a counted copy made under the lock, so the resource outlives a purge that follows at
// once.
template <typename T>
std::shared_ptr<T> FindByName(std::mutex &mutex, const std::vector<std::shared_ptr<T>> &cache, const std::string &name) {
	std::lock_guard<std::mutex> lock(mutex);
	for (const auto &entry : cache)
		if (entry && entry->name == name)
			return entry;
	return nullptr;
}

template <typename T>
std::shared_ptr<T> GetOrCreate(std::mutex &mutex, std::vector<std::shared_ptr<T>> &cache, const std::string &name,
	const std::function<std::shared_ptr<T>(const std::string &)> &factory, bool &found) {
	found = true;
	// Held across the search and the factory, so two threads asking for one new name get the same
	// object.
	std::lock_guard<std::mutex> lock(mutex);
	for (const auto &entry : cache)
		if (entry && entry->name == name)
			return entry;
	found = false;
	std::shared_ptr<T> made = factory(name); // an empty factory throws std::bad_function_call
	// An empty result is stored too, which is why the searches test an entry before reading its
	// name; the next request runs the factory again.
	cache.push_back(made);
	return made;
}

// Moves every entry only the cache owns into `dropped`, keeping the order of the others.
template <typename T>
size_t Purge(std::mutex &mutex, std::vector<std::shared_ptr<T>> &cache, std::vector<std::shared_ptr<T>> &dropped) {
	std::lock_guard<std::mutex> lock(mutex);
	const size_t before = dropped.size();
	auto out = cache.begin();
	for (auto it = cache.begin(); it != cache.end(); ++it) {
		// A count of 1 means the cache is the sole owner, and no lookup can add one while the
		// mutex is held. With counts 1, 2, 1, 3 the first and third entries are dropped and the
		// others close up. Before the first drop an entry is moved onto itself, which shared_ptr
		// leaves intact.
		if (it->use_count() == 1)
			dropped.push_back(std::move(*it));
		else
			*out++ = std::move(*it);
	}
	cache.erase(out, cache.end());
	return dropped.size() - before;
}

} // namespace

std::shared_ptr<Texture> Renderer::FindCachedTexture(const std::string &name) {
	return FindByName(texture_cache_mutex, texture_cache, name);
}

std::shared_ptr<GpuShader> Renderer::FindCachedShader(const std::string &name) {
	return FindByName(shader_cache_mutex, shader_cache, name);
}

std::shared_ptr<Texture> Renderer::GetOrCreateCachedTexture(const std::string &name,
	const std::function<std::shared_ptr<Texture>(const std::string &)> &factory, bool &found) {
	return GetOrCreate(texture_cache_mutex, texture_cache, name, factory, found);
}

std::shared_ptr<GpuShader> Renderer::GetOrCreateCachedShader(const std::string &name,
	const std::function<std::shared_ptr<GpuShader>(const std::string &)> &factory, bool &found) {
	return GetOrCreate(shader_cache_mutex, shader_cache, name, factory, found);
}

size_t Renderer::PurgeCaches() {
	// The dropped resources are released after the unlock: their deleters may run at once.
	std::vector<std::shared_ptr<GpuShader>> shaders;
	std::vector<std::shared_ptr<Texture>> textures;
	// Dropped shaders live until the return, so a texture held by their values still counts as
	// owned and waits for a later purge.
	const size_t count = Purge(shader_cache_mutex, shader_cache, shaders);
	return count + Purge(texture_cache_mutex, texture_cache, textures);
}

void Renderer::ClearCaches() {
	// Swapping empties each cache under its lock, while the releases happen at the end of the
	// function, shaders before textures. Resources owned elsewhere live on and are merely
	// forgotten here.
	std::vector<std::shared_ptr<Texture>> textures;
	std::vector<std::shared_ptr<GpuShader>> shaders;
	{
		std::lock_guard<std::mutex> lock(texture_cache_mutex);
		textures.swap(texture_cache);
	}
	{
		std::lock_guard<std::mutex> lock(shader_cache_mutex);
		shaders.swap(shader_cache);
	}
}

void Renderer::ReloadResource(const std::string &name) {
	// The existing object is refilled, so its holders see the new content without another lookup.
	// Textures are searched first: a name in both caches reloads the texture alone.
	if (std::shared_ptr<Texture> texture = FindCachedTexture(name)) {
		FreeTexture(*texture);
		TextureLoadJob(shared_from_this(), texture, name);
		return;
	}
	if (std::shared_ptr<GpuShader> shader = FindCachedShader(name)) {
		FreeShader(*shader);
		const std::string text = g_file_system ? g_file_system->FileToString(name) : std::string();
		// Without text no job starts, and the shader stays pending after FreeShader.
		if (!text.empty())
			ParseShaderJob(shared_from_this(), shader, name, text);
	}
}

} // namespace qn
