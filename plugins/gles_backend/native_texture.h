#pragma once

// Native texture files (DDS and the legacy PVR header) read into a checked description: which
// images the file holds, where each one lies in the file and how GL takes it. No GL call is made
// here; the back-end uploads the images that a description names.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qn {

// One image of a native texture file: a mip level of a face (or of a volume).
struct NativeTextureImage {
	uint32_t level = 0;
	uint32_t face = 0;     // cube maps: 0-5 for +X, -X, +Y, -Y, +Z, -Z; otherwise 0
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t depth = 1;    // slices of a volume level; 1 otherwise
	uint64_t offset = 0;   // first byte in the file
	uint64_t size = 0;     // bytes
};

struct NativeTextureLayout {
	enum Kind : uint8_t { Texture2D, CubeMap, Volume };

	Kind kind = Texture2D;
	uint32_t width = 0; // level 0
	uint32_t height = 0;
	uint32_t depth = 1;
	uint32_t levels = 1;       // mip levels per face (or of the volume)
	uint32_t face_mask = 0;    // cube maps: bit f set when face f is in the file
	uint32_t mip_count = 0;    // as the file states it
	bool compressed = false;   // S3TC blocks
	uint32_t unit_bytes = 0;   // bytes per pixel, or per 4x4 block when compressed
	uint32_t internal_format = 0;
	uint32_t format = 0;       // upload format and type (0 for compressed images)
	uint32_t type = 0;
	std::vector<NativeTextureImage> images; // in file order
};

// The largest side of a native texture, and so at most 15 mip levels.
constexpr uint32_t kNativeTextureMaxSide = 16384;

enum class NativeTextureParse : uint8_t {
	Ok,
	NotThisFormat, // the file does not carry the format's magic or tag
	Unsupported,   // a pixel format the back-end cannot upload
	Invalid,       // sizes that do not fit the file or the limits
};

// Bytes of one image of width x height (x depth) in the layout's pixel format, in 64 bits.
uint64_t NativeImageSize(const NativeTextureLayout &layout, uint32_t width, uint32_t height, uint32_t depth = 1);

// Reads a DDS file held in data[0, size). The description is filled on Ok; `reason` receives a
// short text on failure.
NativeTextureParse ParseDdsTexture(const uint8_t *data, size_t size, NativeTextureLayout &layout,
	std::string *reason = nullptr);

// Reads a PVR file with the legacy 52-byte header held in data[0, size). On Unsupported the
// pixel type is stored in `pixel_type`.
NativeTextureParse ParsePvrTexture(const uint8_t *data, size_t size, NativeTextureLayout &layout,
	std::string *reason = nullptr, uint32_t *pixel_type = nullptr);

} // namespace qn
