// Bounds, polygon index, vertex adjacency, the merge mask and the fan measure, and their staying
// inside the arrays of geometries that fail validation.

#include "engine/assets/geometry.h"

#include "tests/support/asset_environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

using qn::Geometry;
using qn::Vector2;
using qn::Vector3;

// Polygons given by their corner lists, over `vertices` positions along x.
Geometry Mesh(const std::vector<std::vector<uint32_t>> &corners, uint32_t vertices, const std::vector<uint8_t> &materials = {}) {
	Geometry g;
	g.AllocateVertex(vertices);
	for (uint32_t v = 0; v < vertices; ++v)
		g.SetVertex(v, Vector3(static_cast<float>(v), 0, 0));
	g.AllocatePolygon(static_cast<uint32_t>(corners.size()));
	for (uint32_t p = 0; p < corners.size(); ++p)
		g.SetPolygon(p, static_cast<uint8_t>(corners[p].size()), materials.empty() ? 0 : materials[p]);
	EXPECT_TRUE(g.AllocatePolygonBinding());
	for (uint32_t p = 0; p < corners.size(); ++p)
		g.SetPolygonBinding(p, corners[p]);
	g.AllocateMaterial(2);
	return g;
}

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

class GeometryTables : public testing::Test {
protected:
	qn_test::AssetEnvironment env;
};

TEST_F(GeometryTables, QuadAndTriangleAdjacency) {
	const Geometry g = Mesh({{0, 1, 2, 3}, {2, 1, 4}}, 6);
	EXPECT_EQ(g.ComputePolygonIndex(), (std::vector<uint32_t>{0, 4}));
	const auto vtp = g.ComputeVertexToPolygon();
	ASSERT_EQ(vtp.size(), 6u);
	EXPECT_EQ(vtp[1].count, 2);
	EXPECT_EQ(vtp[1].polygons, (std::vector<uint32_t>{0, 1}));
	EXPECT_EQ(vtp[1].corners, (std::vector<uint8_t>{1, 1}));
	EXPECT_EQ(vtp[4].polygons, std::vector<uint32_t>{1});
	EXPECT_EQ(vtp[4].corners, std::vector<uint8_t>{2});
	EXPECT_EQ(vtp[5].count, 0); // an isolated vertex

	const auto vtv = g.ComputeVertexToVertex(vtp);
	ASSERT_EQ(vtv.size(), 6u);
	EXPECT_EQ(vtv[2].pairs, (Pairs{{0, 1}, {0, 3}, {1, 2}, {1, 1}}));
	EXPECT_EQ(vtv[2].count, 4);
	EXPECT_EQ(vtv[0].pairs, (Pairs{{0, 3}, {0, 1}}));
	EXPECT_TRUE(vtv[5].pairs.empty());

	std::vector<uint8_t> mask;
	g.ComputeVertexMergeMask(mask, g.ComputePolygonIndex(), vtp, -1);
	EXPECT_EQ(mask, std::vector<uint8_t>(6, 1));

	EXPECT_TRUE(Geometry().ComputeVertexToPolygon().empty());
	EXPECT_TRUE(Geometry().ComputeVertexToVertex({}).empty());
}

TEST_F(GeometryTables, MergeMaskTolerances) {
	const float tolerance = 1.0000001e-5f;
	ASSERT_EQ(tolerance, std::nextafter(1e-5f, 1.0f));
	// Two triangles sharing vertices 1 and 2: slot 1 and slot 5 hold vertex 1.
	const auto base = [] {
		Geometry g = Mesh({{0, 1, 2}, {2, 1, 3}}, 4);
		g.AllocateVertexNormal(6);
		g.AllocateVertexColor(6);
		g.AllocateUVChannels(1, 6);
		return g;
	};
	const struct {
		const char *what;
		float delta;
		uint8_t shared;
	} cases[] = {
		{"uv", 2e-5f, 0},
		{"uv", 5e-6f, 1},
		{"normal", tolerance, 0},
		{"color", tolerance, 1},
		{"color", 2e-5f, 0},
	};
	for (const auto &c : cases) {
		Geometry g = base();
		const std::string what = c.what;
		// Values away from 0 so the difference is taken between two non-trivial floats.
		if (what == "uv") {
			g.uv[0][1] = Vector2(0.25f, 0.25f);
			g.uv[0][4] = Vector2(0.25f + c.delta, 0.25f);
		} else if (what == "normal") {
			g.VertexNormal[4].z = c.delta;
		} else {
			g.VertexColor[4].g = c.delta;
		}
		const auto vtp = g.ComputeVertexToPolygon();
		std::vector<uint8_t> mask;
		g.ComputeVertexMergeMask(mask, g.ComputePolygonIndex(), vtp, -1);
		EXPECT_EQ(mask[1], c.shared) << c.what << " " << c.delta;
		EXPECT_EQ(mask[2], 1) << c.what;
	}
}

