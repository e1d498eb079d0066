/*
 * Compiles the AGG picture renderer for colour formats with at most 8 bits per channel and creates
 * the one that matches a run-time format. Short aliases name the eight types for the factory,
 * while the explicit instantiations below them emit the code for the same types.
 */
#include "picture/detail/agg_renderer.h"
#include "picture/detail/agg_renderer_factory.h"
#include "picture/detail/agg_text.h"

namespace qn {

using detail::PixelFamily;

using RGB555Renderer = AGGRenderer<agg::pixfmt_rgb555, PictureFormat::RGB555, PixelFamily::Packed>;
using RGB565Renderer = AGGRenderer<agg::pixfmt_rgb565, PictureFormat::RGB565, PixelFamily::Packed>;
using RGB24Renderer = AGGRenderer<agg::pixfmt_rgb24, PictureFormat::RGB24, PixelFamily::RGB>;
using BGR24Renderer = AGGRenderer<agg::pixfmt_bgr24, PictureFormat::BGR24, PixelFamily::RGB>;
using RGBA32Renderer = AGGRenderer<agg::pixfmt_rgba32, PictureFormat::RGBA32, PixelFamily::RGBA>;
using BGRA32Renderer = AGGRenderer<agg::pixfmt_bgra32, PictureFormat::BGRA32, PixelFamily::RGBA>;
using ARGB32Renderer = AGGRenderer<agg::pixfmt_argb32, PictureFormat::ARGB32, PixelFamily::RGBA>;
using ABGR32Renderer = AGGRenderer<agg::pixfmt_abgr32, PictureFormat::ABGR32, PixelFamily::RGBA>;

// C++ does not accept an alias in an explicit instantiation, so the arguments are spelled out
// again. They must match the aliases, or the factory would use a type that is not listed here. The
// first two formats share 16 bits between their channels, 5+5+5 or 5+6+5, hence a family of their
// own.
template class AGGRenderer<agg::pixfmt_rgb555, PictureFormat::RGB555, PixelFamily::Packed>;
template class AGGRenderer<agg::pixfmt_rgb565, PictureFormat::RGB565, PixelFamily::Packed>;
template class AGGRenderer<agg::pixfmt_rgb24, PictureFormat::RGB24, PixelFamily::RGB>;
template class AGGRenderer<agg::pixfmt_bgr24, PictureFormat::BGR24, PixelFamily::RGB>;
template class AGGRenderer<agg::pixfmt_rgba32, PictureFormat::RGBA32, PixelFamily::RGBA>;
template class AGGRenderer<agg::pixfmt_bgra32, PictureFormat::BGRA32, PixelFamily::RGBA>;
template class AGGRenderer<agg::pixfmt_argb32, PictureFormat::ARGB32, PixelFamily::RGBA>;
template class AGGRenderer<agg::pixfmt_abgr32, PictureFormat::ABGR32, PixelFamily::RGBA>;

// The result belongs to the caller; formats outside the eight give null.
IPictureRenderer *detail::new_rgb8_renderer(PictureFormat format) {
	switch (format) {
	case PictureFormat::RGB555: return new RGB555Renderer;
	case PictureFormat::RGB565: return new RGB565Renderer;
	case PictureFormat::RGB24: return new RGB24Renderer;
	case PictureFormat::BGR24: return new BGR24Renderer;
	case PictureFormat::RGBA32: return new RGBA32Renderer;
	case PictureFormat::BGRA32: return new BGRA32Renderer;
	case PictureFormat::ARGB32: return new ARGB32Renderer;
	case PictureFormat::ABGR32: return new ABGR32Renderer;
	default: return nullptr;
	}
}

} // namespace qn
