/*
 * Checks Blit, Flip and Compare of Picture, mostly against exact bytes and over many pixel
 * formats. Blit is used with a matrix that leads from destination to source positions, with two
 * rectangles, or with a source rectangle and a destination point; destination pixels that map
 * outside the source get the destination's fill colour. Sources are filled so that a misplaced
 * pixel shows. Blits and Compares state which formats each operation accepts, and the loops over
 * formats take their expected results from them.
 */
#include "picture/picture.h"

#include "foundation/log.h"
#include "tests/picture/picture_test_util.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <limits>

using qn::Color;
using qn::Matrix3;
using qn::Picture;
using qn::PictureFilter;
using qn::PictureFormat;
using namespace qn_test;

namespace {

// For the three formats excluded here Blit returns false and leaves the destination as it was.
bool Blits(PictureFormat f) {
	return f != PictureFormat::Gray32F && f != PictureFormat::RGB555 && f != PictureFormat::RGB565;
}

// Depends on the order of the PictureFormat values: formats before RGB555 or after ABGR64 are
// never equal, not even to themselves.
bool Compares(PictureFormat f) {
	return (f >= PictureFormat::RGB555 && f <= PictureFormat::ABGR64);
}

// Opaque, different colours in every pixel.
Picture Opaque(uint16_t w, uint16_t h, PictureFormat format) {
	// Red follows the column, green the row and blue both, so a pixel taken from the wrong place
	// differs.
	Picture picture(w, h, format);
	for (uint16_t y = 0; y < h; ++y)
		for (uint16_t x = 0; x < w; ++x)
			picture.PutPixel(x, y, {0.05f + 0.1f * x, 0.1f + 0.15f * y, 0.3f + 0.01f * (x + y), 1.0f});
	return picture;
}

TEST(PictureBlit, IdentityNearestCopiesEveryFormat) {
	for (int f = 0; f < 23; ++f) {
		const auto format = PictureFormat(f);
		const Picture src = Opaque(5, 4, format);
		Picture dst(5, 4, format);
		EXPECT_EQ(dst.Blit(src, 0, 0, 5, 4, Matrix3::Identity, PictureFilter::Nearest), Blits(format)) << FormatName(format);
		// A refused Blit must leave the new picture's zero bytes untouched.
		const std::vector<uint8_t> expected = Blits(format) ? src.data : std::vector<uint8_t>(src.data.size(), 0);
		EXPECT_EQ(dst.data, expected) << FormatName(format);
	}
}

TEST(PictureBlit, TranslucentSourcesBlendOnceWithTheirOwnAlpha) {
	// With alpha 128 / 255, about 0.5, red rises from 0 to about 100, green to about 50, and blue
	// falls from 200 to about 100. Applying alpha twice would leave red near 50.
	Picture src(1, 1, PictureFormat::RGBA32, std::vector<uint8_t>{200, 100, 0, 128}.data());
	Picture dst(1, 1, PictureFormat::RGBA32, std::vector<uint8_t>{0, 0, 200, 255}.data());
	ASSERT_TRUE(dst.Blit(src, 0, 0, 1, 1, Matrix3::Identity, PictureFilter::Nearest));
	const auto got = PixelBytes(dst, 0, 0);
	// Colour moves half way towards the (unlimited) source colour; alpha stays full.
	EXPECT_NEAR(got[0], 100, 1);
	EXPECT_NEAR(got[1], 50, 1);
	EXPECT_NEAR(got[2], 100, 1);
	EXPECT_EQ(got[3], 255);
}

TEST(PictureBlit, RectangleClipAndFillColour) {
	const Picture src = Opaque(4, 4, PictureFormat::RGB24);
	struct Case {
		const char *label;
		// The second corner is exclusive: 1,1 to 3,3 covers 2 x 2 = 4 pixels. In the "huge" case
		// x2 - x1 does not fit in an int32_t, yet the result has to be the whole 8 x 8 picture.
		int32_t x1, y1, x2, y2;
		int written; // pixels that changed from the destination's start colour
	} cases[] = {
		{"inside", 1, 1, 3, 3, 4},
		{"reversed corners", 3, 3, 1, 1, 4},
		{"empty width", 2, 0, 2, 8, 0},
		{"beyond the source", 0, 0, 8, 8, 64},
		{"outside", 9, 9, 12, 12, 0},
		{"huge", INT_MIN, INT_MIN, INT_MAX, INT_MAX, 64},
	};
	for (const auto &c : cases) {
		Picture dst(8, 8, PictureFormat::RGB24);
		// White occurs neither in the source nor as the fill colour, so each pixel that Blit
		// writes is counted.
		dst.Clear({1, 1, 1, 1});
		dst.SetFillColor({0, 0, 1, 1});
		// True means that the formats were accepted, not that a pixel was written: the empty and
		// the outside rectangle return it as well.
		EXPECT_TRUE(dst.Blit(src, c.x1, c.y1, c.x2, c.y2, Matrix3::Identity, PictureFilter::Nearest)) << c.label;
		int written = 0, blue = 0;
		for (uint16_t y = 0; y < 8; ++y)
			for (uint16_t x = 0; x < 8; ++x) {
				const auto p = PixelBytes(dst, x, y);
				written += p != std::vector<uint8_t>{255, 255, 255};
				blue += p == std::vector<uint8_t>{0, 0, 255};
			}
		EXPECT_EQ(written, c.written) << c.label;
		// What maps outside the 4 x 4 source gets the fill colour.
		if (c.written == 64) {
			// The source covers 4 x 4 = 16 of the 64 pixels, which leaves 48.
			EXPECT_EQ(blue, 48) << c.label;
		}
	}
	// The clip box limits the rectangle.
	Picture dst(8, 8, PictureFormat::RGB24);
	// Unlike the rectangle of Blit, the clip box includes its second corner: 2,2 to 2,3 is one
	// column of two pixels. These have 2 x 3 = 6 bytes, none of them 0 after the copy.
	dst.SetClipRect(2, 2, 2, 3);
	dst.SetFillColor({1, 1, 1, 1});
	ASSERT_TRUE(dst.Blit(src, 0, 0, 8, 8, Matrix3::Identity, PictureFilter::Nearest));
	int written = 0;
	for (uint8_t b : dst.data)
		written += b != 0;
	EXPECT_EQ(written, 6);
	EXPECT_EQ(PixelBytes(dst, 2, 3), PixelBytes(src, 2, 3));
}

TEST(PictureBlit, FarAwayMappingsReadTheBackground) {
	const Picture src = Opaque(4, 4, PictureFormat::RGB24);
	// Only the horizontal mapping is varied: m00 scales the destination column and m02 shifts the
	// result into the source.
	auto make = [](float m00, float m02) {
		Matrix3 m = Matrix3::Identity;
		m.m[0][0] = m00;
		m.m[0][2] = m02;
		return m;
	};
	const float nan = std::numeric_limits<float>::quiet_NaN();
	struct Case {
		const char *label;
		Matrix3 m;
		// Positions are taken at pixel centres. In the last case column 0 reads 0.5 * 1e6 - 0.5e6
		// + 1.5 = 1.5, which is source column 1, while column 1 already lands a million pixels
		// away. The shift of 3e9 is beyond the range of an int32_t.
		int source_column; // what column 0 shows; -1 for the fill colour
	} cases[] = {
		{"far translation", make(1, 3e9f), -1},
		{"huge scale", make(1e8f, 0), -1},
		{"not a number", make(nan, 0), -1},
		{"huge scale, first pixel inside", make(1e6f, -0.5e6f + 1.5f), 1},
	};
	for (const auto &c : cases) {
		for (PictureFilter filter : {PictureFilter::Nearest, PictureFilter::Bilinear}) {
			Picture dst(8, 4, PictureFormat::RGB24);
			dst.SetFillColor({0, 0, 1, 1});
			ASSERT_TRUE(dst.Blit(src, 0, 0, 8, 4, c.m, filter)) << c.label;
			for (uint16_t x = 1; x < 8; ++x)
				EXPECT_EQ(PixelBytes(dst, x, 2), (std::vector<uint8_t>{0, 0, 255})) << c.label << " " << x;
			// Column 0 of the last case is checked for Nearest only, since that filter takes a
			// single source pixel unmixed.
			if (c.source_column < 0 || filter != PictureFilter::Nearest) {
				if (c.source_column < 0) {
					EXPECT_EQ(PixelBytes(dst, 0, 2), (std::vector<uint8_t>{0, 0, 255})) << c.label;
				}
			} else {
				EXPECT_EQ(PixelBytes(dst, 0, 2), PixelBytes(src, uint16_t(c.source_column), 2)) << c.label;
			}
		}
	}
}

TEST(PictureBlit, ThirdMatrixRowAndOutOfRangeFiltersChangeNothing) {
	const Picture src = Opaque(6, 6, PictureFormat::RGBA32);
	Matrix3 scale = Matrix3::ScaleMatrix(qn::Vector2(0.6f, 0.45f));
	Picture reference(10, 10, PictureFormat::RGBA32);
	ASSERT_TRUE(reference.Blit(src, 0, 0, 10, 10, scale, PictureFilter::Bilinear));
	// If Blit used the third row as a perspective divisor, these values would distort the result.
	// It has to match the reference made with the plain scale.
	Matrix3 odd = scale;
	odd.m[2][0] = 5;
	odd.m[2][1] = -3;
	odd.m[2][2] = 0;
	// The value 1 is run with the odd matrix. The others lie outside the filter values 0 to 22 and
	// must draw just as Bilinear does.
	for (int filter : {1, 23, 1000, -1}) {
		Picture dst(10, 10, PictureFormat::RGBA32);
		ASSERT_TRUE(dst.Blit(src, 0, 0, 10, 10, filter == 1 ? odd : scale, PictureFilter(filter)));
		EXPECT_EQ(dst.data, reference.data) << filter;
	}
}

TEST(PictureBlit, EveryFilterKeepsAUniformPictureUniform) {
	for (int filter = 0; filter <= 22; ++filter) {
		for (PictureFormat format : {PictureFormat::Gray8, PictureFormat::RGB48, PictureFormat::RGBA32, PictureFormat::BGR96F}) {
			Picture src(16, 16, format);
			src.Clear({0.5f, 0.5f, 0.5f, 1});
			Picture dst(24, 24, format);
			// Destination pixel 12 reads around 12.5 * 16 / 24 = 8.33, the middle of the source
			// and about 8 pixels from its edges.
			ASSERT_TRUE(dst.Blit(src, 0, 0, 16, 16, 0, 0, 24, 24, PictureFilter(filter)));
			// Away from the edges, where no sample reaches the background.
			const Color c = dst.GetPixel(12, 12);
			// The tolerance covers 8-bit rounding, where one step is 1 / 255, about 0.004.
			EXPECT_NEAR(c.r, 0.5f, 0.01f) << filter << " " << FormatName(format);
			EXPECT_NEAR(c.a, 1.0f, 0.01f) << filter << " " << FormatName(format);
		}
	}
}

TEST(PictureBlit, FormatChecks) {
	Picture src(2, 2, PictureFormat::BGRA32);
	Picture dst(2, 2, PictureFormat::RGBA32);
	qn::set_log_level(6);
	// Starts as true so that the check for false depends on what Blit returned.
	bool result = true;
	const std::string out = capture_stdout([&] { result = dst.Blit(src, 0, 0, 2, 2, Matrix3::Identity, PictureFilter::Nearest); });
	EXPECT_FALSE(result);
	EXPECT_NE(out.find("error: Cannot blit between different source and destination picture format"), std::string::npos);
	// These formats are refused without a log line, even when source and destination are the same
	// picture. With an RGBA32 source the message about different formats does not appear either.
	for (PictureFormat format : {PictureFormat::Gray32F, PictureFormat::RGB555, PictureFormat::RGB565}) {
		Picture same(2, 2, format), other(2, 2, PictureFormat::RGBA32);
		const std::string quiet = capture_stdout([&] {
			EXPECT_FALSE(same.Blit(same, 0, 0, 2, 2, Matrix3::Identity, PictureFilter::Nearest));
			EXPECT_FALSE(same.Blit(other, 0, 0, 2, 2, Matrix3::Identity, PictureFilter::Nearest));
		});
		EXPECT_EQ(quiet, "") << FormatName(format);
	}
}

TEST(PictureBlit, CompositeOverloads) {
	Picture src = Opaque(10, 10, PictureFormat::RGB24);
	// 2x enlargement.
	Picture dst(20, 20, PictureFormat::RGB24);
	// The first four numbers are the source rectangle, the next four the destination rectangle. At
	// 2x, destination columns 0 and 1 both show source column 0.
	ASSERT_TRUE(dst.Blit(src, 0, 0, 10, 10, 0, 0, 20, 20, PictureFilter::Nearest));
	for (uint16_t y = 0; y < 20; ++y)
		for (uint16_t x = 0; x < 20; ++x)
			ASSERT_EQ(PixelBytes(dst, x, y), PixelBytes(src, x / 2, y / 2)) << x << "," << y;
	// Swapped source corners mirror left to right.
	Picture mirrored(10, 10, PictureFormat::RGB24);
	// The source's x runs from 10 down to 0, so destination column 0 shows source column 9.
	ASSERT_TRUE(mirrored.Blit(src, 10, 0, 0, 10, 0, 0, 10, 10, PictureFilter::Nearest));
	for (uint16_t y = 0; y < 10; ++y)
		for (uint16_t x = 0; x < 10; ++x)
			ASSERT_EQ(PixelBytes(mirrored, x, y), PixelBytes(src, 9 - x, y)) << x << "," << y;
	// An empty destination rectangle: infinite scale, nothing written.
	Picture untouched(10, 10, PictureFormat::RGB24);
	EXPECT_TRUE(untouched.Blit(src, 0, 0, 10, 10, 3, 0, 3, 10, PictureFilter::Bilinear));
	EXPECT_TRUE(std::all_of(untouched.data.begin(), untouched.data.end(), [](uint8_t b) { return b == 0; }));
	// Position overload: 4 x 2 pixels from (2, 3) land on (10, 20).
	Picture big(32, 32, PictureFormat::RGB24);
	ASSERT_TRUE(big.Blit(src, 2, 3, 6, 5, 10, 20));
	int written = 0;
	for (uint16_t y = 0; y < 32; ++y)
		for (uint16_t x = 0; x < 32; ++x) {
			const bool inside = x >= 10 && x < 14 && y >= 20 && y < 22;
			written += PixelBytes(big, x, y) != std::vector<uint8_t>{0, 0, 0};
			if (inside) {
				// Undoes the move: x - 10 + 2 = x - 8 and y - 20 + 3 = y - 17.
				EXPECT_EQ(PixelBytes(big, x, y), PixelBytes(src, x - 8, y - 17));
			}
		}
	EXPECT_EQ(written, 8);
	// Position overload with arguments at the ends of the integer range.
	EXPECT_TRUE(big.Blit(src, INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MAX, INT_MAX));
	EXPECT_TRUE(big.Blit(src, 0, 0, INT_MAX, INT_MAX, 0, 0));
}

TEST(PictureFlip, RowsAndColumns) {
	const std::vector<uint8_t> abc = {1, 1, 1, 2, 2, 2, 3, 3, 3};
	Picture row = PictureOf(3, 1, PictureFormat::RGB24, abc);
	// The first argument mirrors left to right, the second top to bottom.
	row.Flip(true, false);
	EXPECT_EQ(row.data, (std::vector<uint8_t>{3, 3, 3, 2, 2, 2, 1, 1, 1}));
	Picture column = PictureOf(1, 4, PictureFormat::Gray8, {1, 2, 3, 4});
	column.Flip(false, true);
	EXPECT_EQ(column.data, (std::vector<uint8_t>{4, 3, 2, 1}));
	column.Flip(true, false); // one column: nothing moves
	EXPECT_EQ(column.data, (std::vector<uint8_t>{4, 3, 2, 1}));

	for (int f = 0; f < 23; ++f) {
		const auto format = PictureFormat(f);
		// A flip sets bit 15 of the RGB555 words it moves, so their bytes would not match here;
		// the PackedWords test covers that format.
		if (format == PictureFormat::RGB555)
			continue;
		// Odd and even sizes, since an odd one has a middle row or column without a partner, and
		// also a single pixel and an empty picture.
		for (auto [w, h] : {std::pair<uint16_t, uint16_t>{5, 3}, {4, 4}, {1, 1}, {0, 0}, {9, 2}, {16, 3}, {13, 1}}) {
			Picture picture(w, h, format);
			FillPattern(picture, uint8_t(f));
			// The copy needs pixels of its own, because Flip changes the picture in place.
			const Picture before(picture);
			picture.Flip(false, false);
			EXPECT_EQ(picture.data, before.data);
			// Each pixel moves to the opposite corner: in a 5 x 3 picture, 0,0 shows what was at
			// 4,2.
			picture.Flip(true, true); // a half turn
			for (uint16_t y = 0; y < h; ++y)
				for (uint16_t x = 0; x < w; ++x)
					ASSERT_EQ(PixelBytes(picture, x, y), PixelBytes(before, w - 1 - x, h - 1 - y)) << FormatName(format);
		}
	}
}

// Vertical flips move whole rows at once, in pieces that depend on where a row starts and how
// long it is: every row length from one byte up, at every start alignment, lands intact.
TEST(PictureFlip, VerticalMovesRowsOfEveryLengthAndAlignment) {
	for (PictureFormat format : {PictureFormat::Gray8, PictureFormat::RGB24, PictureFormat::RGBA128F}) {
		// For Gray8 these widths are rows of 1 to 70 bytes, for RGB24 rows of 3 to 210 bytes in
		// steps of three.
		for (uint16_t w = 1; w <= 70; ++w) {
			// Two rows are one swap, three leave a middle row in place, and six take several
			// swaps.
			for (uint16_t h : {2, 3, 6}) {
				Picture picture(w, h, format);
				FillPattern(picture, uint8_t(w));
				const Picture before(picture);
				picture.Flip(false, true);
				const size_t row = size_t(picture.GetStride());
				for (uint16_t y = 0; y < h; ++y)
					ASSERT_TRUE(std::equal(picture.data.begin() + y * row, picture.data.begin() + (y + 1) * row,
						before.data.begin() + (h - 1 - y) * row))
						<< FormatName(format) << " " << w << "x" << h << " row " << y;
			}
		}
	}
}

TEST(PictureFlip, PackedWords) {
	Picture picture(3, 1, PictureFormat::RGB555);
	// The first two words are equal so that moved and unmoved ones can be told apart: the moved
	// one becomes 0x1234 | 0x8000 = 0x9234, the middle one stays 0x1234.
	SetWord(picture, 0, 0, 0x1234);
	SetWord(picture, 1, 0, 0x1234);
	SetWord(picture, 2, 0, 0x0001);
	picture.Flip(true, false);
	EXPECT_EQ(Word(picture, 0, 0), 0x8001); // moved: bit 15 set, colour bits kept
	EXPECT_EQ(Word(picture, 1, 0), 0x1234); // middle column stays as it is
	EXPECT_EQ(Word(picture, 2, 0), 0x9234);
	Picture column(1, 2, PictureFormat::RGB555);
	SetWord(column, 0, 0, 0x1234);
	SetWord(column, 0, 1, 0x0042);
	// With two rows there is no middle, so both words move and both gain bit 15.
	column.Flip(false, true);
	EXPECT_EQ(Word(column, 0, 0), 0x8042);
	EXPECT_EQ(Word(column, 0, 1), 0x9234);

	Picture packed(2, 1, PictureFormat::RGB565);
	SetWord(packed, 0, 0, 0x1234);
	SetWord(packed, 1, 0, 0xFFFF);
	// RGB565 uses all 16 bits for colour, so the words move unchanged. With one row the vertical
	// part has nothing to do.
	packed.Flip(true, true);
	EXPECT_EQ(Word(packed, 0, 0), 0xFFFF);
	EXPECT_EQ(Word(packed, 1, 0), 0x1234);
}

TEST(PictureCompare, ItselfAndCopies) {
	for (int f = 0; f < 23; ++f) {
		const auto format = PictureFormat(f);
		Picture picture(4, 3, format);
		FillPattern(picture);
		const Picture copy(picture);
		// Even at threshold 0 a picture equals itself if its format can be compared; for the other
		// formats the answer is false.
		EXPECT_EQ(picture.Compare(picture, 0), Compares(format)) << FormatName(format);
		EXPECT_EQ(picture.Compare(copy, 0), Compares(format)) << FormatName(format);
		// Pictures without pixels of a comparing format are equal.
		EXPECT_EQ(Picture(0, 0, format).Compare(Picture(0, 0, format), 0), Compares(format));
	}
	// Two default-constructed pictures are not equal, unlike the empty pictures above that have a
	// comparing format.
	EXPECT_FALSE(Picture().Compare(Picture(), 1));
}

TEST(PictureCompare, Thresholds) {
	struct Case {
		PictureFormat format;
		std::vector<uint8_t> a, b;
		// The squared differences of all channels are added up and must not exceed T * T, where T
		// is the threshold times 256, or times 65536 for 16-bit channels. For 0.01, T is 2 and the
		// limit 4: a difference of 2 passes, 3 gives 9 and fails. For 0.03, T is 7 and the limit
		// 49: a step of 4 gives 16, a step of 8 gives 64. At threshold 1000, T * T is about
		// 6.5e10, more than 32 bits can hold.
		float threshold;
		bool equal;
	} cases[] = {
		{PictureFormat::RGBA32, {0, 0, 0, 255}, {255, 0, 0, 255}, 1.0f, true},     // 65025 <= 65536
		{PictureFormat::RGBA32, {0, 0, 0, 255}, {255, 255, 0, 255}, 1.0f, false},  // twice 65025
		{PictureFormat::RGBA32, {10, 10, 10, 10}, {12, 10, 10, 10}, 0.01f, true},  // T = 2
		{PictureFormat::RGBA32, {10, 10, 10, 10}, {13, 10, 10, 10}, 0.01f, false},
		{PictureFormat::RGBA32, {10, 10, 10, 10}, {11, 11, 11, 11}, 0.01f, true},  // distance 4
		{PictureFormat::RGBA32, {0, 0, 0, 0}, {0, 0, 0, 10}, 0.01f, false},        // alpha counts
		{PictureFormat::RGBA32, {10, 10, 10, 10}, {11, 10, 10, 10}, 0.0f, false},
		{PictureFormat::RGBA32, {10, 10, 10, 10}, {12, 10, 10, 10}, -0.01f, true}, // |threshold|
		{PictureFormat::ABGR32, {0, 0, 0, 0}, {255, 255, 255, 255}, 1000.0f, true},
		{PictureFormat::RGB24, {1, 2, 3}, {1, 2, 4}, 0.0f, false},
		{PictureFormat::RGB48, BytesOf<uint16_t>({100, 0, 0}), BytesOf<uint16_t>({101, 0, 0}), 1 / 65536.0f, true},
		{PictureFormat::RGB48, BytesOf<uint16_t>({100, 0, 0}), BytesOf<uint16_t>({102, 0, 0}), 1 / 65536.0f, false},
		{PictureFormat::RGBA64, BytesOf<uint16_t>({0, 0, 0, 0}), BytesOf<uint16_t>({65535, 65535, 65535, 65535}), 2.0f, true},
		{PictureFormat::RGB565, BytesOf<uint16_t>({0x0000}), BytesOf<uint16_t>({0x0020}), 0.03f, true},   // green step 4
		{PictureFormat::RGB565, BytesOf<uint16_t>({0x0000}), BytesOf<uint16_t>({0x0800}), 0.03f, false},  // red step 8
		{PictureFormat::RGB555, BytesOf<uint16_t>({0x1234}), BytesOf<uint16_t>({0x9234}), 0.0f, true},    // bit 15 ignored
	};
	for (const auto &c : cases) {
		// Compared in both directions, since the result must not depend on which picture is asked.
		const Picture a = PictureOf(1, 1, c.format, c.a), b = PictureOf(1, 1, c.format, c.b);
		EXPECT_EQ(a.Compare(b, c.threshold), c.equal) << FormatName(c.format) << " " << c.threshold;
		EXPECT_EQ(b.Compare(a, c.threshold), c.equal) << FormatName(c.format) << " " << c.threshold;
	}
	// Size and format are checked first.
	EXPECT_FALSE(Picture(10, 10, PictureFormat::RGBA32).Compare(Picture(10, 11, PictureFormat::RGBA32), 1));
	EXPECT_FALSE(Picture(10, 10, PictureFormat::RGBA32).Compare(Picture(11, 10, PictureFormat::RGBA32), 1));
	EXPECT_FALSE(Picture(2, 2, PictureFormat::RGBA32).Compare(Picture(2, 2, PictureFormat::BGRA32), 1));
	// The renderers themselves refuse a smaller or different other.
	Picture big(4, 4, PictureFormat::RGBA32), small(2, 2, PictureFormat::RGBA32);
	EXPECT_FALSE(big.renderer->Compare(*small.renderer, 1));
	// The renderer's own check is one-sided: it accepts an other that is larger than itself, and
	// the pixels of both are still zero. Picture::Compare is stricter and needs equal sizes.
	EXPECT_TRUE(small.renderer->Compare(*big.renderer, 1));
	// The temporary picture lives until the end of the full expression, so its renderer is valid
	// during the call.
	EXPECT_FALSE(big.renderer->Compare(*Picture(4, 4, PictureFormat::BGRA32).renderer, 1));
}

} // namespace
