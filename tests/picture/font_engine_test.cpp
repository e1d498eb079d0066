#include "picture/font_engine.h"

#include "picture/picture.h"

#include "tests/picture/font_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using qn::FontEngine;
using qn::GlyphInfo;
using namespace qn_test;

namespace {

std::string Describe(const GlyphInfo &g) {
	return std::to_string(g.x1) + "," + std::to_string(g.y1) + "," + std::to_string(g.x2) + "," + std::to_string(g.y2) +
		" +" + std::to_string(g.advance_x);
}

bool SameGlyph(const GlyphInfo &a, const GlyphInfo &b) {
	return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2 && a.advance_x == b.advance_x &&
		a.advance_y == b.advance_y;
}

using FontEngineTest = FontFiles;

TEST_F(FontEngineTest, DefaultFontIsSelectedAtSizeTwelve) {
	FontEngine font;
	EXPECT_EQ(font.size, 12.0f);
	ASSERT_EQ(font.fonts.size(), 1u);
	EXPECT_EQ(font.fonts[0].path, "@core/fonts/default.ttf");
	const GlyphInfo h = font.GetGlyphInfo('H');
	// A capital of a 12-pixel sans face: about 9 pixels tall, standing on the baseline.
	EXPECT_GE(h.y2 - h.y1, 8) << Describe(h);
	EXPECT_LE(h.y2 - h.y1, 10) << Describe(h);
	EXPECT_LT(h.y1, 0);
	EXPECT_LE(h.y2, 1);
	EXPECT_GT(h.advance_x, 5.f);
	EXPECT_EQ(h.advance_y, 0.f);
}

TEST_F(FontEngineTest, FractionsOfAPixelAreDropped) {
	FontEngine font;
	font.SetSize(12.0f);
	const GlyphInfo twelve = font.GetGlyphInfo('W');
	font.SetSize(13.0f);
	const GlyphInfo thirteen = font.GetGlyphInfo('W');
	font.SetSize(12.7f);
	EXPECT_EQ(font.size, 12.7f);
	const GlyphInfo fraction = font.GetGlyphInfo('W');
	EXPECT_TRUE(SameGlyph(fraction, twelve)) << Describe(fraction) << " vs " << Describe(twelve);
	EXPECT_FALSE(SameGlyph(thirteen, twelve)) << Describe(thirteen);
}

TEST_F(FontEngineTest, SpaceHasAnEmptyBoxAndAnAdvance) {
	FontEngine font;
	const GlyphInfo space = font.GetGlyphInfo(' ');
	EXPECT_EQ(space.x1, 0);
	EXPECT_EQ(space.y1, 0);
	EXPECT_EQ(space.x2, 0);
	EXPECT_EQ(space.y2, 0);
	EXPECT_GT(space.advance_x, 0.f);
}

TEST_F(FontEngineTest, WithoutAFontEveryAnswerIsEmpty) {
	qn::g_file_system = nullptr; // the default font cannot be read
	FontEngine font;
	qn::g_file_system = &fs;
	EXPECT_TRUE(font.fonts.empty());
	EXPECT_TRUE(SameGlyph(font.GetGlyphInfo('A'), GlyphInfo{}));
	float dx = 1, dy = 1;
	EXPECT_FALSE(font.GetKerning('T', 'o', &dx, &dy));
	EXPECT_EQ(dx, 0.f);
	EXPECT_EQ(dy, 0.f);
	// Only the line breaks are measured.
	EXPECT_EQ(font.GetTextRect("A\nB\n", 3, 7), qn::Rect(3, 0, 3, 24));
	// Nothing is drawn.
	qn::Picture picture(16, 16, qn::PictureFormat::Gray8);
	picture.Clear({1, 1, 1, 1});
	picture.DrawText(font, "AB", 2, 12);
	picture.DrawGlyph(font, 'A', 2, 12);
	EXPECT_TRUE(std::all_of(picture.data.begin(), picture.data.end(), [](uint8_t b) { return b == 255; }));
}

TEST_F(FontEngineTest, Kerning) {
	FontEngine font;
	float dx = 1, dy = 1;
	EXPECT_FALSE(font.GetKerning(0, 'A', &dx, &dy));
	EXPECT_EQ(dx, 0.f);
	EXPECT_EQ(dy, 0.f);
	ASSERT_TRUE(font.GetKerning('T', 'o', &dx, &dy));
	EXPECT_LT(dx, 0.f) << "the default font pulls o under T";
	EXPECT_EQ(dy, 0.f);
	ASSERT_TRUE(font.GetKerning('H', 'H', &dx, &dy));
	EXPECT_EQ(dx, 0.f);
}

TEST_F(FontEngineTest, TextRectangles) {
	FontEngine font;
	EXPECT_EQ(font.GetTextRect("", 5, 9), qn::Rect(5, 0, 5, 0));
	const GlyphInfo a = font.GetGlyphInfo('A');
	const GlyphInfo b = font.GetGlyphInfo('B');
	const qn::Rect two_lines = font.GetTextRect("A\nB", 10, 50);
	EXPECT_EQ(two_lines.sx, 10.f);
	EXPECT_EQ(two_lines.sy, float(std::min({0, a.y1, b.y1})));
	EXPECT_EQ(two_lines.ex, 10.f + std::max(a.advance_x, b.advance_x));
	EXPECT_EQ(two_lines.ey, 12.f + float(std::max(0, b.y2)));
	EXPECT_GE(two_lines.ey, 12.f);

	// One line: the advances with the kerning between neighbours, as the text is drawn.
	float kern = 0, unused = 0;
	font.GetKerning('T', 'o', &kern, &unused);
	ASSERT_LT(kern, 0.f);
	const GlyphInfo t = font.GetGlyphInfo('T');
	const GlyphInfo o = font.GetGlyphInfo('o');
	const qn::Rect to = font.GetTextRect("To", 0, 0);
	EXPECT_FLOAT_EQ(to.ex, t.advance_x + kern + o.advance_x);
	// The code-point form measures the same.
	const uint32_t codes[] = {'A', 10, 'B'};
	EXPECT_EQ(font.GetTextRect(codes, 3, 10, 0), two_lines);
}

TEST_F(FontEngineTest, FontFilesAreReadOncePerPath) {
	WriteFile("mem/a.ttf", default_font);
	WriteFile("mem/not_a_font.ttf", {'n', 'o', 'p', 'e'});
	FontEngine font;
	EXPECT_TRUE(font.LoadFont("mem/a.ttf", false));
	EXPECT_TRUE(font.LoadFont("mem/a.ttf", true));
	EXPECT_EQ(memory->reads["a.ttf"], 1);
	// Paths are compared byte for byte: another path to the same file reads it again.
	fs.MountPrefix(memory, "again/");
	EXPECT_TRUE(font.LoadFont("again/a.ttf", false));
	EXPECT_EQ(memory->reads["a.ttf"], 2);
	EXPECT_EQ(font.fonts.size(), 3u);

	EXPECT_FALSE(font.LoadFont("mem/not_a_font.ttf", false));
	EXPECT_FALSE(font.LoadFont("mem/not_a_font.ttf", false));
	EXPECT_EQ(memory->reads["not_a_font.ttf"], 1);
	EXPECT_FALSE(font.LoadFont("mem/missing.ttf", false));
	EXPECT_EQ(font.fonts.size(), 4u); // the unreadable file added nothing
	// Reselecting a font that is known reads nothing.
	EXPECT_TRUE(font.LoadFont(qn::DefaultFontPath, false));
	EXPECT_GT(font.GetGlyphInfo('A').advance_x, 0.f);
}

// An empty font file must not make FreeType open the path from the operating system's files,
// outside the file system: here the disk holds a real font under the same path.
TEST_F(FontEngineTest, EmptyFontFileIsRefused) {
	const std::string path = testing::TempDir() + "qn_font_engine_empty.ttf";
	std::ofstream(path, std::ios::binary).write(default_font.data(), std::streamsize(default_font.size()));
	auto shadow = std::make_shared<CountingMemoryDriver>();
	fs.MountPrefix(shadow, testing::TempDir());
	ASSERT_TRUE(fs.DataToFile(path, std::vector<char>{}));
	ASSERT_EQ(fs.FileSize(path), 0);
	FontEngine font;
	EXPECT_FALSE(font.LoadFont(path, false));
	EXPECT_FALSE(font.LoadFont(path, false));
	std::remove(path.c_str());
}

// AGG would read FreeType's bitmap glyphs as 8-bit rows whatever their pixel format: faces that
// can give bitmaps are refused, outline faces taken.
TEST_F(FontEngineTest, BitmapFontsAreRefused) {
	const std::string bdf = "STARTFONT 2.1\nFONT -test-fixed-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
		"SIZE 8 75 75\nFONTBOUNDINGBOX 8 8 0 0\nSTARTPROPERTIES 2\nFONT_ASCENT 8\nFONT_DESCENT 0\n"
		"ENDPROPERTIES\nCHARS 1\nSTARTCHAR A\nENCODING 65\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 8 0 0\nBITMAP\n"
		"18\n24\n42\n42\n7E\n42\n42\n00\nENDCHAR\nENDFONT\n";
	WriteFile("mem/bitmap.bdf", std::vector<char>(bdf.begin(), bdf.end()));
	WriteFile("mem/outline.ttf", default_font);
	FontEngine font;
	EXPECT_FALSE(font.LoadFont("mem/bitmap.bdf", false));
	EXPECT_TRUE(font.LoadFont("mem/outline.ttf", false));
}

// Code points above U+FFFF have glyphs of their own, not those of the code point with the same
// low 16 bits.
TEST_F(FontEngineTest, CodePointsAboveTheBasicPlaneAreKeptApart) {
	FontEngine font;
	const GlyphInfo missing_first = font.GetGlyphInfo(0x10FFFD); // unmapped: the font's glyph 0
	const GlyphInfo a = font.GetGlyphInfo('A');
	const GlyphInfo above = font.GetGlyphInfo(0x10041); // same low 16 bits as 'A', unmapped
	const GlyphInfo a_again = font.GetGlyphInfo('A');
	EXPECT_TRUE(SameGlyph(above, missing_first)) << Describe(above);
	EXPECT_FALSE(SameGlyph(above, a)) << Describe(above);
	EXPECT_TRUE(SameGlyph(a_again, a));
}

// Answers are kept per code point for speed: asking again, after other code points that share
// their place, after a change of size or hinting and after drawing, answers as a new engine set
// the same way does.
TEST_F(FontEngineTest, RepeatedAnswersFollowTheCurrentFontAndSize) {
	WriteFile("mem/a.ttf", default_font);
	// 'A', and code points with the same low bits: mapped, unmapped, and the largest values.
	const uint32_t mapped[] = {'A', 0x141, 0xC1, ' ', 'W'};
	const uint32_t unmapped[] = {0x10041, 0xFFFFFFBE, 0xFFFFFF41, 0xFFFFFFFF, 0xFFFFFF00};
	struct Setting {
		float size;
		bool hinting;
	} settings[] = {{12, false}, {20, false}, {20, true}, {12, true}, {12, false}};
	FontEngine reused;
	ASSERT_TRUE(reused.LoadFont("mem/a.ttf", false));
	qn::Picture picture(64, 32, qn::PictureFormat::RGBA32);
	for (size_t i = 0; i < std::size(settings); ++i) {
		const Setting &setting = settings[i];
		SCOPED_TRACE(std::to_string(setting.size) + (setting.hinting ? " hinted" : ""));
		FontEngine fresh;
		fresh.SetSize(setting.size);
		ASSERT_TRUE(fresh.LoadFont("mem/a.ttf", setting.hinting));
		// Each step changes either the size or the hinting of the reused engine.
		reused.SetSize(setting.size);
		if (i > 0 && setting.hinting != settings[i - 1].hinting) {
			ASSERT_TRUE(reused.LoadFont("mem/a.ttf", setting.hinting));
		}
		const GlyphInfo missing = fresh.GetGlyphInfo(0x10FFFD);
		EXPECT_GT(missing.advance_x, 0.f);
		for (int round = 0; round < 3; ++round) {
			for (uint32_t code : mapped) {
				const GlyphInfo expected = fresh.GetGlyphInfo(code);
				EXPECT_TRUE(SameGlyph(reused.GetGlyphInfo(code), expected)) << std::hex << code;
			}
			for (uint32_t code : unmapped)
				EXPECT_TRUE(SameGlyph(reused.GetGlyphInfo(code), missing)) << std::hex << code;
			if (round == 1)
				picture.DrawText(reused, "AW", 2, 20); // starts the glyph cache anew
		}
	}
	EXPECT_FALSE(SameGlyph(reused.GetGlyphInfo('A'), reused.GetGlyphInfo(0x141)));
}

TEST(TextDecoding, InvalidBytesBecomeReplacementCharacters) {
	constexpr uint32_t R = 0xFFFD;
	struct Case {
		std::string text;
		std::vector<uint32_t> codes;
	} cases[] = {
		{"", {}},
		{"Ab", {'A', 'b'}},
		{"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {0xE9, 0x20AC, 0x1F600}},
		{std::string("a\0b", 3), {'a'}},       // ends at a zero byte
		{"\xE2\x82", {R, R}},                  // truncated at the end
		{"\xF0\x9F\x98", {R, R, R}},           // truncated four-byte sequence
		{"\x80z", {R, 'z'}},                   // stray continuation byte
		{"\xC3(", {R, '('}},                   // missing continuation
		{"\xC0\xAF", {R, R}},                  // overlong
		{"\xED\xA0\x80", {R, R, R}},           // surrogate
		{"\xF4\x90\x80\x80", {R, R, R, R}},    // above U+10FFFF
		{"\xFF\xFE", {R, R}},
	};
	for (const auto &c : cases) {
		std::vector<uint32_t> codes;
		qn::DecodeText(c.text, codes);
		EXPECT_EQ(codes, c.codes) << testing::PrintToString(c.text);
	}
}

TEST_F(FontEngineTest, InvalidTextIsMeasuredWithReplacementCharacters) {
	FontEngine font;
	// The text's bytes end inside a sequence; the bytes after them in memory are not read.
	const std::string buffer = "\xF0\x9F" "AAAA";
	const std::string text = buffer.substr(0, 2);
	qn::Rect measured;
	EXPECT_NO_THROW(measured = font.GetTextRect(text, 0, 0));
	const uint32_t replacements[] = {0xFFFD, 0xFFFD};
	EXPECT_EQ(measured, font.GetTextRect(replacements, 2, 0, 0));
	EXPECT_GT(measured.ex, 0.f);
}

} // namespace
