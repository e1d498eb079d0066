#include "debug_ui/plus.h"

#include "platform/input/input_system.h"
#include "platform/window/window_system.h"

namespace qn {

namespace {

constexpr int kEscapeKey = 24;

} // namespace

Plus *g_plus = nullptr;

Plus::Plus() {
	engine_2d.SetDepthTest(false);
	engine_2d.SetDepthWrite(false);
	window_system = g_window_system;
	if (window_system)
		window_connection =
			window_system->window_destroyed.Connect([this](const Window &destroyed) { OnWindowDestroyed(destroyed); });
}

Plus::~Plus() {
	// A test or a shut-down may have freed the window system first; it then took the connection
	// with it.
	if (window_system && window_system == g_window_system)
		window_system->window_destroyed.Disconnect(window_connection);
}

void Plus::OnWindowDestroyed(const Window &destroyed) {
	if (!(destroyed == window))
		return;
	window = Window();
	surface = Surface();
	window_open = false;
}

bool Plus::IsAppEnded(int flags) const {
	if ((flags & 1) && KeyPress(kEscapeKey))
		return true;
	return (flags & 2) && !window_open;
}

void Plus::SetWindow(const Window &new_window, const Surface &new_surface) {
	window = new_window;
	surface = new_surface;
	window_open = !(new_window == Window());
}

} // namespace qn
