/*
 * Keeps the named audio codecs, opens streams through them and decodes whole streams into memory.
 * Opening goes either to one named codec or through the map until a codec accepts the path. The
 * free registration function and the module sweep both reach the registry through the global
 * pointer and cope with its being null.
 */
#include "platform/audio/audio_codec.h"

#include "foundation/registration_sweep.h"

#include <algorithm>
#include <set>

namespace qn {

AudioCodecRegistry *g_audio_codecs = nullptr;

void RegisterAudioCodec(const std::string &name, std::unique_ptr<AudioCodec> codec) {
	if (g_audio_codecs)
		g_audio_codecs->RegisterAudioCodec(name, std::move(codec));
}

void AudioCodecRegistry::RegisterAudioCodec(const std::string &name, std::unique_ptr<AudioCodec> codec) {
	// A null codec is stored like any other, which is why the lookups below test the pointer as
	// well as the key.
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
		// For "xm,mod" the passes take 0-2 and 3-6, then start becomes 7 and passes the size of 6.
		// Empty pieces, as from an empty list or a doubled comma, are dropped by the end > start
		// test.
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

int64_t DecodeAudioDataToMemory(AudioData &data, std::vector<char> &buffer) {
	const int32_t data_size = data.GetDataSize();
	// This happens before the state test, so the buffer may be resized even when the result is 0.
	if (data_size > 0)
		buffer.resize(size_t(data_size));
	if (data.GetState() != AudioData::DataAvailable)
		return 0;
	const int32_t frame_size = data.GetFrameSize();
	if (frame_size <= 0)
		return 0; // nowhere to decode into
	size_t written = 0;
	do {
		// With frames of 4096 bytes and 10000 bytes allotted, two full frames leave 1808, so the
		// buffer grows to 8192 + 32768 = 40960. Growth may move the storage, so the write pointer
		// is taken afresh afterwards.
		if (buffer.size() - written < size_t(frame_size))
			buffer.resize(written + 8 * size_t(frame_size));
		int64_t timestamp = 0;
		const int32_t count = data.GetFrame(buffer.data() + written, &timestamp);
		if (count > 0)
			written += size_t(std::min(count, frame_size));
	} while (data.GetState() == AudioData::DataAvailable);
	return int64_t(written);
}

int64_t DecodeAudioDataToMemory(const std::shared_ptr<AudioData> &data, std::vector<char> &buffer) {
	return data ? DecodeAudioDataToMemory(*data, buffer) : 0;
}

} // namespace qn
