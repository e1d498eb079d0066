#pragma once

namespace qn {

class Geometry;
class RenderGeometry;
class RenderSystem;

// The render-thread task of RenderGeometry::Create: materials, display lists, skeleton data,
// proxies and bounds of `target` from `geometry`, then `target` ready.
void UploadGeometry(RenderSystem &render_system, const Geometry &geometry, RenderGeometry &target);

// Cuts the geometry's polygons into display lists (one material slot, 16-bit indices, one bone
// palette each), creates their buffers and installs them in `target`.
void BuildGeometryDisplayLists(RenderSystem &render_system, const Geometry &geometry, RenderGeometry &target);

} // namespace qn
