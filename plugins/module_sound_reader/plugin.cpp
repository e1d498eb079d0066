// The module_sound_reader plug-in: registers the tracker module codec in the host.

#include "plugins/module_sound_reader/module_sound_reader.h"

#include "core/plugin_context.h"

QN_PLUGIN_EXPORT qn::PluginDescription *PluginGetDescription(qn::PluginDescription *description) {
	return qn::DescribePlugin(description, "XMP", "4.3.4", "IT/XM/MOD/S3M decoder (libxmp-lite)");
}

QN_PLUGIN_EXPORT int32_t PluginLoad(const qn::PluginContext *context) {
	qn::SetPluginContext(context);
	qn::RegisterAudioCodec("XMP", std::make_unique<qn::ModuleSoundReader>());
	return 0;
}

// The host removes the codec before this library leaves the process.
QN_PLUGIN_EXPORT void PluginUnload() {}
