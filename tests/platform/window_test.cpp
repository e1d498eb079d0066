/*
 * Drives the engine's window layer against a real X server and checks creation, properties, close
 * requests, focus, adoption of foreign windows, monitors and fullscreen. Each test connects
 * listeners to the fixture's window system, causes an X event, then pumps the windows until the
 * effect shows, because the server answers asynchronously. Raw Xlib calls serve as a second
 * opinion on what the engine reports. Window records live in the fixture's deque, and its teardown
 * destroys those whose handle is still nonzero, so a test must clear a record whose window went by
 * another way.
 */
#include "tests/platform/x11_test_support.h"

#include "platform/window/window_system.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using qn_test::pump_until;
using qn_test::send_delete_request;
using qn_test::WindowSystemFixture;

class WindowDisplay : public WindowSystemFixture {};

bool is_mapped(const qn::Window &window) {
	// A zero return means that the attributes could not be read, which counts as not mapped. A
	// window that is mapped under an unmapped ancestor is IsUnviewable and still counts as mapped.
	XWindowAttributes attributes = {};
	if (!XGetWindowAttributes(qn::GetX11Display(), static_cast<::Window>(window.handle), &attributes))
		return false;
	return attributes.map_state != IsUnmapped;
}

bool window_exists(::Window handle) {
	Display *d = qn::GetX11Display();
	::Window root = 0, parent = 0, *children = nullptr;
	unsigned int count = 0;
	bool found = false;
	// The id is looked up among the root's direct children instead of querying the window itself:
	// a request on a destroyed window raises an X error, and Xlib's default handler ends the
	// process. This finds top-level windows only, which suffices while no window manager reparents
	// them.
	if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
		for (unsigned int i = 0; i < count; ++i)
			found = found || children[i] == handle;
		if (children)
			XFree(children);
	}
	return found;
}

TEST_F(WindowDisplay, HiddenWindowHasItsClientSizeAndIsOpenUntilDestroyed) {
	std::vector<qn::Window> created;
	window_system.new_window.Connect([&created](const qn::Window &w) { created.push_back(w); });
	qn::Window &window = make(640, 480, qn::WindowVisibilityHidden);
	ASSERT_NE(window.handle, 0u);
	// Windows the engine creates carry no hook; the adopted window further down must have one.
	EXPECT_EQ(window.hook, 0u);
	ASSERT_EQ(created.size(), 1u);
	EXPECT_EQ(created[0], window);
	EXPECT_TRUE(qn::IsWindowOpen(window));
	EXPECT_FALSE(is_mapped(window));
	EXPECT_EQ(qn::GetWindowHandle(window), window.handle);

	int32_t width = 0, height = 0;
	EXPECT_TRUE(qn::GetWindowClientSize(window, width, height));
	EXPECT_EQ(width, 640);
	EXPECT_EQ(height, 480);

	// Destroying a window directly also takes it off the open-window list.
	const qn::Window copy = window;
	// DestroyWindow clears the record passed to it, so the checks afterwards need the copy taken
	// before. The cleared handle also keeps the fixture's teardown from destroying the window
	// again.
	EXPECT_TRUE(qn::DestroyWindow(window));
	EXPECT_EQ(window, qn::Window{});
	EXPECT_FALSE(qn::IsWindowOpen(copy));
	EXPECT_FALSE(window_exists(static_cast<::Window>(copy.handle)));
}

