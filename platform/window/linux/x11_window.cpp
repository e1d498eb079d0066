// Engine windows over Xlib: creation, adoption, destruction, the message pump, geometry, title
// and cursor.

#include "platform/window/linux/x11_display.h"
#include "platform/window/linux/x11_internal.h"
#include "platform/window/window_system.h"

#include "foundation/format.h"
#include "foundation/log.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qn {

namespace x11 {

namespace {

// Creates or adopts X11 windows, pumps their events and answers for their geometry, title and
// cursor, all over one shared State. GetX11Display fills that state once, and the creating
// functions call it first. Each window gets a heap WindowRecord stored under its handle with an
// Xlib context; UpdateWindow takes the window's events off the queue and uses the record to choose
// WindowProc or WindowHookProc. A close request, or the loss of an adopted window, leads to
// DestroyWindow, which frees the record and restores the display mode. X errors are logged and
// noted in `last_error`, where Xlib's own handler would end the process.
int on_x_error(Display *display, XErrorEvent *event) {
	char text[256] = {};
	XGetErrorText(display, event->error_code, text, sizeof(text) - 1);
	state().last_error = event->error_code;
	debug(format("X error: %1 (request %2.%3)")
			  .arg(std::string(text))
			  .arg(static_cast<uint32_t>(event->request_code))
			  .arg(static_cast<uint32_t>(event->minor_code))
			  .str());
	return 0;
}

// False has the server create the atom when no client has named it yet, so the result can be used
// in properties at once.
Atom atom(Display *display, const char *name) { return XInternAtom(display, name, False); }

} // namespace

// A local static is built on first use, so the state is ready even for calls made during static
// initialization elsewhere.
State &state() {
	static State s;
	return s;
}

// Returns null for a window that carries no record, which includes one already destroyed. The
// display is tested first because `context` gets its value only once the connection is open.
WindowRecord *find_record(::Window handle) {
	State &s = state();
	if (!s.display || !handle)
		return nullptr;
	XPointer data = nullptr;
	if (XFindContext(s.display, handle, s.context, &data) != 0)
		return nullptr;
	return reinterpret_cast<WindowRecord *>(data);
}

} // namespace x11

using namespace x11;

// Opens the connection on the first call and returns the same one afterwards. `tried` makes a
// failure final: the error is logged once and later calls return null without another attempt.
_XDisplay *GetX11Display() {
	State &s = state();
	if (s.display || s.tried)
		return s.display;
	s.tried = true;
	// Must come before the other Xlib calls, or the connection would not have its locks.
	XInitThreads();
	s.display = XOpenDisplay(nullptr);
	if (!s.display) {
		error("Failed to open the X display");
		return nullptr;
	}
	XSetErrorHandler(on_x_error);
	Display *d = s.display;
	s.context = XUniqueContext();
	s.wm_protocols = atom(d, "WM_PROTOCOLS");
	s.wm_delete_window = atom(d, "WM_DELETE_WINDOW");
	s.net_wm_name = atom(d, "_NET_WM_NAME");
	s.utf8_string = atom(d, "UTF8_STRING");
	s.net_wm_state = atom(d, "_NET_WM_STATE");
	s.net_wm_state_fullscreen = atom(d, "_NET_WM_STATE_FULLSCREEN");
	s.motif_wm_hints = atom(d, "_MOTIF_WM_HINTS");
	s.net_frame_extents = atom(d, "_NET_FRAME_EXTENTS");
	s.arrow_cursor = XCreateFontCursor(d, XC_left_ptr);
	static const char empty_bits[1] = {0};
	// The single zero bit serves as both shape and mask, so the cursor draws no pixel at all. The
	// pixmap can go at once because the server keeps its own cursor image.
	Pixmap empty = XCreateBitmapFromData(d, DefaultRootWindow(d), empty_bits, 1, 1);
	XColor black = {};
	s.blank_cursor = XCreatePixmapCursor(d, empty, empty, &black, &black, 0, 0);
	XFreePixmap(d, empty);
	// Typed text goes through an input method; the built-in one serves when none is configured.
	XSetLocaleModifiers("");
	s.im = XOpenIM(d, nullptr, nullptr, nullptr);
	// If this fails as well, `im` stays null: windows then get no input context and X11LookupText
	// takes its Latin-1 path.
	if (!s.im) {
		XSetLocaleModifiers("@im=none");
		s.im = XOpenIM(d, nullptr, nullptr, nullptr);
	}
	return s.display;
}

