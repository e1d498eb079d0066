// Monitors and display modes over XRandR.

#include "platform/window/linux/x11_internal.h"
#include "platform/window/window_system.h"

#include "foundation/format.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qn {

using namespace x11;

namespace {

// Lists the monitors and display modes the X server offers through XRandR, and switches a
// monitor's mode for a fullscreen window. A Monitor record is tied back to the server by name in
// find_monitor, which needs RandR 1.5 for its monitor list and yields the outputs; the mode
// functions then work on the first output and its CRTC. Both switch functions end in
// set_output_mode, which fills a CrtcSave when it changes something, and restore_monitor_mode
// later uses that record up. Without RandR monitors, the size and mode queries fall back on the
// whole screen or on the rectangle in the record.
bool have_randr(Display *d) {
	int event_base = 0, error_base = 0, major = 0, minor = 0;
	return XRRQueryExtension(d, &event_base, &error_base) && XRRQueryVersion(d, &major, &minor) &&
		(major > 1 || (major == 1 && minor >= 5));
}

// The RandR monitor behind a Monitor record (same name and rectangle), with its outputs.
struct MonitorInfo {
	bool found = false;
	int mm_width = 0;
	int mm_height = 0;
	std::vector<RROutput> outputs;
};

// Leaves `found` false when RandR is too old, the list cannot be read or no name matches. A found
// monitor may still have no outputs, so callers that need one test both.
MonitorInfo find_monitor(Display *d, const Monitor &monitor) {
	MonitorInfo info;
	if (!have_randr(d))
		return info;
	int count = 0;
	// True asks for active monitors only.
	XRRMonitorInfo *monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
	if (!monitors)
		return info;
	const std::string wanted = GetMonitorName(monitor);
	for (int i = 0; i < count && !info.found; ++i) {
		char *name = XGetAtomName(d, monitors[i].name);
		// GetMonitors cuts names to the size of Monitor::name less one, so the server's name is
		// cut the same way here; otherwise a long name would not match its own record.
		const bool same_name = name && wanted == std::string(name).substr(0, sizeof(monitor.name) - 1);
		if (name)
			XFree(name);
		if (!same_name)
			continue;
		info.found = true;
		info.mm_width = monitors[i].mwidth;
		info.mm_height = monitors[i].mheight;
		// The ids are copied because XRRFreeMonitors releases the array they sit in.
		info.outputs.assign(monitors[i].outputs, monitors[i].outputs + monitors[i].noutput);
	}
	XRRFreeMonitors(monitors);
	return info;
}

// Refresh rate in whole hertz: the pixel clock divided by the pixels of a full frame, blanking
// included. A clock of 148500000 with totals of 2200 x 1125 gives 60; rates such as 59.94 round to
// 60 too.
int32_t mode_frequency(const XRRModeInfo &mode) {
	const double lines = static_cast<double>(mode.hTotal) * static_cast<double>(mode.vTotal);
	if (mode.dotClock == 0 || lines <= 0.0)
		return -1; // the mode states no refresh rate (virtual servers report zero timings)
	return static_cast<int32_t>(std::lround(static_cast<double>(mode.dotClock) / lines));
}

// The result points into `resources`, so it must not be used after those are freed.
const XRRModeInfo *find_mode_info(const XRRScreenResources *resources, RRMode id) {
	for (int i = 0; i < resources->nmode; ++i)
		if (resources->modes[i].id == id)
			return &resources->modes[i];
	return nullptr;
}

// Masks off the reflection bits before choosing, so a mirrored 90 degree CRTC still gives 2. The
// flags 1, 2, 4 and 8 stand for 0, 90, 180 and 270 degrees; randr_rotation is the way back and
// treats other values as no rotation.
uint8_t rotation_flag(Rotation rotation) {
	switch (rotation & 0xF) {
	case RR_Rotate_90:
		return 2;
	case RR_Rotate_180:
		return 4;
	case RR_Rotate_270:
		return 8;
	default:
		return 1;
	}
}

Rotation randr_rotation(uint8_t flag) {
	switch (flag) {
	case 2:
		return RR_Rotate_90;
	case 4:
		return RR_Rotate_180;
	case 8:
		return RR_Rotate_270;
	default:
		return RR_Rotate_0;
	}
}

// Sets the CRTC of the monitor's first output to `mode`; a CRTC already in that mode and
// rotation is left alone (and nothing needs restoring).
bool set_output_mode(Display *d, XRRScreenResources *resources, RROutput output, RRMode mode, Rotation rotation,
	CrtcSave &saved) {
	XRROutputInfo *output_info = XRRGetOutputInfo(d, resources, output);
	if (!output_info)
		return false;
	const RRCrtc crtc = output_info->crtc;
	XRRFreeOutputInfo(output_info);
	// An output without a CRTC is switched off, so there is no configuration to change.
	if (!crtc)
		return false;
	XRRCrtcInfo *crtc_info = XRRGetCrtcInfo(d, resources, crtc);
	if (!crtc_info)
		return false;
	bool ok = true;
	if (crtc_info->mode != mode || (crtc_info->rotation & 0xF) != rotation) {
		// The old configuration is copied before the change, with its full rotation value
		// including reflection, and reaches `saved` only if the server accepts the new mode. After
		// a refusal `saved` stays as the caller passed it, so nothing is restored later.
		CrtcSave previous;
		previous.crtc = crtc;
		previous.mode = crtc_info->mode;
		previous.x = crtc_info->x;
		previous.y = crtc_info->y;
		previous.rotation = crtc_info->rotation;
		previous.outputs.assign(crtc_info->outputs, crtc_info->outputs + crtc_info->noutput);
		// Position and outputs are passed on unchanged; only mode and rotation differ from the
		// current configuration.
		const Status status = XRRSetCrtcConfig(d, resources, crtc, CurrentTime, crtc_info->x, crtc_info->y, mode,
			rotation, previous.outputs.data(), static_cast<int>(previous.outputs.size()));
		ok = status == RRSetConfigSuccess;
		if (ok)
			saved = std::move(previous);
	}
	XRRFreeCrtcInfo(crtc_info);
	return ok;
}

} // namespace

