// The gamepad plug-in loaded through the plug-in host, its pads fake event devices behind the
// evdev seam that the host's input system hands to it.

#include "tests/core/plugin_test_support.h"
#include "tests/support/fake_evdev.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace {

using qn_test::event;
using qn_test::FakeDevice;
using qn_test::FakeEvdev;
using qn_test::range;

// An Xbox-style pad as the kernel describes it: 16-bit sticks, 8-bit triggers, a hat, the
// gamepad buttons and rumble.
FakeDevice &add_pad(FakeEvdev &io, const std::string &path) {
	// Tests keep the returned reference while they add further pads, and change the device through
	// it afterwards, so the fake has to keep its devices at fixed addresses.
	FakeDevice &d = io.add(path);
	d.name = "Fake Gamepad";
	d.events = {EV_SYN, EV_KEY, EV_ABS, EV_FF};
	d.keys = {BTN_SOUTH, BTN_EAST, BTN_WEST, BTN_NORTH, BTN_TL, BTN_TR, BTN_SELECT, BTN_START, BTN_MODE,
		BTN_THUMBL, BTN_THUMBR};
	d.abs = {ABS_X, ABS_Y, ABS_RX, ABS_RY, ABS_Z, ABS_RZ, ABS_HAT0X, ABS_HAT0Y};
	for (int code : {ABS_X, ABS_Y, ABS_RX, ABS_RY})
		d.absinfo[code] = range(-32768, 32767);
	d.absinfo[ABS_Z] = range(0, 255);
	d.absinfo[ABS_RZ] = range(0, 255);
	d.absinfo[ABS_HAT0X] = range(-1, 1);
	d.absinfo[ABS_HAT0Y] = range(-1, 1);
	// Together with EV_FF above, this is what makes the pad able to rumble. The test of a pad
	// without motors removes both.
	d.ff = {FF_RUMBLE, FF_PERIODIC};
	return d;
}

// Queues the events followed by the end of their report.
void send(FakeDevice &device, std::initializer_list<input_event> events) {
	// Nothing is delivered here: the events wait in the queue until a device object polls the pad.
	for (const input_event &e : events)
		device.queue.push_back(e);
	device.queue.push_back(event(EV_SYN, SYN_REPORT, 0));
}

input_event key(uint16_t code, bool down) { return event(EV_KEY, code, down ? 1 : 0); }
input_event abs(uint16_t code, int32_t value) { return event(EV_ABS, code, value); }

// Every engine button id and the pad bit's evdev source.
struct ButtonCase {
	// One input that presses a button: type, code and value form the event, and id is the engine
	// button expected to go down. The same event with value 0 releases it, for keys and for the
	// hat.
	uint16_t type;
	uint16_t code;
	int32_t value;
	int id;
};
// The directions 137 to 140 appear twice because pads report them either as a hat or as separate
// buttons. The 18 rows therefore give 14 distinct ids.
const ButtonCase button_cases[] = {
	{EV_KEY, BTN_SOUTH, 1, 0},
	{EV_KEY, BTN_EAST, 1, 1},
	{EV_KEY, BTN_WEST, 1, 2},
	{EV_KEY, BTN_NORTH, 1, 3},
	{EV_KEY, BTN_SELECT, 1, 128},
	{EV_KEY, BTN_START, 1, 129},
	{EV_KEY, BTN_TL, 1, 131},
	{EV_KEY, BTN_THUMBL, 1, 133},
	{EV_KEY, BTN_TR, 1, 134},
	{EV_KEY, BTN_THUMBR, 1, 136},
	{EV_ABS, ABS_HAT0Y, -1, 137},
	{EV_ABS, ABS_HAT0Y, 1, 138},
	{EV_ABS, ABS_HAT0X, -1, 139},
	{EV_ABS, ABS_HAT0X, 1, 140},
	{EV_KEY, BTN_DPAD_UP, 1, 137},
	{EV_KEY, BTN_DPAD_DOWN, 1, 138},
	{EV_KEY, BTN_DPAD_LEFT, 1, 139},
	{EV_KEY, BTN_DPAD_RIGHT, 1, 140},
};

bool is_button_id(int id) {
	for (const ButtonCase &c : button_cases)
		if (c.id == id)
			return true;
	return false;
}