TEST_F(GeometryTables, MergeMaskAcrossMaterials) {
	const Geometry g = Mesh({{0, 1, 2}, {2, 1, 3}}, 5, {0, 1});
	const auto vtp = g.ComputeVertexToPolygon();
	for (int material : {0, 1, -1}) {
		std::vector<uint8_t> mask;
		g.ComputeVertexMergeMask(mask, g.ComputePolygonIndex(), vtp, material);
		EXPECT_EQ(mask, (std::vector<uint8_t>{1, 0, 0, 1, 1})) << material;
	}
	std::vector<uint8_t> mask;
	g.ComputeVertexMergeMask(mask, g.ComputePolygonIndex(), vtp, 2);
	EXPECT_EQ(mask, std::vector<uint8_t>(5, 1));
}

TEST_F(GeometryTables, BoxesWholeAndPerBone) {
	Geometry g = Mesh({{0, 1, 2}}, 3);
	g.SetVertex(1, Vector3(-2, 5, 1));
	g.SetVertex(2, Vector3(4, -1, 0.5f));
	const qn::MinMax box = g.ComputeMinMax();
	EXPECT_EQ(box.min, Vector3(-2, -1, 0));
	EXPECT_EQ(box.max, Vector3(4, 5, 1));
	EXPECT_EQ(qn::ComputeMinMax({}).max, Vector3());
	qn::Matrix4 shift;
	shift.SetTranslation(Vector3(10, 0, 0));
	EXPECT_EQ(qn::ComputeMinMax(g.Vertex, shift).min, Vector3(8, -1, 0));

	g.VertexSkin.resize(3);
	std::vector<qn::MinMax> boxes(1, qn::MinMax(Vector3(9, 9, 9), Vector3(9, 9, 9)));
	EXPECT_FALSE(g.ComputeBoneMinMax(boxes)); // skins but no bind poses
	EXPECT_EQ(boxes.size(), 1u);
	EXPECT_EQ(boxes[0].min, Vector3(9, 9, 9));

	g.AllocateBone(3);
	g.VertexSkin[0] = {{255, 0, 0, 0}, {0, 0, 0, 0}};
	g.VertexSkin[1] = {{128, 127, 0, 0}, {0, 1, 0, 0}};
	g.VertexSkin[2] = {{0, 0, 0, 0}, {2, 2, 2, 2}}; // no weight: in no box
	ASSERT_TRUE(g.ComputeBoneMinMax(boxes));
	ASSERT_EQ(boxes.size(), 3u);
	EXPECT_EQ(boxes[0].min, Vector3(-2, 0, 0));
	EXPECT_EQ(boxes[0].max, Vector3(0, 5, 1));
	EXPECT_EQ(boxes[1].min, Vector3(-2, 5, 1));
	EXPECT_EQ(boxes[2].max, Vector3());
}

TEST_F(GeometryTables, FanMeasure) {
	Geometry g = Mesh({{0, 1, 2}, {0, 1}}, 3);
	g.SetVertex(0, Vector3(0, 0, 0));
	g.SetVertex(1, Vector3(3, 0, 0));
	g.SetVertex(2, Vector3(3, 4, 0));
	EXPECT_EQ(g.ComputePolygonFanMeasure(0), 6.0f);
	EXPECT_EQ(g.ComputePolygonFanMeasure(1), 0.0f);
	EXPECT_EQ(g.ComputePolygonFanMeasure(2), 0.0f);
}

