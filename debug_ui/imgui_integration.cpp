#include "debug_ui/imgui_integration.h"

#include "engine/renderer/renderer.h"
#include "files/file_system.h"
#include "foundation/core_signals.h"
#include "foundation/format.h"
#include "foundation/future_call_task.h"
#include "foundation/log.h"
#include "foundation/task_system.h"
#include "foundation/time.h"
#include "platform/input/input_system.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace qn {

namespace {

constexpr const char *kShaderName = "imgui_shader.isl";

// Places the vertices by the projection alone (the 2D matrices of the draw) and multiplies the
// sampled texel by the vertex colour.
const std::string kShaderSource =
	"in { tex2D u_tex; }variant {\tvertex {\t\tout {\t\t\tvec4 v_color;\t\t\tvec2 v_uv;\t\t}\t\tsource %{\t\t\tv_color = "
	"vColor0;\t\t\tv_uv = vUV0;\t\t\t%out.position% = _mtx_mul(vProjectionMatrix, vec4(vPosition.xy, 0.0, "
	"1.0));\t\t%}\t}\tpixel {\t\tsource %{\t\t\t%out.color% = texture2D(u_tex, v_uv) * v_color;\t\t%}\t}}";

// Built-in vertex attributes of the shader language.
constexpr uint8_t kPositionSemantic = 0;
constexpr uint8_t kUV0Semantic = 2;
constexpr uint8_t kColor0Semantic = 6;

static_assert(sizeof(ImDrawVert) == 20, "the vertex layout follows the library's vertex");
static_assert(sizeof(ImDrawIdx) == 2, "the draw uses 16-bit indices");

// The engine's keyboard ids written into each context's key map.
struct KeyMapping {
	ImGuiKey key;
	int engine_key;
};
constexpr KeyMapping kKeyMap[] = {
	{ImGuiKey_Tab, 10}, {ImGuiKey_LeftArrow, 22}, {ImGuiKey_RightArrow, 23}, {ImGuiKey_UpArrow, 20},
	{ImGuiKey_DownArrow, 21}, {ImGuiKey_PageUp, 18}, {ImGuiKey_PageDown, 19}, {ImGuiKey_Home, 16},
	{ImGuiKey_End, 17}, {ImGuiKey_Delete, 15}, {ImGuiKey_Backspace, 13}, {ImGuiKey_Enter, 66},
	{ImGuiKey_Escape, 24}, {ImGuiKey_A, 67}, {ImGuiKey_C, 69}, {ImGuiKey_V, 88}, {ImGuiKey_X, 90},
	{ImGuiKey_Y, 91}, {ImGuiKey_Z, 92},
};
constexpr int kKeyboardKeyCount = 123; // engine key ids 0 to 122

constexpr float kInitialDisplayWidth = 640.f, kInitialDisplayHeight = 480.f;
constexpr int64_t kFirstFrameDuration = 16000000; // ns

// --- module state ---

bool installed = false;
ConnectionId opened_id = nullptr;
ConnectionId closed_id = nullptr;
ConnectionId surface_destroyed_id = nullptr;
ConnectionId present_id = nullptr;
ConnectionId text_id = nullptr;

std::shared_ptr<GpuShader> shader;
std::shared_ptr<GpuBuffer> index_buffer;
std::shared_ptr<GpuBuffer> vertex_buffer;
VertexLayout vertex_layout;
ImFontAtlas *font_atlas = nullptr;
std::shared_ptr<Texture> font_texture;

std::mutex ui_mutex;
std::vector<ImGuiSurfaceContext> surface_contexts;

// Makes `context` current here and in every other copy of the core.
void switch_context(ImGuiContext *context) {
	ImGui::SetCurrentContext(context);
	if (g_imgui_signals)
		g_imgui_signals->context_changed.Emit(context);
}

// Ends the open frame of a context and destroys it. No context is current afterwards, in any
// copy of the core: a plug-in that kept the destroyed context current would draw into freed
// memory.
void destroy_context(ImGuiContext *context) {
	ImGui::SetCurrentContext(context);
	ImGui::EndFrame();
	ImGui::DestroyContext(context);
	switch_context(nullptr);
}

// The shared atlas with the default font, built so that a context can start frames with it.
void make_font_atlas() {
	delete font_atlas;
	font_atlas = new ImFontAtlas();
	if (g_imgui_signals)
		g_imgui_signals->font_atlas_changed.Emit(font_atlas);
	font_atlas->AddFontDefault();
}

// Reads an atlas as RGBA pixels (building it), with the log line of every atlas build.
unsigned char *read_atlas_pixels(ImFontAtlas &atlas, int &width, int &height) {
	unsigned char *pixels = nullptr;
	width = height = 0;
	atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
	debug(format("Building ImGui font atlas as %1x%2").arg(width).arg(height));
	return pixels;
}

// Blending, no culling, no depth test, 2D matrices with y downward, the UI shader bound with its
// transformation values. False when the shader cannot be bound.
bool setup_render_state(Renderer &renderer) {
	renderer.SetBlendFunc(BlendSrcAlpha, BlendOneMinusSrcAlpha);
	renderer.EnableBlending(true);
	renderer.EnableCulling(false);
	renderer.EnableDepthTest(false);
	renderer.Set2DMatrices(false);
	if (!renderer.SetShader(shader))
		return false;
	const Matrix4 &identity = Matrix4::Identity;
	renderer.SetShaderTransformationBuiltins(renderer.projection_matrix, renderer.view_matrix,
		renderer.inverse_view_matrix, &identity, &identity, renderer.view_matrix, renderer.inverse_view_matrix,
		&identity, 1);
	return true;
}

// Uploads the list's vertices from `first_vertex` on into the vertex buffer and binds it.
void upload_vertices(Renderer &renderer, const ImDrawList &list, unsigned first_vertex) {
	const unsigned count = unsigned(list.VtxBuffer.Size) - first_vertex;
	renderer.CreateBuffer(*vertex_buffer, list.VtxBuffer.Data + first_vertex, uint32_t(count * sizeof(ImDrawVert)),
		VertexBuffer, BufferStatic);
	renderer.SetVertexSource(*vertex_buffer, vertex_layout);
}

// Input of a foreground frame: the mouse (y flipped: the device measures it upward from the
// client area's bottom edge), the keyboard and the typed text.
void read_input(ImGuiIO &io, ImGuiSurfaceContext &entry) {
	if (InputSystem *input = g_input_system) {
		if (std::shared_ptr<InputDevice> mouse = input->GetDevice("mouse")) {
			io.MousePos = ImVec2(mouse->GetValue(0), io.DisplaySize.y - mouse->GetValue(1));
			for (int button = 0; button < 3; ++button)
				io.MouseDown[button] = mouse->IsButtonDown(button);
			io.MouseWheel = mouse->GetValue(7);
		}
		if (std::shared_ptr<InputDevice> keyboard = input->GetDevice("keyboard")) {
			for (int key = 0; key < kKeyboardKeyCount; ++key)
				io.KeysDown[key] = keyboard->IsKeyDown(key);
			auto either = [&](int left, int right) { return keyboard->IsKeyDown(left) || keyboard->IsKeyDown(right); };
			io.KeyShift = either(0, 1);
			io.KeyCtrl = either(2, 3);
			io.KeyAlt = either(4, 5);
			io.KeySuper = either(6, 7);
		}
	}
	if (!entry.text.empty()) {
		io.AddInputCharactersUTF8(entry.text.c_str());
		entry.text.clear();
	}
}

// The time step of a frame, shared by every surface: the first one lasts 0.016 s. A step the
// clock did not advance is kept above zero, which the library requires of every frame but its
// first.
float next_delta_time() {
	const int64_t now = g_imgui_clock();
	int64_t &last = g_imgui_last_present_time;
	if (last == -1)
		last = now - kFirstFrameDuration;
	const float delta = float(double(now - last)) / 1000000000.f;
	last = now;
	return delta > 0.f ? delta : 1e-9f;
}

// Ends the open frame of the current context and draws it for a display of `size` pixels.
void render_frame(Renderer &renderer, const ImVec2 &size) {
	ImGuiIO &io = ImGui::GetIO();
	io.DisplaySize = size;
	io.UserData = &renderer;
	ImGui::Render();
	ImGuiRenderDrawData(ImGui::GetDrawData());
}

} // namespace

