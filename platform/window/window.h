#pragma once

#include <cstdint>
#include <string>

namespace qn {

// A value naming a native window. On X11 `handle` is the X window id. `hook` is set only for
// windows adopted with NewWindowFrom: it is the id of the adoption record that keeps the event
// mask our connection had selected on that window before, so that destroying the Window gives
// the foreign window its old selection back. Windows made by NewWindow have a zero hook.
// The null Window (both fields zero) stands for no window.
struct Window {
	uintptr_t handle = 0;
	uintptr_t hook = 0;
};

bool operator==(const Window &a, const Window &b);

enum WindowVisibility : int32_t {
	WindowVisibilityWindowed = 0,
	WindowVisibilityUndecorated = 1,
	WindowVisibilityFullscreen = 2,
	WindowVisibilityHidden = 3,
	WindowVisibilityFullscreenMonitor1 = 4,
	WindowVisibilityFullscreenMonitor2 = 5,
	WindowVisibilityFullscreenMonitor3 = 6,
};

// A display monitor: its name (NUL-padded), flags (bit 0: primary) and desktop rectangle.
struct Monitor {
	char name[32] = {};
	uint32_t flags = 0;
	int32_t left = 0;
	int32_t top = 0;
	int32_t right = 0;
	int32_t bottom = 0;
};

// One display mode of a monitor. Rotation flags: 1 none, 2 a quarter turn, 4 a half turn,
// 8 three quarters. Frequency -1 when the system states none.
struct DisplayMode {
	std::string name;
	int32_t left = 0;
	int32_t top = 0;
	int32_t right = 0;
	int32_t bottom = 0;
	int32_t frequency = -1;
	uint8_t rotation = 1;
	uint8_t supported_rotations = 1;
};

} // namespace qn
