#include "scene/navigation/navigation.h"

#include "engine/assets/geometry.h"
#include "foundation/log.h"
#include "reflection/type_registry.h"
#include "scene/components/member_setter.h"
#include "scene/documents/scene_type_names.h"

#include <DetourAlloc.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>

namespace qn {

void NavMeshDeleter::operator()(dtNavMesh *mesh) const { dtFreeNavMesh(mesh); }
void NavMeshQueryDeleter::operator()(dtNavMeshQuery *query) const { dtFreeNavMeshQuery(query); }

namespace {

// Positions go to Recast and Detour as float triples.
static_assert(sizeof(Vector3) == 3 * sizeof(float));

constexpr float kCellSize = 0.3f;
constexpr float kCellHeight = 0.2f;
// The climb every layer is built with: 0.9 in world units, 4 whole cells.
constexpr float kWalkableClimb = 0.9f;
constexpr int kMaxEdgeLength = 40;
constexpr float kMaxSimplificationError = 1.3f;
constexpr int kMinRegionArea = 8 * 8;
constexpr int kMergeRegionArea = 20 * 20;
constexpr int kVerticesPerPolygon = 6;
constexpr int kQuerySearchNodes = 2048;
constexpr unsigned short kWalkableFlag = 1;

// Path queries.
constexpr int kMaxCorridorPolygons = 256;
constexpr int kMaxPathPoints = 256;
constexpr float kSearchExtents[3] = {2.f, 4.f, 2.f};

// Spans are 13-bit heights: a geometry taller than that many 0.2 cells cannot be told apart in
// the height field (and Recast's float-to-int conversions of its heights would overflow long
// before the coordinates stop being finite).
constexpr double kMaxGridLayers = RC_SPAN_MAX_HEIGHT;

// Recast's least walkable height, in cells. Below it the filters leave spans an agent cannot
// stand between, and Detour has been seen to read through a null pointer on the meshes built from
// them (an agent 0.2 high); an agent of 0.4 or less is refused.
constexpr int kMinWalkableHeight = 3;

const char *const kHeightFieldError = "Navigation: Could not create solid height field.";

// Each Recast and Detour object made for one layer, released on every path out of the build.
struct RecastObjects {
	~RecastObjects() {
		rcFreeHeightField(solid);
		rcFreeCompactHeightfield(compact);
		rcFreeContourSet(contours);
		rcFreePolyMesh(poly_mesh);
		rcFreePolyMeshDetail(detail_mesh);
		dtFree(navigation_data);
	}
	void ReleaseSolid() {
		rcFreeHeightField(solid);
		solid = nullptr;
	}
	void ReleaseCompactAndContours() {
		rcFreeCompactHeightfield(compact);
		compact = nullptr;
		rcFreeContourSet(contours);
		contours = nullptr;
	}