// Hosts the loaded plug-in over fake devices. A test adds pads, takes a port from the input system
// and calls Update, which is when pads are searched for and events read. Since updates do nothing
// without focus, the fixture starts focused.
class GamepadPlugin : public ::testing::Test {
protected:
	void SetUp() override {
		// Set before the plug-in loads, so that its first look for pads meets the fake devices and
		// not those attached to the machine.
		host.input_system.evdev_io = io;
		focus(true);
		ASSERT_TRUE(host.manager->LoadPlugin(qn_test::plugin_path("gamepad_provider")));
	}

	// What counts is a nonzero handle; a record with only the second field set is treated as no
	// focus, as a later test shows.
	void focus(bool on) { host.window_system.focused_window = on ? qn::Window{0x1234, 0} : qn::Window{}; }

	std::shared_ptr<qn::InputDevice> port(int n) { return host.input_system.GetDevice("xinput.port" + std::to_string(n)); }

	// The pad's device after one poll that found it.
	std::shared_ptr<qn::InputDevice> polled_port(int n) {
		// A fatal gtest assertion cannot be used in a function that returns a value, so a failed
		// lookup is recorded here and the poll is guarded by hand.
		auto device = port(n);
		EXPECT_TRUE(device);
		if (device)
			device->Update();
		return device;
	}

	// Shared with the input system. The last check of the unload test counts the owners to show
	// that the plug-in kept no reference.
	std::shared_ptr<FakeEvdev> io = std::make_shared<FakeEvdev>();
	qn_test::HostEnvironment host; // after io: unloads the plug-in before the fake devices go
};

TEST_F(GamepadPlugin, DescribesItselfAndRegistersFourPorts) {
	ASSERT_EQ(host.manager->GetLoaded().size(), 1u);
	const qn::PluginDescription &d = host.manager->GetLoaded()[0]->description;
	EXPECT_EQ(d.api_version, 1);
	EXPECT_STREQ(d.name, "XInput");
	EXPECT_STREQ(d.version, "1.0");
	EXPECT_STREQ(d.description, "gamepad provider");
	EXPECT_EQ(d.host_version, 1);
	EXPECT_STREQ(d.build_environment, qn::kPluginBuildEnvironment);
	EXPECT_EQ(d.flags, 2u);

	ASSERT_EQ(host.input_system.providers.count("xinput"), 1u);
	EXPECT_EQ(host.input_system.GetDeviceNames(),
		(std::vector<std::string>{"xinput.port0", "xinput.port1", "xinput.port2", "xinput.port3"}));
	std::set<qn::InputDevice *> distinct;
	for (int n = 0; n < 4; ++n) {
		auto device = port(n);
		ASSERT_TRUE(device) << n;
		EXPECT_EQ(device->GetType(), 3);
		distinct.insert(device.get());
	}
	// Four distinct pointers show that the ports are separate objects and not one device under
	// four names.
	EXPECT_EQ(distinct.size(), 4u);

	qn::InputDeviceProvider &provider = *host.input_system.providers["xinput"];
	EXPECT_EQ(provider.GetDevice("port2"), port(2)); // kept for the provider's life
	// Names match exactly: other case, a missing or extra digit, blanks and a repeated prefix are
	// all refused, as is port4, the first number past the end. Each is tried on the provider
	// directly and through the input system with the prefix added.
	for (const char *name : {"Port0", "port4", "PORT1", "port", "", "port00", "port0 ", " port0", "xinput.port0"}) {
		EXPECT_FALSE(provider.GetDevice(name)) << '"' << name << '"';
		EXPECT_FALSE(host.input_system.GetDevice(std::string("xinput.") + name)) << '"' << name << '"';
	}
}

