#pragma once

// The CPU-side mesh: positions, polygons that share one flat array of vertex indices, the values
// stored per polygon corner (binding slot), a skin, level-of-detail proxies and the material names
// its polygons refer to.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/color.h"
#include "foundation/matrix4.h"
#include "foundation/min_max.h"
#include "foundation/vector2.h"
#include "foundation/vector3.h"

namespace qn {

enum class GeometryFlag : uint32_t {
	None = 0,
	Reserved = 1,
	LodNull = 2,
	ShadowLodNull = 4,
};

// One polygon: its corner count, its material slot and a view onto its run of the geometry's
// PrimitiveBinding (null until the bindings are allocated or a document is read).
struct Polygon {
	uint8_t size = 0;
	uint8_t material = 0;
	uint32_t *binding = nullptr;
};

// Up to four bone influences of a vertex. A weight of 255 is full weight, 0 an unused pair.
struct GeometrySkin {
	uint8_t weight[4] = {};
	uint16_t bone_index[4] = {};

	bool operator==(const GeometrySkin &other) const = default;
};

struct TangentFrame {
	Vector3 T;
	Vector3 B;

	bool operator==(const TangentFrame &other) const = default;
};

// One UV channel.
using UVSet = std::vector<Vector2>;

// The uses of one vertex: polygon and corner of each, in polygon order then corner order.
struct VertexToPolygon {
	uint16_t count = 0;
	std::vector<uint32_t> polygons;
	std::vector<uint8_t> corners;
};

// The distinct polygon corners next to one vertex along polygon edges, as (polygon, corner).
struct VertexToVertex {
	uint16_t count = 0;
	std::vector<std::pair<uint32_t, uint32_t>> pairs;
};

// The uses of every vertex in one flat table, in the order ComputeVertexToPolygon lists them:
// the polygons using vertex v are polygons[first[v]] up to, not including, polygons[first[v + 1]].
// Two arrays for the whole mesh where the per-vertex records take two each.
struct VertexUseTable {
	std::vector<uint32_t> first;
	std::vector<uint32_t> polygons;
};

// Most neighbours a vertex-to-vertex record holds.
constexpr uint32_t kMaxVertexNeighbours = 1024;
// Most uses a vertex-to-polygon record holds (its count is 16-bit).
constexpr uint32_t kMaxVertexUses = 65535;
constexpr uint32_t kUVChannelCount = 4;

// Box of a point list (a zero box for none), optionally of the points moved by a matrix.
MinMax ComputeMinMax(const std::vector<Vector3> &points);
MinMax ComputeMinMax(const std::vector<Vector3> &points, const Matrix4 &m);

// Polygons are views into PrimitiveBinding: a copy re-points its views into its own array, at
// the same offsets as the source's (a source view that lies outside its array gives no view).
class Geometry {
public:
	Geometry() = default;
	Geometry(const Geometry &other);
	Geometry &operator=(const Geometry &other);
	Geometry(Geometry &&) = default;
	Geometry &operator=(Geometry &&) = default;

	// Sizing. New entries are zero.
	void AllocatePolygon(uint32_t count);
	bool AllocatePolygonBinding();
	void AllocateVertex(uint32_t count);
	void AllocateVertexNormal(uint32_t count);
	void AllocateVertexTangentFrame(uint32_t count);
	void AllocateVertexColor(uint32_t count);
	bool AllocateUVChannels(uint8_t channels, uint32_t count);
	void AllocateMaterial(uint32_t count);
	void AllocateBone(uint32_t count);

	// Polygons.
	bool SetPolygon(uint32_t index, uint8_t size, uint8_t material);
	bool SetPolygonSize(uint32_t index, uint8_t size);
	bool SetPolygonMaterial(uint32_t index, uint8_t material);
	uint8_t GetPolygonSize(uint32_t index) const;
	uint8_t GetPolygonMaterial(uint32_t index) const;
	uint32_t GetBindingCount() const;
	bool SetPolygonBinding(uint32_t index, const std::vector<uint32_t> &indices);
	bool SetPolygonBinding(uint32_t index, uint32_t count, const uint32_t *indices);
	std::vector<uint32_t> GetPolygonBinding(uint32_t index) const;

