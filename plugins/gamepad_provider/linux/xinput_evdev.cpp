// The pad slots over Linux event devices. A pad is an event device with gamepad buttons
// (BTN_GAMEPAD); its kernel mapping becomes the gamepad record:
//   ABS_X, ABS_Y, ABS_RX, ABS_RY -> the thumbs, scaled from the device's range to 16 bits, the Y
//                                   axes negated so that up is positive
//   ABS_Z, ABS_RZ                -> the triggers, scaled to 0..255
//   ABS_HAT0X/Y, BTN_DPAD_*      -> the pad bits
//   BTN_SOUTH/EAST/WEST/NORTH    -> A, B, X, Y; BTN_TL/TR the shoulders; BTN_SELECT/START back and
//                                   start; BTN_THUMBL/THUMBR the stick clicks
// The motors are one FF_RUMBLE effect: strong magnitude the left motor, weak the right.

#include "plugins/gamepad_provider/xinput.h"

#include "platform/input/input_system.h"
#include "platform/input/linux/evdev_io.h"

#include "platform/input/linux/evdev_bits.h"

#include <linux/input.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>

namespace qn {

namespace {

// Slots without a pad look for new pads at most this often: a scan opens every event device.
constexpr int64_t scan_interval_ns = 1'000'000'000;
// Bounds one poll to 64 reads of up to 64 events, 4096 in all, so a device that keeps sending
// cannot hold the caller, and the pads' mutex, without end.
constexpr int max_reads_per_poll = 64;

// These values index both axis_codes and Pad::axes, so the enum and the code table must keep the
// same order.
enum PadAxis { ThumbLX, ThumbLY, ThumbRX, ThumbRY, LeftTrigger, RightTrigger, AxisCount };
constexpr uint16_t axis_codes[AxisCount] = {ABS_X, ABS_Y, ABS_RX, ABS_RY, ABS_Z, ABS_RZ};

struct ButtonMapping {
	uint16_t code;
	uint16_t bit;
};
constexpr ButtonMapping button_mappings[] = {
	{BTN_SOUTH, XINPUT_GAMEPAD_A},
	{BTN_EAST, XINPUT_GAMEPAD_B},
	{BTN_WEST, XINPUT_GAMEPAD_X},
	{BTN_NORTH, XINPUT_GAMEPAD_Y},
	{BTN_TL, XINPUT_GAMEPAD_LEFT_SHOULDER},
	{BTN_TR, XINPUT_GAMEPAD_RIGHT_SHOULDER},
	{BTN_SELECT, XINPUT_GAMEPAD_BACK},
	{BTN_START, XINPUT_GAMEPAD_START},
	{BTN_THUMBL, XINPUT_GAMEPAD_LEFT_THUMB},
	{BTN_THUMBR, XINPUT_GAMEPAD_RIGHT_THUMB},
	{BTN_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
	{BTN_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
	{BTN_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
	{BTN_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
};

// An unmapped key gives 0, which leaves the button word unchanged in apply whether the key goes
// down or up.
uint16_t button_bit(int code) {
	for (const ButtonMapping &mapping : button_mappings)
		if (mapping.code == code)
			return mapping.bit;
	return 0;
}

// The steady clock keeps the scan interval unaffected by changes of the wall time.
int64_t now_ns() {
	return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
		.count();
}

} // namespace

// An open event device with its last known raw state. Events and queries store raw values, and
// gamepad() converts them on each read. The descriptor is not closed by destroying a Pad;
// XInputPads::release does that.
struct XInputPads::Pad {
	struct Range {
		// Set during the scan, and only when the device both lists the axis and reports its range.
		bool present = false;
		int32_t min = 0;
		int32_t max = 0;
		int32_t value = 0;
	};

	std::string path;
	int fd = -1;
	bool rumble = false;
	int effect = -1; // the rumble effect's id on the device, -1 before the first upload
	Range axes[AxisCount];
	int32_t hat_x = 0;
	int32_t hat_y = 0;
	uint16_t buttons = 0; // from the keys
	uint32_t packet = 0;

	// The device's value mapped linearly from its range to -32768..32767.
	int16_t thumb(PadAxis axis, bool up_negative) const {
		const Range &r = axes[axis];
		// A missing axis or an empty range reads as centred, which also keeps the division below
		// from dividing by zero.
		if (!r.present || r.max <= r.min)
			return 0;
		const int64_t v = std::clamp<int64_t>(r.value, r.min, r.max);
		// Computed in 64 bits because a wide device range times 65535 overflows 32. With a range
		// of 0 to 255, 0 gives -32768, 128 gives 32896 - 32768 = 128 and 255 gives 32767.
		int64_t scaled = (v - r.min) * 65535 / (int64_t(r.max) - r.min) - 32768;
		if (up_negative)
			scaled = -scaled;
		// The clamp matters after negation: -32768 becomes 32768, which does not fit 16 bits and
		// is held at 32767.
		return static_cast<int16_t>(std::clamp<int64_t>(scaled, -32768, 32767));
	}

	// The device's value mapped linearly from its range to 0..255.
	uint8_t trigger(PadAxis axis) const {
		const Range &r = axes[axis];
		if (!r.present || r.max <= r.min)
			return 0;
		const int64_t v = std::clamp<int64_t>(r.value, r.min, r.max);
		// With a range of 0 to 1023, a value of 512 gives 130560 / 1023, cut to 127.
		return static_cast<uint8_t>((v - r.min) * 255 / (int64_t(r.max) - r.min));
	}

	XINPUT_GAMEPAD gamepad() const {
		XINPUT_GAMEPAD out;
		out.wButtons = buttons;
		// The hat and the BTN_DPAD keys are merged into the same bits, so a pad may report its
		// directions either way. Negative hat values mean up and left.
		if (hat_y < 0)
			out.wButtons |= XINPUT_GAMEPAD_DPAD_UP;
		if (hat_y > 0)
			out.wButtons |= XINPUT_GAMEPAD_DPAD_DOWN;
		if (hat_x < 0)
			out.wButtons |= XINPUT_GAMEPAD_DPAD_LEFT;
		if (hat_x > 0)
			out.wButtons |= XINPUT_GAMEPAD_DPAD_RIGHT;
		out.bLeftTrigger = trigger(LeftTrigger);
		out.bRightTrigger = trigger(RightTrigger);
		out.sThumbLX = thumb(ThumbLX, false);
		out.sThumbLY = thumb(ThumbLY, true);
		out.sThumbRX = thumb(ThumbRX, false);
		out.sThumbRY = thumb(ThumbRY, true);
		return out;
	}

	void apply(const input_event &e) {
		if (e.type == EV_KEY) {
			const uint16_t bit = button_bit(e.code);
			// Any non-zero value counts as held, which covers the kernel's autorepeat value 2 as
			// well as the press value 1.
			buttons = e.value ? uint16_t(buttons | bit) : uint16_t(buttons & ~bit);
		} else if (e.type == EV_ABS) {
			if (e.code == ABS_HAT0X)
				hat_x = e.value;
			else if (e.code == ABS_HAT0Y)
				hat_y = e.value;
			for (int axis = 0; axis < AxisCount; ++axis)
				if (axis_codes[axis] == e.code)
					axes[axis].value = e.value;
		}
	}

	// Takes the device's whole state as it is now (at opening, and after events were lost).
	void read_current(EvdevIo &io) {
		for (int axis = 0; axis < AxisCount; ++axis) {
			input_absinfo info = {};
			// Only the value is refreshed; the range stays as the scan found it. If the query
			// fails the axis keeps its old value, whereas the hat and the buttons below fall back
			// to zero.
			if (axes[axis].present && io.Ioctl(fd, EVIOCGABS(axis_codes[axis]), &info) >= 0)
				axes[axis].value = info.value;
		}
		input_absinfo hat = {};
		hat_x = io.Ioctl(fd, EVIOCGABS(ABS_HAT0X), &hat) >= 0 ? hat.value : 0;
		hat = {};
		hat_y = io.Ioctl(fd, EVIOCGABS(ABS_HAT0Y), &hat) >= 0 ? hat.value : 0;
		unsigned long keys[evdev_longs_for(KEY_MAX + 1)] = {};
		buttons = 0;
		if (io.Ioctl(fd, EVIOCGKEY(sizeof(keys)), keys) >= 0)
			for (const ButtonMapping &mapping : button_mappings)
				if (evdev_test_bit(keys, mapping.code))
					buttons |= mapping.bit;
	}

	// Applies the events waiting on the device; false when the device is gone.
	bool drain(EvdevIo &io) {
		input_event events[64];
		bool lost = false;
		bool changed = false;
		for (int reads = 0; reads < max_reads_per_poll; ++reads) {
			// The descriptor was opened non-blocking, so an empty queue ends the loop with EAGAIN
			// instead of waiting.
			const ssize_t n = io.Read(fd, events, sizeof(events));
			if (n < 0) {
				if (errno == EAGAIN || errno == EWOULDBLOCK)
					break;
				if (errno == EINTR)
					continue;
				return false;
			}
			if (n == 0)
				return false; // the stream ended
			const size_t count = static_cast<size_t>(n) / sizeof(input_event);
			for (size_t i = 0; i < count; ++i) {
				// SYN_DROPPED is the kernel's notice that its event buffer overflowed, so the
				// state built up from single events can no longer be relied on.
				if (events[i].type == EV_SYN && events[i].code == SYN_DROPPED)
					lost = true;
				else
					apply(events[i]);
			}
			changed = changed || count > 0;
			// A short read means the queue was emptied, which saves a further read just to get
			// EAGAIN.
			if (static_cast<size_t>(n) < sizeof(events))
				break;
		}
		// Done after the loop, so that older events from this drain cannot overwrite the state
		// just queried.
		if (lost)
			read_current(io);
		// Goes up by one per drain that read events, however many there were, and stays put when
		// none arrived.
		if (changed)
			++packet;
		return true;
	}
};

XInputPads::XInputPads(std::shared_ptr<EvdevIo> io_) : io(io_ ? std::move(io_) : EvdevIoOf(g_input_system)) {}

XInputPads::~XInputPads() {
	for (uint32_t user = 0; user < kXInputUserCount; ++user)
		release(user);
}

void XInputPads::release(uint32_t user_index) {
	Pad *pad = pads[user_index].get();
	if (!pad)
		return;
	// The effect is erased before the close because the request needs the open descriptor. The id
	// travels in the pointer argument itself, not behind it.
	if (pad->effect >= 0)
		io->Ioctl(pad->fd, EVIOCRMFF, reinterpret_cast<void *>(static_cast<intptr_t>(pad->effect)));
	io->Close(pad->fd);
	pads[user_index].reset();
}

void XInputPads::scan_if_due() {
	const int64_t now = now_ns();
	// The flag lets the first call scan whatever the clock reads. The interval is shared by all
	// slots, so polling four empty ones still costs one scan a second: calls at 0, 0.4 and 1.0
	// seconds scan at the first and the last.
	if (scanned && now - last_scan_ns < scan_interval_ns)
		return;
	scanned = true;
	last_scan_ns = now;
	scan();
}

void XInputPads::scan() {
	if (!io)
		return;
	for (const std::string &path : io->ListDevices()) {
		// kXInputUserCount stands for no free slot. All slots are visited even after a free one
		// turns up, since a later slot may already hold this path. With pads in slots 0 and 2, a
		// new one takes slot 1.
		uint32_t slot = kXInputUserCount;
		bool held = false;
		for (uint32_t user = 0; user < kXInputUserCount; ++user) {
			if (!pads[user])
				slot = std::min(slot, user);
			else if (pads[user]->path == path)
				held = true;
		}
		if (slot == kXInputUserCount)
			return;
		if (held)
			continue;

		// Rumble needs write access. A device that can only be read still serves as a pad, but
		// without motors.
		bool writable = true;
		int fd = io->Open(path, O_RDWR | O_NONBLOCK);
		if (fd < 0) {
			writable = false;
			fd = io->Open(path, O_RDONLY | O_NONBLOCK);
		}
		if (fd < 0)
			continue;
		unsigned long events[evdev_longs_for(EV_MAX + 1)] = {};
		unsigned long keys[evdev_longs_for(KEY_MAX + 1)] = {};
		// The result is not checked: after a failure the bits stay zero and the device is closed
		// as not being a gamepad.
		io->Ioctl(fd, EVIOCGBIT(0, sizeof(events)), events);
		if (evdev_test_bit(events, EV_KEY))
			io->Ioctl(fd, EVIOCGBIT(EV_KEY, sizeof(keys)), keys);
		if (!evdev_test_bit(keys, BTN_GAMEPAD)) {
			io->Close(fd);
			continue;
		}

		auto pad = std::make_unique<Pad>();
		pad->path = path;
		pad->fd = fd;
		unsigned long abs[evdev_longs_for(ABS_MAX + 1)] = {};
		if (evdev_test_bit(events, EV_ABS))
			io->Ioctl(fd, EVIOCGBIT(EV_ABS, sizeof(abs)), abs);
		for (int axis = 0; axis < AxisCount; ++axis) {
			input_absinfo info = {};
			if (evdev_test_bit(abs, axis_codes[axis]) && io->Ioctl(fd, EVIOCGABS(axis_codes[axis]), &info) >= 0) {
				pad->axes[axis].present = true;
				pad->axes[axis].min = info.minimum;
				pad->axes[axis].max = info.maximum;
			}
		}
		unsigned long ff[evdev_longs_for(FF_MAX + 1)] = {};
		if (writable && evdev_test_bit(events, EV_FF))
			io->Ioctl(fd, EVIOCGBIT(EV_FF, sizeof(ff)), ff);
		pad->rumble = evdev_test_bit(ff, FF_RUMBLE);
		// Has to follow the range queries, because it reads only the axes already marked present.
		pad->read_current(*io);
		pads[slot] = std::move(pad);
	}
}

uint32_t XInputPads::XInputGetState(uint32_t user_index, XINPUT_STATE *state) {
	if (user_index >= kXInputUserCount || !state)
		return kXInputBadArguments;
	std::lock_guard<std::mutex> lock(mutex);
	*state = XINPUT_STATE{};
	// Only an empty slot causes a scan, though that scan may fill other slots too.
	if (!pads[user_index])
		scan_if_due();
	Pad *pad = pads[user_index].get();
	if (!pad)
		return kXInputDeviceNotConnected;
	// A pad that has gone away frees its slot here, so a later call can find a replacement.
	if (!pad->drain(*io)) {
		release(user_index);
		return kXInputDeviceNotConnected;
	}
	state->dwPacketNumber = pad->packet;
	state->Gamepad = pad->gamepad();
	return kXInputSuccess;
}

uint32_t XInputPads::XInputSetState(uint32_t user_index, XINPUT_VIBRATION *vibration) {
	if (user_index >= kXInputUserCount || !vibration)
		return kXInputBadArguments;
	std::lock_guard<std::mutex> lock(mutex);
	// Unlike XInputGetState this does not scan: the pad must have been found by an earlier state
	// read.
	Pad *pad = pads[user_index].get();
	if (!pad)
		return kXInputDeviceNotConnected;
	if (!pad->rumble)
		return kXInputSuccess; // a pad without motors takes any speed

	ff_effect effect = {};
	effect.type = FF_RUMBLE;
	// An id of -1 asks the kernel for a new effect, and the kernel writes the chosen id back into
	// the record. Keeping it makes later calls change that same effect instead of using up another
	// of the device's places.
	effect.id = static_cast<int16_t>(pad->effect);
	effect.replay.length = 0; // until changed
	effect.u.rumble.strong_magnitude = vibration->wLeftMotorSpeed;
	effect.u.rumble.weak_magnitude = vibration->wRightMotorSpeed;
	if (io->Ioctl(pad->fd, EVIOCSFF, &effect) < 0) {
		if (errno == ENODEV) {
			release(user_index);
			return kXInputDeviceNotConnected;
		}
		return kXInputGenericFailure;
	}
	pad->effect = effect.id;

	// Uploading only stores the effect; this event starts it with value 1, or stops it with 0 when
	// both speeds are zero.
	input_event play = {};
	play.type = EV_FF;
	play.code = static_cast<uint16_t>(pad->effect);
	play.value = vibration->wLeftMotorSpeed || vibration->wRightMotorSpeed ? 1 : 0;
	if (io->Write(pad->fd, &play, sizeof(play)) != static_cast<ssize_t>(sizeof(play)))
		return kXInputGenericFailure;
	return kXInputSuccess;
}

} // namespace qn
