/*
 * Exercises the raster font from glyph rasterising and page packing to batched quads, saved files
 * and the final draw. Text goes in through Write or Prepare, which rasterise glyphs not yet known
 * and upload them into page textures; Write then adds four corners per visible glyph to the batch
 * of its page, and Flush turns the batches into draws. A recording renderer keeps the page pixels
 * in memory, so tests can inspect them and count uploads that miss their texture. The font engine
 * is shared by the fonts of a render system, so its current font and size matter to direct
 * queries.
 */
#include "engine/render/raster_font.h"

#include "codecs/stb_picture_codec.h"
#include "core/core_archive.h"
#include "engine/renderer/gpu_shader.h"
#include "engine/render/render_system.h"
#include "files/file_system.h"
#include "files/memory_file_driver.h"
#include "picture/font_engine.h"
#include "picture/picture_codec.h"
#include "reflection/xml_document.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_renderer.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

using qn::RasterFont;
using namespace qn_test;

namespace {

// Keeps the pixels uploaded into each texture, notes any upload that would reach outside it, and
// gives the textured-quad shader ready at once.
class PageRenderer : public RecordingRenderer {
public:
	// One upload as requested, noted before the bounds check, so rejected uploads are listed too.
	struct Upload {
		uint32_t width, height, x, y;
	};

	bool BlitTexture(qn::Texture &texture, const void *data, uint32_t size, uint32_t width, uint32_t height, uint32_t x,
		uint32_t y) override {
		// The base class is called first so the call is recorded even when the upload is refused
		// below.
		RecordingRenderer::BlitTexture(texture, data, size, width, height, x, y);
		auto &t = static_cast<RecordingTexture &>(texture);
		uploads.push_back({width, height, x, y});
		// The sums and products are done in 64 bits, because in 32 bits a huge offset plus a width
		// could wrap to a small number and pass. The first test also makes sure the source holds
		// four bytes per pixel.
		if (uint64_t(width) * height * 4 > size || uint64_t(x) + width > t.width || uint64_t(y) + height > t.height) {
			++outside;
			return false;
		}
		const auto *bytes = static_cast<const uint8_t *>(data);
		// Source rows are packed tightly, width * 4 bytes each, while rows of the texture are
		// t.width * 4 bytes apart, so each row is copied by itself.
		for (uint32_t row = 0; row < height; ++row)
			std::memcpy(t.data.data() + (size_t(y + row) * t.width + x) * 4, bytes + size_t(row) * width * 4, width * 4);
		return true;
	}

	bool CaptureTexture(qn::Texture &texture, qn::Picture &picture) override {
		auto &t = static_cast<RecordingTexture &>(texture);
		// Capture also fails when the stored bytes do not match the texture's size, since the
		// picture is built from exactly that many.
		if (fail_capture || t.data.size() != size_t(t.width) * t.height * 4)
			return false;
		picture = qn::Picture(t.width, t.height, qn::PictureFormat::RGBA32, t.data.data());
		return true;
	}

	std::shared_ptr<qn::GpuShader> LoadShader(const std::string &path, bool) override {
		loaded_shaders.push_back(path);
		// One shader is created on first use and returned for later paths too; the path list still
		// shows what was asked for.
		if (!shader) {
			shader = NewShader(path);
			shader->SetReady();
		}
		return shader;
	}

	std::vector<Upload> uploads;
	// Number of refused uploads; tests expect it to stay 0.
	int outside = 0;
	bool fail_capture = false;
	std::vector<std::string> loaded_shaders;
	std::shared_ptr<qn::GpuShader> shader;
};

// Alpha of a texel of a page texture.
uint8_t Alpha(const qn::Texture &texture, uint32_t x, uint32_t y) {
	const auto &t = static_cast<const RecordingTexture &>(texture);
	// Four bytes per texel with alpha last: texel (2, 1) of a 512 wide page is at (512 + 2) * 4 +
	// 3 = 2059.
	return t.data[(size_t(y) * t.width + x) * 4 + 3];
}

class RasterFonts : public testing::Test {
protected:
	// The render system is created last, once the core resources, the memory files and the picture
	// codec are in place. A failed ASSERT here makes the test framework skip the test body.
	void SetUp() override {
		ASSERT_TRUE(qn::MountCoreResources());
		fs.MountPrefix(memory, "mem/");
		ASSERT_TRUE(qn::RegisterStbPictureCodec());
		render_system = std::make_unique<qn::RenderSystem>();
		render_system->renderer = renderer;
	}

