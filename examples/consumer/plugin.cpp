// A plug-in of your own: it describes itself, takes the host's core singletons when it loads
// and logs into the host's log.
#include "core/plugin_context.h"
#include "foundation/log.h"

QN_PLUGIN_EXPORT qn::PluginDescription *PluginGetDescription(qn::PluginDescription *description) {
	return qn::DescribePlugin(description, "ConsumerPlugin", "1.0", "A plug-in built against the installed package");
}

QN_PLUGIN_EXPORT int32_t PluginLoad(const qn::PluginContext *context) {
	qn::SetPluginContext(context);
	qn::log("ConsumerPlugin is running in the host");
	return 0; // ready
}

QN_PLUGIN_EXPORT void PluginUnload() { qn::log("ConsumerPlugin unloading"); }
