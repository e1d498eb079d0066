// Game controllers over Linux event devices.

#include "platform/input/dinput_device.h"
#include "platform/input/linux/evdev_io.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "platform/window/window_system.h"

#include "platform/input/linux/evdev_bits.h"

#include <linux/input.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace qn {

namespace {

// One bit set per kind of capability, sized by the highest valid number plus one: KEY_MAX is
// 0x2FF, so the keys need 768 bits, or 12 words of 64. A set that was not filled stays clear and
// reads as "not supported".
struct Capabilities {
	unsigned long events[evdev_longs_for(EV_MAX + 1)] = {};
	unsigned long keys[evdev_longs_for(KEY_MAX + 1)] = {};
	unsigned long abs[evdev_longs_for(ABS_MAX + 1)] = {};
	unsigned long ff[evdev_longs_for(FF_MAX + 1)] = {};
};

// Event type 0 asks for the set of event types; the codes of a type are asked for only when the
// device lists that type.
Capabilities read_capabilities(EvdevIo &io, int fd) {
	Capabilities caps;
	io.Ioctl(fd, EVIOCGBIT(0, sizeof(caps.events)), caps.events);
	if (evdev_test_bit(caps.events, EV_KEY))
		io.Ioctl(fd, EVIOCGBIT(EV_KEY, sizeof(caps.keys)), caps.keys);
	if (evdev_test_bit(caps.events, EV_ABS))
		io.Ioctl(fd, EVIOCGBIT(EV_ABS, sizeof(caps.abs)), caps.abs);
	if (evdev_test_bit(caps.events, EV_FF))
		io.Ioctl(fd, EVIOCGBIT(EV_FF, sizeof(caps.ff)), caps.ff);
	return caps;
}

// A joystick or pad: two absolute axes and a key in the joystick, pad or extra-trigger ranges
// (touchpads and tablets have axes too, but their keys lie elsewhere).
bool is_controller(const Capabilities &caps) {
	if (!evdev_test_bit(caps.events, EV_ABS) || !evdev_test_bit(caps.events, EV_KEY))
		return false;
	if (!evdev_test_bit(caps.abs, ABS_X) || !evdev_test_bit(caps.abs, ABS_Y))
		return false;
	// BTN_DIGI itself is left out because the tool keys of tablets and touchpads start there.
	for (int key = BTN_JOYSTICK; key < BTN_DIGI; ++key)
		if (evdev_test_bit(caps.keys, key))
			return true;
	for (int key = BTN_TRIGGER_HAPPY; key <= BTN_TRIGGER_HAPPY40; ++key)
		if (evdev_test_bit(caps.keys, key))
			return true;
	return false;
}

// The request is passed as a function because the evdev macros encode the buffer size in the
// request number. One byte is held back for the terminator; a failed request gives an empty
// string.
std::string ioctl_text(EvdevIo &io, int fd, unsigned long (*request)(size_t)) {
	char buffer[256] = {};
	const int n = io.Ioctl(fd, request(sizeof(buffer) - 1), buffer);
	if (n < 0)
		return {};
	buffer[sizeof(buffer) - 1] = '\0';
	return std::string(buffer, strnlen(buffer, sizeof(buffer) - 1));
}

unsigned long name_request(size_t size) { return EVIOCGNAME(size); }
unsigned long phys_request(size_t size) { return EVIOCGPHYS(size); }
unsigned long uniq_request(size_t size) { return EVIOCGUNIQ(size); }

// The instance identifier of a device, in the braced form of a GUID: vendor and product, bus,
// version, then a 64-bit FNV-1a hash of the physical location and the unique id (of the node
// path when the device states neither), so that two identical controllers differ.
std::string instance_identifier(EvdevIo &io, int fd, const std::string &path) {
	input_id id = {};
	io.Ioctl(fd, EVIOCGID, &id);
	const std::string phys = ioctl_text(io, fd, phys_request);
	const std::string uniq = ioctl_text(io, fd, uniq_request);
	// The line break keeps the two parts apart, so that "ab" with "c" and "a" with "bc" hash
	// differently.
	const std::string where = phys.empty() && uniq.empty() ? path : phys + "\n" + uniq;
	uint64_t hash = 14695981039346656037ull;
	for (unsigned char c : where) {
		hash ^= c;
		hash *= 1099511628211ull;
	}
	char text[40];
	// Vendor 0x1234 and product 0x5678 give the first group 12345678. The text is always 38
	// characters, which fits the buffer with its terminator.
	std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
		(static_cast<unsigned>(id.vendor) << 16) | id.product, static_cast<unsigned>(id.bustype),
		static_cast<unsigned>(id.version), static_cast<unsigned>((hash >> 56) & 0xFF),
		static_cast<unsigned>((hash >> 48) & 0xFF), static_cast<unsigned>((hash >> 40) & 0xFF),
		static_cast<unsigned>((hash >> 32) & 0xFF), static_cast<unsigned>((hash >> 24) & 0xFF),
		static_cast<unsigned>((hash >> 16) & 0xFF), static_cast<unsigned>((hash >> 8) & 0xFF),
		static_cast<unsigned>(hash & 0xFF));
	return text;
}

