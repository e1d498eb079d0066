#pragma once

#include "picture/picture.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qn_test {

// The bytes of one pixel.
inline std::vector<uint8_t> PixelBytes(const qn::Picture &picture, uint16_t x, uint16_t y) {
	const uint8_t *p = picture.GetPixelAddress(x, y);
	return std::vector<uint8_t>(p, p + qn::GetBytesPerPixel(picture.format));
}

inline uint16_t Word(const qn::Picture &picture, uint16_t x, uint16_t y) {
	uint16_t v;
	std::memcpy(&v, picture.GetPixelAddress(x, y), 2);
	return v;
}

inline void SetWord(qn::Picture &picture, uint16_t x, uint16_t y, uint16_t v) {
	std::memcpy(picture.GetPixelAddress(x, y), &v, 2);
}

// A picture of the given bytes, one pixel after the other.
inline qn::Picture PictureOf(uint16_t width, uint16_t height, qn::PictureFormat format, const std::vector<uint8_t> &bytes) {
	return qn::Picture(width, height, format, bytes.data());
}

template <class T>
std::vector<uint8_t> BytesOf(std::initializer_list<T> values) {
	std::vector<uint8_t> out(values.size() * sizeof(T));
	std::memcpy(out.data(), values.begin(), out.size());
	return out;
}

// Every pixel gets a different value in every byte.
inline void FillPattern(qn::Picture &picture, uint8_t seed = 1) {
	for (size_t i = 0; i < picture.data.size(); ++i)
		picture.data[i] = uint8_t(seed + i * 7 + (i >> 8));
}

inline std::string FormatName(qn::PictureFormat format) { return qn::GetPictureFormatName(format); }

} // namespace qn_test
