#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qn {

// Format of a decoded audio stream: sample encoding (0: signed integer PCM), channel count,
// samples per second per channel, bits per sample.
struct AudioFormat {
	uint8_t encoding = 0;
	uint8_t channels = 2;
	uint32_t rate = 48000;
	uint8_t bits = 16;
};

// A decoded audio stream, implemented by the codec plug-ins.
class AudioData {
public:
	enum State : int32_t { DataAvailable = 0, Ended = 1, Closed = 2 };

	virtual ~AudioData() {}
	virtual AudioFormat GetFormat() = 0;
	virtual bool Open(const std::string &path) = 0;
	virtual void Close() = 0;
	virtual int32_t GetState() = 0;
	virtual bool Seek(int64_t time) = 0;
	// Writes the next frame into `destination` (at most GetFrameSize bytes) and its time into
	// `timestamp`; returns the number of bytes written.
	virtual int32_t GetFrame(void *destination, int64_t *timestamp) = 0;
	virtual int32_t GetFrameSize() = 0;
	// Kept for the interface's layout; no codec overrides it and nothing calls it.
	virtual void EmptyHook(int32_t) {}
	// Estimated decoded size in bytes; 0 when unknown.
	virtual int32_t GetDataSize() { return 0; }
};

// A codec: opens streams on engine paths.
class AudioCodec {
public:
	virtual ~AudioCodec() {}
	// A new stream on `path`, or empty when this codec cannot read it.
	virtual std::shared_ptr<AudioData> Open(const std::string &path) = 0;
	// The extensions the codec reads, comma-separated, without dots ("ogg", "xm,mod").
	virtual std::string GetFileExtension() = 0;
};

// What a codec's Open does: makes a stream of type `Data` and opens it on `path`; the stream
// when it opened, else empty (the stream is destroyed at once, which runs its release code).
template <typename Data>
std::shared_ptr<AudioData> OpenAudioStream(const std::string &path) {
	auto data = std::make_shared<Data>();
	if (!data->Open(path))
		return {};
	return data;
}

// Decodes a whole stream into `buffer`, which is first sized to the stream's data size when the
// stream gives one and grows by eight frame sizes whenever less than a frame is left. Returns the
// number of bytes written (the buffer may be larger); 0 when the stream has no frames to give.
int64_t DecodeAudioDataToMemory(AudioData &data, std::vector<char> &buffer);
int64_t DecodeAudioDataToMemory(const std::shared_ptr<AudioData> &data, std::vector<char> &buffer);

// The process-wide codec map, keyed by codec name in byte order. It owns its codecs. It has no
// lock: it changes while plug-ins load and unload on the main thread.
class AudioCodecRegistry {
public:
	// Adds `codec` under `name`; a codec registered before under that name is deleted.
	void RegisterAudioCodec(const std::string &name, std::unique_ptr<AudioCodec> codec);

	// Removes and deletes the codec registered under `name`; false when there is none. A plug-in
	// calls it for each codec it registered before its code leaves the process.
	bool UnregisterAudioCodec(const std::string &name);

	// Opens `path` with the codec named `codec`; empty when no such codec or when it fails.
	std::shared_ptr<AudioData> OpenAudioData(const std::string &codec, const std::string &path);

	// Offers `path` to every codec in name order and returns the first stream opened.
	std::shared_ptr<AudioData> OpenAudioData(const std::string &path);

	// Every extension of every codec, sorted, without duplicates, joined with ",".
	std::string GetAudioCodecExtensions();

	std::map<std::string, std::unique_ptr<AudioCodec>> codecs;
};

extern AudioCodecRegistry *g_audio_codecs;

// Stores `codec` under `name` in the process-wide registry (deleting a codec stored before under
// that name); the codec is deleted at once while there is no registry.
void RegisterAudioCodec(const std::string &name, std::unique_ptr<AudioCodec> codec);

} // namespace qn
