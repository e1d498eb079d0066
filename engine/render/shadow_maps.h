#pragma once

#include "engine/render/renderable.h"
#include "engine/render/shadow_split.h"
#include "foundation/frustum.h"
#include "foundation/matrix4.h"
#include "foundation/task.h"

#include <memory>
#include <vector>

namespace qn {

using RenderableList = std::vector<std::shared_ptr<Renderable>>;

// Collects the shadow casters of one split on a worker. It holds what it reads: the frame's
// renderables and its split, by shared pointers that keep the vector and the light node (which
// owns the split) alive however long the task waits in a queue.
class BuildShadowFrustumPrimitiveListsTask : public task {
public:
	BuildShadowFrustumPrimitiveListsTask(std::shared_ptr<const RenderableList> renderables,
		const FrustumPlanes &camera_planes, const Matrix4 &camera_world, std::shared_ptr<ShadowSplit> split)
	    : renderables(std::move(renderables)), camera_planes(camera_planes), camera_world(camera_world),
	      split(std::move(split)) {}

	void run() override;

	std::shared_ptr<const RenderableList> renderables;
	FrustumPlanes camera_planes;
	Matrix4 camera_world;
	std::shared_ptr<ShadowSplit> split;
};

// How many splits a light model draws into the shadow map: 6 point, 4 linear, 1 spot; 0 for
// any other model.
uint32_t GetShadowSplitCount(int32_t model);

} // namespace qn
