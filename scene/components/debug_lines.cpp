/*
 * Turns lists of boxes, spheres, capsules and crosses, and a single perspective frustum, into line
 * segments for the render system. Each shape function sizes a LineBatch for its whole input, adds
 * vertex pairs and draws once at the end, so the number of draw calls does not grow with the list.
 * Capsules take two calls, because their end spheres go through DrawSphereList. Points are passed
 * on untransformed and no state is kept between calls, so the model matrices must already suit the
 * shapes' space.
 */
#include "scene/components/debug_lines.h"

#include "engine/render/render_system.h"
#include "engine/renderer/renderer.h"

#include <cmath>
#include <vector>

namespace qn {

namespace {

// Line vertices in pairs, each with the same colour.
class LineBatch {
public:
	explicit LineBatch(size_t lines) { positions.reserve(lines * 2); }

	void Add(const Vector3 &a, const Vector3 &b) {
		positions.push_back(a);
		positions.push_back(b);
	}
	void Draw(RenderSystem &render_system, const Color &color) {
		// DrawLines gets one colour per vertex but a count of lines: a single box has 24
		// positions, 24 colours and a count of 12.
		const std::vector<Color> colors(positions.size(), color);
		render_system.DrawLines(unsigned(positions.size() / 2), positions.data(), colors.data(), nullptr, nullptr,
			nullptr, 0);
	}

private:
	std::vector<Vector3> positions;
};

// Segments times step must make a full turn (36 * 10 = 360 degrees), or the circles stay open or
// overlap; change both together.
constexpr int kCircleSegments = 36;
constexpr float kCircleStep = 0.17453294f; // 10 degrees

// A rectangle's four edges.
void AddQuad(LineBatch &batch, const Vector3 *corners) {
	for (int i = 0; i < 4; ++i)
		batch.Add(corners[i], corners[(i + 1) % 4]);
}

// The four edges joining the corners of two rectangles.
void AddJoins(LineBatch &batch, const Vector3 *a, const Vector3 *b) {
	for (int i = 0; i < 4; ++i)
		batch.Add(a[i], b[i]);
}

// A zero axis is returned as it is, which avoids dividing by zero.
Vector3 UnitOrSame(const Vector3 &axis) {
	const float length = axis.Len();
	return length > 0.f ? axis * (1.f / length) : axis;
}

} // namespace

void ResetDebugLineSpace(RenderSystem &render_system) {
	if (!render_system.renderer)
		return;
	render_system.renderer->SetModelMatrix(Matrix4::Identity);
	render_system.renderer->SetPreviousModelMatrix(Matrix4::Identity);
}

void DrawMinMaxList(RenderSystem &render_system, size_t count, const MinMax *boxes, const Color &color) {
	LineBatch batch(count * 12);
	for (size_t i = 0; i < count; ++i) {
		Vector3 corners[8];
		boxes[i].GetCorners(corners); // the min.z face, then the max.z face, in the same order
		AddQuad(batch, corners);
		AddQuad(batch, corners + 4);
		AddJoins(batch, corners, corners + 4);
	}
	batch.Draw(render_system, color);
}

void DrawSphereList(RenderSystem &render_system, size_t count, const Vector3 *centers, const float *radii,
	const Color &color) {
	// Three circles of 36 segments make 108 lines, or 216 vertices, per sphere.
	LineBatch batch(count * 3 * kCircleSegments);
	for (size_t i = 0; i < count; ++i) {
		const Vector3 &c = centers[i];
		const float r = radii[i];
		// The planes x = c.x, z = c.z and y = c.y, in that order.
		const auto in_x = [&](float a) { return c + Vector3(0.f, std::cos(a) * r, std::sin(a) * r); };
		const auto in_z = [&](float a) { return c + Vector3(std::cos(a) * r, std::sin(a) * r, 0.f); };
		const auto in_y = [&](float a) { return c + Vector3(std::cos(a) * r, 0.f, std::sin(a) * r); };
		for (int s = 0; s < kCircleSegments; ++s)
			batch.Add(in_x(float(s) * kCircleStep), in_x(float(s + 1) * kCircleStep));
		for (int s = 0; s < kCircleSegments; ++s)
			batch.Add(in_z(float(s) * kCircleStep), in_z(float(s + 1) * kCircleStep));
		for (int s = 0; s < kCircleSegments; ++s)
			batch.Add(in_y(float(s) * kCircleStep), in_y(float(s + 1) * kCircleStep));
	}
	batch.Draw(render_system, color);
}

void DrawCapsuleList(RenderSystem &render_system, size_t count, const Vector3 *centers, const float *radii,
	const float *half_lengths, const Color &color) {
	std::vector<Vector3> ends;
	std::vector<float> end_radii;
	ends.reserve(count * 2);
	end_radii.reserve(count * 2);
	for (size_t i = 0; i < count; ++i) {
		// The half length includes the round cap, so the sphere centre sits one radius short of
		// the tip: half length 2 and radius 0.5 put the centres at -1.5 and +1.5, the tips at -2
		// and +2.
		const Vector3 offset(half_lengths[i] - radii[i], 0.f, 0.f);
		ends.push_back(centers[i] - offset);
		ends.push_back(centers[i] + offset);
		end_radii.push_back(radii[i]);
		end_radii.push_back(radii[i]);
	}
	DrawSphereList(render_system, ends.size(), ends.data(), end_radii.data(), color);

	LineBatch batch(count * 4);
	for (size_t i = 0; i < count; ++i) {
		const float r = radii[i];
		const float reach = half_lengths[i] - r;
		// Y and Z offsets of the side lines, which end on the end spheres' circles in the plane
		// across X.
		const float sides[4][2] = {{0.f, -r}, {-r, 0.f}, {r, 0.f}, {0.f, r}};
		for (const auto &side : sides)
			batch.Add(centers[i] + Vector3(-reach, side[0], side[1]), centers[i] + Vector3(reach, side[0], side[1]));
	}
	batch.Draw(render_system, color);
}

void DrawCrossList(RenderSystem &render_system, size_t count, const Vector3 *positions, float half_size,
	const Color &color) {
	LineBatch batch(count * 3);
	const Vector3 axes[3] = {{half_size, 0.f, 0.f}, {0.f, half_size, 0.f}, {0.f, 0.f, half_size}};
	for (size_t i = 0; i < count; ++i)
		for (const Vector3 &axis : axes)
			batch.Add(positions[i] - axis, positions[i] + axis);
	batch.Draw(render_system, color);
}

void DrawFrustum(RenderSystem &render_system, const Frustum &frustum, const Color &color) {
	if (frustum.kind != Frustum::Perspective)
		return;
	const Matrix4 &w = frustum.world;
	const Vector3 p = w.GetTranslation();
	// Unit axes keep a scale in the world matrix from stretching the frustum.
	const Vector3 x = UnitOrSame(w.GetAxisX());
	const Vector3 y = UnitOrSame(w.GetAxisY());
	const Vector3 z = UnitOrSame(w.GetAxisZ());
	// Half extent per unit of distance, from the full angle in radians: a right angle gives 1, so
	// at distance 10 with an aspect factor of 1 the rectangle reaches 10 to either side.
	const float slope = std::tan(frustum.fov_or_size * 0.5f);
	// Far rectangle, then near rectangle, each corner (-x, -y), (+x, -y), (+x, +y), (-x, +y).
	Vector3 corners[2][4];
	const float distances[2] = {frustum.zfar, frustum.znear};
	for (int plane = 0; plane < 2; ++plane) {
		const float d = distances[plane];
		const float hx = frustum.aspect.x * slope * d;
		const float hy = frustum.aspect.y * slope * d;
		const float signs[4][2] = {{-1.f, -1.f}, {1.f, -1.f}, {1.f, 1.f}, {-1.f, 1.f}};
		for (int k = 0; k < 4; ++k)
			corners[plane][k] = p + x * (signs[k][0] * hx) + y * (signs[k][1] * hy) + z * d;
	}
	LineBatch batch(12);
	AddQuad(batch, corners[0]);
	AddQuad(batch, corners[1]);
	// Both rectangles list their corners in the same order, so equal indices lie on the same side
	// edge.
	AddJoins(batch, corners[0], corners[1]);
	batch.Draw(render_system, color);
}

} // namespace qn
