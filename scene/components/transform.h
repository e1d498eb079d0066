#pragma once

#include "foundation/matrix4.h"
#include "foundation/vector3.h"
#include "scene/graph/component.h"

namespace qn {

// Where a node is: its local position, rotation (Euler angles) and scale, and the world matrices
// of this frame and the last that the render system reads. The transform system turns the local
// values into the world matrix.
class Transform : public Component, public std::enable_shared_from_this<Transform> {
public:
	std::string GetTypeName() const override { return "Transform"; }
	QN_COMPONENT_SHARED_PTR

	const Vector3 &GetPosition() const { return position; }
	const Vector3 &GetRotation() const { return rotation; }
	const Vector3 &GetScale() const { return scale; }
	void SetPosition(const Vector3 &value);
	void SetRotation(const Vector3 &value);
	void SetScale(const Vector3 &value);

	const Matrix4 &GetWorld() const { return world; }
	const Matrix4 &GetPreviousWorld() const { return previous_world; }
	// This frame's world matrix; the one before becomes the previous.
	void SetWorld(const Matrix4 &m) {
		previous_world = world;
		world = m;
	}

	Matrix4 world;
	Matrix4 previous_world;

private:
	Vector3 position{0.f, 0.f, 0.f};
	Vector3 rotation{0.f, 0.f, 0.f};
	Vector3 scale{1.f, 1.f, 1.f};
};

} // namespace qn