void SetX11EventHook(X11EventHook hook) { state().event_hook = hook; }

// Opens the display connection at start-up when there is a display to open; a program without
// one opens (and reports failing to open) it with its first window.
void WindowSystemInit() {
	const char *name = std::getenv("DISPLAY");
	if (name && *name)
		GetX11Display();
}

namespace {

// StructureNotifyMask brings the DestroyNotify that WindowHookProc waits for. Close requests come
// as ClientMessage, which has no mask bit to select.
constexpr long engine_event_mask = FocusChangeMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
	ButtonPressMask | ButtonReleaseMask | ExposureMask;

// The chosen style leaves composition and status display to the input method, so the window has
// nothing to draw for it. The result may be null, and users of `xic` test for that.
XIC create_input_context(::Window handle) {
	State &s = state();
	if (!s.im)
		return nullptr;
	return XCreateIC(s.im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, handle, XNFocusWindow,
		handle, nullptr);
}

// The counter nests: it starts at 0, one hide makes it -1 and blank, and two hides need two shows
// before the arrow returns.
void apply_cursor(::Window handle) {
	State &s = state();
	XDefineCursor(s.display, handle, s.cursor_counter >= 0 ? s.arrow_cursor : s.blank_cursor);
}

// Writes the title twice: the older WM_NAME for window managers that know just that, and
// _NET_WM_NAME in UTF-8, which GetWindowTitle reads first. The null hint arguments leave size
// hints and class as creation set them.
void set_title_properties(Display *d, ::Window handle, const std::string &title) {
	State &s = state();
	Xutf8SetWMProperties(d, handle, title.c_str(), title.c_str(), nullptr, 0, nullptr, nullptr, nullptr);
	XChangeProperty(d, handle, s.net_wm_name, s.utf8_string, 8, PropModeReplace,
		reinterpret_cast<const unsigned char *>(title.data()), static_cast<int>(title.size()));
}

// Picks the monitor of a fullscreen visibility: FullscreenMonitor1..3 take that monitor when it
// exists; otherwise the primary display at (0, 0).
Monitor fullscreen_monitor(WindowVisibility visibility) {
	const std::vector<Monitor> monitors = GetMonitors();
	if (visibility >= WindowVisibilityFullscreenMonitor1 && visibility <= WindowVisibilityFullscreenMonitor3) {
		// The index follows the order of GetMonitors. FullscreenMonitor2 gives index 1; with a
		// single monitor that is out of range and the primary is used.
		const size_t index = static_cast<size_t>(visibility - WindowVisibilityFullscreenMonitor1);
		if (index < monitors.size())
			return monitors[index];
	}
	Monitor primary;
	for (const Monitor &m : monitors)
		if (IsPrimaryMonitor(m)) {
			primary = m;
			break;
		}
	// Moves the rectangle to the origin but keeps its size and name: 1920..3840 becomes 0..1920.
	// switch_monitor_mode finds the monitor by that name and compares the size when there are no
	// outputs.
	primary.right -= primary.left;
	primary.bottom -= primary.top;
	primary.left = 0;
	primary.top = 0;
	return primary;
}

// Creates and shows an engine window; `fullscreen` also asks the window manager for the
// fullscreen state. The new-window signal is emitted during creation.
Window create_window(int32_t x, int32_t y, int32_t width, int32_t height, bool decorated, bool fullscreen, bool shown,
	const CrtcSave *saved_mode) {
	State &s = state();
	Display *d = s.display;
	const int screen = DefaultScreen(d);
	XSetWindowAttributes attributes = {};
	attributes.background_pixel = BlackPixel(d, screen);
	attributes.border_pixel = 0;
	attributes.event_mask = engine_event_mask;
	attributes.cursor = s.cursor_counter >= 0 ? s.arrow_cursor : s.blank_cursor;
	// X refuses a window with a zero side, so both sizes are raised to at least 1. The black
	// background is painted by the server until something is drawn.
	const ::Window handle = XCreateWindow(d, RootWindow(d, screen), x, y, static_cast<unsigned>(std::max(width, 1)),
		static_cast<unsigned>(std::max(height, 1)), 0, CopyFromParent, InputOutput, CopyFromParent,
		CWBackPixel | CWBorderPixel | CWEventMask | CWCursor, &attributes);
	if (!handle)
		return {};

	XSizeHints *size_hints = XAllocSizeHints();
	// USPosition marks the position as the user's choice, which window managers tend to honour
	// where they might place the window themselves.
	size_hints->flags = PPosition | USPosition;
	size_hints->x = x;
	size_hints->y = y;
	XClassHint *class_hint = XAllocClassHint();
	char class_name[] = "QnrWindowClass";
	class_hint->res_name = class_name;
	class_hint->res_class = class_name;
	const std::string title = "Quenor Window";
	Xutf8SetWMProperties(d, handle, title.c_str(), title.c_str(), nullptr, 0, size_hints, nullptr, class_hint);
	XFree(size_hints);
	XFree(class_hint);
	set_title_properties(d, handle, title);
	// Announcing WM_DELETE_WINDOW makes a close button send a message. Without it the window
	// manager would cut the client's connection.
	Atom protocols[] = {s.wm_delete_window};
	XSetWMProtocols(d, handle, protocols, 1);
	if (!decorated) {
		// Motif hints: flags = decorations present, decorations = none.
		const long hints[5] = {2, 0, 0, 0, 0};
		// Xlib expects data of format 32 as an array of long, also where long has 64 bits; an
		// array of 32-bit integers would be misread there.
		XChangeProperty(d, handle, s.motif_wm_hints, s.motif_wm_hints, 32, PropModeReplace,
			reinterpret_cast<const unsigned char *>(hints), 5);
	}
	if (fullscreen) {
		// Setting the property directly works because the window is not mapped yet. Once it is
		// mapped, the window manager owns this state and must be asked by message.
		const long states[1] = {static_cast<long>(s.net_wm_state_fullscreen)};
		XChangeProperty(d, handle, s.net_wm_state, XA_ATOM, 32, PropModeReplace,
			reinterpret_cast<const unsigned char *>(states), 1);
	}

	// The record belongs to the window and is freed in DestroyWindow. It takes over the saved
	// mode, so the monitor gets its old mode back when this window goes.
	auto *record = new WindowRecord;
	record->window = Window{handle, 0};
	record->xic = create_input_context(handle);
	if (saved_mode)
		record->saved_mode = *saved_mode;
	XSaveContext(d, handle, s.context, reinterpret_cast<XPointer>(record));
	// Lists just windows made here, not adopted ones; ShowCursor and HideCursor walk this list.
	s.engine_windows.push_back(handle);

	// What the window procedure does at creation: announce the window.
	const Window created = record->window;
	// Sent once the record can be found by handle but before the window is mapped, so listeners
	// hear of the window before it appears.
	if (g_window_system)
		g_window_system->new_window.Emit(created);

	if (shown)
		XMapWindow(d, handle);
	XSync(d, False);
	debug(format("NewWindow: %1").arg(reinterpret_cast<const void *>(handle)).str());
	return created;
}

// Runs inside XCheckIfEvent while Xlib holds the display, so it must not call Xlib itself.
Bool event_for_window(Display *, XEvent *event, XPointer arg) {
	return event->xany.window == *reinterpret_cast<::Window *>(arg);
}

// Focus changes that concern the window itself: pointer-driven and grab-driven notifications
// and moves between the window and its own children are not focus changes of the window.
bool is_window_focus_change(const XFocusChangeEvent &event) {
	if (event.mode == NotifyGrab || event.mode == NotifyUngrab)
		return false;
	return event.detail != NotifyPointer && event.detail != NotifyInferior;
}

// WM_PROTOCOLS messages carry several protocols; the first data item says which one is meant.
bool is_delete_request(const XEvent &event) {
	const State &s = state();
	return event.type == ClientMessage && event.xclient.message_type == s.wm_protocols && event.xclient.format == 32 &&
		static_cast<Atom>(event.xclient.data.l[0]) == s.wm_delete_window;
}

Window record_of(const XEvent &event) {
	const WindowRecord *record = find_record(event.xany.window);
	return record ? record->window : Window{};
}

// A refused request leaves the window open. Otherwise window_destroyed goes out while the handle
// is still valid, and DestroyWindow gets a copy because it clears the Window it is given.
void close_window(const Window &record) {
	if (!RequestWindowClose(record))
		return;
	if (g_window_system)
		g_window_system->window_destroyed.Emit(record);
	Window doomed = record;
	DestroyWindow(doomed);
}

// A fullscreen window over the monitor, whose mode was just switched to width x height: the
// cursor hides over it, and when the window cannot be made the monitor gets its mode back.
Window create_fullscreen_window(const Monitor &monitor, int32_t width, int32_t height, CrtcSave &saved) {
	const Window window = create_window(monitor.left, monitor.top, width, height, false, true, true, &saved);
	if (window.handle)
		HideCursor();
	else
		restore_monitor_mode(saved);
	return window;
}

} // namespace

