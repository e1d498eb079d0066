// The native texture readers' size and layout step: which images a DDS or PVR file holds, where
// they lie and how GL takes them, with every size checked against the bytes present.

#include "plugins/gles_backend/native_texture.h"
#include "tests/plugins/gles_backend/native_texture_files.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

using test::DdsHeader;
using test::MakeDds;
using test::MakePvr;
using test::PvrHeader;

// These tests build small DDS and PVR files in memory, hand them to the parsers and compare the
// resulting layout with sizes and offsets worked out by hand. Dds and Pvr pass a whole file with
// its true length; tests that need a shorter length, or no bytes at all, call the parsers
// directly. Each test starts from a valid default header and changes only the fields it is about,
// so the expected result follows from those fields. Pixel contents do not matter here: the checks
// look at the parse result and the layout, which is reused between calls in several tests.
NativeTextureParse Dds(const std::vector<uint8_t> &file, NativeTextureLayout &layout) {
	return ParseDdsTexture(file.data(), file.size(), layout);
}

// The optional type receives the file's pixel type, which the test of refused types reads back;
// other callers leave it null.
NativeTextureParse Pvr(const std::vector<uint8_t> &file, NativeTextureLayout &layout, uint32_t *type = nullptr) {
	return ParsePvrTexture(file.data(), file.size(), layout, nullptr, type);
}

// The flags, four_cc and bit_count go into the DDS header; the fields after them are what the
// layout should hold. unit_bytes is the size of one pixel, or of one 4 x 4 block when compressed
// is set.
struct FormatCase {
	const char *name;
	uint32_t flags, four_cc, bit_count;
	uint32_t unit_bytes, internal_format, format, type;
	bool compressed;
};

TEST(NativeTextureLayout, DdsPixelFormatsChooseTheirUploads) {
	// Stored size and internal format vary separately: X8R8G8B8 takes 4 bytes a pixel like
	// A8R8G8B8, but expects the internal format of the 3-byte R8G8B8. By contrast, "rgb flags 32
	// bits" expects the same upload as "rgba flags".
	const FormatCase cases[] = {
		{"rgba flags", 0x41, 0, 32, 4, 0x8058, 0x80E1, 0x1401, false},
		{"rgb flags", 0x40, 0, 24, 3, 0x8051, 0x80E0, 0x1401, false},
		{"rgb flags 32 bits", 0x40, 0, 32, 4, 0x8058, 0x80E1, 0x1401, false},
		{"R8G8B8", 0x4, 20, 0, 3, 0x8051, 0x80E0, 0x1401, false},
		{"A8R8G8B8", 0x4, 21, 0, 4, 0x8058, 0x80E1, 0x1401, false},
		{"X8R8G8B8", 0x4, 22, 0, 4, 0x8051, 0x80E1, 0x1401, false},
		{"R5G6B5", 0x4, 23, 0, 2, 0x8050, 0x1907, 0x8363, false},
		{"A2B10G10R10", 0x4, 31, 0, 4, 0x8059, 0x1908, 0x8368, false},
		{"A8B8G8R8", 0x4, 32, 0, 4, 0x8058, 0x1908, 0x1401, false},
		{"X8B8G8R8", 0x4, 33, 0, 4, 0x8051, 0x1908, 0x1401, false},
		{"A2R10G10B10", 0x4, 35, 0, 4, 0x8059, 0x80E1, 0x8368, false},
		{"A16B16G16R16", 0x4, 36, 0, 8, 0x805B, 0x1908, 0x1403, false},
		{"A16B16G16R16F", 0x4, 113, 0, 8, 0x881A, 0x1908, 0x140B, false},
		{"A32B32G32R32F", 0x4, 116, 0, 16, 0x8814, 0x1908, 0x1406, false},
		{"DXT1", 0x4, test::FourCCOf("DXT1"), 0, 8, 0x83F1, 0, 0, true},
		{"DXT2", 0x4, test::FourCCOf("DXT2"), 0, 16, 0x83F2, 0, 0, true},
		{"DXT3", 0x4, test::FourCCOf("DXT3"), 0, 16, 0x83F2, 0, 0, true},
		{"DXT4", 0x4, test::FourCCOf("DXT4"), 0, 16, 0x83F3, 0, 0, true},
		{"DXT5", 0x4, test::FourCCOf("DXT5"), 0, 16, 0x83F3, 0, 0, true},
	};
	for (const FormatCase &c : cases) {
		SCOPED_TRACE(c.name);
		DdsHeader h;
		h.flags = c.flags;
		h.four_cc = c.four_cc;
		h.bit_count = c.bit_count;
		// The default header is 4 x 4, which is 16 pixels or exactly one compressed block: 16 x 4
		// = 64 bytes for A8R8G8B8, 8 bytes for DXT1.
		const uint64_t bytes = c.compressed ? c.unit_bytes : 16ull * c.unit_bytes;
		NativeTextureLayout layout;
		ASSERT_EQ(Dds(MakeDds(h, test::Ramp(bytes)), layout), NativeTextureParse::Ok);
		EXPECT_EQ(layout.unit_bytes, c.unit_bytes);
		EXPECT_EQ(layout.internal_format, c.internal_format);
		EXPECT_EQ(layout.format, c.format);
		EXPECT_EQ(layout.type, c.type);
		EXPECT_EQ(layout.compressed, c.compressed);
		ASSERT_EQ(layout.images.size(), 1u);
		EXPECT_EQ(layout.images[0].offset, 128u);
		EXPECT_EQ(layout.images[0].size, bytes);
	}
}

