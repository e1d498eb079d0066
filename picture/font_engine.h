#pragma once

// The font engine: font files read through the file system, one of them selected as the
// current font at a pixel size, and the answers about its glyphs (box, advance, kerning, the
// rectangle a text covers). The glyphs are rendered by Anti-Grain Geometry's FreeType engine
// and kept by a glyph cache per font signature; the picture renderers draw from that cache.

#include "foundation/rect.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn {

namespace detail {
struct FontEngineBlock;
}

// A glyph's pixel box relative to its origin on the baseline, y downward (x2 and y2 one past the
// last covered column and row), and its advance in pixels.
struct GlyphInfo {
	int32_t x1 = 0;
	int32_t y1 = 0;
	int32_t x2 = 0;
	int32_t y2 = 0;
	float advance_x = 0.f;
	float advance_y = 0.f;
};

// The path of the font every engine selects when it is made.
constexpr const char *DefaultFontPath = "@core/fonts/default.ttf";

class FontEngine {
public:
	// A font file as read: the path exactly as LoadFont was given it and all of its bytes,
	// which FreeType reads its faces from for the life of the engine.
	struct FontFile {
		std::string path;
		std::vector<char> bytes;
		bool usable = false; // a face FreeType opens and that only has outline glyphs
	};

	// Selects the default font without hinting at size 12 (nothing selected when that fails).
	FontEngine();
	~FontEngine();
	FontEngine(const FontEngine &) = delete;
	FontEngine &operator=(const FontEngine &) = delete;

	// Makes the font of that path the current font at the current size. A path is read through
	// the file system once; later calls reselect it from memory. False when the file cannot be
	// read, is empty, is no font FreeType can open, or has bitmap glyphs (see the README).
	bool LoadFont(const std::string &path, bool hinting);
	// Sets the pixel size of the current and later fonts; fractions of a pixel are dropped.
	void SetSize(float size);
	// All zeros when the glyph cannot be loaded or no font is selected; an empty box for a
	// glyph without pixels.
	GlyphInfo GetGlyphInfo(uint32_t code) {
		const RecentGlyph &slot = recent[code & (RecentSlots - 1)];
		if (slot.code == code)
			return slot.info;
		return FetchGlyphInfo(code);
	}
	// The kerning of the pair in pixels; false (and 0, 0) when first is 0 or a glyph is missing.
	bool GetKerning(uint32_t first, uint32_t second, float *dx, float *dy);
	// The rectangle a text covers with its pen starting at x: from x to the farthest pen position
	// horizontally; vertically from the highest glyph top (never below 0) to the bottom of the
	// last line, lines being `size` pixels apart. y does not move the rectangle.
	Rect GetTextRect(const std::string &text, float x, float y);
	Rect GetTextRect(const uint32_t *codes, uint32_t count, float x, float y);

	// The AGG engine and its glyph cache, for the picture renderers. Whoever holds it may change
	// the engine's settings, so the glyph answers kept here are forgotten.
	detail::FontEngineBlock &GetBlock() {
		ForgetRecentGlyphs();
		return *engine;
	}

	std::unique_ptr<detail::FontEngineBlock> engine;
	std::vector<FontFile> fonts; // in the order of reading; a path at most once
	float size = 12.0f;

private:
	// The answers of GetGlyphInfo for the current font and size, kept in a small direct-mapped
	// table in front of the glyph cache: a text mostly asks for the same few code points, and a
	// hit is then a tag compare and a copy. Only glyphs that loaded are kept (a failure is asked
	// again). An empty slot holds a code point that never maps to it: slot i holds ~i, whose low
	// bits are 255 - i.
	static constexpr uint32_t RecentSlots = 256;
	struct RecentGlyph {
		uint32_t code;
		GlyphInfo info;
	};

	GlyphInfo FetchGlyphInfo(uint32_t code);
	void ForgetRecentGlyphs();

	RecentGlyph recent[RecentSlots];
};

// Decodes UTF-8 text into code points up to its end or its first zero byte, never reading past
// the end. Bytes that do not form a valid sequence (stray continuation bytes, truncated, overlong
// or surrogate sequences, values above U+10FFFF) each become U+FFFD.
void DecodeText(const std::string &text, std::vector<uint32_t> &out);
// One step of that walk: the code point at text[i] (i below the size), i moved past what it used.
uint32_t DecodeNext(const std::string &text, size_t &i);

} // namespace qn