namespace x11 {

// Looks for modes of exactly this size on the monitor's first output and takes the one with the
// highest refresh rate. The rotation is set to upright.
bool switch_monitor_mode(const Monitor &monitor, int32_t width, int32_t height, CrtcSave &saved) {
	Display *d = GetX11Display();
	if (!d)
		return false;
	const MonitorInfo info = find_monitor(d, monitor);
	if (!info.found || info.outputs.empty()) {
		// Without RandR outputs the screen keeps its one mode: only that size is available.
		return width == monitor.right - monitor.left && height == monitor.bottom - monitor.top;
	}
	XRRScreenResources *resources = XRRGetScreenResources(d, DefaultRootWindow(d));
	if (!resources)
		return false;
	bool ok = false;
	XRROutputInfo *output_info = XRRGetOutputInfo(d, resources, info.outputs[0]);
	RRMode chosen = 0;
	// Starts below the -1 of a mode without a stated rate, so such a mode can still be chosen when
	// nothing better has the size. With rates -1, 60 and 75 the choice moves on to 75; on a tie
	// the earlier mode stays.
	int32_t best_frequency = -2;
	if (output_info) {
		for (int i = 0; i < output_info->nmode; ++i) {
			const XRRModeInfo *mode = find_mode_info(resources, output_info->modes[i]);
			if (!mode || static_cast<int32_t>(mode->width) != width || static_cast<int32_t>(mode->height) != height)
				continue;
			const int32_t frequency = mode_frequency(*mode);
			if (frequency > best_frequency) {
				best_frequency = frequency;
				chosen = mode->id;
			}
		}
		XRRFreeOutputInfo(output_info);
	}
	if (chosen)
		ok = set_output_mode(d, resources, info.outputs[0], chosen, RR_Rotate_0, saved);
	XRRFreeScreenResources(resources);
	// Waits for the server to process the change, so the window made next meets the new mode.
	XSync(d, False);
	return ok;
}

// Here `mode_index` counts in the first output's own mode list, and the mode's size goes back
// through `width` and `height`. Without RandR outputs index 0 stands for the monitor's present
// rectangle and other indices fail.
bool switch_monitor_mode_index(const Monitor &monitor, int32_t mode_index, uint8_t rotation, CrtcSave &saved,
	int32_t &width, int32_t &height) {
	Display *d = GetX11Display();
	if (!d || mode_index < 0)
		return false;
	const MonitorInfo info = find_monitor(d, monitor);
	if (!info.found || info.outputs.empty()) {
		if (mode_index != 0)
			return false;
		width = monitor.right - monitor.left;
		height = monitor.bottom - monitor.top;
		return true;
	}
	XRRScreenResources *resources = XRRGetScreenResources(d, DefaultRootWindow(d));
	if (!resources)
		return false;
	bool ok = false;
	XRROutputInfo *output_info = XRRGetOutputInfo(d, resources, info.outputs[0]);
	if (output_info) {
		const XRRModeInfo *mode =
			mode_index < output_info->nmode ? find_mode_info(resources, output_info->modes[mode_index]) : nullptr;
		// Freeing the output info here is fine because `mode` points into `resources`, which live
		// until after the switch.
		XRRFreeOutputInfo(output_info);
		if (mode) {
			width = static_cast<int32_t>(mode->width);
			height = static_cast<int32_t>(mode->height);
			ok = set_output_mode(d, resources, info.outputs[0], mode->id, randr_rotation(rotation), saved);
		}
	}
	XRRFreeScreenResources(resources);
	XSync(d, False);
	return ok;
}

// Uses the open connection from the shared state and does not open one. An empty record, with
// `crtc` zero, is a no-op.
void restore_monitor_mode(CrtcSave &saved) {
	Display *d = state().display;
	if (!d || !saved.crtc)
		return;
	// Resources are read afresh because the set request carries their configuration timestamp, and
	// the server refuses one that is out of date.
	XRRScreenResources *resources = XRRGetScreenResources(d, DefaultRootWindow(d));
	if (resources) {
		XRRSetCrtcConfig(d, resources, saved.crtc, CurrentTime, saved.x, saved.y, saved.mode, saved.rotation,
			saved.outputs.data(), static_cast<int>(saved.outputs.size()));
		XRRFreeScreenResources(resources);
	}
	// Clearing the record makes a second call harmless.
	saved = CrtcSave{};
}

} // namespace x11

