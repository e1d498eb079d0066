// The debug line shapes, read back from the vertices the render system's immediate lines
// uploaded to the recording back-end.

#include "scene/components/debug_lines.h"
#include "tests/support/render_system_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace qn_test;
using qn::Color;
using qn::MinMax;
using qn::Vector3;

namespace {

struct Line {
	Vector3 a;
	Vector3 b;
};

// One line draw: its segments and the colour bytes of each vertex.
struct LineDraw {
	std::vector<Line> lines;
	std::vector<std::vector<uint8_t>> colours;
};

// Keeps the vertices of every line draw: the immediate lines upload consecutive vertices and
// draw them without gaps.
class LineCapturingRenderer : public RenderSystemRenderer {
public:
	void SetVertexSource(const qn::GpuBuffer &buffer, const qn::VertexLayout &layout) override {
		vertices = &static_cast<const RecordingBuffer &>(buffer);
		RenderSystemRenderer::SetVertexSource(buffer, layout);
	}
	void DrawElements(qn::GpuPrimitiveType primitive, uint32_t count, qn::IndexType type, uint32_t first) override {
		RenderSystemRenderer::DrawElements(primitive, count, type, first);
		if (primitive != qn::GpuPrimitiveLines || !vertices)
			return;
		LineDraw &draw = draws.emplace_back();
		for (uint32_t v = 0; v < count; ++v) {
			const uint8_t *at = vertices->data.data() + size_t(v) * 20;
			float xyz[3];
			std::memcpy(xyz, at, 12);
			if (v % 2 == 0)
				draw.lines.push_back({Vector3(xyz[0], xyz[1], xyz[2]), Vector3()});
			else
				draw.lines.back().b = Vector3(xyz[0], xyz[1], xyz[2]);
			draw.colours.emplace_back(at + 12, at + 16);
		}
	}

	const RecordingBuffer *vertices = nullptr;
	std::vector<LineDraw> draws;
};

class DebugLines : public testing::Test {
protected:
	void SetUp() override {
		e.renderer = renderer;
		renderer->Open();
		e.render_system.renderer = renderer;
		e.render_system.Initialize(renderer, false);
		renderer->ClearCalls();
		renderer->draws.clear();
	}

	// The number of lines of each draw made so far.
	std::vector<size_t> LineCounts() const {
		std::vector<size_t> counts;
		for (const LineDraw &draw : renderer->draws)
			counts.push_back(draw.lines.size());
		return counts;
	}
	void ExpectColour(const LineDraw &draw, const std::vector<uint8_t> &rgba) const {
		for (size_t v = 0; v < draw.colours.size(); ++v)
			ASSERT_EQ(draw.colours[v], rgba) << "vertex " << v;
	}

	// The back-end's objects must go before the environment that tracks them.
	RenderSystemEnvironment e;
	std::shared_ptr<LineCapturingRenderer> renderer = std::make_shared<LineCapturingRenderer>();
};

bool Near(const Vector3 &a, const Vector3 &b, float tolerance = 1e-4f) { return (a - b).Len() <= tolerance; }

// Whether `lines` holds the segment a-b, either way round.
bool HasSegment(const std::vector<Line> &lines, const Vector3 &a, const Vector3 &b, float tolerance = 1e-4f) {
	for (const Line &l : lines)
		if ((Near(l.a, a, tolerance) && Near(l.b, b, tolerance)) || (Near(l.a, b, tolerance) && Near(l.b, a, tolerance)))
			return true;
	return false;
}

} // namespace

TEST_F(DebugLines, BoxesDrawTheirTwelveEdgesInOneCall) {
	const MinMax boxes[2] = {MinMax(Vector3(0, 0, 0), Vector3(1, 2, 3)), MinMax(Vector3(-5, -5, -5), Vector3(-4, -4, -4))};
	qn::DrawMinMaxList(e.render_system, 2, boxes, Color(1, 1, 0, 1));
	ASSERT_EQ(LineCounts(), std::vector<size_t>{24});
	const auto &lines = renderer->draws[0].lines;
	ExpectColour(renderer->draws[0], {255, 255, 0, 255});
	for (int b = 0; b < 2; ++b) {
		Vector3 corners[8];
		boxes[b].GetCorners(corners);
		// Every edge joins two corners that differ on one axis only.
		for (int i = 0; i < 8; ++i)
			for (int j = i + 1; j < 8; ++j) {
				const Vector3 d = corners[i] - corners[j];
				const int differing = (d.x != 0) + (d.y != 0) + (d.z != 0);
				if (differing == 1) {
					EXPECT_TRUE(HasSegment(lines, corners[i], corners[j])) << "box " << b << " edge " << i << "-" << j;
				}
			}
	}
}

