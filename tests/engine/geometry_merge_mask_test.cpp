// The merge rule of vertices seen from many corners: every pair of corners is held to the
// tolerance (it is not transitive), NaN values never merge, and identical values always do.

#include "engine/assets/geometry.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using qn::Geometry;
using qn::Vector3;

// Three triangles fanned around vertex 0, which sits at slots 0, 3 and 6.
Geometry Fan(const float (&normal_x)[3]) {
	Geometry g;
	g.AllocateVertex(5);
	g.AllocatePolygon(3);
	for (uint32_t p = 0; p < 3; ++p)
		g.SetPolygon(p, 3, 0);
	EXPECT_TRUE(g.AllocatePolygonBinding());
	for (uint32_t p = 0; p < 3; ++p)
		g.SetPolygonBinding(p, {0, p + 1, p + 2});
	g.AllocateVertexNormal(9);
	for (uint32_t s = 0; s < 9; ++s)
		g.SetVertexNormal(s, Vector3(0.5f, 0.f, 1.f));
	for (uint32_t p = 0; p < 3; ++p)
		g.VertexNormal[3 * p].x = normal_x[p];
	g.AllocateMaterial(1);
	return g;
}

TEST(GeometryMergeMask, EveryPairOfCornersIsHeldToTheTolerance) {
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const struct {
		const char *what;
		float x[3];
		uint8_t shared;
	} cases[] = {
		{"identical", {0.5f, 0.5f, 0.5f}, 1},
		{"all within the tolerance of each other", {0.5f, 0.500004f, 0.500008f}, 1},
		{"near neighbours, far ends first and last", {0.5f, 0.500006f, 0.500012f}, 0},
		{"near neighbours, far ends first and second", {0.5f, 0.500012f, 0.500006f}, 0},
		{"near neighbours, far ends second and last", {0.500006f, 0.5f, 0.500012f}, 0},
		{"NaN everywhere", {nan, nan, nan}, 0},
		{"one NaN", {0.5f, nan, 0.5f}, 0},
	};
	for (const auto &c : cases) {
		const Geometry g = Fan(c.x);
		const auto vtp = g.ComputeVertexToPolygon();
		for (int material : {-1, 0}) {
			std::vector<uint8_t> mask;
			g.ComputeVertexMergeMask(mask, g.ComputePolygonIndex(), vtp, material);
			EXPECT_EQ(mask[0], c.shared) << c.what << " " << material;
			EXPECT_EQ(mask[2], 1) << c.what;
		}
	}
}

} // namespace

namespace {

// The flat use table lists what the per-vertex records list, and the mask made from either is
// the same, also on geometries that fail validation.
TEST(GeometryMergeMask, FlatUseTableGivesTheSameUsesAndMask) {
	const float spread[3] = {0.5f, 0.500006f, 0.500012f};
	std::vector<Geometry> geometries;
	geometries.push_back(Fan(spread));
	Geometry two_materials = Fan(spread);
	two_materials.SetPolygonMaterial(1, 1);
	two_materials.AllocateMaterial(2);
	geometries.push_back(two_materials);
	Geometry bad_index = Fan(spread);
	bad_index.PrimitiveBinding[4] = 77; // past the vertices
	geometries.push_back(bad_index);
	Geometry short_binding = Fan(spread);
	short_binding.PrimitiveBinding.resize(7); // the last polygon runs past the end
	short_binding.RepointPolygonBindings();
	geometries.push_back(short_binding);
	Geometry repeated_corner = Fan(spread);
	repeated_corner.PrimitiveBinding[1] = 0; // vertex 0 twice in one polygon
	geometries.push_back(repeated_corner);
	geometries.push_back(Geometry());

	for (size_t i = 0; i < geometries.size(); ++i) {
		const Geometry &g = geometries[i];
		const auto vtp = g.ComputeVertexToPolygon();
		const qn::VertexUseTable table = g.ComputeVertexUseTable();
		ASSERT_EQ(table.first.empty() ? 0 : table.first.size() - 1, vtp.size()) << i;
		for (size_t v = 0; v < vtp.size(); ++v)
			EXPECT_EQ(std::vector<uint32_t>(table.polygons.begin() + table.first[v],
						  table.polygons.begin() + table.first[v + 1]),
				std::vector<uint32_t>(vtp[v].polygons.begin(), vtp[v].polygons.begin() + vtp[v].count))
				<< i << " vertex " << v;
		const std::vector<uint32_t> polygon_index = g.ComputePolygonIndex();
		for (int material : {-1, 0, 1}) {
			std::vector<uint8_t> from_records, from_table;
			g.ComputeVertexMergeMask(from_records, polygon_index, vtp, material);
			g.ComputeVertexMergeMask(from_table, polygon_index, table, material);
			EXPECT_EQ(from_records, from_table) << i << " material " << material;
		}
	}
}

} // namespace