TEST_F(GamepadPlugin, SticksAndTriggersFollowTheDeadZonesAndDivisors) {
	FakeDevice &pad = add_pad(*io, "/dev/input/event3");
	auto device = polled_port(0);
	ASSERT_TRUE(device->IsConnected());

	struct Case {
		uint16_t code;
		int32_t raw;
		int axis;
		double expected;
	};
	// The left stick reads 0 up to 7849; beyond that, 7849 is taken off and the rest divided by
	// 24918 (32767 - 7849). So 7850 gives 1/24918, and -32768 gives -24919/24918, just past -1.
	// The right stick does the same with 8689 and 24078. Triggers take off 30 but divide by the
	// full 255, so a full pull gives 225/255. A Y axis is negated first, and -32768 is held at
	// 32767, which gives exactly 1.
	const Case cases[] = {
		{ABS_X, 7849, 0, 0.0},
		{ABS_X, 7850, 0, 1 / 24918.0},
		{ABS_X, -7849, 0, 0.0},
		{ABS_X, -7850, 0, -1 / 24918.0},
		{ABS_X, 32767, 0, 1.0},
		{ABS_X, -32768, 0, -24919 / 24918.0},
		{ABS_X, 0, 0, 0.0},
		// Up is positive: the device's Y axes grow downward.
		{ABS_Y, -7850, 1, 1 / 24918.0},
		{ABS_Y, 7850, 1, -1 / 24918.0},
		{ABS_Y, -32768, 1, 1.0},
		{ABS_Y, 32767, 1, -1.0},
		{ABS_RX, 8689, 3, 0.0},
		{ABS_RX, 8690, 3, 1 / 24078.0},
		{ABS_RX, -8690, 3, -1 / 24078.0},
		{ABS_RX, -32768, 3, -24079 / 24078.0},
		{ABS_RY, -8690, 4, 1 / 24078.0},
		{ABS_RY, 32767, 4, -1.0},
		{ABS_Z, 30, 12, 0.0},
		{ABS_Z, 31, 12, 1 / 255.0},
		{ABS_Z, 255, 12, 225 / 255.0},
		{ABS_Z, 0, 12, 0.0},
		{ABS_RZ, 31, 13, 1 / 255.0},
		{ABS_RZ, 255, 13, 225 / 255.0},
	};
	for (const Case &c : cases) {
		send(pad, {abs(c.code, c.raw)});
		device->Update();
		EXPECT_FLOAT_EQ(device->GetValue(c.axis), static_cast<float>(c.expected)) << "code " << c.code << " raw " << c.raw;
		device->Update(); // nothing new: the value moves into the previous state
		EXPECT_FLOAT_EQ(device->GetLastValue(c.axis), static_cast<float>(c.expected)) << "code " << c.code;
	}

	// Every axis fully deflected: the other ids still read 0.
	send(pad, {abs(ABS_X, 32767), abs(ABS_Y, 32767), abs(ABS_RX, 32767), abs(ABS_RY, 32767), abs(ABS_Z, 255),
				  abs(ABS_RZ, 255)});
	device->Update();
	// These are ids around and between the six real axes (0, 1, 3, 4, 12, 13). With all six
	// deflected, a wrongly mapped id would show a nonzero value.
	for (int axis : {-1, 2, 5, 6, 7, 8, 9, 10, 11, 14, 15, 100})
		EXPECT_EQ(device->GetValue(axis), 0.0f) << axis;
}

TEST_F(GamepadPlugin, AxesAreScaledFromTheDevicesOwnRanges) {
	FakeDevice &pad = add_pad(*io, "/dev/input/event3");
	// The ranges are changed before the first poll, since that is when the plug-in opens the pad
	// and can learn them.
	for (int code : {ABS_X, ABS_Y, ABS_RX, ABS_RY})
		pad.absinfo[code] = range(0, 255, 128);
	pad.absinfo[ABS_Z] = range(0, 1023);
	pad.absinfo[ABS_RZ] = range(0, 1023);
	auto device = polled_port(0);
	EXPECT_EQ(device->GetValue(0), 0.0f); // the centre lies in the dead zone

	struct Case {
		uint16_t code;
		int32_t raw;
		int axis;
		double expected;
	};
	// Readings are first stretched onto the ranges of the test above and then meet the same dead
	// zones. On the sticks 0 becomes -32768 and 255 becomes 32767. On a trigger 128 * 255 / 1023
	// is 31.9, cut to 31, which is one step above the dead zone of 30; rounding up would give
	// 2/255 instead.
	const Case cases[] = {
		{ABS_X, 255, 0, 1.0},
		{ABS_X, 0, 0, -24919 / 24918.0},
		{ABS_X, 128, 0, 0.0},
		{ABS_X, 300, 0, 1.0}, // beyond the stated range: held at its end
		{ABS_Y, 0, 1, 1.0},
		{ABS_RY, 255, 4, -1.0},
		{ABS_Z, 1023, 12, 225 / 255.0},
		{ABS_Z, 128, 12, 1 / 255.0}, // 128 of 1023 is 31 of 255
		{ABS_RZ, 0, 13, 0.0},
	};
	for (const Case &c : cases) {
		send(pad, {abs(c.code, c.raw)});
		device->Update();
		EXPECT_FLOAT_EQ(device->GetValue(c.axis), static_cast<float>(c.expected)) << "code " << c.code << " raw " << c.raw;
	}
}

