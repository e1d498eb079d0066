#pragma once

// The values that the engine's built-in uniforms receive, computed apart from the GL calls that
// send them: matrices in the layout GL takes (column by column, an affine matrix completed with
// the row 0, 0, 0, 1), the transformation products, the light's fade and view-space vectors,
// shadow matrices and skinning palettes.

#include "foundation/color.h"
#include "foundation/math_functions.h"
#include "foundation/matrix3.h"
#include "foundation/matrix4.h"
#include "foundation/matrix44.h"
#include "foundation/vector3.h"
#include "foundation/vector4.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace qn {

// The sizes of the array built-ins: shadow matrices per light and bones per draw.
constexpr uint32_t kMaxShadowSlices = 6;
constexpr uint32_t kMaxBones = 48;

// --- GL matrix layout ---

inline void ToGlMatrix(const Matrix3 &m, float *out) {
	for (int column = 0; column < 3; ++column)
		for (int row = 0; row < 3; ++row)
			*out++ = m.m[row][column];
}

inline void ToGlMatrix(const Matrix4 &m, float *out) {
	for (int column = 0; column < 4; ++column) {
		for (int row = 0; row < 3; ++row)
			*out++ = m.m[row][column];
		*out++ = column == 3 ? 1.f : 0.f;
	}
}

inline void ToGlMatrix(const Matrix44 &m, float *out) {
	for (int column = 0; column < 4; ++column)
		for (int row = 0; row < 4; ++row)
			*out++ = m.m[row][column];
}

// a x b in GL's layout from a in GL's layout (its columns), b completed with the row 0, 0, 0, 1
// whose zeros add nothing and are not multiplied: the model-view-projection of every draw, four
// rows at a time.
inline void ToGlProductMatrix(const float *a_columns, const Matrix4 &b, float *out) {
	typedef float Column __attribute__((vector_size(16)));
	Column a[4];
	std::memcpy(a, a_columns, sizeof(a));
	for (int column = 0; column < 4; ++column) {
		Column v = a[0] * b.m[0][column] + a[1] * b.m[1][column] + a[2] * b.m[2][column];
		if (column == 3)
			v += a[3];
		std::memcpy(out + 4 * column, &v, sizeof(v));
	}
}

// --- system values ---

// (1 / w, 1 / h, w / h, 1).
inline Vector4 InverseSizeValue(float width, float height) { return {1.f / width, 1.f / height, width / height, 1.f}; }

// (near, far, 1 / (far - near)) with -1 in place of the last when fog is off or far is not
// above 0.
inline Vector3 FogStateValue(bool enabled, float fog_near, float fog_far) {
	return {fog_near, fog_far, enabled && fog_far > 0 ? 1.f / (fog_far - fog_near) : -1.f};
}

// The picking id as a colour: the lowest byte is red.
inline Color PickingIdValue(uint32_t id) { return ColorFromRGBA8(id); }

// --- transformations ---

// The rotation part of a transform with each column normalised.
inline Matrix3 NormalMatrixOf(const Matrix4 &model) { return Matrix3(model).Orthonormalize(); }

// The rotation that takes normals from world to view space: the transpose of the normalised
// rotation of the camera's inverse view.
inline Matrix3 WorldToViewRotation(const Matrix4 &inverse_view) {
	Matrix3 r;
	r.Transposed(Matrix3(inverse_view).Orthonormalize());
	return r;
}

// The inverse of projection x view with the view moved to the origin (its translation set to 0).
inline Matrix44 InverseViewProjectionAtOrigin(const Matrix44 &projection, const Matrix4 &view) {
	Matrix4 at_origin = view;
	at_origin.SetTranslation({0, 0, 0});
	return (projection * at_origin).Inverse();
}

// --- lights ---

// 1, or for a light with a range the linear fade over the last tenth of range + clip distance,
// measured from the view position.
inline float LightFadeFactor(const Matrix4 &light_world, const Matrix4 &view, float range, float clip_distance) {
	if (range <= 0)
		return 1.f;
	const float s = range + clip_distance;
	const Vector3 d3 = light_world.GetColumn(3) - view.GetColumn(3);
	const float d = std::sqrt(d3.x * d3.x + d3.y * d3.y + d3.z * d3.z);
	const float t = (d - 0.9f * s) / (0.1f * s);
	const float w = t < 0 ? 0.f : (t < 1 ? t : 1.f);
	return 1.f - w;
}

// (range, cos(cone), cos(cone + edge), shadow bias).
inline Vector4 LightStateValue(float range, float cone_angle, float edge_angle, float shadow_bias) {
	return {range, std::cos(cone_angle), std::cos(cone_angle + edge_angle), shadow_bias};
}

// The light's position in view space.
inline Vector3 LightViewPosition(const Matrix4 &light_world, const Matrix4 &view) {
	return view.InverseOrthogonal() * light_world.GetColumn(3);
}

// The light's Z axis in view space.
inline Vector3 LightViewDirection(const Matrix4 &light_world, const Matrix4 &view) {
	Matrix3 r;
	r.Transposed(Matrix3(view).Orthonormalize());
	return r * light_world.GetColumn(2);
}

// From the camera's view space to shadow-map space of one slice.
inline Matrix44 ShadowSliceMatrix(const Matrix44 &slice_projection, const Matrix4 &slice_view, const Matrix4 &view) {
	return slice_projection * (slice_view * view);
}

// From the camera's view space to the light's space.
inline Matrix4 ViewToLightMatrix(const Matrix4 &light_world, const Matrix4 &view) {
	return light_world.InverseOrthogonal() * view;
}

} // namespace qn
