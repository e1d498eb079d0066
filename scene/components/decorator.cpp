#include "scene/components/decorator.h"

#include "engine/assets/geometry.h"
#include "engine/render/render_geometry.h"
#include "files/file_system.h"
#include "foundation/format.h"
#include "foundation/frustum.h"
#include "foundation/log.h"
#include "reflection/type_registry.h"
#include "scene/documents/scene_type_names.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

namespace qn {

namespace {

const MinMax kZeroBox(Vector3(0.f, 0.f, 0.f), Vector3(0.f, 0.f, 0.f));

constexpr char kMagic[4] = {'D', 'E', 'C', '1'};
constexpr size_t kHeaderSize = 8;
constexpr size_t kRecordSize = 21; // 9 axis bytes and three floats

// Past this depth the midpoint rule is no longer followed: a range that still needs splitting is
// cut into index halves (which ends after a logarithmic number of levels), a small one becomes a
// leaf. Real decorations stay far above it; it bounds the stack for any positions a file holds.
constexpr int kMaxMidpointDepth = 256;

MinMax merged(const MinMax &a, const MinMax &b) {
	return MinMax(Vector3(std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y), std::min(a.min.z, b.min.z)),
		Vector3(std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y), std::max(a.max.z, b.max.z)));
}

// Appends the branch over cells `left` and `right`, its box the union of theirs; its index.
int32_t push_branch(std::vector<DecoratorCell> &cells, int32_t left, int32_t right) {
	DecoratorCell cell;
	cell.bounds = merged(cells[size_t(left)].bounds, cells[size_t(right)].bounds);
	cell.leaf = 0;
	cell.a = left;
	cell.b = right;
	cells.push_back(cell);
	return int32_t(cells.size() - 1);
}

