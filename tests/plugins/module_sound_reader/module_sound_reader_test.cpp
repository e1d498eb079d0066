#include "plugins/module_sound_reader/module_sound_reader.h"

#include "foundation/format.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/audio_plugin_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using qn_test::contains;

// libxmp called directly, set up as the stream sets it up.
class RawPlayer {
public:
	explicit RawPlayer(const std::vector<char> &module) {
		context = xmp_create_context();
		loaded = xmp_load_module_from_memory(context, module.data(), long(module.size())) == 0;
		start();
	}
	// The module loaded by the library from its file.
	explicit RawPlayer(const std::string &path) {
		context = xmp_create_context();
		loaded = xmp_load_module(context, path.c_str()) == 0;
		start();
	}
	void start() {
		if (loaded) {
			xmp_start_player(context, 44100, 0);
			xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
			xmp_set_player(context, XMP_PLAYER_AMP, 0);
		}
	}
	~RawPlayer() {
		if (loaded) {
			xmp_end_player(context);
			xmp_release_module(context);
		}
		xmp_free_context(context);
	}
	xmp_frame_info frame_info() {
		xmp_frame_info info;
		xmp_get_frame_info(context, &info);
		return info;
	}
	// Every frame of one play-through.
	std::vector<char> play_through() {
		std::vector<char> out;
		while (xmp_play_frame(context) == 0) {
			const xmp_frame_info info = frame_info();
			if (info.loop_count > 0)
				break;
			out.insert(out.end(), static_cast<const char *>(info.buffer), static_cast<const char *>(info.buffer) + info.buffer_size);
		}
		return out;
	}
	xmp_context context;
	bool loaded;
};

class ModuleSoundReader : public qn_test::AudioCodecPluginTest {
protected:
	ModuleSoundReader() : AudioCodecPluginTest(QN_TEST_PLUGIN_FILE, "XMP") {}
};

TEST_F(ModuleSoundReader, PluginDescribesItselfRegistersTheCodecAndTakesItAlongWhenUnloaded) {
	ASSERT_NO_FATAL_FAILURE(expect_loaded("XMP", "4.3.4", "IT/XM/MOD/S3M decoder (libxmp-lite)", "xm,mod,s3m,it"));

	EXPECT_FALSE(host.audio_codecs.OpenAudioData("XMP", host.missing_file()));
	EXPECT_FALSE(open("noise.mod", qn_test::pattern_bytes(3000)));
	EXPECT_FALSE(open("empty.mod", {}));

	qn::UnloadPlugins();
	EXPECT_TRUE(host.audio_codecs.codecs.empty());
	EXPECT_FALSE(qn_test::AudioPluginHost::library_loaded(plugin_file));
}

TEST_F(ModuleSoundReader, PlaysTheModuleThroughOnceAsLibxmpDoes) {
	const std::vector<char> module = qn_test::protracker_module();
	auto stream = open("tune.mod", module);
	ASSERT_TRUE(stream);
	RawPlayer raw(module);
	ASSERT_TRUE(raw.loaded);
	xmp_module_info module_info;
	xmp_get_module_info(raw.context, &module_info);
	const std::string line = qn::format("debug: Libxmp '%1' (%2) %3 module - 44100hz 16bit 4 track(s)")
								 .arg(path)
								 .arg(module_info.mod->name)
								 .arg(module_info.mod->type);
	EXPECT_TRUE(contains(log, line)) << line;
	EXPECT_STREQ(module_info.mod->name, "quenor test");

	const qn::AudioFormat format = stream->GetFormat();
	EXPECT_EQ(format.encoding, 0);
	EXPECT_EQ(format.channels, 2);
	EXPECT_EQ(format.rate, 44100u);
	EXPECT_EQ(format.bits, 16);
	EXPECT_EQ(stream->GetFrameSize(), 24585);
	// 64 rows of 6 ticks of 20 ms: 7,680 ms, estimated as 8 seconds.
	EXPECT_EQ(raw.frame_info().total_time, 7680);
	EXPECT_EQ(stream->GetDataSize(), 8 * 176400);

	const std::vector<char> expected = raw.play_through();
	ASSERT_EQ(expected.size(), size_t(64 * 6 * 882 * 4));
	std::vector<char> frame(size_t(stream->GetFrameSize()));
	std::vector<char> played;
	int frames = 0;
	while (stream->GetState() == qn::AudioData::DataAvailable && frames < 1000) {
		int64_t time = 1234;
		const int32_t count = stream->GetFrame(frame.data(), &time);
		EXPECT_EQ(time, 1234); // the stream has no time stamps
		ASSERT_LE(count, stream->GetFrameSize());
		played.insert(played.end(), frame.begin(), frame.begin() + count);
		++frames;
	}
	// One frame per tick, then the frame that finds the loop gives nothing and ends the stream.
	EXPECT_EQ(frames, 64 * 6 + 1);
	EXPECT_EQ(stream->GetState(), qn::AudioData::Ended);
	EXPECT_TRUE(played == expected);
	EXPECT_TRUE(std::any_of(played.begin(), played.end(), [](char b) { return b != 0; }));

	stream = open("tune.mod", module);
	ASSERT_TRUE(stream);
	std::vector<char> memory;
	const int64_t written = qn::DecodeAudioDataToMemory(stream, memory);
	EXPECT_EQ(written, int64_t(expected.size()));
	EXPECT_GE(memory.size(), size_t(8 * 176400));
	memory.resize(size_t(written));
	EXPECT_TRUE(memory == expected);
}

