// Arbitrary bytes read as WAV files: open, every frame, seeks.

#include "fuzz/audio_stream.h"
#include "plugins/riff_sound_reader/riff_sound_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > (1u << 22))
		return 0;
	qn_fuzz::FuzzAudioStream<qn::RiffSoundData>(data, size);
	return 0;
}
