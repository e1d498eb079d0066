/*
 * Builds small WAV files in memory, opens them through the plugin's codec and compares what the
 * stream hands out with the bytes that went in. The builders below put chunks together with the
 * shared audio fixtures, and the sample data is a known byte pattern, so a wrong offset or length
 * shows up as a mismatch. The fixture's open leaves the file's path and the lines logged in `path`
 * and `log`, which the tests read straight afterwards. Some tests cast the stream to its concrete
 * type to see the data offset and file position. The last test needs no plugin and checks the
 * byte-order helpers alone.
 */
#include "plugins/riff_sound_reader/riff_sound_reader.h"

#include "foundation/bits.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/audio_plugin_host.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace {

using qn_test::contains;
using qn_test::pattern_bytes;
using qn_test::put_chunk;
using qn_test::wav_file;
using qn_test::wav_format;

// A PCM file: "fmt " chunk, then `before` chunks, "data" with `data_bytes` pattern bytes, then
// `after` chunks.
std::vector<char> pcm_wav(uint16_t channels, uint32_t rate, uint16_t bits, size_t data_bytes,
	const std::vector<char> &before = {}, const std::vector<char> &after = {}) {
	// With `before` empty the samples start at byte 44: 12 bytes of RIFF header, 8 + 16 of "fmt ",
	// 8 of "data" header. The chunks in `before` push them further back.
	std::vector<char> chunks;
	put_chunk(chunks, "fmt ", wav_format(1, channels, rate, bits));
	chunks.insert(chunks.end(), before.begin(), before.end());
	put_chunk(chunks, "data", pattern_bytes(data_bytes));
	chunks.insert(chunks.end(), after.begin(), after.end());
	return wav_file(chunks);
}

// A LIST chunk of text tags whose body has an odd size (13 bytes, then the pad byte).
std::vector<char> odd_list_chunk() {
	// The body is 8 bytes of text, a 4-byte length of 1 and the single 'x', 13 in all. With its
	// header and pad byte the chunk takes 22 bytes, so a reader that skips only the declared 13
	// lands one byte short of the next chunk.
	std::vector<char> chunk;
	std::vector<char> body;
	qn_test::put_text(body, "INFOINAM");
	qn_test::put_u32(body, 1);
	body.push_back('x');
	put_chunk(chunk, "LIST", body);
	return chunk;
}

// Offset of the first sample byte in a file made by pcm_wav.
size_t data_offset_of(const std::vector<char> &file) {
	// The search starts behind the 12-byte RIFF header and moves one byte at a time, not chunk by
	// chunk, so it finds the offset without the chunk walk under test. The first match wins, so
	// chunks placed before the samples must not contain the text "data".
	for (size_t i = 12; i + 8 <= file.size(); ++i)
		if (std::memcmp(file.data() + i, "data", 4) == 0)
			return i + 8;
	return 0;
}

class RiffSoundReader : public qn_test::AudioCodecPluginTest {
protected:
	RiffSoundReader() : AudioCodecPluginTest(QN_TEST_PLUGIN_FILE, "WAV") {}
};

TEST_F(RiffSoundReader, PluginDescribesItselfRegistersTheCodecAndTakesItAlongWhenUnloaded) {
	ASSERT_NO_FATAL_FAILURE(expect_loaded("WAV", "1.0.0", "WAV decoder", "wav"));
	EXPECT_EQ(host.audio_codecs.GetAudioCodecExtensions(), "wav");

	EXPECT_FALSE(host.audio_codecs.OpenAudioData("WAV", host.missing_file()));

	qn::UnloadPlugins();
	EXPECT_TRUE(host.audio_codecs.codecs.empty());
	EXPECT_FALSE(qn_test::AudioPluginHost::library_loaded(plugin_file));
}