TEST(NativeTextureLayout, DdsPixelFormatsWithoutUploadAreRefused) {
	// The expected upload columns stay 0 because the loop below checks only the parse result.
	const FormatCase cases[] = {
		{"DXT6", 0x4, test::FourCCOf("DXT6"), 0, 0, 0, 0, 0, false},
		{"D3D format 34", 0x4, 34, 0, 0, 0, 0, 0, false},
		{"rgba flags 24 bits", 0x41, 0, 24, 0, 0, 0, 0, false},
		{"rgb flags 16 bits", 0x40, 0, 16, 0, 0, 0, 0, false},
		{"luminance", 0x20000, 0, 8, 0, 0, 0, 0, false},
	};
	for (const FormatCase &c : cases) {
		SCOPED_TRACE(c.name);
		DdsHeader h;
		h.flags = c.flags;
		h.four_cc = c.four_cc;
		h.bit_count = c.bit_count;
		NativeTextureLayout layout;
		// 256 bytes cover a 4 x 4 image even at 16 bytes a pixel, so a refusal here comes from the
		// format and not from missing data.
		EXPECT_EQ(Dds(MakeDds(h, test::Ramp(256)), layout), NativeTextureParse::Unsupported);
	}
}

TEST(NativeTextureLayout, DdsMipChainsHalveDownToOnePixel) {
	DdsHeader h;
	h.width = 256;
	h.height = 128;
	NativeTextureLayout layout;
	// The header's mip_count is still 0, which must be read as one level.
	ASSERT_EQ(Dds(MakeDds(h, std::vector<uint8_t>(256 * 128 * 4)), layout), NativeTextureParse::Ok);
	EXPECT_EQ(layout.levels, 1u);
	EXPECT_EQ(layout.images.size(), 1u);

	h.mip_count = 9;
	uint64_t total = 0;
	// Each side halves on its own and stays at 1 once there, so the shorter side waits for the
	// longer: 4 x 2, 2 x 1, 1 x 1. The nine levels hold 43691 pixels, 174764 bytes.
	for (uint32_t w = 256, hh = 128;; w = w > 1 ? w / 2 : 1, hh = hh > 1 ? hh / 2 : 1) {
		total += uint64_t(w) * hh * 4;
		if (w == 1 && hh == 1)
			break;
	}
	ASSERT_EQ(Dds(MakeDds(h, std::vector<uint8_t>(total)), layout), NativeTextureParse::Ok);
	ASSERT_EQ(layout.images.size(), 9u);
	const uint32_t widths[] = {256, 128, 64, 32, 16, 8, 4, 2, 1};
	const uint32_t heights[] = {128, 64, 32, 16, 8, 4, 2, 1, 1};
	uint64_t offset = 128;
	for (uint32_t i = 0; i < 9; ++i) {
		EXPECT_EQ(layout.images[i].level, i);
		EXPECT_EQ(layout.images[i].width, widths[i]);
		EXPECT_EQ(layout.images[i].height, heights[i]);
		EXPECT_EQ(layout.images[i].offset, offset);
		offset += layout.images[i].size;
	}
	// The levels lie back to back, so the last one ends exactly at the end of the file.
	EXPECT_EQ(offset, 128 + total);

	// A tenth level cannot exist for 256 x 128.
	h.mip_count = 10;
	// The 4 extra bytes would hold another 1 x 1 level, so it is the level count that is refused,
	// not a lack of data.
	EXPECT_EQ(Dds(MakeDds(h, std::vector<uint8_t>(total + 4)), layout), NativeTextureParse::Invalid);
}

