#pragma once

// Uncompressed PCM from RIFF/WAVE files: the stream hands out the stored sample bytes as they
// are, up to one second of audio per frame, straight from the file.

#include "platform/audio/audio_codec.h"
#include "files/file_driver.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qn {

enum class ByteOrder { LittleEndian, BigEndian };

// Byte-order helpers of the chunk reader.
void SwapBytes16(uint16_t &value);
void SwapBytes32(uint32_t &value);
// `value` stored in `order`, in the host's byte order (unchanged when the orders match).
uint16_t ToHostByteOrder(uint16_t value, ByteOrder order);
uint32_t ToHostByteOrder(uint32_t value, ByteOrder order);

class RiffSoundData : public AudioData {
public:
	~RiffSoundData() override = default;

	AudioFormat GetFormat() override { return format; }
	bool Open(const std::string &path) override;
	void Close() override;
	// Ended once the position reaches the end of the sample data; Closed without a file.
	int32_t GetState() override;
	bool Seek(int64_t time) override;
	int32_t GetFrame(void *destination, int64_t *timestamp) override;
	// One second of audio.
	int32_t GetFrameSize() override;
	int32_t GetDataSize() override { return int32_t(data_size); }

	std::shared_ptr<FileHandle> file;
	uint32_t data_offset = 0; // file offset of the first sample byte
	uint32_t data_size = 0;   // bytes of sample data present in the file
	AudioFormat format;

private:
	bool ReadFormatChunk(const std::string &path, uint32_t body_size);
	uint32_t DataEnd() const { return data_offset + data_size; }
	uint32_t BytesPerSecond() const;
};

class RiffSoundReader : public AudioCodec {
public:
	std::shared_ptr<AudioData> Open(const std::string &path) override { return OpenAudioStream<RiffSoundData>(path); }
	std::string GetFileExtension() override { return "wav"; }
};

} // namespace qn
