// Game controllers read from fake event devices put behind the evdev seam.

#include "platform/input/dinput_device.h"
#include "platform/input/linux/evdev_io.h"
#include "platform/input/input_system.h"
#include "platform/window/window_system.h"
#include "tests/support/fake_evdev.h"

#include <gtest/gtest.h>

#include <linux/input.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <regex>
#include <set>

namespace {

using qn_test::event;
using qn_test::FakeDevice;
using qn_test::FakeEvdev;
using qn_test::range;

// A flight stick: X, Y, rudder twist (RZ), throttle, one hat and four buttons, with constant
// force and auto-centre.
FakeDevice &add_stick(FakeEvdev &io, const std::string &path, const std::string &phys) {
	FakeDevice &d = io.add(path);
	d.name = "Fake Stick";
	d.phys = phys;
	d.id = input_id{BUS_USB, 0x046d, 0xc215, 0x0111};
	d.events = {EV_SYN, EV_KEY, EV_ABS, EV_FF};
	// Button numbers follow the order of the codes and not their distance: BTN_BASE lies six codes
	// after BTN_TRIGGER, yet the tests read it as button 3.
	d.keys = {BTN_TRIGGER, BTN_THUMB, BTN_THUMB2, BTN_BASE};
	d.abs = {ABS_X, ABS_Y, ABS_RZ, ABS_THROTTLE, ABS_HAT0X, ABS_HAT0Y};
	// The third value of a range is the axis's current position, which the tests expect to see
	// after the first update, before any event has arrived.
	d.absinfo = {{ABS_X, range(-32768, 32767, 100)}, {ABS_Y, range(-32768, 32767, -200)},
		{ABS_RZ, range(0, 1023, 512)}, {ABS_THROTTLE, range(0, 255, 255)}, {ABS_HAT0X, range(-1, 1)},
		{ABS_HAT0Y, range(-1, 1)}};
	d.ff = {FF_CONSTANT, FF_AUTOCENTER};
	return d;
}

class EvdevControllers : public ::testing::Test {
protected:
	void SetUp() override {
		qn::g_window_system = &window_system;
		// Updates read nothing unless some window has the focus, so the fixture provides one and
		// the focus test takes it away.
		window_system.focused_window = qn::Window{0x1234, 0};
		qn::g_input_system = &input_system;
	}
	void TearDown() override {
		// Both globals point at members of this fixture and must be cleared before those are
		// destroyed.
		qn::g_window_system = nullptr;
		qn::g_input_system = nullptr;
	}
	void register_provider() {
		input_system.RegisterProvider("dinput8", std::make_unique<qn::DInput8DeviceProvider>(io));
	}
	// Expects exactly one device to be listed and opens it through the input system, which also
	// keeps it in its cache. The result is null when nothing is listed or when the device is of
	// another type.
	std::shared_ptr<qn::DInputDevice> open_only_device() {
		const auto names = input_system.GetDeviceNames();
		EXPECT_EQ(names.size(), 1u);
		if (names.empty())
			return nullptr;
		return std::dynamic_pointer_cast<qn::DInputDevice>(input_system.GetDevice(names[0]));
	}

