// Conversion of a picture's bytes from one pixel format to another, row by row.

#include "picture/picture.h"

#include <array>
#include <cstring>
#include <type_traits>
#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qn {

namespace {

// How a format stores its channels. Formats that differ only in channel order or in having alpha
// share a kind, and convert_row picks its branch by the pair of kinds, leaving the order to
// Layout.
enum class Kind : uint8_t { Gray8, Gray16, GrayF, P555, P565, U8, U16, F32, None };

// Where each channel lies in a pixel, counted in channels; a = -1 when there is no alpha.
struct Layout {
	Kind kind;
	int r, g, b, a;
};

// Indexed by the numeric value of PictureFormat, so the entries must stay in the order of that
// enum. {U8, 1, 2, 3, 0} means alpha in byte 0 and red in byte 1. The zeros of the gray and packed
// entries are placeholders: their branches use fixed positions.
constexpr Layout kLayouts[kPictureFormatCount] = {
	{Kind::Gray8, 0, 0, 0, -1}, {Kind::Gray16, 0, 0, 0, -1}, {Kind::GrayF, 0, 0, 0, -1},
	{Kind::P555, 0, 0, 0, -1}, {Kind::P565, 0, 0, 0, -1},
	{Kind::U8, 0, 1, 2, -1}, {Kind::U8, 2, 1, 0, -1},
	{Kind::U8, 0, 1, 2, 3}, {Kind::U8, 2, 1, 0, 3}, {Kind::U8, 1, 2, 3, 0}, {Kind::U8, 3, 2, 1, 0},
	{Kind::U16, 0, 1, 2, -1}, {Kind::U16, 2, 1, 0, -1},
	{Kind::U16, 0, 1, 2, 3}, {Kind::U16, 2, 1, 0, 3}, {Kind::U16, 1, 2, 3, 0}, {Kind::U16, 3, 2, 1, 0},
	{Kind::F32, 0, 1, 2, -1}, {Kind::F32, 2, 1, 0, -1},
	{Kind::F32, 0, 1, 2, 3}, {Kind::F32, 2, 1, 0, 3}, {Kind::F32, 1, 2, 3, 0}, {Kind::F32, 3, 2, 1, 0},
	{Kind::None, 0, 0, 0, -1},
};

using F = PictureFormat;

constexpr bool is_rgb24(F f) { return f == F::RGB24 || f == F::BGR24; }
constexpr bool is_rgba32(F f) { return f == F::RGBA32 || f == F::BGRA32 || f == F::ARGB32 || f == F::ABGR32; }
constexpr bool is_rgb48(F f) { return f == F::RGB48 || f == F::BGR48; }
constexpr bool is_rgba64(F f) { return f == F::RGBA64 || f == F::BGRA64 || f == F::ARGB64 || f == F::ABGR64; }
constexpr bool is_packed(F f) { return f == F::RGB555 || f == F::RGB565; }

// The pairs that have a row converter; the pair of a format with itself is handled before.
constexpr bool supported(F from, F to) {
	if (from == to)
		return false;
	if (is_packed(from))
		return is_packed(to) || is_rgb24(to) || is_rgba32(to);
	if (is_rgb24(from))
		return to == F::Gray8 || to == F::Gray16 || to == F::Gray32F || is_packed(to) || is_rgb24(to) ||
			is_rgba32(to) || is_rgb48(to) || is_rgba64(to);
	// Tested before the general 8-bit alpha case because this order alone also converts to float.
	if (from == F::RGBA32)
		return is_packed(to) || is_rgb24(to) || is_rgba32(to) || to == F::RGBA128F;
	if (is_rgba32(from))
		return is_packed(to) || is_rgb24(to) || is_rgba32(to);
	if (is_rgb48(from))
		return is_rgb24(to);
	if (is_rgba64(from))
		return is_rgba32(to);
	if (from == F::RGBA128F)
		return to == F::RGBA32;
	// Gray formats and the float formats other than RGBA128F end here: they can be a target at
	// most, never a source.
	return false;
}

template <class T>
T load(const uint8_t *p, int index) {
	// Going through memcpy keeps the access valid whatever the alignment of p. The index counts
	// channels, not bytes: index 3 of a uint16_t pixel starts at byte 6.
	T v;
	std::memcpy(&v, p + index * sizeof(T), sizeof(T));
	return v;
}

template <class T>
void store(uint8_t *p, int index, T v) {
	std::memcpy(p + index * sizeof(T), &v, sizeof(T));
}

// Between the four 8-bit orders with alpha: each pixel is one 32-bit word whose bytes move.
template <F From, F To>
void permute_words(uint8_t *__restrict dst, const uint8_t *__restrict src, uint32_t width) {
	// Shifting by 8 x index reaches the byte at that index because the word is little-endian.
	// RGBA32 to BGRA32 moves red from byte 0 to byte 2 and blue the other way: 0x44332211 becomes
	// 0x44112233. The two rows must not overlap, as __restrict promises.
	constexpr Layout s = kLayouts[int(From)];
	constexpr Layout d = kLayouts[int(To)];
	uint32_t i = 0;
#ifdef __SSE2__
	// Four pixels at a time: each channel shifted down, masked and shifted into its place.
	const __m128i low_byte = _mm_set1_epi32(0xFF);
	// The positions arrive as types, so each shift count is a compile-time constant inside the
	// lambda.
	auto move = [&](__m128i p, auto from, auto to) {
		return _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(p, 8 * decltype(from)::value), low_byte),
			8 * decltype(to)::value);
	};
	using R0 = std::integral_constant<int, s.r>;
	using G0 = std::integral_constant<int, s.g>;
	using B0 = std::integral_constant<int, s.b>;
	using A0 = std::integral_constant<int, s.a>;
	using R1 = std::integral_constant<int, d.r>;
	using G1 = std::integral_constant<int, d.g>;
	using B1 = std::integral_constant<int, d.b>;
	using A1 = std::integral_constant<int, d.a>;
	// Stops before a group that would run past the row: at width 10 this handles pixels 0 to 7 and
	// the loop below 8 and 9. Loads and stores are the unaligned kind, as a row may start at an
	// address that is no multiple of 16.
	for (; i + 4 <= width; i += 4) {
		const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + size_t(i) * 4));
		const __m128i q = _mm_or_si128(_mm_or_si128(move(p, R0(), R1()), move(p, G0(), G1())),
			_mm_or_si128(move(p, B0(), B1()), move(p, A0(), A1())));
		_mm_storeu_si128(reinterpret_cast<__m128i *>(dst + size_t(i) * 4), q);
	}