// IT modules whose last compressed sample ends with the file: read from memory, as the stream
// reads them, they play byte for byte as libxmp plays the same file loaded by its path.
TEST_F(ModuleSoundReader, CompressedItSamplesPlayAsTheLibraryLoadsThemFromTheirFile) {
	for (const size_t values : {size_t(1000), size_t(1001), size_t(1002), size_t(1003), size_t(4099)}) {
		SCOPED_TRACE(values);
		const std::vector<char> module = qn_test::impulse_tracker_module(values);
		auto stream = open("compressed.it", module);
		ASSERT_TRUE(stream);
		RawPlayer raw(path);
		ASSERT_TRUE(raw.loaded);
		xmp_module_info module_info;
		xmp_get_module_info(raw.context, &module_info);
		ASSERT_EQ(module_info.mod->smp, 1);
		const xmp_sample &sample = module_info.mod->xxs[0];
		ASSERT_EQ(sample.len, int(values));
		const std::vector<int8_t> expected_sample = qn_test::impulse_tracker_sample(values);
		EXPECT_TRUE(std::equal(expected_sample.begin(), expected_sample.end(), reinterpret_cast<const int8_t *>(sample.data)));

		const std::vector<char> expected = raw.play_through();
		ASSERT_FALSE(expected.empty());
		std::vector<char> memory;
		const int64_t written = qn::DecodeAudioDataToMemory(stream, memory);
		ASSERT_EQ(written, int64_t(expected.size()));
		memory.resize(size_t(written));
		EXPECT_TRUE(memory == expected);
	}
}

// Row 0 plays the looped sample with the invert-loop effect at its fastest (EFF), which flips
// one byte of the loop every tick. Cut before its sample data, the module keeps the sample's
// header and loop but has no data to flip: it plays through as silence. Whole, it plays as
// libxmp plays it.
TEST_F(ModuleSoundReader, InvertLoopOnASampleTheFileEndsBeforePlaysSilence) {
	std::vector<char> whole = qn_test::protracker_module("seed tune");
	whole[1084 + 2] = 0x1E; // effect E, sub-effect F (invert loop), speed F
	whole[1084 + 3] = static_cast<char>(0xFF);
	const std::vector<char> cut(whole.begin(), whole.end() - 32);
	const size_t tune_bytes = size_t(64 * 6 * 882 * 4);
	for (const bool truncated : {true, false}) {
		SCOPED_TRACE(truncated ? "cut before the sample data" : "whole");
		const std::vector<char> &module = truncated ? cut : whole;
		auto stream = open("invert.mod", module);
		ASSERT_TRUE(stream);
		std::vector<char> played;
		const int64_t written = qn::DecodeAudioDataToMemory(stream, played);
		ASSERT_EQ(written, int64_t(tune_bytes));
		played.resize(tune_bytes);
		EXPECT_EQ(stream->GetState(), qn::AudioData::Ended);
		if (truncated) {
			EXPECT_TRUE(std::all_of(played.begin(), played.end(), [](char b) { return b == 0; }));
		} else {
			RawPlayer raw(module);
			ASSERT_TRUE(raw.loaded);
			const std::vector<char> expected = raw.play_through();
			EXPECT_TRUE(played == expected);
			EXPECT_TRUE(std::any_of(played.begin(), played.end(), [](char b) { return b != 0; }));
		}
	}
}

TEST_F(ModuleSoundReader, SeeksByMilliseconds) {
	// Four orders of 16 rows: 1,920 ms each.
	auto stream = open("orders.mod", qn_test::protracker_module("orders", 4, 15));
	ASSERT_TRUE(stream);
	auto &data = static_cast<qn::ModuleSoundData &>(*stream);
	std::vector<char> frame(size_t(stream->GetFrameSize()));
	const struct {
		int64_t time;
		int order;
	} cases[] = {{2500000000, 1}, {5000000000, 2}, {0, 0}, {7000000000, 3}, {1919999999, 0}, {1920000000, 1}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.time);
		EXPECT_TRUE(stream->Seek(c.time));
		ASSERT_GT(stream->GetFrame(frame.data(), nullptr), 0);
		xmp_frame_info info;
		xmp_get_frame_info(data.context, &info);
		EXPECT_EQ(info.pos, c.order);
		EXPECT_EQ(stream->GetState(), qn::AudioData::DataAvailable);
	}
}

TEST_F(ModuleSoundReader, AClosedStreamHasEnded) {
	auto stream = open("closed.mod", qn_test::protracker_module());
	ASSERT_TRUE(stream);
	EXPECT_TRUE(contains(host.logged([&] { stream->Close(); }), "debug: XMP stream closed"));
	std::vector<char> frame(size_t(stream->GetFrameSize()));
	EXPECT_EQ(stream->GetState(), qn::AudioData::Ended);
	EXPECT_EQ(stream->GetFrame(frame.data(), nullptr), 0);
	EXPECT_FALSE(stream->Seek(0));
	EXPECT_TRUE(host.logged([&] { stream->Close(); }).empty()); // a second close logs nothing

	qn::ModuleSoundData never;
	EXPECT_EQ(never.GetState(), qn::AudioData::DataAvailable);
	EXPECT_EQ(never.GetDataSize(), 0);
	EXPECT_FALSE(never.Seek(2500000000));
}

TEST(ModuleDataSize, OneSecondMoreThanTheWholeSecondsClampedToInt32) {
	const struct {
		int64_t milliseconds;
		int32_t bytes;
	} cases[] = {
		{0, 176400}, {999, 176400}, {1000, 352800}, {61500, 10936800}, {7680, 1411200},
		{12172000, 2147317200}, // 12,173 seconds: the most that fit
		{12173000, INT32_MAX}, {int64_t(INT32_MAX), INT32_MAX}, {-5000, 0},
	};
	for (const auto &c : cases)
		EXPECT_EQ(qn::ModuleDataSize(c.milliseconds), c.bytes) << c.milliseconds;
}

} // namespace
