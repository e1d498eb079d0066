// The gamepad plug-in: registers the input device provider "xinput" while it is loaded.

#include "platform/input/input_system.h"
#include "core/plugin_context.h"
#include "plugins/gamepad_provider/xinput_device.h"

namespace {

const char *const provider_name = "xinput";

} // namespace

QN_PLUGIN_EXPORT qn::PluginDescription *PluginGetDescription(qn::PluginDescription *description) {
	return qn::DescribePlugin(description, "XInput", "1.0", "gamepad provider");
}

QN_PLUGIN_EXPORT int32_t PluginLoad(const qn::PluginContext *context) {
	qn::SetPluginContext(context);
	// Without an input system nothing is registered, yet loading still reports 0.
	if (qn::g_input_system) {
		// The provider gets no EvdevIo here, so its pads use the seam of the process-wide input
		// system.
		qn::g_input_system->RegisterProvider(provider_name, std::make_unique<qn::XInputDeviceProvider>());
	}
	return 0;
}

QN_PLUGIN_EXPORT void PluginUnload() {
	if (qn::g_input_system)
		qn::g_input_system->UnregisterProvider(provider_name);
}
