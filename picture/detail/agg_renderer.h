#pragma once

// The picture renderer over Anti-Grain Geometry, one instance per pixel format. Included only
// by the picture layer's own sources (and by tests that look inside a renderer).

#include "foundation/log.h"
#include "picture/picture.h"

#include <agg_basics.h>
#include <agg_conv_stroke.h>
#include <agg_ellipse.h>
#include <agg_image_accessors.h>
#include <agg_image_filters.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_gray.h>
#include <agg_pixfmt_rgb.h>
#include <agg_pixfmt_rgb_packed.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_rounded_rect.h>
#include <agg_scanline_p.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>
#include <agg_span_image_filter_gray.h>
#include <agg_span_image_filter_rgb.h>
#include <agg_span_image_filter_rgba.h>
#include <agg_span_interpolator_linear.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qn {

namespace detail {

enum class PixelFamily { Gray, RGB, RGBA, Packed };

// Colour channels outside 0 to 1 have no meaning for integer pixels; clamping keeps their
// conversion defined (a NaN becomes 0).
inline double clamp_unit(double v) { return v >= 0.0 ? (v <= 1.0 ? v : 1.0) : 0.0; }

// A drawing colour in the colour type of a pixel format, as agg converts from agg::rgba.
template <class ColorT>
ColorT to_pixel_color(const PictureColor &c) {
	if constexpr (std::is_floating_point_v<typename ColorT::value_type>)
		return ColorT(agg::rgba(c.r, c.g, c.b, c.a));
	else
		return ColorT(agg::rgba(clamp_unit(c.r), clamp_unit(c.g), clamp_unit(c.b), clamp_unit(c.a)));
}

inline agg::int8u unit_to_byte(float v) { return agg::int8u(clamp_unit(v) * 255.0 + 0.5); }

// The four channels of c as bytes, each exactly unit_to_byte of it. Single pixels are written
// one colour at a time, so this sits on the path of every PutPixel.
[[gnu::always_inline]] inline agg::rgba8 to_rgba8(const Color &c) {
#ifdef __SSE2__
	// In double precision like the scalar formula: v x 255 + 0.5 is exact there, so the
	// truncation gives the same byte. max(v, 0) takes its second operand for a NaN, hence 0.
	// Read as two halves, the way a Color argument arrives in registers: one 16-byte read of
	// it could not be forwarded from the two 8-byte writes that spill it.
	const __m128 rg_in = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(&c.r)));
	const __m128 ba_in = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(&c.b)));
	const __m128d zero = _mm_setzero_pd();
	const __m128d one = _mm_set1_pd(1.0);
	const __m128d scale = _mm_set1_pd(255.0);
	const __m128d half = _mm_set1_pd(0.5);
	__m128d rg = _mm_min_pd(_mm_max_pd(_mm_cvtps_pd(rg_in), zero), one);
	__m128d ba = _mm_min_pd(_mm_max_pd(_mm_cvtps_pd(ba_in), zero), one);
	rg = _mm_add_pd(_mm_mul_pd(rg, scale), half);
	ba = _mm_add_pd(_mm_mul_pd(ba, scale), half);
	__m128i bytes = _mm_unpacklo_epi64(_mm_cvttpd_epi32(rg), _mm_cvttpd_epi32(ba));
	bytes = _mm_packs_epi32(bytes, bytes);
	bytes = _mm_packus_epi16(bytes, bytes);
	const uint32_t packed = uint32_t(_mm_cvtsi128_si32(bytes));
	return agg::rgba8(agg::int8u(packed), agg::int8u(packed >> 8), agg::int8u(packed >> 16), agg::int8u(packed >> 24));
#else
	return agg::rgba8(unit_to_byte(c.r), unit_to_byte(c.g), unit_to_byte(c.b), unit_to_byte(c.a));
#endif
}

