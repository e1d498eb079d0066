// The riff_sound_reader plug-in: registers the WAV codec in the host.

#include "plugins/riff_sound_reader/riff_sound_reader.h"

#include "core/plugin_context.h"

QN_PLUGIN_EXPORT qn::PluginDescription *PluginGetDescription(qn::PluginDescription *description) {
	return qn::DescribePlugin(description, "WAV", "1.0.0", "WAV decoder");
}

QN_PLUGIN_EXPORT int32_t PluginLoad(const qn::PluginContext *context) {
	qn::SetPluginContext(context);
	qn::RegisterAudioCodec("WAV", std::make_unique<qn::RiffSoundReader>());
	return 0;
}

// The host removes the codec before this library leaves the process.
QN_PLUGIN_EXPORT void PluginUnload() {}
