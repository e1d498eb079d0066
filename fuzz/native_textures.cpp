// Arbitrary bytes through the DDS and PVR readers' size and layout step. Every image that a
// description names must lie inside the bytes given, and its size must match its sides.

#include "plugins/gles_backend/native_texture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(const qn::NativeTextureLayout &layout, size_t size) {
	uint64_t end = 0;
	for (const qn::NativeTextureImage &image : layout.images) {
		if (image.offset < end || image.offset > size || image.size > size - image.offset)
			abort();
		if (image.size != qn::NativeImageSize(layout, image.width, image.height, image.depth))
			abort();
		if (image.width == 0 || image.height == 0 || image.width > qn::kNativeTextureMaxSide ||
			image.height > qn::kNativeTextureMaxSide)
			abort();
		end = image.offset + image.size;
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	qn::NativeTextureLayout layout;
	if (qn::ParseDdsTexture(data, size, layout) == qn::NativeTextureParse::Ok) {
		if (layout.images.empty())
			abort();
		Check(layout, size);
	}
	if (qn::ParsePvrTexture(data, size, layout) == qn::NativeTextureParse::Ok) {
		if (layout.images.empty())
			abort();
		Check(layout, size);
	}
	return 0;
}
