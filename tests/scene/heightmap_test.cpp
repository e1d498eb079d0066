// Heightmaps: the raw reader with its refusals, the writer, normalisation and the height pyramid.

#include "scene/components/heightmap.h"

#include "files/file_system.h"
#include "files/memory_file_driver.h"
#include "picture/picture.h"
#include "picture/picture_codec.h"
#include "tests/support/scoped_global.h"
#include "tests/support/shader_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace qn {
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HeightPyramid. It makes a failed comparison show the two bounds.
void PrintTo(const HeightPyramid::Cell &c, std::ostream *out) { *out << "{" << c.min << ", " << c.max << "}"; }
} // namespace qn

namespace {

using Cell = qn::HeightPyramid::Cell;

// A memory driver whose files read back only half of what is asked: a file that shrinks while
// it is read.
class HalfReadDriver : public qn::MemoryFileDriver {
public:
	// Only reading is changed; writing and the file size come from the base class. A request for
	// 32 bytes delivers 16, so a size check passes and the read after it falls short.
	int32_t Read(qn::FileHandle &handle, void *buffer, int32_t count) override {
		return MemoryFileDriver::Read(handle, buffer, count / 2);
	}
};

// A codec that takes files starting with "HMAP" as a 3 x 2 Gray16 picture of the bytes after it.
class TagCodec : public qn::PictureCodec {
public:
	// The tag check moves the file position on by 4 bytes even when the file is refused. The 12
	// bytes read afterwards are 3 * 2 samples of 2 bytes.
	bool Load(qn::FileHandle &file, qn::Picture &picture) override {
		char tag[4] = {};
		if (file.Read(tag, 4) != 4 || std::memcmp(tag, "HMAP", 4) != 0)
			return false;
		picture.AllocAs(3, 2, qn::PictureFormat::Gray16);
		return file.Read(picture.GetData(), 12) == 12;
	}
	bool Save(qn::FileHandle &, const qn::Picture &, const std::string &) override { return false; }
	std::string GetName() override { return "tag"; }
	std::vector<std::string> GetExtensions() override { return {"hmap"}; }
};

class Heightmap : public ::testing::Test {
protected:
	// The members are built before this body runs, so both the file system and the driver exist
	// when the prefix is mounted. Names starting with "@half/" then reach the short-reading
	// driver.
	Heightmap() { files().MountPrefix(half_read, "@half/"); }

	qn::FileSystem &files() { return env.files; }
	void Put(const std::string &name, size_t size, char fill = 0) { env.Put(name, std::string(size, fill)); }
	// Writes the samples in the byte order of the machine running the test.
	template <typename T> void PutSamples(const std::string &name, const std::vector<T> &samples) {
		env.Put(name, std::string(reinterpret_cast<const char *>(samples.data()), samples.size() * sizeof(T)));
	}
	// The warnings logged since the last call.
	static std::vector<std::string> Warnings() {
		// Keeps the text after the six characters of "warn: ". This and DebugLines draw on the
		// same log, so a call to either also discards the lines the other would have returned.
		std::vector<std::string> warnings;
		for (const std::string &line : qn_test::ShaderEnvironment::TakeLog())
			if (line.rfind("warn: ", 0) == 0)
				warnings.push_back(line.substr(6));
		return warnings;
	}
	static std::vector<std::string> DebugLines() {
		std::vector<std::string> lines;
		// Lines that mention a picture are left out, so that the exact lists expected below hold
		// only the heightmap's own messages.
		for (const std::string &line : qn_test::ShaderEnvironment::TakeLog())
			if (line.rfind("debug: ", 0) == 0 && line.find("picture") == std::string::npos)
				lines.push_back(line.substr(7));
		return lines;
	}

