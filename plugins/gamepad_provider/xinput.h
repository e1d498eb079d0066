#pragma once

// The gamepad state and vibration records the devices work with, and the two calls that fill and
// send them: XInputGetState reads pad N, XInputSetState drives its two motors. On Linux a pad is
// an event device with gamepad buttons, read through the evdev seam (linux/xinput_evdev.cpp).

#include <cstdint>
#include <memory>
#include <mutex>

namespace qn {

class EvdevIo;

// Button bits of XINPUT_GAMEPAD::wButtons.
constexpr uint16_t XINPUT_GAMEPAD_DPAD_UP = 0x0001;
constexpr uint16_t XINPUT_GAMEPAD_DPAD_DOWN = 0x0002;
constexpr uint16_t XINPUT_GAMEPAD_DPAD_LEFT = 0x0004;
constexpr uint16_t XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008;
constexpr uint16_t XINPUT_GAMEPAD_START = 0x0010;
constexpr uint16_t XINPUT_GAMEPAD_BACK = 0x0020;
constexpr uint16_t XINPUT_GAMEPAD_LEFT_THUMB = 0x0040;
constexpr uint16_t XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080;
constexpr uint16_t XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100;
constexpr uint16_t XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200;
constexpr uint16_t XINPUT_GAMEPAD_A = 0x1000;
constexpr uint16_t XINPUT_GAMEPAD_B = 0x2000;
constexpr uint16_t XINPUT_GAMEPAD_X = 0x4000;
constexpr uint16_t XINPUT_GAMEPAD_Y = 0x8000;

// Sticks are signed 16-bit with up and right positive; triggers run from 0 to 255.
struct XINPUT_GAMEPAD {
	uint16_t wButtons = 0;
	uint8_t bLeftTrigger = 0;
	uint8_t bRightTrigger = 0;
	int16_t sThumbLX = 0;
	int16_t sThumbLY = 0;
	int16_t sThumbRX = 0;
	int16_t sThumbRY = 0;
};

// dwPacketNumber changes whenever the pad's state changed since the previous read.
struct XINPUT_STATE {
	uint32_t dwPacketNumber = 0;
	XINPUT_GAMEPAD Gamepad;
};

// Left: the low-frequency (strong) motor; right: the high-frequency (weak) one.
struct XINPUT_VIBRATION {
	uint16_t wLeftMotorSpeed = 0;
	uint16_t wRightMotorSpeed = 0;
};

// Results of the two calls.
constexpr uint32_t kXInputSuccess = 0;
constexpr uint32_t kXInputBadArguments = 160;
constexpr uint32_t kXInputDeviceNotConnected = 1167;
constexpr uint32_t kXInputGenericFailure = 31;

constexpr uint32_t kXInputUserCount = 4;

// The four pad slots of the process. A pad keeps its slot from the moment it is found until it
// goes away; a pad found later takes the lowest free slot. The calls are safe from any thread.
class XInputPads {
public:
	// Reads the pads through `io`, or through the process-wide input system's seam when empty.
	explicit XInputPads(std::shared_ptr<EvdevIo> io);
	~XInputPads();
	XInputPads(const XInputPads &) = delete;
	XInputPads &operator=(const XInputPads &) = delete;

	// Fills `state` with the pad's state: kXInputSuccess, or kXInputDeviceNotConnected with a
	// zero state when no pad holds the slot.
	uint32_t XInputGetState(uint32_t user_index, XINPUT_STATE *state);
	// Runs the pad's motors at the two speeds until they are changed.
	uint32_t XInputSetState(uint32_t user_index, XINPUT_VIBRATION *vibration);

private:
	struct Pad;

	void scan_if_due();
	void scan();
	void release(uint32_t user_index);

	std::mutex mutex;
	std::shared_ptr<EvdevIo> io;
	std::unique_ptr<Pad> pads[kXInputUserCount];
	bool scanned = false;
	int64_t last_scan_ns = 0;
};

} // namespace qn
