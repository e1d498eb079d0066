#include "scene/components/camera.h"

#include "foundation/frustum.h"
#include "reflection/type_registry.h"
#include "scene/documents/scene_type_names.h"

#include <cfloat>
#include <cmath>

namespace qn {

namespace {

// The larger and the smaller of a value and a bound; a value that is not a number gives the
// bound (std::max and std::min would hand the NaN on).
float at_least(float value, float bound) { return value > bound ? value : bound; }
float at_most(float value, float bound) { return value < bound ? value : bound; }

// The far plane the projections use: the stored one, unless it does not lie past the near plane
// by a usable margin (the clamps let the planes meet), where the depth range would be zero and
// both projections would divide by it. The margin is at least one float step of the near plane,
// and never so thin that its reciprocal overflows.
float projection_far(float z_near, float z_far) {
	const float margin = at_least(std::fabs(z_near) * FLT_EPSILON, FLT_EPSILON);
	return z_far - z_near >= margin ? z_far : z_near + margin;
}

} // namespace

Camera::Camera() {
	if (g_type_registry)
		type = g_type_registry->GetType<Camera>();
}

void Camera::SetZoomFactor(float value) {
	ApplyOrQueue(*this, [value](Camera &camera) { camera.zoom_factor = at_least(value, 0.f); });
}

void Camera::SetZNear(float value) {
	ApplyOrQueue(*this, [value](Camera &camera) { camera.z_near = at_most(value, camera.z_far); });
}

void Camera::SetZFar(float value) {
	ApplyOrQueue(*this, [value](Camera &camera) { camera.z_far = at_least(value, camera.z_near); });
}

void Camera::SetIsOrthographic(bool value) {
	ApplyOrQueue(*this, [value](Camera &camera) { camera.is_orthographic = value; });
}

void Camera::SetOrthographicSize(float value) {
	ApplyOrQueue(*this, [value](Camera &camera) { camera.orthographic_size = at_least(value, 0.f); });
}

Matrix44 Camera::GetProjection(const Vector2 &aspect) const {
	const float far_plane = projection_far(z_near, z_far);
	if (is_orthographic) {
		// A size of 0 (what a negative one is stored as) would scale the view by 2 / 0.
		return ComputeOrthographicProjectionMatrix(z_near, far_plane, at_least(orthographic_size, FLT_EPSILON),
			aspect);
	}
	return ComputePerspectiveProjectionMatrix(z_near, far_plane, zoom_factor, aspect);
}

bool ProjectToScreenSpace(const Matrix4 &camera_world, float zoom, const Vector2 &aspect, const Vector3 &point,
	Vector3 &screen) {
	const Vector3 p = camera_world.InverseOrthogonal() * point;
	// Written so that a view point that is not a number (a camera whose world matrix collapsed
	// an axis) is refused too.
	if (!(p.z > 0.f))
		return false;
	const float x = p.x * zoom / (aspect.x * p.z);
	const float y = p.y * zoom / (aspect.y * p.z);
	screen = Vector3((x + 1.f) * 0.5f, (1.f - y) * 0.5f, 0.f);
	return true;
}

bool UnprojectFromScreenSpace(const Matrix4 &camera_world, float zoom, const Vector2 &aspect, const Vector3 &screen,
	Vector3 &world) {
	const float depth = screen.z;
	Vector3 v((screen.x - 0.5f) * 2.f, (screen.y - 0.5f) * -2.f, zoom);
	v = v * (depth / zoom);
	v.x *= aspect.x;
	v.y *= aspect.y;
	world = camera_world * v;
	return true;
}

} // namespace qn
