#pragma once

#include "foundation/color.h"
#include "foundation/frustum.h"
#include "foundation/min_max.h"
#include "foundation/vector3.h"

#include <cstddef>

namespace qn {

class RenderSystem;

// Debug shapes drawn as lines through the render system's immediate lines, one draw call per
// function call, every vertex in `color`.

// The 12 edges of each box.
void DrawMinMaxList(RenderSystem &render_system, size_t count, const MinMax *boxes, const Color &color);
// Per sphere three circles of 36 segments through its centre, one in each axis plane.
void DrawSphereList(RenderSystem &render_system, size_t count, const Vector3 *centers, const float *radii,
	const Color &color);
// Capsules along the X axis: the spheres at both ends (one sphere call for all), then four lines
// along the sides.
void DrawCapsuleList(RenderSystem &render_system, size_t count, const Vector3 *centers, const float *radii,
	const float *half_lengths, const Color &color);
// Three segments through each position, `half_size` to either side along each axis.
void DrawCrossList(RenderSystem &render_system, size_t count, const Vector3 *positions, float half_size,
	const Color &color);
// The 12 edges of a perspective frustum between its near and far planes; nothing for an
// orthographic one.
void DrawFrustum(RenderSystem &render_system, const Frustum &frustum, const Color &color);

// Immediate lines are placed by the renderer's model matrices: a system's debug view, which
// draws world-space shapes after the frame's objects, sets both to the identity first.
void ResetDebugLineSpace(RenderSystem &render_system);

} // namespace qn
