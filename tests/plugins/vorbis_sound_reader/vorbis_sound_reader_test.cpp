/*
 * Encodes tones to Ogg Vorbis in memory, writes them out through the test host and checks what the
 * plugin's stream gives back against two independent decodes: stb_vorbis's own one-call decode for
 * exact equality, and libvorbisfile for closeness on multichannel streams. Two lazily built
 * fixtures are shared by the tests, so a test that needs damaged bytes works on a copy. A typical
 * test opens a stream, pulls frames while the state says data is available, then compares samples,
 * time stamps and the final state. Some tests cast to the concrete stream type to read or set its
 * internal fields.
 */
#include "plugins/vorbis_sound_reader/vorbis_sound_reader.h"

#include "foundation/format.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/audio_plugin_host.h"

#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using qn_test::contains;

// A file encoded once per test program, and stb_vorbis's own decode of it as the reference.
struct OggFixture {
	// The decode returns the number of samples per channel, so the interleaved array holds count
	// times channels values. A failed decode leaves samples empty and a zero or negative count in
	// frames, which the tests can assert on.
	OggFixture(int channels, long rate, double seconds) : bytes(qn_test::encode_ogg_vorbis(channels, rate, seconds)) {
		short *output = nullptr;
		int decoded_channels = 0;
		int decoded_rate = 0;
		const int count = stb_vorbis_decode_memory(
			reinterpret_cast<const unsigned char *>(bytes.data()), int(bytes.size()), &decoded_channels, &decoded_rate, &output);
		if (count > 0 && output)
			samples.assign(output, output + size_t(count) * size_t(decoded_channels));
		// stb_vorbis allocates the output with malloc, so the caller frees it; if nothing was
		// allocated the pointer is still null and free does nothing.
		std::free(output);
		frames = count;
	}
	std::vector<char> bytes;
	std::vector<int16_t> samples; // interleaved
	int frames = 0;               // samples per channel
};

// Built on the first call and kept until the program ends, so references to it stay valid and its
// address can identify it. Twelve seconds at 44100 Hz is nominally 529200 samples per channel.
const OggFixture &stereo() {
	static const OggFixture fixture(2, 44100, 12.0);
	return fixture;
}

const OggFixture &mono() {
	static const OggFixture fixture(1, 22050, 3.0);
	return fixture;
}

// The count is in bytes, as the stream reports it, and bytes must hold at least that many: 4096
// bytes become 2048 samples. Copying avoids reading 16-bit values through a char pointer.
std::vector<int16_t> as_samples(const std::vector<char> &bytes, size_t count) {
	std::vector<int16_t> samples(count / 2);
	std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
	return samples;
}

// The reference Vorbis decoder's output (libvorbisfile), interleaved 16-bit samples.
std::vector<int16_t> reference_decode(const std::vector<char> &bytes) {
	// Holds a reference to the encoded bytes and a read position, so the vector must outlive the
	// decode.
	struct Source {
		const std::vector<char> &bytes;
		size_t at = 0;
	} source{bytes};
	// With the seek callback left null, libvorbisfile treats the source as a plain forward stream;
	// the null close callback means there is nothing to close.
	ov_callbacks callbacks = {};
	// Follows the fread contract: the result counts items, not bytes, and 0 at the end of the
	// vector tells the library that the data is over. The take is clamped to what remains, so the
	// copy stays inside the vector.
	callbacks.read_func = [](void *to, size_t size, size_t count, void *from) -> size_t {
		auto &in = *static_cast<Source *>(from);
		const size_t take = std::min(size * count, in.bytes.size() - in.at);
		std::memcpy(to, in.bytes.data() + in.at, take);
		in.at += take;
		return size ? take / size : 0;
	};
	OggVorbis_File file;
	std::vector<int16_t> samples;
	// After a failed open the library has already released what it set up, so no ov_clear is
	// needed; the caller sees an empty result.
	if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) != 0)
		return samples;
	char block[8192];
	int section = 0;
	long count = 0;
	// The arguments ask for little-endian, 2-byte, signed samples. The result is in bytes, 0 at
	// the end and negative on an error; both stop the loop, so an error would show up as a shorter
	// reference.
	while ((count = ov_read(&file, block, sizeof block, 0, 2, 1, &section)) > 0)
		samples.insert(samples.end(), reinterpret_cast<int16_t *>(block), reinterpret_cast<int16_t *>(block + count));
	ov_clear(&file);
	return samples;
}

