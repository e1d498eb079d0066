/*
 * Compiles the AGG picture renderer for colour pictures with 16 bits per channel, in each
 * supported channel order, and maps a run-time format to the matching type. Three channels make
 * the 48-bit formats and four the 64-bit ones.
 */
#include "picture/detail/agg_renderer.h"
#include "picture/detail/agg_renderer_factory.h"
#include "picture/detail/agg_text.h"

namespace qn {

using detail::PixelFamily;

// Channel order is carried by the pixel layout, while the family only tells three channels from
// four; RGB48 and BGR48 therefore share a family.
template class AGGRenderer<agg::pixfmt_rgb48, PictureFormat::RGB48, PixelFamily::RGB>;
template class AGGRenderer<agg::pixfmt_bgr48, PictureFormat::BGR48, PixelFamily::RGB>;
template class AGGRenderer<agg::pixfmt_rgba64, PictureFormat::RGBA64, PixelFamily::RGBA>;
template class AGGRenderer<agg::pixfmt_bgra64, PictureFormat::BGRA64, PixelFamily::RGBA>;
template class AGGRenderer<agg::pixfmt_argb64, PictureFormat::ARGB64, PixelFamily::RGBA>;
template class AGGRenderer<agg::pixfmt_abgr64, PictureFormat::ABGR64, PixelFamily::RGBA>;

// Gives the caller ownership of a new renderer. Any format outside this group, 8-bit and float
// colour included, gives null.
IPictureRenderer *detail::new_rgb16_renderer(PictureFormat format) {
	switch (format) {
	case PictureFormat::RGB48: return new AGGRenderer<agg::pixfmt_rgb48, PictureFormat::RGB48, PixelFamily::RGB>;
	case PictureFormat::BGR48: return new AGGRenderer<agg::pixfmt_bgr48, PictureFormat::BGR48, PixelFamily::RGB>;
	case PictureFormat::RGBA64: return new AGGRenderer<agg::pixfmt_rgba64, PictureFormat::RGBA64, PixelFamily::RGBA>;
	case PictureFormat::BGRA64: return new AGGRenderer<agg::pixfmt_bgra64, PictureFormat::BGRA64, PixelFamily::RGBA>;
	case PictureFormat::ARGB64: return new AGGRenderer<agg::pixfmt_argb64, PictureFormat::ARGB64, PixelFamily::RGBA>;
	case PictureFormat::ABGR64: return new AGGRenderer<agg::pixfmt_abgr64, PictureFormat::ABGR64, PixelFamily::RGBA>;
	default: return nullptr;
	}
}

} // namespace qn
