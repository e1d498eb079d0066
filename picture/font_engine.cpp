#include "picture/font_engine.h"

#include "files/file_system.h"
#include "picture/detail/font_engine_block.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace qn {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// One sequence at text[i]: its code point, or U+FFFD for a byte that starts no valid sequence
// (then only that byte is used up, so the next one is looked at afresh).
uint32_t decode_one(const uint8_t *text, size_t size, size_t &i) {
	const uint8_t lead = text[i];
	if (lead < 0x80) {
		++i;
		return lead;
	}
	int length;
	uint32_t code;
	uint32_t minimum;
	if (lead >= 0xC2 && lead <= 0xDF) {
		length = 2, code = lead & 0x1F, minimum = 0x80;
	} else if (lead >= 0xE0 && lead <= 0xEF) {
		length = 3, code = lead & 0x0F, minimum = 0x800;
	} else if (lead >= 0xF0 && lead <= 0xF4) {
		length = 4, code = lead & 0x07, minimum = 0x10000;
	} else {
		++i;
		return kReplacement;
	}
	if (size - i < size_t(length)) {
		++i;
		return kReplacement;
	}
	for (int k = 1; k < length; ++k) {
		const uint8_t b = text[i + k];
		if (!is_continuation(b)) {
			++i;
			return kReplacement;
		}
		code = (code << 6) | (b & 0x3F);
	}
	if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
		++i;
		return kReplacement;
	}
	i += size_t(length);
	return code;
}

// AGG draws a glyph that FreeType gives as a bitmap by reading the bitmap as rows of 8-bit
// coverage whatever its pixel format: a 1-bit bitmap is read past its end and a bitmap without
// bytes is read through a null pointer. Only faces whose glyphs are all outlines are taken:
// scalable faces without embedded bitmap strikes.
bool has_outlines_only(FT_Library library, const std::vector<char> &bytes) {
	if (!library || bytes.empty())
		return false;
	FT_Face face = nullptr;
	if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte *>(bytes.data()), FT_Long(bytes.size()), 0, &face))
		return false;
	const bool outlines = FT_IS_SCALABLE(face) && !FT_HAS_FIXED_SIZES(face);
	FT_Done_Face(face);
	return outlines;
}

} // namespace

uint32_t DecodeNext(const std::string &text, size_t &i) {
	return decode_one(reinterpret_cast<const uint8_t *>(text.data()), text.size(), i);
}

void DecodeText(const std::string &text, std::vector<uint32_t> &out) {
	const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
	const size_t size = text.size();
	size_t i = 0;
	while (i < size && bytes[i] != 0)
		out.push_back(decode_one(bytes, size, i));
}

FontEngine::FontEngine() : engine(std::make_unique<detail::FontEngineBlock>()) {
	ForgetRecentGlyphs();
	LoadFont(DefaultFontPath, false);
}

FontEngine::~FontEngine() = default;

bool FontEngine::LoadFont(const std::string &path, bool hinting) {
	ForgetRecentGlyphs();
	auto it = std::find_if(fonts.begin(), fonts.end(), [&](const FontFile &f) { return f.path == path; });
	if (it == fonts.end()) {
		FontFile file{path, {}};
		if (!g_file_system || !g_file_system->FileToData(path, file.bytes))
			return false;
		// Without bytes the AGG engine would have FreeType open the path from the operating
		// system's files, past the engine's file system: an empty file is no font.
		file.usable = has_outlines_only(engine->checker, file.bytes);
		fonts.push_back(std::move(file));
		it = fonts.end() - 1;
	}
	if (!it->usable)
		return false;
	auto &agg_engine = engine->engine;
	if (!agg_engine.load_font(path.c_str(), 0, agg::glyph_ren_agg_gray8, it->bytes.data(), long(it->bytes.size())))
		return false;
	agg_engine.hinting(hinting);
	agg_engine.flip_y(true);
	agg_engine.width(size);
	agg_engine.height(size);
	engine->cache.set_signature_ready();
	return true;
}

void FontEngine::SetSize(float size_) {
	if (size_ == size)
		return;
	size = size_;
	ForgetRecentGlyphs();
	engine->engine.width(size);
	engine->engine.height(size);
}

void FontEngine::ForgetRecentGlyphs() {
	for (uint32_t i = 0; i < RecentSlots; ++i)
		recent[i] = {~i, GlyphInfo{}};
}

GlyphInfo FontEngine::FetchGlyphInfo(uint32_t code) {
	GlyphInfo info;
	const agg::glyph_cache *glyph = engine->cache.glyph(code);
	if (!glyph)
		return info;
	if (glyph->bounds.x1 != INT_MAX) {
		info.x1 = glyph->bounds.x1;
		info.y1 = glyph->bounds.y1;
		info.x2 = glyph->bounds.x2;
		info.y2 = glyph->bounds.y2;
	}
	info.advance_x = float(glyph->advance_x);
	info.advance_y = float(glyph->advance_y);
	recent[code & (RecentSlots - 1)] = {code, info};
	return info;
}

bool FontEngine::GetKerning(uint32_t first, uint32_t second, float *dx, float *dy) {
	*dx = 0.f;
	*dy = 0.f;
	if (first == 0)
		return false;
	auto &cache = engine->cache;
	const agg::glyph_cache *a = cache.glyph(first);
	const agg::glyph_cache *b = cache.glyph(second);
	if (!a || !b)
		return false;
	double x = 0.0, y = 0.0;
	engine->engine.add_kerning(a->glyph_index, b->glyph_index, &x, &y);
	*dx = float(x);
	*dy = float(y);
	return true;
}

Rect FontEngine::GetTextRect(const std::string &text, float x, float y) {
	std::vector<uint32_t> codes;
	codes.reserve(text.size());
	DecodeText(text, codes);
	return GetTextRect(codes.data(), uint32_t(codes.size()), x, y);
}

Rect FontEngine::GetTextRect(const uint32_t *codes, uint32_t count, float x, float) {
	auto &cache = engine->cache;
	double pen = x;
	double ex = x;
	int32_t top = 0;
	int32_t bottom = 0;
	int32_t line_offset = 0;
	// Kerning applies between neighbours of one line, as the text is drawn.
	cache.reset_last_glyph();
	for (uint32_t i = 0; i < count; ++i) {
		if (codes[i] == 10) {
			line_offset += int32_t(size);
			pen = x;
			bottom = 0;
			cache.reset_last_glyph();
			continue;
		}
		const agg::glyph_cache *glyph = cache.glyph(codes[i]);
		if (!glyph)
			continue;
		double kx = 0.0, ky = 0.0;
		if (cache.add_kerning(&kx, &ky))
			pen += kx;
		pen += glyph->advance_x;
		if (pen >= ex)
			ex = pen;
		if (glyph->bounds.x1 == INT_MAX)
			continue; // no pixels: no vertical extent
		top = std::min(top, glyph->bounds.y1);
		bottom = std::max(bottom, glyph->bounds.y2);
	}
	return Rect(x, float(top), float(ex), float(bottom + line_offset));
}

} // namespace qn
