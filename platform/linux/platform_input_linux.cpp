#include "platform/platform_services.h"

namespace qn {

// The X11 keyboard and mouse and the evdev game-controller provider register here once they are
// part of the core.
void RegisterPlatformInputDevices() {}

} // namespace qn
