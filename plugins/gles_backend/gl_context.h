#pragma once

// The back-end's OpenGL contexts and output surfaces over EGL: a root context for the render
// thread, a worker context that shares its objects, and window surfaces. The records name no
// EGL type; the EGL handles are kept as opaque pointers.

#include "engine/renderer/surface.h"
#include "platform/window/window.h"
#include "plugins/gles_backend/gl_functions.h"

#include <cstdint>

namespace qn {

// One OpenGL context and where it is made current.
struct GLContext {
	void *context = nullptr; // the EGL context; null when there is none
	void *display = nullptr; // the EGL display it lives on (shared by the root and worker contexts)
	void *config = nullptr;  // the EGL configuration of the context and of its surfaces
	void *surface = nullptr; // the drawable it is made current on; null for none (surfaceless)
	void *pbuffer = nullptr; // the context's own small drawable, used when no window is current
	bool has_window_system = false; // made on the X11 platform: windows can become surfaces
};

// The root context: OpenGL 3.3 core, forward compatible, a debug context when asked. Made on the
// X11 platform when an X display can be opened, otherwise on the surfaceless platform; it gets a
// 64 x 64 pixel buffer of its own and is left current on the calling thread with the entry
// points loaded into `gl`. A record without a context on failure (nothing is left behind).
GLContext NewGLContext(bool debug, GlFunctions &gl);
// A context that shares objects with the root one from its creation, left current without a
// drawable on the calling thread. A record without a context on failure.
GLContext NewSharedGLContext(const GLContext &root);
// Makes the context current on its drawable on the calling thread.
bool MakeGLContextCurrent(const GLContext &context);
// Makes no context current on the calling thread.
bool ReleaseCurrentGLContext(const GLContext &context);
// Whether the context is the calling thread's current one.
bool IsGLContextCurrent(const GLContext &context);
// Deletes the context (released first when current on the calling thread) and its own drawable;
// the record is cleared. True when the context was deleted.
bool DestroyGLcontext(GLContext &context);

// A surface for the window: the window handle in the first word and the EGL window surface in
// the back-end's bytes. The empty surface when the context has no window system or EGL refuses.
Surface NewWindowGLSurface(const GLContext &context, const Window &window);
// Deletes the surface's EGL surface (the context, when current on the calling thread, moves to
// its own drawable first) and clears the surface. The window itself is not touched.
void DestroyGLSurface(const GLContext &context, Surface &surface);
// The EGL surface kept in a surface's bytes (null for none).
void *GetGLSurfaceDrawable(const Surface &surface);

// Presents the context's drawable; sets its swap interval.
bool SwapGLBuffers(const GLContext &context);
bool SetGLSwapInterval(const GLContext &context, int32_t interval);

// The EGL objects of this module alive now (contexts and surfaces).
struct GLObjectCounts {
	int32_t contexts = 0;
	int32_t surfaces = 0;
};
GLObjectCounts GetLiveGLObjectCounts();

} // namespace qn