// The hat direction of (x, y), each -1, 0 or 1 (y -1 is up), in hundredths of a degree.
uint32_t pov_of(int x, int y) {
	static const uint32_t table[3][3] = {
		// x = -1, 0, 1
		{31500, 0, 4500},        // y = -1 (up)
		{27000, 0xFFFFFFFF, 9000}, // y = 0
		{22500, 18000, 13500},   // y = 1 (down)
	};
	// The sign alone picks the cell: (1, -1) is column 2, row 0, so 4500, up and to the right.
	const int col = x < 0 ? 0 : x > 0 ? 2 : 1;
	const int row = y < 0 ? 0 : y > 0 ? 2 : 1;
	return table[row][col];
}

// Bounds one update to 64 reads of 64 events, so a device that keeps sending cannot hold the
// caller; the rest waits for the next update.
constexpr int max_reads_per_update = 64;

} // namespace

DInputDevice::DInputDevice(std::shared_ptr<EvdevIo> io_) : io(std::move(io_)) {}

// The effect is removed while the descriptor is still open, and its id travels as the pointer
// argument's value, not as an address.
DInputDevice::~DInputDevice() {
	if (device < 0)
		return;
	if (effect >= 0)
		io->Ioctl(device, EVIOCRMFF, reinterpret_cast<void *>(static_cast<intptr_t>(effect)));
	io->Close(device);
}

// The one place that ties axis ids to fields, for reading and writing alike. Ids without a field,
// such as 5, give null, so a caller with an unchecked id must test the result.
int32_t *DInputDevice::axis_slot(JoystickState &state, int axis) {
	switch (axis) {
	case 0:
		return &state.x;
	case 1:
		return &state.y;
	case 2:
		return &state.z;
	case 3:
		return &state.sliders[0];
	case 4:
		return &state.sliders[1];
	case 6:
		return &state.rx;
	case 7:
		return &state.ry;
	case 8:
		return &state.rz;
	default:
		return nullptr;
	}
}

float DInputDevice::axis_value(const JoystickState &state, int axis) {
	const int32_t *slot = axis_slot(const_cast<JoystickState &>(state), axis);
	return slot ? static_cast<float>(*slot) : 0.0f;
}

bool DInputDevice::button_down(const JoystickState &state, int button) {
	if (button >= 0 && button < 128)
		return state.buttons[button] != 0;
	// The direction buttons match exact angles, so a hat held diagonally at 4500 reads as neither
	// up nor right.
	switch (button) {
	case 137:
		return state.pov[0] == 0;
	case 138:
		return state.pov[0] == 18000;
	case 139:
		return state.pov[0] == 27000;
	case 140:
		return state.pov[0] == 9000;
	default:
		return false;
	}
}

bool DInputDevice::GetValueRange(int axis, float &min, float &max) {
	if (axis == 12 || axis == 13) {
		min = 0.0f;
		max = 1.0f;
		return true;
	}
	// An axis counts as present only once Open has read its range from the device.
	if (axis < 0 || axis > 8 || !axes[axis].present)
		return false;
	min = static_cast<float>(axes[axis].min);
	max = static_cast<float>(axes[axis].max);
	return true;
}

void DInputDevice::update_hat(int hat) { live.pov[hat] = pov_of(hat_values[hat][0], hat_values[hat][1]); }

void DInputDevice::read_initial_state() {
	live = JoystickState{};
	for (uint32_t &pov : live.pov)
		pov = 0xFFFFFFFF;
	// Events report changes only, so positions held before this point must be asked for. The slot
	// is never null here, because Open maps codes only to axes that axis_slot knows.
	for (const auto &[code, axis] : abs_to_axis) {
		input_absinfo info = {};
		if (io->Ioctl(device, EVIOCGABS(code), &info) >= 0)
			*axis_slot(live, axis) = info.value;
	}
	for (int hat = 0; hat < 4; ++hat) {
		for (int part = 0; part < 2; ++part) {
			input_absinfo info = {};
			hat_values[hat][part] = 0;
			// Each hat takes two consecutive codes, X then Y: hat 1, part 1 is ABS_HAT0X + 3,
			// which is ABS_HAT1Y. A hat the device lacks stays at (0, 0), centred.
			if (io->Ioctl(device, EVIOCGABS(ABS_HAT0X + 2 * hat + part), &info) >= 0)
				hat_values[hat][part] = info.value;
		}
		update_hat(hat);
	}
	unsigned long keys[evdev_longs_for(KEY_MAX + 1)] = {};
	if (io->Ioctl(device, EVIOCGKEY(sizeof(keys)), keys) >= 0)
		for (const auto &[code, button] : key_to_button)
			live.buttons[button] = evdev_test_bit(keys, code) ? 0x80 : 0;
}

