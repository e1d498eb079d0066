#pragma once

#include <cstdint>

namespace qn {

// Pixel formats of pictures. Multi-byte channels and the 16-bit words of the packed formats
// are stored in the machine's byte order; integer channels use their full range, float
// channels hold 0 to 1. The gray formats store no alpha.
// X11's headers define None as a macro; the enumerator keeps its name all the same.
#pragma push_macro("None")
#undef None
enum class PictureFormat : int8_t {
	Gray8 = 0,     // v
	Gray16 = 1,    // v, 16-bit
	Gray32F = 2,   // v, float
	RGB555 = 3,    // 16-bit word: bit 15 set, bits 14-10 r, 9-5 g, 4-0 b
	RGB565 = 4,    // 16-bit word: bits 15-11 r, 10-5 g, 4-0 b
	RGB24 = 5,     // r, g, b
	BGR24 = 6,     // b, g, r
	RGBA32 = 7,    // r, g, b, a
	BGRA32 = 8,    // b, g, r, a
	ARGB32 = 9,    // a, r, g, b
	ABGR32 = 10,   // a, b, g, r
	RGB48 = 11,    // r, g, b, 16-bit each
	BGR48 = 12,
	RGBA64 = 13,
	BGRA64 = 14,
	ARGB64 = 15,
	ABGR64 = 16,
	RGB96F = 17,   // r, g, b, float each
	BGR96F = 18,
	RGBA128F = 19,
	BGRA128F = 20,
	ARGB128F = 21,
	ABGR128F = 22,
	None = 23,     // no pixels
};
#pragma pop_macro("None")

constexpr int kPictureFormatCount = 24;

namespace detail {
inline constexpr int8_t kBytesPerPixel[kPictureFormatCount] = {1, 2, 4, 2, 2, 3, 3, 4, 4, 4, 4, 6, 6, 8, 8, 8, 8, 12,
	12, 16, 16, 16, 16, 0};
inline constexpr int8_t kChannelCount[kPictureFormatCount] = {1, 1, 1, 3, 3, 3, 3, 4, 4, 4, 4, 3, 3, 4, 4, 4, 4, 3,
	3, 4, 4, 4, 4, 1};
constexpr bool IsValidFormat(PictureFormat format) {
	return static_cast<int>(format) >= 0 && static_cast<int>(format) < kPictureFormatCount;
}
} // namespace detail

// 0 for None and for values outside the enumeration.
constexpr int GetBytesPerPixel(PictureFormat format) {
	return detail::IsValidFormat(format) ? detail::kBytesPerPixel[static_cast<int>(format)] : 0;
}
// 1 for None and for values outside the enumeration.
constexpr int GetChannelCount(PictureFormat format) {
	return detail::IsValidFormat(format) ? detail::kChannelCount[static_cast<int>(format)] : 1;
}
// The enumerator's name ("RGBA32"), "None" for values outside the enumeration.
const char *GetPictureFormatName(PictureFormat format);

} // namespace qn