// Windowed kinds open at (32, 32), and a hidden one is created but not mapped. For fullscreen the
// monitor changes mode first and the window follows; if the mode cannot be had, no window is made
// and an empty Window comes back.
Window NewWindow(int32_t width, int32_t height, int32_t bits_per_pixel, WindowVisibility visibility) {
	(void)bits_per_pixel; // the X server keeps its depth; only the size of a mode can change
	if (!GetX11Display())
		return {};
	switch (visibility) {
	case WindowVisibilityUndecorated:
		return create_window(32, 32, width, height, false, false, true, nullptr);
	case WindowVisibilityFullscreen:
	case WindowVisibilityFullscreenMonitor1:
	case WindowVisibilityFullscreenMonitor2:
	case WindowVisibilityFullscreenMonitor3: {
		const Monitor monitor = fullscreen_monitor(visibility);
		// Stays empty when the monitor already had the mode, so destroying the window then changes
		// nothing.
		CrtcSave saved;
		if (!switch_monitor_mode(monitor, width, height, saved)) {
			error("Failed to switch to fullscreen");
			return {};
		}
		return create_fullscreen_window(monitor, width, height, saved);
	}
	case WindowVisibilityHidden:
		return create_window(32, 32, width, height, true, false, false, nullptr);
	default:
		return create_window(32, 32, width, height, true, false, true, nullptr);
	}
}

