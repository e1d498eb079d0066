/*
 * Keeps a list of the open windows in step with the window system's signals and answers small
 * queries about windows and monitors. ConnectWindowRegistry subscribes two callbacks, one adding a
 * new window and one removing a destroyed one, and IsWindowOpen reads the list they maintain. The
 * window system has to exist before connecting, and has to be alive still when
 * DisconnectWindowRegistry runs, since that calls into it. Without a window system the focus query
 * gives the null Window and a close request counts as allowed.
 */
#include "platform/window/window_system.h"

#include "foundation/registration_sweep.h"
#include <algorithm>
#include <cstring>

namespace qn {

WindowSystem *g_window_system = nullptr;

bool operator==(const Window &a, const Window &b) { return a.handle == b.handle && a.hook == b.hook; }

namespace {

// The open-window list with the connection ids of its two callbacks.
struct OpenWindows {
	std::vector<Window> windows;
	ConnectionId new_window_id = nullptr;
	ConnectionId destroyed_id = nullptr;
	// Disconnecting goes through this pointer rather than g_window_system, so the ids return to
	// the system that issued them.
	WindowSystem *connected_to = nullptr;
};

OpenWindows &open_windows() {
	static OpenWindows list;
	return list;
}

} // namespace

void ConnectWindowRegistry() {
	if (!g_window_system)
		return;
	// An earlier connection is dropped first, so connecting twice still leaves one pair of
	// callbacks.
	DisconnectWindowRegistry();
	OpenWindows &list = open_windows();
	list.connected_to = g_window_system;
	list.new_window_id = g_window_system->new_window.Connect([](const Window &window) {
		auto &windows = open_windows().windows;
		// A window announced twice is listed once; ForgetOpenWindow erases a single entry and
		// relies on this.
		if (std::find(windows.begin(), windows.end(), window) == windows.end())
			windows.push_back(window);
	});
	list.destroyed_id = g_window_system->window_destroyed.Connect([](const Window &window) { ForgetOpenWindow(window); });
}

void DisconnectWindowRegistry() {
	OpenWindows &list = open_windows();
	if (list.connected_to) {
		list.connected_to->new_window.Disconnect(list.new_window_id);
		list.connected_to->window_destroyed.Disconnect(list.destroyed_id);
	}
	list.connected_to = nullptr;
	list.new_window_id = nullptr;
	list.destroyed_id = nullptr;
}

void ForgetOpenWindow(const Window &window) {
	auto &windows = open_windows().windows;
	auto it = std::find(windows.begin(), windows.end(), window);
	if (it != windows.end())
		windows.erase(it);
}

bool IsWindowOpen(const Window &window) {
	const auto &windows = open_windows().windows;
	return std::find(windows.begin(), windows.end(), window) != windows.end();
}

uintptr_t GetWindowHandle(const Window &window) { return window.handle; }

Window GetWindowInFocus() { return g_window_system ? g_window_system->focused_window : Window{}; }

bool RequestWindowClose(const Window &window) {
	bool allow = true;
	if (g_window_system)
		g_window_system->close_request.Emit([&allow](bool answer) {
			// One refusal decides the result, and a later approval cannot undo it.
			if (!answer)
				allow = false;
		}, window);
	return allow;
}

// The length is bounded by the array, so a name filling all 32 bytes without a NUL is still read
// correctly.
std::string GetMonitorName(const Monitor &monitor) { return std::string(monitor.name, strnlen(monitor.name, sizeof(monitor.name))); }

void GetMonitorRect(const Monitor &monitor, int32_t &left, int32_t &top, int32_t &right, int32_t &bottom) {
	left = monitor.left;
	top = monitor.top;
	right = monitor.right;
	bottom = monitor.bottom;
}

bool IsPrimaryMonitor(const Monitor &monitor) { return (monitor.flags & 1u) != 0; }

namespace {

// Window listeners a module connected.
size_t sweep_window_listeners(const ModuleCode &module, RemovedCallables &callables) {
	WindowSystem *windows = g_window_system;
	if (!windows)
		return 0;
	return callables.sweep(windows->new_window, module) + callables.sweep(windows->window_focus, module) +
		callables.sweep(windows->close_request, module) + callables.sweep(windows->window_destroyed, module);
}
const SweeperRegistration window_sweeper(&sweep_window_listeners);

} // namespace

} // namespace qn
