#pragma once

#include "foundation/matrix4.h"
#include "foundation/signal.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class EvdevIo;

// An input device: keyboard (type 1), mouse (2) or game controller (3). Each device answers the
// ids it knows; the base answers stand for everything else. Update shifts the current state
// into the previous one and reads a new current state.
class InputDevice {
public:
	virtual ~InputDevice() = default;
	virtual int32_t GetType() = 0;
	virtual void Update() = 0;
	virtual bool IsKeyDown(int key) { return (void)key, false; }
	virtual bool WasKeyDown(int key) { return (void)key, false; }
	virtual bool IsButtonDown(int button) { return (void)button, false; }
	virtual bool WasButtonDown(int button) { return (void)button, false; }
	virtual float GetValue(int axis) { return (void)axis, 0.0f; }
	virtual float GetLastValue(int axis) { return (void)axis, 0.0f; }
	virtual bool GetValueRange(int axis, float &min, float &max) { return (void)axis, (void)min, (void)max, false; }
	virtual Matrix4 GetMatrix(int index) { return (void)index, Matrix4::Identity; }
	virtual bool SetValue(int axis, float value) { return (void)axis, (void)value, false; }
	virtual bool SetEffect(int effect, float value) { return (void)effect, (void)value, false; }
	virtual bool IsConnected() { return true; }
};

// A named source of devices ("dinput8"): lists its devices and opens one by name.
class InputDeviceProvider {
public:
	virtual ~InputDeviceProvider() = default;
	virtual std::vector<std::string> GetDeviceNames() = 0;
	virtual std::shared_ptr<InputDevice> GetDevice(const std::string &name) = 0;
};

// Registry of input devices by name. A name "provider.device" reaches a provider's device; every
// device handed out is remembered and updated by UpdateDevices from then on.
class InputSystem {
public:
	std::shared_ptr<InputDevice> GetDevice(const std::string &name);
	std::vector<std::string> GetDeviceNames();
	bool RegisterDevice(const std::string &name, std::shared_ptr<InputDevice> device);
	void UnregisterDevice(const std::string &name);
	void RegisterProvider(const std::string &name, std::unique_ptr<InputDeviceProvider> provider);
	void UnregisterProvider(const std::string &name);
	void UpdateDevices();

	// Emitted with the UTF-8 text of each typed character.
	Signal<void(const std::string &)> text;
	std::map<std::string, std::shared_ptr<InputDevice>> devices;
	std::map<std::string, std::unique_ptr<InputDeviceProvider>> providers;
	std::map<std::string, std::shared_ptr<InputDevice>> cache;
	// The seam through which game controllers reach event devices; empty: the system's own.
	// Tests put fake devices here, and plug-ins find it through their context.
	std::shared_ptr<EvdevIo> evdev_io;
};

extern InputSystem *g_input_system;

// Shortcuts over the process-wide input system's "keyboard" and "mouse"; a missing device reads
// as nothing pressed and a cursor at (0, 0).
std::shared_ptr<InputDevice> GetKeyboard();
std::shared_ptr<InputDevice> GetMouse();
bool KeyDown(int key);
bool KeyPress(int key);
bool KeyReleased(int key);
bool MouseButtonDown(int button);
void GetMousePos(float &x, float &y);
void GetMouseDelta(float &dx, float &dy);

} // namespace qn