TEST_F(GamepadPlugin, RangesOfTheAxes) {
	// No pad is added: the ranges belong to the port and are answered without a device.
	auto device = port(0);
	for (int axis : {0, 1, 3, 4, 12, 13}) {
		// The start values 7 and 9 are not valid answers, so they show that a known axis writes
		// both outputs and, in the second loop, that an unknown axis leaves both untouched.
		float min = 7, max = 9;
		EXPECT_TRUE(device->GetValueRange(axis, min, max)) << axis;
		EXPECT_EQ(min, axis >= 12 ? 0.0f : -1.0f) << axis;
		EXPECT_EQ(max, 1.0f) << axis;
	}
	for (int axis : {-1, 2, 5, 6, 11, 14, 200}) {
		float min = 7, max = 9;
		EXPECT_FALSE(device->GetValueRange(axis, min, max)) << axis;
		EXPECT_EQ(min, 7.0f);
		EXPECT_EQ(max, 9.0f);
	}
}

TEST_F(GamepadPlugin, EveryButtonIdReadsItsOwnButton) {
	FakeDevice &pad = add_pad(*io, "/dev/input/event3");
	// The pad gets direction buttons beside its hat, so that both sources of the same ids can be
	// tried on one device.
	pad.keys.insert({BTN_DPAD_UP, BTN_DPAD_DOWN, BTN_DPAD_LEFT, BTN_DPAD_RIGHT});
	auto device = polled_port(0);
	for (const ButtonCase &c : button_cases) {
		send(pad, {event(c.type, c.code, c.value)});
		device->Update();
		// The sweep runs past both ends of the known ids and over the gaps between them, so an
		// event that also sets a neighbouring or out-of-range id is caught.
		for (int id = -2; id <= 260; ++id)
			EXPECT_EQ(device->IsButtonDown(id), id == c.id) << "code " << c.code << " id " << id;
		// The release makes the next row start from a clear pad, and it shows the pressed state
		// moving into the previous one.
		send(pad, {event(c.type, c.code, 0)});
		device->Update();
		EXPECT_TRUE(device->WasButtonDown(c.id)) << c.id;
		EXPECT_FALSE(device->IsButtonDown(c.id)) << c.id;
	}

	// Everything held at once, the guide button too: only the fourteen ids read down.
	send(pad, {key(BTN_SOUTH, true), key(BTN_EAST, true), key(BTN_WEST, true), key(BTN_NORTH, true),
				  key(BTN_SELECT, true), key(BTN_START, true), key(BTN_MODE, true), key(BTN_TL, true),
				  key(BTN_TR, true), key(BTN_THUMBL, true), key(BTN_THUMBR, true), abs(ABS_HAT0X, -1),
				  abs(ABS_HAT0Y, 1), key(BTN_DPAD_UP, true), key(BTN_DPAD_RIGHT, true)});
	// The hat points left and down while the separate buttons press up and right. All four
	// directions are expected down, so the two sources must be combined and neither may override
	// the other.
	device->Update();
	for (int id = -2; id <= 260; ++id)
		EXPECT_EQ(device->IsButtonDown(id), is_button_id(id)) << id;
}

