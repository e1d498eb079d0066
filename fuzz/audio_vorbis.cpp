// Arbitrary bytes read as Ogg Vorbis files: open, every frame, seeks.

#include "fuzz/audio_stream.h"
#include "plugins/vorbis_sound_reader/vorbis_sound_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > (1u << 22))
		return 0;
	qn_fuzz::FuzzAudioStream<qn::VorbisSoundData>(data, size);
	return 0;
}
