/*
 * Checks the outlines that Picture builds with AGG and the pixels drawn from them. The geometry
 * tests reach through the picture's renderer to its path_storage and look at the vertices. The
 * last test draws the same fill and stroke once through Picture and once with AGG directly, then
 * compares the two buffers byte by byte. Pictures here are RGBA32 because PathOf casts to the
 * renderer of that format.
 */
#include "picture/picture.h"

#include "picture/detail/agg_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using qn::Picture;
using qn::PictureFormat;

namespace {

using RGBA32Renderer = qn::AGGRenderer<agg::pixfmt_rgba32, PictureFormat::RGBA32, qn::detail::PixelFamily::RGBA>;

// The cast is to a reference, so a picture of another format throws std::bad_cast instead of
// giving a wrong path. The result refers into the picture's renderer and must not outlive it.
agg::path_storage &PathOf(Picture &picture) {
	return dynamic_cast<RGBA32Renderer &>(*picture.renderer).path;
}

struct Vertex {
	double x, y;
	unsigned command;
	bool operator==(const Vertex &o) const { return x == o.x && y == o.y && command == o.command; }
};

// Reading moves a cursor inside the path, so it is rewound first. The stop command ends the loop
// and is not stored, but the end_poly command of a closed polygon is.
std::vector<Vertex> Vertices(agg::path_storage &path) {
	std::vector<Vertex> out;
	path.rewind(0);
	double x, y;
	for (unsigned cmd; !agg::is_stop(cmd = path.vertex(&x, &y));)
		out.push_back({x, y, cmd});
	return out;
}

TEST(PicturePathGeometry, EllipseVertexCountsGrowWithTheRadius) {
	struct Case {
		float rx, ry;
		// Points on the outline, without the closing end_poly command that the size check adds.
		// The number follows the mean radius: 20 and 0 give the same 20 points as 10 and 10.
		unsigned vertices;
	} cases[] = {{10, 10, 20}, {100, 100, 63}, {1, 1, 7}, {0, 0, 2}, {1000, 1000, 199}, {20, 0, 20}};
	for (const auto &c : cases) {
		Picture picture(4, 4, PictureFormat::RGBA32);
		picture.AddEllipse(50, 40, c.rx, c.ry);
		const std::vector<Vertex> v = Vertices(PathOf(picture));
		ASSERT_EQ(v.size(), c.vertices + 1) << c.rx << "," << c.ry;
		EXPECT_TRUE(agg::is_move_to(v[0].command));
		EXPECT_EQ(v[0].x, 50.0 + c.rx);
		EXPECT_EQ(v[0].y, 40.0);
		EXPECT_TRUE(agg::is_end_poly(v.back().command));
		EXPECT_TRUE(agg::is_close(v.back().command));
		EXPECT_TRUE(agg::is_ccw(v.back().command));
	}
	// A circle is an ellipse of equal radii; a second ellipse starts a sub-path of its own.
	Picture picture(4, 4, PictureFormat::RGBA32);
	picture.MoveTo(0, 0);
	picture.LineTo(5, 5);
	picture.AddCircle(10, 10, 10);
	// Two vertices come from MoveTo and LineTo and 21 from the circle, 20 points and its end_poly,
	// so index 2 is the circle's first point.
	const std::vector<Vertex> v = Vertices(PathOf(picture));
	ASSERT_EQ(v.size(), 2u + 21u);
	EXPECT_TRUE(agg::is_move_to(v[2].command));
}

TEST(PicturePathGeometry, ClosePolygonAndRoundedRectangles) {
	Picture picture(4, 4, PictureFormat::RGBA32);
	picture.ClosePolygon();
	EXPECT_EQ(PathOf(picture).total_vertices(), 0u);
	picture.MoveTo(1, 1);
	picture.LineTo(3, 1);
	picture.ClosePolygon();
	// Closing twice adds one command only: two points and one end_poly make 3. Closing the empty
	// path above added none.
	picture.ClosePolygon();
	EXPECT_EQ(PathOf(picture).total_vertices(), 3u);
	picture.DrawPath();
	EXPECT_EQ(PathOf(picture).total_vertices(), 0u);

	// Corners in either order give the same outline; the radius is kept even when it is larger
	// than half the side.
	Picture a(4, 4, PictureFormat::RGBA32), b(4, 4, PictureFormat::RGBA32);
	a.AddRoundedRect(0, 0, 10, 10, 8);
	b.AddRoundedRect(10, 10, 0, 0, 8);
	const std::vector<Vertex> va = Vertices(PathOf(a));
	EXPECT_EQ(va, Vertices(PathOf(b)));
	ASSERT_FALSE(va.empty());
	// The outline starts on the left side, one radius below the corner at y = 0.
	EXPECT_NEAR(va[0].x, 0.0, 1e-9);
	EXPECT_NEAR(va[0].y, 8.0, 1e-9);
	double max_x = 0;
	for (const Vertex &vertex : va)
		max_x = std::max(max_x, vertex.x);
	EXPECT_NEAR(max_x, 10.0, 1e-9);
}

// The shapes drawn through a picture against the same work done with raw AGG.
TEST(PicturePathGeometry, FillAndStrokeMatchRawAgg) {
	struct Case {
		int32_t cap, join, inner;
		float width;
	} cases[] = {{qn::ButtCap, qn::MiterJoin, qn::InnerMiter, 1}, {qn::RoundCap, qn::RoundJoin, qn::InnerRound, 5},
		{qn::SquareCap, qn::BevelJoin, qn::InnerBevel, 3.5f}, {qn::ButtCap, qn::MiterJoinRound, qn::InnerJag, 7}};
	// The star's edges cross each other, so the fill rule has to agree with AGG's too.
	const double star[][2] = {{60, 8}, {72, 48}, {36, 22}, {84, 22}, {48, 48}};
	for (const auto &c : cases) {
		Picture ours(120, 80, PictureFormat::RGBA32);
		ours.Clear({1, 1, 1, 1});
		ours.SetFillColor({0.2f, 0.6f, 0.9f, 0.8f});
		ours.SetPenColor({0.5f, 0.1f, 0.1f, 1});
		ours.SetPenWidth(c.width);
		ours.SetLineCap(c.cap);
		ours.SetLineJoin(c.join);
		ours.SetInnerJoin(c.inner);
		ours.MoveTo(float(star[0][0]), float(star[0][1]));
		for (int i = 1; i < 5; ++i)
			ours.LineTo(float(star[i][0]), float(star[i][1]));
		ours.ClosePolygon();
		// This sub-path stays open, so its stroke has two ends that show the line cap; the closed
		// star and the rectangle have none.
		ours.MoveTo(10, 70);
		ours.LineTo(30, 55);
		ours.LineTo(50, 72);
		ours.AddRoundedRect(90, 50, 112, 74, 6);
		ours.DrawPath();

		Picture raw(120, 80, PictureFormat::RGBA32);
		raw.Clear({1, 1, 1, 1});
		// AGG draws straight into the pixels of raw, using the picture's own stride, so both
		// results can be compared through data.
		agg::rendering_buffer rbuf(raw.GetData(), 120, 80, raw.GetStride());
		agg::pixfmt_rgba32 pixf(rbuf);
		agg::renderer_base<agg::pixfmt_rgba32> base(pixf);
		agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_rgba32>> solid(base);
		agg::rasterizer_scanline_aa<> ras;
		agg::scanline_p8 sl;
		agg::path_storage path;
		path.move_to(star[0][0], star[0][1]);
		for (int i = 1; i < 5; ++i)
			path.line_to(star[i][0], star[i][1]);
		path.close_polygon();
		path.move_to(10, 70);
		path.line_to(30, 55);
		path.line_to(50, 72);
		agg::rounded_rect rect(90, 50, 112, 74, 6);
		path.concat_path(rect);
		// The fill is rendered before the stroke. The other way round, the translucent fill would
		// tint the inner half of the line.
		ras.add_path(path);
		solid.color(agg::rgba8(agg::rgba(0.2f, 0.6f, 0.9f, 0.8f)));
		agg::render_scanlines(ras, sl, solid);
		agg::conv_stroke<agg::path_storage> stroke(path);
		stroke.width(c.width);
		// The cap and join numbers given to Picture are cast to AGG's enums here, so both sides
		// must number them alike.
		stroke.line_cap(agg::line_cap_e(c.cap));
		stroke.line_join(agg::line_join_e(c.join));
		stroke.inner_join(agg::inner_join_e(c.inner));
		ras.add_path(stroke);
		solid.color(agg::rgba8(agg::rgba(0.5f, 0.1f, 0.1f, 1)));
		agg::render_scanlines(ras, sl, solid);

		size_t differing = 0, drawn = 0;
		for (size_t i = 0; i < ours.data.size(); ++i) {
			differing += ours.data[i] != raw.data[i];
			// Counts bytes that are no longer the white background, so that two blank pictures
			// cannot pass as a match.
			drawn += raw.data[i] != 255;
		}
		EXPECT_EQ(differing, 0u) << "cap " << c.cap << " join " << c.join;
		EXPECT_GT(drawn, 1000u);
	}
}

} // namespace
