#pragma once

// Glyph and text drawing of the AGG picture renderers: the coverage of cached glyphs replayed
// through the solid scanline renderer in the fill colour.

#include "picture/detail/agg_renderer.h"
#include "picture/detail/font_engine_block.h"
#include "picture/font_engine.h"

namespace qn {

namespace detail {

// Replays the cached glyph's coverage with its origin at (x, y) into the solid renderer, whose
// colour the caller has set.
template <class Solid>
void render_cached_glyph(FontEngineBlock &block, const agg::glyph_cache *glyph, double x, double y, Solid &solid) {
	// A glyph without pixels (a space) has nothing to replay; its stored bounds are the extremes
	// of the int range, which the replay would move past.
	if (glyph->data_type != agg::glyph_data_gray8 || !glyph->data || glyph->bounds.x1 > glyph->bounds.x2)
		return;
	block.cache.init_embedded_adaptors(glyph, x, y);
	agg::render_scanlines(block.cache.gray8_adaptor(), block.cache.gray8_scanline(), solid);
}

} // namespace detail

template <class PixFmt, PictureFormat Format, detail::PixelFamily Family>
void AGGRenderer<PixFmt, Format, Family>::DrawGlyph(FontEngine &font, uint32_t code, float x, float y) {
	detail::FontEngineBlock &block = font.GetBlock();
	block.cache.reset_cache();
	const agg::glyph_cache *glyph = block.cache.glyph(code);
	if (!glyph)
		return;
	solid.color(detail::to_pixel_color<color_type>(fill_color));
	detail::render_cached_glyph(block, glyph, x, y, solid);
}

template <class PixFmt, PictureFormat Format, detail::PixelFamily Family>
void AGGRenderer<PixFmt, Format, Family>::DrawText(FontEngine &font, const std::string &text, float x, float y) {
	detail::FontEngineBlock &block = font.GetBlock();
	block.cache.reset_cache();
	const color_type color = detail::to_pixel_color<color_type>(fill_color);
	double pen_x = x;
	double pen_y = y;
	size_t i = 0;
	while (i < text.size() && text[i] != 0) {
		const uint32_t code = DecodeNext(text, i);
		const agg::glyph_cache *glyph = block.cache.glyph(code);
		if (!glyph)
			continue; // the next glyph is kerned against the one before this
		block.cache.add_kerning(&pen_x, &pen_y);
		solid.color(color);
		detail::render_cached_glyph(block, glyph, pen_x, pen_y, solid);
		pen_x += glyph->advance_x;
		pen_y += glyph->advance_y;
	}
}

} // namespace qn
