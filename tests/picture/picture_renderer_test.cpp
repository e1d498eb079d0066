/*
 * Checks drawing from single pixels up to filled and stroked paths, mostly by drawing on a small
 * Picture and looking at the raw bytes it leaves. The clip box and the path vertices cannot be
 * seen that way, so two helpers cast the picture's renderer to the concrete agg type and read them
 * there. Many tests are tables of cases, with a fresh picture for each case so that no clip box,
 * path or pen setting leaks into the next one.
 */
#include "picture/picture.h"

#include "picture/detail/agg_renderer.h"
#include "tests/picture/picture_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using qn::Color;
using qn::Picture;
using qn::PictureFormat;
using namespace qn_test;

namespace {

// Reads the clip box of an RGBA32 picture's renderer.
agg::rect_i ClipBox(const Picture &picture) {
	using Renderer = qn::AGGRenderer<agg::pixfmt_rgba32, PictureFormat::RGBA32, qn::detail::PixelFamily::RGBA>;
	// The cast gives null for a picture of another format. The box of -9s matches none of the
	// expected boxes, so such a mistake shows as a failed comparison and not as a crash.
	const auto *renderer = dynamic_cast<const Renderer *>(picture.renderer.get());
	return renderer ? renderer->base.clip_box() : agg::rect_i(-9, -9, -9, -9);
}

TEST(PictureRenderer, NewRendererHasNothingBoundUntilTheBufferIs) {
	// The values 0 to 22 are the formats that must have a renderer; the values tried after the
	// loop must give null.
	for (int f = 0; f < 23; ++f) {
		std::unique_ptr<qn::IPictureRenderer> renderer(qn::NewPictureRenderer(PictureFormat(f)));
		ASSERT_NE(renderer, nullptr) << f;
		EXPECT_EQ(renderer->fill_mode, 1);
		EXPECT_EQ(renderer->fill_color.a, 1.0);
		EXPECT_EQ(renderer->pen_width, 1.0f);
		EXPECT_EQ(renderer->inner_join, 1);
		renderer->PutPixel(0, 0, {1, 1, 1, 1}); // nothing bound: must not write anywhere
		const Color c = renderer->GetPixel(0, 0);
		EXPECT_EQ(c, Color(0, 0, 0, 0));

		std::vector<uint8_t> bytes(4 * qn::GetBytesPerPixel(PictureFormat(f)));
		// Two rows of two pixels are bound, and the last number, twice the pixel size, is the
		// length of a row in bytes. The renderer writes through this raw pointer, so the vector
		// has to live as long as the renderer is used.
		renderer->buffer = {bytes.data(), bytes.data(), 2, 2, 2 * qn::GetBytesPerPixel(PictureFormat(f))};
		renderer->PutPixel(1, 1, {1, 1, 1, 1}); // bound, clip box still empty
		EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) << f;
		// Binding a buffer does not open the clip box by itself. A renderer set up by hand needs
		// the buffer first and then ResetClip, or its pixel writes are dropped.
		renderer->ResetClip();
		renderer->PutPixel(1, 1, {1, 1, 1, 1});
		EXPECT_FALSE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) << f;
	}
	EXPECT_EQ(qn::NewPictureRenderer(PictureFormat::None), nullptr);
	EXPECT_EQ(qn::NewPictureRenderer(PictureFormat(24)), nullptr);
	EXPECT_EQ(qn::NewPictureRenderer(PictureFormat(-1)), nullptr);
}