class VorbisSoundReader : public qn_test::AudioCodecPluginTest {
protected:
	VorbisSoundReader() : AudioCodecPluginTest(QN_TEST_PLUGIN_FILE, "STB") {}
};

TEST_F(VorbisSoundReader, PluginDescribesItselfRegistersTheCodecAndTakesItAlongWhenUnloaded) {
	// A fatal assertion inside the helper returns from the helper alone; this wrapper stops the
	// test as well, so the checks below don't run against a plugin that failed to load.
	ASSERT_NO_FATAL_FAILURE(expect_loaded("vorbis_sound", "1.04", "Ogg Vorbis decoder (stb_vorbis.h)", "ogg"));

	EXPECT_FALSE(host.audio_codecs.OpenAudioData("STB", host.missing_file()));
	EXPECT_FALSE(open("noise.ogg", qn_test::pattern_bytes(5000)));

	// The codec entry must leave the registry together with the library, or the registry would
	// keep a pointer into unloaded code. The two opens above gave no stream, so nothing from them
	// outlives the plugin.
	qn::UnloadPlugins();
	EXPECT_TRUE(host.audio_codecs.codecs.empty());
	EXPECT_FALSE(qn_test::AudioPluginHost::library_loaded(plugin_file));
}

TEST_F(VorbisSoundReader, DecodesTheSameSamplesAsStbVorbisWithTimeStamps) {
	const struct {
		const char *name;
		const OggFixture &fixture;
		int channels;
		uint32_t rate;
	} cases[] = {{"stereo.ogg", stereo(), 2, 44100}, {"mono.ogg", mono(), 1, 22050}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		ASSERT_GT(c.fixture.frames, 0);
		auto stream = open(c.name, c.fixture.bytes);
		ASSERT_TRUE(stream);
		const auto &lines = log;
		EXPECT_TRUE(contains(lines, qn::format("debug: Vorbis '%1' - %2hz 16bit %3 channel(s)").arg(path).arg(c.rate).arg(c.channels).str()));
		// The cast holds because the stream came from this plugin's codec; the reference is valid
		// until stream is reassigned below.
		auto &data = static_cast<qn::VorbisSoundData &>(*stream);
		EXPECT_TRUE(contains(lines, qn::format("debug:     Max frame size = %1").arg(data.info.max_frame_size).str()));
		const qn::AudioFormat format = stream->GetFormat();
		EXPECT_EQ(format.encoding, 0);
		EXPECT_EQ(format.channels, c.channels);
		EXPECT_EQ(format.rate, c.rate);
		EXPECT_EQ(format.bits, 16);
		// Two bytes per sample would need half of this. For stereo with a maximum frame of 1024
		// samples the size is 2 * 1024 * 4 = 8192 bytes.
		EXPECT_EQ(stream->GetFrameSize(), c.channels * data.info.max_frame_size * 4);
		// This size is an estimate from the compressed length, not the decoded length: a 1000-byte
		// file reports 16000.
		EXPECT_EQ(stream->GetDataSize(), int32_t(c.fixture.bytes.size() * 16));

		// Frame by frame: each time stamp is the sample offset after the frame.
		std::vector<char> frame(size_t(stream->GetFrameSize()));
		std::vector<int16_t> decoded;
		int64_t previous = -1;
		// The loop follows the state rather than the byte count, since a frame may give 0 bytes
		// while more data is still to come.
		while (stream->GetState() == qn::AudioData::DataAvailable) {
			int64_t time = -1;
			const int32_t count = stream->GetFrame(frame.data(), &time);
			ASSERT_LE(count, stream->GetFrameSize());
			if (count == 0)
				continue;
			const auto samples = as_samples(frame, size_t(count));
			decoded.insert(decoded.end(), samples.begin(), samples.end());
			// Multiplying before dividing keeps the precision, and the result is rounded down.
			// After 1024 samples per channel at 44100 Hz the stamp is 1024 * 1000000000 / 44100 =
			// 23219954 ns.
			EXPECT_EQ(time, int64_t(decoded.size() / size_t(c.channels)) * 1000000000 / c.rate);
			EXPECT_GT(time, previous);
			previous = time;
		}
		EXPECT_EQ(stream->GetState(), qn::AudioData::Ended);
		EXPECT_TRUE(decoded == c.fixture.samples) << decoded.size() << " samples, expected " << c.fixture.samples.size();

		// The whole stream to memory, through a fresh stream.
		stream = open(c.name, c.fixture.bytes);
		ASSERT_TRUE(stream);
		std::vector<char> memory;
		// The first stream has been read to its end, hence the new one. The result is a byte
		// count, twice the number of interleaved samples.
		const int64_t written = qn::DecodeAudioDataToMemory(stream, memory);
		EXPECT_EQ(written, int64_t(c.fixture.samples.size() * 2));
		EXPECT_TRUE(as_samples(memory, size_t(written)) == c.fixture.samples);
	}
}