// The format gives 44,100 * 2 channels * 2 bytes = 176,400 bytes a second, which is also the frame
// size. The 441,000 bytes therefore come out as two full frames and one of 88,200. Time stamps are
// in nanoseconds and give the start of the frame.
TEST_F(RiffSoundReader, HandsOutOneSecondPerFrameWithItsTimeStamp) {
	// 2.5 seconds of 44,100 Hz 16-bit stereo.
	const size_t second = 176400;
	const std::vector<char> file = pcm_wav(2, 44100, 16, second * 5 / 2);
	auto stream = open("stereo.wav", file);
	ASSERT_TRUE(stream);
	EXPECT_TRUE(contains(log, "debug: WAV '" + path + "' - 44100hz 16bit 2 channel(s)"));
	const qn::AudioFormat format = stream->GetFormat();
	EXPECT_EQ(format.encoding, 0);
	EXPECT_EQ(format.channels, 2);
	EXPECT_EQ(format.rate, 44100u);
	EXPECT_EQ(format.bits, 16);
	EXPECT_EQ(stream->GetFrameSize(), 176400);
	EXPECT_EQ(stream->GetDataSize(), int32_t(second * 5 / 2));

	const std::vector<char> expected = pattern_bytes(second * 5 / 2);
	std::vector<char> frame(size_t(stream->GetFrameSize()));
	const struct {
		int32_t bytes;
		int64_t time;
	} frames[] = {{176400, 0}, {176400, 1000000000}, {88200, 2000000000}};
	size_t at = 0;
	for (const auto &f : frames) {
		EXPECT_EQ(stream->GetState(), qn::AudioData::DataAvailable);
		int64_t time = -1;
		ASSERT_EQ(stream->GetFrame(frame.data(), &time), f.bytes);
		EXPECT_EQ(time, f.time);
		EXPECT_EQ(std::memcmp(frame.data(), expected.data() + at, size_t(f.bytes)), 0);
		at += size_t(f.bytes);
	}
	// The stream has ended as soon as the last bytes are handed out; no empty read is needed
	// first. Reading again gives 0 bytes, and a null time pointer is accepted.
	EXPECT_EQ(stream->GetState(), qn::AudioData::Ended);
	EXPECT_EQ(stream->GetFrame(frame.data(), nullptr), 0);
}

TEST_F(RiffSoundReader, SeeksToTheSampleFrameOfATime) {
	// 2 seconds of 22,050 Hz 8-bit mono.
	const std::vector<char> file = pcm_wav(1, 22050, 8, 44100);
	auto stream = open("mono8.wav", file);
	ASSERT_TRUE(stream);
	auto &data = static_cast<qn::RiffSoundData &>(*stream);
	const uint32_t offset = uint32_t(data_offset_of(file));
	ASSERT_EQ(data.data_offset, offset);
	EXPECT_EQ(stream->GetFrameSize(), 22050);

	const struct {
		int64_t time;
		uint32_t position;
		int32_t next_frame;
	} cases[] = {
		{500000000, offset + 11025, 22050},  // 0.5 s
		{0, offset, 22050},
		{1999999999, offset + 44099, 1},     // the last sample frame
		{-5000000000, offset, 22050},        // before the start: the start
		{60000000000, offset + 44100, 0},    // past the end: the end
	};
	const std::vector<char> expected = pattern_bytes(44100);
	std::vector<char> frame(22050);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.time);
		ASSERT_TRUE(stream->Seek(c.time));
		// Tell counts from the start of the file, so the expected positions include the data
		// offset. It has to be read before GetFrame, which moves it on.
		EXPECT_EQ(uint32_t(data.file->Tell()), c.position);
		int64_t time = -1;
		ASSERT_EQ(stream->GetFrame(frame.data(), &time), c.next_frame);
		if (c.next_frame > 0) {
			// The time stamp comes from the position reached, not from the time asked for: frame
			// 44,099 gives 1,999,954,648 ns after a seek to 1,999,999,999.
			EXPECT_EQ(time, int64_t(c.position - offset) * 1000000000 / 22050);
			EXPECT_EQ(frame[0], expected[c.position - offset]);
		}
	}
}