TEST_F(GamepadPlugin, PressedThisFrameComparesTheLastTwoPolls) {
	FakeDevice &pad = add_pad(*io, "/dev/input/event3");
	auto device = polled_port(0);
	struct Step {
		std::vector<input_event> events;
		bool is_down, was_down;
	};
	// Each row is one poll, and its was_down equals the is_down of the row before. The last row
	// ends with the button up, so a press and release that both fall between two polls leave no
	// trace.
	const Step steps[] = {
		{{key(BTN_SOUTH, true)}, true, false}, // pressed during this frame
		{{}, true, true},                      // held
		{{key(BTN_SOUTH, false)}, false, true}, // released during this frame
		{{}, false, false},
		// Pressed and released between two polls: the pad's state at the poll counts.
		{{key(BTN_SOUTH, true), key(BTN_SOUTH, false)}, false, false},
	};
	for (size_t i = 0; i < std::size(steps); ++i) {
		// These events are queued without a closing report, so the poll has to take up a key
		// change without waiting for one.
		for (const input_event &e : steps[i].events)
			pad.queue.push_back(e);
		device->Update();
		EXPECT_EQ(device->IsButtonDown(0), steps[i].is_down) << i;
		EXPECT_EQ(device->WasButtonDown(0), steps[i].was_down) << i;
	}
}

TEST_F(GamepadPlugin, PollsOnlyWhileAnEngineWindowHasTheFocus) {
	FakeDevice &pad = add_pad(*io, "/dev/input/event3");
	auto device = port(0);
	focus(false);
	send(pad, {key(BTN_SOUTH, true), abs(ABS_X, 32767)});
	device->Update();
	EXPECT_EQ(pad.opened, 0); // not even looked for
	EXPECT_FALSE(device->IsButtonDown(0));
	EXPECT_EQ(device->GetValue(0), 0.0f);

	focus(true);
	// The events queued while unfocused were left in the pad, so this first poll finds it and
	// reads them. The previous state is still zero, which makes the button look freshly pressed.
	device->Update();
	EXPECT_TRUE(device->IsButtonDown(0));
	EXPECT_FALSE(device->WasButtonDown(0));

	// Focus gone: both states stay as they are, nothing is read.
	focus(false);
	const int reads = pad.reads;
	send(pad, {key(BTN_SOUTH, false), abs(ABS_X, 0)});
	// Two updates are made because one that still moved the current state into the previous one
	// would turn WasButtonDown true here.
	device->Update();
	device->Update();
	EXPECT_EQ(pad.reads, reads);
	EXPECT_TRUE(device->IsButtonDown(0));
	EXPECT_FALSE(device->WasButtonDown(0));
	EXPECT_EQ(device->GetValue(0), 1.0f);
	EXPECT_EQ(device->GetLastValue(0), 0.0f);

	// A window record without a native handle is no focus either.
	host.window_system.focused_window = qn::Window{0, 5};
	device->Update();
	// The release queued above is still unread, so the button would read up if this update had
	// polled.
	EXPECT_TRUE(device->IsButtonDown(0));
}

TEST_F(GamepadPlugin, StatesBeforeTheFirstPollAreZero) {
	FakeDevice &pad = add_pad(*io, "/dev/input/event3");
	// These are held before the pad is opened, so no event will ever announce them; they can be
	// learned only by asking the device for its state.
	pad.keys_down = {BTN_SOUTH, BTN_START};
	pad.absinfo[ABS_X].value = 32767;
	pad.absinfo[ABS_Z].value = 255;
	auto device = port(0);
	EXPECT_TRUE(device->IsConnected()); // polls on its own, changes no state
	for (int id : {0, 129})
		EXPECT_FALSE(device->IsButtonDown(id) || device->WasButtonDown(id)) << id;
	for (int axis : {0, 12})
		EXPECT_EQ(device->GetValue(axis) + device->GetLastValue(axis), 0.0f) << axis;

	// The first poll reads what the pad held when it was found.
	device->Update();
	EXPECT_TRUE(device->IsButtonDown(0));
	EXPECT_TRUE(device->IsButtonDown(129));
	EXPECT_EQ(device->GetValue(0), 1.0f);
	// A full pull less the dead zone of 30: (255 - 30) / 255.
	EXPECT_FLOAT_EQ(device->GetValue(12), 225 / 255.0f);
	EXPECT_FALSE(device->WasButtonDown(0));
}

