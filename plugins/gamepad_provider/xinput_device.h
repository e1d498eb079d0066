#pragma once

// The gamepads of the provider "xinput": devices "port0" to "port3", one per pad slot.

#include "platform/input/input_system.h"
#include "plugins/gamepad_provider/xinput.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn {

// One pad slot as an input device. Buttons: 0 A, 1 B, 2 X, 3 Y, 128 back, 129 start, 131 left
// shoulder, 133 left stick click, 134 right shoulder, 136 right stick click, 137 to 140 the pad
// up, down, left, right. Axes: 0 and 1 the left stick, 3 and 4 the right one (-1 to 1, up and
// right positive, dead zones cut out), 12 and 13 the left and right triggers (0 to 1). Effects:
// 0 both motors, 1 the left (low-frequency) one, 2 the right (high-frequency) one.
//
// The device reads its pad only while an engine window has the input focus. It has no lock: the
// input system updates it on the thread that ends the frame, where it is also read.
class XInputDevice : public InputDevice {
public:
	XInputDevice(std::shared_ptr<XInputPads> pads, uint32_t user_index);
	// Stops both motors.
	~XInputDevice() override;
	XInputDevice(const XInputDevice &) = delete;
	XInputDevice &operator=(const XInputDevice &) = delete;

	int32_t GetType() override { return 3; }
	void Update() override;
	bool IsButtonDown(int button) override { return button_down(current, button); }
	bool WasButtonDown(int button) override { return button_down(previous, button); }
	float GetValue(int axis) override { return axis_value(current, axis); }
	float GetLastValue(int axis) override { return axis_value(previous, axis); }
	bool GetValueRange(int axis, float &min, float &max) override;
	bool SetEffect(int effect, float value) override;
	bool IsConnected() override;

	uint32_t last_result = kXInputDeviceNotConnected; // no poll yet
	uint32_t user_index;
	XINPUT_STATE current;  // zero until the first poll
	XINPUT_STATE previous; // zero until the second poll
	uint16_t left_motor = 0;
	uint16_t right_motor = 0;

private:
	static bool button_down(const XINPUT_STATE &state, int button);
	static float axis_value(const XINPUT_STATE &state, int axis);
	void send_speeds();

	std::shared_ptr<XInputPads> pads;
};

// The four devices, made with the provider and kept for its life. They read the pads through
// `io`, or through the seam of the process-wide input system when none is given.
class XInputDeviceProvider : public InputDeviceProvider {
public:
	explicit XInputDeviceProvider(std::shared_ptr<EvdevIo> io = nullptr);
	std::vector<std::string> GetDeviceNames() override;
	// The device of "port0" to "port3" (the exact name); empty for any other name.
	std::shared_ptr<InputDevice> GetDevice(const std::string &name) override;

	std::shared_ptr<XInputDevice> devices[kXInputUserCount];
};

} // namespace qn
