#pragma once

#include <cstdint>

namespace qn {

// The mouse device's state at one update.
struct MouseState {
	uint8_t buttons = 0; // bit 0 left, bit 1 right, bit 2 middle
	float x = 0.f;
	float y = 0.f;
	float wheel = 0.f;
};

// What a scene hands its script system every frame: the state now and before the device's last
// update, and what changed between them.
struct MouseEvent {
	enum Change : uint8_t {
		Moved = 1,          // x, y or the wheel
		ButtonsChanged = 2, // any button
	};

	uint8_t change = 0;
	MouseState current;
	MouseState previous;
};

} // namespace qn