template <class ColorT>
[[gnu::always_inline]] inline ColorT to_pixel_color(const Color &c) {
	if constexpr (std::is_same_v<ColorT, agg::rgba8>) {
		// The conversion agg makes (v x 255 + 0.5, truncated), without the detour through
		// agg::rgba.
		return to_rgba8(c);
	} else {
		return to_pixel_color<ColorT>(PictureColor{c.r, c.g, c.b, c.a});
	}
}

template <class ColorT>
float channel_to_unit(typename ColorT::value_type v) {
	if constexpr (std::is_floating_point_v<typename ColorT::value_type>)
		return static_cast<float>(v);
	else
		return static_cast<float>(v) / static_cast<float>(ColorT::base_mask);
}

// Line cap, line join and inner join values; an out-of-range value draws as the default.
inline agg::line_cap_e to_line_cap(int32_t v) { return v >= 0 && v <= 2 ? agg::line_cap_e(v) : agg::butt_cap; }
inline agg::line_join_e to_line_join(int32_t v) { return v >= 0 && v <= 4 ? agg::line_join_e(v) : agg::miter_join; }
inline agg::inner_join_e to_inner_join(int32_t v) { return v >= 0 && v <= 3 ? agg::inner_join_e(v) : agg::inner_miter; }

// Maps every pixel through the matrix on its own and keeps the result, in 1/256 pixel, within
// +-2^30: a point mapped that far lies outside any picture either way. Used when the linear
// interpolator's integer steps could not hold the mapped coordinates.
class span_interpolator_clamped {
public:
	using trans_type = agg::trans_affine;
	enum subpixel_scale_e { subpixel_shift = 8, subpixel_scale = 1 << subpixel_shift };

	explicit span_interpolator_clamped(const trans_type &transform) : trans(&transform) {}

	void begin(double x, double y, unsigned) {
		px = x;
		py = y;
		map();
	}
	void operator++() {
		px += 1.0;
		map();
	}
	void coordinates(int *x, int *y) const {
		*x = ix;
		*y = iy;
	}

private:
	static int to_subpixel(double v) {
		constexpr double kLimit = double(1 << 30);
		v *= double(subpixel_scale);
		if (!(v > -kLimit)) // also a NaN
			return -(1 << 30);
		return v < kLimit ? agg::iround(v) : (1 << 30);
	}
	void map() {
		double x = px, y = py;
		trans->transform(&x, &y);
		ix = to_subpixel(x);
		iy = to_subpixel(y);
	}

	const trans_type *trans;
	double px = 0.0, py = 0.0;
	int ix = 0, iy = 0;
};

// True when every point of the rectangle maps to coordinates the linear interpolator holds.
inline bool maps_within_range(const agg::trans_affine &transform, double x1, double y1, double x2, double y2) {
	constexpr double kLimit = double(1 << 22); // pixels; x 256 stays far from the int range
	const double corners[4][2] = {{x1, y1}, {x2, y1}, {x1, y2}, {x2, y2}};
	for (const auto &corner : corners) {
		double x = corner[0], y = corner[1];
		transform.transform(&x, &y);
		if (!(x > -kLimit && x < kLimit && y > -kLimit && y < kLimit))
			return false;
	}
	return true;
}

// Reverses the order of the 4-byte pixels of a row in place.
void reverse_words(uint8_t *row, uint32_t count);

// Exchanges count bytes between two places that do not overlap.
void swap_bytes(uint8_t *a, uint8_t *b, size_t count);

// The weight table of a resampling filter; unknown values build the bilinear one.
void build_filter_lut(agg::image_filter_lut &lut, PictureFilter filter);

void log_blit_format_mismatch();

} // namespace detail

template <class PixFmt, PictureFormat Format, detail::PixelFamily Family>
class AGGRenderer final : public IPictureRenderer {
public:
	using pixfmt_type = PixFmt;
	using color_type = typename PixFmt::color_type;
	using base_type = agg::renderer_base<PixFmt>;