TEST_F(GamepadPlugin, LostEventsAreReplacedByTheDevicesState) {
	FakeDevice &pad = add_pad(*io, "/dev/input/event3");
	auto device = polled_port(0);
	pad.queue.push_back(key(BTN_SOUTH, true));
	// The kernel sends SYN_DROPPED when its event buffer overran, after which the queued history
	// cannot be relied on and the state must be read afresh. The device's state lacks BTN_SOUTH,
	// so the press queued just before must be discarded, while BTN_EAST and the right stick appear
	// without any event.
	pad.queue.push_back(event(EV_SYN, SYN_DROPPED, 0));
	pad.keys_down = {BTN_EAST};
	pad.absinfo[ABS_RX].value = 32767;
	device->Update();
	EXPECT_FALSE(device->IsButtonDown(0));
	EXPECT_TRUE(device->IsButtonDown(1));
	EXPECT_EQ(device->GetValue(3), 1.0f);
}

TEST_F(GamepadPlugin, EffectsSetTheMotorSpeeds) {
	FakeDevice &pad = add_pad(*io, "/dev/input/event3");
	auto device = polled_port(0);
	const float nan = std::numeric_limits<float>::quiet_NaN();
	struct Step {
		// Index 0 drives both motors, 1 the left and 2 the right.
		int index;
		float value;
		bool answer;
		uint16_t left, right; // the speeds sent, when anything is sent
	};
	// The rows build on each other, because a motor that is not addressed keeps its speed. A value
	// is multiplied by 65535, cut to an integer and reduced to 16 bits: 0.25 gives 16383.75, so
	// 16383; 1.5 gives 98302, less 65536 is 32766; -0.5 gives -32767, plus 65536 is 32769. NaN and
	// unknown indices answer false and change nothing, which the rows after them rely on.
	const Step steps[] = {
		{2, 0.25f, true, 0, 16383},
		{1, 0.5f, true, 32767, 16383}, // the right motor keeps its speed
		{0, 1.0f, true, 65535, 65535},
		{3, 1.0f, false, 0, 0},         // no such effect: nothing sent
		{-1, 1.0f, false, 0, 0},
		{1, 1.5f, true, 32766, 65535},  // the low 16 bits of 98302
		{2, -0.5f, true, 32766, 32769}, // the low 16 bits of -32767
		{0, nan, false, 0, 0},
		{1, 0.0f, true, 0, 32769},
		{0, 0.0f, true, 0, 0},
	};
	int effect_id = -1;
	for (size_t i = 0; i < std::size(steps); ++i) {
		const Step &s = steps[i];
		// Counts taken before the call show that a refused request sends nothing and that an
		// accepted one makes exactly one upload and one write.
		const size_t uploads = pad.uploads.size();
		const size_t writes = pad.writes.size();
		EXPECT_EQ(device->SetEffect(s.index, s.value), s.answer) << i;
		if (!s.answer) {
			EXPECT_EQ(pad.uploads.size(), uploads) << i;
			EXPECT_EQ(pad.writes.size(), writes) << i;
			continue;
		}
		ASSERT_EQ(pad.uploads.size(), uploads + 1) << i;
		const ff_effect &sent = pad.uploads.back();
		EXPECT_EQ(sent.type, FF_RUMBLE);
		EXPECT_EQ(sent.u.rumble.strong_magnitude, s.left) << i;
		EXPECT_EQ(sent.u.rumble.weak_magnitude, s.right) << i;
		EXPECT_EQ(sent.replay.length, 0); // runs until changed
		// The id from the first upload is remembered, and the later steps must reuse it. Uploading
		// a new effect each time would use up the limited number of effects a device can hold.
		if (effect_id < 0)
			effect_id = sent.id;
		EXPECT_EQ(sent.id, effect_id) << "one effect, updated in place";
		ASSERT_EQ(pad.writes.size(), writes + 1) << i;
		EXPECT_EQ(pad.writes.back().type, EV_FF);
		EXPECT_EQ(pad.writes.back().code, effect_id);
		// An upload only stores the effect; writing an EV_FF event with its id starts it (1) or
		// stops it (0). It is stopped only when both speeds are zero.
		EXPECT_EQ(pad.writes.back().value, s.left || s.right ? 1 : 0) << i;
	}
}