TEST_F(WindowDisplay, VisibleKindsAreMappedWithTheirDecoration) {
	qn::Window &windowed = make(200, 100, qn::WindowVisibilityWindowed);
	// The first reference stays valid here because push_back on a deque does not move existing
	// elements; with a vector it could dangle.
	qn::Window &undecorated = make(200, 100, qn::WindowVisibilityUndecorated);
	ASSERT_NE(windowed.handle, 0u);
	ASSERT_NE(undecorated.handle, 0u);
	EXPECT_TRUE(is_mapped(windowed));
	EXPECT_TRUE(is_mapped(undecorated));

	Display *d = qn::GetX11Display();
	const Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
	// Answers the third field of the Motif hints, or -1 when the property is absent or not five
	// items long. That keeps "no hints set" (-1, the windowed case) apart from "decorations
	// switched off" (0). Xlib hands format-32 data over as an array of C long, whatever the size
	// of long, hence the cast.
	auto decorations = [&](const qn::Window &w) -> long {
		Atom type = 0;
		int format_bits = 0;
		unsigned long count = 0, after = 0;
		unsigned char *data = nullptr;
		long result = -1;
		if (XGetWindowProperty(d, static_cast<::Window>(w.handle), motif, 0, 5, False, motif, &type, &format_bits,
				&count, &after, &data) == Success &&
			data && count == 5)
			result = reinterpret_cast<long *>(data)[2];
		if (data)
			XFree(data);
		return result;
	};
	EXPECT_EQ(decorations(windowed), -1);
	EXPECT_EQ(decorations(undecorated), 0);

	XClassHint hint = {};
	// Xlib allocates both strings of the hint, so each is freed separately below.
	ASSERT_TRUE(XGetClassHint(d, static_cast<::Window>(windowed.handle), &hint));
	EXPECT_STREQ(hint.res_class, "QnrWindowClass");
	XFree(hint.res_name);
	XFree(hint.res_class);
}

TEST_F(WindowDisplay, TitlePositionAndSizeReadBack) {
	qn::Window &window = make(640, 480, qn::WindowVisibilityWindowed);
	ASSERT_NE(window.handle, 0u);
	std::string title;
	EXPECT_TRUE(qn::GetWindowTitle(window, title));
	EXPECT_EQ(title, "Quenor Window");

	// The titles cover plain ASCII, then UTF-8 sequences of two, three and four bytes, then the
	// empty string, which must read back as empty and not as the default title or the previous
	// one.
	for (const std::string &wanted : {std::string("x"), std::string("Grüße \xE2\x9C\x93 \xF0\x9F\x98\x80!"), std::string()}) {
		EXPECT_TRUE(qn::SetWindowTitle(window, wanted));
		EXPECT_TRUE(qn::GetWindowTitle(window, title));
		EXPECT_EQ(title, wanted);
	}

	EXPECT_EQ(qn::GetWindowPosition(window), qn::IntVector2(32, 32));
	EXPECT_TRUE(qn::SetWindowPosition(window, qn::IntVector2(100, 150)));
	EXPECT_EQ(qn::GetWindowPosition(window), qn::IntVector2(100, 150));

	EXPECT_TRUE(qn::SetWindowSize(window, 320, 200));
	int32_t width = 0, height = 0;
	// The new size is awaited by pumping, while the title and position above are expected to read
	// back at once. The position is checked again afterwards because a resize must not move the
	// window.
	ASSERT_TRUE(pump_until({window}, [&] {
		qn::GetWindowClientSize(window, width, height);
		return width == 320 && height == 200;
	}));
	EXPECT_EQ(qn::GetWindowPosition(window), qn::IntVector2(100, 150));
}