int64_t (*g_imgui_clock)() = &time_now;
int64_t g_imgui_last_present_time = -1;

void ImGuiInstall(Renderer &renderer) {
	if (installed)
		return;
	installed = true;
	opened_id = renderer.opened.Connect(&InitCommon);
	closed_id = renderer.closed.Connect(&UninitCommon);
	surface_destroyed_id = renderer.output_surface_destroyed.Connect(&ImGuiDestroySurfaceContext);
	present_id = renderer.present.Connect(&ImGuiFrame);
	text_id = g_input_system ? g_input_system->text.Connect(&ImGuiQueueText) : nullptr;
}

void ImGuiUninstall(Renderer &renderer) {
	if (!installed)
		return;
	installed = false;
	renderer.opened.Disconnect(opened_id);
	renderer.closed.Disconnect(closed_id);
	renderer.output_surface_destroyed.Disconnect(surface_destroyed_id);
	renderer.present.Disconnect(present_id);
	if (g_input_system)
		g_input_system->text.Disconnect(text_id);
	opened_id = closed_id = surface_destroyed_id = present_id = text_id = nullptr;
}

void InitCommon(Renderer &renderer) {
	debug("ImGui: InitCommon()");
	shader = renderer.NewShaderFromSource(kShaderName, kShaderSource, true);

	vertex_layout.AddAttribute(kPositionSemantic, 2, VertexFloat, false);
	vertex_layout.AddAttribute(kUV0Semantic, 2, VertexFloat, false);
	vertex_layout.AddAttribute(kColor0Semantic, 4, VertexUByte, true);
	vertex_layout.PadStride();

	index_buffer = renderer.NewBuffer();
	vertex_buffer = renderer.NewBuffer();

	// Other threads may be making a context on the atlas meanwhile (a surface selected while the
	// renderer opens).
	std::lock_guard<std::mutex> lock(ui_mutex);
	// A context made before the renderer opened (a surface selected early) already stands on the
	// atlas: it is kept rather than freed under that context.
	if (!font_atlas || surface_contexts.empty())
		make_font_atlas();
	int width = 0, height = 0;
	unsigned char *pixels = read_atlas_pixels(*font_atlas, width, height);
	font_texture = renderer.NewTextureWithData("ImGui common font atlas", pixels, uint32_t(width * height * 4),
		uint32_t(width), uint32_t(height), TextureRGBA8, TextureNoAA, TextureIsShaderResource, false);
	font_atlas->SetTexID(font_texture.get());
}