// Streams that code several channels together (5.1 and 7.1 through one residue of type 2 over
// the coupled channels) against the reference decoder, per channel; stereo as the control.
TEST_F(VorbisSoundReader, MultichannelStreamsDecodeAsTheReferenceDecoder) {
	const struct {
		int channels;
		long rate;
		float quality;
	} cases[] = {{2, 44100, 0.3f}, {6, 48000, 0.3f}, {6, 44100, 1.0f}, {8, 48000, 0.3f}};
	for (const auto &c : cases) {
		SCOPED_TRACE(qn::format("%1 channels at %2 Hz").arg(c.channels).arg(int32_t(c.rate)).str());
		const std::vector<char> bytes = qn_test::encode_ogg_vorbis(c.channels, c.rate, 2.0, c.quality);
		const std::vector<int16_t> reference = reference_decode(bytes);
		ASSERT_FALSE(reference.empty());
		auto stream = open("channels.ogg", bytes);
		ASSERT_TRUE(stream);
		ASSERT_EQ(stream->GetFormat().channels, c.channels);
		std::vector<char> memory;
		const int64_t written = qn::DecodeAudioDataToMemory(stream, memory);
		// A negative result would turn into a huge size_t, so it is raised to 0 and shows up as a
		// size mismatch instead.
		const std::vector<int16_t> decoded = as_samples(memory, size_t(std::max<int64_t>(written, 0)));
		EXPECT_EQ(decoded.size(), reference.size());
		// The size check above doesn't stop the test, so the comparison is limited to the part
		// both decodes have.
		const size_t count = std::min(decoded.size(), reference.size());
		for (int channel = 0; channel < c.channels; ++channel) {
			double signal = 0;
			double noise = 0;
			int largest = 0;
			// Walks one channel of the interleaved data: channel 2 of 6 visits indices 2, 8, 14
			// and so on. Measuring channels apart keeps a single wrong or swapped channel from
			// being averaged away by the good ones.
			for (size_t i = size_t(channel); i < count; i += size_t(c.channels)) {
				const double difference = double(decoded[i]) - double(reference[i]);
				signal += double(reference[i]) * double(reference[i]);
				noise += difference * difference;
				largest = std::max(largest, int(std::abs(difference)));
			}
			// The noise is held at 1 or more so that identical decodes don't divide by zero. 80 dB
			// means the error power is a hundred-millionth of the signal's: a signal of RMS 10000
			// may have an error of RMS 1.
			const double snr = 10 * std::log10(signal / std::max(noise, 1.0));
			EXPECT_GT(snr, 80.0) << "channel " << channel;
			// The ratio alone could hide a lone click in a long signal, so the worst single sample
			// is bounded too.
			EXPECT_LE(largest, 2) << "channel " << channel;
		}
	}
}

