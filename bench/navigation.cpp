// Path queries on a 60 x 60 floor cut into rooms by walls with doorways (built once): 1,000
// queries between random points through the Navigation component, beside the same queries made
// directly on the layer's Detour query with the same extents, filter and bounds; and the build
// of that layer in milliseconds.

#include "foundation/log.h"
#include "scene/navigation/navigation.h"
#include "tests/support/navigation_floors.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// Times three loops that share one Fixture, made on first use, so its floor, layer and point pairs
// stay outside the timings. Both path loops walk the same pairs in the same order, one through
// Navigation::FindPath and one through the dtNavMeshQuery which that Navigation holds. The build
// loop takes only the floor geometry and makes a mesh and query of its own. A null query means
// that the layer failed to build, and the path loops then skip with an error.
constexpr int kQueries = 1000;
const qn::NavigationLayer kPerson{0.3f, 1.8f, 45.f};

struct Fixture {
	Fixture() {
		qn::set_log_level(0);
		geometry = qn_test::RoomsFloor(60.f, 10.f);
		navigation->SetGeometry(qn::CreateNavigationGeometry(geometry, {kPerson}));
		std::mt19937 random(40);
		// With the seed fixed, the pairs repeat from run to run; the range stays half a unit
		// inside the 60-unit floor's edges.
		std::uniform_real_distribution<float> along(0.5f, 59.5f);
		for (int i = 0; i < kQueries; ++i) {
			const qn::Vector3 from(along(random), 0.f, along(random));
			const qn::Vector3 to(along(random), 0.f, along(random));
			pairs.emplace_back(from, to);
		}
	}
	// Index 0 is the single layer passed to SetGeometry. The pointer is borrowed: the Navigation's
	// geometry keeps ownership.
	dtNavMeshQuery *Query() const { return navigation->GetGeometry()->meshes[0].query.get(); }

	qn::Geometry geometry;
	std::shared_ptr<qn::Navigation> navigation = std::make_shared<qn::Navigation>();
	std::vector<std::pair<qn::Vector3, qn::Vector3>> pairs;
};

Fixture &Shared() {
	static Fixture fixture;
	return fixture;
}

void BM_FindPath_Quenor(benchmark::State &state) {
	Fixture &f = Shared();
	if (!f.Query()) {
		state.SkipWithError("the layer did not build");
		return;
	}
	std::vector<qn::Vector3> path;
	size_t points = 0;
	for (auto _ : state) {
		for (const auto &[from, to] : f.pairs) {
			f.navigation->FindPath(from, to, path, 0);
			points += path.size();
		}
	}
	benchmark::DoNotOptimize(points);
	state.SetItemsProcessed(state.iterations() * kQueries);
}

// The same steps as the component takes, on the query itself.
void BM_FindPath_Detour(benchmark::State &state) {
	Fixture &f = Shared();
	dtNavMeshQuery *query = f.Query();
	if (!query) {
		state.SkipWithError("the layer did not build");
		return;
	}
	dtQueryFilter filter;
	filter.setIncludeFlags(0xffff);
	filter.setExcludeFlags(0);
	// Half-sizes of the search box: a polygon is looked for up to 2 units sideways and 4 up or
	// down from the point.
	const float extents[3] = {2.f, 4.f, 2.f};
	dtPolyRef corridor[256];
	float straight[256 * 3];
	size_t points = 0;
	for (auto _ : state) {
		for (const auto &[from, to] : f.pairs) {
			dtPolyRef start = 0, end = 0;
			float nearest[3];
			query->findNearestPoly(&from.x, extents, &filter, &start, nearest);
			query->findNearestPoly(&to.x, extents, &filter, &end, nearest);
			// A zero reference means no polygon lay within the box. The pair adds no points but
			// still counts as an item.
			if (!start || !end)
				continue;
			int corridor_size = 0;
			query->findPath(start, end, &from.x, &to.x, &filter, corridor, &corridor_size, 256);
			if (corridor_size <= 0)
				continue;
			float goal[3] = {to.x, to.y, to.z};
			// A corridor that ends short of the goal's polygon is a partial path, so the goal
			// moves to the closest point on the last polygon reached.
			if (corridor[corridor_size - 1] != end)
				query->closestPointOnPoly(corridor[corridor_size - 1], &to.x, goal, nullptr);
			int count = 0;
			query->findStraightPath(&from.x, goal, corridor, corridor_size, straight, nullptr, nullptr, &count, 256,
				DT_STRAIGHTPATH_ALL_CROSSINGS);
			points += static_cast<size_t>(count);
		}
	}
	benchmark::DoNotOptimize(points);
	state.SetItemsProcessed(state.iterations() * kQueries);
}

void BM_NavigationBuild(benchmark::State &state) {
	Fixture &f = Shared();
	for (auto _ : state) {
		qn::NavMeshPtr mesh;
		qn::NavMeshQueryPtr query;
		// Mesh and query are new in each pass, so their release is timed along with the build.
		if (!qn::buildNavigation(f.geometry, mesh, query, kPerson.radius, kPerson.height, kPerson.slope)) {
			state.SkipWithError("the layer did not build");
			return;
		}
	}
}

} // namespace

BENCHMARK(BM_FindPath_Quenor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPath_Detour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NavigationBuild)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