	static constexpr int kPixelBytes = PixFmt::pix_width;
	// Float gray and the packed formats have no resampling span generators.
	static constexpr bool kCanBlit = Family != detail::PixelFamily::Packed && Format != PictureFormat::Gray32F;
	// Gray and float formats do not compare.
	static constexpr bool kCanCompare = Family != detail::PixelFamily::Gray &&
		!std::is_floating_point_v<typename color_type::value_type>;

	AGGRenderer() : pixf(rbuf), base(pixf), solid(base) {}

	void ResetClip() override {
		rbuf.attach(buffer.buffer, buffer.width, buffer.height, buffer.stride);
		base.reset_clipping(true);
	}

	void SetClipRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override { base.clip_box(x1, y1, x2, y2); }

	void Clear(Color c) override { base.clear(detail::to_pixel_color<color_type>(c)); }

	Color GetPixel(int32_t x, int32_t y) override {
		if (!base.inbox(x, y))
			return {0, 0, 0, 0};
		const color_type p = pixf.pixel(x, y);
		if constexpr (Family == detail::PixelFamily::Gray) {
			const float v = detail::channel_to_unit<color_type>(p.v);
			return {v, v, v, 1.0f};
		} else {
			const float a = Family == detail::PixelFamily::RGBA ? detail::channel_to_unit<color_type>(p.a) : 1.0f;
			return {detail::channel_to_unit<color_type>(p.r), detail::channel_to_unit<color_type>(p.g),
				detail::channel_to_unit<color_type>(p.b), a};
		}
	}

	void PutPixel(int32_t x, int32_t y, Color c) override {
		if (base.inbox(x, y))
			pixf.copy_pixel(x, y, detail::to_pixel_color<color_type>(c));
	}

	void BlendPixel(int32_t x, int32_t y, Color c) override {
		if (base.inbox(x, y))
			pixf.blend_pixel(x, y, detail::to_pixel_color<color_type>(c), agg::cover_full);
	}

	bool Blit(const Picture &src, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Matrix3 m,
		PictureFilter filter) override;

	bool Copy(const Picture &src, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x, int32_t y) override;

	void Flip(bool horizontal, bool vertical) override;

	void MoveTo(float x, float y) override { path.move_to(x, y); }
	void LineTo(float x, float y) override { path.line_to(x, y); }
	void ClosePolygon() override { path.close_polygon(); }

	void AddEllipse(float x, float y, float rx, float ry) override {
		agg::ellipse ellipse(x, y, rx, ry, 0, false);
		path.concat_path(ellipse);
	}

	void AddRoundedRect(float x1, float y1, float x2, float y2, float r) override {
		agg::rounded_rect rect(x1, y1, x2, y2, r);
		path.concat_path(rect);
	}

	void DrawPath() override;

	// Defined in agg_text.h, which the sources that instantiate the renderers include.
	void DrawGlyph(FontEngine &font, uint32_t code, float x, float y) override;
	void DrawText(FontEngine &font, const std::string &text, float x, float y) override;

	bool Compare(const IPictureRenderer &other, float threshold) const override;

	agg::rendering_buffer rbuf;
	PixFmt pixf;
	base_type base;
	agg::renderer_scanline_aa_solid<base_type> solid;
	agg::rasterizer_scanline_aa<> ras;
	agg::scanline_p8 sl;
	agg::path_storage path;
	int32_t format_number = static_cast<int32_t>(Format);

private:
	template <class Accessor, class Interpolator>
	void blit_spans(agg::rasterizer_scanline_aa<> &shape, Accessor &accessor, Interpolator &interpolator,
		PictureFilter filter);
	template <class Generator>
	void render_blit(agg::rasterizer_scanline_aa<> &shape, Generator &generator);
};