void DInputDevice::Open(const std::string &path, uintptr_t window) {
	// Writing is needed for force feedback; a node that may only be read still serves for axes and
	// buttons. Non-blocking mode lets drain_events stop when the queue is empty.
	device = io->Open(path, O_RDWR | O_NONBLOCK);
	if (device < 0)
		device = io->Open(path, O_RDONLY | O_NONBLOCK);
	if (device < 0)
		return; // an inert device: no state, no effects

	const Capabilities caps = read_capabilities(*io, device);
	static const int axis_codes[][2] = {
		{ABS_X, 0}, {ABS_Y, 1}, {ABS_Z, 2}, {ABS_RX, 6}, {ABS_RY, 7}, {ABS_RZ, 8}};
	for (const auto &entry : axis_codes)
		if (evdev_test_bit(caps.abs, entry[0]))
			abs_to_axis[entry[0]] = entry[1];
	// The first two of these controls that the device has become the sliders: with only a rudder
	// and a brake, the rudder is axis 3 and the brake axis 4. Further ones are ignored.
	int slider = 3;
	for (int code : {ABS_THROTTLE, ABS_RUDDER, ABS_WHEEL, ABS_GAS, ABS_BRAKE})
		if (slider <= 4 && evdev_test_bit(caps.abs, code))
			abs_to_axis[code] = slider++;
	for (const auto &[code, axis] : abs_to_axis) {
		input_absinfo info = {};
		if (io->Ioctl(device, EVIOCGABS(code), &info) >= 0) {
			axes[axis].present = true;
			axes[axis].min = info.minimum;
			axes[axis].max = info.maximum;
		}
	}
	// Buttons in key-code order: joystick, pad and extra keys first, then the misc buttons.
	int button = 0;
	// Indices are handed out without gaps, so they depend on which keys the device has. The limit
	// of 128 keeps each index inside the button array.
	for (int code = BTN_JOYSTICK; code <= KEY_MAX && button < 128; ++code)
		if (evdev_test_bit(caps.keys, code))
			key_to_button[code] = button++;
	for (int code = BTN_MISC; code < BTN_JOYSTICK && button < 128; ++code)
		if (evdev_test_bit(caps.keys, code))
			key_to_button[code] = button++;
	// Must follow the mapping above, since it reads just the mapped axes and keys.
	read_initial_state();

	// The device belongs to the window that has the focus; without one it still reads once a
	// window has the focus.
	if (!window)
		error("Failed to set cooperative level");

	if (!evdev_test_bit(caps.ff, FF_AUTOCENTER)) {
		warn("Failed to disable force feedback spring");
	} else {
		input_event autocenter = {};
		autocenter.type = EV_FF;
		autocenter.code = FF_AUTOCENTER;
		autocenter.value = 0;
		if (io->Write(device, &autocenter, sizeof(autocenter)) != static_cast<ssize_t>(sizeof(autocenter)))
			warn("Failed to disable force feedback spring");
	}

	// The effect is created at level 0, so opening a controller does not push. An id of -1 makes
	// SetEffect refuse and the destructor skip the removal.
	if (!evdev_test_bit(caps.ff, FF_CONSTANT) || !upload_effect(0)) {
		effect = -1;
		warn("Failed to create device force feedback effect");
		return;
	}
	// Started once here, the effect runs on at level 0 until SetEffect changes its level.
	play_effect();
}

// Creates the effect or changes it in place: the id -1 asks the kernel for a new one, and the id
// it writes back is kept for later calls. On failure the stored id is unchanged.
bool DInputDevice::upload_effect(int16_t level) {
	ff_effect data = {};
	data.type = FF_CONSTANT;
	data.id = static_cast<int16_t>(effect);
	// Along the X axis: a positive level pushes towards +X.
	data.direction = 0xC000;
	data.replay.length = 0; // until stopped
	data.replay.delay = 0;
	data.trigger.button = 0;
	data.trigger.interval = 0;
	data.u.constant.level = level;
	if (io->Ioctl(device, EVIOCSFF, &data) < 0)
		return false;
	effect = data.id;
	return true;
}

bool DInputDevice::play_effect() {
	input_event play = {};
	play.type = EV_FF;
	play.code = static_cast<uint16_t>(effect);
	play.value = 1;
	return io->Write(device, &play, sizeof(play)) == static_cast<ssize_t>(sizeof(play));
}

