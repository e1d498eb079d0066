/*
 * Draws text from glyph pictures that are rasterized on demand and packed into square texture
 * pages. Writing a text first prepares it: glyphs not seen before are drawn into a scratch
 * picture, given a cell in a page's split tree and uploaded. The text is then walked code by code
 * with a pen that queues one textured quad per glyph. The font engine belongs to the render
 * system, so the face and size are selected again before it is used. Pages, glyph records and
 * kerning pairs stay cached in the font.
 */
#include "engine/render/raster_font.h"

#include "engine/render/render_system.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/texture.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/math_functions.h"
#include "picture/font_engine.h"
#include "picture/picture_codec.h"
#include "reflection/xml_document.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qn {

namespace {

// Both corners are inclusive: x1 and y1 are the last column and row inside. A region with x1 below
// x0 is empty.
struct Region {
	int32_t x0, y0, x1, y1;
};

// The two child regions of a split node.
void child_regions(const RasterFont::PackNode &node, const Region &r, Region &first, Region &second) {
	// The split line itself belongs to the first child: rows 0 to 255 split at 23 give 0 to 23 and
	// 24 to 255.
	const int32_t p = node.split;
	if (node.axis == 0) {
		first = {r.x0, r.y0, r.x1, p};
		second = {r.x0, p + 1, r.x1, r.y1};
	} else {
		first = {r.x0, r.y0, p, r.y1};
		second = {p + 1, r.y0, r.x1, r.y1};
	}
}

// Answers an index, not a reference, because adding a node may move the whole vector.
uint32_t append_node(RasterFont::Page &page, uint32_t axis, int32_t split, bool occupied) {
	RasterFont::PackNode node;
	node.axis = axis;
	node.split = split;
	node.occupied = occupied ? 1 : 0;
	page.nodes.push_back(node);
	return uint32_t(page.nodes.size() - 1);
}

// Places a cell whose far edges lie cw and ch beyond its corner in a region without a node: a
// band split below the cell (unless the cell fills the region's height), a split after it and
// the occupied leaf. Answers the first node made, or -1 when the cell does not fit.
int64_t place_free(RasterFont::Page &page, const Region &r, int32_t cw, int32_t ch, int32_t &cx, int32_t &cy) {
	// cw and ch are the cell's size less one, so they compare directly with the inclusive region.
	// As they are never negative, an empty region refuses every cell. Nothing has been appended
	// yet, so a refusal leaves the tree as it was.
	if (int64_t(cw) > int64_t(r.x1) - r.x0 || int64_t(ch) > int64_t(r.y1) - r.y0)
		return -1;
	uint32_t answer;
	// A cell of 20 by 24 pixels (cw 19, ch 23) at the corner of a 256 pixel page makes a band
	// split at row 23 and a column split at 19. Rows 24 to 255 and columns 20 to 255 of the band
	// stay free as the second children.
	if (r.y0 + ch < r.y1) {
		answer = append_node(page, 0, r.y0 + ch, false);
		const uint32_t column = append_node(page, 1, r.x0 + cw, false);
		page.nodes[answer].first = column;
		// The right side of the assignment is evaluated first (C++17), so the vector has finished
		// growing before the element on the left is looked up.
		page.nodes[column].first = append_node(page, 0, 0, true);
	} else {
		answer = append_node(page, 1, r.x0 + cw, false);
		page.nodes[answer].first = append_node(page, 0, 0, true);
	}
	cx = r.x0;
	cy = r.y0;
	return answer;
}

// Depth-first, first-fit placement below node n. The depth is bounded by the page's side, as
// every level narrows the region.
bool place_at(RasterFont::Page &page, uint32_t n, const Region &r, int32_t cw, int32_t ch, int32_t &cx, int32_t &cy) {
	if (page.nodes[n].occupied)
		return false;
	Region regions[2];
	child_regions(page.nodes[n], r, regions[0], regions[1]);
	for (int slot = 0; slot < 2; ++slot) {
		const uint32_t child = slot == 0 ? page.nodes[n].first : page.nodes[n].second;
		if (child == RasterFont::PackNode::None) {
			// A child of None is a free region. The new subtree is linked only once it exists, and
			// through the index n again, since place_free may have moved the nodes.
			const int64_t made = place_free(page, regions[slot], cw, ch, cx, cy);
			if (made >= 0) {
				if (slot == 0)
					page.nodes[n].first = uint32_t(made);
				else
					page.nodes[n].second = uint32_t(made);
				return true;
			}
		} else if (place_at(page, child, regions[slot], cw, ch, cx, cy)) {
			return true;
		}
	}
	return false;
}

// A zero vector comes back unchanged rather than divided by its length.
Vector3 unit_or_zero(const Vector3 &v) {
	const float len = v.Len();
	return len > 0.f ? v * (1.f / len) : v;
}

} // namespace