TEST(NativeTextureLayout, DxtBlocksRoundUpToWholeBlocks) {
	DdsHeader h;
	h.flags = 0x4;
	h.four_cc = test::FourCCOf("DXT1");
	h.width = 6;
	h.height = 6;
	h.mip_count = 3;
	NativeTextureLayout layout;
	// 6x6: 2 x 2 blocks of 8 bytes; 3x3 and 1x1: one block each.
	ASSERT_EQ(Dds(MakeDds(h, std::vector<uint8_t>(32 + 8 + 8)), layout), NativeTextureParse::Ok);
	ASSERT_EQ(layout.images.size(), 3u);
	EXPECT_EQ(layout.images[0].size, 32u);
	EXPECT_EQ(layout.images[1].size, 8u);
	EXPECT_EQ(layout.images[2].size, 8u);
	// The third level follows the 32 and 8 bytes of the first two.
	EXPECT_EQ(layout.images[2].offset, 128u + 40u);
}

TEST(NativeTextureLayout, CubeMapFacesHoldTheirOwnChains) {
	DdsHeader h;
	h.caps = 0x1008;
	h.caps2 = 0x200 | 0x400 | 0x8000; // +X and -Z
	h.mip_count = 3;                  // 4x4, 2x2, 1x1 per face: 64 + 16 + 4 bytes
	NativeTextureLayout layout;
	ASSERT_EQ(Dds(MakeDds(h, std::vector<uint8_t>(2 * 84)), layout), NativeTextureParse::Ok);
	EXPECT_EQ(layout.kind, NativeTextureLayout::CubeMap);
	// Bit n of the mask stands for face n, taken from caps2 starting at 0x400: 0x400 gives bit 0
	// and 0x8000 gives bit 5, together 0x21.
	EXPECT_EQ(layout.face_mask, 0x21u);
	ASSERT_EQ(layout.images.size(), 6u);
	const uint32_t faces[] = {0, 0, 0, 5, 5, 5};
	const uint32_t levels[] = {0, 1, 2, 0, 1, 2};
	// A face's whole chain comes before the next face, and absent faces take no room: face 5
	// starts right after the 84 bytes of face 0, at 128 + 84 = 212.
	const uint64_t offsets[] = {128, 192, 208, 212, 276, 292};
	for (size_t i = 0; i < 6; ++i) {
		EXPECT_EQ(layout.images[i].face, faces[i]) << i;
		EXPECT_EQ(layout.images[i].level, levels[i]) << i;
		EXPECT_EQ(layout.images[i].offset, offsets[i]) << i;
	}
	// One byte short of the last face's last level.
	EXPECT_EQ(Dds(MakeDds(h, std::vector<uint8_t>(2 * 84 - 1)), layout), NativeTextureParse::Invalid);

	h.caps2 = 0x200; // a cube map without faces
	EXPECT_EQ(Dds(MakeDds(h, std::vector<uint8_t>(2 * 84)), layout), NativeTextureParse::Invalid);
	// The cube bit 0x200 with all six face bits, 0x400 to 0x8000.
	h.caps2 = 0xFE00;
	h.width = 8; // faces must be square
	// An 8 x 4 face with three levels would need 128 + 32 + 8 = 168 bytes, so 400 a face is plenty
	// and only the unequal sides can cause the refusal.
	EXPECT_EQ(Dds(MakeDds(h, std::vector<uint8_t>(6 * 400)), layout), NativeTextureParse::Invalid);
}