#endif
	// Finishes the last zero to three pixels, or does the whole row when SSE2 is not available.
	for (; i < width; ++i) {
		uint32_t p;
		std::memcpy(&p, src + size_t(i) * 4, 4);
		const uint32_t q = (((p >> (8 * s.r)) & 0xFF) << (8 * d.r)) | (((p >> (8 * s.g)) & 0xFF) << (8 * d.g)) |
			(((p >> (8 * s.b)) & 0xFF) << (8 * d.b)) | (((p >> (8 * s.a)) & 0xFF) << (8 * d.a));
		std::memcpy(dst + size_t(i) * 4, &q, 4);
	}
}

template <F From, F To>
void convert_row(uint8_t *dst, const uint8_t *src, uint32_t width) {
	constexpr Layout s = kLayouts[int(From)];
	constexpr Layout d = kLayouts[int(To)];
	// Both sides have four 8-bit channels here, so nothing is lost or made up and whole words can
	// be shuffled.
	if constexpr (s.kind == Kind::U8 && d.kind == Kind::U8 && s.a >= 0 && d.a >= 0) {
		permute_words<From, To>(dst, src, width);
		return;
	}
	constexpr int src_bytes = GetBytesPerPixel(From);
	constexpr int dst_bytes = GetBytesPerPixel(To);
	for (uint32_t i = 0; i < width; ++i, src += src_bytes, dst += dst_bytes) {
		if constexpr (s.kind == Kind::U8 && d.kind == Kind::U8) {
			dst[d.r] = src[s.r];
			dst[d.g] = src[s.g];
			dst[d.b] = src[s.b];
			// Sources with alpha going to a format with alpha have left through permute_words, so
			// the value written here is 255, opaque.
			if constexpr (d.a >= 0)
				dst[d.a] = s.a >= 0 ? src[s.a] : 255;
		} else if constexpr (s.kind == Kind::P555 && d.kind == Kind::P565) {
			const uint16_t p = load<uint16_t>(src, 0);
			// Red and green move up one bit and the new lowest green bit is 0; bit 15 drops out in
			// the cast. White 0x7FFF becomes 0xFFDF.
			store<uint16_t>(dst, 0, uint16_t(((p << 1) & 0xFFC0) | (p & 0x1F)));
		} else if constexpr (s.kind == Kind::P565 && d.kind == Kind::P555) {
			const uint16_t p = load<uint16_t>(src, 0);
			// Drops the lowest green bit and leaves bit 15 clear: 0xFFFF becomes 0x7FFF.
			store<uint16_t>(dst, 0, uint16_t(((p >> 1) & 0x7FE0) | (p & 0x1F)));
		} else if constexpr (s.kind == Kind::P555 && d.kind == Kind::U8) {
			const uint16_t p = load<uint16_t>(src, 0);
			// The five bits become the top of the byte and the low three stay 0, so a full channel
			// of 31 gives 248, not 255.
			dst[d.r] = uint8_t((p >> 7) & 0xF8);
			dst[d.g] = uint8_t((p >> 2) & 0xF8);
			dst[d.b] = uint8_t((p << 3) & 0xF8);
			// Bit 15 is read as a one-bit alpha, either opaque or fully transparent.
			if constexpr (d.a >= 0)
				dst[d.a] = (p & 0x8000) ? 255 : 0;
		} else if constexpr (s.kind == Kind::P565 && d.kind == Kind::U8) {
			const uint16_t p = load<uint16_t>(src, 0);
			dst[d.r] = uint8_t((p >> 8) & 0xF8);
			// Green has six bits here, so its largest value, 63, gives 252.
			dst[d.g] = uint8_t((p >> 3) & 0xFC);
			dst[d.b] = uint8_t((p << 3) & 0xF8);
			if constexpr (d.a >= 0)
				dst[d.a] = 255;
		} else if constexpr (s.kind == Kind::U8 && d.kind == Kind::P555) {
			uint16_t p = uint16_t(((src[s.r] & 0xF8) << 7) | ((src[s.g] & 0xF8) << 2) | (src[s.b] >> 3));
			// Alpha is cut to its top bit: 128 and above set bit 15, 127 and below leave it clear.
			// A source without alpha leaves it clear too.
			if constexpr (s.a >= 0)
				p = uint16_t(p | ((src[s.a] & 0x80) << 8));
			store<uint16_t>(dst, 0, p);
		} else if constexpr (s.kind == Kind::U8 && d.kind == Kind::P565) {
			store<uint16_t>(dst, 0, uint16_t(((src[s.r] & 0xF8) << 8) | ((src[s.g] & 0xFC) << 3) | (src[s.b] >> 3)));
		} else if constexpr (s.kind == Kind::U8 && d.kind == Kind::Gray8) {
			// The weights add up to 256, so the shift by 8 brings white back to exactly 255; pure
			// red gives 19635 >> 8 = 76.
			dst[0] = uint8_t((77 * src[s.r] + 150 * src[s.g] + 29 * src[s.b]) >> 8);
		} else if constexpr (s.kind == Kind::U8 && d.kind == Kind::Gray16) {
			// The same sum without the shift, keeping its fraction. The largest value is 65280,
			// which fits 16 bits, so white is 65280 and not 65535.
			store<uint16_t>(dst, 0, uint16_t(77 * src[s.r] + 150 * src[s.g] + 29 * src[s.b]));
		} else if constexpr (s.kind == Kind::U8 && d.kind == Kind::GrayF) {
			// The same weighted sum on the float scale: white (65280) is 1.
			store<float>(dst, 0, float(77 * src[s.r] + 150 * src[s.g] + 29 * src[s.b]) / 65280.0f);
		} else if constexpr (s.kind == Kind::U8 && d.kind == Kind::U16) {
			// Multiplying by 257 repeats the byte in both halves, so 0x12 becomes 0x1212 and 255
			// becomes 65535, the full range.
			store<uint16_t>(dst, d.r, uint16_t(src[s.r] * 257));
			store<uint16_t>(dst, d.g, uint16_t(src[s.g] * 257));
			store<uint16_t>(dst, d.b, uint16_t(src[s.b] * 257));
			if constexpr (d.a >= 0)
				store<uint16_t>(dst, d.a, 65535);
		} else if constexpr (s.kind == Kind::U16 && d.kind == Kind::U8) {
			// Keeps the high byte, without rounding: 0x12FF gives 0x12. A value widened by the
			// factor 257 comes back unchanged.
			dst[d.r] = uint8_t(load<uint16_t>(src, s.r) >> 8);
			dst[d.g] = uint8_t(load<uint16_t>(src, s.g) >> 8);
			dst[d.b] = uint8_t(load<uint16_t>(src, s.b) >> 8);
			if constexpr (d.a >= 0)
				dst[d.a] = s.a >= 0 ? uint8_t(load<uint16_t>(src, s.a) >> 8) : 255;
		} else if constexpr (s.kind == Kind::U8 && d.kind == Kind::F32) {
			store<float>(dst, d.r, float(src[s.r]) / 255.0f);
			store<float>(dst, d.g, float(src[s.g]) / 255.0f);
			store<float>(dst, d.b, float(src[s.b]) / 255.0f);
			// Alpha is used without a check for -1, which holds because supported() pairs 8-bit
			// and float only for RGBA32 and RGBA128F.
			store<float>(dst, d.a, float(src[s.a]) / 255.0f);
		} else if constexpr (s.kind == Kind::F32 && d.kind == Kind::U8) {
			// Clamps to 0 to 1 before the cast, since converting an out-of-range float to an
			// integer is undefined. NaN fails the first comparison and becomes 0. The result is
			// cut, not rounded: 0.5 gives 127.
			auto to_byte = [](float v) { return uint8_t((v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f) * 255.0f); };
			dst[d.r] = to_byte(load<float>(src, s.r));
			dst[d.g] = to_byte(load<float>(src, s.g));
			dst[d.b] = to_byte(load<float>(src, s.b));
			dst[d.a] = to_byte(load<float>(src, s.a));
		} else {
			// Ties this chain to supported(): a pair allowed there without a branch here fails to
			// compile.
			static_assert(From == To, "no row converter for this pair");
		}
	}
}