template <class PixFmt, PictureFormat Format, detail::PixelFamily Family>
bool AGGRenderer<PixFmt, Format, Family>::Blit(const Picture &src, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
	Matrix3 m, PictureFilter filter) {
	if constexpr (!kCanBlit) {
		return false;
	} else {
		if (src.format != Format) {
			detail::log_blit_format_mismatch();
			return false;
		}
		// Only pixels inside the clip box are written, so the rectangle is cut to it first: the
		// rasterizer then never sees coordinates it cannot hold.
		const int64_t lo_x = std::max<int64_t>(std::min(x1, x2), base.xmin());
		const int64_t hi_x = std::min<int64_t>(std::max(x1, x2), int64_t(base.xmax()) + 1);
		const int64_t lo_y = std::max<int64_t>(std::min(y1, y2), base.ymin());
		const int64_t hi_y = std::min<int64_t>(std::max(y1, y2), int64_t(base.ymax()) + 1);
		if (lo_x >= hi_x || lo_y >= hi_y)
			return true;
		// A picture whose bytes do not match its size is read as an empty one.
		const bool src_valid = src.data.size() == size_t(src.width) * src.height * kPixelBytes;

		agg::path_storage shape_path;
		shape_path.move_to(double(lo_x), double(lo_y));
		shape_path.line_to(double(hi_x), double(lo_y));
		shape_path.line_to(double(hi_x), double(hi_y));
		shape_path.line_to(double(lo_x), double(hi_y));
		shape_path.end_poly(agg::path_flags_close);
		agg::rasterizer_scanline_aa<> shape;
		shape.add_path(shape_path);

		agg::rendering_buffer src_rbuf(const_cast<uint8_t *>(src.data.data()), src_valid ? src.width : 0,
			src_valid ? src.height : 0, src_valid ? src.width * kPixelBytes : 0);
		PixFmt src_pixf(src_rbuf);
		using accessor_type = agg::image_accessor_clip<PixFmt>;
		accessor_type accessor(src_pixf, detail::to_pixel_color<color_type>(fill_color));

		agg::trans_affine transform(m.m[0][0], m.m[1][0], m.m[0][1], m.m[1][1], m.m[0][2], m.m[1][2]);
		if (detail::maps_within_range(transform, double(lo_x), double(lo_y), double(hi_x) + 1.0, double(hi_y) + 1.0)) {
			agg::span_interpolator_linear<> interpolator(transform);
			blit_spans(shape, accessor, interpolator, filter);
		} else {
			detail::span_interpolator_clamped interpolator(transform);
			blit_spans(shape, accessor, interpolator, filter);
		}
		return true;
	}
}

template <class PixFmt, PictureFormat Format, detail::PixelFamily Family>
template <class Accessor, class Interpolator>
void AGGRenderer<PixFmt, Format, Family>::blit_spans(agg::rasterizer_scanline_aa<> &shape, Accessor &accessor,
	Interpolator &interpolator, PictureFilter filter) {
	if (filter == PictureFilter::Nearest) {
		if constexpr (Family == detail::PixelFamily::Gray) {
			agg::span_image_filter_gray_nn<Accessor, Interpolator> generator(accessor, interpolator);
			render_blit(shape, generator);
		} else if constexpr (Family == detail::PixelFamily::RGB) {
			agg::span_image_filter_rgb_nn<Accessor, Interpolator> generator(accessor, interpolator);
			render_blit(shape, generator);
		} else {
			agg::span_image_filter_rgba_nn<Accessor, Interpolator> generator(accessor, interpolator);
			render_blit(shape, generator);
		}
	} else {
		agg::image_filter_lut lut;
		detail::build_filter_lut(lut, filter);
		if constexpr (Family == detail::PixelFamily::Gray) {
			agg::span_image_filter_gray<Accessor, Interpolator> generator(accessor, interpolator, lut);
			render_blit(shape, generator);
		} else if constexpr (Family == detail::PixelFamily::RGB) {
			agg::span_image_filter_rgb<Accessor, Interpolator> generator(accessor, interpolator, lut);
			render_blit(shape, generator);
		} else {
			agg::span_image_filter_rgba<Accessor, Interpolator> generator(accessor, interpolator, lut);
			render_blit(shape, generator);
		}
	}
}

