#pragma once

#include "platform/input/input_system.h"

#include <cstdint>
#include <cstring>

namespace qn {

// Keyboard state: 123 keys (ids 0 to 122), current and previous. The platform keyboard reads it.
class KeyboardInputDevice : public InputDevice {
public:
	static constexpr int key_count = 123;

	int32_t GetType() override { return 1; }
	bool IsKeyDown(int key) override { return key >= 0 && key < key_count && current[key] != 0; }
	bool WasKeyDown(int key) override { return key >= 0 && key < key_count && previous[key] != 0; }

	uint8_t current[key_count] = {};
	uint8_t previous[key_count] = {};
};

// Mouse state: cursor x (axis 0) from the client's left edge and y (axis 1) from its bottom edge,
// vertical (axis 7) and horizontal (axis 6) wheel notches of the last update period, buttons
// 0 left, 1 right, 2 middle; current and previous.
class MouseInputDevice : public InputDevice {
public:
	struct State {
		float x = 0.0f;
		float y = 0.0f;
		float wheel = 0.0f;
		float hwheel = 0.0f;
		uint8_t buttons[3] = {};
	};

	int32_t GetType() override { return 2; }
	float GetValue(int axis) override { return axis_of(current, axis); }
	float GetLastValue(int axis) override { return axis_of(previous, axis); }
	bool IsButtonDown(int button) override { return button >= 0 && button < 3 && current.buttons[button] != 0; }
	bool WasButtonDown(int button) override { return button >= 0 && button < 3 && previous.buttons[button] != 0; }

	State current;
	State previous;

private:
	static float axis_of(const State &state, int axis) {
		switch (axis) {
		case 0:
			return state.x;
		case 1:
			return state.y;
		case 6:
			return state.hwheel;
		case 7:
			return state.wheel;
		default:
			return 0.0f;
		}
	}
};

} // namespace qn
