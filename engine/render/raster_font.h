#pragma once

// Raster fonts: one font file at one pixel size made drawable on the GPU. The glyphs that texts
// need are rendered on first use into texture pages (glyph atlases) and texts are drawn as one
// textured quad per glyph through the render system's quad batcher.

#include "foundation/color.h"
#include "foundation/matrix4.h"
#include "foundation/rect.h"
#include "picture/picture.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qn {

class FontEngine;
class RenderSystem;
class Texture;

struct RasterFont {
	// A prepared glyph. rect is the quad in font pixels relative to the pen on the baseline,
	// y downward; uv its corners in the page texture. Page -1 (and zeros) for a glyph without a
	// place.
	struct Glyph {
		int32_t page = -1;
		int32_t rect_sx = 0, rect_sy = 0, rect_ex = 0, rect_ey = 0;
		float advance_x = 0.f, advance_y = 0.f;
		float uv_sx = 0.f, uv_sy = 0.f, uv_ex = 0.f, uv_ey = 0.f;
	};

	// A node of a page's kd-tree packer: a split of its region (axis 0 below the row at `split`,
	// axis 1 after the column at `split`) or an occupied glyph cell.
	struct PackNode {
		static constexpr uint32_t None = 0x7fff;
		int32_t split = 0;
		uint32_t axis : 1;
		uint32_t occupied : 1;
		uint32_t first : 15;
		uint32_t second : 15;
		PackNode() : axis(0), occupied(0), first(None), second(None) {}
	};

	// A glyph page. The packer's root region has inclusive far edges: x1 and y1 are the last
	// column and row of the texture.
	struct Page {
		std::shared_ptr<Texture> texture;
		int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
		std::vector<PackNode> nodes;
	};

	RasterFont(const std::string &path, float size, int32_t page_size, int32_t margin, bool hinting);
	~RasterFont();

	// Selects the font and size in the render system's font engine and renders the glyphs of the
	// text that are new. False when the font cannot be selected.
	bool Prepare(RenderSystem &render_system, const std::string &text);
	// Renders and places each code point without a glyph record (line feeds aside).
	void RasterizeGlyphs(RenderSystem &render_system, const uint32_t *codes, uint32_t count);
	// Adds one quad per glyph of the text to the render system's batcher: along the matrix's
	// first column (X), lines down its second (Y), from its translation; with `billboard` the
	// axes come from the renderer's view matrix instead. One font pixel is `scale` units; with
	// `snap` the glyph corners are rounded down. False when Prepare failed.
	bool Write(RenderSystem &render_system, const std::string &text, const Matrix4 &matrix, Color color,
		float scale, bool snap, bool billboard);
	// Writes each page as "<path>-page_<index>.tga" and the glyph table as "<path>.ras".
	bool Save(RenderSystem &render_system, const std::string &path);
	// The rectangle of the text in font pixels (glyphs are not prepared).
	Rect GetTextRect(RenderSystem &render_system, const std::string &text);
	// The horizontal kerning of the pair, cached.
	float GetKerning(FontEngine &font, uint32_t previous, uint32_t code);

	std::string path;
	float size = 1.f;
	bool hinting = false;
	int32_t margin = 0;
	int32_t page_size = 0;
	Picture scratch;
	std::vector<Page> pages;
	std::map<uint32_t, Glyph> glyphs;
	std::map<std::pair<uint32_t, uint32_t>, float> kerning;

private:
	struct Cell {
		int32_t x = 0, y = 0;
	};
	bool place(Page &page, int32_t cw, int32_t ch, Cell &cell);
	Page &new_page(RenderSystem &render_system);
};

} // namespace qn
