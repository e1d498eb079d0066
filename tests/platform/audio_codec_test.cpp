/*
 * Tests the audio codec registry with fake codecs and the decoding of a stream to memory with a
 * scripted one. The fake codecs write their open attempts and their deletion into a trace that the
 * test owns, so a test can check which codec was asked, in what order, and when it was destroyed.
 * The trace is held by reference and must be declared before the registry, whose codecs still
 * write to it when they are destroyed. The decoding tests instead check the returned byte count,
 * the final buffer size and the position of the frames.
 */
#include "platform/audio/audio_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A stream that remembers which codec opened it. It reports data available without end yet gives 0
// bytes, so it serves to identify its codec, not to be decoded.
struct FakeData : qn::AudioData {
	explicit FakeData(std::string codec) : codec(std::move(codec)) {}
	qn::AudioFormat GetFormat() override { return {}; }
	bool Open(const std::string &) override { return true; }
	void Close() override {}
	int32_t GetState() override { return qn::AudioData::DataAvailable; }
	bool Seek(int64_t) override { return true; }
	int32_t GetFrame(void *, int64_t *) override { return 0; }
	int32_t GetFrameSize() override { return 4096; }
	std::string codec;
};

// Opens the paths that start with its `accepts` prefix; logs every attempt in `trace`.
struct FakeCodec : qn::AudioCodec {
	FakeCodec(std::string name, std::string accepts, std::string extensions, std::vector<std::string> &trace)
		: name(std::move(name)), accepts(std::move(accepts)), extensions(std::move(extensions)), trace(trace) {}
	// Logging the deletion lets a test see the moment at which the registry lets go of a codec.
	~FakeCodec() override { trace.push_back("delete " + name); }
	std::shared_ptr<qn::AudioData> Open(const std::string &path) override {
		// Logged before the path is checked, so refused attempts appear in the trace too.
		trace.push_back("open " + name + " " + path);
		// Searching backwards from position 0 can match only at the start, which makes this a
		// prefix test. An empty prefix accepts any path.
		if (path.rfind(accepts, 0) != 0)
			return {};
		return std::make_shared<FakeData>(name);
	}
	std::string GetFileExtension() override { return extensions; }
	std::string name, accepts, extensions;
	std::vector<std::string> &trace;
};

// The cast is unchecked, so the data must come from a FakeCodec. A null stream, meaning that no
// codec opened the path, becomes "(none)".
std::string codec_of(const std::shared_ptr<qn::AudioData> &data) {
	return data ? static_cast<FakeData &>(*data).codec : std::string("(none)");
}

TEST(AudioCodecRegistry, OpensByProbingInNameOrder) {
	std::vector<std::string> trace;
	qn::AudioCodecRegistry registry;
	EXPECT_FALSE(registry.OpenAudioData("a.ogg")); // empty registry
	// XMP is registered first but is tried last below, which tells name order from order of
	// registration.
	registry.RegisterAudioCodec("XMP", std::make_unique<FakeCodec>("XMP", "mod:", "xm,mod,s3m,it", trace));
	registry.RegisterAudioCodec("STB", std::make_unique<FakeCodec>("STB", "ogg:", "ogg", trace));
	registry.RegisterAudioCodec("WAV", std::make_unique<FakeCodec>("WAV", "wav:", "wav", trace));

	// The extension plays no part: each codec tries the file in name order.
	struct Case {
		// The part before the colon decides which fake accepts the path; the ending is there to
		// mislead. For "wav:a.ogg" STB is asked first and refuses, then WAV opens it.
		const char *path;
		const char *codec;
		std::vector<std::string> tried;
	} cases[] = {
		{"ogg:a.wav", "STB", {"open STB ogg:a.wav"}},
		{"wav:a.ogg", "WAV", {"open STB wav:a.ogg", "open WAV wav:a.ogg"}},
		{"mod:x", "XMP", {"open STB mod:x", "open WAV mod:x", "open XMP mod:x"}},
		{"raw:x", "(none)", {"open STB raw:x", "open WAV raw:x", "open XMP raw:x"}},
	};
	for (const auto &c : cases) {
		trace.clear();
		EXPECT_EQ(codec_of(registry.OpenAudioData(c.path)), c.codec) << c.path;
		EXPECT_EQ(trace, c.tried) << c.path;
	}
}

