#pragma once

#include "foundation/signal.h"
#include "foundation/vector2.h"
#include "platform/window/window.h"

#include <vector>

namespace qn {

// The process-wide window system: the focused engine window and the window signals.
struct WindowSystem {
	// The engine window that has the keyboard focus; null when none has.
	Window focused_window;
	// A window was created or adopted.
	Signal<void(const Window &)> new_window;
	// A window gained (true) or lost (false) the focus.
	Signal<void(const Window &, bool)> window_focus;
	// A window is asked to close: each callback answers whether it allows it.
	Signal<bool(const Window &)> close_request;
	// Emitted just before a window is destroyed after an allowed close request.
	Signal<void(const Window &)> window_destroyed;
};

extern WindowSystem *g_window_system;

// Windows.
Window NewWindow(int32_t width, int32_t height, int32_t bits_per_pixel, WindowVisibility visibility);
Window NewWindow(const Monitor &monitor, int32_t mode_index, uint8_t rotation);
Window NewWindowFrom(uintptr_t native_handle);
bool DestroyWindow(Window &window);
bool UpdateWindow(const Window &window);
uintptr_t GetWindowHandle(const Window &window);
Window GetWindowInFocus();
bool IsWindowActive(const Window &window);
bool IsWindowOpen(const Window &window);
bool GetWindowClientSize(const Window &window, int32_t &width, int32_t &height);
bool SetWindowSize(const Window &window, int32_t width, int32_t height);
IntVector2 GetWindowPosition(const Window &window);
bool SetWindowPosition(const Window &window, const IntVector2 &position);
bool GetWindowTitle(const Window &window, std::string &out);
bool SetWindowTitle(const Window &window, const std::string &title);
void ShowCursor();
void HideCursor();

// Displays.
std::vector<Monitor> GetMonitors();
std::string GetMonitorName(const Monitor &monitor);
void GetMonitorRect(const Monitor &monitor, int32_t &left, int32_t &top, int32_t &right, int32_t &bottom);
bool IsPrimaryMonitor(const Monitor &monitor);
IntVector2 GetMonitorSizeMM(const Monitor &monitor);
bool IsMonitorConnected(const Monitor &monitor);
bool GetDisplayModes(const Monitor &monitor, std::vector<DisplayMode> &out);

// Start-up: opens the X display connection; then the open-window list follows the new-window
// and destroy signals until it is disconnected again.
void WindowSystemInit();
void ConnectWindowRegistry();
void DisconnectWindowRegistry();

// Open-window bookkeeping used by the platform layer.
void ForgetOpenWindow(const Window &window);

// Asks the close-request listeners about a window; true when every one allows it.
bool RequestWindowClose(const Window &window);

} // namespace qn
