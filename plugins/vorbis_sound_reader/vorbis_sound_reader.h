#pragma once

// Ogg Vorbis through stb_vorbis's push interface: the file is read in pieces into a fixed buffer
// and each GetFrame hands out one decoded Vorbis frame as interleaved signed 16-bit samples.

#include "platform/audio/audio_codec.h"
#include "files/file_driver.h"

// The library's header holds its whole implementation unless told otherwise; the codec's
// decoder is compiled beside it (stb_vorbis_decoder.cpp).
#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class VorbisSoundData : public AudioData {
public:
	static constexpr int32_t kBufferSize = 0x4000;
	// The decoder works in memory the stream owns, so that nothing it allocates outlives the
	// stream, whatever the bytes did to it. Common streams need 100 to 800 KB; the memory
	// doubles from the first size while the decoder reports it too small, up to the last.
	static constexpr int32_t kFirstDecoderMemory = 256 << 10;
	static constexpr int32_t kLastDecoderMemory = 16 << 20;
	// A probe of the seek's bisection that lands this many samples or fewer before the target
	// ends the bisection.
	static constexpr int64_t kSeekWindow = 64000;

	~VorbisSoundData() override;

	AudioFormat GetFormat() override { return format; }
	bool Open(const std::string &path) override;
	void Close() override;
	int32_t GetState() override;
	bool Seek(int64_t time) override;
	int32_t GetFrame(void *destination, int64_t *timestamp) override;
	int32_t GetFrameSize() override;
	int32_t GetDataSize() override;

	// Reads from the file into the free room after the buffered bytes; returns the count read.
	int32_t RefillBuffer();

	std::shared_ptr<FileHandle> file;
	std::vector<char> buffer;
	int32_t buffered = 0; // valid bytes at the start of the buffer
	int32_t skip = 0;     // samples to drop from the start of the next frame handed out
	int32_t used = 0;     // bytes the decoder consumed while opening
	int32_t error = 0;    // the decoder's error code from opening
	AudioFormat format;
	stb_vorbis_info info = {};
	stb_vorbis *decoder = nullptr;
	std::unique_ptr<char[]> decoder_memory; // holds the decoder and all it allocates
	int32_t decoder_memory_size = 0;

	// A seek decodes the frame that holds its target; the next GetFrame hands out that frame
	// (from the target on) instead of decoding a new one. The samples stay in the decoder until
	// its next decode.
	struct DecodedFrame {
		float **output = nullptr;
		int32_t channels = 0;
		int32_t samples = 0;
	};
	bool frame_pending = false;
	DecodedFrame pending;

private:
	void Consume(int32_t count);
	// Decodes the next frame into `frame` (0 samples when the bytes gave none); false when no
	// more frames can come: the buffer is empty and the file at its end.
	bool DecodeFrame(DecodedFrame &frame);
	// Starts decoding again from the first audio packet, as right after Open.
	bool Restart();
	// Bisection probe: decodes from byte `position` to the first frame whose sample offset is
	// known; that offset, or -1 when the data ends first.
	int64_t Probe(int32_t position);
	// Decodes forward from a stream position whose next sample is `next` (-1: unknown) to the
	// frame that holds `target`, which the next GetFrame then hands out from the target on.
	void WalkTo(int64_t target, int64_t next);
	bool OpenDecoder();
	// Closes the decoder; its memory stays for the next one.
	void CloseDecoder();
};

class VorbisSoundReader : public AudioCodec {
public:
	std::shared_ptr<AudioData> Open(const std::string &path) override { return OpenAudioStream<VorbisSoundData>(path); }
	std::string GetFileExtension() override { return "ogg"; }
};

// Whether the comment header (the stream's second packet) in the Ogg pages at the start of
// `data` holds the text lengths and counts it declares. stb_vorbis trusts them: a damaged one
// makes it write before its buffers or free pointers it never set. False as well when the first
// two packets do not lie whole within the bytes.
bool VorbisCommentHeaderFits(const unsigned char *data, size_t size);

// stb_vorbis's own conversion of decoded samples to interleaved signed 16-bit values (the one
// behind stb_vorbis_get_frame_short_interleaved), `channels` channels of `samples` samples each
// from `offset` on.
void ConvertToInterleavedShorts(int16_t *destination, float **channel_output, int32_t channels, int32_t offset, int32_t samples);

} // namespace qn