TEST(AudioCodecRegistry, OpensByCodecNameWithoutTryingOthers) {
	std::vector<std::string> trace;
	qn::AudioCodecRegistry registry;
	// This codec accepts any path, so a fallback to probing would show up as "STB" instead of
	// "(none)".
	registry.RegisterAudioCodec("STB", std::make_unique<FakeCodec>("STB", "", "ogg", trace));
	registry.RegisterAudioCodec("WAV", std::make_unique<FakeCodec>("WAV", "wav:", "wav", trace));

	EXPECT_EQ(codec_of(registry.OpenAudioData("WAV", "wav:a")), "WAV");
	EXPECT_EQ(codec_of(registry.OpenAudioData("WAV", "ogg:a")), "(none)");
	EXPECT_EQ(codec_of(registry.OpenAudioData("wav", "wav:a")), "(none)"); // names are exact
	EXPECT_EQ(codec_of(registry.OpenAudioData("XMP", "wav:a")), "(none)");
	// Two of the four calls reach a codec; the unknown names "wav" and "XMP" leave no entry.
	EXPECT_EQ(trace, (std::vector<std::string>{"open WAV wav:a", "open WAV ogg:a"}));
}

TEST(AudioCodecRegistry, RegisteringAnExistingNameReplacesAndDeletesTheOldCodec) {
	std::vector<std::string> trace;
	qn::AudioCodecRegistry registry;
	// Both fakes are registered under the key WAV; their own names "old" and "new" tell them apart
	// in the trace.
	registry.RegisterAudioCodec("WAV", std::make_unique<FakeCodec>("old", "", "wav", trace));
	registry.RegisterAudioCodec("WAV", std::make_unique<FakeCodec>("new", "", "wave", trace));
	// The old codec is gone as soon as the second registration returns, not when the registry is
	// destroyed.
	EXPECT_EQ(trace, (std::vector<std::string>{"delete old"}));
	EXPECT_EQ(codec_of(registry.OpenAudioData("x")), "new");
	EXPECT_EQ(registry.GetAudioCodecExtensions(), "wave");
	EXPECT_EQ(registry.codecs.size(), 1u);
}

TEST(AudioCodecRegistry, ExtensionsAreSortedWithoutDuplicatesOrEmptyPieces) {
	std::vector<std::string> trace;
	// One string is the extension list of one codec. With "mp3,mp3" and "mp3" the duplicates lie
	// both inside a list and across two, and ",,wav,," has empty pieces on both sides.
	struct Case {
		std::vector<std::string> lists;
		const char *expected;
	} cases[] = {
		{{}, ""},
		{{"xm,mod,s3m,it", "ogg", "wav"}, "it,mod,ogg,s3m,wav,xm"},
		{{"ogg,"}, "ogg"},
		{{",,wav,,"}, "wav"},
		{{"mp3,mp3", "mp3"}, "mp3"},
		{{""}, ""},
		{{"b,a", "A"}, "A,a,b"}, // byte order
	};
	for (const auto &c : cases) {
		qn::AudioCodecRegistry registry;
		// The numbered keys differ, so no registration replaces an earlier one.
		for (size_t i = 0; i < c.lists.size(); ++i)
			registry.RegisterAudioCodec("codec" + std::to_string(i),
				std::make_unique<FakeCodec>("c", "", c.lists[i], trace));
		EXPECT_EQ(registry.GetAudioCodecExtensions(), c.expected);
	}
}

TEST(AudioCodecRegistry, UnregisterDeletesTheCodecAndStopsUsingIt) {
	std::vector<std::string> trace;
	qn::AudioCodecRegistry registry;
	registry.RegisterAudioCodec("STB", std::make_unique<FakeCodec>("STB", "", "ogg", trace));
	registry.RegisterAudioCodec("WAV", std::make_unique<FakeCodec>("WAV", "", "wav", trace));
	auto stream = registry.OpenAudioData("STB", "a.ogg");
	ASSERT_TRUE(stream);

	EXPECT_TRUE(registry.UnregisterAudioCodec("STB"));
	EXPECT_EQ(trace.back(), "delete STB");
	EXPECT_FALSE(registry.UnregisterAudioCodec("STB"));
	EXPECT_FALSE(registry.UnregisterAudioCodec("missing"));

	// Cleared so that the final check sees just the attempts made after the removal.
	trace.clear();
	EXPECT_FALSE(registry.OpenAudioData("STB", "a.ogg"));
	// STB would accept this path and comes first by name, so getting WAV shows that STB is no
	// longer asked.
	EXPECT_EQ(codec_of(registry.OpenAudioData("a.ogg")), "WAV");
	EXPECT_EQ(registry.GetAudioCodecExtensions(), "wav");
	EXPECT_EQ(trace, (std::vector<std::string>{"open WAV a.ogg"}));
	// A stream opened before stays usable: it does not depend on the registry.
	EXPECT_EQ(stream->GetFrameSize(), 4096);
}

