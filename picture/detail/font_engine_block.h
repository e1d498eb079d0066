#pragma once

// The AGG FreeType engine of a qn::FontEngine and its glyph cache, in one block. Included only by
// the picture layer's sources (and by tests and benchmarks that compare against raw AGG).

#include <agg_font_cache_manager.h>
#include <agg_font_freetype.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qn::detail {

// The rendered glyphs of one font signature, filed under their whole code point. (AGG's own cache
// files glyphs under 16 bits, so a code point above U+FFFF would share an entry with the code
// point of the same low 16 bits.)
class GlyphCache {
public:
	explicit GlyphCache(std::string signature_) : signature(std::move(signature_)) {}

	const agg::glyph_cache *Find(uint32_t code) const {
		if (code <= 0xFFFF) {
			const agg::glyph_cache *const *row = basic[code >> 8];
			return row ? row[code & 0xFF] : nullptr;
		}
		auto it = others.find(code);
		return it == others.end() ? nullptr : it->second;
	}

	agg::glyph_cache *Add(uint32_t code, unsigned glyph_index, unsigned data_size, agg::glyph_data_type data_type,
		const agg::rect_i &bounds, double advance_x, double advance_y) {
		auto *glyph = reinterpret_cast<agg::glyph_cache *>(allocator.allocate(sizeof(agg::glyph_cache), sizeof(double)));
		glyph->glyph_index = glyph_index;
		glyph->data = data_size ? allocator.allocate(data_size) : nullptr;
		glyph->data_size = data_size;
		glyph->data_type = data_type;
		glyph->bounds = bounds;
		glyph->advance_x = advance_x;
		glyph->advance_y = advance_y;
		if (code <= 0xFFFF) {
			agg::glyph_cache **&row = basic[code >> 8];
			if (!row) {
				row = reinterpret_cast<agg::glyph_cache **>(
					allocator.allocate(sizeof(agg::glyph_cache *) * 256, sizeof(agg::glyph_cache *)));
				std::fill(row, row + 256, nullptr);
			}
			row[code & 0xFF] = glyph;
		} else {
			others[code] = glyph;
		}
		return glyph;
	}

	std::string signature;

private:
	agg::block_allocator allocator{16384 - 16};
	// The basic plane in rows of 256 made on demand, as fast as AGG's own table; the code points
	// above it in a map.
	agg::glyph_cache **basic[256] = {};
	std::unordered_map<uint32_t, agg::glyph_cache *> others;
};

// AGG's glyph cache manager with whole code points as keys: per font signature (at most
// `max_fonts`, the oldest dropped first) the glyphs already rendered, the previous and the last
// glyph fetched, and the adaptors that replay a cached glyph at a position.
template <class Engine>
class GlyphCacheManager {
public:
	using gray8_adaptor_type = typename Engine::gray8_adaptor_type;
	using gray8_scanline_type = typename gray8_adaptor_type::embedded_scanline;

	GlyphCacheManager(Engine &engine_, unsigned max_fonts_ = 32) : engine(engine_), max_fonts(max_fonts_) {}
	GlyphCacheManager(const GlyphCacheManager &) = delete;
	GlyphCacheManager &operator=(const GlyphCacheManager &) = delete;

	// The glyph of the code point, from the cache or prepared by the engine and cached; null when
	// the engine cannot prepare it (the previous and last glyph then stay as they were).
	const agg::glyph_cache *glyph(uint32_t code) {
		synchronize();
		const agg::glyph_cache *found = current ? current->Find(code) : nullptr;
		if (!found) {
			if (!current || !engine.prepare_glyph(code))
				return nullptr;
			agg::glyph_cache *added = current->Add(code, engine.glyph_index(), engine.data_size(), engine.data_type(),
				engine.bounds(), engine.advance_x(), engine.advance_y());
			if (added->data)
				engine.write_glyph_to(added->data);
			found = added;
		}
		prev_glyph = last_glyph;
		last_glyph = found;
		return found;
	}

	// Prepares the gray8 adaptor to replay the glyph with its origin at (x, y), rounded to pixels.
	void init_embedded_adaptors(const agg::glyph_cache *gl, double x, double y) {
		if (gl && gl->data_type == agg::glyph_data_gray8)
			gray8.init(gl->data, gl->data_size, x, y);
	}

	gray8_adaptor_type &gray8_adaptor() { return gray8; }
	gray8_scanline_type &gray8_scanline() { return gray8_line; }
	const agg::glyph_cache *previous() const { return prev_glyph; }
	const agg::glyph_cache *last() const { return last_glyph; }

	// Adds the kerning of the previous and the last glyph; false when one is missing.
	bool add_kerning(double *x, double *y) {
		if (!prev_glyph || !last_glyph)
			return false;
		return engine.add_kerning(prev_glyph->glyph_index, last_glyph->glyph_index, x, y);
	}

	void reset_last_glyph() { prev_glyph = last_glyph = nullptr; }

	// Discards the glyphs of the engine's current signature and starts them anew.
	void reset_cache() {
		select(engine.font_signature(), true);
		change_stamp = engine.change_stamp();
		reset_last_glyph();
	}

private:
	void synchronize() {
		if (change_stamp != engine.change_stamp()) {
			select(engine.font_signature(), false);
			change_stamp = engine.change_stamp();
			reset_last_glyph();
		}
	}

	void select(const char *signature, bool reset) {
		const std::string name = signature ? signature : "";
		for (auto &font : fonts) {
			if (font->signature == name) {
				if (reset)
					font = std::make_unique<GlyphCache>(name);
				current = font.get();
				return;
			}
		}
		if (fonts.size() >= max_fonts)
			fonts.erase(fonts.begin());
		fonts.push_back(std::make_unique<GlyphCache>(name));
		current = fonts.back().get();
	}

	Engine &engine;
	unsigned max_fonts;
	std::vector<std::unique_ptr<GlyphCache>> fonts;
	GlyphCache *current = nullptr;
	int change_stamp = -1;
	const agg::glyph_cache *prev_glyph = nullptr;
	const agg::glyph_cache *last_glyph = nullptr;
	gray8_adaptor_type gray8;
	gray8_scanline_type gray8_line;
};

// The FreeType engine with 16-bit integer coordinates, room for 32 faces, and its glyph cache with
// room for 32 font signatures. Members are destroyed cache first, then the engine.
struct FontEngineBlock {
	using engine_type = agg::font_engine_freetype_int16;

	FontEngineBlock() { FT_Init_FreeType(&checker); }
	~FontEngineBlock() {
		if (checker)
			FT_Done_FreeType(checker);
	}
	FontEngineBlock(const FontEngineBlock &) = delete;
	FontEngineBlock &operator=(const FontEngineBlock &) = delete;

	// A FreeType library of its own, to look at a font file once before the engine takes it.
	FT_Library checker = nullptr;
	engine_type engine{32};
	GlyphCacheManager<engine_type> cache{engine, 32};
};

} // namespace qn::detail