Window NewWindow(const Monitor &monitor, int32_t mode_index, uint8_t rotation) {
	if (!GetX11Display())
		return {};
	CrtcSave saved;
	int32_t width = 0, height = 0;
	if (!switch_monitor_mode_index(monitor, mode_index, rotation, saved, width, height)) {
		error("Failed to switch to fullscreen");
		return {};
	}
	return create_fullscreen_window(monitor, width, height, saved);
}

// Attaches a record to a window made elsewhere and starts listening to it. The window is neither
// mapped nor given a title or cursor here.
Window NewWindowFrom(uintptr_t native_handle) {
	State &s = state();
	Display *d = GetX11Display();
	if (!d || !native_handle)
		return {};
	const ::Window handle = static_cast<::Window>(native_handle);
	XWindowAttributes attributes = {};
	long previous_mask = 0;
	if (XGetWindowAttributes(d, handle, &attributes))
		previous_mask = attributes.your_event_mask;
	// Ids start at 1, so an adopted window has a nonzero `hook`. UpdateWindow uses that to route
	// its events to WindowHookProc, and DestroyWindow to find the old mask.
	const uintptr_t adoption = s.next_adoption_id++;
	s.adopted[adoption] = Adoption{handle, previous_mask};
	// XSelectInput replaces the client's mask, so the old bits are kept in to avoid losing events
	// that were already selected.
	XSelectInput(d, handle, previous_mask | engine_event_mask);

	Window window{native_handle, adoption};
	auto *record = new WindowRecord;
	record->window = window;
	record->xic = create_input_context(handle);
	XSaveContext(d, handle, s.context, reinterpret_cast<XPointer>(record));
	XSync(d, False);
	if (g_window_system)
		g_window_system->new_window.Emit(window);
	return window;
}

