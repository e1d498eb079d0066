// Keyboard, mouse and typed text over the X server, driven by XTest under Xvfb.

// The engine headers come before Xlib's, whose KeyPress macro would hide qn::KeyPress.
#include "platform/input/input_system.h"
#include "platform/input/linux/x11_input.h"

#include "tests/platform/x11_test_support.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <set>
#include <string>
#include <vector>

// Xlib names an event type KeyPress; this file means the engine's function.
#undef KeyPress

namespace {

using qn_test::pump_until;

// Puts a focused engine window on the X display and registers the platform's devices with its own
// input system. Tests inject events through the helpers, pump the window where an event has to be
// delivered first, and then call UpdateDevices before reading any state.
class InputDisplay : public qn_test::WindowSystemFixture {
protected:
	void SetUp() override {
		WindowSystemFixture::SetUp();
		// A skip or fatal failure in the base SetUp only returns from that function, so it must be
		// checked here before the display is used.
		if (IsSkipped() || HasFatalFailure())
			return;
		qn::g_input_system = &input;
		qn::RegisterWin32InputDevices(&input);
		window = &make(640, 480, qn::WindowVisibilityWindowed);
		ASSERT_NE(window->handle, 0u);
		// Away from where other programs' windows open, and on top, so that pointer events
		// reach this window.
		qn::SetWindowPosition(*window, qn::IntVector2(620, 520));
		XRaiseWindow(display(), static_cast<::Window>(window->handle));
		qn_test::focus_window(*window);
		// Focus arrives asynchronously, and keys read as up without it, so wait until the engine
		// itself reports this window.
		ASSERT_TRUE(pump_until({*window}, [this] { return qn::GetWindowInFocus() == *window; }));
		// These lookups also put both devices in the cache, without which UpdateDevices would not
		// reach them.
		keyboard = input.GetDevice("keyboard");
		mouse = std::dynamic_pointer_cast<qn::Mouse>(input.GetDevice("mouse"));
		ASSERT_TRUE(keyboard);
		ASSERT_TRUE(mouse);
	}
	void TearDown() override {
		// Injected keys and buttons belong to the server and outlive a test that stopped at a
		// failed assertion. Whatever is still held is released here so that the next test starts
		// with everything up.
		if (Display *d = qn_test::test_display()) {
			for (KeyCode code : held_keys)
				XTestFakeKeyEvent(d, code, False, CurrentTime);
			for (unsigned int button : held_buttons)
				XTestFakeButtonEvent(d, button, False, CurrentTime);
			XSync(d, False);
		}
		// Cleared before the fixture's `input` is destroyed, so the global does not dangle between
		// tests.
		qn::g_input_system = nullptr;
		WindowSystemFixture::TearDown();
	}

	Display *display() { return qn::GetX11Display(); }

	static bool key_is_down(Display *d, KeyCode code) {
		char keys[32] = {};
		XQueryKeymap(d, keys);
		// The key map has one bit per key code, lowest bit first: code 38 is bit 6 of byte 4.
		return (keys[code / 8] & (1 << (code % 8))) != 0;
	}

	// Presses or releases a key through XTest and waits until the server's key map shows it.
	void key(KeyCode code, bool down) {
		XTestFakeKeyEvent(display(), code, down ? True : False, CurrentTime);
		// Recorded before the wait below, so TearDown still releases the key if that wait fails.
		if (down)
			held_keys.insert(code);
		else
			held_keys.erase(code);
		// A failed ASSERT leaves only this helper; the calling test carries on.
		ASSERT_TRUE(pump_until({*window}, [&] { return key_is_down(display(), code) == down; }));
	}

	void button(unsigned int number, bool down) {
		XTestFakeButtonEvent(display(), number, down ? True : False, CurrentTime);
		if (down)
			held_buttons.insert(number);
		else
			held_buttons.erase(number);
		// Waits for the server to process the request, not for the window to handle the event.
		// Tests that need the event delivered pump afterwards.
		XSync(display(), False);
	}

