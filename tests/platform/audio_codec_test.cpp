#include "platform/audio/audio_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
	~FakeCodec() override { trace.push_back("delete " + name); }
	std::shared_ptr<qn::AudioData> Open(const std::string &path) override {
		trace.push_back("open " + name + " " + path);
		if (path.rfind(accepts, 0) != 0)
			return {};
		return std::make_shared<FakeData>(name);
	}
	std::string GetFileExtension() override { return extensions; }
	std::string name, accepts, extensions;
	std::vector<std::string> &trace;
};

std::string codec_of(const std::shared_ptr<qn::AudioData> &data) {
	return data ? static_cast<FakeData &>(*data).codec : std::string("(none)");
}

TEST(AudioCodecRegistry, OpensByProbingInNameOrder) {
	std::vector<std::string> trace;
	qn::AudioCodecRegistry registry;
	EXPECT_FALSE(registry.OpenAudioData("a.ogg")); // empty registry
	registry.RegisterAudioCodec("XMP", std::make_unique<FakeCodec>("XMP", "mod:", "xm,mod,s3m,it", trace));
	registry.RegisterAudioCodec("STB", std::make_unique<FakeCodec>("STB", "ogg:", "ogg", trace));
	registry.RegisterAudioCodec("WAV", std::make_unique<FakeCodec>("WAV", "wav:", "wav", trace));

	// The extension plays no part: each codec tries the file in name order.
	struct Case {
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
	registry.RegisterAudioCodec("STB", std::make_unique<FakeCodec>("STB", "", "ogg", trace));
	registry.RegisterAudioCodec("WAV", std::make_unique<FakeCodec>("WAV", "wav:", "wav", trace));

	EXPECT_EQ(codec_of(registry.OpenAudioData("WAV", "wav:a")), "WAV");
	EXPECT_EQ(codec_of(registry.OpenAudioData("WAV", "ogg:a")), "(none)");
	EXPECT_EQ(codec_of(registry.OpenAudioData("wav", "wav:a")), "(none)"); // names are exact
	EXPECT_EQ(codec_of(registry.OpenAudioData("XMP", "wav:a")), "(none)");
	EXPECT_EQ(trace, (std::vector<std::string>{"open WAV wav:a", "open WAV ogg:a"}));
}

TEST(AudioCodecRegistry, RegisteringAnExistingNameReplacesAndDeletesTheOldCodec) {
	std::vector<std::string> trace;
	qn::AudioCodecRegistry registry;
	registry.RegisterAudioCodec("WAV", std::make_unique<FakeCodec>("old", "", "wav", trace));
	registry.RegisterAudioCodec("WAV", std::make_unique<FakeCodec>("new", "", "wave", trace));
	EXPECT_EQ(trace, (std::vector<std::string>{"delete old"}));
	EXPECT_EQ(codec_of(registry.OpenAudioData("x")), "new");
	EXPECT_EQ(registry.GetAudioCodecExtensions(), "wave");
	EXPECT_EQ(registry.codecs.size(), 1u);
}

TEST(AudioCodecRegistry, ExtensionsAreSortedWithoutDuplicatesOrEmptyPieces) {
	std::vector<std::string> trace;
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

	trace.clear();
	EXPECT_FALSE(registry.OpenAudioData("STB", "a.ogg"));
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
	EXPECT_EQ(format.sample_rate, 48000u);
	EXPECT_EQ(format.bits_per_sample, 16);
	FakeData data("x");
	qn::AudioData &base = data;
	EXPECT_EQ(base.GetDataSize(), 0);
	base.EmptyHook(5); // does nothing
	EXPECT_EQ(base.GetState(), qn::AudioData::DataAvailable);
}

} // namespace