// Returns an empty list only when there is no display; otherwise it holds at least one monitor,
// with at least one marked primary by bit 0 of `flags`.
std::vector<Monitor> GetMonitors() {
	std::vector<Monitor> out;
	Display *d = GetX11Display();
	if (!d)
		return out;
	int count = 0;
	XRRMonitorInfo *monitors = have_randr(d) ? XRRGetMonitors(d, DefaultRootWindow(d), True, &count) : nullptr;
	for (int i = 0; monitors && i < count; ++i) {
		Monitor m;
		char *name = XGetAtomName(d, monitors[i].name);
		if (name) {
			strncpy(m.name, name, sizeof(m.name) - 1);
			XFree(name);
		}
		m.flags = monitors[i].primary ? 1u : 0u;
		m.left = monitors[i].x;
		m.top = monitors[i].y;
		// Right and bottom are exclusive edges: x 1920 with width 1280 gives 3200.
		m.right = monitors[i].x + monitors[i].width;
		m.bottom = monitors[i].y + monitors[i].height;
		out.push_back(m);
	}
	if (monitors)
		XRRFreeMonitors(monitors);
	if (out.empty()) {
		// No RandR monitors: the whole screen is the one monitor.
		Monitor m;
		strncpy(m.name, "default", sizeof(m.name) - 1);
		m.right = DisplayWidth(d, DefaultScreen(d));
		m.bottom = DisplayHeight(d, DefaultScreen(d));
		out.push_back(m);
	}
	// There is always one primary monitor: the first one when the server names none.
	if (std::none_of(out.begin(), out.end(), [](const Monitor &m) { return (m.flags & 1u) != 0; }))
		out.front().flags |= 1u;
	return out;
}

