#pragma once

// Tracker modules (IT, XM, MOD, S3M) played by libxmp: the stream hands out the player's output
// one player tick per GetFrame, as 44,100 Hz 16-bit stereo PCM.

#include "platform/audio/audio_codec.h"

#include <xmp.h>

#include <cstdint>
#include <memory>
#include <string>

namespace qn {

class ModuleSoundData : public AudioData {
public:
	static constexpr int32_t kRate = 44100;
	// libxmp's largest frame: bounds the buffer of every played tick.
	static constexpr int32_t kFrameSize = XMP_MAX_FRAMESIZE;

	~ModuleSoundData() override;

	AudioFormat GetFormat() override { return format; }
	bool Open(const std::string &path) override;
	void Close() override;
	// Ended once the player stopped or played the module through once; a closed stream has ended.
	int32_t GetState() override { return ended ? Ended : DataAvailable; }
	bool Seek(int64_t time) override;
	int32_t GetFrame(void *destination, int64_t *timestamp) override;
	int32_t GetFrameSize() override { return kFrameSize; }
	int32_t GetDataSize() override { return data_size; }

	xmp_context context = nullptr;
	bool ended = false;
	int32_t data_size = 0;
	AudioFormat format;
};

// The decoded size estimate of a module that plays `total_time` milliseconds: one second more
// than its whole seconds, at 176,400 bytes per second; the largest int32 when that does not fit.
int32_t ModuleDataSize(int64_t total_time);

class ModuleSoundReader : public AudioCodec {
public:
	std::shared_ptr<AudioData> Open(const std::string &path) override { return OpenAudioStream<ModuleSoundData>(path); }
	std::string GetFileExtension() override { return "xm,mod,s3m,it"; }
};

} // namespace qn
