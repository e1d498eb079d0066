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
	RenderPrimitiveLists lists;
	Vector4 tile;         // the split's rectangle in the shadow map
	FrustumPlanes planes;
	Matrix4 world;        // the shadow view's world matrix
	Matrix44 projection;
	float distance = 0.f; // cascade distance
};

} // namespace qn