// The decoder lives in memory the stream owns; a setup too large for the first size still opens
// (the memory grows) and decodes.
TEST_F(VorbisSoundReader, TheDecoderLivesInTheStreamsMemory) {
	// Six channels at the highest quality need about 775 KB.
	const std::vector<char> large_setup = qn_test::encode_ogg_vorbis(6, 44100, 0.5, 1.0f);
	auto stream = open("large_setup.ogg", large_setup);
	ASSERT_TRUE(stream);
	auto &data = static_cast<qn::VorbisSoundData &>(*stream);
	// Being larger than the first size shows that the memory did grow, so this input really takes
	// the retry path.
	EXPECT_GT(data.decoder_memory_size, qn::VorbisSoundData::kFirstDecoderMemory);
	const char *memory = data.decoder_memory.get();
	const char *decoder = reinterpret_cast<const char *>(data.decoder);
	// The decoder object itself must lie within the owned block; one allocated elsewhere would
	// fall outside this half-open range.
	EXPECT_TRUE(decoder >= memory && decoder < memory + data.decoder_memory_size);
	std::vector<char> decoded;
	EXPECT_GT(qn::DecodeAudioDataToMemory(stream, decoded), 0);
}

// Setup headers spoiled byte by byte over their codebooks: many make the decoder give up part-way
// through its set-up, some after it asked for large codebooks; what it allocated before giving up
// must go with the stream. Only the leak checker of an address-sanitizer build sees it.
TEST_F(VorbisSoundReader, DamagedSetupHeadersLeaveNoAllocationBehind) {
#if !defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "needs the leak checker of an address-sanitizer build";
#else
	const OggFixture &fixture = mono();
	// An intact stream is opened first to learn from its used field how many bytes the headers
	// take.
	auto whole = open("whole.ogg", fixture.bytes);
	ASSERT_TRUE(whole);
	std::vector<char> headers(fixture.bytes.begin(), fixture.bytes.begin() + static_cast<qn::VorbisSoundData &>(*whole).used);
	whole.reset();
	// A Vorbis setup header starts with packet type 5 and the word "vorbis", seven bytes in all.
	const std::string setup_packet("\x05vorbis", 7);
	const auto setup = std::search(headers.begin(), headers.end(), setup_packet.begin(), setup_packet.end());
	ASSERT_NE(setup, headers.end());
	// Offset of the first byte after that mark, where the codebook data begins.
	const size_t codebooks = size_t(setup - headers.begin()) + setup_packet.size();
	const std::string path = host.write_file("spoiled.ogg", headers);
	int failed = 0;
	for (size_t at = codebooks; at < codebooks + 512 && at < headers.size(); ++at) {
		// Inverting twice restores the byte, so each written file differs from the good headers in
		// one byte: 0x2A goes out as 0xD5 and is 0x2A again before the next round.
		headers[at] = char(~headers[at]);
		host.write_file("spoiled.ogg", headers);
		headers[at] = char(~headers[at]);
		// A local object, destroyed at the end of each round even when Open failed, so what it
		// still owns is released before the leak check.
		qn::VorbisSoundData stream;
		failed += stream.Open(path) ? 0 : 1;
	}
	// Guards the test itself: if nearly every spoiled file opened, the give-up paths would hardly
	// be exercised and a leak-free result would mean little.
	EXPECT_GT(failed, 16);
	// This form of the check returns nonzero when it finds leaks and lets the program go on, so
	// the result can be reported as a normal test failure.
	EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

TEST_F(VorbisSoundReader, SeekResumesAtTheTargetSample) {
	// Times, the sample each must resume at (a target below 1024 samples starts over).
	const struct {
		const OggFixture &fixture;
		int64_t time;
		// Time times rate, rounded down: 2990000000 ns at 22050 Hz is 65929.5, so 65929. 20000000
		// ns at 44100 Hz is 882, below 1024, so 0. Negative times also give 0.
		int64_t sample;
	} cases[] = {
		{stereo(), 10000000000, 441000}, {stereo(), 0, 0}, {stereo(), 20000000, 0}, {stereo(), 50000000, 2205},
		{stereo(), 1000000000, 44100}, {stereo(), 5500000000, 242550}, {stereo(), 250000000, 11025},
		{stereo(), 11990000000, 528759}, {stereo(), -3000000000, 0}, {stereo(), 1500000000, 66150},
		{mono(), 2000000000, 44100}, {mono(), 100000000, 2205}, {mono(), 2990000000, 65929}, {mono(), 40000000, 0},
	};
	std::shared_ptr<qn::AudioData> stream;
	const OggFixture *opened = nullptr;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.time);
		const OggFixture &fixture = c.fixture;
		// Consecutive cases on one fixture keep the same stream, so seeks go both forwards and
		// backwards from wherever the previous case stopped reading.
		if (opened != &fixture) {
			stream = open("seek.ogg", fixture.bytes);
			ASSERT_TRUE(stream);
			opened = &fixture;
		}
		const int channels = stream->GetFormat().channels;
		std::vector<char> frame(size_t(stream->GetFrameSize()));
		ASSERT_TRUE(stream->Seek(c.time));
		ASSERT_EQ(stream->GetState(), qn::AudioData::DataAvailable);
		// The next two frames with samples continue the reference from the target on (from the
		// start, the first frame gives none).
		int64_t at = c.sample;
		// Near the end there may be no second frame: from sample 528759 about 441 samples are
		// left, which one frame can use up.
		for (int n = 0; n < 2 && at < fixture.frames; ++n) {
			int32_t count = 0;
			// Frames without samples are passed over, but the tries are bounded so that a stream
			// giving nothing fails the test instead of hanging it.
			for (int tries = 0; tries < 3 && count == 0; ++tries)
				count = stream->GetFrame(frame.data(), nullptr);
			ASSERT_GT(count, 0);
			const auto samples = as_samples(frame, size_t(count));
			// Must come before the comparison, which would otherwise read past the end of the
			// reference.
			ASSERT_LE(size_t(at * channels) + samples.size(), fixture.samples.size());
			EXPECT_TRUE(std::equal(samples.begin(), samples.end(), fixture.samples.begin() + at * channels)) << "frame " << n;
			at += int64_t(samples.size()) / channels;
		}
	}
}