void UninitCommon(Renderer &) {
	debug("ImGui: UninitCommon()");
	// The renderer closes on the render thread while other threads may be drawing into these
	// contexts under the UI lock: they go only once nobody draws.
	std::lock_guard<std::mutex> lock(ui_mutex);
	for (ImGuiSurfaceContext &entry : surface_contexts)
		destroy_context(entry.context);
	surface_contexts.clear();
	switch_context(nullptr);

	delete font_atlas;
	font_atlas = nullptr;
	font_texture.reset();
	index_buffer.reset();
	vertex_buffer.reset();
	shader.reset();
}

ImGuiSurfaceContext &ImGuiGetSurfaceContext(const Surface &surface) {
	for (ImGuiSurfaceContext &entry : surface_contexts)
		if (entry.surface == surface)
			return entry;

	// Without an atlas (the renderer not opened yet) the library could start no frame.
	if (!font_atlas) {
		make_font_atlas();
		int width = 0, height = 0;
		read_atlas_pixels(*font_atlas, width, height);
	}
	ImGuiContext *context = ImGui::CreateContext(font_atlas);
	switch_context(context);

	ImGuiIO &io = ImGui::GetIO();
	io.DisplaySize = ImVec2(kInitialDisplayWidth, kInitialDisplayHeight);
	// Large lists keep 16-bit indices: their commands start at a vertex offset, which the draw
	// honours.
	io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
	for (const KeyMapping &mapping : kKeyMap)
		io.KeyMap[mapping.key] = mapping.engine_key;

	ImGui::NewFrame();
	surface_contexts.push_back({surface, context, {}});
	return surface_contexts.back();
}

void ImGuiSetOutputSurface(const Surface &surface) {
	std::lock_guard<std::mutex> lock(ui_mutex);
	switch_context(ImGuiGetSurfaceContext(surface).context);
}

void ImGuiSetOutputSurface(Renderer &, const Surface &surface) { ImGuiSetOutputSurface(surface); }

void ImGuiFrame(Renderer &renderer) {
	std::lock_guard<std::mutex> lock(ui_mutex);
	ImGuiContext *callers_context = ImGui::GetCurrentContext();

	ImGuiSurfaceContext &entry = ImGuiGetSurfaceContext(renderer.current_output_surface);
	switch_context(entry.context);

	const IntVector2 size = renderer.GetOutputSurfaceSize();
	ImGuiIO &io = ImGui::GetIO();
	io.DeltaTime = next_delta_time();
	render_frame(renderer, ImVec2(float(size.x), float(size.y)));

	if (renderer.HasOutputSurfaceFocus())
		read_input(io, entry);

	ImGui::NewFrame();
	switch_context(callers_context);
}