TEST_F(WindowDisplay, CloseRequestIsVetoedByAnyListenerAndOtherwiseDestroys) {
	qn::Window &window = make(320, 240, qn::WindowVisibilityWindowed);
	ASSERT_NE(window.handle, 0u);
	const qn::Window copy = window;
	int asked_yes = 0, asked_no = 0;
	std::vector<qn::Window> destroyed;
	window_system.close_request.Connect([&](const qn::Window &w) {
		EXPECT_EQ(w, copy);
		++asked_yes;
		return true;
	});
	// The refusing listener is connected second, so reaching it shows that an earlier yes does not
	// settle the request. Its id is kept so that the same window can be asked again without it.
	const qn::ConnectionId refuse = window_system.close_request.Connect([&](const qn::Window &) {
		++asked_no;
		return false;
	});
	window_system.window_destroyed.Connect([&](const qn::Window &w) {
		destroyed.push_back(w);
		// Listeners hear of the destruction before the window goes.
		EXPECT_TRUE(window_exists(static_cast<::Window>(w.handle)));
	});

	send_delete_request(window);
	// A refused request leaves the window unchanged, so the listener's own counter is the only
	// sign that the message was handled.
	ASSERT_TRUE(pump_until({window}, [&] { return asked_no == 1; }));
	EXPECT_EQ(asked_yes, 1);
	EXPECT_TRUE(destroyed.empty());
	EXPECT_TRUE(qn::IsWindowOpen(copy));
	EXPECT_TRUE(window_exists(static_cast<::Window>(copy.handle)));

	window_system.close_request.Disconnect(refuse);
	send_delete_request(window);
	ASSERT_TRUE(pump_until({window}, [&] { return !destroyed.empty(); }));
	// The second request raises only the agreeing listener's count, from 1 to 2; the refusing one
	// stays at 1 because it was disconnected.
	EXPECT_EQ(asked_yes, 2);
	EXPECT_EQ(asked_no, 1);
	ASSERT_EQ(destroyed.size(), 1u);
	EXPECT_EQ(destroyed[0], copy);
	EXPECT_FALSE(qn::IsWindowOpen(copy));
	EXPECT_FALSE(window_exists(static_cast<::Window>(copy.handle)));
	// pump_until works on a copy, so this record still holds the dead handle and teardown would
	// try to destroy it again.
	window = qn::Window{}; // already destroyed by the close
}

TEST_F(WindowDisplay, FocusMovesEmitTheFocusSignal) {
	qn::Window &first = make(200, 200, qn::WindowVisibilityWindowed);
	qn::Window &second = make(200, 200, qn::WindowVisibilityWindowed);
	ASSERT_NE(first.handle, 0u);
	ASSERT_NE(second.handle, 0u);
	std::vector<std::pair<qn::Window, bool>> events;
	std::vector<qn::Window> seen_focus;
	window_system.window_focus.Connect([&](const qn::Window &w, bool gained) {
		events.emplace_back(w, gained);
		// The focus is sampled inside the listener, which shows whether the engine updated it
		// before or after emitting the signal. Reading it after the pump could not tell the two
		// apart.
		seen_focus.push_back(qn::GetWindowInFocus());
	});

	qn_test::focus_window(first);
	ASSERT_TRUE(pump_until({first, second}, [&] { return !events.empty(); }));
	ASSERT_EQ(events.size(), 1u);
	EXPECT_EQ(events[0], std::make_pair(first, true));
	EXPECT_EQ(seen_focus[0], first); // engine windows update the focus before the signal
	EXPECT_EQ(qn::GetWindowInFocus(), first);
	EXPECT_TRUE(qn::IsWindowActive(first));
	EXPECT_FALSE(qn::IsWindowActive(second));

	qn_test::focus_window(second);
	// Moving the focus adds two events, the loss by the first window and then the gain by the
	// second, which makes three in total with the earlier gain.
	ASSERT_TRUE(pump_until({first, second}, [&] { return events.size() >= 3; }));
	ASSERT_EQ(events.size(), 3u);
	EXPECT_EQ(events[1], std::make_pair(first, false));
	EXPECT_EQ(events[2], std::make_pair(second, true));
	EXPECT_EQ(qn::GetWindowInFocus(), second);

	// Destroying the focused window leaves no engine window in focus.
	events.clear();
	// No pumping follows, so the focus signal must be emitted within DestroyWindow itself. It
	// carries an empty window and false.
	qn::DestroyWindow(second);
	EXPECT_EQ(qn::GetWindowInFocus(), qn::Window{});
	ASSERT_EQ(events.size(), 1u);
	EXPECT_EQ(events[0], std::make_pair(qn::Window{}, false));
}

