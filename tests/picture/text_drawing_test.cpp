/*
 * Draws text and single glyphs into small pictures and compares the resulting bytes. The expected
 * pixels come from AGG driven directly, from a second drawing that should look the same, or from a
 * stored PNG. The fixture makes a new FontEngine before each test, so a size set in one test does
 * not reach the next. Several tests that expect equal pictures also check that something was
 * drawn, since two blank pictures would match too.
 */
#include "picture/picture.h"

#include "codecs/stb_picture_codec.h"
#include "files/std_file_driver.h"
#include "picture/detail/agg_renderer.h"
#include "picture/picture_codec.h"
#include "tests/picture/font_test_util.h"
#include "tests/picture/picture_test_util.h"

#include <agg_font_cache_manager.h>
#include <agg_font_freetype.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using qn::FontEngine;
using qn::Picture;
using qn::PictureFormat;
using namespace qn_test;

namespace {

// The same text drawn with AGG's FreeType engine and glyph cache directly, as a program without
// the engine would: black on the picture's pixels, pen on the baseline.
void DrawTextWithRawAgg(Picture &picture, const std::vector<char> &font_bytes, float size, const std::string &text,
	double x, double y) {
	agg::font_engine_freetype_int16 engine(32);
	agg::font_cache_manager<agg::font_engine_freetype_int16> cache(engine, 32);
	// A failed ASSERT returns from this helper only; the calling test goes on and compares
	// whatever was drawn. FreeType reads the font from these bytes without copying them, so they
	// must outlive the engine.
	ASSERT_TRUE(engine.load_font("raw", 0, agg::glyph_ren_agg_gray8, font_bytes.data(), long(font_bytes.size())));
	engine.hinting(false);
	// Font outlines have y pointing up, while picture rows run downwards.
	engine.flip_y(true);
	engine.width(size);
	engine.height(size);
	agg::rendering_buffer rbuf(picture.GetData(), picture.GetWidth(), picture.GetHeight(), picture.GetStride());
	agg::pixfmt_rgba32 pixf(rbuf);
	agg::renderer_base<agg::pixfmt_rgba32> base(pixf);
	agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_rgba32>> solid(base);
	solid.color(agg::rgba8(0, 0, 0, 255));
	// One byte is taken as one character code, so the text must be plain ASCII. The cast keeps a
	// negative char from turning into a huge code.
	for (char ch : text) {
		const agg::glyph_cache *glyph = cache.glyph(uint8_t(ch));
		if (!glyph)
			continue;
		// Kerning depends on the previous and the current glyph, so it comes after the cache
		// lookup and before the pen position is used.
		cache.add_kerning(&x, &y);
		// A glyph without pixels is not replayed: AGG would move its empty bounds past the int range.
		if (glyph->bounds.x1 <= glyph->bounds.x2) {
			cache.init_embedded_adaptors(glyph, x, y);
			agg::render_scanlines(cache.gray8_adaptor(), cache.gray8_scanline(), solid);
		}
		// A space has no pixels but still moves the pen, so this stays outside the condition.
		x += glyph->advance_x;
		y += glyph->advance_y;
	}
}

Picture WhitePicture(uint16_t width, uint16_t height, PictureFormat format = PictureFormat::RGBA32) {
	Picture picture(width, height, format);
	picture.Clear({1, 1, 1, 1});
	return picture;
}

// Counts differing bytes, not pixels: in RGBA32 a pixel going from opaque white to opaque black
// counts as 3. Both pictures must have the same size and format, as the loop runs to the size of
// the first.
size_t CountChanged(const Picture &a, const Picture &b) {
	size_t changed = 0;
	for (size_t i = 0; i < a.data.size(); ++i)
		changed += a.data[i] != b.data[i];
	return changed;
}

class TextDrawing : public FontFiles {
protected:
	void SetUp() override {
		FontFiles::SetUp();
		font = std::make_unique<FontEngine>();
	}
	std::unique_ptr<FontEngine> font;
};

// The raw drawing is given size 12 while the engine keeps its default, so equal pixels also pin
// that default at 12. The text has pairs such as AV, To and Wa, which fonts commonly kern.
TEST_F(TextDrawing, TextMatchesRawAgg) {
	const std::string text = "AVATAR To Wave, 0123";
	Picture ours = WhitePicture(200, 30);
	ours.DrawText(*font, text, 4.f, 20.f);
	Picture raw = WhitePicture(200, 30);
	DrawTextWithRawAgg(raw, default_font, 12.f, text, 4.0, 20.0);
	EXPECT_GT(CountChanged(ours, WhitePicture(200, 30)), 100u);
	EXPECT_EQ(CountChanged(ours, raw), 0u);

	// The fill colour is used even with the fill mode off; the path is not touched.
	Picture red = WhitePicture(200, 30);
	red.SetFillMode(0);
	red.SetFillColor({1, 0, 0, 1});
	red.DrawText(*font, text, 4.f, 20.f);
	EXPECT_EQ(CountChanged(red, ours) > 0, true);
	for (size_t i = 0; i < red.data.size(); i += 4)
		EXPECT_EQ(red.data[i], 255) << "red channel stays full at byte " << i;
}

// Halves round away from zero: 10.5 goes to 11 and -1.5 to -2. Rounding to even would give 10 for
// the first, and adding 0.5 and taking the floor would give -1 for the second.
TEST_F(TextDrawing, GlyphOriginIsRoundedToWholePixels) {
	struct Case {
		float x, whole;
	} cases[] = {{10.5f, 11.f}, {10.4f, 10.f}, {-1.5f, -2.f}, {-0.4f, 0.f}};
	for (const auto &c : cases) {
		Picture at = WhitePicture(40, 20);
		at.DrawGlyph(*font, 'M', c.x, 15.f);
		Picture whole = WhitePicture(40, 20);
		whole.DrawGlyph(*font, 'M', c.whole, 15.f);
		EXPECT_GT(CountChanged(whole, WhitePicture(40, 20)), 0u) << c.x;
		EXPECT_EQ(CountChanged(at, whole), 0u) << c.x;
	}
	// Blending twice darkens the edges further.
	Picture once = WhitePicture(40, 20);
	// Half alpha leaves room to darken: a fully covered white pixel falls to about 128, then to
	// about 64.
	once.SetFillColor({0, 0, 0, 0.5f});
	once.DrawGlyph(*font, 'M', 10, 15);
	Picture twice = once;
	twice.DrawGlyph(*font, 'M', 10, 15);
	EXPECT_GT(CountChanged(once, twice), 0u);
}

TEST_F(TextDrawing, NothingIsDrawnOutsideTheClipBoxOrForEmptyTexts) {
	const Picture white = WhitePicture(60, 20);
	Picture picture = white;
	picture.DrawText(*font, "", 2, 15);
	// The explicit length keeps the leading zero byte in the string. Drawing stops there, so A and
	// B are not reached.
	picture.DrawText(*font, std::string("\0AB", 3), 2, 15);
	picture.DrawText(*font, "WWWW", 200, 15); // wholly outside
	EXPECT_EQ(CountChanged(picture, white), 0u);

	// The text starts at column 2 and would run past column 9, so part of it is cut. Columns 0 to
	// 9 may change; the rest must stay white.
	picture.SetClipRect(0, 0, 9, 19);
	picture.DrawText(*font, "WWWW", 2, 15);
	size_t inside = 0;
	for (uint16_t y = 0; y < 20; ++y)
		for (uint16_t x = 0; x < 60; ++x) {
			const bool changed = picture.GetPixelAddress(x, y)[0] != 255;
			if (x > 9) {
				EXPECT_FALSE(changed) << x << "," << y;
			}
			inside += changed;
		}
	EXPECT_GT(inside, 0u);

	Picture none;
	none.DrawText(*font, "A", 0, 0);
	none.DrawGlyph(*font, 'A', 0, 0);
	EXPECT_TRUE(none.data.empty());
}

TEST_F(TextDrawing, LineFeedIsAGlyphOnTheSameBaseline) {
	// The font has no glyph for code 10: glyph 0 is drawn, and the text stays on one line.
	Picture with_feed = WhitePicture(80, 40);
	with_feed.DrawText(*font, "A\nB", 2, 15);
	Picture notdef = WhitePicture(80, 40);
	// The literal is split before B because B is a hex digit and would be read as part of the
	// escape.
	notdef.DrawText(*font, std::string("A") + "\xF4\x8F\xBF\xBD" + "B", 2, 15); // U+10FFFD is unmapped too
	EXPECT_EQ(CountChanged(with_feed, notdef), 0u);
	// The baseline is at row 15, so a pen moved down by the line feed would leave B in these rows.
	for (uint16_t y = 20; y < 40; ++y)
		for (uint16_t x = 0; x < 80; ++x)
			ASSERT_EQ(with_feed.GetPixelAddress(x, y)[0], 255) << x << "," << y;
}

TEST_F(TextDrawing, InvalidUtf8IsDrawnAsReplacementCharacters) {
	const std::string buffer = "A\xE2\x82" "BBBB";
	// E2 82 opens a three-byte sequence whose last byte is cut off. The two bytes give two
	// replacement characters, not one for the whole sequence.
	const std::string text = buffer.substr(0, 3); // ends inside a sequence
	Picture broken = WhitePicture(80, 20);
	broken.DrawText(*font, text, 2, 15);
	Picture replaced = WhitePicture(80, 20);
	replaced.DrawText(*font, "A\xEF\xBF\xBD\xEF\xBF\xBD", 2, 15);
	EXPECT_EQ(CountChanged(broken, replaced), 0u);
}

TEST_F(TextDrawing, ColourIsConvertedForEveryFormat) {
	// Each format draws the glyph; a full-coverage pixel gets the fill colour's grey level.
	for (int f = 0; f < 23; ++f) {
		const PictureFormat format = PictureFormat(f);
		Picture picture(30, 20, format);
		picture.Clear({1, 1, 1, 1});
		picture.SetFillColor({0, 0, 0, 1});
		picture.DrawGlyph(*font, 0x2588, 10, 15); // a full block: whole pixels inside it
		bool dark = false;
		for (uint16_t y = 0; y < 20 && !dark; ++y)
			for (uint16_t x = 0; x < 30 && !dark; ++x) {
				const qn::Color c = picture.GetPixel(x, y);
				// GetPixel returns floats, so one limit serves the different layouts. In an 8-bit
				// channel 12/255 is about 0.047 and passes, while 13/255 is about 0.051 and fails.
				dark = c.r < 0.05f && c.g < 0.05f && c.b < 0.05f;
			}
		EXPECT_TRUE(dark) << FormatName(format);
	}
}

// The picture DrawText makes, against a reference image under tests/data/. When FreeType
// changes, scripts/update_golden_images rewrites the reference (QN_UPDATE_GOLDEN=1).
TEST_F(TextDrawing, MatchesTheReferenceImage) {
	// Declared before the guard that points the global at it, so it is destroyed after the guard.
	qn::PictureCodecList codecs;
	const ScopedGlobal<qn::PictureCodecList *> codecs_swap(qn::g_picture_codecs, &codecs);
	ASSERT_TRUE(qn::RegisterStbPictureCodec());
	Picture picture = WhitePicture(240, 56);
	picture.DrawText(*font, "Quenor draws text: To Wave", 4, 18);
	font->SetSize(20);
	picture.SetFillColor({0.1f, 0.3f, 0.8f, 1});
	picture.DrawText(*font, "0123456789 \xC3\xA9\xC3\xB1 \xE2\x82\xAC", 4, 46);

	const std::string reference = std::string(QN_SOURCE_DIR) + "/tests/data/fonts/draw_text.png";
	auto root = std::make_shared<qn::StdFileDriver>();
	fs.Mount(root);
	// Just the exact value 1 rewrites the reference. The test then ends as skipped, since
	// comparing the picture with a file made from it would prove nothing.
	if (const char *update = std::getenv("QN_UPDATE_GOLDEN"); update && std::string(update) == "1") {
		ASSERT_TRUE(qn::SavePicture(picture, reference, "STB"));
		GTEST_SKIP() << "reference rewritten: " << reference;
	}
	Picture expected;
	ASSERT_TRUE(qn::LoadPicture(expected, reference, "STB")) << reference;
	ASSERT_TRUE(expected.Convert(PictureFormat::RGBA32) || expected.format == PictureFormat::RGBA32);
	// The byte loop below indexes both pictures with one counter, so their sizes must agree first.
	ASSERT_EQ(expected.GetWidth(), picture.GetWidth());
	ASSERT_EQ(expected.GetHeight(), picture.GetHeight());
	int max_difference = 0;
	double total = 0;
	for (size_t i = 0; i < picture.data.size(); ++i) {
		const int d = std::abs(int(picture.data[i]) - int(expected.data[i]));
		max_difference = std::max(max_difference, d);
		total += d;
	}
	const double mean = total / double(picture.data.size());
	// The maximum catches a single badly wrong byte, the mean many small shifts. The picture has
	// 240 * 56 * 4 = 53760 bytes, so a mean of 0.5 allows a total difference of 26880.
	if (max_difference > 48 || mean > 0.5) {
		const std::string out = testing::TempDir() + "draw_text_actual.png";
		qn::SavePicture(picture, out, "STB");
		ADD_FAILURE() << "max difference " << max_difference << ", mean " << mean << "; written to " << out;
	}
}

} // namespace
