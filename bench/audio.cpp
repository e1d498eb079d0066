// Decoding a whole 60-second Ogg Vorbis file and a 61-second tracker module to memory through
// the audio codec plug-ins (loaded by the plug-in host, as an engine host loads them), against
// stb_vorbis and libxmp called directly on the same files. The files are made at start into a
// temporary folder: the Ogg file encoded with libvorbisenc, the module written byte by byte.

#include "tests/support/audio_fixtures.h"
#include "tests/support/audio_plugin_host.h"

#include <benchmark/benchmark.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>
#include <xmp.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Files {
	qn_test::AudioPluginHost host;
	std::string ogg;
	std::string module;

	Files() {
		ogg = host.write_file("minute.ogg", qn_test::encode_ogg_vorbis(2, 44100, 60.0));
		// Eight orders of 64 rows: 61.44 seconds.
		module = host.write_file("minute.mod", qn_test::protracker_module("bench", 8, 63));
		if (!qn::LoadPlugin(QN_VORBIS_PLUGIN) || !qn::LoadPlugin(QN_MODULE_PLUGIN))
			std::abort();
	}
};

Files &TheFiles() {
	static Files files;
	return files;
}

void DecodeThroughPlugin(benchmark::State &state, const char *codec, const std::string &path) {
	Files &files = TheFiles();
	std::vector<char> buffer;
	int64_t bytes = 0;
	for (auto _ : state) {
		auto stream = files.host.audio_codecs.OpenAudioData(codec, path);
		if (!stream) {
			state.SkipWithError("cannot open");
			return;
		}
		bytes = qn::DecodeAudioDataToMemory(stream, buffer);
		benchmark::DoNotOptimize(buffer.data());
		// The streams open profiler sections, as they do in an engine, whose frame loop ends a
		// profiler frame every frame.
		state.PauseTiming();
		files.host.profiler.EndFrame();
		state.ResumeTiming();
	}
	state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_VorbisPlugin(benchmark::State &state) { DecodeThroughPlugin(state, "STB", TheFiles().ogg); }

void BM_ModulePlugin(benchmark::State &state) { DecodeThroughPlugin(state, "XMP", TheFiles().module); }

void BM_RawStbVorbis(benchmark::State &state) {
	const std::string &path = TheFiles().ogg;
	int64_t bytes = 0;
	for (auto _ : state) {
		int channels = 0;
		int rate = 0;
		short *output = nullptr;
		const int samples = stb_vorbis_decode_filename(path.c_str(), &channels, &rate, &output);
		if (samples <= 0) {
			state.SkipWithError("cannot decode");
			return;
		}
		bytes = int64_t(samples) * channels * 2;
		benchmark::DoNotOptimize(output);
		std::free(output);
	}
	state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_RawLibxmp(benchmark::State &state) {
	const std::string &path = TheFiles().module;
	std::vector<char> buffer;
	for (auto _ : state) {
		buffer.clear();
		xmp_context context = xmp_create_context();
		if (xmp_load_module(context, path.c_str()) != 0 || xmp_start_player(context, 44100, 0) != 0) {
			state.SkipWithError("cannot play");
			xmp_free_context(context);
			return;
		}
		xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
		xmp_set_player(context, XMP_PLAYER_AMP, 0);
		xmp_frame_info info;
		while (xmp_play_frame(context) == 0) {
			xmp_get_frame_info(context, &info);
			if (info.loop_count > 0)
				break;
			const char *frame = static_cast<const char *>(info.buffer);
			buffer.insert(buffer.end(), frame, frame + info.buffer_size);
		}
		xmp_end_player(context);
		xmp_release_module(context);
		xmp_free_context(context);
		benchmark::DoNotOptimize(buffer.data());
	}
	state.SetBytesProcessed(state.iterations() * int64_t(buffer.size()));
}

BENCHMARK(BM_RawStbVorbis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VorbisPlugin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawLibxmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModulePlugin)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