	size_t QuadCount() {
		size_t positions = 0;
		// Batches are keyed by page texture, so the corners of all pages are added up before
		// dividing by four per quad.
		for (const auto &[texture, batch] : render_system->quad_batcher.batches)
			positions += batch.positions.size();
		return positions / 4;
	}

	// Members are destroyed in reverse order, so the render system and the two global swaps go
	// before the file system and codec list they refer to. Keep that order when adding members.
	qn::FileSystem fs;
	ScopedGlobal<qn::FileSystem *> file_system_swap{qn::g_file_system, &fs};
	qn::PictureCodecList codecs;
	ScopedGlobal<qn::PictureCodecList *> codecs_swap{qn::g_picture_codecs, &codecs};
	std::shared_ptr<qn::MemoryFileDriver> memory = std::make_shared<qn::MemoryFileDriver>();
	std::shared_ptr<PageRenderer> renderer = std::make_shared<PageRenderer>();
	std::unique_ptr<qn::RenderSystem> render_system;
};

TEST_F(RasterFonts, RenderSystemMakesTheDefaultFont) {
	const RasterFont &font = *render_system->default_font;
	EXPECT_EQ(font.path, "@core/fonts/default.ttf");
	EXPECT_EQ(font.size, 12.f);
	EXPECT_EQ(font.page_size, 512);
	EXPECT_EQ(font.margin, 2);
	EXPECT_FALSE(font.hinting);
	EXPECT_EQ(font.scratch.GetWidth(), 28);
	EXPECT_EQ(font.scratch.GetFormat(), qn::PictureFormat::RGBA32);
	// The font is registered with the engine, but glyphs and pages appear only once text is
	// prepared.
	EXPECT_TRUE(font.glyphs.empty());
	EXPECT_TRUE(font.pages.empty());
	EXPECT_EQ(render_system->font_engine.fonts.size(), 1u);

	// Sizes below 1 are raised to 1, and the scratch picture is then 16 pixels a side. No file of
	// this name is set up: the constructor does not depend on one.
	const RasterFont small("x.ttf", 0.5f, 64, 1, true);
	EXPECT_EQ(small.size, 1.f);
	EXPECT_EQ(small.scratch.GetWidth(), 16);
	EXPECT_EQ(small.scratch.GetHeight(), 16);
}

TEST_F(RasterFonts, RepeatedLettersArePreparedOnceAndDrawnAsQuads) {
	RasterFont &font = *render_system->default_font;
	bool written = false;
	const std::string first = capture_log(kEveryLogLevel, [&] {
		written = font.Write(*render_system, "AAAA", qn::Matrix4::Identity, {1, 1, 1, 1}, 1.f, false, false);
	});
	EXPECT_TRUE(written);
	const auto lines = log_lines(first);
	EXPECT_EQ(std::count(lines.begin(), lines.end(), "debug: Preparing 1 glyphs for raster font '@core/fonts/default.ttf'"), 1)
		<< first;
	ASSERT_EQ(font.glyphs.size(), 1u);
	ASSERT_EQ(font.pages.size(), 1u);
	EXPECT_EQ(QuadCount(), 4u);
	ASSERT_EQ(render_system->quad_batcher.batches.size(), 1u);
	// The batch key is the page texture, which is how glyphs on one page end up in one draw.
	EXPECT_EQ(render_system->quad_batcher.batches.begin()->first, font.pages[0].texture);
	EXPECT_EQ(renderer->CountCalls("CreateTexture RasterFontPage 512x512 0 1"), 1u);

	// The first glyph's pixels land at (margin, margin); its cell ends at w + 3, h + 3.
	const RasterFont::Glyph &a = font.glyphs.at('A');
	// The query names no font or size, so it relies on the engine still being set as Write left
	// it.
	const qn::GlyphInfo info = render_system->font_engine.GetGlyphInfo('A');
	const int32_t w = info.x2 - info.x1, h = info.y2 - info.y1;
	EXPECT_EQ(a.page, 0);
	EXPECT_FLOAT_EQ(a.uv_sx, 2.f / 512.f);
	EXPECT_FLOAT_EQ(a.uv_sy, 2.f / 512.f);
	// The pixels start at 2 and span w, and the trailing margin of 2 is part of the quad: 2 + w +
	// 2. The rectangle grows by the same 2, so texels and quad keep the same proportions.
	EXPECT_FLOAT_EQ(a.uv_ex, float(w + 4) / 512.f);
	EXPECT_FLOAT_EQ(a.uv_ey, float(h + 4) / 512.f);
	EXPECT_EQ(a.rect_sx, info.x1);
	EXPECT_EQ(a.rect_ey, info.y2 + 2);
	ASSERT_EQ(renderer->uploads.size(), 1u);
	EXPECT_EQ(renderer->uploads[0].x, 2u);
	EXPECT_EQ(renderer->uploads[0].y, 2u);
	EXPECT_EQ(renderer->uploads[0].width, uint32_t(w));
	const qn::Texture &page = *font.pages[0].texture;
	uint8_t covered = 0;
	for (int32_t y = 2; y < 2 + h; ++y)
		for (int32_t x = 2; x < 2 + w; ++x)
			covered = std::max(covered, Alpha(page, x, y));
	// Strong coverage inside the box proves that real letter pixels arrived, not just an upload of
	// the right size.
	EXPECT_GT(covered, 200);
	// The first row and column belong to the margin and must stay transparent, or filtering at a
	// glyph's edge would pick up stray pixels.
	for (uint32_t i = 0; i < 512; ++i) {
		EXPECT_EQ(Alpha(page, i, 0), 0);
		EXPECT_EQ(Alpha(page, 0, i), 0);
	}

	// Written again: nothing new is prepared.
	const std::string second = capture_log(kEveryLogLevel, [&] {
		font.Write(*render_system, "AAAA", qn::Matrix4::Identity, {1, 1, 1, 1}, 1.f, false, false);
	});
	EXPECT_EQ(second.find("Preparing"), std::string::npos) << second;
	// The batches were not flushed in between, so four more quads join the first four.
	EXPECT_EQ(QuadCount(), 8u);
}

TEST_F(RasterFonts, QuadsFollowThePenTheMatrixAndTheScale) {
	RasterFont &font = *render_system->default_font;
	qn::Matrix4 matrix = qn::Matrix4::Identity;
	matrix.SetTranslation({100, 50, 3});
	ASSERT_TRUE(font.Write(*render_system, "To\nT", matrix, {1, 0, 0, 1}, 2.f, false, false));
	const RasterFont::Glyph &t = font.glyphs.at('T');
	const RasterFont::Glyph &o = font.glyphs.at('o');
	// Kerning is stored per ordered pair; T followed by o moves closer, hence the negative value.
	const float kern = font.kerning.at({'T', 'o'});
	EXPECT_LT(kern, 0.f);
	// The line feed moves the pen but adds no quad.
	ASSERT_EQ(QuadCount(), 3u);

	std::vector<qn::Vector3> corners;
	std::vector<qn::Vector2> uvs;
	// The three glyphs fit on one page, so there is one batch in writing order: corners 0 to 3 are
	// the first T, 4 to 7 the o and 8 to 11 the second T.
	for (const auto &[texture, batch] : render_system->quad_batcher.batches) {
		corners.insert(corners.end(), batch.positions.begin(), batch.positions.end());
		uvs.insert(uvs.end(), batch.uvs.begin(), batch.uvs.end());
		EXPECT_EQ(batch.colors[0], qn::Color(1, 0, 0, 1));
	}
	// First corner: pen + X rect_sx - Y rect_ey, all scaled; y points up.
	EXPECT_FLOAT_EQ(corners[0].x, 100.f + 2.f * float(t.rect_sx));
	EXPECT_FLOAT_EQ(corners[0].y, 50.f - 2.f * float(t.rect_ey));
	EXPECT_FLOAT_EQ(corners[0].z, 3.f);
	// Corners run bottom left, top left, top right, bottom right. Glyph rectangles count y
	// downwards, so rect_ey is the bottom edge.
	EXPECT_FLOAT_EQ(corners[1].y, corners[0].y + 2.f * float(t.rect_ey - t.rect_sy));
	EXPECT_FLOAT_EQ(corners[2].x, corners[0].x + 2.f * float(t.rect_ex - t.rect_sx));
	// Page rows also count downwards, so the bottom corners take uv_ey and the top ones uv_sy.
	EXPECT_EQ(uvs[0], qn::Vector2(t.uv_sx, t.uv_ey));
	EXPECT_EQ(uvs[1], qn::Vector2(t.uv_sx, t.uv_sy));
	EXPECT_EQ(uvs[2], qn::Vector2(t.uv_ex, t.uv_sy));
	EXPECT_EQ(uvs[3], qn::Vector2(t.uv_ex, t.uv_ey));
	// The o: advanced by T's advance and the kerning of the pair, scaled.
	EXPECT_FLOAT_EQ(corners[4].x, 100.f + 2.f * (t.advance_x + kern + float(o.rect_sx)));
	// The line feed moves the line start down by size x scale.
	EXPECT_FLOAT_EQ(corners[8].x, corners[0].x);
	// Size 12 times scale 2 is 24.
	EXPECT_FLOAT_EQ(corners[8].y, corners[0].y - 24.f);

	// Snapped corners are rounded down.
	render_system->quad_batcher.batches.clear();
	// The translation cancels the glyph's own offset, leaving x = 0.3 - 0.8 = -0.5 and y = 3.7.
	// Rounding down gives -1 and 3; truncation would give 0 for x, and rounding to nearest 4 for
	// y.
	matrix.SetTranslation({0.3f - float(t.rect_sx) - 0.8f, 3.7f + float(t.rect_ey), 0});
	ASSERT_TRUE(font.Write(*render_system, "T", matrix, {1, 1, 1, 1}, 1.f, true, false));
	const qn::Vector3 snapped = render_system->quad_batcher.batches.begin()->second.positions[0];
	EXPECT_EQ(snapped.x, -1.f);
	EXPECT_EQ(snapped.y, 3.f);

	// Line feeds alone prepare nothing and draw nothing.
	render_system->quad_batcher.batches.clear();
	const std::string log = capture_log(kEveryLogLevel, [&] {
		EXPECT_TRUE(font.Write(*render_system, "\n\n", qn::Matrix4::Identity, {1, 1, 1, 1}, 1.f, false, false));
	});
	EXPECT_EQ(log.find("Preparing"), std::string::npos);
	EXPECT_EQ(QuadCount(), 0u);
}

TEST_F(RasterFonts, GlyphsOfOneHeightShareABand) {
	RasterFont font(qn::DefaultFontPath, 12.f, 512, 2, false);
	qn::FontEngine &engine = render_system->font_engine;
	// RasterizeGlyphs is called directly here, without Prepare, so the test loads the font into
	// the engine itself.
	ASSERT_TRUE(engine.LoadFont(font.path, false));
	const qn::GlyphInfo h = engine.GetGlyphInfo('H');
	const qn::GlyphInfo e = engine.GetGlyphInfo('E');
	// The rest of the test is meaningful only if both letters have the same height, so it stops
	// here otherwise.
	ASSERT_EQ(h.y2 - h.y1, e.y2 - e.y1);
	const uint32_t codes[] = {'H', 'E', ' '};
	font.RasterizeGlyphs(*render_system, codes, 3);
	const int32_t w1 = h.x2 - h.x1;
	// The H cell is its width plus a margin of 2 on both sides, and the E pixels start another 2
	// further. An H 8 pixels wide would put E at 14.
	EXPECT_FLOAT_EQ(font.glyphs.at('E').uv_sx * 512.f, float(w1 + 4 + 2));
	EXPECT_FLOAT_EQ(font.glyphs.at('E').uv_sy * 512.f, 2.f);
	// The space gets a cell of margin pixels and keeps its advance.
	const RasterFont::Glyph &space = font.glyphs.at(' ');
	EXPECT_EQ(space.page, 0);
	// The space has no pixels of its own, so its rectangle is 0 + margin = 2 wide.
	EXPECT_EQ(space.rect_ex - space.rect_sx, 2);
	EXPECT_GT(space.advance_x, 0.f);
}

// Pages fill and new ones open; no cell overlaps another or leaves its page, also with margin 0,
// where a cell against the far edge must still end inside the texture.
TEST_F(RasterFonts, PagesFillWithoutOverlapsAndStayInsideTheirTextures) {
	for (int32_t margin : {0, 1, 2}) {
		renderer->uploads.clear();
		// A 40 pixel page is too small for 52 letters at size 12, which forces further pages. The
		// font is new for each margin, so its pages start empty.
		RasterFont font(qn::DefaultFontPath, 12.f, 40, margin, false);
		std::string text;
		for (char c = 'A'; c <= 'Z'; ++c)
			text += c;
		for (char c = 'a'; c <= 'z'; ++c)
			text += c;
		ASSERT_TRUE(font.Prepare(*render_system, text));
		EXPECT_GE(font.pages.size(), 2u) << margin;
		EXPECT_EQ(renderer->outside, 0) << margin;
		struct Box {
			int32_t page;
			float sx, sy, ex, ey;
		};
		std::vector<Box> boxes;
		for (const auto &[code, glyph] : font.glyphs) {
			ASSERT_GE(glyph.page, 0) << code;
			// Exactly 1 is allowed: such a cell ends right at the page's edge.
			EXPECT_LE(glyph.uv_ex, 1.f) << code;
			EXPECT_LE(glyph.uv_ey, 1.f) << code;
			// The cell, margin included on both sides.
			const float m = float(margin) / 40.f;
			// Only the start needs the margin taken off, because uv_ex and uv_ey already include
			// the trailing one.
			boxes.push_back({glyph.page, glyph.uv_sx - m, glyph.uv_sy - m, glyph.uv_ex, glyph.uv_ey});
		}
		for (size_t i = 0; i < boxes.size(); ++i)
			for (size_t j = i + 1; j < boxes.size(); ++j) {
				const Box &a = boxes[i], &b = boxes[j];
				// Neighbouring cells may share an edge. The tolerance absorbs float rounding and
				// is far below one pixel, which is 1 / 40 = 0.025 here.
				const bool overlap = a.page == b.page && a.sx < b.ex - 1e-6f && b.sx < a.ex - 1e-6f &&
					a.sy < b.ey - 1e-6f && b.sy < a.ey - 1e-6f;
				EXPECT_FALSE(overlap) << "margin " << margin << ": glyphs " << i << " and " << j;
			}
	}
}

TEST_F(RasterFonts, GlyphsTooLargeForAPageHaveNone) {
	// With page size 12 and margin 2 a glyph fits when its box is at most 8 pixels a side.
	RasterFont font(qn::DefaultFontPath, 12.f, 12, 2, false);
	ASSERT_TRUE(font.Write(*render_system, "W.", qn::Matrix4::Identity, {1, 1, 1, 1}, 1.f, false, false));
	const RasterFont::Glyph &w = font.glyphs.at('W');
	// A glyph that fits nowhere still gets an entry, with page -1 and zero sizes. Writing it
	// succeeds but adds no quad and does not move the pen.
	EXPECT_EQ(w.page, -1);
	EXPECT_EQ(w.rect_ex, 0);
	EXPECT_EQ(w.advance_x, 0.f);
	EXPECT_EQ(font.glyphs.at('.').page, 0);
	EXPECT_EQ(QuadCount(), 1u); // the period alone
	EXPECT_EQ(renderer->outside, 0);
}

// The glyph box comes from the font file and may be larger than the scratch picture: the picture
// grows, and the whole glyph is uploaded from within its bytes.
TEST_F(RasterFonts, GlyphsLargerThanTheScratchPictureAreUploadedWhole) {
	RasterFont normal(qn::DefaultFontPath, 12.f, 64, 2, false);
	RasterFont cramped(qn::DefaultFontPath, 12.f, 64, 2, false);
	// Shrinking the scratch picture by hand stands in for a font whose glyph box exceeds the size
	// worked out at construction.
	cramped.scratch.AllocAs(4, 4, qn::PictureFormat::RGBA32);
	ASSERT_TRUE(normal.Prepare(*render_system, "W"));
	ASSERT_TRUE(cramped.Prepare(*render_system, "W"));
	EXPECT_GE(cramped.scratch.GetWidth(), 11);
	EXPECT_EQ(renderer->outside, 0);
	const auto &a = static_cast<const RecordingTexture &>(*normal.pages[0].texture);
	const auto &b = static_cast<const RecordingTexture &>(*cramped.pages[0].texture);
	// Both fonts hold one glyph at the same place, so the whole pages can be compared byte for
	// byte.
	EXPECT_EQ(a.data, b.data);
}

// A page's packer holds at most 32767 nodes: tiny cells on a large page open a second page
// before the indices would overflow.
TEST_F(RasterFonts, APageWithTooManyNodesGivesWayToANewOne) {
	RasterFont font(qn::DefaultFontPath, 1.f, 4096, 0, false);
	std::vector<uint32_t> codes;
	// Size 1 and margin 0 keep the cells tiny, so a 4096 pixel page runs out of nodes long before
	// it runs out of room.
	for (uint32_t c = 0xE000; codes.size() < 16500; ++c)
		codes.push_back(c); // unmapped: the font's small glyph 0 for each
	ASSERT_TRUE(render_system->font_engine.LoadFont(font.path, false));
	render_system->font_engine.SetSize(font.size);
	font.RasterizeGlyphs(*render_system, codes.data(), uint32_t(codes.size()));
	ASSERT_EQ(font.pages.size(), 2u);
	const auto &nodes = font.pages[0].nodes;
	EXPECT_LE(nodes.size(), 32767u);
	// The lower bound shows that the first page was nearly used up before the second opened, and
	// did not give way early.
	EXPECT_GT(nodes.size(), 32000u);
	for (const auto &node : nodes) {
		// Child links are either None or an index into the same page's nodes; an overflowed index
		// would fail this check.
		EXPECT_TRUE(node.first == RasterFont::PackNode::None || node.first < nodes.size());
		EXPECT_TRUE(node.second == RasterFont::PackNode::None || node.second < nodes.size());
	}
	for (const auto &[code, glyph] : font.glyphs)
		ASSERT_GE(glyph.page, 0) << code;
}

TEST_F(RasterFonts, SaveWritesPagesAndTheGlyphTable) {
	RasterFont font(qn::DefaultFontPath, 12.f, 12, 2, false);
	// W is too large for a 12 pixel page, so the saved table also covers a glyph without a page.
	ASSERT_TRUE(font.Prepare(*render_system, ".,W"));
	ASSERT_GE(font.pages.size(), 1u);
	ASSERT_TRUE(font.Save(*render_system, "mem/out/font"));
	for (size_t i = 0; i < font.pages.size(); ++i) {
		qn::Picture page;
		ASSERT_TRUE(qn::LoadPicture(page, "mem/out/font-page_" + std::to_string(i) + ".tga", "STB")) << i;
		EXPECT_EQ(page.GetWidth(), 12);
	}

	qn::XMLDocumentReader reader;
	ASSERT_TRUE(reader.Load("mem/out/font.ras"));
	// The reader works as a cursor: it enters the Glyphs scope, then the first Glyph, and moves
	// from sibling to sibling until none is left.
	ASSERT_TRUE(reader.EnterFirstChildScope());
	EXPECT_EQ(reader.GetScopeName(), "Glyphs");
	std::vector<uint32_t> codes;
	bool more = reader.EnterFirstChildScope();
	while (more) {
		EXPECT_EQ(reader.GetScopeName(), "Glyph");
		uint32_t code = 0;
		int32_t page = 0, sx = 0, ey = 0;
		float uv_sx = 0, advance = 0;
		ASSERT_TRUE(reader.ReadUnsigned("U", code));
		ASSERT_TRUE(reader.ReadInt("Page", page));
		ASSERT_TRUE(reader.ReadInt("Rect_sx", sx));
		ASSERT_TRUE(reader.ReadInt("Rect_ey", ey));
		ASSERT_TRUE(reader.ReadFloat("UV_sx", uv_sx));
		ASSERT_TRUE(reader.ReadFloat("Advance_x", advance));
		const RasterFont::Glyph &glyph = font.glyphs.at(code);
		EXPECT_EQ(page, glyph.page);
		EXPECT_EQ(sx, glyph.rect_sx);
		EXPECT_EQ(ey, glyph.rect_ey);
		// Floats are compared exactly, so the text form must carry enough digits to read back the
		// same value.
		EXPECT_EQ(uv_sx, glyph.uv_sx);
		EXPECT_EQ(advance, glyph.advance_x);
		codes.push_back(code);
		more = reader.EnterNextSiblingScope();
	}
	// The table is in ascending code order, 44, 46, 87, not in the order the text was prepared.
	EXPECT_EQ(codes, (std::vector<uint32_t>{',', '.', 'W'}));
	EXPECT_EQ(font.glyphs.at('W').page, -1);

	// A page that cannot be captured fails the save before the table is written.
	renderer->fail_capture = true;
	// Pages are captured before the table is written, so a failed save leaves no table that refers
	// to missing pages.
	EXPECT_FALSE(font.Save(*render_system, "mem/again/font"));
	EXPECT_FALSE(fs.Exists("mem/again/font.ras"));
}

TEST_F(RasterFonts, FlushDrawsTwoTrianglesPerQuadAndEmptiesTheBatches) {
	RasterFont &font = *render_system->default_font;
	ASSERT_TRUE(font.Write(*render_system, "AB", qn::Matrix4::Identity, {0.5f, 1, 1, 1}, 1.f, false, false));
	render_system->quad_batcher.Flush(*render_system);
	EXPECT_EQ(renderer->loaded_shaders, (std::vector<std::string>{"@core/shaders/single_texture_color.isl"}));
	// Two quads of six indices each go out in one draw, since both letters share a page.
	EXPECT_EQ(renderer->CountCalls("DrawElements 1 12 1 0"), 1u);
	EXPECT_EQ(renderer->CountCalls("SetVertexSource"), 1u);
	EXPECT_TRUE(render_system->quad_batcher.batches.empty());
	// Each quad is split into triangles 0, 1, 2 and 0, 2, 3, with 4 added for each quad before it.
	const std::vector<uint16_t> expected{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
	EXPECT_EQ(render_system->quad_batcher.indices, expected);
	const auto &vertices = static_cast<const RecordingBuffer &>(*render_system->immediate_vertex_buffer);
	// Eight vertices of 20 bytes are needed; the buffer may be larger. The colour follows 12 bytes
	// of position, so byte 12 is red, 0.5 * 255 = 127.5 cut to 127, and byte 13 is green.
	ASSERT_GE(vertices.data.size(), 8u * 20u);
	EXPECT_EQ(vertices.data[12], 127); // colour 0.5 truncated
	EXPECT_EQ(vertices.data[13], 255);

	// An empty flush draws nothing.
	renderer->ClearCalls();
	render_system->quad_batcher.Flush(*render_system);
	EXPECT_EQ(renderer->CountCalls("DrawElements"), 0u);
}

TEST_F(RasterFonts, InvalidUtf8IsWrittenWithReplacementCharacters) {
	RasterFont &font = *render_system->default_font;
	// The literal is split because B is a hex digit and would otherwise be read as part of the
	// \x9F escape.
	const std::string buffer = "A\xF0\x9F" "BBBB";
	ASSERT_TRUE(font.Write(*render_system, buffer.substr(0, 3), qn::Matrix4::Identity, {1, 1, 1, 1}, 1.f, false, false));
	EXPECT_EQ(font.glyphs.count('A'), 1u);
	EXPECT_EQ(font.glyphs.count(0xFFFD), 1u);
	EXPECT_EQ(font.glyphs.count('B'), 0u);
	// F0 opens a four byte sequence that ends after 9F. Both bytes become a replacement character,
	// which with the A makes three quads.
	EXPECT_EQ(QuadCount(), 3u);
}

TEST_F(RasterFonts, TextRectangleAndKerningComeFromTheFontEngine) {
	RasterFont font(qn::DefaultFontPath, 20.f, 512, 2, false);
	const qn::Rect rect = font.GetTextRect(*render_system, "To\nA");
	EXPECT_EQ(render_system->font_engine.size, 20.f);
	// This comparison holds because GetTextRect left the engine at this font's size of 20.
	// Measuring alone rasterises nothing, so the glyph table stays empty.
	EXPECT_EQ(rect, render_system->font_engine.GetTextRect("To\nA", 0, 0));
	EXPECT_GE(rect.ey, 20.f);
	EXPECT_TRUE(font.glyphs.empty());
	const float kern = font.GetKerning(render_system->font_engine, 'T', 'o');
	EXPECT_LT(kern, 0.f);
	// The pair is stored on the first query, and the repeated query below must return the same
	// value.
	EXPECT_EQ(font.kerning.size(), 1u);
	EXPECT_EQ(font.GetKerning(render_system->font_engine, 'T', 'o'), kern);
}

TEST_F(RasterFonts, UnreadableFontsWriteNothing) {
	RasterFont font("mem/missing.ttf", 12.f, 512, 2, false);
	EXPECT_FALSE(font.Write(*render_system, "abc", qn::Matrix4::Identity, {1, 1, 1, 1}, 1.f, false, false));
	EXPECT_FALSE(font.Prepare(*render_system, "abc"));
	// A font that cannot be loaded leaves no entries at all, unlike a glyph that is too large,
	// which is stored with page -1.
	EXPECT_TRUE(font.glyphs.empty());
	EXPECT_EQ(QuadCount(), 0u);
}

} // namespace