using RowConverter = void (*)(uint8_t *dst, const uint8_t *src, uint32_t width);

template <int From, int To>
constexpr RowConverter converter_for() {
	// With if constexpr, convert_row is never instantiated for an unsupported pair, which would
	// trip its static_assert. Such a pair gets a null entry instead.
	if constexpr (supported(F(From), F(To)))
		return &convert_row<F(From), F(To)>;
	else
		return nullptr;
}

template <int From, int... To>
constexpr std::array<RowConverter, kPictureFormatCount> converters_from(std::integer_sequence<int, To...>) {
	return {converter_for<From, To>()...};
}

template <int... From>
constexpr std::array<std::array<RowConverter, kPictureFormatCount>, kPictureFormatCount> all_converters(
	std::integer_sequence<int, From...>) {
	return {converters_from<From>(std::make_integer_sequence<int, kPictureFormatCount>())...};
}

// Built at compile time and indexed [from][to]; a null entry means there is no conversion.
constexpr auto kConverters = all_converters(std::make_integer_sequence<int, kPictureFormatCount>());

} // namespace

bool Picture::Convert(PictureFormat to) {
	if (to == format)
		return true;
	// Both values index the table below, so both must be valid formats.
	if (to == PictureFormat::None || !detail::IsValidFormat(to) || !detail::IsValidFormat(format))
		return false;
	const RowConverter convert = kConverters[static_cast<int>(format)][static_cast<int>(to)];
	if (!convert)
		return false;
	const size_t src_stride = size_t(width) * GetBytesPerPixel(format);
	// The bytes are a public member and may have been resized from outside; the row loop would
	// then read past their end.
	if (data.size() != src_stride * height)
		return false;

	std::vector<uint8_t> converted(size_t(width) * height * GetBytesPerPixel(to));
	// The new bytes and renderer are completed beside the old ones, and the members change only
	// after the last step that can refuse.
	std::unique_ptr<IPictureRenderer> fresh(NewPictureRenderer(to));
	const int32_t dst_stride = width * GetBytesPerPixel(to);
	// These pointers stay good after the move into data, because moving a vector hands over its
	// storage without relocating it.
	fresh->buffer = {converted.data(), converted.data(), width, height, dst_stride};
	fresh->CopyDrawingState(*renderer);
	if (width > 0) {
		for (uint32_t y = 0; y < height; ++y)
			convert(converted.data() + size_t(y) * dst_stride, data.data() + y * src_stride, width);
	}
	data = std::move(converted);
	renderer = std::move(fresh);
	format = to;
	// A clip box set before the conversion is not carried over.
	renderer->ResetClip();
	return true;
}

} // namespace qn