TEST_F(VorbisSoundReader, SeekPastTheLastSampleEndsTheStream) {
	auto stream = open("end.ogg", stereo().bytes);
	ASSERT_TRUE(stream);
	std::vector<char> frame(size_t(stream->GetFrameSize()));
	// The first time is the nominal end of the fixture itself. INT64_MAX checks that turning a
	// time into a sample position copes with values whose product with the rate doesn't fit in 64
	// bits.
	for (const int64_t time : {int64_t(12000000000), int64_t(30000000000), INT64_MAX}) {
		SCOPED_TRACE(time);
		EXPECT_TRUE(stream->Seek(time));
		EXPECT_EQ(stream->GetState(), qn::AudioData::Ended);
		EXPECT_EQ(stream->GetFrame(frame.data(), nullptr), 0);
	}
	// And back to the start.
	ASSERT_TRUE(stream->Seek(0));
	EXPECT_EQ(stream->GetState(), qn::AudioData::DataAvailable);
	std::vector<char> rest;
	// The full byte count shows that the ended state was left completely and nothing is skipped
	// after the return to the start.
	EXPECT_EQ(qn::DecodeAudioDataToMemory(stream, rest), int64_t(stereo().samples.size() * 2));
}

TEST_F(VorbisSoundReader, ASkipLongerThanTheNextFrameDropsThatFrame) {
	auto stream = open("skip.ogg", mono().bytes);
	ASSERT_TRUE(stream);
	auto &data = static_cast<qn::VorbisSoundData &>(*stream);
	std::vector<char> frame(size_t(stream->GetFrameSize()));
	// Past the first frames, which give no samples.
	while (stream->GetFrame(frame.data(), nullptr) == 0)
		ASSERT_EQ(stream->GetState(), qn::AudioData::DataAvailable);
	// Set directly to more samples than a Vorbis frame can hold. The frame is dropped whole and
	// the rest of the skip is cleared rather than carried over, so the call after it delivers
	// samples again.
	data.skip = 100000;
	EXPECT_EQ(stream->GetFrame(frame.data(), nullptr), 0);
	EXPECT_EQ(data.skip, 0);
	EXPECT_GT(stream->GetFrame(frame.data(), nullptr), 0);
}