RasterFont::RasterFont(const std::string &path_, float size_, int32_t page_size_, int32_t margin_, bool hinting_)
	: path(path_), size(std::max(1.0f, size_)), hinting(hinting_), margin(margin_), page_size(page_size_) {
	// The size's whole part plus 16 pixels a side (0 for a size below 0 or not a number).
	const double whole = size_ >= 0.f ? std::min(double(size_), 65535.0 - 16.0) : 0.0;
	// The cap of 65519 plus 16 gives 65535, the largest 16-bit side; a size of 24.5 gives 40.
	const uint16_t side = uint16_t(uint32_t(whole) + 16);
	scratch.AllocAs(side, side, PictureFormat::RGBA32);
	scratch.SetFillColor({1, 1, 1, 1});
}

RasterFont::~RasterFont() = default;

bool RasterFont::Prepare(RenderSystem &render_system, const std::string &text) {
	FontEngine &font = render_system.font_engine;
	// Done even when every glyph is already known, because Write reads kerning from the engine
	// afterwards.
	if (!font.LoadFont(path, hinting))
		return false;
	font.SetSize(size);

	std::vector<uint32_t> codes;
	codes.reserve(128);
	DecodeText(text, codes);
	// unique drops only neighbouring duplicates, so the codes must be sorted first. Line breaks
	// (code 10) have no glyph and are dropped as well: 72, 10, 72 leaves just 72.
	std::sort(codes.begin(), codes.end());
	codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
	codes.erase(std::remove_if(codes.begin(), codes.end(), [&](uint32_t c) { return c == 10 || glyphs.count(c); }),
		codes.end());
	if (codes.empty())
		return true;

	// Lowest glyphs first, so that each band of a page mostly holds glyphs of one height.
	std::vector<std::pair<int32_t, uint32_t>> by_height;
	by_height.reserve(codes.size());
	for (uint32_t c : codes) {
		const GlyphInfo info = font.GetGlyphInfo(c);
		by_height.emplace_back(info.y2 - info.y1, c);
	}
	std::sort(by_height.begin(), by_height.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
	for (size_t i = 0; i < codes.size(); ++i)
		codes[i] = by_height[i].second;
	RasterizeGlyphs(render_system, codes.data(), uint32_t(codes.size()));
	return true;
}

RasterFont::Page &RasterFont::new_page(RenderSystem &render_system) {
	Page page;
	page.nodes.reserve(32);
	page.x1 = page_size - 1;
	page.y1 = page_size - 1;
	// Without a renderer the page still takes part in packing, but has no texture to upload to.
	if (const std::shared_ptr<Renderer> renderer = render_system.renderer) {
		page.texture = renderer->NewTexture("RasterFontPage");
		if (page.texture) {
			// Transparent white, so that filtering at glyph edges blends towards the text colour.
			const size_t pixels = size_t(page_size) * size_t(page_size);
			std::vector<uint8_t> data(pixels * 4, 255);
			for (size_t i = 0; i < pixels; ++i)
				data[i * 4 + 3] = 0;
			renderer->CreateTexture(*page.texture, data.data(), uint32_t(data.size()), uint32_t(page_size),
				uint32_t(page_size), TextureRGBA8, TextureNoAA, TextureIsRenderTarget, true);
		}
	}
	pages.push_back(std::move(page));
	return pages.back();
}

bool RasterFont::place(Page &page, int32_t cw, int32_t ch, Cell &cell) {
	// A placement appends at most three nodes; 15-bit indices (0x7fff meaning none) bound a page.
	if (page.nodes.size() + 3 > PackNode::None)
		return false;
	// In an empty page the first node made gets index 0, which is why later searches start there
	// as the root.
	const Region root{page.x0, page.y0, page.x1, page.y1};
	if (page.nodes.empty())
		return place_free(page, root, cw, ch, cell.x, cell.y) >= 0;
	return place_at(page, 0, root, cw, ch, cell.x, cell.y);
}

// Expects the engine to have this font and size selected, as Prepare does. Codes are placed in the
// order given, each into the oldest page with room, and a new page is opened only when none has
// any.
void RasterFont::RasterizeGlyphs(RenderSystem &render_system, const uint32_t *codes, uint32_t count) {
	debug(format("Preparing %1 glyphs for raster font '%2'").arg(count).arg(path));
	FontEngine &font = render_system.font_engine;
	const std::shared_ptr<Renderer> renderer = render_system.renderer;
	for (uint32_t i = 0; i < count; ++i) {
		const uint32_t c = codes[i];
		if (c == 10 || glyphs.count(c))
			continue;
		// The record is made before the checks, so a glyph that cannot be placed is remembered too
		// and not tried again for every text.
		Glyph &glyph = glyphs[c];
		const GlyphInfo info = font.GetGlyphInfo(c);
		// Sizes are taken in 64 bits so that extreme box corners cannot overflow. A box 18 pixels
		// wide with a margin of 1 needs 20 pixels, so its far edge cw is 19.
		const int64_t w = int64_t(info.x2) - info.x1;
		const int64_t h = int64_t(info.y2) - info.y1;
		// The cell's far edges; a cell of no pixels (an empty glyph without margin) takes one.
		const int64_t cw = std::max<int64_t>(w + 2 * int64_t(margin) - 1, 0);
		const int64_t ch = std::max<int64_t>(h + 2 * int64_t(margin) - 1, 0);
		if (w < 0 || h < 0 || w > 0xFFFF || h > 0xFFFF || cw > int64_t(page_size) - 1 || ch > int64_t(page_size) - 1)
			continue; // no page can take it

		Cell cell;
		int32_t page_index = -1;
		for (size_t p = 0; p < pages.size() && page_index < 0; ++p)
			if (place(pages[p], int32_t(cw), int32_t(ch), cell))
				page_index = int32_t(p);
		if (page_index < 0) {
			if (!place(new_page(render_system), int32_t(cw), int32_t(ch), cell))
				continue;
			page_index = int32_t(pages.size() - 1);
		}

		// The glyph box comes from the font file: a box larger than the scratch picture grows it,
		// so that drawing, packing and upload stay within its bytes.
		if (w > scratch.GetWidth() || h > scratch.GetHeight()) {
			// Each side keeps the larger of the old and new size, so the scratch picture never
			// shrinks.
			scratch.AllocAs(uint16_t(std::max<int64_t>(w, scratch.GetWidth())),
				uint16_t(std::max<int64_t>(h, scratch.GetHeight())), PictureFormat::RGBA32);
		}
		scratch.Clear({1, 1, 1, 0});
		scratch.SetFillColor({1, 1, 1, 1});
		// The offset moves the box's corner to pixel 0, 0: a glyph whose x1 is -2 is drawn at 2.
		scratch.DrawGlyph(font, c, float(-info.x1), float(-info.y1));

		// The first h rows of w pixels become one block without gaps at the start of the bytes.
		const size_t row_bytes = size_t(w) * 4;
		const size_t stride = size_t(scratch.GetStride());
		uint8_t *data = scratch.GetData();
		// Row 0 is already in place. Going upwards, each row moves to an equal or lower address,
		// so no row is overwritten before it is moved. A row may overlap its own target, hence
		// memmove: with 160 byte strides and 120 byte rows, row 1 moves from 160 to 120.
		for (int64_t row = 1; row < h; ++row)
			std::memmove(data + size_t(row) * row_bytes, data + size_t(row) * stride, row_bytes);

		Page &page = pages[size_t(page_index)];
		// A glyph without pixels uploads nothing but still gets its cell and its advance below.
		if (renderer && page.texture && w > 0 && h > 0)
			renderer->BlitTexture(*page.texture, data, uint32_t(scratch.GetDataSize()), uint32_t(w), uint32_t(h),
				uint32_t(cell.x + margin), uint32_t(cell.y + margin));

		glyph.page = page_index;
		glyph.rect_sx = info.x1;
		glyph.rect_sy = info.y1;
		// The far sides include the margin and the near sides do not, here and in the texture
		// coordinates, so both span the same number of pixels. With x1 2, x2 20, margin 1 and a
		// cell at 0, the rectangle runs from 2 to 21 and the texels from 1 to 20: 19 each.
		glyph.rect_ex = info.x2 + margin;
		glyph.rect_ey = info.y2 + margin;
		glyph.advance_x = info.advance_x;
		glyph.advance_y = info.advance_y;
		const float side = float(page_size);
		glyph.uv_sx = float(cell.x + margin) / side;
		glyph.uv_sy = float(cell.y + margin) / side;
		glyph.uv_ex = float(int64_t(cell.x) + w + 2 * margin) / side;
		glyph.uv_ey = float(int64_t(cell.y) + h + 2 * margin) / side;
	}
}

// Queues the quads in the batcher; nothing is drawn here. Fails only when the font cannot be
// loaded.
bool RasterFont::Write(RenderSystem &render_system, const std::string &text, const Matrix4 &matrix, Color color,
	float scale, bool snap, bool billboard) {
	if (!Prepare(render_system, text))
		return false;
	// Decoded anew, since Prepare sorts its codes and drops repeats and line breaks.
	std::vector<uint32_t> codes;
	codes.reserve(text.size());
	DecodeText(text, codes);
	const std::shared_ptr<Renderer> renderer = render_system.renderer;

	Vector3 x_axis = matrix.GetColumn(0);
	Vector3 y_axis = matrix.GetColumn(1);
	// A billboard takes its axes from the camera at unit length, so of the matrix only the
	// translation still counts.
	if (billboard && renderer) {
		const Matrix3 rotation = renderer->view_matrix.GetRotationMatrix();
		x_axis = unit_or_zero(rotation.GetColumn(0));
		y_axis = unit_or_zero(rotation.GetColumn(1));
	}
	Vector3 line = matrix.GetTranslation();
	Vector3 pen = line;
	const Color colors[4] = {color, color, color, color};

	for (size_t i = 0; i < codes.size(); ++i) {
		const uint32_t c = codes[i];
		if (c == 10) {
			// Lines are spaced by the font size, not by glyph heights: size 20 at scale 0.5 moves
			// down 10 units.
			line = line - y_axis * (size * scale);
			pen = line;
			continue;
		}
		const auto found = glyphs.find(c);
		if (found == glyphs.end())
			continue;
		const Glyph &glyph = found->second;
		if (i > 0)
			pen = pen + x_axis * (GetKerning(render_system.font_engine, codes[i - 1], c) * scale);
		// A glyph without a page (too large for one) has nothing to draw from.
		if (glyph.page >= 0 && size_t(glyph.page) < pages.size()) {
			// Glyph rows count downwards while y_axis points up, so rect_ey gives the lower edge.
			// With rect_sy 4 and rect_ey 24 the quad spans -24 to -4 along y_axis.
			Vector3 c0 = pen + x_axis * (float(glyph.rect_sx) * scale) - y_axis * (float(glyph.rect_ey) * scale);
			// Only the quad's corner is rounded; the pen keeps its fraction, so rounding does not
			// add up along the line.
			if (snap) {
				c0.x = Floor(c0.x);
				c0.y = Floor(c0.y);
			}
			const float width = float(glyph.rect_ex - glyph.rect_sx) * scale;
			const float height = float(glyph.rect_ey - glyph.rect_sy) * scale;
			const Vector3 positions[4] = {c0, c0 + y_axis * height, c0 + x_axis * width + y_axis * height,
				c0 + x_axis * width};
			// Same corner order as the positions: lower left, upper left, upper right, lower
			// right.
			const Vector2 uvs[4] = {{glyph.uv_sx, glyph.uv_ey}, {glyph.uv_sx, glyph.uv_sy}, {glyph.uv_ex, glyph.uv_sy},
				{glyph.uv_ex, glyph.uv_ey}};
			render_system.quad_batcher.AddQuad(positions, uvs, colors, pages[size_t(glyph.page)].texture);
		}
		// The pen also advances past glyphs without a page, which leaves a gap of their width.
		pen = pen + x_axis * (glyph.advance_x * scale);
	}
	return true;
}

// Two pages saved as "font" give font-page_0.tga, font-page_1.tga and font.ras. The glyph table is
// written last, so a page that fails ends the save without it, while the pages before it stay on
// disk.
bool RasterFont::Save(RenderSystem &render_system, const std::string &path_) {
	const std::shared_ptr<Renderer> renderer = render_system.renderer;
	for (size_t i = 0; i < pages.size(); ++i) {
		Picture picture;
		if (!renderer || !pages[i].texture || !renderer->CaptureTexture(*pages[i].texture, picture))
			return false;
		const std::string name = format("%1-page_%2.tga").arg(path_).arg(uint32_t(i));
		if (!SavePicture(picture, name, "STB", "format: tga"))
			return false;
	}
	XMLDocumentWriter writer;
	writer.EnterScope("Glyphs");
	for (const auto &[code, glyph] : glyphs) {
		writer.EnterScope("Glyph");
		writer.WriteUnsigned("U", code);
		writer.WriteFloat("UV_sx", glyph.uv_sx);
		writer.WriteFloat("UV_sy", glyph.uv_sy);
		writer.WriteFloat("UV_ex", glyph.uv_ex);
		writer.WriteFloat("UV_ey", glyph.uv_ey);
		writer.WriteInt("Page", glyph.page);
		writer.WriteInt("Rect_sx", glyph.rect_sx);
		writer.WriteInt("Rect_sy", glyph.rect_sy);
		writer.WriteInt("Rect_ex", glyph.rect_ex);
		writer.WriteInt("Rect_ey", glyph.rect_ey);
		writer.WriteFloat("Advance_x", glyph.advance_x);
		writer.WriteFloat("Advance_y", glyph.advance_y);
		writer.ExitScope();
	}
	writer.ExitScope();
	return writer.Save(format("%1.ras").arg(path_));
}

// Measured by the engine alone, so no glyph is rasterized and no page changes.
Rect RasterFont::GetTextRect(RenderSystem &render_system, const std::string &text) {
	FontEngine &font = render_system.font_engine;
	font.LoadFont(path, hinting);
	font.SetSize(size);
	return font.GetTextRect(text, 0, 0);
}

// The key is the ordered pair, as swapping the two glyphs may give another distance. Only the
// horizontal part is kept, and a pair with zero kerning is cached too. On a miss the engine must
// have this font and size selected.
float RasterFont::GetKerning(FontEngine &font, uint32_t previous, uint32_t code) {
	const auto key = std::make_pair(previous, code);
	const auto found = kerning.find(key);
	if (found != kerning.end())
		return found->second;
	float dx = 0.f, dy = 0.f;
	font.GetKerning(previous, code, &dx, &dy);
	kerning.emplace(key, dx);
	return dx;
}

} // namespace qn