// Undoes creation or adoption and clears `window`, so calling it again with the same variable
// finds no handle to destroy. Adopted windows are destroyed on the server as well.
bool DestroyWindow(Window &window) {
	State &s = state();
	debug(format("DestroyWindow: %1").arg(reinterpret_cast<const void *>(window.handle)).str());
	// Keeps handle and hook together, since both are cleared below while the focus test and
	// ForgetOpenWindow still need the full value.
	const Window original = window;
	Display *d = s.display;
	if (window.hook) {
		auto it = s.adopted.find(window.hook);
		if (it != s.adopted.end()) {
			if (d)
				XSelectInput(d, it->second.handle, it->second.previous_mask);
			s.adopted.erase(it);
		}
		window.hook = 0;
	}
	if (window.handle && d) {
		const ::Window handle = static_cast<::Window>(window.handle);
		WindowRecord *record = find_record(handle);
		// The entry goes before the record is deleted, so no later find_record can return a freed
		// pointer.
		XDeleteContext(d, handle, s.context);
		if (record) {
			if (record->xic)
				XDestroyIC(record->xic);
			restore_monitor_mode(record->saved_mode);
			delete record;
		}
		s.engine_windows.erase(std::remove(s.engine_windows.begin(), s.engine_windows.end(), handle),
			s.engine_windows.end());
		XDestroyWindow(d, handle);
		// Brings in the events the destruction causes, such as DestroyNotify, so the loop below
		// can discard them too. Left in the queue, they could be taken for those of a new window
		// if the handle were used again.
		XSync(d, False);
		// Whatever the queue still holds for the window concerns a window that is gone.
		XEvent event;
		::Window target = handle;
		while (XCheckIfEvent(d, &event, event_for_window, reinterpret_cast<XPointer>(&target))) {
		}
		// The window loses the focus with its destruction; its slot is already empty, so the
		// focus signal names the null Window, and the focus is no longer this window's.
		if (g_window_system && g_window_system->focused_window == original) {
			g_window_system->focused_window = Window{};
			g_window_system->window_focus.Emit(Window{}, false);
		}
	}
	window.handle = 0;
	ForgetOpenWindow(original);
	return true;
}

// Handles what is waiting for this one window and returns without blocking; events of other
// windows stay queued until their own call.
bool UpdateWindow(const Window &window) {
	State &s = state();
	Display *d = s.display;
	if (!d || !window.handle)
		return true;
	XEvent event;
	// Keyboard mapping changes belong to no window, so they are fetched by type; the per-window
	// test below would leave them in the queue.
	while (XCheckTypedEvent(d, MappingNotify, &event))
		XRefreshKeyboardMapping(&event.xmapping);
	::Window target = static_cast<::Window>(window.handle);
	while (XCheckIfEvent(d, &event, event_for_window, reinterpret_cast<XPointer>(&target))) {
		// A true answer means the input method has used the event. Passing it on would handle the
		// keys of a composed character a second time.
		if (XFilterEvent(&event, None))
			continue;
		// Looked up anew for each event, because handling the one before may have destroyed the
		// window and freed its record.
		const WindowRecord *record = find_record(target);
		// The hook sees the event ahead of the window procedures, while the record still exists
		// even if this event closes the window.
		if (s.event_hook && record)
			s.event_hook(event);
		if (record && record->window.hook)
			WindowHookProc(event);
		else
			WindowProc(event);
	}
	return true;
}

// Handles windows created here. `record` is a copy, so it stays usable when close_window frees the
// stored one. The focus state is updated before the signal, so listeners already see the new
// value.
void WindowProc(_XEvent &event) {
	const Window record = record_of(event);
	WindowRecord *data = find_record(event.xany.window);
	switch (event.type) {
	case FocusIn:
		if (!is_window_focus_change(event.xfocus))
			return;
		if (data && data->xic)
			XSetICFocus(data->xic);
		if (g_window_system) {
			g_window_system->focused_window = record;
			g_window_system->window_focus.Emit(record, true);
		}
		return;
	case FocusOut:
		if (!is_window_focus_change(event.xfocus))
			return;
		if (data && data->xic)
			XUnsetICFocus(data->xic);
		if (g_window_system) {
			// Each window's events are pumped separately, so another window's FocusIn may be
			// handled before this FocusOut. The test keeps that newer focus from being wiped.
			if (g_window_system->focused_window == record)
				g_window_system->focused_window = Window{};
			g_window_system->window_focus.Emit(record, false);
		}
		return;
	case ClientMessage:
		if (is_delete_request(event))
			close_window(record);
		return;
	default:
		return;
	}
}

