#pragma once

// The X11 side of the window system: the display connection that every engine window lives on,
// and the hooks through which the input devices see the window events.

#include <string>

struct _XDisplay;
union _XEvent;

namespace qn {

// The process-wide X display connection, opened on first use from $DISPLAY (null, with one
// error logged, when no display can be opened). The renderer makes its EGL display from it.
_XDisplay *GetX11Display();

// Event hook: sees every event the message pump takes off the queue for an engine window or an
// adopted window, before the window's own handling. One hook; set by the input devices.
using X11EventHook = void (*)(_XEvent &event);
void SetX11EventHook(X11EventHook hook);

// The UTF-8 text that a key-press event types into its window (empty when it types nothing),
// through the window's input context.
std::string X11LookupText(_XEvent &key_event);

// Handling of one event of an engine window (the window procedure) and of an adopted window
// (the hook of windows made elsewhere). The message pump calls them.
void WindowProc(_XEvent &event);
void WindowHookProc(_XEvent &event);

} // namespace qn