template <class PixFmt, PictureFormat Format, detail::PixelFamily Family>
template <class Generator>
void AGGRenderer<PixFmt, Format, Family>::render_blit(agg::rasterizer_scanline_aa<> &shape, Generator &generator) {
	agg::scanline_u8 scanline;
	agg::span_allocator<color_type> allocator;
	agg::render_scanlines_aa(shape, scanline, base, allocator, generator);
}

template <class PixFmt, PictureFormat Format, detail::PixelFamily Family>
bool AGGRenderer<PixFmt, Format, Family>::Copy(const Picture &src, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
	int32_t x, int32_t y) {
	// Raw bytes move with this format's pixel size, so another format could be read past the
	// end of its rows: such a copy is refused.
	if (src.format != Format || src.data.size() != size_t(src.width) * src.height * kPixelBytes)
		return false;
	// Source rectangle limited to the source picture, then shifted and limited to the clip
	// box; 64-bit arithmetic, so no argument can wrap.
	int64_t sx1 = std::max<int64_t>(std::min(x1, x2), 0);
	int64_t sy1 = std::max<int64_t>(std::min(y1, y2), 0);
	int64_t sx2 = std::min<int64_t>(std::max(x1, x2), int64_t(src.width) - 1);
	int64_t sy2 = std::min<int64_t>(std::max(y1, y2), int64_t(src.height) - 1);
	if (x2 < x1 || y2 < y1 || sx1 > sx2 || sy1 > sy2)
		return true;
	const int64_t dx = int64_t(x) - x1;
	const int64_t dy = int64_t(y) - y1;
	const int64_t dx1 = std::max<int64_t>(sx1 + dx, base.xmin());
	const int64_t dy1 = std::max<int64_t>(sy1 + dy, base.ymin());
	const int64_t dx2 = std::min<int64_t>(sx2 + dx, base.xmax());
	const int64_t dy2 = std::min<int64_t>(sy2 + dy, base.ymax());
	if (dx1 > dx2 || dy1 > dy2)
		return true;
	const size_t row_bytes = size_t(dx2 - dx1 + 1) * kPixelBytes;
	const size_t src_stride = size_t(src.width) * kPixelBytes;
	auto copy_row = [&](int64_t row) {
		const uint8_t *from = src.data.data() + size_t(row - dy) * src_stride + size_t(dx1 - dx) * kPixelBytes;
		std::memmove(rbuf.row_ptr(int(row)) + size_t(dx1) * kPixelBytes, from, row_bytes);
	};
	// Rows move from the last to the first when the destination lies below the source, so a
	// copy within one picture is exact.
	if (dy > 0) {
		for (int64_t row = dy2; row >= dy1; --row)
			copy_row(row);
	} else {
		for (int64_t row = dy1; row <= dy2; ++row)
			copy_row(row);
	}
	return true;
}

