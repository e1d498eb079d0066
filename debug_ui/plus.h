#pragma once

#include "engine/render/simple_graphic_engine.h"
#include "engine/renderer/surface.h"
#include "foundation/signal.h"
#include "foundation/time.h"
#include "platform/window/window.h"

#include <string>

namespace qn {

struct WindowSystem;

// The state of the simplified high-level API for host programs: one window with its output
// surface, a drawer for screen space (2D: no depth test or write) and one for world space (3D),
// the paths of the default font and material, and a frame clock. Start-up makes the one instance
// and publishes it in the plug-in context, so plug-ins reach the host's; it is never destroyed.
class Plus {
public:
	// Listens to the process's window system (when there is one) for the destruction of the
	// object's window.
	Plus();
	// Stops listening, when the window system it listens to is still the process's.
	~Plus();
	Plus(const Plus &) = delete;
	Plus &operator=(const Plus &) = delete;

	// Forgets the window and its surface when `window` is the object's window; nothing otherwise.
	void OnWindowDestroyed(const Window &window);
	// Whether the application should end: with flags bit 0, Escape went down this frame (down now,
	// not in the keyboard's previous state); with bit 1, the object has no open window. The
	// Escape test comes first.
	bool IsAppEnded(int flags) const;

	// The window the host opened for the simplified API and its output surface; the object
	// forgets both when the window system destroys that window.
	void SetWindow(const Window &window, const Surface &surface);
	const Window &GetWindow() const { return window; }
	const Surface &GetSurface() const { return surface; }
	bool IsWindowOpen() const { return window_open; }

	SimpleGraphicEngine &Get2DEngine() { return engine_2d; }
	SimpleGraphicEngine &Get3DEngine() { return engine_3d; }
	const std::string &GetDefaultFontPath() const { return default_font; }
	const std::string &GetDefaultMaterialPath() const { return default_material; }
	FrameClock &GetFrameClock() { return frame_clock; }

private:
	SimpleGraphicEngine engine_2d;
	SimpleGraphicEngine engine_3d;
	Window window;
	Surface surface;
	bool window_open = false;
	// The window system listened to and the connection there; null when there was none.
	WindowSystem *window_system = nullptr;
	ConnectionId window_connection = nullptr;
	std::string default_font = "@core/fonts/default.ttf";
	FrameClock frame_clock;
	std::string default_material = "@core/materials/default.mat";
};

// The process-wide instance, created by start-up after the window system; shared with plug-ins.
extern Plus *g_plus;

} // namespace qn