float component(const Vector3 &v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
void set_component(Vector3 &v, int axis, float value) { (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = value; }

int8_t encode_axis_value(float v) {
	if (!(v == v)) // NaN carries no direction
		return 0;
	return int8_t(std::clamp(v, -1.f, 1.f) * 127.f); // truncates toward zero
}

uint32_t read_u32(const unsigned char *p) {
	return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void write_u32(std::vector<char> &out, uint32_t v) {
	for (int i = 0; i < 4; ++i)
		out.push_back(char((v >> (8 * i)) & 0xFF));
}

float read_f32(const unsigned char *p) { return std::bit_cast<float>(read_u32(p)); }
void write_f32(std::vector<char> &out, float v) { write_u32(out, std::bit_cast<uint32_t>(v)); }

// The distance share of a leaf that is drawn: 1 up to `start`, falling as (1 - t)^8 to Range.
// With Range equal to the start there is no span to fall over: everything up to the start is
// drawn, beyond it one instance per leaf.
double decimation_share(float distance, float start, float range) {
	const float span = range - start;
	float t = span != 0.f ? (distance - start) / span : (distance > start ? 1.f : 0.f);
	if (!(t > 0.f)) // negative, or NaN from a position no finite box holds
		t = 0.f;
	if (t > 1.f)
		t = 1.f;
	return std::pow(1.0 - double(t), 8.0);
}

} // namespace

// --- instances ---

DecoratorInstance DecoratorInstance::Encode(const Matrix4 &world) {
	DecoratorInstance instance;
	for (int column = 0; column < 3; ++column)
		for (int row = 0; row < 3; ++row)
			instance.axes[3 * column + row] = encode_axis_value(world.m[row][column]);
	instance.position = world.GetTranslation();
	return instance;
}

Matrix4 DecoratorInstance::Decode() const {
	Matrix4 m;
	for (int column = 0; column < 3; ++column)
		for (int row = 0; row < 3; ++row)
			m.m[row][column] = float(axes[3 * column + row]) / 127.f;
	m.SetTranslation(position);
	return m;
}

// --- tree ---

// What one push carries through the tree; the count of instances considered is its own, so
// pushes into different lists (the camera's and the shadow views') can run side by side.
struct DecoratorPush {
	FrustumPlanes planes;
	const Matrix4 &camera_world;
	Vector3 eye;
	RenderPrimitiveLists &lists;
	int list_kind;
	std::shared_ptr<RenderGeometry> geometry;
	// The geometry every instance draws with, when the choice does not depend on the distance
	// (no level-of-detail proxy, no level-of-detail null flag): chosen once for the push.
	bool same_lod_for_all = false;
	std::shared_ptr<RenderGeometry> lod_for_all;
	uint32_t drawn = 0;
};

void DecoratorRenderable::MarkDirty() {
	std::lock_guard<std::mutex> guard(lock);
	dirty = true;
}

void DecoratorRenderable::EnsureBuilt() {
	std::lock_guard<std::mutex> guard(lock);
	if (dirty)
		Rebuild();
}

uint32_t DecoratorRenderable::GetLastDrawnCount() const { return last_drawn.load(std::memory_order_relaxed); }

void DecoratorRenderable::Rebuild() {
	cells.clear();
	indices.clear();
	dirty = false;
	root = 0;
	if (instances.empty() || !geometry)
		return;

	const uint32_t n = uint32_t(instances.size());
	MinMax box(instances[0].position, instances[0].position);
	for (const DecoratorInstance &instance : instances)
		box = merged(box, MinMax(instance.position, instance.position));

	indices.resize(n);
	std::iota(indices.begin(), indices.end(), 0u);
	cells.reserve(n / 10);
	// The shuffle draws from a generator of its own, started afresh for every build: the same
	// instances always build the same tree and draw order, whichever task builds it.
	shuffle_state = ShuffleState{};
	root = BuildCell(0, n, box, 0);
	scratch.clear();
	scratch.shrink_to_fit();

	const uint64_t bytes = uint64_t(n) * sizeof(DecoratorInstance) + uint64_t(cells.size()) * sizeof(DecoratorCell) +
		uint64_t(indices.size()) * sizeof(uint32_t);
	debug(format("Decorator statistics: %1 instances, %2 nodes, %3 bytes")
			  .arg(n)
			  .arg(uint32_t(cells.size()))
			  .arg(std::to_string(bytes)));
}

uint32_t DecoratorRenderable::ShuffleState::Next(uint32_t bound) {
	if (bound == 0)
		return 0;
	uint32_t t = x ^ (x << 16);
	t ^= t >> 5;
	t ^= t << 1;
	x = y;
	y = z;
	z = t ^ x ^ y;
	return z % bound;
}

int32_t DecoratorRenderable::BuildCell(uint32_t first, uint32_t last, const MinMax &box, int depth) {
	const uint32_t count = last - first;
	if (count == 0)
		return -1;

	const Vector3 extent = box.max - box.min;
	const Vector3 g = geometry ? geometry->bounds.max - geometry->bounds.min : Vector3(0.f, 0.f, 0.f);
	const float c = float(count);
	const bool split = count >= kMaxLeafInstances ||
		(count >= 2 && (extent.x > c * g.x || extent.y > c * g.y || extent.z > c * g.z));
	if (!split)
		return MakeLeaf(first, last);

	const int axis = extent.x > extent.y && extent.x > extent.z ? 0 : extent.y > extent.x && extent.y > extent.z ? 1 : 2;
	const float lo = component(box.min, axis), hi = component(box.max, axis);
	const float middle = (lo + hi) * 0.5f;
	// A midpoint on the box's edge (a box of no size, one float wide, or not finite) leaves one
	// child with the very same box: the descent would never end. Instances at one point, or a
	// geometry of no size on an axis, get there; so would any position a file holds past the
	// depth limit.
	if (!(middle > lo && middle < hi) || depth >= kMaxMidpointDepth)
		return count >= kMaxLeafInstances ? SplitByIndex(first, last, box, depth) : MakeLeaf(first, last);

	scratch.assign(indices.begin() + first, indices.begin() + last);
	uint32_t front = first, back = last;
	for (const uint32_t index : scratch) {
		if (component(instances[index].position, axis) < middle)
			indices[front++] = index;
		else
			indices[--back] = index;
	}

	MinMax left_box = box, right_box = box;
	set_component(left_box.max, axis, middle);
	set_component(right_box.min, axis, middle);
	const int32_t left = BuildCell(first, front, left_box, depth + 1);
	const int32_t right = BuildCell(front, last, right_box, depth + 1);
	if (left < 0)
		return right;
	if (right < 0)
		return left;
	return push_branch(cells, left, right);
}

int32_t DecoratorRenderable::SplitByIndex(uint32_t first, uint32_t last, const MinMax &box, int depth) {
	const uint32_t middle = first + (last - first) / 2;
	const int32_t left = BuildCell(first, middle, box, depth + 1);
	const int32_t right = BuildCell(middle, last, box, depth + 1);
	return push_branch(cells, left, right);
}

int32_t DecoratorRenderable::MakeLeaf(uint32_t first, uint32_t last) {
	const uint32_t count = last - first;
	const MinMax local = geometry ? geometry->bounds : kZeroBox;
	DecoratorCell cell;
	cell.leaf = 1;
	cell.a = int32_t(first);
	cell.b = int32_t(last);
	cell.bounds = local * instances[indices[first]].Decode();
	for (uint32_t i = first + 1; i < last; ++i)
		cell.bounds = merged(cell.bounds, local * instances[indices[i]].Decode());
	cells.push_back(cell);

	// Sort the leaf's indices, then shuffle the records they name among themselves: the leaf
	// keeps its own instances (and so its bounds) while the order they are drawn in, of which
	// thinning keeps a front share, becomes random.
	uint32_t swapping_passes = 0;
	for (uint32_t pass = 0; pass < count; ++pass) {
		bool swapped = false;
		for (uint32_t i = first; i + 1 < last; ++i)
			if (indices[i] > indices[i + 1]) {
				std::swap(indices[i], indices[i + 1]);
				swapped = true;
			}
		if (!swapped)
			break;
		++swapping_passes;
	}
	const uint32_t m = count - swapping_passes;
	for (uint32_t i = 0; i < m; ++i) {
		const uint32_t r = shuffle_state.Next(m - 1);
		std::swap(instances[indices[first + i]], instances[indices[first + r]]);
	}
	return int32_t(cells.size() - 1);
}

// --- renderable ---

MinMax DecoratorRenderable::GetWorldMinMax() {
	std::lock_guard<std::mutex> guard(lock);
	if (cells.empty())
		return kZeroBox;
	return cells[size_t(root)].bounds;
}

int DecoratorRenderable::TestFrustum(const FrustumPlanes &planes) {
	EnsureBuilt();
	if (cells.empty())
		return int(Visibility::Outside);
	return int(TestVisibility(planes, cells[size_t(root)].bounds));
}

void DecoratorRenderable::GetRenderPrimitives(const FrustumPlanes &planes, const Matrix4 &, const FrustumPlanes &,
	const Matrix4 &camera_world, RenderPrimitiveLists &lists, int list_kind) {
	EnsureBuilt();
	if (cells.empty() || !geometry)
		return;
	DecoratorPush push{planes, camera_world, camera_world.GetTranslation(), lists, list_kind, geometry, false, {}, 0};
	// The frame lists end at Range along the view axis; the shadow lists keep the whole volume,
	// so that what is out of sight may still cast into it.
	if (list_kind != 1)
		push.planes.planes[5] = MakePlane(Vector3(0.f, 0.f, range), Vector3(0.f, 0.f, 1.f), camera_world);
	push.same_lod_for_all = !geometry->lod_proxy && !(geometry->flag & uint32_t(GeometryFlag::LodNull));
	if (push.same_lod_for_all)
		push.lod_for_all = SelectRenderGeometryLod(geometry, camera_world, camera_world, list_kind);
	PushSubtree(root, true, push);
	last_drawn.store(push.drawn, std::memory_order_relaxed);
}

void DecoratorRenderable::PushSubtree(int32_t index, bool test, DecoratorPush &push) {
	const DecoratorCell &cell = cells[size_t(index)];
	Visibility visibility = Visibility::Inside;
	if (test) {
		visibility = TestVisibility(push.planes, cell.bounds);
		if (visibility == Visibility::Outside)
			return;
	}
	if (cell.leaf) {
		PushLeaf(cell, visibility == Visibility::Clipped, push);
		return;
	}
	// A cell wholly inside draws everything below it without further tests.
	const bool test_children = visibility == Visibility::Clipped;
	PushSubtree(cell.a, test_children, push);
	PushSubtree(cell.b, test_children, push);
}

void DecoratorRenderable::PushLeaf(const DecoratorCell &cell, bool clipped, DecoratorPush &push) {
	if (push.drawn > instance_limit)
		return;
	const uint32_t a = uint32_t(cell.a), b = uint32_t(cell.b);
	uint32_t end = b;
	if (decimate) {
		const Vector3 centre = (cell.bounds.min + cell.bounds.max) * 0.5f;
		const float distance = (centre - push.eye).Len();
		const double share = decimation_share(distance, decimate_range_start, range);
		const uint32_t kept = std::max(uint32_t(double(float(b - a)) * share), 1u);
		end = std::min(a + kept, b);
	}
	const MinMax &local = push.geometry->bounds;
	for (uint32_t i = a; i < end; ++i) {
		const Matrix4 world = instances[indices[i]].Decode();
		if (clipped && TestVisibility(push.planes, local * world) == Visibility::Outside)
			continue;
		const std::shared_ptr<RenderGeometry> drawn = push.same_lod_for_all
			? push.lod_for_all
			: SelectRenderGeometryLod(push.geometry, world, push.camera_world, push.list_kind);
		if (drawn)
			PushRenderGeometryPrimitives(*drawn, world, world, push.camera_world, 0, push.lists, push.list_kind);
	}
	push.drawn += end - a;
}

// --- component ---

Decorator::Decorator() : renderable(std::make_shared<DecoratorRenderable>()) {
	if (g_type_registry)
		type = g_type_registry->GetType<Decorator>();
}

bool Decorator::IsReady() const {
	const std::shared_ptr<RenderGeometry> &geometry = renderable->geometry;
	return !geometry || geometry->IsDone();
}

namespace {

// The decorator's settings are its renderable's: a deferred set writes them there.
template <typename V, typename Arg>
void set_renderable_value(Decorator &decorator, V DecoratorRenderable::*member, Arg &&value) {
	ApplyOrQueue(decorator, [member, value = V(std::forward<Arg>(value))](Decorator &owner) {
		(*owner.GetDecoratorRenderable()).*member = value;
	});
}

} // namespace

void Decorator::SetGeometry(const std::shared_ptr<RenderGeometry> &value) {
	ApplyOrQueue(*this, [value](Decorator &owner) {
		DecoratorRenderable &target = *owner.GetDecoratorRenderable();
		std::lock_guard<std::mutex> guard(target.lock);
		target.geometry = value;
		target.dirty = true;
	});
}
void Decorator::SetRange(float value) { set_renderable_value(*this, &DecoratorRenderable::range, value); }
void Decorator::SetDecimate(bool value) { set_renderable_value(*this, &DecoratorRenderable::decimate, value); }
void Decorator::SetDecimateRangeStart(float value) {
	set_renderable_value(*this, &DecoratorRenderable::decimate_range_start, value);
}

void Decorator::AddInstance(const Matrix4 &world) {
	const std::shared_ptr<call_queue_mt> queue = commit_queue.Lock();
	if (!queue) {
		std::lock_guard<std::mutex> guard(renderable->lock);
		renderable->instances.push_back(DecoratorInstance::Encode(world));
		renderable->dirty = true;
		return;
	}
	// One commit call takes every instance added until then.
	if (pending_instances.empty())
		queue->push([weak = weak_from_this()] {
			if (const auto owner = weak.lock())
				owner->CommitInstances();
		});
	pending_instances.push_back(world);
}

void Decorator::CommitInstances() {
	{
		std::lock_guard<std::mutex> guard(renderable->lock);
		renderable->instances.reserve(renderable->instances.size() + pending_instances.size());
		for (const Matrix4 &world : pending_instances)
			renderable->instances.push_back(DecoratorInstance::Encode(world));
		renderable->dirty = true;
	}
	pending_instances.clear();
}

bool Decorator::LoadData(const std::string &path) {
	const std::shared_ptr<FileHandle> file = g_file_system ? g_file_system->Open(path, FileMode::Read) : nullptr;
	const auto read_error = [&path] {
		error(format("Cannot read decorator data from '%1'").arg(path));
		return false;
	};
	if (!file)
		return read_error();

	unsigned char header[kHeaderSize];
	const int32_t magic_read = file->Read(header, 4);
	if (magic_read != 4 || std::memcmp(header, kMagic, 4) != 0) {
		const std::string text(reinterpret_cast<const char *>(header), size_t(std::max(magic_read, 0)));
		error(format("Unsupported decorator data format '%1'").arg(text));
		return false;
	}
	if (file->Read(header + 4, 4) != 4)
		return read_error();
	const uint32_t count = read_u32(header + 4);

	// The count is checked against the bytes the file holds before anything is reserved: a short
	// file with a large count is refused whole, as is one cut inside a record, and nothing of
	// either is appended.
	const int32_t size = file->GetSize(), position = file->Tell();
	if (size < 0 || position < 0 || position > size)
		return read_error();
	const uint64_t needed = uint64_t(count) * kRecordSize;
	if (needed > uint64_t(size - position))
		return read_error();
	std::vector<unsigned char> records(static_cast<size_t>(needed));
	if (needed > 0 && file->Read(records.data(), int32_t(needed)) != int32_t(needed))
		return read_error();

	std::lock_guard<std::mutex> guard(renderable->lock);
	std::vector<DecoratorInstance> &instances = renderable->instances;
	instances.reserve(instances.size() + count);
	for (uint32_t i = 0; i < count; ++i) {
		const unsigned char *record = records.data() + size_t(i) * kRecordSize;
		DecoratorInstance instance;
		std::memcpy(instance.axes, record, 9);
		instance.position = Vector3(read_f32(record + 9), read_f32(record + 13), read_f32(record + 17));
		instances.push_back(instance);
	}
	renderable->dirty = true;
	return true;
}

bool Decorator::SaveData(const std::string &path) {
	std::vector<char> bytes(kMagic, kMagic + 4);
	{
		std::lock_guard<std::mutex> guard(renderable->lock);
		const std::vector<DecoratorInstance> &instances = renderable->instances;
		const uint64_t total = kHeaderSize + uint64_t(instances.size()) * kRecordSize;
		if (total <= uint64_t(INT32_MAX)) {
			bytes.reserve(size_t(total));
			write_u32(bytes, uint32_t(instances.size()));
			for (const DecoratorInstance &instance : instances) {
				for (const int8_t axis : instance.axes)
					bytes.push_back(char(axis));
				write_f32(bytes, instance.position.x);
				write_f32(bytes, instance.position.y);
				write_f32(bytes, instance.position.z);
			}
		} else {
			bytes.clear(); // more than a file of this engine can hold
		}
	}
	if (bytes.empty() || !g_file_system || !g_file_system->DataToFile(path, bytes)) {
		error(format("Cannot save decorator data to '%1'").arg(path));
		return false;
	}
	return true;
}

} // namespace qn
