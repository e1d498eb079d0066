#pragma once

#include "foundation/matrix4.h"
#include "foundation/matrix44.h"
#include "foundation/vector2.h"
#include "foundation/vector3.h"
#include "scene/graph/component.h"

namespace qn {

// The view a node looks through, down the +Z axis of its transform's world matrix. A new camera
// reaches from just under 0.1 to 50000, further than what a document that leaves the planes out
// reads back (0.2 to 1000).
//
// The setters keep near <= far, zoom >= 0 and size >= 0. Each clamp is taken when the value is
// stored, so a queued value is clamped against the other plane as the earlier queued calls left
// it. A value that is not a number gives way to the bound (a NaN zoom becomes 0, a NaN near plane
// the far plane).
class Camera : public Component, public std::enable_shared_from_this<Camera> {
public:
	Camera();

	std::string GetTypeName() const override { return "Camera"; }
	std::string GetAspect() const override { return "Camera"; }
	QN_COMPONENT_SHARED_PTR

	float GetZoomFactor() const { return zoom_factor; }
	float GetZNear() const { return z_near; }
	float GetZFar() const { return z_far; }
	bool GetIsOrthographic() const { return is_orthographic; }
	float GetOrthographicSize() const { return orthographic_size; }

	void SetZoomFactor(float value);
	void SetZNear(float value);
	void SetZFar(float value);
	void SetIsOrthographic(bool value);
	void SetOrthographicSize(float value);

	// The projection for a viewport of that aspect ratio (width / height, 1): depth 0 at the near
	// plane and 1 at the far one. Planes that meet, and an orthographic size of 0, still give a
	// finite matrix: the depth range and the size never go below a sliver.
	Matrix44 GetProjection(const Vector2 &aspect) const;

private:
	float zoom_factor = 3.2f;
	float z_near = 0.099999994f;
	float z_far = 50000.f;
	bool is_orthographic = false;
	float orthographic_size = 1.f;
};

// Where a world point lands on the screen of a perspective camera: x and y in [0, 1] from the
// top-left corner, z 0. False, and `screen` untouched, for a point behind the camera or in its
// eye plane.
bool ProjectToScreenSpace(const Matrix4 &camera_world, float zoom, const Vector2 &aspect, const Vector3 &point,
	Vector3 &screen);
// The world point under the screen point (x, y in [0, 1]) at view depth screen.z.
bool UnprojectFromScreenSpace(const Matrix4 &camera_world, float zoom, const Vector2 &aspect, const Vector3 &screen,
	Vector3 &world);

} // namespace qn
