/*
 * Stores polygon meshes, with the corner indices of all polygons in one flat array,
 * PrimitiveBinding, and a pointer in each polygon to its own run. Colors, normals, tangent frames
 * and UVs use the same slot numbering, one slot per polygon corner. Building goes in a fixed
 * order: allocate the polygons, set their sizes, call AllocatePolygonBinding, then fill in the
 * corners. The pointers must be renewed whenever the flat array is replaced, which the copy
 * assignment and RepointPolygonBindings do. Validate then reports mismatches between the arrays.
 */
#include "engine/assets/geometry.h"

#include <algorithm>
#include <cmath>

#include "foundation/format.h"
#include "foundation/log.h"

namespace qn {

namespace {

// A view of `source` lying wholly inside `from` becomes the same offset into `to`; any other
// view (null, stale, or into another array) becomes null.
uint32_t *Rebase(const Polygon &polygon, const std::vector<uint32_t> &from, std::vector<uint32_t> &to) {
	if (!polygon.binding || from.empty())
		return nullptr;
	const uint32_t *begin = from.data();
	// The address one past the end is let through for an empty polygon placed last; the size test
	// below rejects it for any other.
	if (polygon.binding < begin || polygon.binding > begin + from.size())
		return nullptr;
	const size_t offset = static_cast<size_t>(polygon.binding - begin);
	// With 7 indices, a view at offset 4 of size 3 ends at 7 and is kept, while one of size 4
	// would end at 8 and becomes null.
	if (offset + polygon.size > from.size())
		return nullptr;
	// `to` must already hold the copied indices, or the offset would lie outside it.
	return to.data() + offset;
}

// Copies values into an existing array without growing it, all or nothing. A count of 0 succeeds
// even with null `values`.
template <typename T>
bool CopyIntoSlots(std::vector<T> &target, uint64_t first, uint32_t count, const T *values) {
	if (count == 0)
		return true;
	// Subtracting from the size avoids overflow in first + count, and testing `first` beforehand
	// keeps the subtraction from wrapping. For 8 slots and first 5, a count of 3 fits and 4 is
	// refused.
	if (!values || first > target.size() || count > target.size() - first)
		return false;
	std::copy(values, values + count, target.begin() + static_cast<std::ptrdiff_t>(first));
	return true;
}

} // namespace

// The members are default-constructed first, so the assignment can treat this like any existing
// geometry.
Geometry::Geometry(const Geometry &other) { *this = other; }

Geometry &Geometry::operator=(const Geometry &other) {
	if (this == &other)
		return *this;
	name = other.name;
	flags = other.flags;
	LodProxy = other.LodProxy;
	LodDistance = other.LodDistance;
	ShadowProxy = other.ShadowProxy;
	Vertex = other.Vertex;
	VertexNormal = other.VertexNormal;
	VertexTangentFrame = other.VertexTangentFrame;
	VertexColor = other.VertexColor;
	for (uint32_t c = 0; c < kUVChannelCount; ++c)
		uv[c] = other.uv[c];
	// The copied polygons still point into the other geometry's index array until the loop at the
	// end redirects them.
	polygons = other.polygons;
	PrimitiveBinding = other.PrimitiveBinding;
	BoneName = other.BoneName;
	BoneBindPose = other.BoneBindPose;
	VertexSkin = other.VertexSkin;
	PrimitiveNormal = other.PrimitiveNormal;
	PrimitiveTangentFrame = other.PrimitiveTangentFrame;
	materials = other.materials;
	// Runs after both arrays are copied. The offsets are measured in the other geometry and
	// applied to this one, so neither object refers to the other's memory.
	for (size_t p = 0; p < polygons.size(); ++p)
		polygons[p].binding = Rebase(other.polygons[p], other.PrimitiveBinding, PrimitiveBinding);
	return *this;
}

// Sizing.

void Geometry::AllocatePolygon(uint32_t count) {
	PrimitiveBinding.clear();
	// Polygons that survive the resize keep their size and material, but they need
	// AllocatePolygonBinding again before corners can be set.
	polygons.resize(count);
	// The emptied array no longer holds the runs the views pointed at.
	for (Polygon &polygon : polygons)
		polygon.binding = nullptr;
}

// Makes one slot for every polygon corner and hands out the runs. Sizes 4 and 3 give 7 slots, with
// views starting at 0 and 4. It needs the sizes to be set already, and fails with a logged error
// when there are no polygons or all are empty.
bool Geometry::AllocatePolygonBinding() {
	const uint64_t slots = GetBindingCount();
	if (polygons.empty() || slots == 0) {
		error(format("Geometry polygons appear to not have been initialized (%1 polygon referencing 0 vertices)")
				  .arg(static_cast<uint32_t>(polygons.size())));
		return false;
	}
	// Sets all slots to vertex 0, so corners assigned earlier are lost when this is called again.
	PrimitiveBinding.assign(slots, 0);
	RepointPolygonBindings();
	return true;
}

// Positions are counted per vertex, while the normal, tangent frame and color arrays below are
// counted per polygon corner, as Validate expects. Resizing keeps the values already stored up to
// the new count.
void Geometry::AllocateVertex(uint32_t count) { Vertex.resize(count); }
void Geometry::AllocateVertexNormal(uint32_t count) { VertexNormal.resize(count); }
void Geometry::AllocateVertexTangentFrame(uint32_t count) { VertexTangentFrame.resize(count); }
void Geometry::AllocateVertexColor(uint32_t count) { VertexColor.resize(count); }

// Sizes the first `channels` UV sets and leaves the rest as they were. Too high a channel count is
// refused before anything changes.
bool Geometry::AllocateUVChannels(uint8_t channels, uint32_t count) {
	if (channels > kUVChannelCount)
		return false;
	for (uint32_t c = 0; c < channels; ++c)
		uv[c].resize(count);
	return true;
}

void Geometry::AllocateMaterial(uint32_t count) { materials.resize(count); }

// Names and bind poses are parallel arrays and must be resized together. Only added bones get the
// all-zero pose; existing ones keep theirs.
void Geometry::AllocateBone(uint32_t count) {
	BoneName.resize(count);
	BoneBindPose.resize(count, Matrix4(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

// Polygons.

bool Geometry::SetPolygon(uint32_t index, uint8_t size, uint8_t material) {
	if (index >= polygons.size())
		return false;
	// Changing a size does not move any view, so sizes belong before AllocatePolygonBinding, which
	// lays out the runs from them.
	polygons[index].size = size;
	polygons[index].material = material;
	return true;
}

bool Geometry::SetPolygonSize(uint32_t index, uint8_t size) {
	if (index >= polygons.size())
		return false;
	polygons[index].size = size;
	return true;
}

bool Geometry::SetPolygonMaterial(uint32_t index, uint8_t material) {
	if (index >= polygons.size())
		return false;
	polygons[index].material = material;
	return true;
}

uint8_t Geometry::GetPolygonSize(uint32_t index) const { return index < polygons.size() ? polygons[index].size : 0; }

// An index out of range also gives 0, which is a valid material index, so the result alone does
// not show whether the polygon exists.
uint8_t Geometry::GetPolygonMaterial(uint32_t index) const {
	return index < polygons.size() ? polygons[index].material : 0;
}

// The sum of all polygon sizes, which is the slot count the per-corner arrays must match. It is
// added up in 64 bits and capped at the uint32_t maximum instead of wrapping to a small number.
uint32_t Geometry::GetBindingCount() const {
	uint64_t sum = 0;
	for (const Polygon &polygon : polygons)
		sum += polygon.size;
	return static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
}

bool Geometry::SetPolygonBinding(uint32_t index, const std::vector<uint32_t> &indices) {
	return SetPolygonBinding(index, static_cast<uint32_t>(indices.size()), indices.data());
}

// Writes a polygon's corners through its view, straight into PrimitiveBinding. The count must
// equal the polygon's size exactly, since a longer list would run into the next polygon's slots.
// Whether the indices name existing vertices is not checked here but in Validate.
bool Geometry::SetPolygonBinding(uint32_t index, uint32_t count, const uint32_t *indices) {
	if (index >= polygons.size()) {
		error(format("Invalid SetPolygonBinding call to polygon %1 (%2 declared)")
				  .arg(index)
				  .arg(static_cast<uint32_t>(polygons.size())));
		return false;
	}
	Polygon &polygon = polygons[index];
	if (count != polygon.size) {
		error(format("Invalid SetPolygonBinding call to polygon %1 (%2 indices passed for a polygon with %3 vertices)")
				  .arg(index)
				  .arg(count)
				  .arg(static_cast<uint32_t>(polygon.size)));
		return false;
	}
	if (!polygon.binding) {
		error(format("Invalid SetPolygonBinding call to polygon %1 (no vertex binding memory, "
					 "AllocatePolygonBinding() seems to have failed)")
				  .arg(index));
		return false;
	}
	// With a count of 0 `indices` is not read and may be null.
	if (count)
		std::copy(indices, indices + count, polygon.binding);
	return true;
}

// Returns a copy, so later changes to the geometry do not affect it. An index out of range or a
// polygon without a view gives an empty list.
std::vector<uint32_t> Geometry::GetPolygonBinding(uint32_t index) const {
	if (index >= polygons.size() || !polygons[index].binding)
		return {};
	const Polygon &polygon = polygons[index];
	return std::vector<uint32_t>(polygon.binding, polygon.binding + polygon.size);
}

// Per-vertex and per-slot values.

bool Geometry::SetVertex(uint32_t index, const Vector3 &position) {
	// The setters never grow an array; it must have been allocated first.
	if (index >= Vertex.size())
		return false;
	Vertex[index] = position;
	return true;
}

Vector3 Geometry::GetVertex(uint32_t index) const { return index < Vertex.size() ? Vertex[index] : Vector3(); }

bool Geometry::SetVertexNormal(uint32_t slot, const Vector3 &normal) {
	if (slot >= VertexNormal.size())
		return false;
	VertexNormal[slot] = normal;
	return true;
}

Vector3 Geometry::GetVertexNormal(uint32_t slot) const {
	return slot < VertexNormal.size() ? VertexNormal[slot] : Vector3();
}

Color Geometry::GetVertexColor(uint32_t slot) const { return slot < VertexColor.size() ? VertexColor[slot] : Color(); }

Vector2 Geometry::GetVertexUV(uint32_t channel, uint32_t slot) const {
	// The channel is tested first because it indexes the fixed array of UV sets.
	if (channel >= kUVChannelCount || slot >= uv[channel].size())
		return Vector2();
	return uv[channel][slot];
}

// Counts filled channels, not the highest one in use: with only channels 0 and 2 filled the result
// is 2.
uint32_t Geometry::GetUVCount() const {
	uint32_t count = 0;
	for (const UVSet &set : uv)
		if (!set.empty())
			++count;
	return count;
}

// Finds a polygon's first slot by adding the sizes before it: for sizes 4, 3 and 4, polygon 2
// starts at 7. The walk stops once it reaches `limit`, the length of the target array, because
// CopyIntoSlots refuses values from there on anyway. Callers must have checked the polygon index.
uint64_t Geometry::FirstSlot(uint32_t polygon, uint64_t limit) const {
	uint64_t slot = 0;
	for (uint32_t p = 0; p < polygon && slot < limit; ++p)
		slot += polygons[p].size;
	return slot;
}

bool Geometry::SetPolygonVertexColor(uint32_t polygon, const std::vector<Color> &colors) {
	return SetPolygonVertexColor(polygon, static_cast<uint32_t>(colors.size()), colors.data());
}

bool Geometry::SetPolygonVertexColor(uint32_t polygon, uint32_t count, const Color *colors) {
	if (polygon >= polygons.size())
		return false;
	// The count is checked against the end of the color array and not against the polygon's size.
	return CopyIntoSlots(VertexColor, FirstSlot(polygon, VertexColor.size()), count, colors);
}

bool Geometry::SetPolygonVertexUV(uint32_t channel, uint32_t polygon, const std::vector<Vector2> &uvs) {
	return SetPolygonVertexUV(channel, polygon, static_cast<uint32_t>(uvs.size()), uvs.data());
}

bool Geometry::SetPolygonVertexUV(uint32_t channel, uint32_t polygon, uint32_t count, const Vector2 *uvs) {
	// Both indices are tested before the call below uses the channel to pick its array.
	if (channel >= kUVChannelCount || polygon >= polygons.size())
		return false;
	return CopyIntoSlots(uv[channel], FirstSlot(polygon, uv[channel].size()), count, uvs);
}

uint32_t Geometry::GetBoneCount() const { return static_cast<uint32_t>(BoneName.size()); }

// Whole geometry.

uint32_t Geometry::MergeMaterials() {
	const size_t m = materials.size();
	if (m < 2)
		return 0;
	debug(format("Merging materials in geometry '%1'").arg(name));
	std::vector<bool> merged(m, false);
	std::vector<uint32_t> remap(m);
	// Every slot starts out mapped to itself, so a unique material needs no special case.
	for (size_t i = 0; i < m; ++i)
		remap[i] = static_cast<uint32_t>(i);
	for (size_t i = 0; i < m; ++i) {
		if (merged[i])
			continue;
		for (size_t j = i + 1; j < m; ++j)
			if (!merged[j] && materials[j] == materials[i]) {
				merged[j] = true;
				// Points at the first occurrence, which is never itself merged because merged
				// slots are skipped, so there are no chains to follow.
				remap[j] = static_cast<uint32_t>(i);
			}
	}
	std::vector<std::string> kept;
	for (size_t i = 0; i < m; ++i) {
		if (merged[i])
			continue;
		// Closes the gaps left by merged slots. In the example the map is {0, 1, 0, 3} before this
		// loop and {0, 1, 0, 2} after it. Rewriting in place works because k is never above i: an
		// entry already changed cannot equal a later i.
		const uint32_t k = static_cast<uint32_t>(kept.size());
		for (uint32_t &entry : remap)
			if (entry == i)
				entry = k;
		kept.push_back(materials[i]);
	}
	// New indices are never higher than the old ones, so the polygons' uint8_t field can hold
	// them.
	materials.swap(kept);
	// A material index past the old table has no slot to follow and stays as it was.
	for (Polygon &polygon : polygons)
		if (polygon.material < m)
			polygon.material = static_cast<uint8_t>(remap[polygon.material]);
	const uint32_t removed = static_cast<uint32_t>(m - materials.size());
	debug(format("Done, merged %1 material slot(s)").arg(removed));
	return removed;
}

// Logs each problem it finds without changing the geometry, and returns true only when there were
// none.
bool Geometry::Validate() const {
	constexpr uint32_t kMaxErrors = 32;
	uint32_t errors = 0;
	const uint32_t slots = GetBindingCount();
	const auto too_many = [&]() {
		// An equality test is enough because at most 4 errors can precede the loops, and each loop
		// calls this after every single increment.
		if (errors != kMaxErrors)
			return false;
		error(format("Too many errors in geometry '%1', aborting validation").arg(name));
		return true;
	};
	if (slots > 0 && PrimitiveBinding.empty()) {
		error(format("Geometry '%1' error: AllocatePolygonBinding() was either not called, or called before the "
					 "geometry polygons were configured")
				  .arg(name));
		++errors;
	}
	const auto check_size = [&](size_t size, const char *what) {
		// These arrays are optional: empty is fine, but a filled one needs one entry per corner.
		// For sizes 4 and 3, 7 colors pass and 5 are reported.
		if (size == 0 || size == slots)
			return;
		const std::string pattern = std::string("Geometry '%1' error: expected %2 ") + what + ", %3 found";
		error(format(pattern.c_str())
				  .arg(name)
				  .arg(slots)
				  .arg(static_cast<uint32_t>(size)));
		++errors;
	};
	check_size(VertexColor.size(), "vertex colors");
	check_size(VertexNormal.size(), "vertex normals");
	check_size(VertexTangentFrame.size(), "vertex tangent frames");
	for (uint32_t c = 0; c < kUVChannelCount; ++c) {
		if (uv[c].empty() || uv[c].size() == slots)
			continue;
		error(format("Geometry '%1' error: expected %2 UV coordinates in channel %4, %3 found")
				  .arg(name)
				  .arg(slots)
				  .arg(static_cast<uint32_t>(uv[c].size()))
				  .arg(static_cast<int32_t>(c)));
		++errors;
		if (too_many())
			return false;
	}
	const uint32_t material_count = static_cast<uint32_t>(materials.size());
	for (size_t p = 0; p < polygons.size(); ++p) {
		// With an empty material table every polygon is reported, even those using material 0.
		if (polygons[p].material < material_count)
			continue;
		error(format("Geometry '%1' error: polygon %2 is referencing material %3 but only %4 materials exist")
				  .arg(name)
				  .arg(static_cast<uint32_t>(p))
				  .arg(static_cast<uint32_t>(polygons[p].material))
				  .arg(material_count));
		++errors;
		if (too_many())
			return false;
	}
	const uint32_t vertex_count = static_cast<uint32_t>(Vertex.size());
	uint64_t first = 0;
	// `first` is advanced in the loop header, before p, so it also stays right when an iteration
	// is skipped by continue.
	for (size_t p = 0; p < polygons.size(); first += polygons[p].size, ++p) {
		if (!polygons[p].binding)
			continue;
		// The corners are located from the running sum instead of the stored pointer, and Corners
		// returns null for a run that would end past the array, so no index is read outside it.
		const uint32_t *corners = Corners(static_cast<uint32_t>(p), first);
		if (!corners)
			continue;
		for (uint32_t k = 0; k < polygons[p].size; ++k) {
			if (corners[k] < vertex_count)
				continue;
			error(format("Geometry '%1' error: polygon %2 is referencing vertex %3 but only %4 vertices exist")
					  .arg(name)
					  .arg(static_cast<uint32_t>(p))
					  .arg(corners[k])
					  .arg(vertex_count));
			++errors;
			if (too_many())
				return false;
		}
	}
	return errors == 0;
}

// Lays the runs out one after another in polygon order and returns whether every polygon got one.
// With sizes 4, 3 and 4 over 8 indices, the first two start at 0 and 4; the third would end at 11,
// so it gets null and the result is false.
bool Geometry::RepointPolygonBindings() {
	bool all = true;
	uint64_t first = 0;
	for (Polygon &polygon : polygons) {
		if (first + polygon.size <= PrimitiveBinding.size() && !PrimitiveBinding.empty()) {
			polygon.binding = PrimitiveBinding.data() + first;
		} else {
			polygon.binding = nullptr;
			all = false;
		}
		// Advances even when the run did not fit, so every polygon after that one gets null too.
		first += polygon.size;
	}
	return all;
}

// `first` must be the sum of the sizes of the polygons before this one; the caller keeps that sum
// so that it need not be added up again for each polygon.
const uint32_t *Geometry::Corners(uint32_t polygon, uint64_t first) const {
	if (polygon >= polygons.size() || first + polygons[polygon].size > PrimitiveBinding.size())
		return nullptr;
	return PrimitiveBinding.data() + first;
}

} // namespace qn