	// Per-vertex and per-slot values.
	bool SetVertex(uint32_t index, const Vector3 &position);
	Vector3 GetVertex(uint32_t index) const;
	bool SetVertexNormal(uint32_t slot, const Vector3 &normal);
	Vector3 GetVertexNormal(uint32_t slot) const;
	Color GetVertexColor(uint32_t slot) const;
	Vector2 GetVertexUV(uint32_t channel, uint32_t slot) const;
	uint32_t GetUVCount() const;
	// Copy values into consecutive slots from the polygon's first slot on (they may run on into
	// the following polygons). A call whose values would pass the end of the target array is
	// refused and writes nothing.
	bool SetPolygonVertexColor(uint32_t polygon, const std::vector<Color> &colors);
	bool SetPolygonVertexColor(uint32_t polygon, uint32_t count, const Color *colors);
	bool SetPolygonVertexUV(uint32_t channel, uint32_t polygon, const std::vector<Vector2> &uvs);
	bool SetPolygonVertexUV(uint32_t channel, uint32_t polygon, uint32_t count, const Vector2 *uvs);
	uint32_t GetBoneCount() const;

	// Whole geometry.
	uint32_t MergeMaterials();
	bool Validate() const;

	// Derived tables. They stay inside their arrays on any geometry, valid or not; on an invalid
	// one the uses that cannot be resolved (vertex indices past the vertex count, polygons whose
	// corners pass the end of PrimitiveBinding, bone indices past the bind poses) are left out.
	MinMax ComputeMinMax() const;
	bool ComputeBoneMinMax(std::vector<MinMax> &boxes) const;
	std::vector<uint32_t> ComputePolygonIndex() const;
	std::vector<VertexToPolygon> ComputeVertexToPolygon() const;
	std::vector<VertexToVertex> ComputeVertexToVertex(const std::vector<VertexToPolygon> &vtp) const;
	void ComputeVertexMergeMask(std::vector<uint8_t> &mask, const std::vector<uint32_t> &polygon_index,
		const std::vector<VertexToPolygon> &vtp, int material) const;
	VertexUseTable ComputeVertexUseTable() const;
	// The same mask from the flat table.
	void ComputeVertexMergeMask(std::vector<uint8_t> &mask, const std::vector<uint32_t> &polygon_index,
		const VertexUseTable &uses, int material) const;
	float ComputePolygonFanMeasure(uint32_t index) const;

	// Points every polygon's view at its run of PrimitiveBinding (the sum of the sizes before
	// it); a polygon whose run would pass the end of the array gets no view. True when every
	// polygon got its view.
	bool RepointPolygonBindings();

	std::string name;
	uint32_t flags = 0;
	std::string LodProxy;
	float LodDistance = 100.0f;
	std::string ShadowProxy;
	std::vector<Vector3> Vertex;
	std::vector<Vector3> VertexNormal;
	std::vector<TangentFrame> VertexTangentFrame;
	std::vector<Color> VertexColor;
	UVSet uv[kUVChannelCount];
	std::vector<Polygon> polygons;
	std::vector<uint32_t> PrimitiveBinding;
	std::vector<std::string> BoneName;
	std::vector<Matrix4> BoneBindPose;
	std::vector<GeometrySkin> VertexSkin;
	std::vector<Vector3> PrimitiveNormal;
	std::vector<TangentFrame> PrimitiveTangentFrame;
	std::vector<std::string> materials;

private:
	// The corners of the polygon whose run starts at `first` in PrimitiveBinding, or null when
	// the run passes the end of the array.
	const uint32_t *Corners(uint32_t polygon, uint64_t first) const;
	// How many polygons use each vertex, cut at the 16-bit use count.
	std::vector<uint32_t> CountVertexUses() const;
	// The merge mask over any table of vertex uses: `uses_of(v)` gives the polygons using v.
	template <typename UsesOf>
	void MergeMask(std::vector<uint8_t> &mask, const std::vector<uint32_t> &polygon_index, size_t vertices,
		const UsesOf &uses_of, int material) const;
	// The first slot of a polygon as the per-slot setters find it, searching no further than
	// `limit` slots.
	uint64_t FirstSlot(uint32_t polygon, uint64_t limit) const;
};

} // namespace qn
