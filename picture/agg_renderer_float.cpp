/*
 * Compiles the AGG picture renderer for the six floating-point formats and creates the one that
 * fits a format known only at run time. The explicit instantiations place all the template's
 * member code in this unit, and the factory turns the run-time format into one of those types.
 */
#include "picture/detail/agg_renderer.h"
#include "picture/detail/agg_renderer_factory.h"
#include "picture/detail/agg_text.h"

namespace qn {

using detail::PixelFamily;

// Pixel layout, picture format and channel family have to agree in each line, and each line needs
// its matching case in the factory below.
template class AGGRenderer<agg::pixfmt_rgb96, PictureFormat::RGB96F, PixelFamily::RGB>;
template class AGGRenderer<agg::pixfmt_bgr96, PictureFormat::BGR96F, PixelFamily::RGB>;
template class AGGRenderer<agg::pixfmt_rgba128, PictureFormat::RGBA128F, PixelFamily::RGBA>;
template class AGGRenderer<agg::pixfmt_bgra128, PictureFormat::BGRA128F, PixelFamily::RGBA>;
template class AGGRenderer<agg::pixfmt_argb128, PictureFormat::ARGB128F, PixelFamily::RGBA>;
template class AGGRenderer<agg::pixfmt_abgr128, PictureFormat::ABGR128F, PixelFamily::RGBA>;

// The caller owns the returned object. Null means that the format is not one of the six.
IPictureRenderer *detail::new_float_renderer(PictureFormat format) {
	switch (format) {
	case PictureFormat::RGB96F: return new AGGRenderer<agg::pixfmt_rgb96, PictureFormat::RGB96F, PixelFamily::RGB>;
	case PictureFormat::BGR96F: return new AGGRenderer<agg::pixfmt_bgr96, PictureFormat::BGR96F, PixelFamily::RGB>;
	case PictureFormat::RGBA128F:
		return new AGGRenderer<agg::pixfmt_rgba128, PictureFormat::RGBA128F, PixelFamily::RGBA>;
	case PictureFormat::BGRA128F:
		return new AGGRenderer<agg::pixfmt_bgra128, PictureFormat::BGRA128F, PixelFamily::RGBA>;
	case PictureFormat::ARGB128F:
		return new AGGRenderer<agg::pixfmt_argb128, PictureFormat::ARGB128F, PixelFamily::RGBA>;
	case PictureFormat::ABGR128F:
		return new AGGRenderer<agg::pixfmt_abgr128, PictureFormat::ABGR128F, PixelFamily::RGBA>;
	default: return nullptr;
	}
}

} // namespace qn
