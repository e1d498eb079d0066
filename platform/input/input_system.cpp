/*
 * Hands out input devices by name and keeps the ones it has handed out up to date. A lookup tries
 * the cache first, then the registered devices or a provider, and whatever it finds goes into the
 * cache. UpdateDevices walks that cache alone, so a registered device that was never looked up is
 * not updated. The key and mouse shortcuts use the same lookup on the global input system and read
 * the states left by the last update. When a module is removed, a sweeper takes out the devices,
 * providers and text listeners it owns.
 */
#include "platform/input/input_system.h"

#include "foundation/registration_sweep.h"

namespace qn {

InputSystem *g_input_system = nullptr;

std::shared_ptr<InputDevice> InputSystem::GetDevice(const std::string &name) {
	auto cached = cache.find(name);
	if (cached != cache.end())
		return cached->second;
	std::shared_ptr<InputDevice> device;
	// Splits at the first dot, so a device name may itself hold dots: "dinput8.Pad 2.0" asks
	// provider "dinput8" for "Pad 2.0".
	const size_t dot = name.find('.');
	if (dot == std::string::npos) {
		auto it = devices.find(name);
		if (it != devices.end())
			device = it->second;
	} else {
		auto it = providers.find(name.substr(0, dot));
		if (it != providers.end() && it->second)
			device = it->second->GetDevice(name.substr(dot + 1));
	}
	// A miss is not cached, so a device registered later under this name is still found.
	if (device)
		cache[name] = device;
	return device;
}

std::vector<std::string> InputSystem::GetDeviceNames() {
	std::vector<std::string> names;
	for (const auto &entry : devices)
		names.push_back(entry.first);
	for (const auto &entry : providers) {
		if (!entry.second)
			continue;
		for (const std::string &device : entry.second->GetDeviceNames())
			names.push_back(entry.first + "." + device);
	}
	return names;
}

// The first registration of a name wins; a second one returns false and leaves the first in place.
bool InputSystem::RegisterDevice(const std::string &name, std::shared_ptr<InputDevice> device) {
	return devices.try_emplace(name, std::move(device)).second;
}

// The cache keeps its entry, so a device already handed out is still found and updated under this
// name.
void InputSystem::UnregisterDevice(const std::string &name) { devices.erase(name); }

void InputSystem::RegisterProvider(const std::string &name, std::unique_ptr<InputDeviceProvider> provider) {
	providers[name] = std::move(provider);
}

void InputSystem::UnregisterProvider(const std::string &name) { providers.erase(name); }

void InputSystem::UpdateDevices() {
	for (const auto &entry : cache)
		entry.second->Update();
}

std::shared_ptr<InputDevice> GetKeyboard() { return g_input_system ? g_input_system->GetDevice("keyboard") : nullptr; }

std::shared_ptr<InputDevice> GetMouse() { return g_input_system ? g_input_system->GetDevice("mouse") : nullptr; }

bool KeyDown(int key) {
	auto keyboard = GetKeyboard();
	return keyboard && keyboard->IsKeyDown(key);
}

// True only between the update that saw the key go down and the next one.
bool KeyPress(int key) {
	auto keyboard = GetKeyboard();
	return keyboard && !keyboard->WasKeyDown(key) && keyboard->IsKeyDown(key);
}

bool KeyReleased(int key) {
	auto keyboard = GetKeyboard();
	return keyboard && keyboard->WasKeyDown(key) && !keyboard->IsKeyDown(key);
}

bool MouseButtonDown(int button) {
	auto mouse = GetMouse();
	return mouse && mouse->IsButtonDown(button);
}

void GetMousePos(float &x, float &y) {
	auto mouse = GetMouse();
	x = mouse ? mouse->GetValue(0) : 0.0f;
	y = mouse ? mouse->GetValue(1) : 0.0f;
}

void GetMouseDelta(float &dx, float &dy) {
	auto mouse = GetMouse();
	dx = mouse ? mouse->GetValue(0) - mouse->GetLastValue(0) : 0.0f;
	dy = mouse ? mouse->GetValue(1) - mouse->GetLastValue(1) : 0.0f;
}

namespace {

// Devices, providers and text listeners of a module.
size_t sweep_input(const ModuleCode &module, RemovedCallables &callables) {
	InputSystem *input = g_input_system;
	if (!input)
		return 0;
	// Devices first: the devices a provider handed out stay cached after it is gone.
	auto device_of_module = [&module](const std::shared_ptr<InputDevice> &device) { return module.owns_object(device.get()); };
	size_t count = erase_map_if(input->cache, device_of_module);
	count += erase_map_if(input->devices, device_of_module);
	count += erase_map_if(input->providers,
		[&module](const std::unique_ptr<InputDeviceProvider> &provider) { return module.owns_object(provider.get()); });
	return count + callables.sweep(input->text, module);
}
const SweeperRegistration input_sweeper(&sweep_input);

} // namespace

} // namespace qn