bool DInputDevice::SetEffect(int effect_id, float value) {
	if (effect < 0 || effect_id != 3 || device < 0)
		return false;
	// The clamp below would not stop a NaN: fmin returns its other operand, so the result would be
	// full force, 10000.
	if (!std::isfinite(value))
		return false;
	// Magnitudes run from -10000 to 10000; the device's levels from -32767 to 32767.
	const int32_t magnitude = static_cast<int32_t>(std::fmax(-10000.0f, std::fmin(10000.0f, value)));
	// 5000 becomes 16383, as the division drops the fraction. The largest product, 327670000, fits
	// 32 bits.
	const int16_t level = static_cast<int16_t>(magnitude * 32767 / 10000);
	return upload_effect(level) && play_effect();
}

// Applies the queued events to live, which lasts between calls because events carry only changes.
// Returns false on a read error other than an empty queue.
bool DInputDevice::drain_events() {
	input_event events[64];
	bool resync = false;
	for (int read_count = 0; read_count < max_reads_per_update; ++read_count) {
		const ssize_t n = io->Read(device, events, sizeof(events));
		if (n < 0) {
			if (errno == EAGAIN || errno == EWOULDBLOCK)
				break;
			return false;
		}
		if (n == 0)
			break;
		const size_t count = static_cast<size_t>(n) / sizeof(input_event);
		for (size_t i = 0; i < count; ++i) {
			const input_event &e = events[i];
			// Only noted here: the remaining events are still drained, and the state read after
			// the loop replaces whatever they set.
			if (e.type == EV_SYN && e.code == SYN_DROPPED) {
				resync = true;
			} else if (e.type == EV_KEY) {
				auto it = key_to_button.find(e.code);
				// Any non-zero value counts as down, so autorepeat, value 2, keeps the button
				// pressed.
				if (it != key_to_button.end())
					live.buttons[it->second] = e.value ? 0x80 : 0;
			} else if (e.type == EV_ABS) {
				if (e.code >= ABS_HAT0X && e.code <= ABS_HAT3Y) {
					const int hat = (e.code - ABS_HAT0X) / 2;
					hat_values[hat][(e.code - ABS_HAT0X) % 2] = e.value;
					update_hat(hat);
				} else {
					auto it = abs_to_axis.find(e.code);
					if (it != abs_to_axis.end())
						*axis_slot(live, it->second) = e.value;
				}
			}
		}
		// A read that did not fill the buffer has emptied the queue, which saves one more call.
		if (static_cast<size_t>(n) < sizeof(events))
			break;
	}
	if (resync)
		read_initial_state(); // events were lost: take the device's state as it is now
	return true;
}

// Without an open device or a focused window neither state moves, and events stay queued.
// Otherwise current becomes a copy of live, so its values hold still until the next update.
void DInputDevice::Update() {
	if (device < 0 || GetWindowInFocus().handle == 0)
		return;
	previous = current;
	current = JoystickState{};
	if (drain_events())
		current = live;
}

DInput8DeviceProvider::DInput8DeviceProvider(std::shared_ptr<EvdevIo> io_) : io(std::move(io_)) {
	if (!io)
		return;
	for (const std::string &path : io->ListDevices()) {
		// Opened just to identify the device and closed again below; reading rights are enough for
		// that.
		const int fd = io->Open(path, O_RDONLY | O_NONBLOCK);
		if (fd < 0)
			continue;
		// The identifier keeps two controllers of the same product apart; should two names still
		// be equal, the later node replaces the earlier.
		if (is_controller(read_capabilities(*io, fd)))
			controllers[ioctl_text(*io, fd, name_request) + " " + instance_identifier(*io, fd, path)] = path;
		io->Close(fd);
	}
}

std::vector<std::string> DInput8DeviceProvider::GetDeviceNames() {
	std::vector<std::string> names;
	for (const auto &entry : controllers)
		names.push_back(entry.first);
	return names;
}

std::shared_ptr<InputDevice> DInput8DeviceProvider::GetDevice(const std::string &name) {
	auto it = controllers.find(name);
	if (it == controllers.end())
		return nullptr;
	// Each call opens the node anew; it is the input system's cache that makes repeated lookups
	// share one device.
	auto device = std::make_shared<DInputDevice>(io);
	device->Open(it->second, GetWindowHandle(GetWindowInFocus()));
	return device;
}

// The provider lists controllers as it is built, so calling this again replaces it with one
// holding a fresh list.
void RegisterDirectInputProvider(InputSystem *input_system) {
	if (input_system)
		input_system->RegisterProvider("dinput8", std::make_unique<DInput8DeviceProvider>(EvdevIoOf(input_system)));
}

} // namespace qn
