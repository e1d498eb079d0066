// DDS and legacy PVR files: headers checked against the bytes present, images located in the
// file in the order the formats lay them out.

#include "plugins/gles_backend/native_texture.h"

namespace qn {

namespace {

// GL enumerants, as numbers so that the reader needs no GL header.
constexpr uint32_t kRgb = 0x1907, kRgba = 0x1908, kBgr = 0x80E0, kBgra = 0x80E1;
// In this and the following tables, GL names with a component size (kRgb8, kRgba16f) are internal
// formats, while kBgr, kBgra and the kUnsigned types describe the pixels as they lie in the file.
constexpr uint32_t kUnsignedByte = 0x1401, kUnsignedShort = 0x1403, kFloat = 0x1406, kHalfFloat = 0x140B;
constexpr uint32_t kUnsignedShort4444 = 0x8033, kUnsignedShort565 = 0x8363, kUnsignedInt2101010Rev = 0x8368;
constexpr uint32_t kRgb5 = 0x8050, kRgb8 = 0x8051, kRgba8 = 0x8058, kRgb10A2 = 0x8059, kRgba16 = 0x805B;
constexpr uint32_t kRgba32f = 0x8814, kRgba16f = 0x881A;
constexpr uint32_t kDxt1 = 0x83F1, kDxt3 = 0x83F2, kDxt5 = 0x83F3;

// Both tags are compared with a little-endian read, so the first character of the text is the
// lowest byte.
constexpr uint32_t kDdsMagic = 0x20534444;   // "DDS "
constexpr uint32_t kPvrTag = 0x21525650;     // "PVR!"
constexpr size_t kDdsDataOffset = 128;        // magic and the 124-byte header
constexpr size_t kPvrHeaderSize = 52;

// The first character lands in the lowest byte, as ReadU32 would read it from a file: 'D', 'X',
// 'T', '1' gives 0x31545844. It is constexpr because the results serve as case labels.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
	return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// Assembled byte by byte, so neither the alignment of p nor the byte order of the machine matters.
// The caller must have checked that four bytes are present.
uint32_t ReadU32(const uint8_t *p) {
	return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Hands the result back so that a parser can leave in one statement. The layout is not reset here:
// after a failure it may hold some fields and images.
NativeTextureParse Fail(NativeTextureParse result, std::string *reason, const char *text) {
	if (reason)
		*reason = text;
	return result;
}

// floor(log2(side)) + 1: the levels of a full chain down to one pixel.
uint32_t FullChainLevels(uint32_t side) {
	uint32_t levels = 1;
	// For example 5, 2, 1 makes three levels, and 16384 makes fifteen. A side of 0 counts as one
	// level.
	while (side > 1) {
		side >>= 1;
		++levels;
	}
	return levels;
}

uint32_t Half(uint32_t side, uint32_t level) {
	// A shift by 32 or more is undefined for a 32-bit value, so such levels count as 0 and then
	// become 1. A 16 x 4 image at level 3 is 2 x 1.
	const uint32_t s = level < 32 ? side >> level : 0;
	return s ? s : 1;
}

// unit_bytes must agree with format and type, because image sizes and thus all following offsets
// are computed from it.
void SetFormat(NativeTextureLayout &layout, uint32_t unit_bytes, uint32_t internal_format, uint32_t format,
	uint32_t type) {
	layout.compressed = false;
	layout.unit_bytes = unit_bytes;
	layout.internal_format = internal_format;
	layout.format = format;
	layout.type = type;
}

void SetBlocks(NativeTextureLayout &layout, uint32_t block_bytes, uint32_t internal_format) {
	layout.compressed = true;
	layout.unit_bytes = block_bytes;
	layout.internal_format = internal_format;
	layout.format = 0;
	layout.type = 0;
}

// The DDS pixel format: false when the back-end has no upload for it.
bool ChooseDdsFormat(NativeTextureLayout &layout, uint32_t flags, uint32_t four_cc, uint32_t bit_count) {
	// With this bit set, four_cc alone decides, as a small number or as four characters. Each case
	// returns, so the bit count is not consulted.
	if (flags & 0x4) {
		switch (four_cc) {
		case 20: SetFormat(layout, 3, kRgb8, kBgr, kUnsignedByte); return true;
		case 21: SetFormat(layout, 4, kRgba8, kBgra, kUnsignedByte); return true;
		// One little-endian word per pixel, components named from the top bits down.
		case 22: SetFormat(layout, 4, kRgb8, kBgra, kUnsignedByte); return true;   // X8R8G8B8: bytes B, G, R, X
		case 23: SetFormat(layout, 2, kRgb5, kRgb, kUnsignedShort565); return true; // R5G6B5
		case 31: SetFormat(layout, 4, kRgb10A2, kRgba, kUnsignedInt2101010Rev); return true; // A2B10G10R10
		case 32: SetFormat(layout, 4, kRgba8, kRgba, kUnsignedByte); return true;
		case 33: SetFormat(layout, 4, kRgb8, kRgba, kUnsignedByte); return true;   // X8B8G8R8: bytes R, G, B, X
		// The reversed packed type puts the first component in the lowest bits. Blue is lowest
		// here, hence BGRA, whereas case 31 has red lowest and takes RGBA.
		case 35: SetFormat(layout, 4, kRgb10A2, kBgra, kUnsignedInt2101010Rev); return true; // A2R10G10B10
		case 36: SetFormat(layout, 8, kRgba16, kRgba, kUnsignedShort); return true;
		case 113: SetFormat(layout, 8, kRgba16f, kRgba, kHalfFloat); return true;
		case 116: SetFormat(layout, 16, kRgba32f, kRgba, kFloat); return true;
		case FourCC('D', 'X', 'T', '1'): SetBlocks(layout, 8, kDxt1); return true;
		// DXT2 and DXT3 share one block layout and differ only in premultiplied alpha, which the
		// layout does not record. The same holds for DXT4 and DXT5.
		case FourCC('D', 'X', 'T', '2'):
		case FourCC('D', 'X', 'T', '3'): SetBlocks(layout, 16, kDxt3); return true;
		case FourCC('D', 'X', 'T', '4'):
		case FourCC('D', 'X', 'T', '5'): SetBlocks(layout, 16, kDxt5); return true;
		default: return false;
		}
	}
	// From here on the flags must match exactly: one additional bit makes the format unsupported.
	if (flags == 0x41 && bit_count == 32) {
		SetFormat(layout, 4, kRgba8, kBgra, kUnsignedByte);
		return true;
	}
	if (flags == 0x40 && bit_count == 24) {
		SetFormat(layout, 3, kRgb8, kBgr, kUnsignedByte);
		return true;
	}
	if (flags == 0x40 && bit_count == 32) {
		// Blue, green, red and a fourth byte.
		SetFormat(layout, 4, kRgba8, kBgra, kUnsignedByte);
		return true;
	}
	return false;
}

// Appends one image at the cursor when the file holds all of its bytes.
bool Take(NativeTextureLayout &layout, uint64_t &cursor, uint64_t file_size, uint32_t level, uint32_t face,
	uint32_t width, uint32_t height, uint32_t depth) {
	const uint64_t bytes = NativeImageSize(layout, width, height, depth);
	// Testing bytes against file_size first keeps the subtraction from wrapping, and no sum is
	// formed that could overflow. With 136 bytes in the file and the cursor at 128, an 8-byte
	// image just fits.
	if (bytes == 0 || bytes > file_size || cursor > file_size - bytes)
		return false;
	NativeTextureImage image;
	image.level = level;
	image.face = face;
	image.width = width;
	image.height = height;
	image.depth = depth;
	image.offset = cursor;
	image.size = bytes;
	layout.images.push_back(image);
	// The cursor moves only on success, so accepted images lie back to back and a refused one
	// changes nothing.
	cursor += bytes;
	return true;
}

// The upper limit also keeps sizes far inside 64 bits: 16384 cubed at 16 bytes per pixel is 2^46.
bool ValidSide(uint32_t side) { return side >= 1 && side <= kNativeTextureMaxSide; }

} // namespace

uint64_t NativeImageSize(const NativeTextureLayout &layout, uint32_t width, uint32_t height, uint32_t depth) {
	// Sides are rounded up to whole 4x4 blocks: 6 x 5 takes 2 x 2 blocks, 32 bytes at 8 per block,
	// and a 1 x 1 level still takes one block.
	if (layout.compressed)
		return (uint64_t(width) + 3) / 4 * ((uint64_t(height) + 3) / 4) * layout.unit_bytes * depth;
	// Rows are counted without padding: 5 x 2 pixels of 3 bytes are 30 bytes.
	return uint64_t(width) * height * depth * layout.unit_bytes;
}

NativeTextureParse ParseDdsTexture(const uint8_t *data, size_t size, NativeTextureLayout &layout,
	std::string *reason) {
	layout = NativeTextureLayout();
	if (!data || size < 4 || ReadU32(data) != kDdsMagic)
		return Fail(NativeTextureParse::NotThisFormat, reason, "no DDS magic");
	// Past this check every fixed-offset header read below stays inside the data.
	if (size < kDdsDataOffset)
		return Fail(NativeTextureParse::Invalid, reason, "header cut short");

	const uint32_t height = ReadU32(data + 12);
	const uint32_t width = ReadU32(data + 16);
	const uint32_t depth = ReadU32(data + 24);
	const uint32_t mip_count = ReadU32(data + 28);
	const uint32_t flags = ReadU32(data + 80);
	const uint32_t four_cc = ReadU32(data + 84);
	const uint32_t bit_count = ReadU32(data + 88);
	const uint32_t caps = ReadU32(data + 108);
	const uint32_t caps2 = ReadU32(data + 112);

	// The format comes first because Take needs unit_bytes to measure images.
	if (!ChooseDdsFormat(layout, flags, four_cc, bit_count))
		return Fail(NativeTextureParse::Unsupported, reason, "unsupported pixel format");
	if (!ValidSide(width) || !ValidSide(height))
		return Fail(NativeTextureParse::Invalid, reason, "width or height out of range");

	layout.width = width;
	layout.height = height;
	layout.mip_count = mip_count;
	// A stated count of 0 means the file holds just the base level.
	layout.levels = mip_count ? mip_count : 1;

	uint32_t largest = width > height ? width : height;
	if ((caps & 0x8) && (caps2 & 0x200)) {
		layout.kind = NativeTextureLayout::CubeMap;
		// Bits 10 to 15 become bits 0 to 5: 0xFE00 yields 0x3F, all six faces.
		layout.face_mask = (caps2 >> 10) & 0x3F;
		if (width != height)
			return Fail(NativeTextureParse::Invalid, reason, "cube map faces are not square");
		if (layout.face_mask == 0)
			return Fail(NativeTextureParse::Invalid, reason, "cube map without faces");
	} else if (caps2 & 0x200000) {
		layout.kind = NativeTextureLayout::Volume;
		if (!ValidSide(depth))
			return Fail(NativeTextureParse::Invalid, reason, "depth out of range");
		layout.depth = depth;
		// A volume's chain follows its longest side, depth included: 4 x 4 x 16 may have five
		// levels.
		if (depth > largest)
			largest = depth;
	}
	// This bounds the loops below before they trust a count from the header.
	if (layout.levels > FullChainLevels(largest))
		return Fail(NativeTextureParse::Invalid, reason, "more mip levels than the sides allow");

	const uint64_t file_size = size;
	uint64_t cursor = kDdsDataOffset;
	switch (layout.kind) {
	case NativeTextureLayout::CubeMap:
		// Each face present holds its own chain of levels; the faces follow one another.
		for (uint32_t face = 0; face < 6; ++face) {
			if (!(layout.face_mask & (1u << face)))
				continue;
			// A 4 x 4 DXT1 cube with three levels uses 24 bytes per face, so the second face
			// present starts at offset 152.
			for (uint32_t level = 0; level < layout.levels; ++level)
				if (!Take(layout, cursor, file_size, level, face, Half(width, level), Half(height, level), 1))
					return Fail(NativeTextureParse::Invalid, reason, "file shorter than its images");
		}
		break;
	case NativeTextureLayout::Volume:
		// All slices of a level precede the next level, and depth halves too: 4 x 4 x 4 at 4 bytes
		// per pixel takes 256 bytes, then 32, then 4.
		for (uint32_t level = 0; level < layout.levels; ++level)
			if (!Take(layout, cursor, file_size, level, 0, Half(width, level), Half(height, level), Half(depth, level)))
				return Fail(NativeTextureParse::Invalid, reason, "file shorter than its images");
		break;
	case NativeTextureLayout::Texture2D:
		for (uint32_t level = 0; level < layout.levels; ++level)
			if (!Take(layout, cursor, file_size, level, 0, Half(width, level), Half(height, level), 1))
				return Fail(NativeTextureParse::Invalid, reason, "file shorter than its images");
		break;
	}
	// Bytes after the last image are ignored.
	return NativeTextureParse::Ok;
}

NativeTextureParse ParsePvrTexture(const uint8_t *data, size_t size, NativeTextureLayout &layout,
	std::string *reason, uint32_t *pixel_type) {
	layout = NativeTextureLayout();
	// The tag sits near the end of the header, so a file shorter than the header counts as another
	// format, not as an invalid one.
	if (!data || size < kPvrHeaderSize || ReadU32(data + 44) != kPvrTag)
		return Fail(NativeTextureParse::NotThisFormat, reason, "no PVR tag");

	const uint32_t header_length = ReadU32(data);
	const uint32_t height = ReadU32(data + 4);
	const uint32_t width = ReadU32(data + 8);
	const uint32_t mip_count = ReadU32(data + 12);
	// Only the low byte selects the pixel type; the upper bits are dropped.
	const uint32_t type = ReadU32(data + 16) & 0xFF;
	const uint32_t data_length = ReadU32(data + 20);

	switch (type) {
	case 0x10: SetFormat(layout, 2, kRgba, kRgba, kUnsignedShort4444); break;
	case 0x12: SetFormat(layout, 4, kRgba, kRgba, kUnsignedByte); break;
	case 0x13: SetFormat(layout, 2, kRgb, kRgb, kUnsignedShort565); break;
	case 0x15: SetFormat(layout, 3, kRgb, kRgb, kUnsignedByte); break;
	default:
		// pixel_type is written in this case alone; with other results the caller's variable keeps
		// its value.
		if (pixel_type)
			*pixel_type = type;
		return Fail(NativeTextureParse::Unsupported, reason, "unsupported pixel type");
	}
	// The upper bound also keeps the subtraction in the data length check from wrapping.
	if (header_length < kPvrHeaderSize || header_length > size)
		return Fail(NativeTextureParse::Invalid, reason, "header length outside the file");
	if (!ValidSide(width) || !ValidSide(height))
		return Fail(NativeTextureParse::Invalid, reason, "width or height out of range");
	if (uint64_t(data_length) > uint64_t(size) - header_length)
		return Fail(NativeTextureParse::Invalid, reason, "file shorter than its data length");

	layout.width = width;
	layout.height = height;
	// Kept for information only: the number of levels comes from the data length.
	layout.mip_count = mip_count;

	// Levels follow while the data length has bytes left; a level that would run past it ends
	// the chain, and the chain ends at one pixel.
	const uint64_t end = uint64_t(header_length) + data_length;
	const uint32_t max_levels = FullChainLevels(width > height ? width : height);
	uint64_t cursor = header_length;
	// Take receives the end of the data in place of the file size. A 4 x 4 image at 4 bytes per
	// pixel needs 64, 16 and 4 bytes: a data length of 84 gives three levels, 70 gives one.
	for (uint32_t level = 0; level < max_levels && cursor < end; ++level)
		if (!Take(layout, cursor, end, level, 0, Half(width, level), Half(height, level), 1))
			break;
	if (layout.images.empty())
		return Fail(NativeTextureParse::Invalid, reason, "data length shorter than the first level");
	layout.levels = uint32_t(layout.images.size());
	return NativeTextureParse::Ok;
}

} // namespace qn
