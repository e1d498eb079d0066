#pragma once

// Navigation meshes: a geometry turned into one walkable mesh per agent size (a layer), and the
// component that answers path queries on them. Meshes are built by Recast and queried by Detour;
// only their two handle types show here.

#include "foundation/min_max.h"
#include "foundation/vector3.h"
#include "scene/graph/component.h"

#include <memory>
#include <string>
#include <vector>

class dtNavMesh;
class dtNavMeshQuery;

namespace qn {

class Geometry;

// One agent size.
struct NavigationLayer {
	float radius = 0.6f; // world units
	float height = 0.5f; // world units
	float slope = 0.6f;  // steepest walkable slope, degrees: the default walks near-flat ground only
};

// Release the Detour objects with Detour's own allocator.
struct NavMeshDeleter {
	void operator()(dtNavMesh *mesh) const;
};
struct NavMeshQueryDeleter {
	void operator()(dtNavMeshQuery *query) const;
};
using NavMeshPtr = std::unique_ptr<dtNavMesh, NavMeshDeleter>;
using NavMeshQueryPtr = std::unique_ptr<dtNavMeshQuery, NavMeshQueryDeleter>;

// The built result of one layer; both empty when its build failed. The query is declared last so
// that it goes first: it points into the mesh.
struct NavigationLayerMesh {
	NavMeshPtr mesh;
	NavMeshQueryPtr query;
};

// A set of layers built from one geometry. Not changed after it is built; shared by pointer.
//
// Each layer's query keeps search state between its calls: queries on one layer must not
// overlap, so threads that query at once use different layers.
class NavigationGeometry {
public:
	std::vector<NavigationLayer> layers;    // in the caller's order
	std::vector<NavigationLayerMesh> meshes; // one per layer, same order
	MinMax bounds;                           // of the source geometry's vertices
};

// Builds every layer in order; a layer whose build fails logs why and keeps empty pointers, and
// the others are built all the same. Always returns a navigation geometry.
std::shared_ptr<NavigationGeometry> CreateNavigationGeometry(
	const Geometry &geometry, const std::vector<NavigationLayer> &layers);

// Builds one layer. On success stores the mesh and its query and returns true; on failure logs
// one error and returns false with both outputs untouched.
//
// Polygons of four or more corners are fanned into triangles and polygons of fewer than three
// are skipped. A geometry with a vertex index past its vertices, a polygon running past its
// binding list, a bound that is not finite, a grid with no cell or past kMaxNavigationGridSide
// along a side, an agent size that is not finite or an agent of 0.4 or less in height (under
// the three 0.2 cells Recast needs) fails at the height field.
bool buildNavigation(const Geometry &geometry, NavMeshPtr &mesh, NavMeshQueryPtr &query, float radius,
	float height, float slope);

// The most 0.3 cells a layer's grid has along x and along z: a square of about 1.2 km, 16M
// cells. Recast sizes its arrays with int arithmetic over the cell counts; the bound keeps a
// stray or enormous geometry from overflowing it or from asking for gigabytes.
constexpr int kMaxNavigationGridSide = 4096;

// Holds a navigation geometry for a scene or a node and answers path queries on it. The geometry
// is set in code and never written to documents.
class Navigation : public Component, public std::enable_shared_from_this<Navigation> {
public:
	// The type is the registry's "Navigation" when one is up.
	Navigation();

	std::string GetTypeName() const override { return "Navigation"; }
	std::string GetAspect() const override { return "Navigation"; }
	QN_COMPONENT_SHARED_PTR

	const std::shared_ptr<NavigationGeometry> &GetGeometry() const { return geometry; }
	// Stores at once without a commit queue, else at the queue owner's commit.
	void SetGeometry(const std::shared_ptr<NavigationGeometry> &value);

	// The corners of a path from `from` to `to` on `layer`, `from` first. An unreachable `to`
	// gives a path to the reachable point closest to it; a point with no polygon within
	// (2, 4, 2) gives an empty path; both answer true. A layer index past the layers, a layer
	// whose build failed or no geometry at all logs an error and answers false with `path`
	// untouched.
	bool FindPath(const Vector3 &from, const Vector3 &to, std::vector<Vector3> &path, unsigned layer);

private:
	std::shared_ptr<NavigationGeometry> geometry;
};

} // namespace qn
