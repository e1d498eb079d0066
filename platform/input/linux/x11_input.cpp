// Keyboard and mouse over the X server: key map, pointer, typed text and wheel buttons.

#include "platform/input/linux/x11_input.h"

#include "platform/input/input_system.h"
#include "platform/window/linux/x11_display.h"
#include "platform/window/window_system.h"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cmath>
#include <utility>
#include <vector>

namespace qn {

namespace {

// Key table: engine key id and the key symbols that stand for that key. Ids 8 and 9 are the
// same keys as 4 and 5, id 66 the same as 41, as in the engine's key list.
struct KeyEntry {
	int id;
	KeySym keysym;
};

// An id may have several symbols and a symbol several ids: XK_Return sets both 41 and 66, and
// XK_ISO_Level3_Shift sets 5 and 9.
const KeyEntry key_table[] = {
	{0, XK_Shift_L}, {1, XK_Shift_R}, {2, XK_Control_L}, {3, XK_Control_R},
	{4, XK_Alt_L}, {5, XK_Alt_R}, {5, XK_ISO_Level3_Shift}, {6, XK_Super_L}, {7, XK_Super_R},
	{8, XK_Alt_L}, {9, XK_Alt_R}, {9, XK_ISO_Level3_Shift},
	{10, XK_Tab}, {11, XK_Caps_Lock}, {12, XK_space}, {13, XK_BackSpace}, {14, XK_Insert}, {15, XK_Delete},
	{16, XK_Home}, {17, XK_End}, {18, XK_Prior}, {19, XK_Next}, {20, XK_Up}, {21, XK_Down}, {22, XK_Left},
	{23, XK_Right}, {24, XK_Escape},
	{25, XK_F1}, {26, XK_F2}, {27, XK_F3}, {28, XK_F4}, {29, XK_F5}, {30, XK_F6}, {31, XK_F7}, {32, XK_F8},
	{33, XK_F9}, {34, XK_F10}, {35, XK_F11}, {36, XK_F12},
	{37, XK_Print}, {38, XK_Scroll_Lock}, {39, XK_Pause}, {40, XK_Num_Lock}, {41, XK_Return}, {41, XK_KP_Enter},
	{42, XK_0}, {43, XK_1}, {44, XK_2}, {45, XK_3}, {46, XK_4}, {47, XK_5}, {48, XK_6}, {49, XK_7}, {50, XK_8},
	{51, XK_9},
	{52, XK_KP_0}, {53, XK_KP_1}, {54, XK_KP_2}, {55, XK_KP_3}, {56, XK_KP_4}, {57, XK_KP_5}, {58, XK_KP_6},
	{59, XK_KP_7}, {60, XK_KP_8}, {61, XK_KP_9},
	{62, XK_KP_Add}, {63, XK_KP_Subtract}, {64, XK_KP_Multiply}, {65, XK_KP_Divide}, {66, XK_Return},
	{66, XK_KP_Enter},
	{67, XK_a}, {68, XK_b}, {69, XK_c}, {70, XK_d}, {71, XK_e}, {72, XK_f}, {73, XK_g}, {74, XK_h}, {75, XK_i},
	{76, XK_j}, {77, XK_k}, {78, XK_l}, {79, XK_m}, {80, XK_n}, {81, XK_o}, {82, XK_p}, {83, XK_q}, {84, XK_r},
	{85, XK_s}, {86, XK_t}, {87, XK_u}, {88, XK_v}, {89, XK_w}, {90, XK_x}, {91, XK_y}, {92, XK_z},
	// Punctuation keys by their unshifted symbol on a US layout. Id 104 (the spare punctuation key
	// of some layouts) has no symbol of its own on X11 and never reads down.
	{93, XK_equal}, {94, XK_comma}, {95, XK_minus}, {96, XK_period}, {97, XK_semicolon}, {98, XK_slash},
	{99, XK_grave}, {100, XK_bracketleft}, {101, XK_backslash}, {102, XK_bracketright}, {103, XK_apostrophe},
	// Browser, volume, media and launch keys.
	{105, XF86XK_Back}, {106, XF86XK_Forward}, {107, XF86XK_Refresh}, {108, XF86XK_Stop}, {109, XF86XK_Search},
	{110, XF86XK_Favorites}, {111, XF86XK_HomePage}, {112, XF86XK_AudioMute}, {113, XF86XK_AudioLowerVolume},
	{114, XF86XK_AudioRaiseVolume}, {115, XF86XK_AudioNext}, {116, XF86XK_AudioPrev}, {117, XF86XK_AudioStop},
	{118, XF86XK_AudioPlay}, {119, XF86XK_Mail}, {120, XF86XK_AudioMedia}, {121, XF86XK_MyComputer},
	{122, XF86XK_Calculator},
};

// Sets every key id whose symbol is `keysym`.
void press_keysym(KeySym keysym, uint8_t *keys) {
	// The scan must not stop at the first match, or the duplicate ids would stay up. `keys` needs
	// room for the highest id in the table, 122.
	for (const KeyEntry &entry : key_table)
		if (entry.keysym == keysym)
			keys[entry.id] = 1;
}

bool has_focus() { return GetWindowInFocus().handle != 0; }

// Looks the mouse up by its registered name on each call. Null when there is no input system or
// when the device of that name is not this Mouse class; the caller does not own the result.
Mouse *engine_mouse() {
	if (!g_input_system)
		return nullptr;
	auto device = g_input_system->GetDevice("mouse");
	return dynamic_cast<Mouse *>(device.get());
}

// Splits UTF-8 text into its characters; invalid bytes are dropped.
std::vector<std::string> utf8_characters(const std::string &text) {
	std::vector<std::string> out;
	size_t i = 0;
	while (i < text.size()) {
		const unsigned char lead = static_cast<unsigned char>(text[i]);
		// The top bits of the lead byte give the length: 0xE2 >> 4 is 0xE, so three bytes. A stray
		// continuation byte, or a lead of 0xF8 and above, gives 0.
		size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
		// Testing the length first keeps text[i + k] inside the string when the last character is
		// cut short.
		bool valid = length != 0 && i + length <= text.size();
		for (size_t k = 1; valid && k < length; ++k)
			valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
		if (!valid) {
			// Only one byte is skipped, so decoding resumes at the next good lead: C3 41 drops C3
			// and keeps the letter A.
			++i;
			continue;
		}
		out.push_back(text.substr(i, length));
		i += length;
	}
	return out;
}

} // namespace

// The old state moves to `previous` and `current` is cleared before the focus test, so a key held
// while the focus is lost shows as released in the next update.
void Keyboard::Update() {
	std::memcpy(previous, current, sizeof(current));
	std::memset(current, 0, sizeof(current));
	Display *d = GetX11Display();
	if (!has_focus() || !d)
		return;
	char keymap[32] = {};
	XQueryKeymap(d, keymap);
	int min_keycode = 0, max_keycode = 0;
	XDisplayKeycodes(d, &min_keycode, &max_keycode);
	for (int keycode = min_keycode; keycode <= max_keycode && keycode < 256; ++keycode) {
		// The key map holds one bit per keycode, eight to a byte: keycode 38 is bit 6 of byte 4.
		if ((keymap[keycode / 8] & (1 << (keycode % 8))) == 0)
			continue;
		// The key's unshifted and shifted symbols: keypad digits are the shifted level of their keys.
		for (int level = 0; level < 2; ++level) {
			// Group 0 is the first configured layout, so the ids do not follow a switch to another
			// layout.
			const KeySym keysym = XkbKeycodeToKeysym(d, static_cast<KeyCode>(keycode), 0, level);
			if (keysym != NoSymbol)
				press_keysym(keysym, current);
		}
	}
}

// Unlike the keyboard, the mouse keeps its whole state without focus: buttons, position and
// pending wheel notches stay as they were until an engine window has the focus again.
void Mouse::Update() {
	const Window focused = GetWindowInFocus();
	Display *d = GetX11Display();
	if (!focused.handle || !d)
		return;
	previous = current;
	::Window root = 0, child = 0;
	int root_x = 0, root_y = 0, x = 0, y = 0;
	unsigned int mask = 0;
	const bool on_screen =
		XQueryPointer(d, static_cast<::Window>(focused.handle), &root, &child, &root_x, &root_y, &x, &y, &mask);
	// The engine's order is left, right, middle, whereas X numbers the middle button 2 and the
	// right button 3.
	current.buttons[0] = (mask & Button1Mask) ? 1 : 0;
	current.buttons[1] = (mask & Button3Mask) ? 1 : 0;
	current.buttons[2] = (mask & Button2Mask) ? 1 : 0;
	// Takes over the notches that InputMessageHook added since the last update and resets the
	// sums, so that a notch is reported in one update only.
	current.wheel = wheel_accumulator;
	current.hwheel = hwheel_accumulator;
	wheel_accumulator = 0.0f;
	hwheel_accumulator = 0.0f;
	// XQueryPointer returns false when the pointer is on another screen; x and y then mean
	// nothing, and the last position is kept.
	if (on_screen) {
		int32_t width = 0, height = 0;
		GetWindowClientSize(focused, width, height);
		current.x = static_cast<float>(x);
		// X measures y from the top, this position from the bottom: y = 100 in a client area 600
		// high gives 500.
		current.y = static_cast<float>(height - y);
	}
}

bool Mouse::SetValue(int axis, float value) {
	const Window focused = GetWindowInFocus();
	Display *d = GetX11Display();
	if (!focused.handle || !d)
		return false;
	if (axis != 0 && axis != 1)
		return false;
	// fmin and fmax ignore a NaN operand, so without this test a NaN would come out of the clamp
	// below as 1e9.
	if (!std::isfinite(value))
		return false;
	const ::Window handle = static_cast<::Window>(focused.handle);
	::Window root = 0, child = 0;
	int root_x = 0, root_y = 0, x = 0, y = 0;
	unsigned int mask = 0;
	// Fetches the present position so that the axis not being set keeps its coordinate in the
	// warp.
	XQueryPointer(d, handle, &root, &child, &root_x, &root_y, &x, &y, &mask);
	int32_t width = 0, height = 0;
	GetWindowClientSize(focused, width, height);
	const double target = static_cast<double>(value) * (axis == 0 ? width : height);
	// Converting a double beyond the range of int is undefined, hence the clamp before the cast. A
	// value of 0.5 on a width of 800 gives 400.
	const int coordinate = static_cast<int>(std::fmax(-1e9, std::fmin(1e9, target)));
	if (axis == 0)
		x = coordinate;
	else
		y = coordinate;
	XWarpPointer(d, None, handle, 0, 0, 0, 0, x, y);
	// Asks again because the pointer may stop at the screen edge, short of the requested point;
	// the position reached is what gets stored.
	XQueryPointer(d, handle, &root, &child, &root_x, &root_y, &x, &y, &mask);
	current.x = width != 0 ? static_cast<float>(x) / static_cast<float>(width) : 0.0f;
	current.y = height != 0 ? static_cast<float>(y) / static_cast<float>(height) : 0.0f;
	return true;
}

void RegisterWin32InputDevices(InputSystem *input_system) {
	// Connected even when `input_system` is null: the hook itself copes with a missing input
	// system or mouse.
	if (g_window_system)
		g_window_system->new_window.Connect(InstallInputMessageHook);
	if (!input_system)
		return;
	input_system->RegisterDevice("mouse", std::make_shared<Mouse>());
	input_system->RegisterDevice("keyboard", std::make_shared<Keyboard>());
}

void InstallInputMessageHook(const Window &) {
	// One hook for every window; installing it again changes nothing.
	SetX11EventHook(InputMessageHook);
}

void InputMessageHook(_XEvent &event) {
	Mouse *mouse = engine_mouse();
	if (event.type == KeyPress) {
		const std::string text = X11LookupText(event);
		// One key press can yield several characters, for instance from an input method; listeners
		// get them one at a time.
		if (!text.empty() && g_input_system)
			for (const std::string &character : utf8_characters(text))
				g_input_system->text.Emit(character);
		return;
	}
	if (event.type == ButtonPress && mouse) {
		// X reports a wheel notch as a press and release of a button. Only the press is counted,
		// so a notch adds or subtracts exactly 1.
		switch (event.xbutton.button) {
		case Button4:
			mouse->wheel_accumulator += 1.0f;
			break;
		case Button5:
			mouse->wheel_accumulator -= 1.0f;
			break;
		// Xlib has no names for buttons 6 and 7, which by convention are horizontal scrolling to
		// the left and right.
		case 6:
			mouse->hwheel_accumulator -= 1.0f;
			break;
		case 7:
			mouse->hwheel_accumulator += 1.0f;
			break;
		default:
			break;
		}
	}
}

} // namespace qn
