#include "platform/platform_services.h"

#include "platform/dinput_device.h"
#include "platform/input_system.h"
#include "platform/linux/x11_input.h"

namespace qn {

// The X11 keyboard and mouse (with the input hook of every new window) and the evdev
// game-controller provider, on the process-wide input system.
void RegisterPlatformInputDevices() {
	RegisterWin32InputDevices(g_input_system);
	RegisterDirectInputProvider(g_input_system);
}

} // namespace qn