TEST_F(DebugLines, SpheresDrawThreeCirclesOf36SegmentsThroughTheirCentre) {
	const Vector3 centres[2] = {{1, 2, 3}, {-10, 0, 0}};
	const float radii[2] = {2.f, 0.5f};
	qn::DrawSphereList(e.render_system, 2, centres, radii, Color(0, 0, 1, 1));
	ASSERT_EQ(LineCounts(), std::vector<size_t>{216});
	ExpectColour(renderer->draws[0], {0, 0, 255, 255});
	const auto &lines = renderer->draws[0].lines;
	for (int s = 0; s < 2; ++s) {
		const Vector3 &c = centres[s];
		for (int circle = 0; circle < 3; ++circle) {
			const size_t first = size_t(s) * 108 + size_t(circle) * 36;
			for (size_t k = first; k < first + 36; ++k) {
				// On the sphere, in the plane through the centre named by the circle, and closed.
				for (const Vector3 &p : {lines[k].a, lines[k].b}) {
					EXPECT_NEAR((p - c).Len(), radii[s], 1e-4f);
					const float off_plane = circle == 0 ? p.x - c.x : circle == 1 ? p.z - c.z : p.y - c.y;
					EXPECT_NEAR(off_plane, 0.f, 1e-5f) << "sphere " << s << " circle " << circle;
				}
				const size_t next = k + 1 < first + 36 ? k + 1 : first;
				EXPECT_TRUE(Near(lines[k].b, lines[next].a)) << k;
				// 10 degrees each: a chord of 2 r sin 5 degrees.
				EXPECT_NEAR((lines[k].b - lines[k].a).Len(), 2.f * radii[s] * std::sin(0.0872665f), 1e-4f);
			}
			// Starting at angle 0: the first point lies along the circle's first axis.
			const Vector3 start = lines[first].a;
			const Vector3 axis0 = circle == 0 ? Vector3(0, 1, 0) : Vector3(1, 0, 0);
			EXPECT_TRUE(Near(start, c + axis0 * radii[s])) << "circle " << circle;
		}
	}
}

TEST_F(DebugLines, CapsulesDrawTheirEndSpheresThenFourSideLines) {
	const Vector3 centres[2] = {{0, 0, 0}, {10, 5, 0}};
	const float radii[2] = {1.f, 0.5f};
	const float half_lengths[2] = {3.f, 0.5f};
	qn::DrawCapsuleList(e.render_system, 2, centres, radii, half_lengths, Color(1, 0, 0, 1));
	// One sphere call for all four end spheres, then one call for the sides.
	ASSERT_EQ(LineCounts(), (std::vector<size_t>{4 * 108, 8}));
	ExpectColour(renderer->draws[0], {255, 0, 0, 255});
	ExpectColour(renderer->draws[1], {255, 0, 0, 255});

	// The end spheres sit at the centre +- (half length - radius) on x, with the capsule's radius:
	// the same lines as a sphere call for them.
	const Vector3 ends[4] = {{-2, 0, 0}, {2, 0, 0}, {10, 5, 0}, {10, 5, 0}};
	const float end_radii[4] = {1.f, 1.f, 0.5f, 0.5f};
	qn::DrawSphereList(e.render_system, 4, ends, end_radii, Color(1, 0, 0, 1));
	ASSERT_EQ(renderer->draws.size(), 3u);
	for (size_t i = 0; i < 4 * 108; ++i)
		ASSERT_TRUE(Near(renderer->draws[0].lines[i].a, renderer->draws[2].lines[i].a) &&
			Near(renderer->draws[0].lines[i].b, renderer->draws[2].lines[i].b))
			<< i;

	const auto &lines = renderer->draws[1].lines;
	const struct {
		Vector3 from, to;
	} expected[8] = {
		{{-2, 0, -1}, {2, 0, -1}}, {{-2, -1, 0}, {2, -1, 0}}, {{-2, 1, 0}, {2, 1, 0}}, {{-2, 0, 1}, {2, 0, 1}},
		// Half length equal to the radius: a sphere, its side lines of no length.
		{{10, 5, -0.5f}, {10, 5, -0.5f}}, {{10, 4.5f, 0}, {10, 4.5f, 0}}, {{10, 5.5f, 0}, {10, 5.5f, 0}},
		{{10, 5, 0.5f}, {10, 5, 0.5f}},
	};
	for (int i = 0; i < 8; ++i) {
		EXPECT_TRUE(Near(lines[size_t(i)].a, expected[i].from)) << i;
		EXPECT_TRUE(Near(lines[size_t(i)].b, expected[i].to)) << i;
	}
}