template <class PixFmt, PictureFormat Format, detail::PixelFamily Family>
void AGGRenderer<PixFmt, Format, Family>::Flip(bool horizontal, bool vertical) {
	const uint32_t w = rbuf.width();
	const uint32_t h = rbuf.height();
	// Swapping bytes is what reading and writing each pixel through the pixel format does for
	// every format but RGB555, whose writes set the otherwise free bit 15.
	constexpr bool kMarkMoved = Format == PictureFormat::RGB555;
	auto mark = [](uint8_t *p) {
		if constexpr (kMarkMoved) {
			uint16_t v;
			std::memcpy(&v, p, 2);
			v |= 0x8000;
			std::memcpy(p, &v, 2);
		}
	};
	if (horizontal && w > 1) {
		for (uint32_t y = 0; y < h; ++y) {
			uint8_t *row = rbuf.row_ptr(int(y));
			if constexpr (kPixelBytes == 4) {
				detail::reverse_words(row, w);
			} else {
				uint8_t *left = row;
				uint8_t *right = row + size_t(w - 1) * kPixelBytes;
				for (uint32_t x = 0; x < w / 2; ++x, left += kPixelBytes, right -= kPixelBytes) {
					uint8_t tmp[kPixelBytes];
					std::memcpy(tmp, left, kPixelBytes);
					std::memcpy(left, right, kPixelBytes);
					std::memcpy(right, tmp, kPixelBytes);
				}
			}
			if constexpr (kMarkMoved) {
				for (uint32_t x = 0; x < w; ++x)
					if (x != w - 1 - x)
						mark(row + size_t(x) * 2);
			}
		}
	}
	if (vertical && h > 1 && w > 0) {
		const size_t row_bytes = size_t(w) * kPixelBytes;
		for (uint32_t y = 0; y < h / 2; ++y) {
			uint8_t *top = rbuf.row_ptr(int(y));
			uint8_t *bottom = rbuf.row_ptr(int(h - 1 - y));
			detail::swap_bytes(top, bottom, row_bytes);
			if constexpr (kMarkMoved) {
				for (uint32_t x = 0; x < w; ++x) {
					mark(top + size_t(x) * 2);
					mark(bottom + size_t(x) * 2);
				}
			}
		}
	}
}

template <class PixFmt, PictureFormat Format, detail::PixelFamily Family>
void AGGRenderer<PixFmt, Format, Family>::DrawPath() {
	if (fill_mode == 1) {
		ras.add_path(path);
		solid.color(detail::to_pixel_color<color_type>(fill_color));
		agg::render_scanlines(ras, sl, solid);
	}
	if (pen_mode == 1) {
		agg::conv_stroke<agg::path_storage> stroke(path);
		stroke.width(double(pen_width));
		stroke.line_cap(detail::to_line_cap(line_cap));
		stroke.line_join(detail::to_line_join(line_join));
		stroke.inner_join(detail::to_inner_join(inner_join));
		ras.add_path(stroke);
		solid.color(detail::to_pixel_color<color_type>(pen_color));
		agg::render_scanlines(ras, sl, solid);
	}
	path.free_all();
}

template <class PixFmt, PictureFormat Format, detail::PixelFamily Family>
bool AGGRenderer<PixFmt, Format, Family>::Compare(const IPictureRenderer &other, float threshold) const {
	if constexpr (!kCanCompare) {
		return false;
	} else {
		const auto *that = dynamic_cast<const AGGRenderer *>(&other);
		if (!that || that->rbuf.width() < rbuf.width() || that->rbuf.height() < rbuf.height())
			return false;
		// The tolerance in channel units, squared; 64-bit so that no threshold overflows.
		constexpr bool kWide = sizeof(typename color_type::value_type) > 1;
		const double scaled = double(threshold) * (kWide ? 65536.0 : 256.0);
		const double limited = scaled >= 0x7FFFFFFF ? 0x7FFFFFFF : (scaled <= -0x7FFFFFFF ? -0x7FFFFFFF : scaled);
		const int64_t t = int64_t(limited == limited ? limited : 0.0);
		const int64_t limit = t * t;
		const uint32_t w = rbuf.width();
		const uint32_t h = rbuf.height();
		for (uint32_t y = 0; y < h; ++y) {
			for (uint32_t x = 0; x < w; ++x) {
				const color_type a = pixf.pixel(int(x), int(y));
				const color_type b = that->pixf.pixel(int(x), int(y));
				const int64_t dr = int64_t(a.r) - b.r, dg = int64_t(a.g) - b.g, db = int64_t(a.b) - b.b;
				const int64_t da = int64_t(a.a) - b.a;
				if (dr * dr + dg * dg + db * db + da * da > limit)
					return false;
			}
		}
		return true;
	}
}

} // namespace qn
