#include "platform/audio/audio_codec.h"

#include "foundation/registration_sweep.h"

#include <set>

namespace qn {

AudioCodecRegistry *g_audio_codecs = nullptr;

void AudioCodecRegistry::RegisterAudioCodec(const std::string &name, std::unique_ptr<AudioCodec> codec) {
	codecs[name] = std::move(codec);
}

bool AudioCodecRegistry::UnregisterAudioCodec(const std::string &name) {
	return codecs.erase(name) != 0;
}

std::shared_ptr<AudioData> AudioCodecRegistry::OpenAudioData(const std::string &codec, const std::string &path) {
	const auto found = codecs.find(codec);
	if (found == codecs.end() || !found->second)
		return {};
	return found->second->Open(path);
}

std::shared_ptr<AudioData> AudioCodecRegistry::OpenAudioData(const std::string &path) {
	for (auto &[name, codec] : codecs) {
		if (!codec)
			continue;
		if (auto data = codec->Open(path))
			return data;
	}
	return {};
}

std::string AudioCodecRegistry::GetAudioCodecExtensions() {
	std::set<std::string> extensions;
	for (auto &[name, codec] : codecs) {
		if (!codec)
			continue;
		const std::string list = codec->GetFileExtension();
		size_t start = 0;
		while (start <= list.size()) {
			size_t end = list.find(',', start);
			if (end == std::string::npos)
				end = list.size();
			if (end > start)
				extensions.insert(list.substr(start, end - start));
			start = end + 1;
		}
	}
	std::string joined;
	for (const auto &extension : extensions) {
		if (!joined.empty())
			joined += ',';
		joined += extension;
	}
	return joined;
}

namespace {

// Codecs a module added.
size_t sweep_audio_codecs(const ModuleCode &module, RemovedCallables &) {
	AudioCodecRegistry *registry = g_audio_codecs;
	return registry ? erase_map_if(registry->codecs,
						  [&module](const std::unique_ptr<AudioCodec> &codec) { return module.owns_object(codec.get()); })
					: 0;
}
const SweeperRegistration audio_codec_sweeper(&sweep_audio_codecs);

} // namespace

} // namespace qn