	void move_pointer(int x, int y) {
		// Coordinates are relative to the window's top left corner with y pointing down, while the
		// mouse device reports y from the bottom.
		XWarpPointer(display(), None, static_cast<::Window>(window->handle), 0, 0, 0, 0, x, y);
		XSync(display(), False);
	}

	// Scans every id in ascending order, so expected lists must be sorted, and a stray extra id
	// makes the comparison fail.
	std::vector<int> keys_down() {
		std::vector<int> out;
		for (int id = 0; id < qn::KeyboardInputDevice::key_count; ++id)
			if (keyboard->IsKeyDown(id))
				out.push_back(id);
		return out;
	}

	qn::InputSystem input;
	qn::Window *window = nullptr;
	std::shared_ptr<qn::InputDevice> keyboard;
	std::shared_ptr<qn::Mouse> mouse;
	std::set<KeyCode> held_keys;
	std::set<unsigned int> held_buttons;
};

TEST_F(InputDisplay, KeyDownForExactlyOneUpdateThenPreviousFollows) {
	const KeyCode a = XKeysymToKeycode(display(), XK_a);
	ASSERT_NE(a, 0);
	// Gives the devices an all-up state first, so the press below is seen as a change.
	input.UpdateDevices();
	EXPECT_FALSE(qn::KeyDown(67));

	key(a, true);
	input.UpdateDevices();
	EXPECT_TRUE(keyboard->IsKeyDown(67));
	EXPECT_FALSE(keyboard->WasKeyDown(67));
	EXPECT_TRUE(qn::KeyPress(67));
	// With no new event, this update only moves the down state into the previous one, which ends
	// the press while the key stays down.
	input.UpdateDevices();
	EXPECT_TRUE(keyboard->IsKeyDown(67));
	EXPECT_TRUE(keyboard->WasKeyDown(67));
	EXPECT_FALSE(qn::KeyPress(67));

	key(a, false);
	input.UpdateDevices();
	EXPECT_FALSE(keyboard->IsKeyDown(67));
	EXPECT_TRUE(qn::KeyReleased(67));
	input.UpdateDevices();
	EXPECT_FALSE(qn::KeyReleased(67));
}

TEST_F(InputDisplay, KeysMapToTheirEngineIds) {
	// One key can set two ids: the left Alt gives 4 and 8, Return gives 41 and 66.
	const struct {
		KeySym keysym;
		std::vector<int> ids;
	} keys[] = {
		{XK_Shift_L, {0}}, {XK_Control_R, {3}}, {XK_Alt_L, {4, 8}}, {XK_Tab, {10}}, {XK_space, {12}},
		{XK_Next, {19}}, {XK_Left, {22}}, {XK_Escape, {24}}, {XK_F1, {25}}, {XK_F12, {36}}, {XK_Return, {41, 66}},
		{XK_0, {42}}, {XK_7, {49}}, {XK_KP_7, {59}}, {XK_KP_Add, {62}}, {XK_KP_Divide, {65}}, {XK_z, {92}},
		{XK_equal, {93}}, {XK_bracketleft, {100}}, {XK_apostrophe, {103}}, {XF86XK_AudioMute, {112}},
	};
	int tested = 0;
	for (const auto &k : keys) {
		const KeyCode code = XKeysymToKeycode(display(), k.keysym);
		if (code == 0)
			continue; // not on this server's keyboard
		++tested;
		key(code, true);
		input.UpdateDevices();
		EXPECT_EQ(keys_down(), k.ids) << XKeysymToString(k.keysym);
		key(code, false);
		input.UpdateDevices();
		EXPECT_TRUE(keys_down().empty()) << XKeysymToString(k.keysym);
	}
	// Keys missing from the server's keyboard are skipped above, so this keeps the test from
	// passing on a nearly empty set: at most three of the 21 may be absent.
	EXPECT_GE(tested, 18);
}

TEST_F(InputDisplay, WithoutFocusEveryKeyReadsUp) {
	const KeyCode a = XKeysymToKeycode(display(), XK_a);
	key(a, true);
	input.UpdateDevices();
	ASSERT_TRUE(qn::KeyDown(67));

	// The key stays held while the focus leaves, so the up state below comes from the lost focus
	// alone. It still counts as a release, because the previous update saw the key down.
	XSetInputFocus(display(), PointerRoot, RevertToPointerRoot, CurrentTime);
	ASSERT_TRUE(pump_until({*window}, [] { return qn::GetWindowInFocus() == qn::Window{}; }));
	input.UpdateDevices();
	EXPECT_FALSE(qn::KeyDown(67));
	EXPECT_TRUE(qn::KeyReleased(67));
	key(a, false);
}

TEST_F(InputDisplay, TypedTextArrivesAsUtf8Characters) {
	std::vector<std::string> typed;
	input.text.Connect([&typed](const std::string &text) { typed.push_back(text); });
	// Waits for the total number of texts so far, not for one more. Using >= lets surplus text
	// through here, to be caught by the exact size check at the end.
	auto type = [&](KeyCode code, size_t expected_count) {
		key(code, true);
		key(code, false);
		ASSERT_TRUE(pump_until({*window}, [&] { return typed.size() >= expected_count; }));
	};

	const KeyCode a = XKeysymToKeycode(display(), XK_a);
	const KeyCode shift = XKeysymToKeycode(display(), XK_Shift_L);
	type(a, 1);
	// Shift on its own must produce no text: the expected total rises by just one for the shifted
	// letter.
	key(shift, true);
	type(a, 2);
	key(shift, false);

	// A character outside the basic plane, put on a spare key: one valid UTF-8 sequence.
	int min_code = 0, max_code = 0;
	XDisplayKeycodes(display(), &min_code, &max_code);
	int per_code = 0;
	KeySym *map = XGetKeyboardMapping(display(), static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
	ASSERT_NE(map, nullptr);
	KeyCode spare = 0;
	// Searches from the highest code down for a key with no symbol at all, so no key in use is
	// remapped. The row for a code starts at (code - min_code) * per_code: with min_code 8 and 7
	// symbols per code, code 10 starts at index 14.
	for (int code = max_code; code >= min_code && !spare; --code) {
		bool empty = true;
		for (int i = 0; i < per_code; ++i)
			empty = empty && map[(code - min_code) * per_code + i] == NoSymbol;
		if (empty)
			spare = static_cast<KeyCode>(code);
	}
	XFree(map);
	ASSERT_NE(spare, 0);
	// Keysyms for Unicode characters are the code point plus 0x01000000.
	KeySym grinning = 0x0101F600; // U+1F600
	XChangeKeyboardMapping(display(), spare, 1, &grinning, 1);
	// The new mapping has to be in place on the server before the key is pressed.
	XSync(display(), False);
	type(spare, 3);
	// Empties the key again so that a later run finds it spare.
	KeySym none = NoSymbol;
	XChangeKeyboardMapping(display(), spare, 1, &none, 1);
	XSync(display(), False);

	// The condition is never true, so this pumps until its limit runs out; the result is ignored
	// on purpose.
	pump_until({*window}, [] { return false; }, 50); // nothing more arrives
	ASSERT_EQ(typed.size(), 3u);
	EXPECT_EQ(typed[0], "a");
	EXPECT_EQ(typed[1], "A");
	EXPECT_EQ(typed[2], "\xF0\x9F\x98\x80");
}

TEST_F(InputDisplay, WheelNotchesShowForOneUpdate) {
	move_pointer(100, 100);
	input.UpdateDevices();
	// Two notches of button 4 give 2; two of button 7 less one of button 6 give 1. Each notch is a
	// press and a release, so counting both would double the sums.
	for (unsigned int b : {4u, 4u, 7u, 7u, 6u}) {
		button(b, true);
		button(b, false);
	}
	// The accumulators fill while events are pumped, before any update. The update then moves them
	// into values 7 and 6, and the one after reads 0.
	ASSERT_TRUE(pump_until({*window}, [&] {
		return mouse->wheel_accumulator == 2.0f && mouse->hwheel_accumulator == 1.0f;
	}));
	input.UpdateDevices();
	EXPECT_EQ(mouse->GetValue(7), 2.0f);
	EXPECT_EQ(mouse->GetValue(6), 1.0f);
	input.UpdateDevices();
	EXPECT_EQ(mouse->GetValue(7), 0.0f);
	EXPECT_EQ(mouse->GetLastValue(7), 2.0f);
	EXPECT_EQ(mouse->GetValue(6), 0.0f);

	button(5, true);
	button(5, false);
	// Exactly -1 also shows that the earlier 2 was emptied out of the accumulator.
	ASSERT_TRUE(pump_until({*window}, [&] { return mouse->wheel_accumulator == -1.0f; }));
	input.UpdateDevices();
	EXPECT_EQ(mouse->GetValue(7), -1.0f);
}

TEST_F(InputDisplay, PointerPositionButtonsAndWarp) {
	move_pointer(0, 0);
	input.UpdateDevices();
	EXPECT_EQ(mouse->GetValue(0), 0.0f);
	// The y axis is flipped against X: the top row of the 480 high window reads 480, and row 30
	// below reads 450, which makes the delta -30.
	EXPECT_EQ(mouse->GetValue(1), 480.0f);

	move_pointer(100, 30);
	input.UpdateDevices();
	float x = 0, y = 0, dx = 0, dy = 0;
	qn::GetMousePos(x, y);
	qn::GetMouseDelta(dx, dy);
	EXPECT_EQ(x, 100.0f);
	EXPECT_EQ(y, 450.0f);
	EXPECT_EQ(dx, 100.0f);
	EXPECT_EQ(dy, -30.0f);

	// X numbers the middle button 2 and the right one 3, while the engine has them as ids 2 and 1.
	const struct {
		unsigned int x_button;
		int id;
	} buttons[] = {{1, 0}, {3, 1}, {2, 2}};
	for (const auto &b : buttons) {
		button(b.x_button, true);
		input.UpdateDevices();
		// Checks all five ids, so a button that also sets another one is caught.
		for (int id = 0; id < 5; ++id)
			EXPECT_EQ(qn::MouseButtonDown(id), id == b.id) << b.x_button << " " << id;
		button(b.x_button, false);
		input.UpdateDevices();
		EXPECT_FALSE(qn::MouseButtonDown(b.id));
		EXPECT_TRUE(mouse->WasButtonDown(b.id));
	}

	// SetValue takes a fraction of the window size. Both axes then read as fractions, with y
	// measured from the top: row 30 gives 30 / 480, not 450 / 480.
	EXPECT_TRUE(mouse->SetValue(0, 0.5f));
	EXPECT_EQ(mouse->GetValue(0), 0.5f);
	EXPECT_FLOAT_EQ(mouse->GetValue(1), 30.0f / 480.0f);
	EXPECT_TRUE(mouse->SetValue(1, 0.25f));
	EXPECT_EQ(mouse->GetValue(1), 0.25f);
	::Window root = 0, child = 0;
	int root_x = 0, root_y = 0, wx = 0, wy = 0;
	unsigned int mask = 0;
	// Asks the server where the pointer really is: 0.5 * 640 = 320 and 0.25 * 480 = 120.
	XQueryPointer(display(), static_cast<::Window>(window->handle), &root, &child, &root_x, &root_y, &wx, &wy, &mask);
	EXPECT_EQ(wx, 320);
	EXPECT_EQ(wy, 120);
	EXPECT_FALSE(mouse->SetValue(7, 0.5f));

	// Without a focused engine window the mouse keeps its state and refuses moves.
	XSetInputFocus(display(), PointerRoot, RevertToPointerRoot, CurrentTime);
	ASSERT_TRUE(pump_until({*window}, [] { return qn::GetWindowInFocus() == qn::Window{}; }));
	// Unlike the keyboard, which reads as up without focus, the mouse freezes: even the last value
	// stays, so the update did not shift its state.
	const float before = mouse->GetValue(0), before_last = mouse->GetLastValue(0);
	input.UpdateDevices();
	EXPECT_EQ(mouse->GetValue(0), before);
	EXPECT_EQ(mouse->GetLastValue(0), before_last);
	EXPECT_FALSE(mouse->SetValue(0, 0.1f));
}

} // namespace