// Handles adopted windows. It differs from WindowProc in two ways: the focus signal goes out
// before `focused_window` changes, so listeners still find the earlier value, and destruction by
// the owner is handled.
void WindowHookProc(_XEvent &event) {
	WindowRecord *data = find_record(event.xany.window);
	if (!data)
		return;
	const Window record = data->window;
	switch (event.type) {
	case FocusIn:
		if (!is_window_focus_change(event.xfocus))
			return;
		if (data->xic)
			XSetICFocus(data->xic);
		if (g_window_system) {
			g_window_system->window_focus.Emit(record, true);
			g_window_system->focused_window = record;
		}
		return;
	case FocusOut:
		if (!is_window_focus_change(event.xfocus))
			return;
		if (data->xic)
			XUnsetICFocus(data->xic);
		if (g_window_system) {
			g_window_system->window_focus.Emit(record, false);
			if (g_window_system->focused_window == record)
				g_window_system->focused_window = Window{};
		}
		return;
	case ClientMessage:
		if (is_delete_request(event))
			close_window(record);
		return;
	case DestroyNotify:
		// The window's owner destroyed it: the engine forgets it as after an allowed close.
		if (event.xdestroywindow.window == event.xany.window) {
			// The window is already gone, so RequestWindowClose is not asked and nothing can
			// refuse.
			if (g_window_system)
				g_window_system->window_destroyed.Emit(record);
			Window doomed = record;
			DestroyWindow(doomed);
		}
		return;
	default:
		return;
	}
}

// Gives the UTF-8 text a key press types, or an empty string for other events and for keys without
// text. With an input context the input method decides; without one the text is built from the
// keysym or Latin-1 bytes.
std::string X11LookupText(_XEvent &key_event) {
	if (key_event.type != KeyPress)
		return {};
	const WindowRecord *record = find_record(key_event.xany.window);
	KeySym keysym = 0;
	if (record && record->xic) {
		char buffer[64];
		Status status = 0;
		int length = Xutf8LookupString(record->xic, &key_event.xkey, buffer, sizeof(buffer), &keysym, &status);
		// On overflow the returned length is the size needed, so the same event is looked up again
		// with a buffer of exactly that many bytes.
		if (status == XBufferOverflow && length > 0) {
			std::string text(static_cast<size_t>(length), '\0');
			length = Xutf8LookupString(record->xic, &key_event.xkey, text.data(), length, &keysym, &status);
			if ((status == XLookupChars || status == XLookupBoth) && length > 0) {
				text.resize(static_cast<size_t>(length));
				return text;
			}
			return {};
		}
		// The other statuses mean a bare keysym or nothing at all, and `buffer` then holds no
		// text.
		if ((status == XLookupChars || status == XLookupBoth) && length > 0)
			return std::string(buffer, static_cast<size_t>(length));
		return {};
	}
	// Without an input method: Latin-1 text and Unicode keysyms.
	char latin1[32];
	const int length = XLookupString(&key_event.xkey, latin1, sizeof(latin1), &keysym, nullptr);
	std::string text;
	// Encodes one code point as one to four UTF-8 bytes. 0x20AC takes the three-byte branch: 0xE0
	// | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
	auto append = [&text](uint32_t c) {
		if (c < 0x80) {
			text += static_cast<char>(c);
		} else if (c < 0x800) {
			text += static_cast<char>(0xC0 | (c >> 6));
			text += static_cast<char>(0x80 | (c & 0x3F));
		} else if (c < 0x10000) {
			text += static_cast<char>(0xE0 | (c >> 12));
			text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
			text += static_cast<char>(0x80 | (c & 0x3F));
		} else {
			text += static_cast<char>(0xF0 | (c >> 18));
			text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
			text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
			text += static_cast<char>(0x80 | (c & 0x3F));
		}
	};
	// Keysyms from 0x01000000 up carry a Unicode code point in their low 24 bits, so 0x010020AC is
	// U+20AC. Surrogates and values above 0x10FFFF have no UTF-8 form and add nothing.
	if ((keysym & 0xFF000000) == 0x01000000) {
		const uint32_t c = static_cast<uint32_t>(keysym & 0x00FFFFFF);
		if (c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF))
			append(c);
	} else {
		for (int i = 0; i < length; ++i)
			append(static_cast<unsigned char>(latin1[i]));
	}
	return text;
}

// Asks the server for the focus at this moment, so the answer can be ahead of `focused_window`,
// which changes when focus events are pumped.
bool IsWindowActive(const Window &window) {
	Display *d = state().display;
	if (!d || !window.handle)
		return false;
	::Window focus = 0;
	int revert = 0;
	XGetInputFocus(d, &focus, &revert);
	return focus == static_cast<::Window>(window.handle);
}

// Reports 0 x 0 when the size cannot be read; the return value is true either way.
bool GetWindowClientSize(const Window &window, int32_t &width, int32_t &height) {
	width = 0;
	height = 0;
	Display *d = state().display;
	XWindowAttributes attributes = {};
	if (d && window.handle && XGetWindowAttributes(d, static_cast<::Window>(window.handle), &attributes)) {
		width = attributes.width;
		height = attributes.height;
	}
	return true;
}