TEST_F(GamepadPlugin, EffectsAnswerTrueWhateverThePadDoes) {
	FakeDevice &still = add_pad(*io, "/dev/input/event3");
	still.events.erase(EV_FF);
	still.ff.clear();
	FakeDevice &refusing = add_pad(*io, "/dev/input/event4");
	refusing.refuse_uploads = true;
	// The first pad has no motors, the second refuses the upload, and the third port has no pad at
	// all. All three answer true, so the answer tells only that the index and value were valid,
	// not that a motor turned.
	auto no_motors = polled_port(0);
	auto refused = polled_port(1);
	auto absent = polled_port(2);
	for (auto &device : {no_motors, refused, absent})
		EXPECT_TRUE(device->SetEffect(0, 1.0f));
	EXPECT_TRUE(still.uploads.empty());
	EXPECT_TRUE(still.writes.empty());
	// A refused upload leaves no effect to start, so no play event may follow.
	EXPECT_TRUE(refusing.writes.empty());
	EXPECT_FALSE(absent->IsConnected());
}

TEST_F(GamepadPlugin, UserIndexNIsTheNthGamepadAndKeepsIt) {
	FakeDevice &keyboard = io->add("/dev/input/event0");
	keyboard.events = {EV_SYN, EV_KEY};
	keyboard.keys = {KEY_A, KEY_B};
	// Both this stick and the keyboard sit at lower paths than the pads. The stick even has axes
	// and buttons, but none of the gamepad ones, so counting either device would shift the user
	// indices.
	FakeDevice &stick = io->add("/dev/input/event1");
	stick.events = {EV_SYN, EV_KEY, EV_ABS};
	stick.keys = {BTN_TRIGGER, BTN_THUMB};
	stick.abs = {ABS_X, ABS_Y};
	FakeDevice &first = add_pad(*io, "/dev/input/event2");
	first.keys_down = {BTN_SOUTH};
	FakeDevice &second = add_pad(*io, "/dev/input/event5");
	second.keys_down = {BTN_EAST};

	// Each pad holds a different button, which identifies the pad that each port was given.
	auto port0 = polled_port(0);
	auto port1 = polled_port(1);
	auto port2 = polled_port(2);
	EXPECT_TRUE(port0->IsButtonDown(0));
	EXPECT_TRUE(port1->IsButtonDown(1));
	EXPECT_FALSE(port1->IsButtonDown(0));
	EXPECT_FALSE(port2->IsConnected());
	EXPECT_FALSE(polled_port(3)->IsConnected());
	// What is not a gamepad was looked at and let go.
	EXPECT_GE(keyboard.opened, 1);
	// Every open of a rejected device is matched by a close, however many scans looked at it.
	EXPECT_EQ(keyboard.opened, keyboard.closed);
	EXPECT_EQ(stick.opened, stick.closed);
	// Four ports polled, yet the pad was opened once: the later searches skip a pad that already
	// has a slot.
	EXPECT_EQ(first.opened, 1);
	EXPECT_EQ(first.closed, 0);

	// The first pad goes: the second keeps its index.
	first.attached = false;
	port0->Update();
	port1->Update();
	EXPECT_FALSE(port0->IsConnected());
	EXPECT_TRUE(port1->IsConnected());
	// If the second pad had moved down to index 0, port 1 would now be without a pad and this
	// button would read up.
	EXPECT_TRUE(port1->IsButtonDown(1));
	EXPECT_EQ(first.closed, 1);
}