TEST(AudioCodecRegistry, FormatAndDataBaseDefaults) {
	const qn::AudioFormat format;
	EXPECT_EQ(format.encoding, 0);
	EXPECT_EQ(format.channels, 2);
	EXPECT_EQ(format.rate, 48000u);
	EXPECT_EQ(format.bits, 16);
	FakeData data("x");
	// FakeData overrides neither GetDataSize nor EmptyHook, so the base versions run here.
	qn::AudioData &base = data;
	EXPECT_EQ(base.GetDataSize(), 0);
	base.EmptyHook(5); // does nothing
	EXPECT_EQ(base.GetState(), qn::AudioData::DataAvailable);
}

// Gives `frames` frames of `frame_bytes` bytes (each byte its frame's number), then ends.
struct ScriptedData : FakeData {
	// frame_size is what the stream announces, frame_bytes what it really writes per call.
	// frame_bytes must not exceed frame_size, as the decoder makes room for the announced size.
	ScriptedData(int32_t frames, int32_t frame_size, int32_t frame_bytes, int32_t data_size)
		: FakeData("script"), frames(frames), frame_size(frame_size), frame_bytes(frame_bytes), data_size(data_size) {}
	int32_t GetState() override { return given < frames ? DataAvailable : Ended; }
	int32_t GetFrame(void *destination, int64_t *) override {
		// Numbering starts at 1 so that a written frame differs from the zeros of a newly grown
		// buffer.
		std::memset(destination, given + 1, size_t(frame_bytes));
		++given;
		return frame_bytes;
	}
	int32_t GetFrameSize() override { return frame_size; }
	int32_t GetDataSize() override { return data_size; }
	int32_t frames, frame_size, frame_bytes, data_size;
	int32_t given = 0;
};

TEST(DecodeAudioDataToMemory, FillsTheBufferFrameAfterFrame) {
	// Growth sets the size to the bytes written plus eight frame sizes. In "grows" the first step
	// gives 800; after 12 frames 720 bytes are used and 80 are left, less than 100, so the size
	// becomes 720 + 800 = 1520. In "sized_too_small" 50 of 150 bytes are left after one frame,
	// giving 100 + 800 = 900.
	const struct {
		const char *name;
		int32_t frames, frame_size, frame_bytes, data_size;
		size_t buffer_size; // after the decode
	} cases[] = {
		// No data size: the buffer grows by eight frame sizes whenever less than one is left.
		{"grows", 20, 100, 60, 0, 1520},
		{"one_growth", 3, 100, 100, 0, 800},
		// A data size sizes the buffer first; it grows only when that is too small.
		{"sized", 5, 100, 60, 1000, 1000},
		{"sized_too_small", 5, 100, 100, 150, 900},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		ScriptedData data(c.frames, c.frame_size, c.frame_bytes, c.data_size);
		std::vector<char> buffer;
		// The return value is the decoded length. The buffer is not trimmed to it: "grows" returns
		// 1200 with a buffer of 1520 bytes.
		ASSERT_EQ(qn::DecodeAudioDataToMemory(data, buffer), int64_t(c.frames) * c.frame_bytes);
		EXPECT_EQ(buffer.size(), c.buffer_size);
		// Frames are packed by the bytes really given, so in "grows" the second one starts at 60,
		// not at 100.
		for (int32_t f = 0; f < c.frames; ++f)
			EXPECT_EQ(buffer[size_t(f * c.frame_bytes)], char(f + 1)) << f;
	}

	// A stream with nothing to give: the buffer is sized all the same, and nothing is written.
	ScriptedData ended(0, 100, 100, 500);
	std::vector<char> buffer;
	EXPECT_EQ(qn::DecodeAudioDataToMemory(ended, buffer), 0);
	EXPECT_EQ(buffer.size(), 500u);
	// The overload for a shared pointer accepts a null stream and reports 0 bytes.
	EXPECT_EQ(qn::DecodeAudioDataToMemory(std::shared_ptr<qn::AudioData>(), buffer), 0);
}

} // namespace