TEST(NativeTextureLayout, VolumeLevelsHalveEverySide) {
	DdsHeader h;
	h.width = 4;
	h.height = 4;
	h.depth = 4;
	h.mip_count = 3;
	h.caps2 = 0x200000;
	NativeTextureLayout layout;
	// At 4 bytes a pixel the levels are 4 x 4 x 4, 2 x 2 x 2 and 1 x 1 x 1: depth halves along
	// with width and height.
	ASSERT_EQ(Dds(MakeDds(h, std::vector<uint8_t>(256 + 32 + 4)), layout), NativeTextureParse::Ok);
	EXPECT_EQ(layout.kind, NativeTextureLayout::Volume);
	ASSERT_EQ(layout.images.size(), 3u);
	EXPECT_EQ(layout.images[0].depth, 4u);
	EXPECT_EQ(layout.images[1].depth, 2u);
	EXPECT_EQ(layout.images[2].depth, 1u);
	EXPECT_EQ(layout.images[1].size, 32u);
	EXPECT_EQ(layout.images[2].offset, 128u + 288u);

	h.depth = 0;
	// Still marked as a volume by caps2, so a depth of 0 is an error here, while the flat images
	// above leave it at 0.
	EXPECT_EQ(Dds(MakeDds(h, std::vector<uint8_t>(4096)), layout), NativeTextureParse::Invalid);
	// Blocks of a compressed volume: one 4x4 block per slice.
	h.depth = 2;
	h.mip_count = 1;
	h.flags = 0x4;
	h.four_cc = test::FourCCOf("DXT5");
	ASSERT_EQ(Dds(MakeDds(h, std::vector<uint8_t>(32)), layout), NativeTextureParse::Ok);
	EXPECT_EQ(layout.images[0].size, 32u);
}