	qn_test::ShaderEnvironment env;
	std::shared_ptr<HalfReadDriver> half_read = std::make_shared<HalfReadDriver>();
};

// Takes the numbers as text so that each case spells out what the message must show, signs
// included and nothing wrapped.
std::string size_message(const std::string &w, const std::string &h, const std::string &bpp, const std::string &size) {
	return "Invalid terrain heightmap size: width(" + w + ") * height(" + h + ") * bpp(" + bpp + ") / 8 != size(" +
		size + ")";
}

TEST_F(Heightmap, RawReaderRefusesWhatTheFileCannotHold) {
	struct Case {
		const char *what;
		int width, height;
		unsigned bpp;
		size_t file_size;
		std::string warning;
	};
	// The first case needs 1024 * 1024 * 16 / 8 = 2097152 bytes and has one less. 46341 squared is
	// 2147488281, just above 2^31. The 70000 x 1 case has the right file size, so it passes the
	// size check and fails only at the allocation. At 4 x 4 and 24 bits, 48 bytes are needed: with
	// 48 the depth is refused, with 47 the size is.
	const Case cases[] = {
		{"one byte short", 1024, 1024, 16, 2097151, size_message("1024", "1024", "16", "2097151")},
		{"negative sides whose product matches", -1024, -1024, 16, 2097152,
			size_message("-1024", "-1024", "16", "2097152")},
		{"a zero side matches an empty file", 0, 1024, 8, 0, size_message("0", "1024", "8", "0")},
		// 65537 x 65536 wraps to 65536 in 32 bits, 65536 x 65536 to 0.
		{"a product past 2^32 that wraps onto the file", 65537, 65536, 8, 65536,
			size_message("65537", "65536", "8", "65536")},
		{"a product past 2^32 that wraps to zero", 65536, 65536, 8, 0, size_message("65536", "65536", "8", "0")},
		{"a product past 2^31", 46341, 46341, 8, 1024, size_message("46341", "46341", "8", "1024")},
		{"a side a picture cannot hold", 70000, 1, 8, 70000, "Failed to allocate terrain heightmap"},
		{"a depth without format, size matching", 4, 4, 24, 48, "Invalid terrain heightmap bpp (24)"},
		{"a depth without format, size not matching: the size comes first", 4, 4, 24, 47,
			size_message("4", "4", "24", "47")},
		{"depth zero", 4, 4, 0, 0, "Invalid terrain heightmap bpp (0)"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Put("map.raw", c.file_size);
		// Discards what writing the file may have logged, so that the check below sees only the
		// reader's warnings.
		Warnings();
		qn::Picture picture;
		EXPECT_FALSE(qn::LoadRawHeightmap(picture, "map.raw", c.width, c.height, c.bpp));
		// Comparing the whole list also proves that a refusal is reported once, by one check.
		EXPECT_EQ(Warnings(), std::vector<std::string>{c.warning});
	}
}

TEST_F(Heightmap, RawReaderReportsAShortReadAndAMissingFileSilently) {
	qn::Picture picture;
	// Written through the driver directly, without the prefix; the reader opens the same file
	// through the mount as "@half/map.raw".
	auto handle = half_read->Open("map.raw", qn::FileMode::Write);
	ASSERT_TRUE(handle);
	// 32 bytes are exactly 4 * 4 samples of 16 bits, so the size check passes and the halved read
	// is the failure under test.
	handle->Write(std::string(32, 'x').data(), 32);
	// Lets go of the write handle before the file is opened for reading.
	handle.reset();
	Warnings();
	EXPECT_FALSE(qn::LoadRawHeightmap(picture, "@half/map.raw", 4, 4, 16));
	EXPECT_EQ(Warnings(), std::vector<std::string>{"Failed to read terrain heightmap data"});
	EXPECT_EQ(picture.GetFormat(), qn::PictureFormat::None) << "no half-read picture is left behind";

	EXPECT_FALSE(qn::LoadRawHeightmap(picture, "missing.raw", 4, 4, 16));
	// A null path has to end in a plain refusal like the missing file, with no heightmap warning
	// either.
	EXPECT_FALSE(qn::LoadRawHeightmap(picture, nullptr, 4, 4, 16));
	// The file system says it found no file; the reader adds nothing of its own.
	for (const std::string &warning : Warnings())
		EXPECT_EQ(warning.find("heightmap"), std::string::npos) << warning;
}

// Every depth written and read back: the samples, the size and the format of each.
TEST_F(Heightmap, RawFilesRoundTripAtEachDepth) {
	struct Case {
		qn::PictureFormat format;
		unsigned bpp;
	};
	for (const Case c : {Case{qn::PictureFormat::Gray8, 8}, Case{qn::PictureFormat::Gray16, 16},
			 Case{qn::PictureFormat::Gray32F, 32}}) {
		SCOPED_TRACE(c.bpp);
		// The sides differ, so a swapped width and height would show in the checks below.
		qn::Picture written(5, 3, c.format);
		// Fills the picture byte by byte: 11, 48, 85 and so on, wrapping past 255, so that byte 7
		// is 270 - 256 = 14. The factor 37 is odd, so no value repeats within the 60 bytes of the
		// largest picture, and a shifted or swapped byte is noticed.
		for (size_t i = 0; i < written.GetDataSize(); ++i)
			written.GetData()[i] = uint8_t(i * 37 + 11);
		ASSERT_TRUE(qn::SaveRawHeightmap(written, "out.raw"));
		// 15 samples give 15, 30 and 60 bytes: the file holds the samples and no header.
		EXPECT_EQ(files().FileSize("out.raw"), int32_t(15 * c.bpp / 8));
		qn::Picture read;
		ASSERT_TRUE(qn::LoadRawHeightmap(read, "out.raw", 5, 3, c.bpp));
		EXPECT_EQ(read.GetFormat(), c.format);
		EXPECT_EQ(read.GetWidth(), 5);
		EXPECT_EQ(read.GetHeight(), 3);
		EXPECT_EQ(read.data, written.data);
	}
	EXPECT_TRUE(Warnings().empty());
}

TEST_F(Heightmap, WriterRefusesOtherFormatsAndLeavesTheFile) {
	env.Put("keep.raw", "old bytes");
	for (qn::PictureFormat format : {qn::PictureFormat::RGB24, qn::PictureFormat::RGB565, qn::PictureFormat::RGBA32,
			 qn::PictureFormat::None}) {
		qn::Picture picture;
		// For None the picture stays as constructed, which covers a picture that was never
		// allocated.
		if (format != qn::PictureFormat::None)
			picture.AllocAs(2, 2, format);
		EXPECT_FALSE(qn::SaveRawHeightmap(picture, "keep.raw")) << int(format);
	}
	// The old contents survive only if the format is refused before the file is opened for
	// writing.
	EXPECT_EQ(files().FileToString("keep.raw"), "old bytes");
}

// A file a codec reads is the codec's picture, whatever the raw settings say.
TEST_F(Heightmap, PictureCodecsComeBeforeTheRawReader) {
	// Declared before the guard that points the global at it, so the guard is destroyed first and
	// the list outlives its use.
	qn::PictureCodecList codecs;
	const qn_test::ScopedGlobal codecs_swap(qn::g_picture_codecs, &codecs);
	ASSERT_TRUE(qn::RegisterPictureCodec(new TagCodec));
	env.Put("tagged.hmap", std::string("HMAP") + std::string(12, '\x7f'));
	qn::Picture picture;
	// The raw reader would refuse these settings twice over: they ask for 1024 * 1024 * 3 =
	// 3145728 bytes where the file has 16, and a depth of 24 has no format. Success can therefore
	// only come from the codec.
	ASSERT_TRUE(qn::LoadRawHeightmap(picture, "tagged.hmap", 1024, 1024, 24));
	EXPECT_EQ(picture.GetWidth(), 3);
	EXPECT_EQ(picture.GetHeight(), 2);
	EXPECT_EQ(picture.GetFormat(), qn::PictureFormat::Gray16);
	EXPECT_TRUE(Warnings().empty());

	// Refused by the codec: read raw.
	PutSamples<uint16_t>("plain.raw", {1, 2, 3, 4});
	// The codec has read 4 of the 8 bytes by the time it refuses. The raw reader must still see
	// the whole file, since 2 * 2 samples of 16 bits need all 8 bytes.
	ASSERT_TRUE(qn::LoadRawHeightmap(picture, "plain.raw", 2, 2, 16));
	EXPECT_EQ(picture.GetWidth(), 2);
	EXPECT_EQ(picture.GetFormat(), qn::PictureFormat::Gray16);
}

// Copies the bytes into a typed vector instead of casting the picture's pointer, which avoids any
// question of alignment.
template <typename T> std::vector<T> samples_of(const qn::Picture &picture) {
	std::vector<T> samples(picture.GetDataSize() / sizeof(T));
	std::memcpy(samples.data(), picture.GetData(), picture.GetDataSize());
	return samples;
}

// Lays the samples out as a single row. The width is cut to 16 bits, so no more than 65535 samples
// fit.
template <typename T> qn::Picture picture_of(qn::PictureFormat format, const std::vector<T> &samples) {
	qn::Picture picture(uint16_t(samples.size()), 1, format, samples.data());
	return picture;
}

// Each format onto the scale it is read on; no-data samples take the minimum, then become 0.
TEST_F(Heightmap, NormalisationStretchesEachFormatOntoItsScale) {
	DebugLines();
	// The sample 9 is the no-data value and stays out of the range, which is 1000 to 3000. The
	// factor is a whole number, so the top sample becomes 2000 * 32 = 64000 and stops short of
	// 65535.
	qn::Picture gray16 = picture_of<uint16_t>(qn::PictureFormat::Gray16, {1000, 2000, 9, 3000});
	ASSERT_TRUE(qn::NormalizeHeightmap(gray16, 9));
	EXPECT_EQ(samples_of<uint16_t>(gray16), (std::vector<uint16_t>{0, 32000, 0, 64000})) << "factor 65535 / 2000 = 32";
	EXPECT_EQ(DebugLines(), (std::vector<std::string>{"Heightmap range: 1000 to 3000",
								"Heightmap normalization factor: 32", "Heightmap normalized"}));

	// With 0 as no-data the range is 10 to 30; 255 / 20 rounds down to 12, so 20 becomes (20 - 10)
	// * 12 = 120 and 30 becomes 240.
	qn::Picture gray8 = picture_of<uint8_t>(qn::PictureFormat::Gray8, {10, 20, 30, 0});
	ASSERT_TRUE(qn::NormalizeHeightmap(gray8, 0));
	EXPECT_EQ(samples_of<uint8_t>(gray8), (std::vector<uint8_t>{0, 120, 240, 0})) << "factor 255 / 20 = 12";

	// The values are binary fractions, so the results are exact and can be compared without a
	// tolerance: (0.3125 - 0.25) * 2 = 0.125. The zero is no-data.
	qn::Picture gray32 = picture_of<float>(qn::PictureFormat::Gray32F, {0.25f, 0.5f, 0.f, 0.75f, 0.3125f});
	DebugLines();
	ASSERT_TRUE(qn::NormalizeHeightmap(gray32, 0));
	EXPECT_EQ(samples_of<float>(gray32), (std::vector<float>{0.f, 0.5f, 0.f, 1.f, 0.125f}));
	EXPECT_EQ(DebugLines(), (std::vector<std::string>{"Heightmap range: 0.250000 to 0.750000",
								"Heightmap normalization factor: 2.000000", "Heightmap normalized"}));

	qn::Picture colour(2, 2, qn::PictureFormat::RGB24);
	EXPECT_FALSE(qn::NormalizeHeightmap(colour, 0));
}

// All samples equal, or none but no-data: zero everywhere, never a division by zero.
TEST_F(Heightmap, FlatHeightmapsNormaliseToZero) {
	qn::Picture gray16 = picture_of<uint16_t>(qn::PictureFormat::Gray16, {500, 500, 500});
	EXPECT_TRUE(qn::NormalizeHeightmap(gray16, 0));
	EXPECT_EQ(samples_of<uint16_t>(gray16), (std::vector<uint16_t>{0, 0, 0}));

	// Only 7 is a real sample. The two no-data samples take it as the minimum, which leaves a
	// range of zero.
	qn::Picture gray8 = picture_of<uint8_t>(qn::PictureFormat::Gray8, {7, 255, 255});
	EXPECT_TRUE(qn::NormalizeHeightmap(gray8, 255));
	EXPECT_EQ(samples_of<uint8_t>(gray8), (std::vector<uint8_t>{0, 0, 0}));

	qn::Picture gray32 = picture_of<float>(qn::PictureFormat::Gray32F, {3.f, 3.f});
	EXPECT_TRUE(qn::NormalizeHeightmap(gray32, 0));
	EXPECT_EQ(samples_of<float>(gray32), (std::vector<float>{0.f, 0.f}));

	qn::Picture no_data = picture_of<uint16_t>(qn::PictureFormat::Gray16, {4, 4});
	EXPECT_TRUE(qn::NormalizeHeightmap(no_data, 4));
	EXPECT_EQ(samples_of<uint16_t>(no_data), (std::vector<uint16_t>{0, 0}));

	qn::Picture empty;
	// Zero sides but a valid format, so this tests the lack of samples and not the refusal of a
	// format.
	empty.AllocAs(0, 0, qn::PictureFormat::Gray16);
	EXPECT_TRUE(qn::NormalizeHeightmap(empty, 0)) << "no samples at all";
}

// The finest level's cell (x, y).
Cell finest(const qn::HeightPyramid &pyramid, int x, int y) {
	return pyramid.levels.back()[size_t(y) * size_t(pyramid.resolution) + size_t(x)];
}

TEST_F(Heightmap, PyramidOfATinyHeightmapCarriesSamplesInFourCells) {
	const uint8_t samples[] = {0, 255, 128, 64};
	const qn::Picture picture(2, 2, qn::PictureFormat::Gray8, samples);
	qn::HeightPyramid pyramid;
	pyramid.Build(picture, 256);
	// 256 is 2^8, so the levels run from 1 x 1 at index 0 to 256 x 256 at index 8, with four times
	// the cells at each step.
	ASSERT_EQ(pyramid.levels.size(), 9u);
	for (int level = 0; level < 9; ++level)
		EXPECT_EQ(pyramid.levels[size_t(level)].size(), size_t(1) << (2 * level));

	// A cell without samples has its minimum above its maximum. Taking the minimum and maximum
	// with such a cell leaves the other cell's bounds as they are, so coarser levels ignore it.
	const Cell empty{65535, 0};
	int carrying = 0;
	for (int y = 0; y < 256; ++y)
		for (int x = 0; x < 256; ++x)
			if (!(finest(pyramid, x, y) == empty))
				++carrying;
	EXPECT_EQ(carrying, 4);
	// A cell x starts at column x * 2 / 256, rounded down, and ends before that of x + 1. Cell 127
	// spans 0 to 1 and holds column 0, cell 255 holds column 1, and the cells between span
	// nothing. Eight-bit samples are widened by 257, so that 255 becomes 65535.
	EXPECT_EQ(finest(pyramid, 127, 127), (Cell{0, 0}));
	EXPECT_EQ(finest(pyramid, 255, 127), (Cell{65535, 65535}));
	EXPECT_EQ(finest(pyramid, 127, 255), (Cell{128 * 257, 128 * 257}));
	EXPECT_EQ(finest(pyramid, 255, 255), (Cell{64 * 257, 64 * 257}));
	EXPECT_EQ(finest(pyramid, 0, 0), empty);
	EXPECT_EQ(pyramid.levels[0][0], (Cell{0, 65535}));
	// Level 1 (2 x 2): each quarter holds one sample.
	EXPECT_EQ(pyramid.levels[1], (std::vector<Cell>{{0, 0}, {65535, 65535}, {32896, 32896}, {16448, 16448}}));
}

// A 256 x 256 ramp: the finest cells hold one sample each, x * 256 + y.
qn::Picture ramp() {
	// Each of the 65536 values occurs once, so an expected range tells which cells it came from.
	// The last one, 255 * 256 + 255 = 65535, still fits.
	std::vector<uint16_t> samples(256 * 256);
	for (int y = 0; y < 256; ++y)
		for (int x = 0; x < 256; ++x)
			samples[size_t(y) * 256 + size_t(x)] = uint16_t(x * 256 + y);
	return qn::Picture(256, 256, qn::PictureFormat::Gray16, samples.data());
}

TEST_F(Heightmap, RangeQueriesAnswerFromTheFinestLevelHoldingBothCorners) {
	qn::HeightPyramid pyramid;
	pyramid.Build(ramp(), 256);
	struct Case {
		const char *what;
		qn::Vector2 uv0, uv1;
		Cell range;
	};
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// 0.5 * 256 = 128 and 0.501 * 256 = 128.3 fall into the same finest column, and rows 64.0 and
	// 64.5 into the same row. Corners 0.01 and 0.2 part at 8 x 8 (cells 0 and 1) but share cell 0
	// at 4 x 4, which covers samples 0 to 63 each way. Straddling the middle on a single axis is
	// enough to fall back to the top level.
	const Case cases[] = {
		{"one finest cell", {0.5f, 0.25f}, {0.501f, 0.252f}, {128 * 256 + 64, 128 * 256 + 64}},
		{"one cell of the 4 x 4 level", {0.01f, 0.01f}, {0.2f, 0.2f}, {0, 63 * 256 + 63}},
		{"across the middle: only the 1 x 1 level holds both", {0.49f, 0.49f}, {0.51f, 0.51f}, {0, 65535}},
		{"across the middle on one axis", {0.76f, 0.49f}, {0.99f, 0.51f}, {0, 65535}},
		{"corners outside go to the border cells", {-3.f, -3.f}, {-0.5f, -1.f}, {0, 0}},
		{"beyond the far border", {1.f, 1.f}, {7.f, 1.5f}, {65535, 65535}},
		{"not a number goes to the first cell", {nan, nan}, {0.f, 0.f}, {0, 0}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(pyramid.GetRange(c.uv0, c.uv1), c.range);
	}
	EXPECT_EQ(qn::HeightPyramid().GetRange({0.f, 0.f}, {1.f, 1.f}), (Cell{0, 0})) << "empty pyramid";
}

// Each channel kind read from the first channel; floats held to 0 .. 1; other formats {0, 0}.
TEST_F(Heightmap, PyramidReadsTheFirstChannelOfEachFormat) {
	struct Case {
		qn::PictureFormat format;
		std::vector<uint8_t> pixel; // one pixel, repeated
		Cell cell;
	};
	// Appends the bytes of each argument in turn. The argument's type sets how many: uint8_t(2)
	// adds one byte, a bare 2 would add those of an int, so the cases spell out each type.
	auto bytes = [](auto... values) {
		std::vector<uint8_t> out;
		(
			[&](auto v) {
				const auto *p = reinterpret_cast<const uint8_t *>(&v);
				out.insert(out.end(), p, p + sizeof(v));
			}(values),
			...);
		return out;
	};
	// The other channels hold values different from the first, so reading the wrong one would
	// show. Eight bits widen by 257 (2 becomes 514), and 0.5 * 65535 = 32767.5 is cut to 32767.
	// BGRA32 gives {0, 0} although its first byte is 200.
	const Case cases[] = {
		{qn::PictureFormat::RGB24, bytes(uint8_t(2), uint8_t(9), uint8_t(9)), {514, 514}},
		{qn::PictureFormat::RGBA32, bytes(uint8_t(255), uint8_t(0), uint8_t(0), uint8_t(0)), {65535, 65535}},
		{qn::PictureFormat::RGB48, bytes(uint16_t(1234), uint16_t(9), uint16_t(9)), {1234, 1234}},
		{qn::PictureFormat::RGBA64, bytes(uint16_t(77), uint16_t(9), uint16_t(9), uint16_t(9)), {77, 77}},
		{qn::PictureFormat::RGB96F, bytes(0.5f, 9.f, 9.f), {32767, 32767}},
		{qn::PictureFormat::RGBA128F, bytes(1.5f, 0.f, 0.f, 0.f), {65535, 65535}},
		{qn::PictureFormat::Gray32F, bytes(-2.f), {0, 0}},
		{qn::PictureFormat::Gray32F, bytes(std::numeric_limits<float>::quiet_NaN()), {0, 0}},
		{qn::PictureFormat::RGB565, bytes(uint16_t(0xFFFF)), {0, 0}},
		{qn::PictureFormat::BGRA32, bytes(uint8_t(200), uint8_t(1), uint8_t(1), uint8_t(1)), {0, 0}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(int(c.format));
		qn::Picture picture(4, 4, c.format);
		// Checks the pixel bytes against the format's own size before the loop below copies 16 of
		// them into the picture.
		ASSERT_EQ(picture.GetDataSize(), 16 * c.pixel.size());
		for (size_t i = 0; i < 16; ++i)
			std::memcpy(picture.GetData() + i * c.pixel.size(), c.pixel.data(), c.pixel.size());
		qn::HeightPyramid pyramid;
		// Each of the four cells covers 2 x 2 equal pixels, so its minimum and maximum are the
		// same and the top level repeats them.
		pyramid.Build(picture, 2);
		ASSERT_EQ(pyramid.levels.size(), 2u);
		EXPECT_EQ(pyramid.levels[1], std::vector<Cell>(4, c.cell));
		EXPECT_EQ(pyramid.levels[0][0], c.cell);
	}
}

// Larger pictures than the finest level: each cell spans several pixels; odd resolutions and
// none at all are taken without reading outside a level.
TEST_F(Heightmap, PyramidCellsSpanPixelsAndOddResolutionsHold) {
	std::vector<uint16_t> samples(1024 * 1000);
	// The product scatters the samples but gives the same ones on each run. Neighbours differ, so
	// a cell that took in a wrong row or column would be likely to show other bounds.
	for (size_t i = 0; i < samples.size(); ++i)
		samples[i] = uint16_t((i * 2654435761u) >> 16);
	const qn::Picture picture(1024, 1000, qn::PictureFormat::Gray16, samples.data());
	qn::HeightPyramid pyramid;
	pyramid.Build(picture, 256);
	// Cell (10, 20) spans columns 40 .. 43 and rows 78 .. 81 (20 * 1000 / 256 = 78, 21 * 1000 / 256 = 82).
	Cell expected{65535, 0};
	// Works out the same 16 samples by hand, starting from an empty cell so that the first sample
	// sets both bounds.
	for (int y = 78; y < 82; ++y)
		for (int x = 40; x < 44; ++x) {
			expected.min = std::min(expected.min, samples[size_t(y) * 1024 + size_t(x)]);
			expected.max = std::max(expected.max, samples[size_t(y) * 1024 + size_t(x)]);
		}
	EXPECT_EQ(finest(pyramid, 10, 20), expected);
	const auto [lowest, highest] = std::minmax_element(samples.begin(), samples.end());
	EXPECT_EQ(pyramid.levels[0][0], (Cell{*lowest, *highest}));

	// Resolution 1 is the smallest case: the finest level and the top level are then the same one.
	for (int resolution : {3, 5, 7, 1}) {
		SCOPED_TRACE(resolution);
		pyramid.Build(picture, resolution);
		ASSERT_FALSE(pyramid.levels.empty());
		EXPECT_EQ(pyramid.levels.back().size(), size_t(resolution * resolution));
		EXPECT_EQ(pyramid.levels[0].size(), 1u);
		EXPECT_EQ(pyramid.GetRange({0.f, 0.f}, {1.f, 1.f}), (Cell{*lowest, *highest})) << "every level covers it all";
	}
	// The pyramid still holds the levels of the last build here, so a resolution of zero or less
	// must clear them and not just return.
	pyramid.Build(picture, 0);
	EXPECT_TRUE(pyramid.levels.empty());
	EXPECT_EQ(pyramid.GetRange({0.f, 0.f}, {0.f, 0.f}), (Cell{0, 0}));
	pyramid.Build(picture, -8);
	EXPECT_TRUE(pyramid.levels.empty());
}

} // namespace
