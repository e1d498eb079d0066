/*
 * Supplies the parts of drawing that are shared across pixel formats: storing the pen and fill
 * state, choosing a concrete renderer, and helpers that rearrange rows or prepare filter tables.
 * Creation runs down a chain of four format families until one returns a renderer. The row helpers
 * work in place on raw bytes, using 16-byte blocks where SSE2 exists and plain loops for whatever
 * remains.
 */
#include "picture/picture_renderer.h"

#include "foundation/log.h"
#include "picture/detail/agg_renderer.h"
#include "picture/detail/agg_renderer_factory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qn {

void IPictureRenderer::SetFillColor(Color c) { fill_color = {c.r, c.g, c.b, c.a}; }

void IPictureRenderer::SetPenColor(Color c) { pen_color = {c.r, c.g, c.b, c.a}; }

// The buffer binding is left alone too, so this renderer keeps drawing into its own picture. The
// fields are listed by hand: a new one is not carried over until it is added here.
void IPictureRenderer::CopyDrawingState(const IPictureRenderer &other) {
	fill_mode = other.fill_mode;
	fill_color = other.fill_color;
	pen_mode = other.pen_mode;
	pen_color = other.pen_color;
	pen_width = other.pen_width;
	line_cap = other.line_cap;
	line_join = other.line_join;
	inner_join = other.inner_join;
}

IPictureRenderer *NewPictureRenderer(PictureFormat format) {
	if (auto *renderer = detail::new_gray_renderer(format))
		return renderer;
	if (auto *renderer = detail::new_rgb8_renderer(format))
		return renderer;
	if (auto *renderer = detail::new_rgb16_renderer(format))
		return renderer;
	// The last family's answer is returned untested, so its null becomes the caller's null.
	return detail::new_float_renderer(format);
}

namespace detail {

// Swaps 4-byte pixels from both ends inward. With SSE2 and a count of 10, one block pass exchanges
// pixels 0-3 with 6-9, then the scalar loop exchanges 4 and 5. With an odd count the middle pixel
// stays put.
void reverse_words(uint8_t *row, uint32_t count) {
	uint8_t *left = row;
	uint8_t *right = row + size_t(count) * 4;
#ifdef __SSE2__
	// Four pixels from each end at a time, their order turned within the register.
	while (right - left >= 32) {
		// At least 32 bytes remain, so the two 16-byte blocks cannot overlap. Both are loaded
		// before either is stored, since each store overwrites the other's source.
		right -= 16;
		const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(left));
		const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(right));
		// 0x1B picks lanes 3, 2, 1, 0, which reverses the four pixels but keeps the byte order
		// inside each.
		_mm_storeu_si128(reinterpret_cast<__m128i *>(left), _mm_shuffle_epi32(b, 0x1B));
		_mm_storeu_si128(reinterpret_cast<__m128i *>(right), _mm_shuffle_epi32(a, 0x1B));
		left += 16;
	}
#endif
	while (right - left >= 8) {
		right -= 4;
		uint32_t a, b;
		// Going through memcpy avoids any demand on the row's alignment.
		std::memcpy(&a, left, 4);
		std::memcpy(&b, right, 4);
		std::memcpy(left, &b, 4);
		std::memcpy(right, &a, 4);
		left += 4;
	}
}

// The two ranges must not partly overlap, because blocks and single bytes would then give
// different results.
void swap_bytes(uint8_t *a, uint8_t *b, size_t count) {
	size_t i = 0;
#ifdef __SSE2__
	// Single bytes until a is 16-byte aligned, then 16 bytes a time: rows that start anywhere
	// move at the speed of aligned ones, and no access straddles a cache line on a's side.
	const size_t head = std::min<size_t>((16 - (reinterpret_cast<uintptr_t>(a) & 15)) & 15, count);
	// An address ending in 5 gives a head of 11; an aligned one gives 0, because the outer mask
	// turns 16 into 0. The limit to count keeps short rows in bounds.
	for (; i < head; ++i)
		std::swap(a[i], b[i]);
	for (; i + 16 <= count; i += 16) {
		// The aligned load and store on a fault at an unaligned address, so they depend on the
		// head loop. b has its own alignment and needs the unaligned forms.
		const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i *>(a + i));
		const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
		_mm_store_si128(reinterpret_cast<__m128i *>(a + i), y);
		_mm_storeu_si128(reinterpret_cast<__m128i *>(b + i), x);
	}
#endif
	for (; i < count; ++i)
		std::swap(a[i], b[i]);
}

void log_blit_format_mismatch() { error("Cannot blit between different source and destination picture format"); }

// Passing true makes AGG normalise the weights, so that flat areas keep their brightness after
// resampling. Nearest has no case of its own and receives the bilinear table, as do values outside
// the enumeration.
void build_filter_lut(agg::image_filter_lut &lut, PictureFilter filter) {
	switch (filter) {
	case PictureFilter::Hanning: lut.calculate(agg::image_filter_hanning(), true); break;
	case PictureFilter::Hamming: lut.calculate(agg::image_filter_hamming(), true); break;
	case PictureFilter::Hermite: lut.calculate(agg::image_filter_hermite(), true); break;
	case PictureFilter::Quadric: lut.calculate(agg::image_filter_quadric(), true); break;
	case PictureFilter::Bicubic: lut.calculate(agg::image_filter_bicubic(), true); break;
	case PictureFilter::Kaiser: lut.calculate(agg::image_filter_kaiser(), true); break;
	case PictureFilter::Catrom: lut.calculate(agg::image_filter_catrom(), true); break;
	case PictureFilter::Mitchell: lut.calculate(agg::image_filter_mitchell(), true); break;
	case PictureFilter::Spline16: lut.calculate(agg::image_filter_spline16(), true); break;
	case PictureFilter::Spline36: lut.calculate(agg::image_filter_spline36(), true); break;
	case PictureFilter::Gaussian: lut.calculate(agg::image_filter_gaussian(), true); break;
	case PictureFilter::Bessel: lut.calculate(agg::image_filter_bessel(), true); break;
	case PictureFilter::Sinc36: lut.calculate(agg::image_filter_sinc36(), true); break;
	case PictureFilter::Sinc64: lut.calculate(agg::image_filter_sinc64(), true); break;
	case PictureFilter::Sinc256: lut.calculate(agg::image_filter_sinc256(), true); break;
	case PictureFilter::Lanczos36: lut.calculate(agg::image_filter_lanczos36(), true); break;
	case PictureFilter::Lanczos64: lut.calculate(agg::image_filter_lanczos64(), true); break;
	case PictureFilter::Lanczos256: lut.calculate(agg::image_filter_lanczos256(), true); break;
	case PictureFilter::Blackman36: lut.calculate(agg::image_filter_blackman36(), true); break;
	case PictureFilter::Blackman64: lut.calculate(agg::image_filter_blackman64(), true); break;
	case PictureFilter::Blackman256: lut.calculate(agg::image_filter_blackman256(), true); break;
	default: lut.calculate(agg::image_filter_bilinear(), true); break;
	}
}

} // namespace detail

} // namespace qn
