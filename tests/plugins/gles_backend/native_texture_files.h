#pragma once

// DDS and PVR files written byte by byte for the reader's tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qn::test {

inline void PutU32(std::vector<uint8_t> &bytes, size_t offset, uint32_t value) {
	if (bytes.size() < offset + 4)
		bytes.resize(offset + 4);
	for (int i = 0; i < 4; ++i)
		bytes[offset + i] = uint8_t(value >> (8 * i));
}

inline uint32_t FourCCOf(const char *code) {
	return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
		uint32_t(uint8_t(code[3])) << 24;
}

struct DdsHeader {
	uint32_t width = 4;
	uint32_t height = 4;
	uint32_t depth = 0;
	uint32_t mip_count = 0;
	uint32_t flags = 0x41; // 0x4: four_cc holds the format
	uint32_t four_cc = 0;
	uint32_t bit_count = 32;
	uint32_t caps = 0x1000;
	uint32_t caps2 = 0;
};

// The 128 bytes before the pixels, followed by `pixels`.
inline std::vector<uint8_t> MakeDds(const DdsHeader &h, const std::vector<uint8_t> &pixels) {
	std::vector<uint8_t> bytes(128, 0);
	bytes[0] = 'D';
	bytes[1] = 'D';
	bytes[2] = 'S';
	bytes[3] = ' ';
	PutU32(bytes, 4, 124);
	PutU32(bytes, 8, 0x1007 | (h.mip_count ? 0x20000 : 0) | (h.depth ? 0x800000 : 0));
	PutU32(bytes, 12, h.height);
	PutU32(bytes, 16, h.width);
	PutU32(bytes, 24, h.depth);
	PutU32(bytes, 28, h.mip_count);
	PutU32(bytes, 76, 32);
	PutU32(bytes, 80, h.flags);
	PutU32(bytes, 84, h.four_cc);
	PutU32(bytes, 88, h.bit_count);
	PutU32(bytes, 92, 0x00FF0000);
	PutU32(bytes, 96, 0x0000FF00);
	PutU32(bytes, 100, 0x000000FF);
	PutU32(bytes, 104, 0xFF000000);
	PutU32(bytes, 108, h.caps);
	PutU32(bytes, 112, h.caps2);
	bytes.insert(bytes.end(), pixels.begin(), pixels.end());
	return bytes;
}

struct PvrHeader {
	uint32_t header_length = 52;
	uint32_t width = 8;
	uint32_t height = 8;
	uint32_t mip_count = 0;
	uint32_t pixel_type = 0x12;
	uint32_t data_length = 0;
	uint32_t bits = 32;
};

// The header, padded to header_length when that is a plausible length, followed by `pixels`.
inline std::vector<uint8_t> MakePvr(const PvrHeader &h, const std::vector<uint8_t> &pixels) {
	std::vector<uint8_t> bytes(h.header_length > 52 && h.header_length <= 4096 ? h.header_length : 52, 0);
	PutU32(bytes, 0, h.header_length);
	PutU32(bytes, 4, h.height);
	PutU32(bytes, 8, h.width);
	PutU32(bytes, 12, h.mip_count);
	PutU32(bytes, 16, 0x8000 | h.pixel_type);
	PutU32(bytes, 20, h.data_length);
	PutU32(bytes, 24, h.bits);
	bytes[44] = 'P';
	bytes[45] = 'V';
	bytes[46] = 'R';
	bytes[47] = '!';
	PutU32(bytes, 48, 1);
	bytes.insert(bytes.end(), pixels.begin(), pixels.end());
	return bytes;
}

// count bytes counting up from `first`, so that every image of a file is told apart.
inline std::vector<uint8_t> Ramp(size_t count, uint8_t first = 0) {
	std::vector<uint8_t> bytes(count);
	for (size_t i = 0; i < count; ++i)
		bytes[i] = uint8_t(first + i);
	return bytes;
}

} // namespace qn::test
