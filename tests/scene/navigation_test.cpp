// Navigation meshes built from small hand-made geometries, and path queries on them: paths on
// one polygon, through a doorway, towards an island out of reach and from far off the mesh;
// layers that fail and the ones built beside them; broken and enormous geometries refused; the
// component's deferred geometry.

#include "scene/graph/scene.h"
#include "scene/navigation/navigation.h"
#include "tests/support/log_capture.h"
#include "tests/support/navigation_floors.h"
#include "tests/support/scene_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace qn_test;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const char *const kHeightFieldError = "error: Navigation: Could not create solid height field.";

// A layer for agents of radius 0.3 and height 1.8 on slopes up to 45 degrees.
const qn::NavigationLayer kPerson{0.3f, 1.8f, 45.f};

std::string Describe(const std::vector<qn::Vector3> &path) {
	std::ostringstream text;
	for (const auto &p : path)
		text << '(' << p.x << ", " << p.y << ", " << p.z << ") ";
	return text.str();
}

// The navigation component holding `geometry` built for `layers`, and the log of the build.
struct Built {
	Built(const qn::Geometry &geometry, const std::vector<qn::NavigationLayer> &layers) {
		log = log_lines(capture_log([&] { navigation->SetGeometry(qn::CreateNavigationGeometry(geometry, layers)); }));
	}
	bool Layer(unsigned layer) const {
		const auto &meshes = navigation->GetGeometry()->meshes;
		return layer < meshes.size() && meshes[layer].mesh && meshes[layer].query;
	}
	// FindPath with its log.
	bool Find(const qn::Vector3 &from, const qn::Vector3 &to, std::vector<qn::Vector3> &path, unsigned layer = 0) {
		bool found = false;
		query_log = log_lines(capture_log([&] { found = navigation->FindPath(from, to, path, layer); }));
		return found;
	}

	std::shared_ptr<qn::Navigation> navigation = std::make_shared<qn::Navigation>();
	std::vector<std::string> log, query_log;
};

