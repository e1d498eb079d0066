// Fonts with the default font at 12 pixels: glyph info and text measurement of a paragraph of
// 1,000 characters, and DrawText of a line into a picture, each beside the same work done with
// raw FreeType + AGG (AGG's FreeType engine and its glyph cache manager); and raster font Write
// of a paragraph whose glyphs are already prepared, in quads per second.

#include "core/core_archive.h"
#include "engine/render/raster_font.h"
#include "engine/render/render_system.h"
#include "files/file_system.h"
#include "picture/font_engine.h"
#include "picture/picture.h"
#include "tests/support/recording_renderer.h"

#include <agg_font_cache_manager.h>
#include <agg_font_freetype.h>
#include <agg_pixfmt_rgba.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The file system with the core archive, for the whole program.
struct Files {
	Files() {
		qn::g_file_system = &fs;
		qn::MountCoreResources();
		fs.FileToData(qn::DefaultFontPath, font);
	}
	qn::FileSystem fs;
	std::vector<char> font;
};

Files &GetFiles() {
	static Files files;
	return files;
}

const std::string &Paragraph() {
	static const std::string text = [] {
		const std::string words = "The quick brown fox jumps over the lazy dog; Wave To AVA 0123456789. ";
		std::string out;
		while (out.size() < 1000)
			out += words;
		out.resize(1000);
		return out;
	}();
	return text;
}

// AGG's FreeType engine and glyph cache over the same font bytes, set as the engine sets them.
struct RawFont {
	RawFont() {
		const std::vector<char> &bytes = GetFiles().font;
		engine.load_font("default", 0, agg::glyph_ren_agg_gray8, bytes.data(), long(bytes.size()));
		engine.hinting(false);
		engine.flip_y(true);
		engine.width(12);
		engine.height(12);
	}
	agg::font_engine_freetype_int16 engine{32};
	agg::font_cache_manager<agg::font_engine_freetype_int16> cache{engine, 32};
};

void BM_GlyphInfo_Engine(benchmark::State &state) {
	GetFiles();
	qn::FontEngine font;
	const std::string &text = Paragraph();
	for (auto _ : state) {
		float sum = 0;
		for (char c : text) {
			const qn::GlyphInfo info = font.GetGlyphInfo(uint8_t(c));
			sum += info.advance_x + float(info.x2 - info.x1);
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_GlyphInfo_Engine);

void BM_GlyphInfo_RawAgg(benchmark::State &state) {
	RawFont raw;
	const std::string &text = Paragraph();
	for (auto _ : state) {
		float sum = 0;
		for (char c : text) {
			const agg::glyph_cache *glyph = raw.cache.glyph(uint8_t(c));
			if (!glyph)
				continue;
			const bool empty = glyph->bounds.x1 > glyph->bounds.x2;
			sum += float(glyph->advance_x) + float(empty ? 0 : glyph->bounds.x2 - glyph->bounds.x1);
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_GlyphInfo_RawAgg);

void BM_TextRect_Engine(benchmark::State &state) {
	GetFiles();
	qn::FontEngine font;
	const std::string &text = Paragraph();
	for (auto _ : state)
		benchmark::DoNotOptimize(font.GetTextRect(text, 0, 0));
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_TextRect_Engine);

// The same measurement by hand: the pen over advances and kerning, the vertical extent from the
// glyph boxes.
void BM_TextRect_RawAgg(benchmark::State &state) {
	RawFont raw;
	const std::string &text = Paragraph();
	for (auto _ : state) {
		double pen = 0, ex = 0, unused = 0;
		int top = 0, bottom = 0;
		raw.cache.reset_last_glyph();
		for (char c : text) {
			const agg::glyph_cache *glyph = raw.cache.glyph(uint8_t(c));
			if (!glyph)
				continue;
			raw.cache.add_kerning(&pen, &unused);
			pen += glyph->advance_x;
			ex = std::max(ex, pen);
			if (glyph->bounds.x1 <= glyph->bounds.x2) {
				top = std::min(top, glyph->bounds.y1);
				bottom = std::max(bottom, glyph->bounds.y2);
			}
		}
		benchmark::DoNotOptimize(ex + top + bottom);
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_TextRect_RawAgg);

const std::string kLine = "Quenor draws text: The quick brown fox jumps over the lazy dog 0123456789";

void BM_DrawText_Picture(benchmark::State &state) {
	GetFiles();
	qn::FontEngine font;
	qn::Picture picture(512, 32, qn::PictureFormat::RGBA32);
	picture.Clear({1, 1, 1, 1});
	for (auto _ : state) {
		picture.DrawText(font, kLine, 2, 20);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kLine.size()));
}
BENCHMARK(BM_DrawText_Picture);

// Each call starts the glyph cache anew, as DrawText does.
void BM_DrawText_RawAgg(benchmark::State &state) {
	RawFont raw;
	std::vector<uint8_t> bytes(512 * 32 * 4, 255);
	agg::rendering_buffer rbuf(bytes.data(), 512, 32, 512 * 4);
	agg::pixfmt_rgba32 pixf(rbuf);
	agg::renderer_base<agg::pixfmt_rgba32> base(pixf);
	agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_rgba32>> solid(base);
	solid.color(agg::rgba8(0, 0, 0, 255));
	for (auto _ : state) {
		raw.cache.reset_cache();
		double x = 2, y = 20;
		for (char c : kLine) {
			const agg::glyph_cache *glyph = raw.cache.glyph(uint8_t(c));
			if (!glyph)
				continue;
			raw.cache.add_kerning(&x, &y);
			raw.cache.init_embedded_adaptors(glyph, x, y);
			if (glyph->bounds.x1 <= glyph->bounds.x2)
				agg::render_scanlines(raw.cache.gray8_adaptor(), raw.cache.gray8_scanline(), solid);
			x += glyph->advance_x;
			y += glyph->advance_y;
		}
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kLine.size()));
}
BENCHMARK(BM_DrawText_RawAgg);

// Quads per second of Write with every glyph prepared; the batch is emptied between calls.
void BM_RasterFontWrite(benchmark::State &state) {
	GetFiles();
	qn::RenderSystem render_system;
	render_system.renderer = std::make_shared<qn_test::RecordingRenderer>();
	qn::RasterFont &font = *render_system.default_font;
	const std::string &text = Paragraph();
	font.Write(render_system, text, qn::Matrix4::Identity, {1, 1, 1, 1}, 1.f, false, false);
	size_t quads = 0;
	for (auto _ : state) {
		render_system.quad_batcher.batches.clear();
		font.Write(render_system, text, qn::Matrix4::Identity, {1, 1, 1, 1}, 1.f, true, false);
		for (const auto &[texture, batch] : render_system.quad_batcher.batches)
			quads += batch.positions.size() / 4;
	}
	state.SetItemsProcessed(int64_t(quads));
}
BENCHMARK(BM_RasterFontWrite);

} // namespace

BENCHMARK_MAIN();