// Every table on geometries that fail Validate: the calls stay inside the arrays (ASan watches)
// and leave out what they cannot resolve.
TEST_F(GeometryTables, InvalidGeometriesStayInBounds) {
	Geometry far_vertex = Mesh({{0, 1, 9}, {3, 2, 1}}, 4);
	far_vertex.VertexNormal.resize(2);  // wrong per-slot lengths
	far_vertex.uv[3].resize(5);
	far_vertex.VertexSkin.resize(2);    // fewer skins than vertices
	far_vertex.VertexSkin[1] = {{255, 0, 0, 0}, {40, 0, 0, 0}}; // bone past the bind poses
	far_vertex.AllocateBone(1);

	Geometry short_binding = Mesh({{0, 1, 2}, {2, 1, 3}}, 4);
	short_binding.PrimitiveBinding.resize(4);
	short_binding.RepointPolygonBindings();

	EXPECT_FALSE(far_vertex.Validate());
	env.TakeLog();
	for (Geometry *g : {&far_vertex, &short_binding}) {
		const auto vtp = g->ComputeVertexToPolygon();
		ASSERT_EQ(vtp.size(), 4u);
		const auto vtv = g->ComputeVertexToVertex(vtp);
		std::vector<uint8_t> mask;
		g->ComputeVertexMergeMask(mask, g->ComputePolygonIndex(), vtp, -1);
		EXPECT_EQ(mask.size(), 4u);
		std::vector<qn::MinMax> boxes;
		g->ComputeBoneMinMax(boxes);
		for (uint32_t p = 0; p < 3; ++p)
			g->ComputePolygonFanMeasure(p);
		// Tables made from another geometry must not lead the merge mask astray either.
		g->ComputeVertexMergeMask(mask, {}, Mesh({{0, 1, 2, 3}}, 4).ComputeVertexToPolygon(), -1);
		g->ComputeVertexToVertex(std::vector<qn::VertexToPolygon>(9));
	}
	const auto vtp = far_vertex.ComputeVertexToPolygon();
	EXPECT_EQ(vtp[2].polygons, (std::vector<uint32_t>{1})); // vertex 9 is left out, vertex 2 kept
	EXPECT_EQ(far_vertex.ComputePolygonFanMeasure(0), 0.5f); // vertex 9 counts as the origin
	std::vector<uint8_t> mask;
	far_vertex.ComputeVertexMergeMask(mask, far_vertex.ComputePolygonIndex(), vtp, -1);
	EXPECT_EQ(mask[1], 0); // its slots lie past the short normal array: not shareable
	EXPECT_EQ(short_binding.ComputeVertexToPolygon()[3].count, 0);
}

TEST_F(GeometryTables, HeavilySharedVertexIsCutAtTheRecordLimits) {
	// 2000 triangles fanned around vertex 0: 4000 distinct neighbour corners exceed the 1024 list.
	std::vector<std::vector<uint32_t>> fan;
	for (uint32_t i = 0; i < 2000; ++i)
		fan.push_back({0, 1 + i, 2 + i});
	const Geometry g = Mesh(fan, 2002);
	const auto vtp = g.ComputeVertexToPolygon();
	EXPECT_EQ(vtp[0].count, 2000);
	const auto vtv = g.ComputeVertexToVertex(vtp);
	EXPECT_EQ(vtv[0].count, 1024);
	EXPECT_EQ(vtv[0].pairs.size(), 1024u);
	EXPECT_EQ(vtv[0].pairs.back(), (std::pair<uint32_t, uint32_t>(1999, 1)));
	const auto log = env.TakeLog();
	EXPECT_EQ(log.size(), 4000u - 1024u);
	EXPECT_EQ(log.front(), "error: Temporary list exceeded, vertex to vertex LUT corrupted");

	// More uses than a 16-bit count holds.
	Geometry crowded;
	crowded.AllocateVertex(1);
	crowded.AllocatePolygon(300);
	for (uint32_t p = 0; p < 300; ++p)
		crowded.SetPolygon(p, 255, 0);
	ASSERT_TRUE(crowded.AllocatePolygonBinding()); // all corners name vertex 0: 76500 uses
	const auto uses = crowded.ComputeVertexToPolygon();
	EXPECT_EQ(uses[0].count, 65535);
	EXPECT_EQ(uses[0].polygons.size(), 65535u);
	EXPECT_EQ(uses[0].polygons.back(), 65534u / 255u);
}

} // namespace
