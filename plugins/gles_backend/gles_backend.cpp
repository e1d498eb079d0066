// The back-end object, its contexts and output surfaces, frames and the worker thread.

#include "plugins/gles_backend/gles_backend.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/thread.h"
#include "platform/window/window_system.h"
#include "plugins/gles_backend/glsl_generator.h"

#include <algorithm>
#include <cstring>

namespace qn {

namespace {

// Function-local statics are built on first use, so a back-end constructed during the static
// initialisation of another file still finds the mutex and the list ready. The list is touched
// only with this mutex held.
std::mutex &LiveListMutex() {
	static std::mutex mutex;
	return mutex;
}

std::vector<GlesBackend *> &LiveList() {
	static std::vector<GlesBackend *> list;
	return list;
}

const char *DebugSourceName(GLenum source) {
	switch (source) {
	case GL_DEBUG_SOURCE_API: return "API";
	case GL_DEBUG_SOURCE_WINDOW_SYSTEM: return "Window system";
	case GL_DEBUG_SOURCE_SHADER_COMPILER: return "Shader compiler";
	case GL_DEBUG_SOURCE_THIRD_PARTY: return "3rd-party";
	case GL_DEBUG_SOURCE_APPLICATION: return "Application";
	default: return "Other";
	}
}

const char *DebugTypeName(GLenum type) {
	switch (type) {
	case GL_DEBUG_TYPE_ERROR: return "Error";
	case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR: return "Deprecated behavior";
	case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR: return "Undefined behavior";
	case GL_DEBUG_TYPE_PORTABILITY: return "Portability";
	case GL_DEBUG_TYPE_PERFORMANCE: return "Performance";
	default: return "Other";
	}
}

const char *DebugSeverityName(GLenum severity) {
	switch (severity) {
	case GL_DEBUG_SEVERITY_HIGH: return "High";
	case GL_DEBUG_SEVERITY_MEDIUM: return "Medium";
	case GL_DEBUG_SEVERITY_LOW: return "Low";
	default: return "Other";
	}
}

void InstallDebugOutput(const GlFunctions &gl, GlesBackend *backend) {
	if (!gl.DebugMessageCallback)
		return;
	// The callback is state of the current context, so OpenBackend comes here once with the root
	// context current and once with the worker context current.
	gl.DebugMessageCallback(&GlesBackend::OnGLDebugMessage, backend);
	gl.Enable(GL_DEBUG_OUTPUT);
	gl.Enable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
}

} // namespace

std::vector<GlesBackend *> GetLiveGlesBackends() {
	std::lock_guard<std::mutex> lock(LiveListMutex());
	return LiveList();
}

// Close runs with the mutex held, and std::mutex is not recursive: nothing reached from Close may
// construct, destroy or list back-ends on this thread. A destructor that runs later finds no entry
// of its own, and its erase does nothing.
void CloseLiveGlesBackends() {
	std::lock_guard<std::mutex> lock(LiveListMutex());
	for (GlesBackend *backend : LiveList())
		backend->Close();
	LiveList().clear();
}

// --- construction ---

GlesBackend::GlesBackend(int32_t level) : target_api_level(level) {
	enabled_attribute_mask = 0;
	for (TextureUnitEntry &unit : texture_units) {
		unit.name = 0;
		unit.config = TextureUnitConfig();
		unit.last_use = 0;
	}
	shader_compiler = std::make_unique<EglShaderCompiler>();
	std::lock_guard<std::mutex> lock(LiveListMutex());
	LiveList().push_back(this);
}

GlesBackend::~GlesBackend() {
	{
		// The object leaves the list before its teardown, so that CloseLiveGlesBackends cannot
		// reach it half destroyed. The inner scope frees the mutex before the worker is stopped.
		std::lock_guard<std::mutex> lock(LiveListMutex());
		auto &list = LiveList();
		list.erase(std::remove(list.begin(), list.end(), this), list.end());
	}
	worker.stop();
	// A back-end released without closing still gives its worker context back.
	if (worker.context.context)
		DestroyGLcontext(worker.context);
	bound_shader.reset();
	ForgetRecentShaders();
}

std::string GlesBackend::GetTargetApiLevelName(int32_t level) {
	switch (level) {
	case ApiOpenGL21: return "OpenGL 2.1";
	case ApiOpenGL33: return "OpenGL 3.3";
	case ApiOpenGLES20: return "OpenGL ES 2.0";
	default: return std::string();
	}
}

// --- worker thread ---

void EglWorkerThread::Start(const GLContext &worker_context) {
	context = worker_context;
	start();
}

void EglWorkerThread::OnStart() {
	SetThreadName("EGL worker");
	if (!MakeGLContextCurrent(context))
		error("EGL worker: failed to make the worker context current");
}

void EglWorkerThread::OnExit() {
	// Released here so that the render thread can delete the context once the thread ended.
	if (IsGLContextCurrent(context))
		ReleaseCurrentGLContext(context);
}

// --- opening and closing ---

bool GlesBackend::OpenBackend(bool debug_mode) {
	debug("EGL creating root GL context");
	root_context = NewGLContext(debug_mode, gl);
	if (!root_context.context)
		return false;
	if (on_gl_functions_loaded)
		on_gl_functions_loaded(gl);
	if (debug_mode)
		InstallDebugOutput(gl, this);

	debug("EGL creating worker GL context");
	// The new context is left current here, so the debug output and unpack alignment set below go
	// to the worker context. Both are per-context state, which is why the root context gets calls
	// of its own.
	GLContext worker_context = NewSharedGLContext(root_context);
	if (!worker_context.context) {
		// Uploads of a worker that shares nothing would never reach the root context's objects.
		error("EGL failed to create the worker GL context");
		DestroyGLcontext(root_context);
		gl = GlFunctions();
		return false;
	}
	if (debug_mode) {
		warn("**** Renderer is running in DEBUG MODE ****");
		InstallDebugOutput(gl, this);
	}
	// Pictures and upload copies are packed rows: GL must not expect rows padded to 4 bytes.
	gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
	// A context can be current on only one thread at a time, so this thread lets go of it before
	// the worker claims it in OnStart.
	ReleaseCurrentGLContext(worker_context);
	worker.Start(worker_context);

	if (!MakeGLContextCurrent(root_context)) {
		error("EGL failed to make the root GL context current");
		worker.stop();
		DestroyGLcontext(worker.context);
		DestroyGLcontext(root_context);
		gl = GlFunctions();
		return false;
	}

	// The root context has its own copy of this setting. With alignment 1 a row of five 3-byte
	// pixels is read as 15 bytes; GL's default of 4 would step 16.
	gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
	SetDefaultRenderStates();
	gl.FrontFace(GL_CCW);
	// A core profile context needs a bound vertex array to draw. Vertex arrays are not shared
	// between contexts, so this one is made with the root context current and belongs to it.
	gl.GenVertexArrays(1, &vertex_array);
	gl.BindVertexArray(vertex_array);
	// Skipped once a name is known, so reopening keeps the earlier texts. A null from glGetString
	// becomes an empty string.
	if (device_name.empty()) {
		const char *renderer_text = reinterpret_cast<const char *>(gl.GetString(GL_RENDERER));
		const char *vendor_text = reinterpret_cast<const char *>(gl.GetString(GL_VENDOR));
		device_name = renderer_text ? renderer_text : "";
		vendor_name = vendor_text ? vendor_text : "";
	}
	bound_framebuffer = 0;
	return true;
}

void GlesBackend::CloseBackend() {
	// The worker goes first, because OnExit must release its context before that context is
	// deleted. The root goes last: the vertex array is deleted and the shader references are
	// dropped while it still exists.
	worker.stop();
	DestroyGLcontext(worker.context);
	if (vertex_array && gl.DeleteVertexArrays)
		gl.DeleteVertexArrays(1, &vertex_array);
	vertex_array = 0;
	RememberBoundShader(nullptr);
	ForgetRecentShaders();
	enabled_attribute_mask = 0;
	for (TextureUnitEntry &unit : texture_units)
		unit.name = 0;
	bound_framebuffer = 0;
	++framebuffer_epoch;
	DestroyGLcontext(root_context);
}

// --- output surfaces ---

Surface GlesBackend::NewOutputSurface(const Window &window) {
	const Surface surface = NewWindowGLSurface(root_context, window);
	// Listeners are told even when creation failed and the surface is empty.
	output_surface_created.Emit(*this, surface);
	return surface;
}

Surface GlesBackend::NewOffscreenOutputSurface(int32_t, int32_t) {
	const Surface surface;
	output_surface_created.Emit(*this, surface);
	return surface;
}

void GlesBackend::SetOutputSurface(const Surface &surface) {
	// Without a window the root context draws into its own pixel buffer, so that there always is a
	// current drawable.
	void *drawable = surface.window ? GetGLSurfaceDrawable(surface) : nullptr;
	// A window surface that holds no EGL surface falls back to the pixel buffer as well. The
	// choice is stored in root_context, so ShowFrame later swaps the same drawable.
	root_context.surface = drawable ? drawable : root_context.pbuffer;
	if (!MakeGLContextCurrent(root_context))
		error(format("EGL failed to make the output surface %1 current").arg(std::to_string(surface.window)).str());
	if (surface.window) {
		int32_t width = 0, height = 0;
		GetWindowClientSize(Window{surface.window, 0}, width, height);
		SetViewport(Rect{0.f, 0.f, float(width), float(height)});
	}
	current_output_surface = surface;
	output_surface_set.Emit(*this, surface);
}

void GlesBackend::DestroyOutputSurface(Surface surface) {
	// Listeners hear of it first, while the EGL surface still exists.
	output_surface_destroyed.Emit(*this, surface);
	if (surface == current_output_surface) {
		current_output_surface = Surface();
		// Pointing the record at the pixel buffer before the deletion keeps later
		// MakeGLContextCurrent and SwapGLBuffers calls off the deleted surface.
		root_context.surface = root_context.pbuffer;
	}
	DestroyGLSurface(root_context, surface);
}

IntVector2 GlesBackend::GetOutputSurfaceSize() {
	if (!current_output_surface.window)
		return IntVector2(0, 0);
	int32_t width = 0, height = 0;
	GetWindowClientSize(Window{current_output_surface.window, 0}, width, height);
	return IntVector2(width, height);
}

bool GlesBackend::HasOutputSurfaceFocus() {
	const uintptr_t window = current_output_surface.window;
	// The test against 0 comes first, so that having no output window never matches a focus handle
	// of 0.
	return window != 0 && GetWindowInFocus().handle == window;
}

// --- frames ---

void GlesBackend::DrawFrame() {
	before_draw_frame.Emit(*this);
	gl.Flush();
	after_draw_frame.Emit(*this);
}

void GlesBackend::ShowFrame() {
	present.Emit(*this);
	SwapGLBuffers(root_context);
	++frame_count;
}

// The cast keeps the low byte, so the interval passed on lies between 0 and 255: 1 stays 1 and 256
// becomes 0.
void GlesBackend::SetSwapInterval(int32_t interval) { SetGLSwapInterval(root_context, int32_t(uint8_t(interval))); }

// --- GL messages ---

void APIENTRY GlesBackend::OnGLDebugMessage(GLenum source, GLenum type, GLuint, GLenum severity, GLsizei length,
	const GLchar *message, const void *) {
	// A negative length means that the text ends with a null character; otherwise the length
	// counts its characters without the terminator.
	const std::string text = length >= 0 ? std::string(message, size_t(length)) : std::string(message);
	debug(format("(GL/%1/%2/%3): %4")
			  .arg(DebugSourceName(source))
			  .arg(DebugTypeName(type))
			  .arg(DebugSeverityName(severity))
			  .arg(text)
			  .str());
}

bool GlesBackend::ConvertShaderSource(Shader &program, std::string &vertex, std::string &pixel) {
	return ConvertShaderToGLSL(program, vertex, pixel, target_api_level);
}

} // namespace qn
