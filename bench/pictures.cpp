// Picture operations on a 1024 x 1024 RGBA32 picture, each beside the same work done with raw
// AGG objects over a plain buffer (and memcpy, the memory roof, for convert and flip).

#include "picture/picture.h"

#include <agg_ellipse.h>
#include <agg_image_accessors.h>
#include <agg_image_filters.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_p.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>
#include <agg_span_image_filter_rgba.h>
#include <agg_span_interpolator_linear.h>
#include <agg_trans_affine.h>
#include <util/agg_color_conv.h>
#include <util/agg_color_conv_rgb8.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kSize = 1024;
constexpr int kStride = kSize * 4;

// A raw AGG set-up over a buffer of its own.
struct RawAgg {
	std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(kStride) * kSize, 0);
	agg::rendering_buffer rbuf{bytes.data(), kSize, kSize, kStride};
	agg::pixfmt_rgba32 pixf{rbuf};
	agg::renderer_base<agg::pixfmt_rgba32> base{pixf};
};

qn::Picture MakePicture() {
	qn::Picture picture(kSize, kSize, qn::PictureFormat::RGBA32);
	for (size_t i = 0; i < picture.data.size(); ++i)
		picture.data[i] = uint8_t(i * 13 + (i >> 12));
	return picture;
}

void BM_Clear_Picture(benchmark::State &state) {
	qn::Picture picture = MakePicture();
	for (auto _ : state) {
		picture.Clear({0.2f, 0.4f, 0.6f, 1.0f});
		benchmark::DoNotOptimize(picture.data.data());
	}
}
BENCHMARK(BM_Clear_Picture);

void BM_Clear_Agg(benchmark::State &state) {
	RawAgg raw;
	for (auto _ : state) {
		raw.base.clear(agg::rgba8(agg::rgba(0.2, 0.4, 0.6, 1.0)));
		benchmark::DoNotOptimize(raw.bytes.data());
	}
}
BENCHMARK(BM_Clear_Agg);

void BM_PutPixelFill_Picture(benchmark::State &state) {
	qn::Picture picture = MakePicture();
	for (auto _ : state) {
		for (uint16_t y = 0; y < kSize; ++y)
			for (uint16_t x = 0; x < kSize; ++x)
				picture.PutPixel(x, y, {x * (1.0f / kSize), y * (1.0f / kSize), 0.5f, 1.0f});
		benchmark::DoNotOptimize(picture.data.data());
	}
}
BENCHMARK(BM_PutPixelFill_Picture);

void BM_PutPixelFill_Agg(benchmark::State &state) {
	RawAgg raw;
	for (auto _ : state) {
		for (int y = 0; y < kSize; ++y)
			for (int x = 0; x < kSize; ++x)
				raw.base.copy_pixel(x, y, agg::rgba8(agg::rgba(x * (1.0f / kSize), y * (1.0f / kSize), 0.5f, 1.0f)));
		benchmark::DoNotOptimize(raw.bytes.data());
	}
}
BENCHMARK(BM_PutPixelFill_Agg);

// An anti-aliased filled ellipse and a filled star polygon.
void BM_PathFill_Picture(benchmark::State &state) {
	qn::Picture picture = MakePicture();
	picture.SetPenMode(0);
	picture.SetFillColor({0.9f, 0.1f, 0.2f, 0.8f});
	for (auto _ : state) {
		picture.AddEllipse(512, 512, 400, 300);
		picture.MoveTo(100, 100);
		picture.LineTo(900, 300);
		picture.LineTo(200, 900);
		picture.LineTo(512, 50);
		picture.LineTo(850, 900);
		picture.ClosePolygon();
		picture.DrawPath();
		benchmark::DoNotOptimize(picture.data.data());
	}
}
BENCHMARK(BM_PathFill_Picture);

void BM_PathFill_Agg(benchmark::State &state) {
	RawAgg raw;
	agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_rgba32>> solid(raw.base);
	agg::rasterizer_scanline_aa<> ras;
	agg::scanline_p8 sl;
	agg::path_storage path;
	for (auto _ : state) {
		agg::ellipse ellipse(512, 512, 400, 300, 0, false);
		path.concat_path(ellipse);
		path.move_to(100, 100);
		path.line_to(900, 300);
		path.line_to(200, 900);
		path.line_to(512, 50);
		path.line_to(850, 900);
		path.close_polygon();
		ras.add_path(path);
		solid.color(agg::rgba8(agg::rgba(0.9, 0.1, 0.2, 0.8)));
		agg::render_scanlines(ras, sl, solid);
		path.free_all();
		benchmark::DoNotOptimize(raw.bytes.data());
	}
}
BENCHMARK(BM_PathFill_Agg);

// A 512 x 512 source scaled up to the whole picture, bilinear.
void BM_BlitScaled_Picture(benchmark::State &state) {
	qn::Picture source(512, 512, qn::PictureFormat::RGBA32);
	for (size_t i = 0; i < source.data.size(); ++i)
		source.data[i] = uint8_t(i * 7);
	qn::Picture picture = MakePicture();
	for (auto _ : state) {
		picture.Blit(source, 0, 0, 512, 512, 0, 0, kSize, kSize, qn::PictureFilter::Bilinear);
		benchmark::DoNotOptimize(picture.data.data());
	}
}
BENCHMARK(BM_BlitScaled_Picture);