void ExpectNear(const qn::Vector3 &actual, const qn::Vector3 &expected, float tolerance) {
	EXPECT_NEAR(actual.x, expected.x, tolerance);
	EXPECT_NEAR(actual.y, expected.y, tolerance);
	EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(Navigation, DefaultLayerIsRadiusHeightSlope) {
	const qn::NavigationLayer layer;
	EXPECT_EQ(layer.radius, 0.6f);
	EXPECT_EQ(layer.height, 0.5f);
	EXPECT_EQ(layer.slope, 0.6f);
}

TEST(Navigation, ComponentIsNamedNavigationAndHoldsNoGeometryAtFirst) {
	const auto navigation = std::make_shared<qn::Navigation>();
	EXPECT_EQ(navigation->GetTypeName(), "Navigation");
	EXPECT_EQ(navigation->GetAspect(), "Navigation");
	EXPECT_EQ(navigation->GetGeometry(), nullptr);
	EXPECT_EQ(navigation->GetSharedPtr(), navigation);
}

TEST(Navigation, GeometryKeepsLayersInOrderWithBoundsAndOneMeshEach) {
	const std::vector<qn::NavigationLayer> layers = {kPerson, qn::NavigationLayer{}, {1.f, 2.f, 30.f}};
	const auto built = qn::CreateNavigationGeometry(FlatFloor(), layers);
	ASSERT_EQ(built->layers.size(), 3u);
	ASSERT_EQ(built->meshes.size(), 3u);
	for (size_t i = 0; i < layers.size(); ++i) {
		EXPECT_EQ(built->layers[i].radius, layers[i].radius);
		EXPECT_EQ(built->layers[i].height, layers[i].height);
		EXPECT_EQ(built->layers[i].slope, layers[i].slope);
		EXPECT_TRUE(built->meshes[i].mesh && built->meshes[i].query) << "layer " << i;
	}
	EXPECT_EQ(built->bounds, qn::MinMax({0.f, 0.f, 0.f}, {10.f, 0.f, 10.f}));
	const auto none = qn::CreateNavigationGeometry(FlatFloor(), {});
	EXPECT_TRUE(none->layers.empty() && none->meshes.empty());
}

// Two points on one polygon: the path is the two points themselves, on triangle and quad floors.
TEST(Navigation, PointsOnOnePolygonGiveThemselves) {
	for (const bool quad : {false, true}) {
		Built built(FlatFloor(10.f, quad), {kPerson});
		ASSERT_TRUE(built.Layer(0)) << "quad " << quad;
		EXPECT_TRUE(built.log.empty());
		const qn::Vector3 from(2.f, 0.f, 3.f), to(7.f, 0.f, 6.f);
		std::vector<qn::Vector3> path = {{9.f, 9.f, 9.f}};
		ASSERT_TRUE(built.Find(from, to, path));
		ASSERT_EQ(path.size(), 2u) << Describe(path);
		ExpectNear(path[0], from, 1e-4f);
		ExpectNear(path[1], to, 1e-4f);
	}
}

// The wall splits the floor; the path bends at the doorway's jambs, on the near side of the
// doorway's lower edge, and crosses the wall only between them.
TEST(Navigation, PathThroughDoorwayBendsAtItsEdges) {
	Built built(DoorwayFloor(), {kPerson});
	ASSERT_TRUE(built.Layer(0));
	const qn::Vector3 from(2.f, 0.f, 1.f), to(8.f, 0.f, 1.f);
	std::vector<qn::Vector3> path;
	ASSERT_TRUE(built.Find(from, to, path));
	ASSERT_GE(path.size(), 4u) << Describe(path);
	ExpectNear(path.front(), from, 1e-3f);
	ExpectNear(path.back(), to, 1e-3f);
	// Within reach of the jamb: its corner, pushed off by the agent radius and a cell or two.
	const float reach = kPerson.radius + 0.7f;
	bool near_left = false, near_right = false;
	for (size_t i = 1; i + 1 < path.size(); ++i) {
		const qn::Vector3 &p = path[i];
		near_left |= std::hypot(p.x - kWallX0, p.z - kDoorwayZ0) < reach;
		near_right |= std::hypot(p.x - kWallX1, p.z - kDoorwayZ0) < reach;
	}
	EXPECT_TRUE(near_left && near_right) << Describe(path);
	// Every segment that crosses the wall's middle does so inside the doorway.
	for (size_t i = 0; i + 1 < path.size(); ++i) {
		const qn::Vector3 &a = path[i], &b = path[i + 1];
		if ((a.x - 5.f) * (b.x - 5.f) < 0.f) {
			const float z = a.z + (b.z - a.z) * (5.f - a.x) / (b.x - a.x);
			EXPECT_GT(z, kDoorwayZ0) << Describe(path);
			EXPECT_LT(z, kDoorwayZ1) << Describe(path);
		}
	}
}

// The benchmark's floor: six by six rooms. A path from corner room to corner room crosses every
// wall line it meets inside a doorway, the middle 2 of a room's side.
TEST(Navigation, PathAcrossRoomsCrossesWallsOnlyInDoorways) {
	Built built(RoomsFloor(60.f, 10.f), {kPerson});
	ASSERT_TRUE(built.Layer(0));
	const qn::Vector3 from(3.f, 0.f, 4.f), to(56.f, 0.f, 53.f);
	std::vector<qn::Vector3> path;
	ASSERT_TRUE(built.Find(from, to, path));
	ASSERT_GE(path.size(), 3u) << Describe(path);
	ExpectNear(path.front(), from, 1e-3f);
	ExpectNear(path.back(), to, 1e-3f);
	// Where a segment crosses a wall line (x or z a multiple of 10), the other coordinate lies in
	// a doorway: within 1 of a room side's middle.
	auto in_doorway = [](float along) { return std::fabs(std::fmod(along, 10.f) - 5.f) < 1.f; };
	for (size_t i = 0; i + 1 < path.size(); ++i) {
		const qn::Vector3 &a = path[i], &b = path[i + 1];
		for (float line = 10.f; line < 60.f; line += 10.f) {
			if ((a.x - line) * (b.x - line) < 0.f) {
				EXPECT_TRUE(in_doorway(a.z + (b.z - a.z) * (line - a.x) / (b.x - a.x))) << Describe(path);
			}
			if ((a.z - line) * (b.z - line) < 0.f) {
				EXPECT_TRUE(in_doorway(a.x + (b.x - a.x) * (line - a.z) / (b.z - a.z))) << Describe(path);
			}
		}
	}
}

// Off the mesh by more than the search extents (2, 4, 2): an empty path and true, at either end.
TEST(Navigation, PointFarFromEveryPolygonGivesEmptyPath) {
	Built built(FlatFloor(), {kPerson});
	ASSERT_TRUE(built.Layer(0));
	const qn::Vector3 on(5.f, 0.f, 5.f);
	const qn::Vector3 offs[] = {{5.f, 0.f, 13.f}, {5.f, 5.5f, 5.f}, {-3.f, 0.f, 5.f}};
	for (const qn::Vector3 &off : offs) {
		std::vector<qn::Vector3> path = {{1.f, 1.f, 1.f}};
		EXPECT_TRUE(built.Find(on, off, path));
		EXPECT_TRUE(path.empty()) << Describe(path);
		path = {{1.f, 1.f, 1.f}};
		EXPECT_TRUE(built.Find(off, on, path));
		EXPECT_TRUE(path.empty()) << Describe(path);
	}
	// Within the extents of the floor's edge, the ends are found.
	std::vector<qn::Vector3> path;
	EXPECT_TRUE(built.Find(on, {5.f, 0.f, 11.f}, path));
	EXPECT_FALSE(path.empty());
}

// The island holds `to` but no polygon of the floor reaches it: the path ends on the floor's
// edge, at its point closest to `to`.
TEST(Navigation, UnreachablePointGivesPathToClosestReachablePoint) {
	Built built(FloorAndIsland(), {kPerson});
	ASSERT_TRUE(built.Layer(0));
	const qn::Vector3 from(2.f, 0.f, 3.f), to(25.f, 0.f, 7.f);
	std::vector<qn::Vector3> path;
	ASSERT_TRUE(built.Find(from, to, path));
	ASSERT_GE(path.size(), 2u) << Describe(path);
	ExpectNear(path.front(), from, 1e-3f);
	// The floor's edge at x = 10, eroded by the agent's radius (one 0.3 cell).
	EXPECT_NEAR(path.back().x, 10.f - kPerson.radius, 0.31f) << Describe(path);
	EXPECT_NEAR(path.back().y, 0.f, 0.21f);
	EXPECT_NEAR(path.back().z, to.z, 0.05f) << Describe(path);
}

TEST(Navigation, LayerIndexPastTheLayersIsRefused) {
	Built built(FlatFloor(), {kPerson, qn::NavigationLayer{}});
	std::vector<qn::Vector3> path = {{1.f, 2.f, 3.f}};
	for (const unsigned layer : {2u, 3u, 0xffffffffu}) {
		EXPECT_FALSE(built.Find({2.f, 0.f, 2.f}, {8.f, 0.f, 8.f}, path, layer));
		EXPECT_EQ(built.query_log, (std::vector<std::string>{"error: Invalid layer index in navigation query"}));
		ASSERT_EQ(path.size(), 1u);
		EXPECT_EQ(path[0], qn::Vector3(1.f, 2.f, 3.f));
	}
	EXPECT_TRUE(built.Find({2.f, 0.f, 2.f}, {8.f, 0.f, 8.f}, path, 1));
	EXPECT_EQ(path.size(), 2u);
}

// Without a geometry there is no layer to ask: the same refusal rather than a query on nothing.
TEST(Navigation, ComponentWithoutGeometryRefusesQueries) {
	const auto navigation = std::make_shared<qn::Navigation>();
	std::vector<qn::Vector3> path = {{1.f, 2.f, 3.f}};
	bool found = true;
	const auto log = log_lines(capture_log([&] { found = navigation->FindPath({0, 0, 0}, {1, 0, 1}, path, 0); }));
	EXPECT_FALSE(found);
	EXPECT_EQ(log, (std::vector<std::string>{"error: Invalid layer index in navigation query"}));
	EXPECT_EQ(path.size(), 1u);
}

// The default layer's slope is 0.6 degrees: it walks flat ground and nothing steeper, so a
// gentle ramp fails to build for it while a 45-degree layer beside it builds and answers.
TEST(Navigation, FailedLayerLeavesOthersBuiltAndRefusesQueries) {
	Built flat(FlatFloor(), {qn::NavigationLayer{}});
	EXPECT_TRUE(flat.Layer(0));

	Built ramp(Ramp(10.f), {qn::NavigationLayer{}, kPerson});
	EXPECT_FALSE(ramp.navigation->GetGeometry()->meshes[0].mesh);
	EXPECT_FALSE(ramp.navigation->GetGeometry()->meshes[0].query);
	ASSERT_TRUE(ramp.Layer(1));
	EXPECT_EQ(ramp.log, (std::vector<std::string>{"error: Could not build Detour navmesh."}));

	std::vector<qn::Vector3> path = {{1.f, 2.f, 3.f}};
	EXPECT_FALSE(ramp.Find({2.f, 0.f, 5.f}, {8.f, 0.f, 5.f}, path, 0));
	EXPECT_EQ(ramp.query_log, (std::vector<std::string>{"error: Navigation query on a layer whose build failed"}));
	EXPECT_EQ(path.size(), 1u);

	const float rise = 10.f * std::tan(10.f * 3.14159265f / 180.f);
	const qn::Vector3 from(2.f, 0.2f * rise, 5.f), to(8.f, 0.8f * rise, 5.f);
	ASSERT_TRUE(ramp.Find(from, to, path, 1));
	ASSERT_GE(path.size(), 2u) << Describe(path);
	EXPECT_NEAR(path.front().x, from.x, 1e-3f);
	EXPECT_NEAR(path.back().x, to.x, 1e-3f);
}

// Polygons are fanned from their first corner: a hexagon floor gives the same mesh as its
// triangles; polygons of one or two corners are left out.
TEST(Navigation, LargerPolygonsAreFannedAndDegenerateOnesSkipped) {
	FloorBuilder hexagon;
	uint32_t corners[6];
	for (int i = 0; i < 6; ++i) {
		// Clockwise seen from above, which faces +y.
		const float angle = -i * 3.14159265f / 3.f;
		corners[i] = hexagon.Vertex(5.f + 5.f * std::cos(angle), 0.f, 5.f + 5.f * std::sin(angle));
	}
	hexagon.Polygon({corners[0], corners[1], corners[2], corners[3], corners[4], corners[5]});
	hexagon.Polygon({corners[0]});
	hexagon.Polygon({corners[1], corners[2]});
	hexagon.Polygon({});
	Built built(hexagon.Build(), {kPerson});
	ASSERT_TRUE(built.Layer(0)) << "hexagon";
	std::vector<qn::Vector3> path;
	ASSERT_TRUE(built.Find({3.f, 0.f, 5.f}, {7.f, 0.f, 5.f}, path));
	EXPECT_EQ(path.size(), 2u) << Describe(path);
}

// Geometries the grid cannot take (too large, empty, not finite) or whose polygons point outside
// them: the layer fails at the height field, every layer of them, and nothing is built.
TEST(Navigation, BrokenOrEnormousGeometriesFailAtTheHeightField) {
	struct Case {
		const char *name;
		qn::Geometry geometry;
	};
	std::vector<Case> cases;
	{
		qn::Geometry g = FlatFloor();
		g.PrimitiveBinding[4] = 4; // one past the four vertices
		cases.push_back({"index past the vertices", std::move(g)});
	}
	{
		qn::Geometry g = FlatFloor();
		g.polygons[1].size = 4; // the second triangle's run passes the end of the binding list
		cases.push_back({"run past the binding list", std::move(g)});
	}
	{
		FloorBuilder b;
		b.Rect(0.f, 0.f, 100000.f, 10.f); // a hundred kilometres
		cases.push_back({"hundred kilometres long", b.Build()});
	}
	{
		FloorBuilder b;
		b.Rect(0.f, 0.f, 10.f, 10.f);
		b.Vertex(5.f, 5000.f, 5.f); // a lone vertex far above
		cases.push_back({"five kilometres high", b.Build()});
	}
	{
		FloorBuilder b;
		const uint32_t a = b.Vertex(3.f, 0.f, 3.f);
		b.Polygon({a, a, a, a});
		cases.push_back({"every corner at one point", b.Build()});
		FloorBuilder line;
		line.Polygon({line.Vertex(0.f, 0.f, 1.f), line.Vertex(5.f, 0.f, 1.f), line.Vertex(10.f, 0.f, 1.f)});
		cases.push_back({"a line along x", line.Build()});
		cases.push_back({"no vertex at all", qn::Geometry()});
	}
	for (const float bad : {kInf, -kInf, kNaN}) {
		qn::Geometry g = FlatFloor();
		g.Vertex[2].x = bad;
		cases.push_back({"non-finite position", std::move(g)});
		qn::Geometry unused = FlatFloor();
		unused.Vertex.push_back({5.f, bad, 5.f}); // used by no polygon, still in the bounds
		cases.push_back({"non-finite unused position", std::move(unused)});
	}
	for (const Case &c : cases) {
		Built built(c.geometry, {kPerson, qn::NavigationLayer{}});
		EXPECT_FALSE(built.Layer(0) || built.Layer(1)) << c.name;
		EXPECT_EQ(built.log, (std::vector<std::string>{kHeightFieldError, kHeightFieldError})) << c.name;
		std::vector<qn::Vector3> path;
		EXPECT_FALSE(built.Find({1, 0, 1}, {2, 0, 2}, path)) << c.name;
	}
}

// The grid bound lies between these two floors: 1200 wide builds, 1300 does not.
TEST(Navigation, GridBoundSitsAtFourThousandCellsASide) {
	EXPECT_EQ(qn::kMaxNavigationGridSide, 4096);
	FloorBuilder fits, too_wide;
	fits.Rect(0.f, 0.f, 1200.f, 2.f);
	too_wide.Rect(0.f, 0.f, 2.f, 1300.f);
	EXPECT_TRUE(Built(fits.Build(), {kPerson}).Layer(0));
	Built refused(too_wide.Build(), {kPerson});
	EXPECT_FALSE(refused.Layer(0));
	EXPECT_EQ(refused.log, (std::vector<std::string>{kHeightFieldError}));
}

// Agent sizes that are no number of cells, and agents of 0.4 or less in height (under three 0.2
// cells), are refused the same way; huge ones saturate and simply leave nothing walkable.
TEST(Navigation, NonFiniteOrTooShortAgentsFailAtTheHeightField) {
	const qn::NavigationLayer refused[] = {{kNaN, 1.f, 45.f}, {0.3f, kInf, 45.f}, {-kInf, 1.f, 45.f}, {0.3f, 0.4f, 45.f},
		{0.3f, 0.2f, 45.f}, {0.3f, 1e-40f, 45.f}, {0.3f, -1.f, 45.f}};
	for (const qn::NavigationLayer &layer : refused) {
		Built built(FlatFloor(), {layer});
		EXPECT_FALSE(built.Layer(0));
		EXPECT_EQ(built.log, (std::vector<std::string>{kHeightFieldError}));
	}
	EXPECT_TRUE(Built(FlatFloor(), {{0.3f, 0.41f, 45.f}}).Layer(0));
	Built huge(FlatFloor(), {qn::NavigationLayer{1e30f, 1e30f, 45.f}});
	EXPECT_FALSE(huge.Layer(0));
	EXPECT_EQ(huge.log.size(), 1u);
}

// The component's geometry follows the deferred-setter rule: at once alone, at the commit in a scene.
TEST(Navigation, SetGeometryLandsAtTheCommitOfItsScene) {
	ScopedSceneTypes types;
	ScopedTasks tasks;
	const auto geometry = qn::CreateNavigationGeometry(FlatFloor(), {kPerson});
	const auto alone = std::make_shared<qn::Navigation>();
	alone->SetGeometry(geometry);
	EXPECT_EQ(alone->GetGeometry(), geometry);

	const auto scene = std::make_shared<qn::Scene>();
	const auto navigation = std::make_shared<qn::Navigation>();
	scene->AddSceneComponent(navigation);
	CommitScene(*scene);
	navigation->SetGeometry(geometry);
	EXPECT_EQ(navigation->GetGeometry(), nullptr);
	CommitScene(*scene);
	EXPECT_EQ(navigation->GetGeometry(), geometry);
	std::vector<qn::Vector3> path;
	EXPECT_TRUE(navigation->FindPath({2.f, 0.f, 2.f}, {8.f, 0.f, 8.f}, path, 0));
	EXPECT_EQ(path.size(), 2u);
}

// Each layer has a query of its own: threads on different layers of one geometry run at once and
// get the answers they get one after another.
TEST(NavigationThreads, QueriesOnDifferentLayersRunAtOnce) {
	Built built(DoorwayFloor(), {kPerson, {0.6f, 1.f, 45.f}});
	ASSERT_TRUE(built.Layer(0) && built.Layer(1));
	const qn::Vector3 from(2.f, 0.f, 1.f), to(8.f, 0.f, 9.f);
	std::vector<qn::Vector3> expected[2];
	for (unsigned layer = 0; layer < 2; ++layer)
		ASSERT_TRUE(built.navigation->FindPath(from, to, expected[layer], layer));
	bool same[2] = {true, true};
	std::vector<std::thread> threads;
	for (unsigned layer = 0; layer < 2; ++layer)
		threads.emplace_back([&, layer] {
			std::vector<qn::Vector3> path;
			for (int i = 0; i < 200; ++i)
				same[layer] = same[layer] && built.navigation->FindPath(from, to, path, layer) && path == expected[layer];
		});
	for (auto &thread : threads)
		thread.join();
	EXPECT_TRUE(same[0] && same[1]);
}

} // namespace
