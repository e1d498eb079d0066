#pragma once

// Game controllers (provider "dinput8"). On Linux they are the joysticks and pads among the
// event devices, read through the EvdevIo seam.

#include "platform/input/input_system.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace qn {

class EvdevIo; // the seam to the event devices (linux/evdev_io.h)

// The state of one controller, in the engine's standard joystick layout (272 bytes): axes,
// two sliders, four point-of-view hats (hundredths of a degree clockwise from up, 0xFFFFFFFF
// centred), 128 buttons (0x80 when down), then velocities, accelerations and forces (unused).
struct JoystickState {
	int32_t x = 0, y = 0, z = 0;
	int32_t rx = 0, ry = 0, rz = 0;
	int32_t sliders[2] = {};
	uint32_t pov[4] = {};
	uint8_t buttons[128] = {};
	int32_t velocity[8] = {};
	int32_t acceleration[8] = {};
	int32_t force[8] = {};
};
static_assert(sizeof(JoystickState) == 272, "joystick state layout");

// One opened controller. Axes 0 X, 1 Y, 2 Z, 3 and 4 the sliders, 6 to 8 the rotations, as the
// raw values the device reports (GetValueRange gives the device's range of each); buttons 0 to
// 127, and 137 up, 138 down, 139 left, 140 right of the first hat. Effect 3 is the constant force.
class DInputDevice : public InputDevice {
public:
	explicit DInputDevice(std::shared_ptr<EvdevIo> io);
	~DInputDevice() override;
	DInputDevice(const DInputDevice &) = delete;
	DInputDevice &operator=(const DInputDevice &) = delete;

	// Opens the device node for the focused window `window` (0 for none); see the provider.
	void Open(const std::string &path, uintptr_t window);

	int32_t GetType() override { return 3; }
	void Update() override;
	float GetValue(int axis) override { return axis_value(current, axis); }
	float GetLastValue(int axis) override { return axis_value(previous, axis); }
	bool IsButtonDown(int button) override { return button_down(current, button); }
	bool WasButtonDown(int button) override { return button_down(previous, button); }
	bool GetValueRange(int axis, float &min, float &max) override;
	bool SetEffect(int effect_id, float value) override;

	// The constant-force effect's id on the device (-1: none) and the device (-1: none).
	int effect = -1;
	int device = -1;
	JoystickState current;
	JoystickState previous;

private:
	struct AxisInfo {
		bool present = false;
		int32_t min = 0;
		int32_t max = 0;
	};

	static float axis_value(const JoystickState &state, int axis);
	static bool button_down(const JoystickState &state, int button);
	static int32_t *axis_slot(JoystickState &state, int axis);
	bool upload_effect(int16_t level);
	bool play_effect();
	void read_initial_state();
	bool drain_events();
	void update_hat(int hat);

	std::shared_ptr<EvdevIo> io;
	std::map<int, int> abs_to_axis;   // evdev absolute axis -> engine axis id
	std::map<int, int> key_to_button; // evdev key code -> button index
	AxisInfo axes[9];
	int hat_values[4][2] = {};
	JoystickState live; // the device's state as the events read so far describe it
};

// Lists the attached controllers once, at construction, under "<product name> {<identity>}".
class DInput8DeviceProvider : public InputDeviceProvider {
public:
	explicit DInput8DeviceProvider(std::shared_ptr<EvdevIo> io);
	std::vector<std::string> GetDeviceNames() override;
	std::shared_ptr<InputDevice> GetDevice(const std::string &name) override;

	std::shared_ptr<EvdevIo> io;
	std::map<std::string, std::string> controllers; // device name -> device node
};

// Builds the provider over the system's devices and registers it as "dinput8".
void RegisterDirectInputProvider(InputSystem *input_system);

} // namespace qn
