// The vorbis_sound_reader plug-in: registers the Ogg Vorbis codec in the host.

#include "plugins/vorbis_sound_reader/vorbis_sound_reader.h"

#include "core/plugin_context.h"

QN_PLUGIN_EXPORT qn::PluginDescription *PluginGetDescription(qn::PluginDescription *description) {
	description->api_version = 1;
	description->name = "vorbis_sound";
	description->version = "1.04";
	description->description = "Ogg Vorbis decoder (stb_vorbis.h)";
	description->host_version = 1;
	description->build_environment = qn::kPluginBuildEnvironment;
	description->flags = qn::kPluginSameBuildEnvironment;
	return description;
}

QN_PLUGIN_EXPORT int32_t PluginLoad(const qn::PluginContext *context) {
	qn::SetPluginContext(context);
	qn::RegisterAudioCodec("STB", std::make_unique<qn::VorbisSoundReader>());
	return 0;
}

// The host removes the codec before this library leaves the process.
QN_PLUGIN_EXPORT void PluginUnload() {}