TEST_F(GamepadPlugin, APadUnpluggedReadsAsNotConnectedAndANewOneIsFoundLater) {
	FakeDevice &pad = add_pad(*io, "/dev/input/event3");
	auto device = polled_port(0);
	ASSERT_TRUE(device->IsConnected());
	send(pad, {key(BTN_SOUTH, true), abs(ABS_X, 32767)});
	device->Update();
	ASSERT_TRUE(device->IsButtonDown(0));

	pad.attached = false;
	device->Update();
	EXPECT_FALSE(device->IsButtonDown(0));
	EXPECT_EQ(device->GetValue(0), 0.0f);
	// The lost pad's last state still moves into the previous one, so code that watches for
	// releases sees the button come up once.
	EXPECT_TRUE(device->WasButtonDown(0));
	EXPECT_FALSE(device->IsConnected());
	EXPECT_EQ(pad.closed, 1);
	EXPECT_TRUE(device->SetEffect(0, 1.0f)); // nothing to send it to
	EXPECT_TRUE(pad.uploads.empty());

	FakeDevice &replugged = add_pad(*io, "/dev/input/event7");
	replugged.keys_down = {BTN_EAST};
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
	// No Update is called in the loop: IsConnected searches for a pad on its own. Scans are spaced
	// out in time, so the new pad may take a while to appear, and the deadline keeps a failure
	// from hanging the test.
	while (!device->IsConnected() && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	ASSERT_TRUE(device->IsConnected());
	// Found once, by a rate-limited scan, and kept.
	EXPECT_EQ(replugged.opened, 1);
	device->Update();
	// BTN_EAST was held when the new pad was found, and BTN_SOUTH belonged to the old one, so
	// nothing may carry over from the earlier pad.
	EXPECT_TRUE(device->IsButtonDown(1));
	EXPECT_FALSE(device->IsButtonDown(0));
}

TEST_F(GamepadPlugin, UnloadingStopsTheMotorsAndLeavesNoDeviceBehind) {
	FakeDevice &pad = add_pad(*io, "/dev/input/event3");
	for (int n = 0; n < 4; ++n)
		polled_port(n);
	// A motor must be running at the unload, or there would be nothing for the destructors to
	// stop.
	ASSERT_TRUE(port(0)->SetEffect(0, 1.0f));
	const int effect_id = pad.uploads.back().id;
	ASSERT_EQ(host.input_system.cache.size(), 4u);

	// The device objects run code from the plug-in's module, so they have to be destroyed before
	// it is unmapped. The checks below look for the empty cache, the missing provider and the
	// module gone from the process.
	host.manager->UnloadPlugins();
	EXPECT_FALSE(qn_test::module_loaded(qn_test::plugin_path("gamepad_provider")));
	EXPECT_EQ(host.input_system.providers.count("xinput"), 0u);
	EXPECT_TRUE(host.input_system.cache.empty());
	EXPECT_FALSE(host.input_system.GetDevice("xinput.port0"));
	host.input_system.UpdateDevices(); // a frame after the unload touches none of them

	// The destructors stopped the motors; the pad was let go.
	ASSERT_FALSE(pad.uploads.empty());
	EXPECT_EQ(pad.uploads.back().u.rumble.strong_magnitude, 0);
	EXPECT_EQ(pad.uploads.back().u.rumble.weak_magnitude, 0);
	EXPECT_EQ(pad.writes.back().value, 0);
	// The effect is erased from the device exactly once, under the id it was uploaded with.
	EXPECT_EQ(pad.removed, std::vector<int>{effect_id});
	EXPECT_EQ(pad.opened, pad.closed);
	EXPECT_EQ(io.use_count(), 2); // this fixture and the input system
}

// The pad slots are shared by the four devices: asking whether a pad is connected from another
// thread while the frame's thread polls reads the same devices safely.
using GamepadPluginThreads = GamepadPlugin;

TEST_F(GamepadPluginThreads, ConnectionQueriesFromOtherThreads) {
	FakeDevice &pad = add_pad(*io, "/dev/input/event3");
	// The 200 reports are queued before the pad is opened and before the second thread starts, so
	// the test itself never writes to the queue while another thread may read it.
	for (int i = 0; i < 200; ++i)
		send(pad, {key(BTN_SOUTH, i % 2 == 0), abs(ABS_X, i * 100)});
	auto device = polled_port(0);
	// Port 1 has no pad, so its queries and updates keep taking the path that searches for one
	// while port 0 is being polled.
	auto other = port(1);
	std::atomic<bool> stop{false};
	std::atomic<int> connected{0};
	std::thread asker([&] {
		while (!stop.load()) {
			connected += device->IsConnected() ? 1 : 0;
			other->IsConnected();
		}
	});
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	// Runs at least 200 frames and goes on until the other thread has seen the pad 100 times, so a
	// slowly started thread still overlaps with the polling. The deadline bounds the loop if that
	// never happens.
	for (int frame = 0; (frame < 200 || connected.load() < 100) && std::chrono::steady_clock::now() < deadline; ++frame) {
		device->Update();
		other->Update();
	}
	stop = true;
	// The thread is joined before the fake pad's plain fields are read, since they have no
	// protection of their own here.
	asker.join();
	EXPECT_GE(connected.load(), 100);
	EXPECT_TRUE(pad.queue.empty());
	// Both threads looked for pads, yet it was opened once, so they shared the slot and did not
	// each claim the device.
	EXPECT_EQ(pad.opened, 1);
}

} // namespace
