// The vorbis_sound_reader plug-in: registers the Ogg Vorbis codec in the host.

#include "plugins/vorbis_sound_reader/vorbis_sound_reader.h"

#include "core/plugin_context.h"

QN_PLUGIN_EXPORT qn::PluginDescription *PluginGetDescription(qn::PluginDescription *description) {
	return qn::DescribePlugin(description, "vorbis_sound", "1.04", "Ogg Vorbis decoder (stb_vorbis.h)");
}

QN_PLUGIN_EXPORT int32_t PluginLoad(const qn::PluginContext *context) {
	qn::SetPluginContext(context);
	qn::RegisterAudioCodec("STB", std::make_unique<qn::VorbisSoundReader>());
	return 0;
}

// The host removes the codec before this library leaves the process.
QN_PLUGIN_EXPORT void PluginUnload() {}
