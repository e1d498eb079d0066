#pragma once

// State shared by the X11 window and display sources. Includes Xlib: for .cpp files only.

#include "platform/window/linux/x11_display.h"
#include "platform/window/window.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include <cstdint>
#include <map>
#include <vector>

namespace qn::x11 {

// A display configuration changed for a fullscreen window, kept to be put back when the window
// is destroyed. `crtc` is zero when nothing was changed.
struct CrtcSave {
	RRCrtc crtc = 0;
	RRMode mode = 0;
	int x = 0;
	int y = 0;
	Rotation rotation = RR_Rotate_0;
	std::vector<RROutput> outputs;
};

// What an engine or adopted window carries in its context slot.
struct WindowRecord {
	qn::Window window;
	XIC xic = nullptr;
	CrtcSave saved_mode;
};

// A window adopted from elsewhere, with the event mask we had selected on it before.
struct Adoption {
	::Window handle = 0;
	long previous_mask = 0;
};

struct State {
	Display *display = nullptr;
	bool tried = false;
	XContext context = 0;
	Atom wm_protocols = 0;
	Atom wm_delete_window = 0;
	Atom net_wm_name = 0;
	Atom utf8_string = 0;
	Atom net_wm_state = 0;
	Atom net_wm_state_fullscreen = 0;
	Atom motif_wm_hints = 0;
	Atom net_frame_extents = 0;
	Cursor arrow_cursor = 0;
	Cursor blank_cursor = 0;
	XIM im = nullptr;
	int cursor_counter = 0;
	int last_error = 0;
	X11EventHook event_hook = nullptr;
	std::vector<::Window> engine_windows;
	std::map<uintptr_t, Adoption> adopted;
	uintptr_t next_adoption_id = 1;
};

State &state();
WindowRecord *find_record(::Window handle);

// Display-mode switching for fullscreen windows (x11_monitor.cpp). Both answer false when the
// monitor has no such mode or the server refuses the change; `saved` receives what to restore.
bool switch_monitor_mode(const Monitor &monitor, int32_t width, int32_t height, CrtcSave &saved);
bool switch_monitor_mode_index(const Monitor &monitor, int32_t mode_index, uint8_t rotation, CrtcSave &saved,
	int32_t &width, int32_t &height);
void restore_monitor_mode(CrtcSave &saved);

} // namespace qn::x11
