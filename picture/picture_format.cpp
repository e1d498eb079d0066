/*
 * Turns a pixel format into its printable name through a table indexed by the enumerator's value,
 * so the strings must keep the enum's numeric order.
 */
#include "picture/picture_format.h"

namespace qn {

namespace {

constexpr const char *kNames[kPictureFormatCount] = {"Gray8", "Gray16", "Gray32F", "RGB555", "RGB565", "RGB24",
	"BGR24", "RGBA32", "BGRA32", "ARGB32", "ABGR32", "RGB48", "BGR48", "RGBA64", "BGRA64", "ARGB64", "ABGR64",
	"RGB96F", "BGR96F", "RGBA128F", "BGRA128F", "ARGB128F", "ABGR128F", "None"};

} // namespace

const char *GetPictureFormatName(PictureFormat format) {
	return detail::IsValidFormat(format) ? kNames[static_cast<int>(format)] : "None";
}

} // namespace qn