void ImGuiRenderDrawData(ImDrawData *draw_data) {
	if (!draw_data || !ImGui::GetCurrentContext() || !shader || !index_buffer || !vertex_buffer ||
		shader->state.load() == GpuResource::Pending)
		return;
	ImGuiIO &io = ImGui::GetIO();
	const int framebuffer_width = int(io.DisplaySize.x * io.DisplayFramebufferScale.x);
	const int framebuffer_height = int(io.DisplaySize.y * io.DisplayFramebufferScale.y);
	if (framebuffer_width == 0 || framebuffer_height == 0)
		return;
	Renderer *renderer_pointer = static_cast<Renderer *>(io.UserData);
	if (!renderer_pointer)
		return;
	Renderer &renderer = *renderer_pointer;

	const std::shared_ptr<GpuShader> saved_shader = renderer.GetShader();
	const Matrix4 saved_view = renderer.view_matrix, saved_model = renderer.model_matrix,
				  saved_previous_model = renderer.previous_model_matrix;
	const Matrix44 saved_projection = renderer.projection_matrix;
	draw_data->ScaleClipRects(io.DisplayFramebufferScale);

	if (setup_render_state(renderer)) {
		const ShaderVariable u_tex = renderer.GetShaderVariable("u_tex");
		// The renderer's clipping rectangles start at the bottom-left corner.
		const float height = float(framebuffer_height);
		for (int n = 0; n < draw_data->CmdListsCount; ++n) {
			const ImDrawList &list = *draw_data->CmdLists[n];
			renderer.CreateBuffer(*index_buffer, list.IdxBuffer.Data, uint32_t(list.IdxBuffer.Size * sizeof(ImDrawIdx)),
				IndexBuffer, BufferStatic);
			renderer.SetIndexSource(*index_buffer);
			unsigned first_vertex = 0;
			upload_vertices(renderer, list, first_vertex);
			uint32_t index_offset = 0;
			for (const ImDrawCmd &command : list.CmdBuffer) {
				if (command.UserCallback == ImDrawCallback_ResetRenderState) {
					// A marker asking for the draw's own states again, not a function.
					if (!setup_render_state(renderer))
						break;
					renderer.SetIndexSource(*index_buffer);
					renderer.SetVertexSource(*vertex_buffer, vertex_layout);
				} else if (command.UserCallback) {
					command.UserCallback(&list, &command);
				} else if (command.TextureId) {
					if (command.VtxOffset != first_vertex && command.VtxOffset < unsigned(list.VtxBuffer.Size)) {
						// 16-bit indices count from the command's first vertex.
						first_vertex = command.VtxOffset;
						upload_vertices(renderer, list, first_vertex);
					}
					const ImVec4 &clip = command.ClipRect;
					renderer.SetClippingRect(Rect(clip.x, height - clip.w, clip.z, height - clip.y));
					renderer.SetShaderTexture(u_tex, *static_cast<const Texture *>(command.TextureId));
					renderer.DrawElements(GpuPrimitiveTriangles, command.ElemCount, IndexUShort, index_offset);
				}
				index_offset += command.ElemCount;
			}
		}
		renderer.DisableClippingRect();
	}

	renderer.SetViewMatrix(saved_view);
	renderer.SetProjectionMatrix(saved_projection);
	renderer.SetModelMatrix(saved_model);
	renderer.SetPreviousModelMatrix(saved_previous_model);
	if (saved_shader)
		renderer.SetShader(saved_shader);
}

void ImGuiQueueText(const std::string &text) {
	std::lock_guard<std::mutex> lock(ui_mutex);
	ImGuiContext *current = ImGui::GetCurrentContext();
	if (!current)
		return;
	for (ImGuiSurfaceContext &entry : surface_contexts)
		if (entry.context == current) {
			entry.text += text;
			return;
		}
}

void ImGuiDestroySurfaceContext(Renderer &, const Surface &surface) {
	std::lock_guard<std::mutex> lock(ui_mutex);
	for (auto entry = surface_contexts.begin(); entry != surface_contexts.end(); ++entry)
		if (entry->surface == surface) {
			ImGuiContext *context = entry->context;
			surface_contexts.erase(entry);
			destroy_context(context);
			return;
		}
	switch_context(nullptr);
}