bool SetWindowSize(const Window &window, int32_t width, int32_t height) {
	Display *d = state().display;
	if (d && window.handle) {
		XResizeWindow(d, static_cast<::Window>(window.handle), static_cast<unsigned>(std::max(width, 1)),
			static_cast<unsigned>(std::max(height, 1)));
		// Sends the request now, since nothing here waits for a reply that would push it out.
		XFlush(d);
	}
	return true;
}

IntVector2 GetWindowPosition(const Window &window) {
	State &s = state();
	Display *d = s.display;
	if (!d || !window.handle)
		return {};
	const ::Window handle = static_cast<::Window>(window.handle);
	int x = 0, y = 0;
	::Window child = 0;
	// Translates the client area's corner to root coordinates, which also works when a window
	// manager has placed the window inside a frame.
	XTranslateCoordinates(d, handle, DefaultRootWindow(d), 0, 0, &x, &y, &child);
	// Left and top of the whole window: a window manager's frame lies around the client area.
	Atom type = 0;
	int format_bits = 0;
	unsigned long count = 0, after = 0;
	unsigned char *data = nullptr;
	if (XGetWindowProperty(d, handle, s.net_frame_extents, 0, 4, False, XA_CARDINAL, &type, &format_bits, &count, &after,
			&data) == Success &&
		type == XA_CARDINAL && format_bits == 32 && count == 4 && data) {
		// The order is left, right, top, bottom. A client corner at (105, 130) with extents 5, 5,
		// 30, 5 gives (100, 100). The items arrive as long, as format 32 data does in Xlib.
		const long *extents = reinterpret_cast<const long *>(data);
		x -= static_cast<int>(extents[0]);
		y -= static_cast<int>(extents[2]);
	}
	if (data)
		XFree(data);
	return IntVector2(x, y);
}

bool SetWindowPosition(const Window &window, const IntVector2 &position) {
	Display *d = state().display;
	if (d && window.handle) {
		XMoveWindow(d, static_cast<::Window>(window.handle), position.x, position.y);
		XFlush(d);
	}
	return true;
}

bool GetWindowTitle(const Window &window, std::string &out) {
	State &s = state();
	Display *d = s.display;
	out.clear();
	if (!d || !window.handle)
		return true;
	const ::Window handle = static_cast<::Window>(window.handle);
	Atom type = 0;
	int format_bits = 0;
	unsigned long count = 0, after = 0;
	unsigned char *data = nullptr;
	// The length is counted in 32-bit units, so up to 4 MiB of title is read.
	if (XGetWindowProperty(d, handle, s.net_wm_name, 0, 1 << 20, False, s.utf8_string, &type, &format_bits, &count,
			&after, &data) == Success &&
		type == s.utf8_string && format_bits == 8 && data) {
		out.assign(reinterpret_cast<const char *>(data), count);
		XFree(data);
		return true;
	}
	if (data)
		XFree(data);
	// Windows that set just the older WM_NAME are read here, which matters for adopted ones.
	XTextProperty property = {};
	if (XGetWMName(d, handle, &property) && property.value) {
		char **list = nullptr;
		int list_count = 0;
		// A positive result counts characters that could not be converted, and the list is still
		// usable; errors are negative.
		if (Xutf8TextPropertyToTextList(d, &property, &list, &list_count) >= Success && list) {
			for (int i = 0; i < list_count; ++i)
				out += list[i];
			XFreeStringList(list);
		}
		XFree(property.value);
	}
	return true;
}

bool SetWindowTitle(const Window &window, const std::string &title) {
	Display *d = state().display;
	if (d && window.handle) {
		set_title_properties(d, static_cast<::Window>(window.handle), title);
		XFlush(d);
	}
	return true;
}

// The counter moves even without a display, so windows created later start with the right cursor.
// Adopted windows are not in the list and keep their own.
void ShowCursor() {
	State &s = state();
	++s.cursor_counter;
	if (!s.display)
		return;
	for (::Window handle : s.engine_windows)
		apply_cursor(handle);
	XFlush(s.display);
}

void HideCursor() {
	State &s = state();
	--s.cursor_counter;
	if (!s.display)
		return;
	for (::Window handle : s.engine_windows)
		apply_cursor(handle);
	XFlush(s.display);
}

} // namespace qn
