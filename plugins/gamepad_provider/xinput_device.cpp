/*
 * Presents the raw pad slots as input devices with numbered buttons, axes and rumble effects. The
 * provider makes four devices sharing one XInputPads, each bound to its own slot. Update moves the
 * current snapshot to the previous one and polls again, and the button and axis queries read only
 * these snapshots. SetEffect and IsConnected go to the pads at once, whatever window has the
 * focus.
 */
#include "plugins/gamepad_provider/xinput_device.h"

#include "platform/window/window_system.h"

#include <cmath>

namespace qn {

namespace {

struct ButtonId {
	int id;
	uint16_t bit;
};
constexpr ButtonId button_ids[] = {
	{0, XINPUT_GAMEPAD_A},
	{1, XINPUT_GAMEPAD_B},
	{2, XINPUT_GAMEPAD_X},
	{3, XINPUT_GAMEPAD_Y},
	{128, XINPUT_GAMEPAD_BACK},
	{129, XINPUT_GAMEPAD_START},
	{131, XINPUT_GAMEPAD_LEFT_SHOULDER},
	{133, XINPUT_GAMEPAD_LEFT_THUMB},
	{134, XINPUT_GAMEPAD_RIGHT_SHOULDER},
	{136, XINPUT_GAMEPAD_RIGHT_THUMB},
	{137, XINPUT_GAMEPAD_DPAD_UP},
	{138, XINPUT_GAMEPAD_DPAD_DOWN},
	{139, XINPUT_GAMEPAD_DPAD_LEFT},
	{140, XINPUT_GAMEPAD_DPAD_RIGHT},
};

constexpr int16_t left_dead_zone = 7849;
constexpr int16_t right_dead_zone = 8689;
// Each divisor is 32767 less its dead zone, 32767 - 7849 = 24918 and 32767 - 8689 = 24078, so full
// positive deflection gives exactly 1.
constexpr double left_divisor = 24918.0;
constexpr double right_divisor = 24078.0;
constexpr uint8_t trigger_threshold = 30;

// The dead zone is cut out and the rest scaled to about -1..1; in 16-bit arithmetic, as the
// stick fields are, so that the full negative deflection reads slightly beyond -1.
float stick_value(int16_t v, int16_t dead_zone, double divisor) {
	int16_t t;
	if (v < 0) {
		t = static_cast<int16_t>(v + dead_zone);
		// Crossing zero means the stick was inside the dead zone: -5000 + 7849 = 2849 becomes 0,
		// while -32768 gives -24919.
		if (t >= 0)
			t = 0;
	} else {
		t = static_cast<int16_t>(v - dead_zone);
		if (t <= 0)
			t = 0;
	}
	return static_cast<float>(t / divisor);
}

float trigger_value(uint8_t b) {
	return b > trigger_threshold ? static_cast<float>((b - trigger_threshold) / 255.0) : 0.0f;
}

// The low 16 bits of value x 65535 truncated toward zero, or false when that has no value.
bool motor_speed(float value, uint16_t &speed) {
	const float product = value * 65535.0f;
	if (!std::isfinite(product))
		return false;
	// Speeds outside 0 to 1 wrap instead of clamping. 0.5 gives 32767; -0.5 gives -32767, since
	// fmod keeps the sign, and is then raised to 32769.
	double low = std::fmod(std::trunc(static_cast<double>(product)), 65536.0);
	if (low < 0)
		low += 65536.0;
	speed = static_cast<uint16_t>(low);
	return true;
}

const char *const port_names[kXInputUserCount] = {"port0", "port1", "port2", "port3"};

} // namespace

XInputDevice::XInputDevice(std::shared_ptr<XInputPads> pads_, uint32_t user_index_)
	: user_index(user_index_), pads(std::move(pads_)) {}

// An effect plays until it is changed, and the shared pads may outlive this device, so zero speeds
// are sent explicitly.
XInputDevice::~XInputDevice() {
	left_motor = 0;
	right_motor = 0;
	send_speeds();
}

void XInputDevice::Update() {
	// Without focus both snapshots stay as the last poll left them.
	if (GetWindowHandle(GetWindowInFocus()) == 0)
		return;
	// Saved before the poll overwrites it; comparing the two snapshots is what reveals a press or
	// a release.
	previous = current;
	current = XINPUT_STATE{};
	last_result = pads->XInputGetState(user_index, &current);
}

bool XInputDevice::button_down(const XINPUT_STATE &state, int button) {
	for (const ButtonId &entry : button_ids)
		if (entry.id == button)
			return (state.Gamepad.wButtons & entry.bit) != 0;
	return false;
}

float XInputDevice::axis_value(const XINPUT_STATE &state, int axis) {
	const XINPUT_GAMEPAD &pad = state.Gamepad;
	switch (axis) {
	case 0:
		return stick_value(pad.sThumbLX, left_dead_zone, left_divisor);
	case 1:
		return stick_value(pad.sThumbLY, left_dead_zone, left_divisor);
	case 3:
		return stick_value(pad.sThumbRX, right_dead_zone, right_divisor);
	case 4:
		return stick_value(pad.sThumbRY, right_dead_zone, right_divisor);
	case 12:
		return trigger_value(pad.bLeftTrigger);
	case 13:
		return trigger_value(pad.bRightTrigger);
	default:
		return 0.0f;
	}
}

bool XInputDevice::GetValueRange(int axis, float &min, float &max) {
	switch (axis) {
	case 0:
	case 1:
	case 3:
	case 4:
		min = -1.0f;
		max = 1.0f;
		return true;
	case 12:
	case 13:
		min = 0.0f;
		max = 1.0f;
		return true;
	default:
		return false;
	}
}

bool XInputDevice::SetEffect(int effect, float value) {
	if (effect < 0 || effect > 2)
		return false;
	uint16_t speed = 0;
	if (!motor_speed(value, speed))
		return false;
	// The motor not addressed keeps its stored speed, because each send carries both. Effect 1 at
	// 1.0 followed by effect 2 at 0.5 sends 65535 and 32767.
	if (effect == 0 || effect == 1)
		left_motor = speed;
	if (effect == 0 || effect == 2)
		right_motor = speed;
	send_speeds(); // what the pad answers does not change the answer
	return true;
}

void XInputDevice::send_speeds() {
	XINPUT_VIBRATION vibration;
	vibration.wLeftMotorSpeed = left_motor;
	vibration.wRightMotorSpeed = right_motor;
	pads->XInputSetState(user_index, &vibration);
}

bool XInputDevice::IsConnected() {
	XINPUT_STATE state;
	// This poll consumes waiting events, but the pad keeps the state they produced, so the next
	// Update still sees it.
	return pads->XInputGetState(user_index, &state) == kXInputSuccess;
}

XInputDeviceProvider::XInputDeviceProvider(std::shared_ptr<EvdevIo> io) {
	auto pads = std::make_shared<XInputPads>(std::move(io));
	for (uint32_t user = 0; user < kXInputUserCount; ++user)
		devices[user] = std::make_shared<XInputDevice>(pads, user);
}

std::vector<std::string> XInputDeviceProvider::GetDeviceNames() {
	return std::vector<std::string>(std::begin(port_names), std::end(port_names));
}

std::shared_ptr<InputDevice> XInputDeviceProvider::GetDevice(const std::string &name) {
	for (uint32_t user = 0; user < kXInputUserCount; ++user)
		if (name == port_names[user])
			return devices[user];
	return nullptr;
}

} // namespace qn