TEST(NativeTextureLayout, DdsHeadersThatDoNotFitTheFileAreRefused) {
	NativeTextureLayout layout;
	std::vector<uint8_t> file = MakeDds(DdsHeader(), std::vector<uint8_t>(64));
	// The file is 128 + 64 = 192 bytes long and 191 are offered.
	EXPECT_EQ(ParseDdsTexture(file.data(), 64 + 127, layout), NativeTextureParse::Invalid) << "one pixel byte short";
	// Four bytes already hold the whole "DDS " mark, so these are DDS files with a cut header and
	// give Invalid. Three bytes cannot show the mark and give NotThisFormat.
	for (size_t cut : {4u, 20u, 127u})
		EXPECT_EQ(ParseDdsTexture(file.data(), cut, layout), NativeTextureParse::Invalid) << cut;
	EXPECT_EQ(ParseDdsTexture(file.data(), 3, layout), NativeTextureParse::NotThisFormat);
	EXPECT_EQ(ParseDdsTexture(nullptr, 0, layout), NativeTextureParse::NotThisFormat);
	file[0] = 'X';
	EXPECT_EQ(Dds(file, layout), NativeTextureParse::NotThisFormat);

	struct Sides {
		uint32_t width, height, depth, caps2;
	};
	// A zero side asks for no pixel bytes, so comparing sizes alone would let it pass; it has to
	// be refused for itself. With both sides at 0xFFFFFFFF the byte count does not even fit in 64
	// bits.
	const Sides oversized[] = {
		{0, 4, 0, 0},
		{4, 0, 0, 0},
		{16385, 4, 0, 0},
		{0xFFFFFFFF, 0xFFFFFFFF, 0, 0},
		{4, 4, 16385, 0x200000},
		{16384, 16384, 0, 0}, // 1 GiB of pixels in a file of a few bytes
	};
	for (const Sides &s : oversized) {
		DdsHeader h;
		h.width = s.width;
		h.height = s.height;
		h.depth = s.depth;
		h.caps2 = s.caps2;
		EXPECT_EQ(Dds(MakeDds(h, std::vector<uint8_t>(64)), layout), NativeTextureParse::Invalid)
			<< s.width << " x " << s.height << " x " << s.depth;
	}
	// 16384 x 16384 x 16 bytes is exactly 4 GiB: a size kept in 32 bits would wrap to 0.
	DdsHeader h;
	h.flags = 0x4;
	h.four_cc = 116;
	h.width = 16384;
	h.height = 16384;
	// With a size wrapped to 0, these 16 bytes would seem enough and the file would be accepted.
	EXPECT_EQ(Dds(MakeDds(h, std::vector<uint8_t>(16)), layout), NativeTextureParse::Invalid);
}

TEST(NativeTextureLayout, PvrLevelsFollowTheDataLength) {
	PvrHeader h;
	// 340 = 256 + 64 + 16 + 4, the full chain from 8 x 8 to 1 x 1 at 4 bytes a pixel. mip_count
	// stays 0, so the number of levels comes from the data length.
	h.data_length = 340;
	NativeTextureLayout layout;
	ASSERT_EQ(Pvr(MakePvr(h, test::Ramp(340)), layout), NativeTextureParse::Ok);
	ASSERT_EQ(layout.images.size(), 4u);
	const uint64_t sizes[] = {256, 64, 16, 4};
	uint64_t offset = 52;
	for (size_t i = 0; i < 4; ++i) {
		EXPECT_EQ(layout.images[i].size, sizes[i]);
		EXPECT_EQ(layout.images[i].offset, offset);
		offset += sizes[i];
	}
	EXPECT_EQ(layout.internal_format, 0x1908u);
	EXPECT_EQ(layout.format, 0x1908u);
	EXPECT_EQ(layout.type, 0x1401u);

	// The pixels start where the header length says.
	h.header_length = 64;
	h.data_length = 256;
	ASSERT_EQ(Pvr(MakePvr(h, test::Ramp(256)), layout), NativeTextureParse::Ok);
	ASSERT_EQ(layout.images.size(), 1u);
	EXPECT_EQ(layout.images[0].offset, 64u);

	// A level that would run past the data length ends the chain.
	h.header_length = 52;
	h.data_length = 300;
	// Two levels need 256 + 64 = 320 bytes. The file does hold 340, so it is the stated length of
	// 300 that ends the chain; the 44 bytes left over are no error.
	ASSERT_EQ(Pvr(MakePvr(h, test::Ramp(340)), layout), NativeTextureParse::Ok);
	EXPECT_EQ(layout.images.size(), 1u);

	// A data length far beyond the chain stops at one pixel.
	h.width = 1;
	h.height = 1;
	h.data_length = 64;
	ASSERT_EQ(Pvr(MakePvr(h, test::Ramp(64)), layout), NativeTextureParse::Ok);
	EXPECT_EQ(layout.images.size(), 1u);
}