TEST_F(VorbisSoundReader, HeadersPastTheFirstBufferAreRefused) {
	const std::vector<char> long_headers = qn_test::encode_ogg_vorbis(2, 44100, 0.5, 0.3f, 20000);
	// stb_vorbis itself reads the file whole.
	int channels = 0, rate = 0;
	short *output = nullptr;
	// Shows that the file is decodable, so the refusal below comes from the reader's own limit on
	// headers and not from a bad file.
	EXPECT_GT(stb_vorbis_decode_memory(reinterpret_cast<const unsigned char *>(long_headers.data()), int(long_headers.size()),
				  &channels, &rate, &output),
		0);
	std::free(output);
	EXPECT_FALSE(open("long_headers.ogg", long_headers));
}

TEST_F(VorbisSoundReader, CommentHeadersWhoseLengthsRunPastTheirPacketAreRefused) {
	const std::vector<char> &good = mono().bytes;
	const auto fits = [](const std::vector<char> &bytes) {
		return qn::VorbisCommentHeaderFits(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
	};
	// The untouched file must pass, or the refusals below would prove nothing.
	ASSERT_TRUE(fits(good));
	// The comment packet: type 3, "vorbis", vendor length and text, comment count, then each
	// comment's length and text (the encoder writes one, "TITLE=Quenor test tone").
	const std::string marker = std::string("\x03") + "vorbis";
	// The string is built from iterators, so zero bytes in the file don't cut the search short.
	const size_t packet = std::string(good.begin(), good.end()).find(marker);
	ASSERT_NE(packet, std::string::npos);
	const size_t vendor_at = packet + 7;
	uint32_t vendor = 0;
	std::memcpy(&vendor, good.data() + vendor_at, 4);
	// With a vendor text of 10 bytes the count sits 14 bytes after vendor_at and the first comment
	// length 18 bytes after it. These plain file offsets hold as long as no Ogg page boundary
	// falls between the fields.
	const size_t count_at = vendor_at + 4 + vendor;
	const size_t first_length_at = count_at + 4;
	// Overwrites four bytes in a copy; the file keeps its length, so just the stated value
	// disagrees with the data.
	const auto with = [&good](size_t at, uint32_t value) {
		std::vector<char> bytes = good;
		std::memcpy(bytes.data() + at, &value, 4);
		return bytes;
	};
	// The values aim at different arithmetic: 0xFFFFFFFF plus 4 wraps to 3 in 32 bits, 0x80000001
	// is negative as a signed int, and 5000 or 100000 are plainly too long without wrapping.
	const struct {
		const char *name;
		std::vector<char> bytes;
	} cases[] = {
		{"vendor_length_wraps", with(vendor_at, 0xFFFFFFFFu)},
		{"vendor_past_packet", with(vendor_at, 100000)},
		{"comment_count_huge", with(count_at, 0x7FFFFFFFu)},
		{"comment_count_negative", with(count_at, 0x80000001u)},
		{"more_comments_than_present", with(count_at, 3)},
		{"comment_length_wraps", with(first_length_at, 0xFFFFFFFFu)},
		{"comment_past_packet", with(first_length_at, 5000)},
		{"headers_cut", std::vector<char>(good.begin(), good.begin() + long(count_at))},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_FALSE(fits(c.bytes));
		EXPECT_FALSE(open(std::string(c.name) + ".ogg", c.bytes));
	}
}

TEST_F(VorbisSoundReader, DamagedFilesEndWithoutLoopingForever) {
	const OggFixture &fixture = stereo();
	std::vector<char> cut(fixture.bytes.begin(), fixture.bytes.begin() + long(fixture.bytes.size() * 2 / 3));
	std::vector<char> garbled = fixture.bytes;
	// A fixed pattern rather than random bytes, so a failure can be repeated. The range lies
	// beyond the headers, since the file is still expected to open.
	for (size_t i = 20000; i < 26000; ++i)
		garbled[i] = char(i * 31);
	std::vector<char> cut_in_last_page(fixture.bytes.begin(), fixture.bytes.end() - 100);
	const struct {
		const char *name;
		const std::vector<char> &bytes;
	} cases[] = {{"cut.ogg", cut}, {"garbled.ogg", garbled}, {"cut_in_last_page.ogg", cut_in_last_page}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		auto stream = open(c.name, c.bytes);
		ASSERT_TRUE(stream);
		std::vector<char> memory;
		const int64_t written = qn::DecodeAudioDataToMemory(stream, memory);
		EXPECT_GT(written, 0);
		// Damage may lose samples but must not produce more than the whole file holds.
		EXPECT_LE(written, int64_t(fixture.samples.size() * 2));
		EXPECT_EQ(stream->GetState(), qn::AudioData::Ended);
		// Seeks from the ended state, with some targets beyond the cut; they need to return and
		// succeed, and where they land is not checked.
		for (const int64_t time : {int64_t(2000000000), int64_t(9000000000), int64_t(11900000000), int64_t(100000)})
			EXPECT_TRUE(stream->Seek(time));
	}
	// Headers and no audio at all.
	auto whole = open("whole.ogg", fixture.bytes);
	ASSERT_TRUE(whole);
	const int32_t header_bytes = static_cast<qn::VorbisSoundData &>(*whole).used;
	auto headers_only = open("headers_only.ogg", std::vector<char>(fixture.bytes.begin(), fixture.bytes.begin() + header_bytes));
	ASSERT_TRUE(headers_only);
	for (const int64_t time : {int64_t(2000000000), int64_t(0), int64_t(100000000000)}) {
		EXPECT_TRUE(headers_only->Seek(time));
		std::vector<char> frame(size_t(headers_only->GetFrameSize()));
		// One read lets the reader discover that no audio follows, after which the state must be
		// Ended whatever the seek target was.
		headers_only->GetFrame(frame.data(), nullptr);
		EXPECT_EQ(headers_only->GetState(), qn::AudioData::Ended);
	}

	// The samples before the cut are the reference's.
	auto stream = open("cut_again.ogg", cut);
	std::vector<char> memory;
	const int64_t written = qn::DecodeAudioDataToMemory(stream, memory);
	// Dividing by 2 turns bytes into samples. The temporary vector lives until the whole
	// expression is done, so its iterator stays valid during the comparison.
	EXPECT_TRUE(std::equal(fixture.samples.begin(), fixture.samples.begin() + written / 2, as_samples(memory, size_t(written)).begin()));
}

TEST_F(VorbisSoundReader, AClosedStreamAnswersItsClosedState) {
	auto stream = open("closed.ogg", mono().bytes);
	ASSERT_TRUE(stream);
	EXPECT_TRUE(contains(host.logged([&] { stream->Close(); }), "debug: Vorbis stream closed"));
	// The frame size is asked for after closing on purpose of the call order here: it must still
	// answer on a closed stream.
	std::vector<char> frame(size_t(stream->GetFrameSize()));
	EXPECT_EQ(stream->GetState(), qn::AudioData::Closed);
	EXPECT_EQ(stream->GetFrame(frame.data(), nullptr), 0);
	EXPECT_FALSE(stream->Seek(1000000000));
	EXPECT_TRUE(host.logged([&] { stream->Close(); }).empty()); // a second close logs nothing

	// A stream that was never opened has no decoder or file behind it, and must still answer these
	// queries.
	qn::VorbisSoundData never;
	EXPECT_EQ(never.GetState(), qn::AudioData::Closed);
	EXPECT_EQ(never.GetDataSize(), 0);
}

} // namespace