// Corners are inclusive, may come in either order, and are cut to the picture. (3, 14, 40, -2) is
// sorted to rows -2 to 14 and then cut to columns 3 to 15 and rows 0 to 14. A rectangle that
// misses the picture becomes (1, 1, 0, 0), a box whose first corner lies beyond its second and so
// holds no pixel.
TEST(PictureRenderer, ClipRectangles) {
	struct Case {
		int32_t x1, y1, x2, y2;
		agg::rect_i box;
	} cases[] = {
		{10, 10, 2, 2, {2, 2, 10, 10}},
		{20, 20, 30, 30, {1, 1, 0, 0}},
		{-5, -5, 3, 3, {0, 0, 3, 3}},
		{3, 14, 40, -2, {3, 0, 15, 14}},
	};
	for (const auto &c : cases) {
		Picture picture(16, 16, PictureFormat::RGBA32);
		picture.renderer->SetClipRect(c.x1, c.y1, c.x2, c.y2);
		const agg::rect_i box = ClipBox(picture);
		EXPECT_EQ(box.x1, c.box.x1);
		EXPECT_EQ(box.y1, c.box.y1);
		EXPECT_EQ(box.x2, c.box.x2);
		EXPECT_EQ(box.y2, c.box.y2);
	}
	// An empty clip box stops pixel writes, but not Clear; ResetClip opens the picture again.
	Picture picture(16, 16, PictureFormat::RGBA32);
	picture.SetClipRect(20, 20, 30, 30);
	picture.PutPixel(0, 0, {1, 1, 1, 1});
	EXPECT_EQ(PixelBytes(picture, 0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
	picture.Clear({0, 0, 1, 1});
	EXPECT_EQ(PixelBytes(picture, 15, 15), (std::vector<uint8_t>{0, 0, 255, 255}));
	EXPECT_EQ(picture.GetPixel(15, 15), Color(0, 0, 0, 0)); // outside the clip box
	picture.ResetClip();
	EXPECT_EQ(picture.GetPixel(15, 15), Color(0, 0, 1, 1));
}

// An 8-bit channel is the value times 255, rounded, so 0.5 becomes 127.5 + 0.5 = 128. RGB555 words
// get bit 15 set whatever the alpha: red with alpha 0 is 0x8000 | 0x7C00 = 0xFC00. Float channels
// are stored as given, so 2.0 survives there while integer formats clamp it.
TEST(PictureRenderer, PutPixelByteLayouts) {
	struct Case {
		PictureFormat format;
		Color colour;
		std::vector<uint8_t> bytes;
	} cases[] = {
		{PictureFormat::RGBA32, {1, 0, 0, 0.5f}, {255, 0, 0, 128}},
		{PictureFormat::BGRA32, {1, 0, 0, 0.5f}, {0, 0, 255, 128}},
		{PictureFormat::ARGB32, {1, 0, 0, 0.5f}, {128, 255, 0, 0}},
		{PictureFormat::ABGR32, {1, 0, 0, 0.5f}, {128, 0, 0, 255}},
		{PictureFormat::RGB24, {1, 0, 0, 0.5f}, {255, 0, 0}},
		{PictureFormat::BGR24, {1, 0.5f, 0, 1}, {0, 128, 255}},
		{PictureFormat::RGB555, {1, 1, 1, 1}, BytesOf<uint16_t>({0xFFFF})},
		{PictureFormat::RGB555, {0, 0, 0, 1}, BytesOf<uint16_t>({0x8000})},
		{PictureFormat::RGB555, {1, 0, 0, 0}, BytesOf<uint16_t>({0xFC00})},
		{PictureFormat::RGB565, {1, 1, 1, 1}, BytesOf<uint16_t>({0xFFFF})},
		{PictureFormat::RGB565, {0, 0, 0, 1}, BytesOf<uint16_t>({0x0000})},
		{PictureFormat::RGB565, {0, 1, 0, 1}, BytesOf<uint16_t>({0x07E0})},
		{PictureFormat::Gray8, {0.5f, 0.5f, 0.5f, 1}, {128}},
		{PictureFormat::Gray8, {1, 0, 0, 1}, {54}}, // 0.2126 x 255 + 0.5
		{PictureFormat::Gray16, {1, 1, 1, 1}, BytesOf<uint16_t>({65535})},
		{PictureFormat::Gray32F, {0, 1, 0, 1}, BytesOf<float>({0.7152f})},
		{PictureFormat::RGB48, {1, 0.5f, 0, 1}, BytesOf<uint16_t>({65535, 32768, 0})},
		{PictureFormat::BGRA64, {1, 0, 0, 0.5f}, BytesOf<uint16_t>({0, 0, 65535, 32768})},
		{PictureFormat::ARGB64, {0, 0, 1, 1}, BytesOf<uint16_t>({65535, 0, 0, 65535})},
		{PictureFormat::RGB96F, {0.25f, 0.5f, 2.0f, 1}, BytesOf<float>({0.25f, 0.5f, 2.0f})},
		{PictureFormat::ABGR128F, {0.25f, 0.5f, 0.75f, 1}, BytesOf<float>({1.0f, 0.75f, 0.5f, 0.25f})},
		// Integer channels take colours clamped to 0..1.
		{PictureFormat::RGBA32, {-1, 2, 0.5f, 7}, {0, 255, 128, 255}},
	};
	for (const auto &c : cases) {
		Picture picture(3, 2, c.format);
		picture.PutPixel(2, 1, c.colour);
		EXPECT_EQ(PixelBytes(picture, 2, 1), c.bytes) << FormatName(c.format);
		// Pixel (2, 1) is the last one of a 3 x 2 picture, so the bytes before its own must still
		// be zero.
		EXPECT_TRUE(std::all_of(picture.data.begin(), picture.data.end() - c.bytes.size(), [](uint8_t b) { return b == 0; }));
	}
}

// Every channel of an 8-bit pixel is the byte agg's own conversion gives for the channel
// clamped to 0..1 (a NaN as 0), also for values a hair away from where the byte changes.
TEST(PictureRenderer, PutPixelChannelsMatchAggConversion) {
	std::vector<float> values = {0.0f, -0.0f, 1.0f, -1e-30f, 1e-30f, 1.0000001f, 0.9999999f, 7.0f, -7.0f,
		std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
		std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min()};
	// The byte changes from k to k + 1 at (k + 0.5) / 255. For k = 127 that is exactly 0.5: 0.5 x
	// 255 + 0.5 reaches 128, while the floats just below give 127.
	for (int k = 0; k < 256; ++k) {
		float edge = float((k + 0.5) / 255.0);
		float below = edge, above = edge;
		for (int step = 0; step < 3; ++step) {
			below = std::nextafter(below, 0.0f);
			above = std::nextafter(above, 1.0f);
		}
		// For k up to 254 this adds seven neighbouring floats, three on each side of the edge. For
		// k = 255 the edge lies above 1, both ends have stepped down towards 1 to the same float,
		// and one value is added.
		for (float v = below; v <= above; v = std::nextafter(v, 2.0f))
			values.push_back(v);
		values.push_back(k / 255.0f);
	}
	auto expected = [](float v) {
		// Both comparisons are written so that a NaN fails the first one and ends up as 0.
		const double unit = v >= 0.0f ? (v <= 1.0f ? double(v) : 1.0) : 0.0;
		return agg::rgba8(agg::rgba(unit, 0, 0, 0)).r;
	};
	for (PictureFormat format : {PictureFormat::RGBA32, PictureFormat::BGRA32, PictureFormat::ARGB32, PictureFormat::RGB24}) {
		Picture picture(uint16_t(values.size()), 1, format);
		// Each value goes through every channel position once.
		for (int shift = 0; shift < 4; ++shift) {
			for (size_t i = 0; i < values.size(); ++i) {
				// Four neighbours from the list fill one pixel, and the index wraps so that the
				// last values have partners too.
				const float v[4] = {values[i], values[(i + 1) % values.size()], values[(i + 2) % values.size()],
					values[(i + 3) % values.size()]};
				// Channel ch receives v[(shift + ch) % 4]. With shift 1, red takes v[1] and alpha
				// takes v[0]; the check below uses the same index to find what went in.
				picture.PutPixel(uint16_t(i), 0, {v[shift % 4], v[(shift + 1) % 4], v[(shift + 2) % 4], v[(shift + 3) % 4]});
				const Color back = picture.GetPixel(uint16_t(i), 0);
				const float got[4] = {back.r, back.g, back.b, back.a};
				const int channels = format == PictureFormat::RGB24 ? 3 : 4;
				for (int ch = 0; ch < channels; ++ch) {
					const float in = v[(shift + ch) % 4];
					// GetPixel gives the byte divided by 255, so multiplying and rounding recovers
					// the stored byte exactly.
					EXPECT_EQ(int(got[ch] * 255.0f + 0.5f), int(expected(in)))
						<< FormatName(format) << " channel " << ch << " value " << std::hexfloat << in;
				}
			}
		}
	}
}

// Formats without an alpha channel read as opaque, and gray is repeated in red, green and blue.
// Packed channels are shifted up without filling their low bits: five set bits read as 31 x 8 =
// 248 and six as 63 x 4 = 252. RGB555 reads as opaque even with bit 15 clear, as 0x7C1F shows.
TEST(PictureRenderer, GetPixelReadsColoursBack) {
	struct Case {
		PictureFormat format;
		std::vector<uint8_t> bytes;
		Color colour;
	} cases[] = {
		{PictureFormat::RGBA32, {255, 0, 51, 102}, {1, 0, 0.2f, 0.4f}},
		{PictureFormat::ARGB32, {102, 255, 0, 51}, {1, 0, 0.2f, 0.4f}},
		{PictureFormat::BGR24, {51, 0, 255}, {1, 0, 0.2f, 1}},
		{PictureFormat::RGB555, BytesOf<uint16_t>({0x7C1F}), {248 / 255.0f, 0, 248 / 255.0f, 1}},
		{PictureFormat::RGB565, BytesOf<uint16_t>({0x07E0}), {0, 252 / 255.0f, 0, 1}},
		{PictureFormat::Gray32F, BytesOf<float>({0.25f}), {0.25f, 0.25f, 0.25f, 1}},
		{PictureFormat::Gray8, {51}, {0.2f, 0.2f, 0.2f, 1}},
		{PictureFormat::RGBA64, BytesOf<uint16_t>({65535, 0, 0, 65535}), {1, 0, 0, 1}},
		{PictureFormat::BGRA128F, BytesOf<float>({0.5f, 0.25f, 1.0f, 0.75f}), {1, 0.25f, 0.5f, 0.75f}},
	};
	for (const auto &c : cases) {
		Picture picture = PictureOf(1, 1, c.format, c.bytes);
		const Color got = picture.GetPixel(0, 0);
		EXPECT_FLOAT_EQ(got.r, c.colour.r) << FormatName(c.format);
		EXPECT_FLOAT_EQ(got.g, c.colour.g) << FormatName(c.format);
		EXPECT_FLOAT_EQ(got.b, c.colour.b) << FormatName(c.format);
		EXPECT_FLOAT_EQ(got.a, c.colour.a) << FormatName(c.format);
		// Column 1 is just past the only pixel, and reading outside gives transparent black.
		EXPECT_EQ(picture.GetPixel(1, 0), Color(0, 0, 0, 0));
	}
}

// Alpha 0 leaves the pixel as it was and alpha 1 replaces it. In between, each channel moves
// towards the colour by the alpha: white at 0.5 over 100 gives about 100 + 155 x 128 / 255 = 178.
// The alpha channel rises as well, from 0 to 128 in the third case.
TEST(PictureRenderer, BlendPixel) {
	struct Case {
		PictureFormat format;
		Color colour;
		std::vector<uint8_t> before, after;
	} cases[] = {
		{PictureFormat::RGBA32, {1, 1, 1, 0}, {10, 20, 30, 40}, {10, 20, 30, 40}},
		{PictureFormat::RGBA32, {1, 0, 1, 1}, {10, 20, 30, 40}, {255, 0, 255, 255}},
		{PictureFormat::RGBA32, {1, 1, 1, 0.5f}, {0, 0, 0, 0}, {128, 128, 128, 128}},
		{PictureFormat::RGB24, {1, 1, 1, 0.5f}, {0, 100, 200}, {128, 178, 228}},
		{PictureFormat::Gray8, {1, 1, 1, 1}, {7}, {255}},
	};
	for (const auto &c : cases) {
		Picture picture = PictureOf(1, 1, c.format, c.before);
		picture.BlendPixel(0, 0, c.colour);
		const auto got = PixelBytes(picture, 0, 0);
		ASSERT_EQ(got.size(), c.after.size());
		// One step of tolerance leaves room for rounding in the integer blend.
		for (size_t i = 0; i < got.size(); ++i)
			EXPECT_NEAR(got[i], c.after[i], 1) << FormatName(c.format) << " byte " << i;
	}
}

TEST(PictureRenderer, CopyWithinAndBetweenPictures) {
	// A copy of a picture onto itself one row lower reproduces every row one lower.
	Picture picture(5, 4, PictureFormat::RGB24);
	FillPattern(picture);
	const Picture before(picture);
	// Rows 0 to 2 move to rows 1 to 3 and overlap. Copying from the top down would overwrite row 1
	// before it was read and repeat row 0 all the way down.
	EXPECT_TRUE(picture.Copy(picture, 0, 0, 4, 2, 0, 1));
	for (uint16_t y = 1; y < 4; ++y)
		for (uint16_t x = 0; x < 5; ++x)
			EXPECT_EQ(PixelBytes(picture, x, y), PixelBytes(before, x, y - 1)) << x << "," << y;
	EXPECT_EQ(PixelBytes(picture, 3, 0), PixelBytes(before, 3, 0));

	// And one column to the left.
	picture = before;
	// Columns 1 to 4 move to columns 0 to 3, so the overlap now lies within each row.
	EXPECT_TRUE(picture.Copy(picture, 1, 0, 4, 3, 0, 0));
	for (uint16_t x = 0; x < 4; ++x)
		EXPECT_EQ(PixelBytes(picture, x, 2), PixelBytes(before, x + 1, 2));

	// The source corners are inclusive and (x, y) is where (x1, y1) lands, even when that corner
	// is cut away. With INT32_MIN for both x1 and x the shift is zero, and all 16 pixels are
	// copied. With x = 0 instead, source pixel (0, 0) would land at column 2147483648, which does
	// not fit in an int32_t, so the offsets need a wider type.
	struct Case {
		int32_t x1, y1, x2, y2, x, y;
		int copied; // pixels expected to change
	} cases[] = {
		{0, 0, 1, 1, 0, 0, 4},
		{-2, -2, 1, 1, 0, 0, 4},           // source cut to the picture: lands at (2, 2)
		{2, 2, 9, 9, 0, 0, 4},             // source cut at its far edges
		{0, 0, 3, 3, 3, 3, 1},             // destination cut at the clip box
		{0, 0, 3, 3, 10, 0, 0},            // destination outside
		{0, 0, 3, 3, -4, -4, 0},
		{3, 0, 1, 1, 0, 0, 0},             // reversed corners copy nothing
		{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, 16},
		{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0, 0}, // (0, 0) of the source lands far away
		{0, 0, 3, 3, INT32_MAX, INT32_MIN, 0},
		{INT32_MAX, 0, INT32_MAX, 0, INT32_MIN, 0, 0},
	};
	for (const auto &c : cases) {
		Picture src(4, 4, PictureFormat::RGBA32);
		src.Clear({1, 1, 1, 1});
		Picture dst(4, 4, PictureFormat::RGBA32);
		// A copy that is clipped away completely still returns true; false is for pictures that
		// cannot be copied at all.
		EXPECT_TRUE(dst.Copy(src, c.x1, c.y1, c.x2, c.y2, c.x, c.y));
		int changed = 0;
		// The source is all 255 and the target starts at zero, so the bytes equal to 255, divided
		// by four, are the copied pixels.
		for (uint8_t b : dst.data)
			changed += b == 255;
		EXPECT_EQ(changed / 4, c.copied) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << " -> " << c.x << "," << c.y;
	}
	// Source of another format: its rows would be read with the wrong pixel size.
	Picture dst(4, 4, PictureFormat::RGBA32);
	EXPECT_FALSE(dst.Copy(Picture(1, 1, PictureFormat::Gray8), 0, 0, 3, 3, 0, 0));
}

// An empty picture has a renderer object too, one that ignores drawing, so callers can draw
// without checking for null. Operations with a result report false, and colours set on it are
// dropped.
TEST(PictureRenderer, NullRendererDoesNothing) {
	Picture empty;
	Picture other(2, 2, PictureFormat::RGBA32);
	empty.SetFillColor({1, 0, 0, 1});
	empty.SetPenColor({1, 0, 0, 1});
	EXPECT_EQ(empty.renderer->fill_color.r, 0.0); // keeps its construction colours
	EXPECT_EQ(empty.renderer->pen_color.r, 0.0);
	empty.PutPixel(0, 0, {1, 1, 1, 1});
	empty.Clear({1, 1, 1, 1});
	empty.DrawEllipse(1, 1, 1, 1);
	empty.Flip(true, true);
	EXPECT_EQ(empty.GetPixel(0, 0), Color(0, 0, 0, 0));
	EXPECT_FALSE(empty.Copy(other, 0, 0, 1, 1, 0, 0));
	EXPECT_FALSE(empty.renderer->Blit(other, 0, 0, 1, 1, qn::Matrix3::Identity, qn::PictureFilter::Nearest));
	EXPECT_FALSE(empty.renderer->Compare(*empty.renderer, 1));
	// The setters that write fields directly reach it too.
	empty.SetPenWidth(3);
	EXPECT_EQ(empty.renderer->pen_width, 3.0f);
}

using RGBA32Renderer = qn::AGGRenderer<agg::pixfmt_rgba32, PictureFormat::RGBA32, qn::detail::PixelFamily::RGBA>;

// The commands of the renderer's current path: 'M' move, 'L' line, 'E' end of polygon.
std::string PathCommands(const Picture &picture) {
	// Casting to a reference throws std::bad_cast for a picture of another format, where ClipBox
	// returns a marker box.
	auto &path = dynamic_cast<RGBA32Renderer &>(*picture.renderer).path;
	std::string commands;
	for (unsigned i = 0; i < path.total_vertices(); ++i) {
		double x, y;
		const unsigned command = path.vertex(i, &x, &y);
		commands += agg::is_move_to(command) ? 'M' : agg::is_line_to(command) ? 'L' : agg::is_end_poly(command) ? 'E' : '?';
	}
	return commands;
}

// The vertex counts fit a step of 2 x acos(r / (r + 0.125)), which keeps the chords within an
// eighth of a pixel of the curve. For r = 10 the step is about 0.315, and 6.283 / 0.315 rounds to
// 20. For r = 0 the step is pi, which leaves 2 vertices.
TEST(PicturePaths, VerticesOfEllipsesRectanglesAndClosedPolygons) {
	struct Case {
		float r;
		size_t vertices;
	} cases[] = {{10, 20}, {100, 63}, {1, 7}, {0, 2}};
	for (const auto &c : cases) {
		Picture picture(4, 4, PictureFormat::RGBA32);
		picture.AddEllipse(2, 2, c.r, c.r);
		const std::string commands = PathCommands(picture);
		// The move is the first vertex and the closing command adds none, so 20 vertices read as
		// one M, 19 Ls and an E.
		EXPECT_EQ(commands, "M" + std::string(c.vertices - 1, 'L') + "E") << c.r;
		picture.DrawPath();
		EXPECT_EQ(PathCommands(picture), ""); // drawing empties the path
	}
	Picture picture(4, 4, PictureFormat::RGBA32);
	// Closing an empty path adds nothing, and closing twice in a row adds a single end command.
	picture.ClosePolygon();
	EXPECT_EQ(PathCommands(picture), "");
	picture.MoveTo(0, 0);
	picture.LineTo(3, 0);
	picture.ClosePolygon();
	picture.ClosePolygon();
	EXPECT_EQ(PathCommands(picture), "MLE");
	picture.DrawPath();

	// Reversed corners give the same rounded rectangle; the radius is kept even when too large.
	auto vertices = [](float x1, float y1, float x2, float y2, float r) {
		Picture p(4, 4, PictureFormat::RGBA32);
		p.AddRoundedRect(x1, y1, x2, y2, r);
		auto &path = dynamic_cast<RGBA32Renderer &>(*p.renderer).path;
		std::vector<std::pair<double, double>> points;
		for (unsigned i = 0; i < path.total_vertices(); ++i) {
			double x, y;
			// End commands are left out because they are no corners of the shape.
			if (agg::is_vertex(path.vertex(i, &x, &y)))
				points.emplace_back(x, y);
		}
		return points;
	};
	EXPECT_EQ(vertices(0, 0, 10, 8, 2), vertices(10, 8, 0, 0, 2));
	// A radius of 8 is more than half of the side of 10. Had it been cut to 5, the first vertex
	// would be at y = 5.
	const auto big = vertices(0, 0, 10, 10, 8);
	ASSERT_FALSE(big.empty());
	EXPECT_DOUBLE_EQ(big.front().first, 0);
	EXPECT_DOUBLE_EQ(big.front().second, 8); // first vertex at (x1, y1 + r)
}

TEST(PicturePaths, EllipseFillAndStroke) {
	Picture picture(100, 100, PictureFormat::RGBA32);
	picture.Clear({1, 1, 1, 1});
	// Fill and pen still have their defaults here, opaque black and one pixel wide. The ellipse
	// reaches from y = 40 to y = 60, so row 65 is clear of it and row 40 runs along its top edge.
	picture.DrawEllipse(50, 50, 20, 10);
	EXPECT_EQ(PixelBytes(picture, 50, 50), (std::vector<uint8_t>{0, 0, 0, 255}));
	EXPECT_EQ(PixelBytes(picture, 5, 5), (std::vector<uint8_t>{255, 255, 255, 255}));
	EXPECT_EQ(PixelBytes(picture, 50, 65), (std::vector<uint8_t>{255, 255, 255, 255}));
	// Anti-aliased edge: some pixel along the top edge is neither black nor white.
	bool partial = false;
	for (uint16_t x = 30; x < 70; ++x) {
		const uint8_t v = picture.GetPixelAddress(x, 40)[0];
		partial |= v > 0 && v < 255;
	}
	EXPECT_TRUE(partial);
}

TEST(PicturePaths, ModesAndPendingPaths) {
	Picture picture(40, 20, PictureFormat::Gray8);
	picture.Clear({1, 1, 1, 1});
	// Only mode 1 switches a pass on; 2 and -1 count as off, just like 0.
	for (int32_t mode : {0, 2, -1}) {
		picture.SetFillMode(mode);
		picture.SetPenMode(mode);
		picture.DrawRect(2, 2, 10, 10);
	}
	EXPECT_TRUE(std::all_of(picture.data.begin(), picture.data.end(), [](uint8_t b) { return b == 255; }));
	// The path was emptied by each draw: switching the passes on draws nothing further.
	picture.SetFillMode(1);
	picture.DrawPath();
	EXPECT_TRUE(std::all_of(picture.data.begin(), picture.data.end(), [](uint8_t b) { return b == 255; }));

	// A pending path is drawn first by a shortcut.
	picture.SetPenMode(0);
	// This square is never closed or drawn explicitly. DrawEllipse has to draw it before its own
	// shape, and the fill closes the open side.
	picture.MoveTo(20, 2);
	picture.LineTo(30, 2);
	picture.LineTo(30, 12);
	picture.LineTo(20, 12);
	picture.DrawEllipse(5, 5, 3, 3);
	EXPECT_EQ(picture.GetPixelAddress(25, 7)[0], 0);
	EXPECT_EQ(picture.GetPixelAddress(5, 5)[0], 0);
	EXPECT_EQ(picture.GetPixelAddress(15, 15)[0], 255);
}

// A pen of width 4 reaches 2 to each side. A butt cap ends at x = 10 and x = 30, which touches
// columns 10 to 29, while round and square caps add 2 at both ends and touch 8 to 31. Across the
// line the stroke covers rows 8 to 11.
TEST(PicturePaths, LineCapsAndClipping) {
	struct Case {
		int32_t cap;
		int first, last; // the outermost columns the stroke touches on row 10
	} cases[] = {{qn::ButtCap, 10, 29}, {qn::RoundCap, 8, 31}, {qn::SquareCap, 8, 31}};
	for (const auto &c : cases) {
		Picture picture(40, 20, PictureFormat::Gray8);
		picture.Clear({1, 1, 1, 1});
		picture.SetPenWidth(4);
		picture.SetLineCap(c.cap);
		picture.DrawLine(10, 10, 30, 10);
		auto at = [&](int x, int y) { return picture.GetPixelAddress(uint16_t(x), uint16_t(y))[0]; };
		EXPECT_LT(at(c.first, 10), 255) << c.cap;
		EXPECT_LT(at(c.last, 10), 255) << c.cap;
		EXPECT_EQ(at(c.first - 1, 10), 255) << c.cap;
		EXPECT_EQ(at(c.last + 1, 10), 255) << c.cap;
		EXPECT_EQ(at(20, 8), 0);    // 2 pixels above the segment
		EXPECT_EQ(at(20, 12), 255); // below the lower half width
	}
	// Nothing is drawn outside the clip box.
	Picture picture(20, 20, PictureFormat::RGBA32);
	picture.SetClipRect(5, 5, 9, 9);
	// The ellipse is larger than the picture, so the clip box alone decides which pixels turn
	// opaque. The picture was not cleared, so alpha outside the box is still 0.
	picture.DrawEllipse(10, 10, 30, 30);
	for (uint16_t y = 0; y < 20; ++y)
		for (uint16_t x = 0; x < 20; ++x) {
			const bool inside = x >= 5 && x <= 9 && y >= 5 && y <= 9;
			EXPECT_EQ(picture.GetPixelAddress(x, y)[3], inside ? 255 : 0) << x << "," << y;
		}
}

} // namespace