TEST(NativeTextureLayout, PvrPixelTypes) {
	struct Case {
		uint32_t type, bytes, internal_format, format, gl_type;
	};
	const Case cases[] = {
		{0x10, 2, 0x1908, 0x1908, 0x8033},
		{0x12, 4, 0x1908, 0x1908, 0x1401},
		{0x13, 2, 0x1907, 0x1907, 0x8363},
		{0x15, 3, 0x1907, 0x1907, 0x1401},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.type);
		PvrHeader h;
		h.pixel_type = c.type;
		// Exactly one 8 x 8 level, for example 64 x 3 = 192 bytes for type 0x15, so a wrong pixel
		// size would change the result or the image count.
		h.data_length = 64 * c.bytes;
		NativeTextureLayout layout;
		ASSERT_EQ(Pvr(MakePvr(h, test::Ramp(64 * c.bytes)), layout), NativeTextureParse::Ok);
		EXPECT_EQ(layout.unit_bytes, c.bytes);
		EXPECT_EQ(layout.internal_format, c.internal_format);
		EXPECT_EQ(layout.format, c.format);
		EXPECT_EQ(layout.type, c.gl_type);
		EXPECT_EQ(layout.images.size(), 1u);
	}
	PvrHeader h;
	h.pixel_type = 0x11;
	h.data_length = 256;
	uint32_t type = 0;
	NativeTextureLayout layout;
	EXPECT_EQ(Pvr(MakePvr(h, test::Ramp(256)), layout, &type), NativeTextureParse::Unsupported);
	// The type is reported even though the file is refused, and without the 0x8000 that MakePvr
	// sets in the same field.
	EXPECT_EQ(type, 17u);
}

TEST(NativeTextureLayout, PvrHeadersThatDoNotFitTheFileAreRefused) {
	NativeTextureLayout layout;
	struct Case {
		const char *name;
		PvrHeader header;
		size_t pixels;
	};
	PvrHeader base;
	base.data_length = 256;
	// Each row gets its own changed copy of base, which is valid by itself: 8 x 8 x 4 = 256 bytes.
	auto with = [&](auto change) {
		PvrHeader h = base;
		change(h);
		return h;
	};
	// Several values are chosen to wrap in 32-bit sums: 52 + 0xFFFFFFFF would become 51, and
	// 0xFFFFFFF0 + 256 would become 240, both inside the 308-byte file. For the header lengths 40
	// and 0xFFFFFFF0, MakePvr still writes 52 header bytes, so only the field is wrong.
	const Case cases[] = {
		{"data length past the end", with([](PvrHeader &h) { h.data_length = 257; }), 256},
		{"data length of 4 GiB", with([](PvrHeader &h) { h.data_length = 0xFFFFFFFF; }), 256},
		{"header length below 52", with([](PvrHeader &h) { h.header_length = 40; }), 256},
		{"header length past the end", with([](PvrHeader &h) { h.header_length = 0xFFFFFFF0; }), 256},
		{"no pixels", with([](PvrHeader &h) { h.data_length = 0; }), 0},
		{"data shorter than level 0", with([](PvrHeader &h) { h.data_length = 255; }), 256},
		{"width 0", with([](PvrHeader &h) { h.width = 0; }), 256},
		{"huge sides", with([](PvrHeader &h) { h.width = h.height = 0x40000000; }), 256},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(Pvr(MakePvr(c.header, test::Ramp(c.pixels)), layout), NativeTextureParse::Invalid);
	}
	std::vector<uint8_t> file = MakePvr(base, test::Ramp(256));
	// Unlike a cut DDS header, a PVR file shorter than its 52-byte header is NotThisFormat, even
	// though bytes 44 to 47 with the mark are present.
	EXPECT_EQ(ParsePvrTexture(file.data(), 51, layout), NativeTextureParse::NotThisFormat);
	file[47] = '?';
	EXPECT_EQ(Pvr(file, layout), NativeTextureParse::NotThisFormat);
}

} // namespace
} // namespace qn