TEST_F(DebugLines, CrossesDrawThreeAxisSegments) {
	const Vector3 positions[2] = {{1, 2, 3}, {0, 0, 0}};
	qn::DrawCrossList(e.render_system, 2, positions, 0.5f, Color(0, 1, 0, 1));
	ASSERT_EQ(LineCounts(), std::vector<size_t>{6});
	ExpectColour(renderer->draws[0], {0, 255, 0, 255});
	const auto &lines = renderer->draws[0].lines;
	for (int p = 0; p < 2; ++p) {
		const Vector3 &at = positions[p];
		EXPECT_TRUE(HasSegment(lines, at - Vector3(0.5f, 0, 0), at + Vector3(0.5f, 0, 0)));
		EXPECT_TRUE(HasSegment(lines, at - Vector3(0, 0.5f, 0), at + Vector3(0, 0.5f, 0)));
		EXPECT_TRUE(HasSegment(lines, at - Vector3(0, 0, 0.5f), at + Vector3(0, 0, 0.5f)));
	}
}

TEST_F(DebugLines, APerspectiveFrustumDrawsTwelveEdgesBetweenItsNearAndFarCorners) {
	const qn::Matrix4 world =
		qn::Matrix4::TransformationMatrix(Vector3(3, 4, 5), Vector3(0.2f, 0.5f, 0.f), Vector3(1, 1, 1));
	const qn::Frustum frustum = qn::MakePerspectiveFrustum(1.f, 10.f, 1.0f, qn::Vector2(1.5f, 1.f), world);
	qn::DrawFrustum(e.render_system, frustum, Color(1, 1, 1, 1));
	ASSERT_EQ(LineCounts(), std::vector<size_t>{12});
	const auto lines = renderer->draws[0].lines;
	// The corners of the volume as the frustum itself gives them: near then far, each in turn
	// around the rectangle.
	Vector3 c[8];
	qn::GetFrustumPoints(frustum, c);
	for (int i = 0; i < 4; ++i) {
		EXPECT_TRUE(HasSegment(lines, c[i], c[(i + 1) % 4], 1e-3f)) << "near edge " << i;
		EXPECT_TRUE(HasSegment(lines, c[4 + i], c[4 + (i + 1) % 4], 1e-3f)) << "far edge " << i;
		EXPECT_TRUE(HasSegment(lines, c[i], c[4 + i], 1e-3f)) << "side edge " << i;
	}

	// A scaled world matrix draws the same volume: its axes are taken at unit length.
	const qn::Frustum scaled = qn::MakePerspectiveFrustum(1.f, 10.f, 1.0f, qn::Vector2(1.5f, 1.f),
		qn::Matrix4::TransformationMatrix(Vector3(3, 4, 5), Vector3(0.2f, 0.5f, 0.f), Vector3(2, 3, 4)));
	qn::DrawFrustum(e.render_system, scaled, Color(1, 1, 1, 1));
	ASSERT_EQ(LineCounts(), (std::vector<size_t>{12, 12}));
	const auto &same = renderer->draws[1].lines;
	for (size_t i = 0; i < 12; ++i)
		EXPECT_TRUE(Near(same[i].a, lines[i].a, 1e-3f) && Near(same[i].b, lines[i].b, 1e-3f)) << i;
}

TEST_F(DebugLines, AFrustumWithAZeroAxisStaysFlatAlongIt) {
	// The X axis of no length is kept as it is: the volume collapses onto the plane x = 7.
	const qn::Matrix4 world =
		qn::Matrix4::TransformationMatrix(Vector3(7, 0, 0), Vector3(0, 0, 0), Vector3(0, 1, 1));
	qn::DrawFrustum(e.render_system, qn::MakePerspectiveFrustum(1.f, 10.f, 1.0f, qn::Vector2(1.f, 1.f), world),
		Color(1, 1, 1, 1));
	ASSERT_EQ(LineCounts(), std::vector<size_t>{12});
	float far_half_height = 0.f;
	for (const Line &l : renderer->draws[0].lines)
		for (const Vector3 &p : {l.a, l.b}) {
			EXPECT_EQ(p.x, 7.f);
			far_half_height = std::max(far_half_height, std::fabs(p.y));
		}
	EXPECT_NEAR(far_half_height, 10.f * std::tan(0.5f), 1e-4f);
}

TEST_F(DebugLines, AnOrthographicFrustumDrawsNothing) {
	const qn::Frustum frustum = qn::MakeOrthographicFrustum(1.f, 10.f, 5.f, qn::Vector2(1.f, 1.f), qn::Matrix4::Identity);
	qn::DrawFrustum(e.render_system, frustum, Color(1, 1, 1, 1));
	EXPECT_TRUE(renderer->draws.empty());
	EXPECT_TRUE(renderer->GetCallNames().empty());
}
