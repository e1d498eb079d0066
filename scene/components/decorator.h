#pragma once

#include "engine/render/renderable.h"
#include "foundation/matrix4.h"
#include "foundation/min_max.h"
#include "foundation/vector3.h"
#include "scene/graph/component.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qn {

class RenderGeometry;
struct DecoratorPush;

// One scattered copy, as the decorator keeps it and its data file stores it (21 bytes there):
// the 3x3 rotation-scale part as nine signed bytes, column X, then Y, then Z, each component
// scaled by 127, and the translation as three floats. Scales above 1 do not survive encoding.
struct DecoratorInstance {
	int8_t axes[9] = {127, 0, 0, 0, 127, 0, 0, 0, 127};
	Vector3 position{0.f, 0.f, 0.f};

	// Each component clamped to [-1, 1], times 127, truncated toward zero.
	static DecoratorInstance Encode(const Matrix4 &world);
	Matrix4 Decode() const;
};

// A node of the culling tree. A leaf owns the range [a, b) of the renderable's index list; an
// inner cell has the two children a and b in the cell list.
struct DecoratorCell {
	MinMax bounds; // world space, with the geometry's extent around each instance
	uint8_t leaf = 0;
	int32_t a = -1;
	int32_t b = -1;
};

// The drawing side of a decorator: its instances, the cell tree over them and the settings of
// range and thinning. The tree is rebuilt lazily, by the first frustum test or push after a
// change, on whichever task meets it first; the rebuild runs once, under `lock`.
class DecoratorRenderable : public Renderable {
public:
	// The most instances one push considers before it skips further leaves.
	static constexpr uint32_t kDefaultInstanceLimit = 100000;
	// Below this many instances a cell may stay a leaf; from it on a cell always splits.
	static constexpr uint32_t kMaxLeafInstances = 64;

	// The root cell's bounds; the zero box without a tree. Does not rebuild a dirty tree.
	MinMax GetWorldMinMax() override;
	// Rebuilds a dirty tree first. 0 without a tree, else the root cell's visibility.
	int TestFrustum(const FrustumPlanes &planes) override;
	// Pushes the instances seen through `planes` (in the frame lists only those nearer than
	// Range along the camera's view axis), thinned with their leaf's distance from
	// `camera_world`.
	void GetRenderPrimitives(const FrustumPlanes &planes, const Matrix4 &view_world, const FrustumPlanes &camera_planes,
		const Matrix4 &camera_world, RenderPrimitiveLists &lists, int list_kind) override;

	// Rebuilds the tree now, whether dirty or not. Callers hold `lock`, or know that no other
	// task uses the renderable.
	void Rebuild();
	// The cell over indices [first, last) with `box` as its region; -1 for an empty range.
	// `depth` is the distance from the root.
	int32_t BuildCell(uint32_t first, uint32_t last, const MinMax &box, int depth = 0);
	// Rebuilds when the tree is dirty; any number of tasks may call it at once.
	void EnsureBuilt();
	// Marks the tree for a rebuild before its next use.
	void MarkDirty();

	// Instances the last push considered (drawn or thinned out), for statistics; each push
	// counts in its own variable and stores its total here when done.
	uint32_t GetLastDrawnCount() const;

	std::shared_ptr<RenderGeometry> geometry;
	std::vector<DecoratorInstance> instances;
	std::vector<uint32_t> scratch;
	std::vector<uint32_t> indices;
	std::vector<DecoratorCell> cells;
	bool dirty = false;
	bool decimate = true;
	float range = 1000.f;
	float decimate_range_start = 250.f;
	int32_t root = 0;
	uint32_t instance_limit = kDefaultInstanceLimit;

	std::mutex lock; // held by the rebuild

private:
	int32_t MakeLeaf(uint32_t first, uint32_t last);
	int32_t SplitByIndex(uint32_t first, uint32_t last, const MinMax &box, int depth);
	// Pushes the cell's instances; with `test` its bounds are tested first, else it is inside.
	void PushSubtree(int32_t cell, bool test, DecoratorPush &push);
	void PushLeaf(const DecoratorCell &cell, bool clipped, DecoratorPush &push);

	// The shuffle's generator (xorshf96), started afresh by every rebuild.
	struct ShuffleState {
		uint32_t x = 123456789u;
		uint32_t y = 362436069u;
		uint32_t z = 521288629u;
		// In [0, bound - 1]; 0 for a bound of 0.
		uint32_t Next(uint32_t bound);
	};
	ShuffleState shuffle_state;
	std::atomic<uint32_t> last_drawn{0};
};

// Copies of one geometry scattered over an area (grass, rocks), thinned out with distance. The
// instances are world matrices and do not follow the node; they come from a side file
// (LoadData) or from a program that builds decorations (AddInstance).
class Decorator : public Component, public std::enable_shared_from_this<Decorator> {
public:
	Decorator();

	std::string GetTypeName() const override { return "Decorator"; }
	std::string GetAspect() const override { return "Decorator"; }
	QN_COMPONENT_SHARED_PTR
	std::shared_ptr<Renderable> GetRenderable() override { return renderable; }
	// True without geometry, else once the geometry and its materials have finished loading.
	bool IsReady() const override;

	std::shared_ptr<RenderGeometry> GetGeometry() const { return renderable->geometry; }
	float GetRange() const { return renderable->range; }
	bool GetDecimate() const { return renderable->decimate; }
	float GetDecimateRangeStart() const { return renderable->decimate_range_start; }

	// Deferred setters; a new geometry also has the tree rebuilt (leaf bounds depend on it).
	void SetGeometry(const std::shared_ptr<RenderGeometry> &value);
	void SetRange(float value);
	void SetDecimate(bool value);
	void SetDecimateRangeStart(float value);

	// Appends an instance at once without a commit queue; with one, it waits in the pending list
	// for the owner's commit (CommitInstances).
	void AddInstance(const Matrix4 &world);
	// Moves the pending instances, in order, into the renderable.
	void CommitInstances();
	size_t GetPendingInstanceCount() const { return pending_instances.size(); }

	// The "DEC1" side file: appends its instances to those held (false, with an error logged,
	// for a file that cannot be read or is not whole), or writes all held instances.
	bool LoadData(const std::string &path);
	bool SaveData(const std::string &path);

	const std::shared_ptr<DecoratorRenderable> &GetDecoratorRenderable() const { return renderable; }

	// The instance data file. Written directly (not deferred): the scene's serializer names it
	// before it writes the file.
	std::string data_path;

private:
	const std::shared_ptr<DecoratorRenderable> renderable;
	std::vector<Matrix4> pending_instances;
};

} // namespace qn