void BM_BlitScaled_Agg(benchmark::State &state) {
	std::vector<uint8_t> source_bytes(512 * 512 * 4);
	for (size_t i = 0; i < source_bytes.size(); ++i)
		source_bytes[i] = uint8_t(i * 7);
	agg::rendering_buffer source_rbuf(source_bytes.data(), 512, 512, 512 * 4);
	agg::pixfmt_rgba32 source_pixf(source_rbuf);
	RawAgg raw;
	for (auto _ : state) {
		agg::path_storage rect;
		rect.move_to(0, 0);
		rect.line_to(kSize, 0);
		rect.line_to(kSize, kSize);
		rect.line_to(0, kSize);
		rect.end_poly(agg::path_flags_close);
		agg::rasterizer_scanline_aa<> ras;
		ras.add_path(rect);
		agg::trans_affine transform(0.5, 0, 0, 0.5, 0, 0);
		agg::span_interpolator_linear<> interpolator(transform);
		agg::image_accessor_clip<agg::pixfmt_rgba32> accessor(source_pixf, agg::rgba8(0, 0, 0, 255));
		agg::image_filter_lut lut;
		lut.calculate(agg::image_filter_bilinear(), true);
		agg::span_image_filter_rgba<agg::image_accessor_clip<agg::pixfmt_rgba32>, agg::span_interpolator_linear<>>
			generator(accessor, interpolator, lut);
		agg::scanline_u8 sl;
		agg::span_allocator<agg::rgba8> allocator;
		agg::render_scanlines_aa(ras, sl, raw.base, allocator, generator);
		benchmark::DoNotOptimize(raw.bytes.data());
	}
}
BENCHMARK(BM_BlitScaled_Agg);

// RGBA32 to BGRA32 and back, one conversion per iteration.
void BM_Convert_Picture(benchmark::State &state) {
	qn::Picture picture = MakePicture();
	bool to_bgra = true;
	for (auto _ : state) {
		picture.Convert(to_bgra ? qn::PictureFormat::BGRA32 : qn::PictureFormat::RGBA32);
		to_bgra = !to_bgra;
		benchmark::DoNotOptimize(picture.data.data());
	}
}
BENCHMARK(BM_Convert_Picture);

void BM_Convert_Agg(benchmark::State &state) {
	RawAgg from;
	for (size_t i = 0; i < from.bytes.size(); ++i)
		from.bytes[i] = uint8_t(i * 13);
	for (auto _ : state) {
		// Into a fresh buffer each time, as the picture's conversion does.
		std::vector<uint8_t> to(from.bytes.size());
		agg::rendering_buffer to_rbuf(to.data(), kSize, kSize, kStride);
		agg::color_conv(&to_rbuf, &from.rbuf, agg::color_conv_rgba32_to_bgra32());
		benchmark::DoNotOptimize(to.data());
	}
}
BENCHMARK(BM_Convert_Agg);

void BM_Convert_Memcpy(benchmark::State &state) {
	RawAgg from;
	for (auto _ : state) {
		std::vector<uint8_t> to(from.bytes.size());
		std::memcpy(to.data(), from.bytes.data(), to.size());
		benchmark::DoNotOptimize(to.data());
	}
}
BENCHMARK(BM_Convert_Memcpy);

void BM_FlipVertical_Picture(benchmark::State &state) {
	qn::Picture picture = MakePicture();
	for (auto _ : state) {
		picture.Flip(false, true);
		benchmark::DoNotOptimize(picture.data.data());
	}
}
BENCHMARK(BM_FlipVertical_Picture);

void BM_FlipHorizontal_Picture(benchmark::State &state) {
	qn::Picture picture = MakePicture();
	for (auto _ : state) {
		picture.Flip(true, false);
		benchmark::DoNotOptimize(picture.data.data());
	}
}
BENCHMARK(BM_FlipHorizontal_Picture);

// Raw AGG has no flip: its pixel format reads and writes each pixel, as a flip by hand would.
void BM_FlipVertical_Agg(benchmark::State &state) {
	RawAgg raw;
	for (auto _ : state) {
		for (int y = 0; y < kSize / 2; ++y)
			for (int x = 0; x < kSize; ++x) {
				const agg::rgba8 top = raw.pixf.pixel(x, y);
				raw.pixf.copy_pixel(x, y, raw.pixf.pixel(x, kSize - 1 - y));
				raw.pixf.copy_pixel(x, kSize - 1 - y, top);
			}
		benchmark::DoNotOptimize(raw.bytes.data());
	}
}
BENCHMARK(BM_FlipVertical_Agg);

void BM_FlipHorizontal_Agg(benchmark::State &state) {
	RawAgg raw;
	for (auto _ : state) {
		for (int y = 0; y < kSize; ++y)
			for (int x = 0; x < kSize / 2; ++x) {
				const agg::rgba8 left = raw.pixf.pixel(x, y);
				raw.pixf.copy_pixel(x, y, raw.pixf.pixel(kSize - 1 - x, y));
				raw.pixf.copy_pixel(kSize - 1 - x, y, left);
			}
		benchmark::DoNotOptimize(raw.bytes.data());
	}
}
BENCHMARK(BM_FlipHorizontal_Agg);

// The memory roof of a flip: every byte of the picture read once and written once, a row at a
// time and within the picture's own buffer, as the flip moves them (each row takes the bytes
// of its mirror row; what they hold does not matter for the time). One copy of the whole
// buffer into a second one would touch twice the memory in a single call.
void BM_Flip_Memcpy(benchmark::State &state) {
	RawAgg raw;
	for (auto _ : state) {
		for (int y = 0; y < kSize; ++y)
			std::memcpy(raw.bytes.data() + size_t(y) * kStride, raw.bytes.data() + size_t(kSize - 1 - y) * kStride,
				kStride);
		benchmark::DoNotOptimize(raw.bytes.data());
	}
}
BENCHMARK(BM_Flip_Memcpy);

} // namespace

BENCHMARK_MAIN();
