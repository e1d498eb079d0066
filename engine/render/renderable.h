#pragma once

#include "foundation/frustum.h"
#include "foundation/matrix4.h"
#include "foundation/min_max.h"

namespace qn {

struct RenderPrimitiveLists;

// Something the render system can cull and draw: components of the scene layer implement it.
class Renderable {
public:
	virtual ~Renderable() = default;
	// The world-space box of everything the renderable draws.
	virtual MinMax GetWorldMinMax() = 0;
	// Non-zero when the renderable may be visible through the planes.
	virtual int TestFrustum(const FrustumPlanes &planes) = 0;
	// Pushes the draw records and custom primitives seen through `planes` from `view_world` into
	// the lists (kind 0 view lists, 1 shadow lists); the camera's planes and world matrix choose
	// levels of detail.
	virtual void GetRenderPrimitives(const FrustumPlanes &planes, const Matrix4 &view_world,
		const FrustumPlanes &camera_planes, const Matrix4 &camera_world, RenderPrimitiveLists &lists,
		int list_kind) = 0;
};

} // namespace qn
