#pragma once

// Helpers of the tests that need an X display (run them under Xvfb). Without a display they
// skip, unless QN_REQUIRE_DISPLAY=1 asks for a failure instead.

#include "platform/window/linux/x11_display.h"
#include "platform/window/window_system.h"
#include "tests/support/display_required.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace qn_test {

inline Display *test_display() {
	const char *name = std::getenv("DISPLAY");
	if (!name || !*name)
		return nullptr;
	return qn::GetX11Display();
}

#define QN_REQUIRE_X_DISPLAY()                                                   \
	do {                                                                         \
		if (!qn_test::test_display()) {                                          \
			if (qn_test::DisplayRequired())                                     \
				FAIL() << "no X display, and QN_REQUIRE_DISPLAY=1";              \
			GTEST_SKIP() << "no X display (set DISPLAY, e.g. run under Xvfb)";   \
		}                                                                        \
	} while (0)

// Pumps the given windows until `done` answers true; false after the time bound.
inline bool pump_until(std::initializer_list<qn::Window> windows, const std::function<bool()> &done,
	int timeout_ms = 5000) {
	Display *d = qn::GetX11Display();
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
	for (;;) {
		XSync(d, False);
		for (const qn::Window &w : windows)
			qn::UpdateWindow(w);
		if (done())
			return true;
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
}

// Gives the keyboard focus to a window (there is no window manager under Xvfb to do it).
inline void focus_window(const qn::Window &window) {
	Display *d = qn::GetX11Display();
	XSetInputFocus(d, static_cast<::Window>(window.handle), RevertToPointerRoot, CurrentTime);
	XSync(d, False);
}

// Asks a window to close as a window manager does (WM_DELETE_WINDOW).
inline void send_delete_request(const qn::Window &window) {
	Display *d = qn::GetX11Display();
	XEvent event = {};
	event.xclient.type = ClientMessage;
	event.xclient.window = static_cast<::Window>(window.handle);
	event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
	event.xclient.format = 32;
	event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
	event.xclient.data.l[1] = CurrentTime;
	XSendEvent(d, static_cast<::Window>(window.handle), False, NoEventMask, &event);
	XSync(d, False);
}

// A window system of the test's own, with the open-window list connected to it.
class WindowSystemFixture : public ::testing::Test {
protected:
	void SetUp() override {
		QN_REQUIRE_X_DISPLAY();
		qn::g_window_system = &window_system;
		qn::ConnectWindowRegistry();
	}
	void TearDown() override {
		for (qn::Window &w : windows)
			if (w.handle)
				qn::DestroyWindow(w);
		qn::DisconnectWindowRegistry();
		qn::g_window_system = nullptr;
		if (Display *d = test_display()) {
			XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
			XSync(d, False);
		}
	}
	// Creates a window that the fixture destroys at the end (unless the test did).
	qn::Window &make(int32_t width, int32_t height, qn::WindowVisibility visibility) {
		windows.push_back(qn::NewWindow(width, height, 32, visibility));
		return windows.back();
	}

	qn::WindowSystem window_system;
	std::deque<qn::Window> windows;
};

} // namespace qn_test
