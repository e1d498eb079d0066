/*
 * Checks how a picture's bytes, size, format and renderer change together when it is allocated,
 * assigned, converted, cropped or resized. Successful changes have to leave a renderer that draws
 * into the new bytes. Refused ones have to leave the picture as it was, and several tests check
 * this down to the address of the renderer. Conversions and crops are tables run through small
 * helpers, which compare every byte of the result with the expected one.
 */
#include "picture/picture.h"

#include "tests/picture/picture_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using qn::Color;
using qn::Picture;
using qn::PictureFormat;
using namespace qn_test;

namespace {

// The nearest-neighbour resize test walks this list, so a new format is covered there only once it
// is added here.
constexpr PictureFormat kAllFormats[] = {PictureFormat::Gray8, PictureFormat::Gray16, PictureFormat::Gray32F,
	PictureFormat::RGB555, PictureFormat::RGB565, PictureFormat::RGB24, PictureFormat::BGR24, PictureFormat::RGBA32,
	PictureFormat::BGRA32, PictureFormat::ARGB32, PictureFormat::ABGR32, PictureFormat::RGB48, PictureFormat::BGR48,
	PictureFormat::RGBA64, PictureFormat::BGRA64, PictureFormat::ARGB64, PictureFormat::ABGR64, PictureFormat::RGB96F,
	PictureFormat::BGR96F, PictureFormat::RGBA128F, PictureFormat::BGRA128F, PictureFormat::ARGB128F,
	PictureFormat::ABGR128F};

TEST(PictureFormat, BytesAndChannels) {
	// Both tables are indexed by the numeric value of the format, so they must follow the order of
	// the enum. The last entry has no bytes per pixel but still counts one channel.
	const int bytes[] = {1, 2, 4, 2, 2, 3, 3, 4, 4, 4, 4, 6, 6, 8, 8, 8, 8, 12, 12, 16, 16, 16, 16, 0};
	const int channels[] = {1, 1, 1, 3, 3, 3, 3, 4, 4, 4, 4, 3, 3, 4, 4, 4, 4, 3, 3, 4, 4, 4, 4, 1};
	for (int i = 0; i < 24; ++i) {
		EXPECT_EQ(qn::GetBytesPerPixel(PictureFormat(i)), bytes[i]) << i;
		EXPECT_EQ(qn::GetChannelCount(PictureFormat(i)), channels[i]) << i;
	}
}

TEST(Picture, EmptyPicture) {
	Picture empty;
	EXPECT_EQ(empty.format, PictureFormat::None);
	EXPECT_EQ(empty.width, 0);
	EXPECT_TRUE(empty.data.empty());
	// The renderer pointer is not null even here. A copy of an empty picture gets such a
	// do-nothing renderer as well.
	EXPECT_NE(dynamic_cast<qn::NullAGGRenderer *>(empty.renderer.get()), nullptr);
	const Picture copy(empty);
	EXPECT_EQ(copy.format, PictureFormat::None);
	EXPECT_NE(dynamic_cast<qn::NullAGGRenderer *>(copy.renderer.get()), nullptr);
}

TEST(Picture, ConstructorCopiesExactlyThePictureBytes) {
	// The source is longer than the 2 x 2 x 3 = 12 bytes the picture needs, and the 0xAB tail
	// would show up if more were copied.
	std::vector<uint8_t> source(20, 0xAB);
	for (int i = 0; i < 12; ++i)
		source[i] = uint8_t(i + 1);
	const Picture picture(2, 2, PictureFormat::RGB24, source.data());
	ASSERT_EQ(picture.data.size(), 12u);
	EXPECT_EQ(picture.data, std::vector<uint8_t>(source.begin(), source.begin() + 12));
	EXPECT_EQ(picture.GetStride(), 6);
	// Rows follow each other without padding: 1 x 6 for the row plus 1 x 3 for the column gives
	// offset 9.
	EXPECT_EQ(picture.GetPixelAddress(1, 1), picture.data.data() + 9);
}

TEST(Picture, AllocAsKeepsEverythingForTheSameValues) {
	Picture picture;
	picture.AllocAs(4, 4, PictureFormat::RGBA32);
	picture.SetFillColor({1, 0, 0, 1});
	picture.SetClipRect(1, 1, 2, 2);
	picture.PutPixel(1, 1, {0, 1, 0, 1});
	// The address is kept to show that the second call leaves the same renderer in place and does
	// not build an equal one. That is also why the clip box survives.
	const qn::IPictureRenderer *renderer = picture.renderer.get();
	EXPECT_TRUE(picture.AllocAs(4, 4, PictureFormat::RGBA32));
	EXPECT_EQ(picture.renderer.get(), renderer);
	EXPECT_EQ(picture.renderer->fill_color.r, 1.0);
	EXPECT_EQ(PixelBytes(picture, 1, 1), (std::vector<uint8_t>{0, 255, 0, 255}));
	picture.PutPixel(0, 0, {1, 1, 1, 1}); // still clipped
	EXPECT_EQ(PixelBytes(picture, 0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(Picture, AllocAsWithANewSizeReinterpretsTheBytesAndResetsTheState) {
	Picture picture(4, 4, PictureFormat::RGBA32);
	picture.SetFillColor({1, 0, 0, 1});
	picture.SetPenWidth(3);
	FillPattern(picture);
	const std::vector<uint8_t> before = picture.data;
	// The 64 old bytes stay at the front of the 256 new ones as a plain run of bytes, not as a 4 x
	// 4 corner. What was pixel (0, 1), at offset 16, is now pixel (4, 0). Callers who want the
	// image kept need Crop or Resize.
	picture.AllocAs(8, 8, PictureFormat::RGBA32);
	ASSERT_EQ(picture.data.size(), 256u);
	EXPECT_TRUE(std::equal(before.begin(), before.end(), picture.data.begin()));
	EXPECT_TRUE(std::all_of(picture.data.begin() + 64, picture.data.end(), [](uint8_t b) { return b == 0; }));
	EXPECT_EQ(picture.renderer->fill_color.r, 0.0);
	EXPECT_EQ(picture.renderer->fill_color.a, 1.0);
	EXPECT_EQ(picture.renderer->pen_width, 1.0f);
	// The new renderer reaches the whole new picture.
	picture.PutPixel(7, 7, {1, 1, 1, 1});
	EXPECT_EQ(PixelBytes(picture, 7, 7), (std::vector<uint8_t>{255, 255, 255, 255}));

	// Same size, other format: the bytes are kept and read in the new layout.
	picture.AllocAs(8, 8, PictureFormat::BGRA32);
	EXPECT_TRUE(std::equal(before.begin(), before.end(), picture.data.begin()));
	EXPECT_EQ(picture.GetPixel(7, 7).r, 1.0f);
}

TEST(Picture, AssignmentCopiesBytesAndDrawingStateButNotTheClipBox) {
	Picture source(3, 2, PictureFormat::RGB24);
	FillPattern(source);
	source.SetFillColor({0.25f, 0.5f, 0.75f, 1});
	source.SetPenColor({0, 0, 1, 0.5f});
	source.SetFillMode(0);
	source.SetPenMode(2);
	source.SetPenWidth(4);
	source.SetLineCap(2);
	source.SetLineJoin(3);
	source.SetInnerJoin(0);
	// The clip box is one pixel here, so if it were copied too, the write to (2, 1) further down
	// would be lost.
	source.SetClipRect(0, 0, 0, 0);

	// The target starts with another size and format, so the assignment has to replace its storage
	// and its renderer.
	Picture copy(1, 1, PictureFormat::Gray8);
	copy = source;
	EXPECT_EQ(copy.width, 3);
	EXPECT_EQ(copy.format, PictureFormat::RGB24);
	EXPECT_EQ(copy.data, source.data);
	const auto &a = *copy.renderer, &b = *source.renderer;
	EXPECT_EQ(a.fill_color.g, b.fill_color.g);
	EXPECT_EQ(a.pen_color.a, b.pen_color.a);
	EXPECT_EQ(a.fill_mode, 0);
	EXPECT_EQ(a.pen_mode, 2);
	EXPECT_EQ(a.pen_width, 4.0f);
	EXPECT_EQ(a.line_cap, 2);
	EXPECT_EQ(a.line_join, 3);
	EXPECT_EQ(a.inner_join, 0);
	copy.PutPixel(2, 1, {1, 1, 1, 1}); // the copy's clip box is its whole picture
	EXPECT_EQ(PixelBytes(copy, 2, 1), (std::vector<uint8_t>{255, 255, 255}));

	// Deep copy, and self-assignment keeps everything.
	EXPECT_NE(PixelBytes(source, 2, 1), PixelBytes(copy, 2, 1));
	const std::vector<uint8_t> bytes = source.data;
	// Both sides are the same picture here. An assignment that emptied the target before copying
	// would lose the bytes and the pen width.
	Picture &same = source;
	source = same;
	EXPECT_EQ(source.data, bytes);
	EXPECT_EQ(source.renderer->pen_width, 4.0f);
}

TEST(Picture, ResetEmptiesThePicture) {
	Picture picture(4, 4, PictureFormat::RGBA32);
	picture.Reset();
	EXPECT_EQ(picture.format, PictureFormat::None);
	EXPECT_EQ(picture.width, 0);
	EXPECT_TRUE(picture.data.empty());
	// The 4 x 4 x 4 = 64 bytes of storage stay reserved, so filling the picture again up to that
	// size needs no new memory.
	EXPECT_GE(picture.data.capacity(), 64u);
	picture.PutPixel(0, 0, {1, 1, 1, 1});
	// An empty picture does not even compare equal to itself.
	EXPECT_FALSE(picture.Compare(picture, 1));
}

// One pixel converted: source bytes in, target bytes out.
struct ConversionCase {
	PictureFormat from;
	PictureFormat to;
	std::vector<uint8_t> in;
	std::vector<uint8_t> out;
};

// The whole data vector is compared, so a wrong size fails as well. A refused conversion returns
// from this function and skips the remaining cases.
void ExpectConversions(const std::vector<ConversionCase> &cases) {
	for (const auto &c : cases) {
		Picture picture = PictureOf(1, 1, c.from, c.in);
		ASSERT_TRUE(picture.Convert(c.to)) << FormatName(c.from) << " -> " << FormatName(c.to);
		EXPECT_EQ(picture.format, c.to);
		EXPECT_EQ(picture.data, c.out) << FormatName(c.from) << " -> " << FormatName(c.to);
	}
}

TEST(PictureConvert, EightBitChannelsMoveByMeaning) {
	// One colour in each layout: red 10, green 20, blue 30 and alpha 40. A source without alpha
	// gives 255 in the target, and a target without alpha drops it.
	const std::vector<uint8_t> rgb = {10, 20, 30}, bgr = {30, 20, 10};
	const std::vector<uint8_t> rgba = {10, 20, 30, 40}, bgra = {30, 20, 10, 40}, argb = {40, 10, 20, 30},
		abgr = {40, 30, 20, 10};
	ExpectConversions({
		{PictureFormat::RGB24, PictureFormat::BGR24, rgb, bgr},
		{PictureFormat::BGR24, PictureFormat::RGB24, bgr, rgb},
		{PictureFormat::RGB24, PictureFormat::RGBA32, rgb, {10, 20, 30, 255}},
		{PictureFormat::RGB24, PictureFormat::ARGB32, rgb, {255, 10, 20, 30}},
		{PictureFormat::BGR24, PictureFormat::ABGR32, bgr, {255, 30, 20, 10}},
		{PictureFormat::BGR24, PictureFormat::BGRA32, bgr, {30, 20, 10, 255}},
		{PictureFormat::RGBA32, PictureFormat::BGRA32, rgba, bgra},
		{PictureFormat::RGBA32, PictureFormat::ARGB32, rgba, argb},
		{PictureFormat::RGBA32, PictureFormat::ABGR32, rgba, abgr},
		{PictureFormat::RGBA32, PictureFormat::RGB24, rgba, rgb},
		{PictureFormat::RGBA32, PictureFormat::BGR24, rgba, bgr},
		{PictureFormat::BGRA32, PictureFormat::RGBA32, bgra, rgba},
		{PictureFormat::ARGB32, PictureFormat::ABGR32, argb, abgr},
		{PictureFormat::ABGR32, PictureFormat::BGRA32, abgr, bgra},
		{PictureFormat::ARGB32, PictureFormat::RGB24, argb, rgb},
		{PictureFormat::ABGR32, PictureFormat::BGR24, abgr, bgr},
	});
}

TEST(PictureConvert, LongRowsKeepEveryChannelInPlace) {
	const PictureFormat orders[] = {PictureFormat::RGBA32, PictureFormat::BGRA32, PictureFormat::ARGB32, PictureFormat::ABGR32};
	for (PictureFormat from : orders)
		for (PictureFormat to : orders) {
			// A width of 13 is no multiple of 4 or 8, so code that converts several pixels at a
			// time also has to get the pixels left at the end of a row right.
			Picture picture(13, 3, from);
			// The start value differs for each pair of formats, so the pairs do not all run on the
			// same bytes.
			FillPattern(picture, uint8_t(int(from) * 5 + int(to)));
			const Picture before(picture);
			ASSERT_TRUE(picture.Convert(to));
			for (uint16_t y = 0; y < 3; ++y)
				for (uint16_t x = 0; x < 13; ++x)
					ASSERT_EQ(picture.GetPixel(x, y), before.GetPixel(x, y)) << FormatName(from) << " -> " << FormatName(to);
		}
}

// Packing drops the low bits of each channel: (255, 128, 7) becomes 31, 32 and 0, which is 0xF800
// | 0x0400 = 0xFC00. Sources without alpha leave bit 15 of a 555 word clear, so white becomes
// 0x7FFF. From 555 to 565, green 31 becomes 62 with its lowest bit clear, which turns 0xFFFF into
// 0xFFDF.
TEST(PictureConvert, PackedWords) {
	ExpectConversions({
		// 565 keeps 5-6-5 bits; (255, 128, 7) loses the low bits, back as (248, 128, 0).
		{PictureFormat::RGB24, PictureFormat::RGB565, {255, 128, 7}, BytesOf<uint16_t>({0xFC00})},
		{PictureFormat::RGB565, PictureFormat::RGB24, BytesOf<uint16_t>({0xFC00}), {248, 128, 0}},
		{PictureFormat::BGR24, PictureFormat::RGB565, {7, 128, 255}, BytesOf<uint16_t>({0xFC00})},
		{PictureFormat::RGB565, PictureFormat::RGBA32, BytesOf<uint16_t>({0xFFFF}), {248, 252, 248, 255}},
		{PictureFormat::RGB565, PictureFormat::RGB555, BytesOf<uint16_t>({0xFFFF}), BytesOf<uint16_t>({0x7FFF})},
		{PictureFormat::RGB565, PictureFormat::RGB555, BytesOf<uint16_t>({0x07E0}), BytesOf<uint16_t>({0x03E0})},
		// 555: bit 15 carries the top bit of alpha, and back to 255 or 0.
		{PictureFormat::RGB24, PictureFormat::RGB555, {255, 255, 255}, BytesOf<uint16_t>({0x7FFF})},
		{PictureFormat::RGBA32, PictureFormat::RGB555, {255, 0, 0, 128}, BytesOf<uint16_t>({0xFC00})},
		{PictureFormat::RGBA32, PictureFormat::RGB555, {255, 0, 0, 127}, BytesOf<uint16_t>({0x7C00})},
		{PictureFormat::ARGB32, PictureFormat::RGB555, {200, 0, 0, 255}, BytesOf<uint16_t>({0x801F})},
		{PictureFormat::RGB555, PictureFormat::RGBA32, BytesOf<uint16_t>({0xFC00}), {248, 0, 0, 255}},
		{PictureFormat::RGB555, PictureFormat::RGBA32, BytesOf<uint16_t>({0x7C1F}), {248, 0, 248, 0}},
		{PictureFormat::RGB555, PictureFormat::BGR24, BytesOf<uint16_t>({0x03E0}), {0, 248, 0}},
		{PictureFormat::RGB555, PictureFormat::RGB565, BytesOf<uint16_t>({0xFFFF}), BytesOf<uint16_t>({0xFFDF})},
		{PictureFormat::RGBA32, PictureFormat::RGB565, {0, 255, 0, 0}, BytesOf<uint16_t>({0x07E0})},
	});
}

TEST(PictureConvert, GrayWideAndFloat) {
	ExpectConversions({
		{PictureFormat::RGB24, PictureFormat::Gray8, {255, 255, 255}, {255}},
		{PictureFormat::RGB24, PictureFormat::Gray8, {100, 0, 0}, {30}},  // 7700 >> 8
		{PictureFormat::BGR24, PictureFormat::Gray8, {0, 0, 100}, {30}},
		{PictureFormat::RGB24, PictureFormat::Gray16, {255, 255, 255}, BytesOf<uint16_t>({65280})},
		{PictureFormat::RGB24, PictureFormat::Gray32F, {255, 255, 255}, BytesOf<float>({1.0f})},
		{PictureFormat::RGB24, PictureFormat::RGB48, {1, 2, 255}, BytesOf<uint16_t>({257, 514, 65535})},
		{PictureFormat::RGB24, PictureFormat::BGR48, {1, 2, 255}, BytesOf<uint16_t>({65535, 514, 257})},
		{PictureFormat::BGR24, PictureFormat::ARGB64, {3, 2, 1}, BytesOf<uint16_t>({65535, 257, 514, 771})},
		{PictureFormat::RGB24, PictureFormat::ABGR64, {1, 2, 3}, BytesOf<uint16_t>({65535, 771, 514, 257})},
		{PictureFormat::RGB48, PictureFormat::RGB24, BytesOf<uint16_t>({0x12FF, 0x3400, 0xFFFF}), {0x12, 0x34, 0xFF}},
		{PictureFormat::BGR48, PictureFormat::RGB24, BytesOf<uint16_t>({0x0100, 0x0200, 0x0300}), {3, 2, 1}},
		{PictureFormat::RGBA64, PictureFormat::RGBA32, BytesOf<uint16_t>({0x1000, 0x2000, 0x3000, 0x4000}), {0x10, 0x20, 0x30, 0x40}},
		{PictureFormat::ARGB64, PictureFormat::BGRA32, BytesOf<uint16_t>({0x4000, 0x1000, 0x2000, 0x3000}), {0x30, 0x20, 0x10, 0x40}},
		{PictureFormat::RGBA32, PictureFormat::RGBA128F, {255, 0, 51, 255}, BytesOf<float>({1.0f, 0.0f, 0.2f, 1.0f})},
		// Clamped to 0..1, then x 255 truncated.
		{PictureFormat::RGBA128F, PictureFormat::RGBA32, BytesOf<float>({1.5f, -0.2f, 0.5f, 1.0f}), {255, 0, 127, 255}},
	});
}

TEST(PictureConvert, SupportedPairsExactly) {
	using F = PictureFormat;
	// The table is meant to be complete in both directions: a pair missing here must be refused. A
	// new conversion therefore needs an entry, or this test fails. Sources without an entry, such
	// as the gray formats, convert only to themselves.
	const std::vector<std::pair<F, std::vector<F>>> targets = {
		{F::RGB555, {F::RGB565, F::RGB24, F::BGR24, F::RGBA32, F::BGRA32, F::ARGB32, F::ABGR32}},
		{F::RGB565, {F::RGB555, F::RGB24, F::BGR24, F::RGBA32, F::BGRA32, F::ARGB32, F::ABGR32}},
		{F::RGB24, {F::Gray8, F::Gray16, F::Gray32F, F::RGB555, F::RGB565, F::BGR24, F::RGBA32, F::BGRA32, F::ARGB32,
			F::ABGR32, F::RGB48, F::BGR48, F::RGBA64, F::BGRA64, F::ARGB64, F::ABGR64}},
		{F::BGR24, {F::Gray8, F::Gray16, F::Gray32F, F::RGB555, F::RGB565, F::RGB24, F::RGBA32, F::BGRA32, F::ARGB32,
			F::ABGR32, F::RGB48, F::BGR48, F::RGBA64, F::BGRA64, F::ARGB64, F::ABGR64}},
		{F::RGBA32, {F::RGB555, F::RGB565, F::RGB24, F::BGR24, F::BGRA32, F::ARGB32, F::ABGR32, F::RGBA128F}},
		{F::BGRA32, {F::RGB555, F::RGB565, F::RGB24, F::BGR24, F::RGBA32, F::ARGB32, F::ABGR32}},
		{F::ARGB32, {F::RGB555, F::RGB565, F::RGB24, F::BGR24, F::RGBA32, F::BGRA32, F::ABGR32}},
		{F::ABGR32, {F::RGB555, F::RGB565, F::RGB24, F::BGR24, F::RGBA32, F::BGRA32, F::ARGB32}},
		{F::RGB48, {F::RGB24, F::BGR24}},
		{F::BGR48, {F::RGB24, F::BGR24}},
		{F::RGBA64, {F::RGBA32, F::BGRA32, F::ARGB32, F::ABGR32}},
		{F::BGRA64, {F::RGBA32, F::BGRA32, F::ARGB32, F::ABGR32}},
		{F::ARGB64, {F::RGBA32, F::BGRA32, F::ARGB32, F::ABGR32}},
		{F::ABGR64, {F::RGBA32, F::BGRA32, F::ARGB32, F::ABGR32}},
		{F::RGBA128F, {F::RGBA32}},
	};
	for (int from = 0; from < 24; ++from) {
		std::vector<F> expected;
		for (const auto &entry : targets)
			if (entry.first == F(from))
				expected = entry.second;
		// The target runs one past the source range, up to 24, a value for which there is no
		// renderer.
		for (int to = 0; to < 25; ++to) {
			Picture picture(3, 2, F(from));
			FillPattern(picture);
			picture.SetPenWidth(5);
			const std::vector<uint8_t> bytes = picture.data;
			const qn::IPictureRenderer *renderer = picture.renderer.get();
			const bool supported = std::find(expected.begin(), expected.end(), F(to)) != expected.end();
			const bool same = from == to;
			// Converting to the picture's own format succeeds too, but it falls into the else
			// branch below because it must change nothing, not even the renderer.
			EXPECT_EQ(picture.Convert(F(to)), supported || same) << FormatName(F(from)) << " -> " << to;
			if (supported) {
				EXPECT_EQ(picture.format, F(to));
				// The picture is 3 x 2, hence six pixels.
				EXPECT_EQ(picture.data.size(), 6u * qn::GetBytesPerPixel(F(to)));
				EXPECT_EQ(picture.renderer->pen_width, 5.0f); // drawing state carried over
				picture.PutPixel(2, 1, {1, 1, 1, 1});         // and the new renderer is bound
				EXPECT_NE(picture.GetPixel(2, 1).r, 0.0f) << FormatName(F(to));
			} else {
				EXPECT_EQ(picture.format, F(from));
				EXPECT_EQ(picture.data, bytes);
				EXPECT_EQ(picture.renderer.get(), renderer);
			}
		}
	}
}

TEST(PictureConvert, WhiteThroughRgbToGray) {
	Picture picture(2, 2, PictureFormat::RGBA32);
	picture.Clear({1, 1, 1, 1});
	// RGBA32 has no direct conversion to gray, so the way there goes through RGB24.
	ASSERT_TRUE(picture.Convert(PictureFormat::RGB24));
	ASSERT_TRUE(picture.Convert(PictureFormat::Gray8));
	EXPECT_EQ(picture.data, (std::vector<uint8_t>{255, 255, 255, 255}));
	EXPECT_FALSE(picture.Convert(PictureFormat::RGBA32)); // gray sources convert to nothing
}

// The colour of pixel (x, y) of a w x h RGBA32 picture made for the crop tests.
std::vector<uint8_t> Marker(int x, int y) { return {uint8_t(10 + x), uint8_t(100 + y), 7, 200}; }

// Each pixel carries its own position, red as 10 + x and green as 100 + y, so a shifted crop shows
// up at once. Alpha 200 tells marked pixels from the opaque black that fills new areas.
Picture MarkedPicture(uint16_t w, uint16_t h) {
	Picture picture(w, h, PictureFormat::RGBA32);
	for (uint16_t y = 0; y < h; ++y)
		for (uint16_t x = 0; x < w; ++x) {
			const auto m = Marker(x, y);
			// The bytes go straight into the storage, so the marker does not depend on PutPixel's
			// rounding or on the clip box.
			std::copy(m.begin(), m.end(), picture.GetPixelAddress(x, y));
		}
	return picture;
}

// Expects the picture to show the marked source pixel at (x + ox, y + oy), black elsewhere.
void ExpectWindow(const Picture &picture, int ox, int oy, int source_w, int source_h) {
	for (uint16_t y = 0; y < picture.height; ++y)
		for (uint16_t x = 0; x < picture.width; ++x) {
			// The offset is the corner of the crop in source coordinates. After a crop from (-1,
			// -1), pixel (0, 0) looks at source (-1, -1), which lies outside and must be black,
			// and pixel (1, 1) shows source (0, 0).
			const int sx = x + ox, sy = y + oy;
			const bool inside = sx >= 0 && sy >= 0 && sx < source_w && sy < source_h;
			const std::vector<uint8_t> expected = inside ? Marker(sx, sy) : std::vector<uint8_t>{0, 0, 0, 255};
			EXPECT_EQ(PixelBytes(picture, x, y), expected) << x << "," << y;
		}
}

// Unlike the corners of SetClipRect and Copy, x2 and y2 are exclusive: (0, 0, 4, 3) keeps a 4 x 3
// picture whole. A rectangle entirely outside gives a black picture, and one without width or
// height gives an empty one; both succeed.
TEST(PictureCrop, RectanglesInsideAndAcrossTheEdges) {
	struct Case {
		int32_t x1, y1, x2, y2;
	} cases[] = {
		{0, 0, 4, 3}, {1, 1, 3, 2}, {-1, -1, 5, 4}, {2, -2, 7, 1}, {10, 10, 12, 11}, {-3, 1, -1, 3}, {0, 0, 0, 0}, {3, 2, 3, 5},
	};
	for (const auto &c : cases) {
		Picture picture = MarkedPicture(4, 3);
		ASSERT_TRUE(picture.Crop(c.x1, c.y1, c.x2, c.y2)) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
		EXPECT_EQ(picture.width, c.x2 - c.x1);
		EXPECT_EQ(picture.height, c.y2 - c.y1);
		EXPECT_EQ(picture.format, PictureFormat::RGBA32);
		ExpectWindow(picture, c.x1, c.y1, 4, 3);
	}
}

// Width and height are 16-bit, so 65535 is the largest size and (-1, 0, 65535, 1), 65536 wide, is
// one too many. From -big to big the width is 4294967294, which overflows an int32_t, so the
// difference has to be taken in a wider type before it is checked.
TEST(PictureCrop, ReversedOrOversizedRectanglesAreRefused) {
	const int32_t big = std::numeric_limits<int32_t>::max();
	struct Case {
		int32_t x1, y1, x2, y2;
	} cases[] = {
		{3, 0, 1, 2}, {0, 3, 2, 1}, {0, 0, 65536, 1}, {-1, 0, 65535, 1}, {0, 0, 1, 70000},
		{-big, 0, big, 1}, {std::numeric_limits<int32_t>::min(), 0, big, 1},
	};
	for (const auto &c : cases) {
		Picture picture = MarkedPicture(4, 3);
		picture.SetPenWidth(2);
		const std::vector<uint8_t> bytes = picture.data;
		const qn::IPictureRenderer *renderer = picture.renderer.get();
		EXPECT_FALSE(picture.Crop(c.x1, c.y1, c.x2, c.y2)) << c.x1 << "," << c.x2;
		EXPECT_EQ(picture.width, 4);
		EXPECT_EQ(picture.height, 3);
		EXPECT_EQ(picture.data, bytes);
		EXPECT_EQ(picture.renderer.get(), renderer);
	}
	// The largest size allowed still works.
	Picture picture = MarkedPicture(4, 3);
	EXPECT_TRUE(picture.Crop(0, 0, 65535, 1));
	EXPECT_EQ(picture.width, 65535);
}

// Each number moves one edge, with right and down as positive. The new width is 4 - left + right
// and the new height 3 - top + bottom, so (-1, 1, -2, 2) gives 4 + 2 + 2 = 8 by 3 + 1 + 1 = 5.
TEST(PictureCrop, ReframeMovesTheEdges) {
	struct Case {
		int32_t top, bottom, left, right;
		int w, h;
	} cases[] = {
		{1, 0, 0, 0, 4, 2},    // top row dropped
		{0, 2, 0, 0, 4, 5},    // two black rows at the bottom
		{-1, 1, -2, 2, 8, 5},  // a border all round
		{0, 0, 1, -1, 2, 3},
		{0, 0, 4, 0, 0, 3},    // zero width is allowed
	};
	for (const auto &c : cases) {
		Picture picture = MarkedPicture(4, 3);
		ASSERT_TRUE(picture.Reframe(c.top, c.bottom, c.left, c.right));
		EXPECT_EQ(picture.width, c.w);
		EXPECT_EQ(picture.height, c.h);
		// The new top left corner sits at (left, top) of the old picture, so these serve as the
		// window's offset.
		ExpectWindow(picture, c.left, c.top, 4, 3);
	}
	Picture picture = MarkedPicture(4, 3);
	// The left edge would pass the right one: 4 - 5 = -1.
	EXPECT_FALSE(picture.Reframe(0, 0, 5, 0));          // negative width
	EXPECT_FALSE(picture.Reframe(0, 70000, 0, 0));      // too high
	EXPECT_EQ(picture.height, 3);
}

TEST(PictureResize, RefusedFormatsLeaveThePictureIntact) {
	// These three formats cannot be resized with any result, and the refusal has to come before
	// size or bytes are touched.
	for (PictureFormat format : {PictureFormat::Gray32F, PictureFormat::RGB555, PictureFormat::RGB565}) {
		Picture picture(4, 3, format);
		FillPattern(picture);
		const std::vector<uint8_t> bytes = picture.data;
		EXPECT_FALSE(picture.Resize(8, 6, qn::PictureFilter::Bilinear)) << FormatName(format);
		EXPECT_EQ(picture.width, 4);
		EXPECT_EQ(picture.height, 3);
		EXPECT_EQ(picture.data, bytes);
	}
	Picture empty;
	EXPECT_FALSE(empty.Resize(2, 2, qn::PictureFilter::Nearest));
	EXPECT_EQ(empty.width, 0);
}

TEST(PictureResize, NearestDoublesEachPixel) {
	for (PictureFormat format : kAllFormats) {
		// These are the formats that Resize refuses.
		if (format == PictureFormat::Gray32F || format == PictureFormat::RGB555 || format == PictureFormat::RGB565)
			continue;
		Picture picture(3, 2, format);
		// Red changes with the column and green with the row, so the six pixels differ and a
		// misplaced one is noticed.
		for (uint16_t y = 0; y < 2; ++y)
			for (uint16_t x = 0; x < 3; ++x)
				picture.PutPixel(x, y, {0.1f + 0.3f * x, 0.2f + 0.5f * y, 0.6f, 1.0f});
		const Picture before(picture);
		ASSERT_TRUE(picture.Resize(6, 4, qn::PictureFilter::Nearest)) << FormatName(format);
		EXPECT_EQ(picture.width, 6);
		EXPECT_EQ(picture.height, 4);
		// Target columns 0 to 5 take source columns 0, 0, 1, 1, 2, 2, and rows work the same way.
		// The bytes must match exactly, so nothing may be blended or rounded on the way.
		for (uint16_t y = 0; y < 4; ++y)
			for (uint16_t x = 0; x < 6; ++x)
				EXPECT_EQ(PixelBytes(picture, x, y), PixelBytes(before, x / 2, y / 2)) << FormatName(format) << " " << x << "," << y;
	}
}

} // namespace
