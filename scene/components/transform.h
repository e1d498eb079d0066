#pragma once

#include "foundation/matrix4.h"
#include "scene/graph/component.h"

namespace qn {

// Where a node is in the world, this frame and last frame. This first form holds the world
// matrices the render system reads; the transform issue adds the local values and hierarchy.
class Transform : public Component, public std::enable_shared_from_this<Transform> {
public:
	std::string GetTypeName() const override { return "Transform"; }
	QN_COMPONENT_SHARED_PTR

	const Matrix4 &GetWorld() const { return world; }
	const Matrix4 &GetPreviousWorld() const { return previous_world; }
	// This frame's world matrix; the one before becomes the previous.
	void SetWorld(const Matrix4 &m) {
		previous_world = world;
		world = m;
	}

	Matrix4 world;
	Matrix4 previous_world;
};

} // namespace qn
