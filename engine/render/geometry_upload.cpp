#include "engine/render/geometry_upload.h"

#include "engine/assets/geometry.h"
#include "engine/render/render_geometry.h"

namespace qn {

void UploadGeometry(RenderSystem &, const Geometry &, RenderGeometry &) {}

void BuildGeometryDisplayLists(RenderSystem &, const Geometry &, RenderGeometry &) {}

} // namespace qn
