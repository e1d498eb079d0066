#pragma once

// The engine's keyboard and mouse over the X server's state of the focused engine window.

#include "platform/input/keyboard_input_device.h"
#include "platform/window/window.h"

union _XEvent;

namespace qn {

class InputSystem;

// Polls the server's key map while an engine window has the focus; every key reads up otherwise.
class Keyboard : public KeyboardInputDevice {
public:
	void Update() override;
};

// Polls the pointer over the focused engine window; wheel notches come from the event hook.
class Mouse : public MouseInputDevice {
public:
	void Update() override;
	// Moves the cursor to a fraction of the client size (axis 0: x, axis 1: y from the top).
	bool SetValue(int axis, float value) override;

	float wheel_accumulator = 0.0f;
	float hwheel_accumulator = 0.0f;
};

// Registers "mouse" and "keyboard" and installs the event hook with the first new window.
void RegisterWin32InputDevices(InputSystem *input_system);
void InstallInputMessageHook(const Window &window);
// The event hook: typed text to the text signal, wheel buttons to the mouse's accumulators.
void InputMessageHook(_XEvent &event);

} // namespace qn
