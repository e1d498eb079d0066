// Bounds, adjacency tables and the merge mask of a geometry. Everything here reads the geometry
// through bounds checks, so that a geometry that fails Validate (as a hostile document can
// make one) yields tables that leave out what cannot be resolved instead of reaching past an
// array.

#include "engine/assets/geometry.h"

#include <cmath>
#include <cstring>

#include "foundation/log.h"

namespace qn {

namespace {

void Grow(MinMax &box, const Vector3 &p) {
	if (p.x < box.min.x)
		box.min.x = p.x;
	if (p.y < box.min.y)
		box.min.y = p.y;
	if (p.z < box.min.z)
		box.min.z = p.z;
	if (p.x > box.max.x)
		box.max.x = p.x;
	if (p.y > box.max.y)
		box.max.y = p.y;
	if (p.z > box.max.z)
		box.max.z = p.z;
}

// The next float above the float nearest to 1e-5.
const float kMergeTolerance = std::nextafter(1e-5f, 1.0f);

bool Near(float a, float b) { return std::fabs(a - b) <= kMergeTolerance; }

// The first corner of polygon `p` (whose corners are `corners`) that holds vertex v; -1 when none.
int FindCorner(const uint32_t *corners, uint8_t size, uint32_t v) {
	for (int k = 0; k < size; ++k)
		if (corners[k] == v)
			return k;
	return -1;
}

} // namespace

MinMax ComputeMinMax(const std::vector<Vector3> &points) {
	if (points.empty())
		return MinMax();
	MinMax box(points[0], points[0]);
	for (const Vector3 &p : points)
		Grow(box, p);
	return box;
}

MinMax ComputeMinMax(const std::vector<Vector3> &points, const Matrix4 &m) {
	if (points.empty())
		return MinMax();
	const Vector3 first = m * points[0];
	MinMax box(first, first);
	for (const Vector3 &p : points)
		Grow(box, m * p);
	return box;
}

MinMax Geometry::ComputeMinMax() const { return qn::ComputeMinMax(Vertex); }

bool Geometry::ComputeBoneMinMax(std::vector<MinMax> &boxes) const {
	const size_t bones = BoneBindPose.size();
	if (VertexSkin.empty() || bones == 0)
		return false;
	boxes.resize(bones);
	std::vector<bool> seen(bones, false);
	const size_t vertices = std::min(Vertex.size(), VertexSkin.size());
	for (size_t v = 0; v < vertices; ++v) {
		const GeometrySkin &skin = VertexSkin[v];
		for (int i = 0; i < 4; ++i) {
			const uint16_t b = skin.bone_index[i];
			if (skin.weight[i] == 0 || b >= bones)
				continue;
			if (seen[b]) {
				Grow(boxes[b], Vertex[v]);
			} else {
				boxes[b] = MinMax(Vertex[v], Vertex[v]);
				seen[b] = true;
			}
		}
	}
	return true;
}

std::vector<uint32_t> Geometry::ComputePolygonIndex() const {
	std::vector<uint32_t> index(polygons.size());
	uint32_t first = 0;
	for (size_t p = 0; p < polygons.size(); ++p) {
		index[p] = first;
		first += polygons[p].size;
	}
	return index;
}

std::vector<uint32_t> Geometry::CountVertexUses() const {
	const size_t vertex_count = Vertex.size();
	std::vector<uint32_t> uses(vertex_count, 0);
	uint64_t first = 0;
	for (size_t p = 0; p < polygons.size(); first += polygons[p].size, ++p) {
		const uint32_t *corners = Corners(static_cast<uint32_t>(p), first);
		if (!corners)
			continue;
		for (uint32_t k = 0; k < polygons[p].size; ++k)
			if (corners[k] < vertex_count && uses[corners[k]] < kMaxVertexUses)
				++uses[corners[k]];
	}
	return uses;
}

std::vector<VertexToPolygon> Geometry::ComputeVertexToPolygon() const {
	if (Vertex.empty() || polygons.empty())
		return {};
	const size_t vertex_count = Vertex.size();
	std::vector<VertexToPolygon> table(vertex_count);
	const std::vector<uint32_t> uses = CountVertexUses();
	for (size_t v = 0; v < vertex_count; ++v) {
		table[v].polygons.resize(uses[v]);
		table[v].corners.resize(uses[v]);
	}
	uint64_t first = 0;
	for (size_t p = 0; p < polygons.size(); first += polygons[p].size, ++p) {
		const uint32_t *corners = Corners(static_cast<uint32_t>(p), first);
		if (!corners)
			continue;
		for (uint32_t k = 0; k < polygons[p].size; ++k) {
			const uint32_t v = corners[k];
			// Uses beyond what the 16-bit count can hold are cut off.
			if (v >= vertex_count || table[v].count >= uses[v])
				continue;
			table[v].polygons[table[v].count] = static_cast<uint32_t>(p);
			table[v].corners[table[v].count] = static_cast<uint8_t>(k);
			++table[v].count;
		}
	}
	return table;
}

std::vector<VertexToVertex> Geometry::ComputeVertexToVertex(const std::vector<VertexToPolygon> &vtp) const {
	if (polygons.empty() || Vertex.empty())
		return {};
	const std::vector<uint32_t> polygon_index = ComputePolygonIndex();
	std::vector<VertexToVertex> table(Vertex.size());
	std::pair<uint32_t, uint32_t> list[kMaxVertexNeighbours];
	const size_t vertices = std::min(Vertex.size(), vtp.size());
	for (size_t v = 0; v < vertices; ++v) {
		uint32_t length = 0;
		const VertexToPolygon &uses = vtp[v];
		const size_t use_count = std::min<size_t>(uses.count, uses.polygons.size());
		for (size_t u = 0; u < use_count; ++u) {
			const uint32_t p = uses.polygons[u];
			if (p >= polygons.size())
				continue;
			const uint32_t *corners = Corners(p, polygon_index[p]);
			if (!corners)
				continue;
			const int size = polygons[p].size;
			const int k = FindCorner(corners, polygons[p].size, static_cast<uint32_t>(v));
			if (k < 0)
				continue;
			for (int l : {k - 1, k + 1}) {
				if (l < 0)
					l += size;
				else if (l >= size)
					l -= size;
				const std::pair<uint32_t, uint32_t> pair(p, static_cast<uint32_t>(l));
				bool present = false;
				for (uint32_t i = 0; i < length && !present; ++i)
					present = list[i] == pair;
				if (present)
					continue;
				if (length == kMaxVertexNeighbours) {
					error("Temporary list exceeded, vertex to vertex LUT corrupted");
					list[length - 1] = pair;
				} else {
					list[length++] = pair;
				}
			}
		}
		table[v].count = static_cast<uint16_t>(length);
		table[v].pairs.assign(list, list + length);
	}
	return table;
}

VertexUseTable Geometry::ComputeVertexUseTable() const {
	VertexUseTable table;
	if (Vertex.empty() || polygons.empty())
		return table;
	const size_t vertex_count = Vertex.size();
	const std::vector<uint32_t> uses = CountVertexUses();
	table.first.resize(vertex_count + 1);
	uint32_t total = 0;
	for (size_t v = 0; v < vertex_count; ++v) {
		table.first[v] = total;
		total += uses[v];
	}
	table.first[vertex_count] = total;
	table.polygons.resize(total);
	std::vector<uint32_t> filled(table.first.begin(), table.first.end() - 1);
	uint64_t first = 0;
	for (size_t p = 0; p < polygons.size(); first += polygons[p].size, ++p) {
		const uint32_t *corners = Corners(static_cast<uint32_t>(p), first);
		if (!corners)
			continue;
		for (uint32_t k = 0; k < polygons[p].size; ++k) {
			const uint32_t v = corners[k];
			if (v < vertex_count && filled[v] < table.first[v + 1])
				table.polygons[filled[v]++] = static_cast<uint32_t>(p);
		}
	}
	return table;
}

void Geometry::ComputeVertexMergeMask(std::vector<uint8_t> &mask, const std::vector<uint32_t> &polygon_index,
	const std::vector<VertexToPolygon> &vtp, int material) const {
	const auto uses_of = [&](size_t v) {
		return std::pair<const uint32_t *, size_t>(vtp[v].polygons.data(),
			std::min<size_t>(vtp[v].count, vtp[v].polygons.size()));
	};
	MergeMask(mask, polygon_index, std::min(Vertex.size(), vtp.size()), uses_of, material);
}

void Geometry::ComputeVertexMergeMask(std::vector<uint8_t> &mask, const std::vector<uint32_t> &polygon_index,
	const VertexUseTable &uses, int material) const {
	const size_t vertices = uses.first.empty() ? 0 : std::min(Vertex.size(), uses.first.size() - 1);
	const auto uses_of = [&](size_t v) {
		const uint32_t begin = std::min<uint32_t>(uses.first[v], uint32_t(uses.polygons.size()));
		const uint32_t end = std::min<uint32_t>(std::max(uses.first[v + 1], begin), uint32_t(uses.polygons.size()));
		return std::pair<const uint32_t *, size_t>(uses.polygons.data() + begin, end - begin);
	};
	MergeMask(mask, polygon_index, vertices, uses_of, material);
}

template <typename UsesOf>
void Geometry::MergeMask(std::vector<uint8_t> &mask, const std::vector<uint32_t> &polygon_index, size_t vertices,
	const UsesOf &uses_of, int material) const {
	mask.assign(Vertex.size(), 1);
	// The slot of vertex v in polygon p, or false when it cannot be resolved.
	const auto slot_of = [&](uint32_t p, uint32_t v, uint64_t &slot) {
		if (p >= polygons.size() || p >= polygon_index.size())
			return false;
		const uint32_t *corners = Corners(p, polygon_index[p]);
		if (!corners)
			return false;
		const int k = FindCorner(corners, polygons[p].size, v);
		if (k < 0)
			return false;
		slot = static_cast<uint64_t>(polygon_index[p]) + static_cast<uint64_t>(k);
		return true;
	};
	// Slots that an array of the wrong length cannot answer for are taken as different.
	const auto same_values = [&](uint64_t a, uint64_t b) {
		if (!VertexNormal.empty()) {
			if (a >= VertexNormal.size() || b >= VertexNormal.size())
				return false;
			const Vector3 &n = VertexNormal[a], &m = VertexNormal[b];
			if (!(std::fabs(n.x - m.x) < kMergeTolerance && std::fabs(n.y - m.y) < kMergeTolerance &&
				    std::fabs(n.z - m.z) < kMergeTolerance))
				return false;
		}
		if (!VertexColor.empty()) {
			if (a >= VertexColor.size() || b >= VertexColor.size())
				return false;
			const Color &c = VertexColor[a], &d = VertexColor[b];
			if (!(Near(c.r, d.r) && Near(c.g, d.g) && Near(c.b, d.b) && Near(c.a, d.a)))
				return false;
		}
		for (const UVSet &set : uv) {
			if (set.empty())
				continue;
			if (a >= set.size() || b >= set.size())
				return false;
			if (!(Near(set[a].x, set[b].x) && Near(set[a].y, set[b].y)))
				return false;
		}
		return true;
	};
	// Bit for bit the same values in every channel, none of them NaN.
	const auto identical_values = [&](uint64_t a, uint64_t b) {
		const auto same_floats = [](const auto &x, const auto &y, int n) {
			static_assert(sizeof(x) <= 4 * sizeof(float));
			float fx[4], fy[4];
			std::memcpy(fx, &x, sizeof(x));
			std::memcpy(fy, &y, sizeof(y));
			for (int i = 0; i < n; ++i)
				if (fx[i] != fx[i] || std::memcmp(&fx[i], &fy[i], sizeof(float)) != 0)
					return false;
			return true;
		};
		if (!VertexNormal.empty() &&
			(a >= VertexNormal.size() || b >= VertexNormal.size() || !same_floats(VertexNormal[a], VertexNormal[b], 3)))
			return false;
		if (!VertexColor.empty() &&
			(a >= VertexColor.size() || b >= VertexColor.size() || !same_floats(VertexColor[a], VertexColor[b], 4)))
			return false;
		for (const UVSet &set : uv)
			if (!set.empty() && (a >= set.size() || b >= set.size() || !same_floats(set[a], set[b], 2)))
				return false;
		return true;
	};
	// Each use's polygon, material and slot are resolved once per vertex; the pair test below then
	// only compares. A pair of two uses that may both open the test is symmetric (same material,
	// both resolved, a symmetric value test), so it is compared from its first use only.
	struct Use {
		uint32_t polygon = 0;
		uint64_t slot = 0;
		uint8_t material = 0;
		bool known = false;    // the polygon exists
		bool resolved = false; // and its slot for the vertex was found
		bool opens = false;    // a use the test starts from
	};
	std::vector<Use> found;
	for (size_t v = 0; v < vertices; ++v) {
		const auto [use_polygons, use_count] = uses_of(v);
		if (use_count < 2)
			continue;
		found.resize(use_count);
		for (size_t i = 0; i < use_count; ++i) {
			Use &use = found[i];
			use.polygon = use_polygons[i];
			use.known = use.polygon < polygons.size();
			use.material = use.known ? polygons[use.polygon].material : 0;
			use.resolved = use.known && slot_of(use.polygon, static_cast<uint32_t>(v), use.slot);
			use.opens = use.resolved && (material == -1 || use.material == static_cast<uint8_t>(material));
		}
		// Most vertices carry the very same values at every corner: when every use matches the
		// first opening one bit for bit (and holds no NaN, which the tolerance test never calls
		// equal), every pair would pass, and the pairs need not be compared.
		const Use *first = nullptr;
		for (size_t i = 0; i < use_count && !first; ++i)
			if (found[i].opens)
				first = &found[i];
		if (!first)
			continue;
		bool uniform = true;
		for (size_t i = 0; i < use_count && uniform; ++i) {
			const Use &q = found[i];
			if (q.known && (q.material != first->material || !q.resolved || !identical_values(first->slot, q.slot)))
				uniform = false;
		}
		if (uniform)
			continue;
		bool shared = true;
		for (size_t i = 0; i < use_count && shared; ++i) {
			const Use &p = found[i];
			if (!p.opens)
				continue;
			for (size_t j = 0; j < use_count && shared; ++j) {
				const Use &q = found[j];
				if (q.polygon == p.polygon || !q.known || (q.opens && j < i))
					continue;
				if (q.material != p.material || !q.resolved || !same_values(p.slot, q.slot))
					shared = false;
			}
		}
		if (!shared)
			mask[v] = 0;
	}
}

float Geometry::ComputePolygonFanMeasure(uint32_t index) const {
	if (index >= polygons.size() || polygons[index].size < 3)
		return 0.0f;
	uint64_t first = 0;
	for (uint32_t p = 0; p < index; ++p)
		first += polygons[p].size;
	const uint32_t *corners = Corners(index, first);
	if (!corners)
		return 0.0f;
	const Vector3 c0 = GetVertex(corners[0]);
	float sum = 0.0f;
	for (uint32_t k = 2; k < polygons[index].size; ++k) {
		const Vector3 previous = GetVertex(corners[k - 1]);
		sum += 0.5f * (previous - c0).Len() * (GetVertex(corners[k]) - previous).Len();
	}
	return sum;
}

} // namespace qn
