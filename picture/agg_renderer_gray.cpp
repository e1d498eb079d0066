/*
 * Compiles the AGG picture renderer for single-channel pictures and picks one by format. The
 * grouping is by channel count, not depth, so 8-bit, 16-bit and float gray sit together.
 */
#include "picture/detail/agg_renderer.h"
#include "picture/detail/agg_renderer_factory.h"
#include "picture/detail/agg_text.h"

namespace qn {

using detail::PixelFamily;

template class AGGRenderer<agg::pixfmt_gray8, PictureFormat::Gray8, PixelFamily::Gray>;
template class AGGRenderer<agg::pixfmt_gray16, PictureFormat::Gray16, PixelFamily::Gray>;
template class AGGRenderer<agg::pixfmt_gray32, PictureFormat::Gray32F, PixelFamily::Gray>;

// Returns a new renderer that the caller must delete, or null for a format with more channels.
IPictureRenderer *detail::new_gray_renderer(PictureFormat format) {
	switch (format) {
	case PictureFormat::Gray8: return new AGGRenderer<agg::pixfmt_gray8, PictureFormat::Gray8, PixelFamily::Gray>;
	case PictureFormat::Gray16: return new AGGRenderer<agg::pixfmt_gray16, PictureFormat::Gray16, PixelFamily::Gray>;
	case PictureFormat::Gray32F: return new AGGRenderer<agg::pixfmt_gray32, PictureFormat::Gray32F, PixelFamily::Gray>;
	default: return nullptr;
	}
}

} // namespace qn
