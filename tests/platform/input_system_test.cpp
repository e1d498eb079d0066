// The input system's registry, lookup cache and updates, and the shortcuts over it.

#include "platform/input/input_system.h"
#include "platform/input/keyboard_input_device.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Overrides only what it must and counts updates, so a test can tell which devices UpdateDevices
// reached. Every other query falls through to the base class, which BaseDeviceAnswers depends on.
class CountingDevice : public qn::InputDevice {
public:
	int32_t GetType() override { return 3; }
	void Update() override { ++updates; }
	int updates = 0;
};

class FakeProvider : public qn::InputDeviceProvider {
public:
	// The optional counter goes up when the provider is destroyed, so it must outlive the
	// provider.
	explicit FakeProvider(std::vector<std::string> names_, int *deleted_ = nullptr) : names(std::move(names_)), deleted(deleted_) {}
	~FakeProvider() override {
		if (deleted)
			++*deleted;
	}
	std::vector<std::string> GetDeviceNames() override { return names; }
	// Logs the name before searching, so refused names are recorded too and `asked` shows exactly
	// which lookups went past the cache. Each success makes a new device, so getting the same
	// pointer twice proves a cache hit.
	std::shared_ptr<qn::InputDevice> GetDevice(const std::string &name) override {
		asked.push_back(name);
		for (const std::string &n : names)
			if (n == name)
				return std::make_shared<CountingDevice>();
		return nullptr;
	}
	std::vector<std::string> names;
	std::vector<std::string> asked;
	int *deleted;
};

// A keyboard whose next state is set by the test.
class ScriptedKeyboard : public qn::KeyboardInputDevice {
public:
	void Update() override {
		// The old state has to be saved before `current` is cleared; the other way round,
		// `previous` would read as all up and no release could be seen.
		std::memcpy(previous, current, sizeof(current));
		std::memset(current, 0, sizeof(current));
		for (int key : pressed)
			current[key] = 1;
	}
	std::set<int> pressed;
};

TEST(InputSystem, ProviderLookupSplitsAtTheFirstDotAndIsCached) {
	qn::InputSystem input;
	auto provider = std::make_unique<FakeProvider>(std::vector<std::string>{"port0", "b.c"});
	// Observes the provider after ownership has moved into the system. It dangles once the
	// provider is unregistered.
	FakeProvider *raw = provider.get();
	input.RegisterProvider("xinput", std::move(provider));
	input.RegisterProvider("a", std::make_unique<FakeProvider>(std::vector<std::string>{"b.c"}));

	auto first = input.GetDevice("xinput.port0");
	ASSERT_TRUE(first);
	EXPECT_EQ(input.GetDevice("xinput.port0"), first);
	EXPECT_EQ(raw->asked, std::vector<std::string>{"port0"}); // the second lookup came from the cache

	// Splits into provider "a" and device "b.c". Splitting at the last dot would look for a
	// provider "a.b", which is not registered.
	auto nested = input.GetDevice("a.b.c");
	EXPECT_TRUE(nested);
	EXPECT_EQ(input.GetDevice("nothing.port0"), nullptr);
	EXPECT_EQ(input.GetDevice("xinput.port9"), nullptr);
	// The unknown port did reach the provider, yet the cache holds two entries, "xinput.port0" and
	// "a.b.c": failed lookups are not stored.
	EXPECT_EQ(raw->asked, (std::vector<std::string>{"port0", "port9"}));
	EXPECT_EQ(input.cache.size(), 2u);

	// Cached devices outlive their provider.
	input.UnregisterProvider("xinput");
	EXPECT_EQ(input.GetDevice("xinput.port0"), first);
}

TEST(InputSystem, DirectDevicesRegisterOnceAndAreFoundAfterLateRegistration) {
	qn::InputSystem input;
	EXPECT_EQ(input.GetDevice("mouse"), nullptr);
	// A cached miss would hide the device registered under this name below.
	EXPECT_TRUE(input.cache.empty());

	auto mouse = std::make_shared<CountingDevice>();
	auto other = std::make_shared<CountingDevice>();
	EXPECT_TRUE(input.RegisterDevice("mouse", mouse));
	EXPECT_FALSE(input.RegisterDevice("mouse", other));
	EXPECT_EQ(input.GetDevice("mouse"), mouse);
	EXPECT_EQ(other.use_count(), 1); // the refused device was not kept

	input.UnregisterDevice("mouse");
	EXPECT_TRUE(input.devices.empty());
	EXPECT_EQ(input.GetDevice("mouse"), mouse); // still in the cache
}