IntVector2 GetMonitorSizeMM(const Monitor &monitor) {
	Display *d = GetX11Display();
	if (!d)
		return {};
	const MonitorInfo info = find_monitor(d, monitor);
	if (info.found)
		return IntVector2(info.mm_width, info.mm_height);
	return IntVector2(DisplayWidthMM(d, DefaultScreen(d)), DisplayHeightMM(d, DefaultScreen(d)));
}

bool IsMonitorConnected(const Monitor &monitor) {
	Display *d = GetX11Display();
	if (!d)
		return false;
	const MonitorInfo info = find_monitor(d, monitor);
	// The "default" name is the one GetMonitors makes up, so it counts as connected just as long
	// as RandR monitors are unavailable.
	if (!info.found)
		return GetMonitorName(monitor) == "default" && !have_randr(d);
	if (info.outputs.empty())
		return true; // a monitor made of no output is active by being listed
	XRRScreenResources *resources = XRRGetScreenResources(d, DefaultRootWindow(d));
	if (!resources)
		return false;
	bool connected = false;
	for (RROutput output : info.outputs) {
		XRROutputInfo *output_info = XRRGetOutputInfo(d, resources, output);
		if (!output_info)
			continue;
		// A virtual server's output may state no connection; an output that drives a CRTC is
		// active all the same.
		connected = connected || output_info->connection == RR_Connected || output_info->crtc != 0;
		XRRFreeOutputInfo(output_info);
	}
	XRRFreeScreenResources(resources);
	return connected;
}

// Lists the first output's modes placed at the monitor's corner, or the monitor's own rectangle as
// a single mode when no output can be read. The answer is true even without a display; `out` is
// then empty.
bool GetDisplayModes(const Monitor &monitor, std::vector<DisplayMode> &out) {
	out.clear();
	Display *d = GetX11Display();
	if (!d)
		return true;
	// Drops a mode that repeats one already listed. Rates are compared after rounding, so 59.94
	// and 60 Hz at the same size make one entry. The name reads like "1920x1080 60Hz".
	auto append = [&out](DisplayMode mode) {
		for (const DisplayMode &m : out)
			if (m.left == mode.left && m.top == mode.top && m.right == mode.right && m.bottom == mode.bottom &&
				m.frequency == mode.frequency && m.rotation == mode.rotation && m.supported_rotations == 1)
				return;
		mode.name = format("%1x%2 %3Hz")
						.arg(mode.right - mode.left)
						.arg(mode.bottom - mode.top)
						.arg(mode.frequency)
						.str();
		out.push_back(std::move(mode));
	};
	const MonitorInfo info = find_monitor(d, monitor);
	XRRScreenResources *resources =
		info.found && !info.outputs.empty() ? XRRGetScreenResources(d, DefaultRootWindow(d)) : nullptr;
	XRROutputInfo *output_info = resources ? XRRGetOutputInfo(d, resources, info.outputs[0]) : nullptr;
	if (!output_info) {
		DisplayMode mode;
		mode.left = monitor.left;
		mode.top = monitor.top;
		mode.right = monitor.right;
		mode.bottom = monitor.bottom;
		append(mode);
	} else {
		// Every listed mode carries the rotation the CRTC has now, or 1 when the output drives
		// none.
		uint8_t rotation = 1;
		if (output_info->crtc) {
			if (XRRCrtcInfo *crtc = XRRGetCrtcInfo(d, resources, output_info->crtc)) {
				rotation = rotation_flag(crtc->rotation);
				XRRFreeCrtcInfo(crtc);
			}
		}
		for (int i = 0; i < output_info->nmode; ++i) {
			const XRRModeInfo *info_mode = find_mode_info(resources, output_info->modes[i]);
			if (!info_mode)
				continue;
			DisplayMode mode;
			mode.left = monitor.left;
			mode.top = monitor.top;
			mode.right = monitor.left + static_cast<int32_t>(info_mode->width);
			mode.bottom = monitor.top + static_cast<int32_t>(info_mode->height);
			mode.frequency = mode_frequency(*info_mode);
			mode.rotation = rotation;
			append(mode);
		}
		XRRFreeOutputInfo(output_info);
	}
	if (resources)
		XRRFreeScreenResources(resources);
	return true;
}

} // namespace qn