TEST_F(RiffSoundReader, WalksOverOtherChunksAndPadBytes) {
	const size_t samples = 1001; // odd: the data chunk is padded too
	std::vector<char> list_after;
	put_chunk(list_after, "LIST", std::vector<char>(7, 'y'));
	std::vector<char> extended_format;
	// The two extra bytes must be skipped to reach "data": its samples start at 46 instead of 44.
	put_chunk(extended_format, "fmt ", wav_format(1, 1, 8000, 8, 2)); // 18 bytes
	put_chunk(extended_format, "data", pattern_bytes(samples));
	put_chunk(extended_format, "LIST", std::vector<char>(9, 'z'));

	const struct {
		const char *name;
		std::vector<char> file;
		std::vector<std::string> log;
	} cases[] = {
		{"odd_list_before_data", pcm_wav(1, 8000, 8, samples, odd_list_chunk()), {}},
		{"list_after_data", pcm_wav(1, 8000, 8, samples, {}, list_after), {}},
		{"odd_list_both_sides", pcm_wav(1, 8000, 8, samples, odd_list_chunk(), odd_list_chunk()), {}},
		{"format_of_18_bytes", wav_file(extended_format), {"warn: Unexpected WAV 'format' chunk size, found 18 expected 16"}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		auto stream = open(std::string(c.name) + ".wav", c.file);
		ASSERT_TRUE(stream);
		const auto &lines = log;
		// Only the listed lines are looked for. Other log lines do not fail the case, and an empty
		// list checks nothing.
		for (const auto &line : c.log)
			EXPECT_TRUE(contains(lines, line)) << line;
		EXPECT_EQ(static_cast<qn::RiffSoundData &>(*stream).data_offset, data_offset_of(c.file));
		EXPECT_EQ(stream->GetFormat().rate, 8000u);
		EXPECT_EQ(stream->GetDataSize(), int32_t(samples));
		std::vector<char> decoded;
		ASSERT_EQ(qn::DecodeAudioDataToMemory(stream, decoded), int64_t(samples));
		// The buffer may be larger than the decoded data; the returned count says how much is
		// valid, so it is trimmed before the whole vectors are compared.
		decoded.resize(samples);
		EXPECT_EQ(decoded, pattern_bytes(samples));
	}
}

TEST_F(RiffSoundReader, DataRunningPastTheEndOfTheFileIsClampedToTheBytesPresent) {
	std::vector<char> file = pcm_wav(1, 8000, 8, 3000);
	// The 3,044-byte file shrinks to 2,044, which leaves 2,000 sample bytes behind the 44 bytes of
	// headers.
	file.resize(file.size() - 1000); // the "data" chunk still declares 3000 bytes
	auto stream = open("cut.wav", file);
	ASSERT_TRUE(stream);
	EXPECT_EQ(stream->GetDataSize(), 2000);
	std::vector<char> frame(8000);
	EXPECT_EQ(stream->GetFrame(frame.data(), nullptr), 2000);
	EXPECT_EQ(stream->GetState(), qn::AudioData::Ended);
	// Ten seconds would be byte 80,000, far beyond both the declared and the present data. The
	// seek succeeds and stops at the end of the bytes present.
	ASSERT_TRUE(stream->Seek(10000000000));
	EXPECT_EQ(stream->GetState(), qn::AudioData::Ended);
	EXPECT_EQ(stream->GetFrame(frame.data(), nullptr), 0);
}

TEST_F(RiffSoundReader, RefusesWhatItCannotPlay) {
	auto with_format = [](const std::vector<char> &format_body) {
		std::vector<char> chunks;
		put_chunk(chunks, "fmt ", format_body);
		put_chunk(chunks, "data", pattern_bytes(64));
		return wav_file(chunks);
	};
	std::vector<char> not_riff = pcm_wav(2, 44100, 16, 64);
	std::memcpy(not_riff.data(), "RIFX", 4);
	std::vector<char> not_wave = pcm_wav(2, 44100, 16, 64);
	std::memcpy(not_wave.data() + 8, "AVI ", 4);
	// The "fmt " chunk declares 16 bytes, but the file ends 6 bytes into it.
	std::vector<char> mangled = wav_file({});
	qn_test::put_text(mangled, "fmt ");
	qn_test::put_u32(mangled, 16);
	mangled.resize(mangled.size() + 6, 1);

	// A "fmt " body of 12 bytes leaves the bits 0.
	std::vector<char> short_format = wav_format(1, 2, 44100, 16);
	// Twelve bytes hold the format code, channels, rate and byte rate; block align and bits are
	// cut off.
	short_format.resize(12);

	const std::string unsupported = "Unsupported WAV sample format in '";
	const struct {
		const char *name;
		std::vector<char> file;
		std::string log; // the start of the one line logged; empty: nothing logged
	} cases[] = {
		{"not_riff", not_riff, ""},
		{"not_wave", not_wave, ""},
		{"empty", {}, ""},
		{"float", with_format(wav_format(3, 2, 44100, 32)), "error: Unsupported WAV compression code in '"},
		{"mangled", mangled, "error: Mangled WAV 'format' chunk in '"},
		{"no_channels", with_format(wav_format(1, 0, 44100, 16)), "error: " + unsupported},
		{"no_rate", with_format(wav_format(1, 2, 0, 16)), "error: " + unsupported},
		{"no_bits", with_format(wav_format(1, 2, 44100, 0)), "error: " + unsupported},
		{"twelve_bits", with_format(wav_format(1, 2, 44100, 12)), "error: " + unsupported},
		{"short_format", with_format(short_format), "error: " + unsupported},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_FALSE(open(std::string(c.name) + ".wav", c.file));
		const auto &lines = log;
		if (c.log.empty()) {
			EXPECT_TRUE(lines.empty());
		} else {
			ASSERT_EQ(lines.size(), 1u);
			// Searching backwards from position 0 can match only at the start, so this tests the
			// prefix. The path follows it and is checked separately.
			EXPECT_EQ(lines[0].rfind(c.log, 0), 0u) << lines[0];
			EXPECT_NE(lines[0].find(path), std::string::npos);
		}
	}
}

TEST_F(RiffSoundReader, WithoutAFormatChunkTheDefaultFormatStandsAndWithoutDataTheStreamHasEnded) {
	std::vector<char> data_only;
	// The default format needs 48,000 * 2 * 2 = 192,000 bytes a second, so the data is exactly one
	// frame.
	put_chunk(data_only, "data", pattern_bytes(192000));
	auto stream = open("data_only.wav", wav_file(data_only));
	ASSERT_TRUE(stream);
	EXPECT_EQ(stream->GetFormat().channels, 2);
	EXPECT_EQ(stream->GetFormat().rate, 48000u);
	EXPECT_EQ(stream->GetFormat().bits, 16);
	EXPECT_EQ(stream->GetFrameSize(), 192000);
	std::vector<char> decoded;
	EXPECT_EQ(qn::DecodeAudioDataToMemory(stream, decoded), 192000);

	std::vector<char> format_only;
	put_chunk(format_only, "fmt ", wav_format(1, 2, 44100, 16));
	// A missing data chunk does not make the open fail: the stream exists, holds 0 bytes and is
	// Ended from the start, which differs from Closed.
	stream = open("format_only.wav", wav_file(format_only));
	ASSERT_TRUE(stream);
	EXPECT_EQ(stream->GetDataSize(), 0);
	EXPECT_EQ(stream->GetState(), qn::AudioData::Ended);
	decoded.clear();
	EXPECT_EQ(qn::DecodeAudioDataToMemory(stream, decoded), 0);
}

TEST_F(RiffSoundReader, AClosedStreamAnswersItsClosedState) {
	auto stream = open("closed.wav", pcm_wav(2, 44100, 16, 1000));
	ASSERT_TRUE(stream);
	// The 1,000 bytes are still unread here, so the state below comes from closing and not from
	// running out of data. Closing also clears the format and sizes, and a refused GetFrame leaves
	// the caller's time at 7.
	stream->Close();
	std::vector<char> frame(176400);
	int64_t time = 7;
	EXPECT_EQ(stream->GetState(), qn::AudioData::Closed);
	EXPECT_EQ(stream->GetFrame(frame.data(), &time), 0);
	EXPECT_EQ(time, 7);
	EXPECT_FALSE(stream->Seek(0));
	EXPECT_EQ(stream->GetDataSize(), 0);
	EXPECT_EQ(stream->GetFrameSize(), 0);
	EXPECT_EQ(stream->GetFormat().rate, 0u);

	// A stream that was never opened is closed as well.
	qn::RiffSoundData never;
	EXPECT_EQ(never.GetState(), qn::AudioData::Closed);
	EXPECT_EQ(never.GetFrame(frame.data(), &time), 0);
	EXPECT_FALSE(never.Seek(0));
}

TEST(RiffByteOrder, SwapsAndConvertsToTheHostOrder) {
	uint16_t half = 0x1234;
	qn::SwapBytes16(half);
	EXPECT_EQ(half, 0x3412);
	uint32_t word = 0x12345678;
	qn::SwapBytes32(word);
	EXPECT_EQ(word, 0x78563412u);

	const bool little = qn::IsHostLittleEndian() == 1;
	EXPECT_EQ(little, std::endian::native == std::endian::little);
	// The values are copied from fixed bytes, so the raw integers differ between hosts while the
	// expected results do not. On a little-endian host raw32 is 0x04030201: read as LittleEndian
	// it stays as it is, read as BigEndian it is swapped to 0x01020304. A big-endian host swaps in
	// the opposite case.
	const unsigned char stored[4] = {0x01, 0x02, 0x03, 0x04};
	uint32_t raw32;
	uint16_t raw16;
	std::memcpy(&raw32, stored, 4);
	std::memcpy(&raw16, stored, 2);
	EXPECT_EQ(qn::ToHostByteOrder(raw32, qn::ByteOrder::LittleEndian), 0x04030201u);
	EXPECT_EQ(qn::ToHostByteOrder(raw32, qn::ByteOrder::BigEndian), 0x01020304u);
	EXPECT_EQ(qn::ToHostByteOrder(raw16, qn::ByteOrder::LittleEndian), 0x0201);
	EXPECT_EQ(qn::ToHostByteOrder(raw16, qn::ByteOrder::BigEndian), 0x0102);
}

} // namespace