TEST(InputSystem, NamesListDevicesThenProvidersInKeyOrder) {
	qn::InputSystem input;
	input.RegisterDevice("mouse", std::make_shared<CountingDevice>());
	input.RegisterDevice("keyboard", std::make_shared<CountingDevice>());
	input.RegisterProvider("xinput", std::make_unique<FakeProvider>(std::vector<std::string>{"port1", "port0"}));
	input.RegisterProvider("dinput8", std::make_unique<FakeProvider>(std::vector<std::string>{"Stick {X}"}));
	// Devices are sorted by name although "mouse" was registered first. Providers are sorted too,
	// but the names inside one keep the provider's own order, so port1 stays ahead of port0.
	EXPECT_EQ(input.GetDeviceNames(),
		(std::vector<std::string>{"keyboard", "mouse", "dinput8.Stick {X}", "xinput.port1", "xinput.port0"}));
}

TEST(InputSystem, RegisteringAProviderAgainDeletesTheOldOne) {
	qn::InputSystem input;
	int deleted = 0;
	input.RegisterProvider("p", std::make_unique<FakeProvider>(std::vector<std::string>{"a"}, &deleted));
	input.RegisterProvider("p", std::make_unique<FakeProvider>(std::vector<std::string>{"b"}, &deleted));
	EXPECT_EQ(deleted, 1);
	EXPECT_EQ(input.GetDeviceNames(), std::vector<std::string>{"p.b"});
	// `deleted` is declared after `input` and dies before it, so the last provider has to go here,
	// while the counter still exists.
	input.UnregisterProvider("p");
	EXPECT_EQ(deleted, 2);
}

TEST(InputSystem, UpdatesReachOnlyDevicesLookedUp) {
	qn::InputSystem input;
	auto looked_up = std::make_shared<CountingDevice>();
	auto never = std::make_shared<CountingDevice>();
	input.RegisterDevice("a", looked_up);
	input.RegisterDevice("b", never);
	input.UpdateDevices();
	EXPECT_EQ(looked_up->updates, 0);
	// Called for its side effect: the lookup puts the device in the cache, and from then on
	// updates reach it. The update before this one is therefore not counted.
	input.GetDevice("a");
	input.UpdateDevices();
	input.UpdateDevices();
	EXPECT_EQ(looked_up->updates, 2);
	EXPECT_EQ(never->updates, 0);
}

TEST(InputSystem, KeyPressAndReleaseLastOneUpdate) {
	qn::InputSystem input;
	const qn_test::ScopedGlobal input_swap(qn::g_input_system, &input);
	auto keyboard = std::make_shared<ScriptedKeyboard>();
	input.RegisterDevice("keyboard", keyboard);
	const int key = 67;
	// One row per update. A press needs down now and up before (row 2), a release the reverse (row
	// 4). In row 3 the key is held, so only key_down stays true.
	struct Step {
		bool down;
		bool press, released, key_down;
	} steps[] = {{false, false, false, false}, {true, true, false, true}, {true, false, false, true},
		{false, false, true, false}, {false, false, false, false}};
	// Besides checking the pointer, this lookup makes the keyboard receive updates; without it
	// each row would read as up.
	ASSERT_EQ(input.GetDevice("keyboard"), keyboard);
	for (const Step &s : steps) {
		if (s.down)
			keyboard->pressed = {key};
		else
			keyboard->pressed.clear();
		input.UpdateDevices();
		EXPECT_EQ(qn::KeyPress(key), s.press);
		EXPECT_EQ(qn::KeyReleased(key), s.released);
		EXPECT_EQ(qn::KeyDown(key), s.key_down);
	}
	EXPECT_FALSE(keyboard->IsKeyDown(123));
	EXPECT_FALSE(keyboard->IsKeyDown(-1));

	// Without an input system the shortcuts read as nothing pressed.
	float x = 1, y = 1;
	qn::GetMousePos(x, y);
	EXPECT_EQ(x, 0.0f);
	EXPECT_FALSE(qn::KeyDown(key));
	EXPECT_FALSE(qn::MouseButtonDown(0));
}

TEST(InputSystem, BaseDeviceAnswers) {
	CountingDevice device;
	// Distinctive start values show whether the failing range query wrote to its outputs.
	float min = 5, max = 6;
	EXPECT_FALSE(device.IsKeyDown(0));
	EXPECT_FALSE(device.WasButtonDown(0));
	EXPECT_EQ(device.GetValue(0), 0.0f);
	EXPECT_FALSE(device.GetValueRange(0, min, max));
	EXPECT_EQ(min, 5.0f);
	EXPECT_FALSE(device.SetValue(0, 1.0f));
	EXPECT_FALSE(device.SetEffect(3, 1.0f));
	EXPECT_TRUE(device.IsConnected());
	const qn::Matrix4 m = device.GetMatrix(0);
	EXPECT_EQ(std::memcmp(&m, &qn::Matrix4::Identity, sizeof(m)), 0);
}

} // namespace
