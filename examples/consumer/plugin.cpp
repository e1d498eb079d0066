// A plug-in of your own: it describes itself, takes the host's core singletons when it loads
// and logs into the host's log.
#include "core/plugin_context.h"
#include "foundation/log.h"

QN_PLUGIN_EXPORT qn::PluginDescription *PluginGetDescription(qn::PluginDescription *description) {
	description->api_version = qn::kPluginApiVersion;
	description->name = "ConsumerPlugin";
	description->version = "1.0";
	description->description = "A plug-in built against the installed package";
	description->host_version = qn::kPluginHostVersion;
	description->build_environment = qn::kPluginBuildEnvironment;
	description->flags = qn::kPluginSameBuildEnvironment;
	return description;
}

QN_PLUGIN_EXPORT int32_t PluginLoad(const qn::PluginContext *context) {
	qn::SetPluginContext(context);
	qn::log("ConsumerPlugin is running in the host");
	return 0; // ready
}

QN_PLUGIN_EXPORT void PluginUnload() { qn::log("ConsumerPlugin unloading"); }
