#pragma once

// Small image files written byte by byte for the codec tests: PNGs of any bit depth and
// colour type (rows unfiltered, one zlib stream) and a flat Radiance HDR file.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qn_test {

inline void PutBE32(std::string &out, uint32_t v) {
	for (int shift = 24; shift >= 0; shift -= 8)
		out.push_back(char((v >> shift) & 0xFF));
}

inline void PutChunk(std::string &out, const char *type, const std::string &payload) {
	PutBE32(out, uint32_t(payload.size()));
	std::string body = std::string(type, 4) + payload;
	out += body;
	PutBE32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
}

// `rows` holds the raw scanlines without their filter bytes; `header_width` and
// `header_height` are what IHDR claims (the rows need not agree). `chunks` (type, payload) go
// between IHDR and the pixel data, as tRNS does.
inline std::string MakePng(uint32_t header_width, uint32_t header_height, uint8_t bit_depth, uint8_t colour_type,
	const std::vector<std::string> &rows, const std::vector<std::pair<std::string, std::string>> &chunks = {}) {
	std::string out("\x89PNG\r\n\x1a\n", 8);
	std::string ihdr;
	PutBE32(ihdr, header_width);
	PutBE32(ihdr, header_height);
	ihdr += char(bit_depth);
	ihdr += char(colour_type);
	ihdr += std::string(3, '\0');
	PutChunk(out, "IHDR", ihdr);
	for (const auto &[type, payload] : chunks)
		PutChunk(out, type.c_str(), payload);
	std::string raw;
	for (const auto &row : rows)
		raw += '\0' + row;
	uLongf size = compressBound(uLong(raw.size()));
	std::string packed(size, '\0');
	compress2(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(raw.data()),
		uLong(raw.size()), 9);
	packed.resize(size);
	PutChunk(out, "IDAT", packed);
	PutChunk(out, "IEND", "");
	return out;
}

// One row of RGBE pixels, uncompressed (rows shorter than 8 pixels are never run-length coded).
inline std::string MakeHdr(const std::vector<uint8_t> &rgbe, int width) {
	std::string out = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X " + std::to_string(width) + "\n";
	out.append(rgbe.begin(), rgbe.end());
	return out;
}

} // namespace qn_test
