// The back-end's contexts and surfaces over EGL (Mesa). The root context lives on the X11
// platform when the host has an X display, so that engine windows can become surfaces; without
// one it lives on the surfaceless platform and the renderer opens headless. Displays are made
// once per process and never terminated: contexts and surfaces are released one by one, and a
// terminated Mesa display unloads its driver under every other user of the same display.

#include "plugins/gles_backend/gl_context.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "platform/window/linux/x11_display.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qn {

namespace {

std::atomic<int32_t> live_contexts{0};
std::atomic<int32_t> live_surfaces{0};

std::string PointerText(const void *pointer) {
	char text[32];
	std::snprintf(text, sizeof(text), "%p", pointer);
	return text;
}

bool HasXDisplay() {
	const char *name = std::getenv("DISPLAY");
	return name && *name;
}

struct DisplayRecord {
	EGLDisplay display = EGL_NO_DISPLAY;
	bool initialised = false;
};

// The display of one platform, initialised on first use.
EGLDisplay GetDisplay(EGLenum platform, void *native) {
	static std::mutex mutex;
	static DisplayRecord x11_display, surfaceless_display;
	std::lock_guard<std::mutex> lock(mutex);
	DisplayRecord &record = platform == EGL_PLATFORM_X11_KHR ? x11_display : surfaceless_display;
	if (record.initialised)
		return record.display;
	// EGL keeps data of every thread that made a context current, with a destructor that runs
	// when the thread ends. Task workers outlive this plug-in, so the library stays loaded for
	// the life of the process, as the displays do.
	static void *const pinned = dlopen("libEGL.so.1", RTLD_NOW | RTLD_NODELETE);
	(void)pinned;
	auto get_platform_display =
		reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
	if (!get_platform_display)
		return EGL_NO_DISPLAY;
	EGLDisplay display = get_platform_display(platform, native, nullptr);
	if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
		return EGL_NO_DISPLAY;
	record.display = display;
	record.initialised = true;
	return display;
}

// A configuration for OpenGL with 8-bit RGBA colour and 24-bit depth that can draw into pixel
// buffers and, on X11, into windows of the screen's default visual.
EGLConfig ChooseConfig(EGLDisplay display, bool windows) {
	const EGLint attributes[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
		EGL_DEPTH_SIZE, 24, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE,
		EGL_PBUFFER_BIT | (windows ? EGL_WINDOW_BIT : 0), EGL_NONE};
	EGLConfig configs[64];
	EGLint count = 0;
	if (!eglChooseConfig(display, attributes, configs, 64, &count) || count < 1)
		return nullptr;
	if (windows) {
		Display *x = GetX11Display();
		const VisualID visual = x ? XVisualIDFromVisual(DefaultVisual(x, DefaultScreen(x))) : 0;
		for (EGLint i = 0; i < count; ++i) {
			EGLint id = 0;
			if (eglGetConfigAttrib(display, configs[i], EGL_NATIVE_VISUAL_ID, &id) && VisualID(id) == visual)
				return configs[i];
		}
	}
	return configs[0];
}

EGLContext CreateContext(EGLDisplay display, EGLConfig config, EGLContext share, bool debug) {
	const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
		EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE, EGL_TRUE, EGL_CONTEXT_OPENGL_DEBUG, debug ? EGL_TRUE : EGL_FALSE,
		EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
	EGLContext context = eglCreateContext(display, config, share, attributes);
	if (context != EGL_NO_CONTEXT)
		++live_contexts;
	return context;
}

void DeleteContext(EGLDisplay display, EGLContext context) {
	if (eglDestroyContext(display, context))
		--live_contexts;
}

EGLSurface CreatePbuffer(EGLDisplay display, EGLConfig config) {
	const EGLint attributes[] = {EGL_WIDTH, 64, EGL_HEIGHT, 64, EGL_NONE};
	EGLSurface surface = eglCreatePbufferSurface(display, config, attributes);
	if (surface != EGL_NO_SURFACE)
		++live_surfaces;
	return surface;
}

void DeleteSurface(EGLDisplay display, EGLSurface surface) {
	if (eglDestroySurface(display, surface))
		--live_surfaces;
}

void *ResolveGlFunction(const char *name) { return reinterpret_cast<void *>(eglGetProcAddress(name)); }

} // namespace