TEST_F(WindowDisplay, AdoptedWindowFollowsFocusAndItsOwnersDestruction) {
	// A window made by another client (another connection) is adopted.
	Display *owner = XOpenDisplay(nullptr);
	ASSERT_NE(owner, nullptr);
	const ::Window foreign = XCreateSimpleWindow(owner, DefaultRootWindow(owner), 10, 10, 100, 100, 0, 0, 0);
	XMapWindow(owner, foreign);
	// The two connections have separate request queues. Without this round trip the engine's
	// connection could ask for the window before the server has created it.
	XSync(owner, False);

	std::vector<qn::Window> created, destroyed;
	std::vector<std::pair<qn::Window, bool>> focus;
	std::vector<qn::Window> seen_focus;
	window_system.new_window.Connect([&](const qn::Window &w) { created.push_back(w); });
	window_system.window_destroyed.Connect([&](const qn::Window &w) { destroyed.push_back(w); });
	window_system.window_focus.Connect([&](const qn::Window &w, bool gained) {
		focus.emplace_back(w, gained);
		seen_focus.push_back(qn::GetWindowInFocus());
	});

	// The record goes into the fixture's deque, so teardown also covers the adopted window if an
	// assertion ends the test early.
	windows.push_back(qn::NewWindowFrom(foreign));
	qn::Window &adopted = windows.back();
	EXPECT_EQ(adopted.handle, foreign);
	EXPECT_NE(adopted.hook, 0u);
	ASSERT_EQ(created.size(), 1u);
	EXPECT_EQ(created[0], adopted);
	EXPECT_TRUE(qn::IsWindowOpen(adopted));
	const qn::Window copy = adopted;

	qn_test::focus_window(adopted);
	ASSERT_TRUE(pump_until({adopted}, [&] { return !focus.empty(); }));
	EXPECT_EQ(focus[0], std::make_pair(copy, true));
	EXPECT_EQ(seen_focus[0], qn::Window{}); // adopted windows signal before the focus changes
	EXPECT_EQ(qn::GetWindowInFocus(), copy);

	XDestroyWindow(owner, foreign);
	XSync(owner, False);
	// The owner destroyed the window on its own connection, so the engine learns of it only from
	// an event, which pumping has to fetch.
	ASSERT_TRUE(pump_until({copy}, [&] { return !destroyed.empty(); }));
	EXPECT_EQ(destroyed[0], copy);
	EXPECT_FALSE(qn::IsWindowOpen(copy));
	// The owner has already destroyed the window, so the record is cleared before teardown can act
	// on it.
	adopted = qn::Window{};
	XCloseDisplay(owner);
}

TEST_F(WindowDisplay, MonitorsAndModesAreListed) {
	const std::vector<qn::Monitor> monitors = qn::GetMonitors();
	ASSERT_FALSE(monitors.empty());
	int primaries = 0;
	for (const qn::Monitor &m : monitors) {
		const std::string name = qn::GetMonitorName(m);
		EXPECT_FALSE(name.empty());
		// A name copied together with its terminator would pass the check for emptiness, so a zero
		// byte inside the string is looked for separately.
		EXPECT_EQ(name.find('\0'), std::string::npos);
		int32_t left, top, right, bottom;
		qn::GetMonitorRect(m, left, top, right, bottom);
		EXPECT_GT(right, left);
		EXPECT_GT(bottom, top);
		primaries += qn::IsPrimaryMonitor(m) ? 1 : 0;
		EXPECT_TRUE(qn::IsMonitorConnected(m)) << name;
		const qn::IntVector2 mm = qn::GetMonitorSizeMM(m);
		EXPECT_GT(mm.x, 0);
		EXPECT_GT(mm.y, 0);

		// The list starts with one element to show that the call replaces the contents: an entry
		// left in place would have to pass all the checks below.
		std::vector<qn::DisplayMode> modes(1);
		ASSERT_TRUE(qn::GetDisplayModes(m, modes));
		ASSERT_FALSE(modes.empty());
		bool current_size_listed = false;
		// The optional minus sign admits a frequency of -1, which the checks below accept beside
		// positive values.
		const std::regex pattern("(\\d+)x(\\d+) (-?\\d+)Hz");
		for (size_t i = 0; i < modes.size(); ++i) {
			const qn::DisplayMode &mode = modes[i];
			std::smatch match;
			ASSERT_TRUE(std::regex_match(mode.name, match, pattern)) << mode.name;
			// The mode's rectangle sits at the monitor's own corner, so the name gives
			// differences, not edges: with left 1920 and right 3200 the name must start with 1280.
			EXPECT_EQ(std::stoi(match[1]), mode.right - mode.left);
			EXPECT_EQ(std::stoi(match[2]), mode.bottom - mode.top);
			EXPECT_EQ(std::stoi(match[3]), mode.frequency);
			EXPECT_TRUE(mode.frequency == -1 || mode.frequency > 0);
			EXPECT_EQ(mode.left, left);
			EXPECT_EQ(mode.top, top);
			EXPECT_EQ(mode.supported_rotations, 1);
			// Left and top already equal the monitor's, so matching right and bottom is enough to
			// find the size now in use.
			current_size_listed = current_size_listed || (mode.right == right && mode.bottom == bottom);
			// Compares each mode with all earlier ones. Two modes may share a name only if their
			// rotation differs.
			for (size_t k = 0; k < i; ++k)
				EXPECT_NE(modes[k].name + std::to_string(modes[k].rotation), mode.name + std::to_string(mode.rotation));
		}
		EXPECT_TRUE(current_size_listed);
	}
	EXPECT_EQ(primaries, 1);
}

