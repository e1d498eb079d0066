#pragma once

#include "engine/render/render_primitive.h"
#include "foundation/frustum.h"
#include "foundation/matrix44.h"
#include "foundation/vector4.h"

namespace qn {

// One shadow view of a light: what it draws, where in the shadow map, and the matrices the
// light passes read back. The light owns its splits; the render system refills them whenever
// it draws the light's shadows.
struct ShadowSplit {
	RenderPrimitiveLists lists; // the casters, drawn in the Shadow sequence
	Vector4 tile;               // the split's rectangle in the shadow map, in pixels: x0, y0, x1, y1
	FrustumPlanes planes;       // what the split sees, to cull casters
	Matrix4 world;              // the shadow view's world matrix (its inverse is the light view)
	Matrix44 caster_projection; // the shadow view's projection, to draw the casters
	// The shadow matrix: from the shadow view's space to shadow-map coordinates and depth, the
	// tile and the 0..1 bias applied to the caster projection. The state cache hands it to the
	// light passes as the split's projection, which is what they sample the map with.
	Matrix44 projection;
	float distance = 0.f; // linear lights: the view depth at which this cascade ends
};

} // namespace qn