// std::mutex reports a failing lock as std::system_error itself.
void ImGuiLock() { ui_mutex.lock(); }

void ImGuiUnlock() { ui_mutex.unlock(); }

namespace {

// Whether the file holds a font the library can read: it checks these tags itself, but by
// stopping the program on anything else.
bool is_truetype_file(const std::string &native_path) {
	FILE *file = std::fopen(native_path.c_str(), "rb");
	if (!file)
		return false;
	unsigned char tag[4] = {};
	const bool read = std::fread(tag, 1, 4, file) == 4;
	std::fclose(file);
	if (!read)
		return false;
	static const unsigned char tags[][4] = {{'1', 0, 0, 0}, {'t', 'y', 'p', '1'}, {'O', 'T', 'T', 'O'}, {0, 1, 0, 0},
		{'t', 'r', 'u', 'e'}};
	for (const auto &known : tags)
		if (std::memcmp(tag, known, 4) == 0)
			return true;
	return false;
}

} // namespace

ImFont *ImGuiSetFont(Renderer &renderer, const std::string &path, float size) {
	if (!font_texture)
		font_texture = renderer.NewTexture("ImGui default font");

	ImFontAtlas *atlas = ImGui::GetCurrentContext() ? ImGui::GetIO().Fonts : font_atlas;
	const std::string native_path = g_file_system ? g_file_system->MapToAbsolute(path) : path;
	if (!atlas || !is_truetype_file(native_path)) {
		error(format("Can't load font %1").arg(path));
		return nullptr;
	}
	// Every context keeps a frame open between presents, and the library locks the atlas of an
	// open frame (it would stop the program on any change). The glyphs of the open frame's text
	// may show the rebuilt atlas's old places for that one frame; nothing else holds into it.
	const bool locked = atlas->Locked;
	atlas->Locked = false;
	ImFont *font = atlas->AddFontFromFileTTF(native_path.c_str(), size);
	int width = 0, height = 0;
	unsigned char *pixels = font ? read_atlas_pixels(*atlas, width, height) : nullptr;
	atlas->Locked = locked;
	if (!font || !pixels) {
		error(format("Can't load font %1").arg(path));
		return nullptr;
	}
	auto data = std::make_shared<std::vector<unsigned char>>(pixels, pixels + size_t(width) * size_t(height) * 4);

	// The upload runs on the render thread later: it holds the texture and only a weak link to
	// the renderer, which may be gone by then.
	std::weak_ptr<Renderer> weak_renderer = renderer.weak_from_this();
	std::shared_ptr<Texture> texture = font_texture;
	auto upload = [weak_renderer, texture, data, width, height] {
		if (std::shared_ptr<Renderer> owner = weak_renderer.lock())
			owner->CreateTexture(*texture, data->data(), uint32_t(data->size()), uint32_t(width), uint32_t(height),
				TextureRGBA8, TextureNoAA, TextureIsShaderResource, false);
	};
	if (g_task_system)
		run_async(*g_task_system, upload, 0, 0);
	else
		upload();

	atlas->SetTexID(font_texture.get());
	return font;
}

bool ImGuiRenderToTarget(Renderer &renderer, const Surface &surface, const std::shared_ptr<RenderTarget> &target,
	const IntVector2 &display_size) {
	if (display_size.x <= 0 || display_size.y <= 0 || !shader || !shader->IsReady())
		return false;
	std::lock_guard<std::mutex> lock(ui_mutex);
	ImGuiContext *callers_context = ImGui::GetCurrentContext();
	ImGuiSurfaceContext &entry = ImGuiGetSurfaceContext(surface);
	switch_context(entry.context);

	const std::shared_ptr<RenderTarget> previous_target = renderer.bound_render_target;
	const Rect previous_viewport = renderer.GetViewport();
	if (target)
		renderer.SetRenderTarget(target);
	renderer.SetViewport(Rect(0.f, 0.f, float(display_size.x), float(display_size.y)));

	ImGui::GetIO().DeltaTime = next_delta_time();
	render_frame(renderer, ImVec2(float(display_size.x), float(display_size.y)));

	if (previous_target)
		renderer.SetRenderTarget(previous_target);
	else if (target)
		renderer.UnsetRenderTarget();
	renderer.SetViewport(previous_viewport);

	ImGui::NewFrame();
	switch_context(callers_context);
	return true;
}

void ImGuiSetCurrentContext(ImGuiContext *context) { ImGui::SetCurrentContext(context); }

} // namespace qn