	rcHeightfield *solid = nullptr;
	rcCompactHeightfield *compact = nullptr;
	rcContourSet *contours = nullptr;
	rcPolyMesh *poly_mesh = nullptr;
	rcPolyMeshDetail *detail_mesh = nullptr;
	unsigned char *navigation_data = nullptr; // until a mesh owns it
};

bool Fail(const char *message) {
	error(message);
	return false;
}

// A layer size in whole cells, rounded as the caller asks. Sizes far past anything Recast can
// represent saturate (a radius of 20 km erodes everything either way); false for a size that is
// not a number of cells at all.
bool CellsOf(float cells, int &out) {
	if (!std::isfinite(cells))
		return false;
	out = static_cast<int>(std::clamp(cells, 0.f, 65535.f));
	return true;
}

// The geometry's polygons as the triangle list the rasterizer takes: each polygon's run of the
// binding list, polygon after polygon, fanned from its first corner. Polygons of fewer than three
// corners give no triangle. False when a run passes the end of the binding list or an index
// passes the vertices.
bool TriangleList(const Geometry &geometry, std::vector<int> &triangles) {
	size_t count = 0;
	for (const Polygon &polygon : geometry.polygons)
		if (polygon.size >= 3)
			count += polygon.size - 2u;
	// Recast counts triangles and their indices in int.
	if (count > static_cast<size_t>(std::numeric_limits<int>::max() / 3))
		return false;
	triangles.clear();
	triangles.reserve(count * 3);

	const std::vector<uint32_t> &binding = geometry.PrimitiveBinding;
	const size_t vertices = geometry.Vertex.size();
	size_t first = 0;
	for (const Polygon &polygon : geometry.polygons) {
		const size_t size = polygon.size;
		if (size > binding.size() - first)
			return false;
		const uint32_t *corners = binding.data() + first;
		first += size;
		for (size_t c = 0; c < size; ++c)
			if (corners[c] >= vertices)
				return false;
		for (size_t c = 1; c + 1 < size; ++c) {
			triangles.push_back(static_cast<int>(corners[0]));
			triangles.push_back(static_cast<int>(corners[c]));
			triangles.push_back(static_cast<int>(corners[c + 1]));
		}
	}
	return true;
}

// Whether the geometry can be put on a grid at all: every position finite (a NaN escapes the
// bounds but not the rasterizer), and the grid's cell counts small enough to be computed in
// Recast's float and int arithmetic (measured here in double, with room to spare above the
// bound that GridSizeFits then applies to the counts Recast computes). At most
// RC_SPAN_MAX_HEIGHT cells high.
bool GridComputable(const Geometry &geometry, const MinMax &bounds) {
	for (const Vector3 &v : geometry.Vertex)
		if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
			return false;
	const double width = (double(bounds.max.x) - double(bounds.min.x)) / kCellSize;
	const double depth = (double(bounds.max.z) - double(bounds.min.z)) / kCellSize;
	const double high = (double(bounds.max.y) - double(bounds.min.y)) / kCellHeight;
	return width < 2.0 * kMaxNavigationGridSide && depth < 2.0 * kMaxNavigationGridSide && high <= kMaxGridLayers;
}

// At least one cell (on an empty grid the rasterizer indexes before its cells) and at most
// kMaxNavigationGridSide along each side.
bool GridSizeFits(const rcConfig &config) {
	return config.width >= 1 && config.height >= 1 && config.width <= kMaxNavigationGridSide &&
	       config.height <= kMaxNavigationGridSide;
}

} // namespace

bool buildNavigation(const Geometry &geometry, NavMeshPtr &mesh, NavMeshQueryPtr &query, float radius,
	float height, float slope) {
	rcConfig config;
	std::memset(&config, 0, sizeof(config));
	config.cs = kCellSize;
	config.ch = kCellHeight;
	const MinMax bounds = geometry.ComputeMinMax();
	config.bmin[0] = bounds.min.x;
	config.bmin[1] = bounds.min.y;
	config.bmin[2] = bounds.min.z;
	config.bmax[0] = bounds.max.x;
	config.bmax[1] = bounds.max.y;
	config.bmax[2] = bounds.max.z;
	config.walkableSlopeAngle = slope;
	const bool sizes_valid = CellsOf(std::ceil(height / kCellHeight), config.walkableHeight) &&
	                         CellsOf(std::ceil(radius / kCellSize), config.walkableRadius) &&
	                         config.walkableHeight >= kMinWalkableHeight;
	config.walkableClimb = static_cast<int>(std::floor(kWalkableClimb / kCellHeight));
	config.maxEdgeLen = kMaxEdgeLength;
	config.maxSimplificationError = kMaxSimplificationError;
	config.minRegionArea = kMinRegionArea;
	config.mergeRegionArea = kMergeRegionArea;
	config.maxVertsPerPoly = kVerticesPerPolygon;
	config.detailSampleDist = 6.f * kCellSize;
	config.detailSampleMaxError = 1.f * kCellHeight;
	// A geometry the grid cannot hold, an agent size that is no size, or a geometry whose
	// polygons point outside it is refused where the height field would be made from it.
	std::vector<int> triangles;
	if (!sizes_valid || !GridComputable(geometry, bounds) || !TriangleList(geometry, triangles) ||
		geometry.Vertex.size() > static_cast<size_t>(std::numeric_limits<int>::max() / 3))
		return Fail(kHeightFieldError);
	rcCalcGridSize(config.bmin, config.bmax, config.cs, &config.width, &config.height);
	if (!GridSizeFits(config))
		return Fail(kHeightFieldError);

	rcContext context(true);
	RecastObjects objects;

	objects.solid = rcAllocHeightfield();
	if (!objects.solid || !rcCreateHeightfield(&context, *objects.solid, config.width, config.height, config.bmin,
							  config.bmax, config.cs, config.ch))
		return Fail(kHeightFieldError);

	const float *vertices = geometry.Vertex.empty() ? nullptr : &geometry.Vertex.front().x;
	const int vertex_count = static_cast<int>(geometry.Vertex.size());
	const int triangle_count = static_cast<int>(triangles.size() / 3);
	std::vector<unsigned char> areas(triangles.size() / 3, 0);
	rcMarkWalkableTriangles(&context, config.walkableSlopeAngle, vertices, vertex_count, triangles.data(),
		triangle_count, areas.data());
	if (!rcRasterizeTriangles(&context, vertices, vertex_count, triangles.data(), areas.data(), triangle_count,
			*objects.solid, config.walkableClimb))
		return Fail(kHeightFieldError);
	rcFilterLowHangingWalkableObstacles(&context, config.walkableClimb, *objects.solid);
	rcFilterLedgeSpans(&context, config.walkableHeight, config.walkableClimb, *objects.solid);
	rcFilterWalkableLowHeightSpans(&context, config.walkableHeight, *objects.solid);

	objects.compact = rcAllocCompactHeightfield();
	if (!objects.compact || !rcBuildCompactHeightfield(&context, config.walkableHeight, config.walkableClimb,
								*objects.solid, *objects.compact))
		return Fail("buildNavigation: Could not build compact data.");
	objects.ReleaseSolid();

	if (!rcErodeWalkableArea(&context, config.walkableRadius, *objects.compact))
		return Fail("buildNavigation: Could not erode.");
	if (!rcBuildDistanceField(&context, *objects.compact))
		return Fail("buildNavigation: Could not build distance field.");
	if (!rcBuildRegions(&context, *objects.compact, 0, config.minRegionArea, config.mergeRegionArea))
		return Fail("buildNavigation: Could not build watershed regions.");

	objects.contours = rcAllocContourSet();
	if (!objects.contours || !rcBuildContours(&context, *objects.compact, config.maxSimplificationError,
								 config.maxEdgeLen, *objects.contours, RC_CONTOUR_TESS_WALL_EDGES))
		return Fail("buildNavigation: Could not create contours.");

	objects.poly_mesh = rcAllocPolyMesh();
	if (!objects.poly_mesh || !rcBuildPolyMesh(&context, *objects.contours, config.maxVertsPerPoly, *objects.poly_mesh))
		return Fail("buildNavigation: Could not triangulate contours.");

	objects.detail_mesh = rcAllocPolyMeshDetail();
	if (!objects.detail_mesh || !rcBuildPolyMeshDetail(&context, *objects.poly_mesh, *objects.compact,
									config.detailSampleDist, config.detailSampleMaxError, *objects.detail_mesh))
		return Fail("buildNavigation: Could not build detail mesh.");
	objects.ReleaseCompactAndContours();

	rcPolyMesh &poly = *objects.poly_mesh;
	for (int i = 0; i < poly.npolys; ++i)
		if (poly.areas[i] == RC_WALKABLE_AREA)
			poly.flags[i] = kWalkableFlag;

	dtNavMeshCreateParams params;
	std::memset(&params, 0, sizeof(params));
	params.verts = poly.verts;
	params.vertCount = poly.nverts;
	params.polys = poly.polys;
	params.polyAreas = poly.areas;
	params.polyFlags = poly.flags;
	params.polyCount = poly.npolys;
	params.nvp = poly.nvp;
	const rcPolyMeshDetail &detail = *objects.detail_mesh;
	params.detailMeshes = detail.meshes;
	params.detailVerts = detail.verts;
	params.detailVertsCount = detail.nverts;
	params.detailTris = detail.tris;
	params.detailTriCount = detail.ntris;
	params.walkableHeight = height;
	params.walkableRadius = radius;
	params.walkableClimb = kWalkableClimb;
	rcVcopy(params.bmin, poly.bmin);
	rcVcopy(params.bmax, poly.bmax);
	params.cs = config.cs;
	params.ch = config.ch;
	params.buildBvTree = true;
	int data_size = 0;
	if (!dtCreateNavMeshData(&params, &objects.navigation_data, &data_size))
		return Fail("Could not build Detour navmesh.");

	NavMeshPtr new_mesh(dtAllocNavMesh());
	if (!new_mesh)
		return Fail("Could not create Detour navmesh");
	if (dtStatusFailed(new_mesh->init(objects.navigation_data, data_size, DT_TILE_FREE_DATA)))
		return Fail("Could not init Detour navmesh");
	objects.navigation_data = nullptr; // the mesh owns it now

	NavMeshQueryPtr new_query(dtAllocNavMeshQuery());
	if (!new_query || dtStatusFailed(new_query->init(new_mesh.get(), kQuerySearchNodes)))
		return Fail("Could not init Detour navmesh query");

	mesh = std::move(new_mesh);
	query = std::move(new_query);
	return true;
}

std::shared_ptr<NavigationGeometry> CreateNavigationGeometry(
	const Geometry &geometry, const std::vector<NavigationLayer> &layers) {
	auto navigation = std::make_shared<NavigationGeometry>();
	navigation->layers = layers;
	navigation->bounds = geometry.ComputeMinMax();
	navigation->meshes.resize(layers.size());
	for (size_t i = 0; i < layers.size(); ++i) {
		const NavigationLayer &layer = layers[i];
		NavigationLayerMesh &built = navigation->meshes[i];
		buildNavigation(geometry, built.mesh, built.query, layer.radius, layer.height, layer.slope);
	}
	return navigation;
}

Navigation::Navigation() {
	if (g_type_registry)
		type = g_type_registry->GetType<Navigation>();
}

void Navigation::SetGeometry(const std::shared_ptr<NavigationGeometry> &value) {
	SetMemberOrQueue(*this, &Navigation::geometry, value);
}

bool Navigation::FindPath(const Vector3 &from, const Vector3 &to, std::vector<Vector3> &path, unsigned layer) {
	// A component without a geometry has no layer at all.
	const std::shared_ptr<NavigationGeometry> held = geometry;
	if (!held || layer >= held->meshes.size()) {
		error("Invalid layer index in navigation query");
		return false;
	}
	dtNavMeshQuery *query = held->meshes[layer].query.get();
	if (!query) {
		error("Navigation query on a layer whose build failed");
		return false;
	}

	path.clear();
	dtQueryFilter filter;
	filter.setIncludeFlags(0xffff);
	filter.setExcludeFlags(0);

	const float *start = &from.x;
	dtPolyRef start_ref = 0, end_ref = 0;
	float nearest[3];
	if (dtStatusFailed(query->findNearestPoly(start, kSearchExtents, &filter, &start_ref, nearest)) || !start_ref)
		return true;
	if (dtStatusFailed(query->findNearestPoly(&to.x, kSearchExtents, &filter, &end_ref, nearest)) || !end_ref)
		return true;

	dtPolyRef corridor[kMaxCorridorPolygons];
	int corridor_size = 0;
	query->findPath(start_ref, end_ref, start, &to.x, &filter, corridor, &corridor_size, kMaxCorridorPolygons);
	if (corridor_size <= 0)
		return true;

	float end[3] = {to.x, to.y, to.z};
	// The corridor stops short of the end: go as near to it as the last reachable polygon allows.
	if (corridor[corridor_size - 1] != end_ref)
		query->closestPointOnPoly(corridor[corridor_size - 1], &to.x, end, nullptr);

	float points[kMaxPathPoints * 3];
	int point_count = 0;
	query->findStraightPath(start, end, corridor, corridor_size, points, nullptr, nullptr, &point_count,
		kMaxPathPoints, DT_STRAIGHTPATH_ALL_CROSSINGS);
	path.reserve(static_cast<size_t>(point_count));
	for (int i = 0; i < point_count; ++i)
		path.emplace_back(points[i * 3], points[i * 3 + 1], points[i * 3 + 2]);
	return true;
}

} // namespace qn