	// The test and the provider share this object, so a test can change a fake device while the
	// code under test has it open.
	std::shared_ptr<FakeEvdev> io = std::make_shared<FakeEvdev>();
	qn::WindowSystem window_system;
	qn::InputSystem input_system;
};

TEST_F(EvdevControllers, ProviderListsControllersByNameAndIdentity) {
	add_stick(*io, "/dev/input/event3", "usb-0000:00:14.0-1/input0");
	add_stick(*io, "/dev/input/event4", "usb-0000:00:14.0-2/input0"); // the same model elsewhere
	FakeDevice &keyboard = io->add("/dev/input/event0");
	keyboard.name = "Fake Keyboard";
	// Neither this keyboard nor the touchpad below may be listed. The touchpad has X and Y axes
	// just like the pad, so axes alone do not make a controller; its keys are touch and mouse
	// codes.
	keyboard.events = {EV_SYN, EV_KEY};
	keyboard.keys = {KEY_A, KEY_B};
	FakeDevice &touchpad = io->add("/dev/input/event1");
	touchpad.name = "Fake Touchpad";
	touchpad.events = {EV_SYN, EV_KEY, EV_ABS};
	touchpad.keys = {BTN_LEFT, BTN_TOUCH, BTN_TOOL_FINGER};
	touchpad.abs = {ABS_X, ABS_Y};
	FakeDevice &pad = io->add("/dev/input/event2");
	pad.name = "Fake Pad";
	pad.events = {EV_SYN, EV_KEY, EV_ABS};
	pad.keys = {BTN_SOUTH, BTN_EAST};
	pad.abs = {ABS_X, ABS_Y};
	register_provider();

	const std::vector<std::string> names = input_system.GetDeviceNames();
	ASSERT_EQ(names.size(), 3u);
	const std::regex form("dinput8\\.(Fake Stick|Fake Pad) \\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
	int sticks = 0;
	for (const std::string &name : names) {
		EXPECT_TRUE(std::regex_match(name, form)) << name;
		// The first groups come from the device's identity: vendor 046D and product C215, bus 3
		// for USB, then version 0111. The two sticks agree in all of these, so the rest of the
		// identifier has to tell them apart.
		sticks += name.find("Fake Stick {046DC215-0003-0111-") != std::string::npos ? 1 : 0;
	}
	EXPECT_EQ(sticks, 2); // two identical sticks, two names
	EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
	// Enumeration opened each node once and closed it again.
	for (const auto &[path, device] : io->devices) {
		EXPECT_EQ(device.opened, 1) << path;
		EXPECT_EQ(device.closed, 1) << path;
	}
	// A well-formed name with an unknown identifier gives null and not the device whose name is
	// closest.
	EXPECT_EQ(input_system.GetDevice("dinput8.Fake Stick {00000000-0000-0000-0000-000000000000}"), nullptr);
}

TEST_F(EvdevControllers, EventsDriveAxesButtonsAndHat) {
	FakeDevice &stick = add_stick(*io, "/dev/input/event7", "usb-1");
	register_provider();
	auto device = open_only_device();
	ASSERT_TRUE(device);
	EXPECT_EQ(device->GetType(), 3);
	EXPECT_EQ(device->GetValue(0), 0.0f); // nothing read before the first update

	device->Update();
	// Values arrive in the device's own units, without scaling. The throttle is read at index 3
	// and the rudder twist at 8, while indexes 2, 4 and 5 have no source on this stick and stay 0.
	const struct {
		int axis;
		float value;
	} initial[] = {{0, 100.0f}, {1, -200.0f}, {2, 0.0f}, {3, 255.0f}, {4, 0.0f}, {5, 0.0f}, {8, 512.0f}};
	for (const auto &c : initial)
		EXPECT_EQ(device->GetValue(c.axis), c.value) << c.axis;
	for (int button : {0, 1, 137, 138, 139, 140})
		EXPECT_FALSE(device->IsButtonDown(button)) << button;

	stick.queue = {event(EV_ABS, ABS_X, 32767), event(EV_ABS, ABS_RZ, 3), event(EV_KEY, BTN_THUMB, 1),
		event(EV_ABS, ABS_THROTTLE, 17), event(EV_ABS, ABS_HAT0Y, -1), event(EV_SYN, SYN_REPORT, 0)};
	device->Update();
	EXPECT_EQ(device->GetValue(0), 32767.0f);
	// Each update first moves the current state into the previous one, so the value of the update
	// before remains readable.
	EXPECT_EQ(device->GetLastValue(0), 100.0f);
	EXPECT_EQ(device->GetValue(8), 3.0f);
	EXPECT_EQ(device->GetValue(3), 17.0f);
	EXPECT_TRUE(device->IsButtonDown(1));
	EXPECT_FALSE(device->WasButtonDown(1));
	EXPECT_FALSE(device->IsButtonDown(0));
	EXPECT_TRUE(device->IsButtonDown(137));
	EXPECT_FALSE(device->WasButtonDown(137));

	// The hat: only the four straight directions answer their button.
	const struct {
		int x, y;
		int button; // -1: none of 137..140
	} hats[] = {{0, -1, 137}, {0, 1, 138}, {-1, 0, 139}, {1, 0, 140}, {1, -1, -1}, {-1, 1, -1}, {0, 0, -1}};
	// Up, down, left and right answer 137 to 140 in that order. Both hat axes are sent each time,
	// so no direction is left over from the case before.
	for (const auto &h : hats) {
		stick.queue = {event(EV_ABS, ABS_HAT0X, h.x), event(EV_ABS, ABS_HAT0Y, h.y), event(EV_SYN, SYN_REPORT, 0)};
		device->Update();
		// All four buttons are checked for each position, so a diagonal such as 1,-1 must leave
		// both of its neighbours up.
		for (int button = 137; button <= 140; ++button)
			EXPECT_EQ(device->IsButtonDown(button), button == h.button) << h.x << "," << h.y << " " << button;
	}
	EXPECT_EQ(device->current.pov[0], 0xFFFFFFFFu);

	// Button release and the previous state.
	stick.queue = {event(EV_KEY, BTN_THUMB, 0), event(EV_KEY, BTN_BASE, 1)};
	device->Update();
	EXPECT_FALSE(device->IsButtonDown(1));
	EXPECT_TRUE(device->IsButtonDown(3));
	// No event is queued for this update, so the held button carries over and now counts as
	// previously down too.
	device->Update();
	EXPECT_TRUE(device->WasButtonDown(3));
	EXPECT_FALSE(device->IsButtonDown(128));
}

TEST_F(EvdevControllers, RangesDescribeTheReportedValues) {
	add_stick(*io, "/dev/input/event7", "usb-1");
	register_provider();
	auto device = open_only_device();
	ASSERT_TRUE(device);
	const struct {
		int axis;
		bool known;
		float min, max;
	} cases[] = {{0, true, -32768, 32767}, {1, true, -32768, 32767}, {2, false, 0, 0}, {3, true, 0, 255},
		{4, false, 0, 0}, {5, false, 0, 0}, {8, true, 0, 1023}, {12, true, 0, 1}, {13, true, 0, 1}, {14, false, 0, 0},
		{-1, false, 0, 0}};
	// For an index without a range just the return value is checked, and what happens to the two
	// outputs is left open. Where the stick has the axis, the range is the device's own, such as 0
	// to 1023 for the twist at index 8.
	for (const auto &c : cases) {
		float min = -7, max = -7;
		EXPECT_EQ(device->GetValueRange(c.axis, min, max), c.known) << c.axis;
		if (c.known) {
			EXPECT_EQ(min, c.min) << c.axis;
			EXPECT_EQ(max, c.max) << c.axis;
		}
	}
}

TEST_F(EvdevControllers, UpdatesWaitForFocusAndSurviveLostEventsAndReadErrors) {
	FakeDevice &stick = add_stick(*io, "/dev/input/event7", "usb-1");
	register_provider();
	// The device is opened without a focused window. That logs a failure but still returns a
	// usable device.
	window_system.focused_window = qn::Window{};
	testing::internal::CaptureStdout();
	auto device = open_only_device();
	const std::string log = testing::internal::GetCapturedStdout();
	ASSERT_TRUE(device);
	EXPECT_NE(log.find("Failed to set cooperative level"), std::string::npos) << log;

	device->Update(); // no focused window: nothing is read
	EXPECT_EQ(device->GetValue(0), 0.0f);
	// Another window than the fixture's will do, and the device need not be opened again: the next
	// update picks up the position of 100.
	window_system.focused_window = qn::Window{0x99, 0};
	device->Update();
	EXPECT_EQ(device->GetValue(0), 100.0f);

	// Events were dropped: the state is read again from the device.
	stick.absinfo[ABS_X].value = -5;
	stick.keys_down = {BTN_TRIGGER};
	// The event before the drop marker says 1, but the device itself now says -5. The result must
	// be -5, as the queued events no longer describe the whole state.
	stick.queue = {event(EV_ABS, ABS_X, 1), event(EV_SYN, SYN_DROPPED, 0)};
	device->Update();
	EXPECT_EQ(device->GetValue(0), -5.0f);
	EXPECT_TRUE(device->IsButtonDown(0));

	// A device that fails to read (unplugged) reads as all zero.
	stick.read_errno = ENODEV;
	device->Update();
	EXPECT_EQ(device->GetValue(0), 0.0f);
	// The failed update still shifts the states, so the last good value stays readable as the
	// previous one.
	EXPECT_EQ(device->GetLastValue(0), -5.0f);
	EXPECT_FALSE(device->IsButtonDown(0));
}

TEST_F(EvdevControllers, ConstantForceReachesTheDevice) {
	FakeDevice &stick = add_stick(*io, "/dev/input/event7", "usb-1");
	register_provider();
	auto device = open_only_device();
	ASSERT_TRUE(device);

	// Opening turned auto-centre off, uploaded a zero constant force and started it.
	ASSERT_EQ(stick.uploads.size(), 1u);
	EXPECT_EQ(stick.uploads[0].type, FF_CONSTANT);
	EXPECT_EQ(stick.uploads[0].u.constant.level, 0);
	// A length of 0 lets the effect play without end, so it has to be started just once and its
	// level changed afterwards.
	EXPECT_EQ(stick.uploads[0].replay.length, 0);
	// The device assigns this id at the first upload. Later uploads must carry it, so that they
	// change the running effect and do not take up a new slot.
	const int id = stick.uploads[0].id;
	EXPECT_EQ(device->effect, id);
	ASSERT_EQ(stick.writes.size(), 2u);
	EXPECT_EQ(stick.writes[0].type, EV_FF);
	EXPECT_EQ(stick.writes[0].code, FF_AUTOCENTER);
	EXPECT_EQ(stick.writes[0].value, 0);
	EXPECT_EQ(stick.writes[1].code, id);
	EXPECT_EQ(stick.writes[1].value, 1);

	// Index 3 is the one accepted here. The other indexes and a value that is not a number are
	// refused before anything reaches the device, so the upload count stays at 1.
	for (int wrong : {0, 1, 2, 4})
		EXPECT_FALSE(device->SetEffect(wrong, 100.0f)) << wrong;
	EXPECT_FALSE(device->SetEffect(3, std::nanf("")));
	EXPECT_EQ(stick.uploads.size(), 1u);

	// The value is cut to a whole number, limited to 10000 either way and then scaled to 32767.
	// 5000.7 becomes 5000, and 5000 * 32767 / 10000 is 16383.5, cut to 16383. Scaling before
	// cutting would give 16385.
	const struct {
		float value;
		int16_t level;
	} magnitudes[] = {{5000.7f, 16383}, {-5000.7f, -16383}, {10000.0f, 32767}, {25000.0f, 32767}, {-1e9f, -32767},
		{0.9f, 0}};
	for (const auto &m : magnitudes) {
		ASSERT_TRUE(device->SetEffect(3, m.value)) << m.value;
		ASSERT_FALSE(stick.uploads.empty());
		EXPECT_EQ(stick.uploads.back().id, id);
		EXPECT_EQ(stick.uploads.back().u.constant.level, m.level) << m.value;
		EXPECT_EQ(stick.writes.back().type, EV_FF);
		EXPECT_EQ(stick.writes.back().code, id);
		EXPECT_EQ(stick.writes.back().value, 1);
	}

	// A refused change is reported as such.
	stick.refuse_uploads = true;
	// The caller learns of the refusal through the return value, after the same request has
	// succeeded above.
	EXPECT_FALSE(device->SetEffect(3, 100.0f));

	// Letting the device go removes the effect and closes the node.
	input_system.cache.clear();
	// The cache and the test each hold a reference, so the device is destroyed here, once both
	// have let go.
	device.reset();
	EXPECT_EQ(stick.removed, std::vector<int>{id});
	// Opening for enumeration counts as well, so the test compares the two counters and not a
	// fixed number.
	EXPECT_EQ(stick.closed, stick.opened);
}

TEST_F(EvdevControllers, DeviceWithoutForceFeedbackHasNoEffect) {
	FakeDevice &stick = add_stick(*io, "/dev/input/event7", "usb-1");
	stick.ff.clear();
	// Both the list of effects and the event type go, so the stick offers no force feedback in
	// either place.
	stick.events.erase(EV_FF);
	register_provider();
	testing::internal::CaptureStdout();
	auto device = open_only_device();
	const std::string log = testing::internal::GetCapturedStdout();
	ASSERT_TRUE(device);
	EXPECT_NE(log.find("Failed to create device force feedback effect"), std::string::npos) << log;
	EXPECT_NE(log.find("Failed to disable force feedback spring"), std::string::npos) << log;
	// The two failures are logged and the device stays usable. An effect of -1 marks that there is
	// none, and SetEffect then returns false without writing to the node.
	EXPECT_EQ(device->effect, -1);
	EXPECT_FALSE(device->SetEffect(3, 100.0f));
	EXPECT_TRUE(stick.writes.empty());
	EXPECT_TRUE(stick.uploads.empty());
}

TEST_F(EvdevControllers, EachLookupThroughTheProviderOpensANewDeviceButTheCacheKeepsTheFirst) {
	add_stick(*io, "/dev/input/event7", "usb-1");
	auto provider = std::make_unique<qn::DInput8DeviceProvider>(io);
	const std::string name = provider->GetDeviceNames().at(0);
	auto a = provider->GetDevice(name);
	auto b = provider->GetDevice(name);
	EXPECT_TRUE(a && b);
	// The provider keeps no open devices, so two lookups give two objects. Sharing comes from the
	// input system's cache, as the last lookup shows.
	EXPECT_NE(a, b);
	EXPECT_EQ(provider->GetDevice("nothing"), nullptr);
	input_system.RegisterProvider("dinput8", std::move(provider));
	EXPECT_EQ(input_system.GetDevice("dinput8." + name), input_system.GetDevice("dinput8." + name));

	// A node that can no longer be opened gives an inert device.
	auto gone = std::make_shared<FakeEvdev>();
	EXPECT_TRUE(qn::DInput8DeviceProvider(gone).GetDeviceNames().empty());
	qn::DInput8DeviceProvider stale(gone);
	// The entry is put in by hand, to stand for a controller that was listed and then disappeared
	// before it was opened.
	stale.controllers[name] = "/dev/input/event7";
	auto inert = std::dynamic_pointer_cast<qn::DInputDevice>(stale.GetDevice(name));
	ASSERT_TRUE(inert);
	// The device object exists but has no open descriptor. Updating it leaves all values at zero,
	// and an effect is refused.
	EXPECT_EQ(inert->device, -1);
	inert->Update();
	EXPECT_EQ(inert->GetValue(0), 0.0f);
	EXPECT_FALSE(inert->SetEffect(3, 1.0f));
}

TEST_F(EvdevControllers, TheRegisteredProviderReadsThroughTheInputSystemsSeam) {
	add_stick(*io, "/dev/input/event3", "usb-1");
	// Set before the provider is registered, which then lists the fake stick and not the
	// controllers of the machine running the test.
	input_system.evdev_io = io;
	qn::RegisterDirectInputProvider(&input_system);
	ASSERT_EQ(input_system.providers.count("dinput8"), 1u);
	EXPECT_EQ(input_system.GetDeviceNames().size(), 1u);
	EXPECT_EQ(qn::EvdevIoOf(&input_system), io);
	// Without an override, or without an input system at all, the lookup falls back to the
	// system's own access, and each call returns the same shared object.
	input_system.evdev_io = nullptr;
	EXPECT_EQ(qn::EvdevIoOf(&input_system), qn::SystemEvdevIo());
	EXPECT_EQ(qn::EvdevIoOf(nullptr), qn::SystemEvdevIo());
}

} // namespace