GLContext NewGLContext(bool debug_context, GlFunctions &gl) {
	GLContext made;
	const bool windows = HasXDisplay() && GetX11Display();
	EGLDisplay display = windows ? GetDisplay(EGL_PLATFORM_X11_KHR, GetX11Display())
	                             : GetDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY);
	if (display == EGL_NO_DISPLAY) {
		error("Failed to open an EGL display");
		return made;
	}
	if (!eglBindAPI(EGL_OPENGL_API))
		return made;
	EGLConfig config = ChooseConfig(display, windows);
	if (!config) {
		error("No EGL configuration for OpenGL");
		return made;
	}
	EGLContext context = CreateContext(display, config, EGL_NO_CONTEXT, debug_context);
	if (context == EGL_NO_CONTEXT) {
		char code[16];
		std::snprintf(code, sizeof(code), "0x%04x", unsigned(eglGetError()));
		error(format("Failed to create an OpenGL 3.3 core context (EGL error %1)").arg(code).str());
		return made;
	}
	EGLSurface pbuffer = CreatePbuffer(display, config);
	if (!eglMakeCurrent(display, pbuffer, pbuffer, context) || !LoadGlFunctions(gl, &ResolveGlFunction)) {
		error("Failed to make the OpenGL context current and load its entry points");
		eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
		if (pbuffer != EGL_NO_SURFACE)
			DeleteSurface(display, pbuffer);
		DeleteContext(display, context);
		gl = GlFunctions();
		return made;
	}
	debug(format("Created new OpenGL context version %1.%2").arg(gl.major_version).arg(gl.minor_version).str());
	if (pbuffer != EGL_NO_SURFACE)
		eglSwapInterval(display, 1);
	made.context = context;
	made.display = display;
	made.config = config;
	made.surface = pbuffer;
	made.pbuffer = pbuffer;
	made.has_window_system = windows;
	debug(format("NewGLContext: %1").arg(PointerText(context)).str());
	return made;
}

GLContext NewSharedGLContext(const GLContext &root) {
	GLContext made;
	if (!root.context)
		return made;
	eglBindAPI(EGL_OPENGL_API);
	// Objects are shared from the creation on: EGL has no later sharing step.
	EGLContext context = CreateContext(root.display, root.config, root.context, false);
	if (context == EGL_NO_CONTEXT)
		return made;
	if (!eglMakeCurrent(root.display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
		DeleteContext(root.display, context);
		return made;
	}
	made.context = context;
	made.display = root.display;
	made.config = root.config;
	made.has_window_system = root.has_window_system;
	debug(format("NewGLContext: %1").arg(PointerText(context)).str());
	return made;
}

bool MakeGLContextCurrent(const GLContext &context) {
	if (!context.context)
		return false;
	eglBindAPI(EGL_OPENGL_API);
	return eglMakeCurrent(context.display, context.surface, context.surface, context.context) == EGL_TRUE;
}

bool ReleaseCurrentGLContext(const GLContext &context) {
	if (!context.display)
		return false;
	return eglMakeCurrent(context.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
}

bool IsGLContextCurrent(const GLContext &context) {
	return context.context && eglGetCurrentContext() == context.context;
}

bool DestroyGLcontext(GLContext &context) {
	debug(format("DestroyGLcontext: %1").arg(PointerText(context.context)).str());
	if (!context.context) {
		context = GLContext();
		return false;
	}
	if (IsGLContextCurrent(context))
		eglMakeCurrent(context.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
	const int32_t before = live_contexts.load();
	DeleteContext(context.display, context.context);
	const bool deleted = live_contexts.load() < before;
	if (context.pbuffer)
		DeleteSurface(context.display, context.pbuffer);
	context = GLContext();
	return deleted;
}

Surface NewWindowGLSurface(const GLContext &context, const Window &window) {
	Surface surface;
	if (!context.context || !context.has_window_system || !window.handle)
		return surface;
	EGLSurface drawable = eglCreateWindowSurface(context.display, context.config,
		static_cast<EGLNativeWindowType>(window.handle), nullptr);
	if (drawable == EGL_NO_SURFACE)
		return surface;
	++live_surfaces;
	surface.window = window.handle;
	std::memcpy(surface.data, &drawable, sizeof(drawable));
	std::memcpy(surface.data + sizeof(drawable), &context.display, sizeof(context.display));
	debug(format("NewWindowGLSurface: %1").arg(std::to_string(window.handle)).str());
	return surface;
}

void *GetGLSurfaceDrawable(const Surface &surface) {
	void *drawable = nullptr;
	std::memcpy(&drawable, surface.data, sizeof(drawable));
	return drawable;
}

void DestroyGLSurface(const GLContext &context, Surface &surface) {
	debug(format("DestroyGLSurface: %1").arg(std::to_string(surface.window)).str());
	void *drawable = GetGLSurfaceDrawable(surface);
	void *display = nullptr;
	std::memcpy(&display, surface.data + sizeof(drawable), sizeof(display));
	if (drawable && display) {
		// A surface still current stays alive in EGL until it is released: the context moves to
		// its own drawable first.
		if (eglGetCurrentSurface(EGL_DRAW) == drawable) {
			if (context.context && eglGetCurrentContext() == context.context)
				eglMakeCurrent(display, context.pbuffer, context.pbuffer, context.context);
			else
				eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
		}
		DeleteSurface(display, drawable);
	}
	surface = Surface();
}

bool SwapGLBuffers(const GLContext &context) {
	if (!context.context || !context.surface)
		return false;
	return eglSwapBuffers(context.display, context.surface) == EGL_TRUE;
}

bool SetGLSwapInterval(const GLContext &context, int32_t interval) {
	if (!context.context || !context.surface)
		return false;
	return eglSwapInterval(context.display, interval) == EGL_TRUE;
}

GLObjectCounts GetLiveGLObjectCounts() {
	GLObjectCounts counts;
	counts.contexts = live_contexts.load();
	counts.surfaces = live_surfaces.load();
	return counts;
}

} // namespace qn
