#pragma once

#include "picture/picture_renderer.h"

namespace qn::detail {

// Each makes the renderers of one group of formats, null for a format outside its group.
IPictureRenderer *new_gray_renderer(PictureFormat format);
IPictureRenderer *new_rgb8_renderer(PictureFormat format);
IPictureRenderer *new_rgb16_renderer(PictureFormat format);
IPictureRenderer *new_float_renderer(PictureFormat format);

} // namespace qn::detail