TEST_F(WindowDisplay, FullscreenTakesTheMonitorOrFailsWithoutSuchMode) {
	const std::vector<qn::Monitor> monitors = qn::GetMonitors();
	ASSERT_FALSE(monitors.empty());
	const qn::Monitor &primary = monitors.front();
	const int32_t width = primary.right - primary.left, height = primary.bottom - primary.top;

	// A size no mode of the monitor has: nothing is created.
	int created = 0;
	// Connected before the failing call, so the same counter shows 0 after the refusal and exactly
	// 1 after the window that succeeds.
	window_system.new_window.Connect([&](const qn::Window &) { ++created; });
	EXPECT_EQ(qn::NewWindow(width - 7, height - 3, 32, qn::WindowVisibilityFullscreen), qn::Window{});
	EXPECT_EQ(created, 0);

	// Monitor 3 does not exist here: the default display at (0, 0) is used.
	qn::Window &window = make(width, height, monitors.size() < 3 ? qn::WindowVisibilityFullscreenMonitor3
																 : qn::WindowVisibilityFullscreen);
	ASSERT_NE(window.handle, 0u);
	EXPECT_EQ(created, 1);
	EXPECT_TRUE(is_mapped(window));
	EXPECT_EQ(qn::GetWindowPosition(window), qn::IntVector2(0, 0));
	int32_t w = 0, h = 0;
	qn::GetWindowClientSize(window, w, h);
	EXPECT_EQ(w, width);
	EXPECT_EQ(h, height);
	qn::ShowCursor(); // pairs with the hide of the fullscreen window

	// Fullscreen in a listed mode of the monitor.
	std::vector<qn::DisplayMode> modes;
	qn::GetDisplayModes(primary, modes);
	// The second argument indexes the list from GetDisplayModes, so this window must get the size
	// of modes[0]. An index past the end, such as 1000 below, yields an empty window.
	windows.push_back(qn::NewWindow(primary, 0, 1));
	const qn::Window &moded = windows.back();
	ASSERT_NE(moded.handle, 0u);
	qn::GetWindowClientSize(moded, w, h);
	EXPECT_EQ(w, modes[0].right - modes[0].left);
	EXPECT_EQ(h, modes[0].bottom - modes[0].top);
	// Each fullscreen window that was created is paired with one show; the failed creation that
	// follows gets none.
	qn::ShowCursor();
	EXPECT_EQ(qn::NewWindow(primary, 1000, 1), qn::Window{});
}

} // namespace
