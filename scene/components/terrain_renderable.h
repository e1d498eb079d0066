#pragma once

#include "engine/render/render_primitive.h"
#include "engine/render/renderable.h"
#include "engine/renderer/gpu_shader.h"
#include "engine/renderer/vertex_layout.h"
#include "foundation/matrix4.h"
#include "foundation/matrix44.h"
#include "foundation/min_max.h"
#include "foundation/rect.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace qn {

class HeightPyramid;
class Renderer;
class SurfaceShader;
class Terrain;
class Texture;
struct GpuBuffer;

// One of the fixed meshes every terrain patch is drawn with: 16-bit indices and vertices of two
// normalised 16-bit values, the position inside the patch (0 .. 65535 for 0 .. 1).
struct TerrainPatchMesh {
	int index_count = 0;
	std::shared_ptr<GpuBuffer> index_buffer;
	std::shared_ptr<GpuBuffer> vertex_buffer;
};

// The CPU side of a patch mesh: vertices as (u, v) pairs and the triangle list over them.
struct TerrainPatchMeshData {
	std::vector<uint16_t> vertices; // u0, v0, u1, v1, ...
	std::vector<uint16_t> indices;
};

// Sides of a patch, as the edge strips and the neighbour search number them.
enum TerrainSide : int { TerrainSidePlusZ = 0, TerrainSideMinusZ = 1, TerrainSideMinusX = 2, TerrainSidePlusX = 3 };

inline constexpr int kTerrainPatchCells = 64;   // cells per side of the full mesh
inline constexpr int kTerrainStripLevels = 6;   // edge strip levels 0 .. 5
inline constexpr int kTerrainPyramidResolution = 256;

// A grid of `cells` x `cells` cells starting `offset` cells inside the patch (64 and 0 for the
// full mesh, 62 and 1 for the inner one).
TerrainPatchMeshData MakeTerrainGridMesh(int cells, int offset);
// The strip that joins the inner mesh to a neighbour 2^level times coarser across `side`.
TerrainPatchMeshData MakeTerrainEdgeStrip(int side, int level);

// The GPU side of a terrain: its heightmap texture, the height pyramid, the shared patch meshes
// and the surface shader. The terrain owns it; the owner's destructor clears `terrain`.
class TerrainRenderable : public Renderable, public std::enable_shared_from_this<TerrainRenderable> {
public:
	explicit TerrainRenderable(Terrain *owner);
	~TerrainRenderable() override;

	// The terrain's box in its node's space, not placed by the node.
	MinMax GetWorldMinMax() override;
	// Always 2: the primitive culls patch by patch.
	int TestFrustum(const FrustumPlanes &planes) override;
	// Appends one TerrainPrimitive to the list the surface selects for the list kind. Nothing
	// without a surface shader, without a heightmap texture, or while a reload is still being
	// completed on the render thread.
	void GetRenderPrimitives(const FrustumPlanes &planes, const Matrix4 &view_world, const FrustumPlanes &camera_planes,
		const Matrix4 &camera_world, RenderPrimitiveLists &lists, int list_kind) override;

	// Reads the heightmap and the surface shader the terrain names, rebuilds the pyramid and the
	// bounds, and queues the texture upload and the 26 meshes on the render thread. Nothing
	// happens while either path is empty, and a heightmap that cannot be read keeps what was
	// there. Runs on the caller's thread, between frames.
	void LoadHeightmap();

	// True while uploads queued by a reload have not all run.
	bool IsLoading() const { return pending_tasks.load(std::memory_order_acquire) != 0; }

	// The mesh of edge strip `side`, `level`.
	TerrainPatchMesh &GetEdgeStrip(int side, int level) { return edge_strips[side * kTerrainStripLevels + level]; }

	Terrain *terrain;
	MinMax bounds{Vector3{0.f, 0.f, 0.f}, Vector3{0.f, 0.f, 0.f}};
	// Height ranges of the loaded heightmap (finest level 256 x 256 cells); replaced whole by each
	// reload, so that a primitive drawing meanwhile keeps the one it started with.
	std::shared_ptr<const HeightPyramid> pyramid;
	TerrainPatchMesh full_mesh;
	TerrainPatchMesh inner_mesh;
	TerrainPatchMesh edge_strips[4 * kTerrainStripLevels];
	std::shared_ptr<SurfaceShader> surface_shader;
	std::shared_ptr<Texture> heightmap_texture;
	VertexLayout vertex_layout;

private:
	// Render-thread uploads queued by the reloads and not run yet.
	std::atomic<int> pending_tasks{0};
};

// The patch tree of one terrain for one frame: built again from each pass's view and drawn with
// the renderable's shared meshes, stitched where neighbours differ in level.
class TerrainPrimitive : public CustomRenderPrimitive {
public:
	// Left uninitialised when the records are made: the tree build writes a record's state
	// before anything reads it, and the children of inner records only.
	struct PatchRecord {
		int32_t state; // 0 inner, 1 leaf to draw, 2 culled
		uint16_t children[4];
	};
	struct PathEntry {
		uint8_t position = 0;
		uint16_t record = 0;
	};

	static constexpr int kRecordCount = 8192;
	static constexpr int kRecordReserve = 512;
	static constexpr int kMaxDepth = 33;

	// Whether the quadrant tests of the tree build take eight lanes at a time rather than four:
	// true where the processor has AVX, and never to be set where it has not. Both widths give
	// the same verdicts.
	static bool wide_quadrant_tests;

	explicit TerrainPrimitive(TerrainRenderable *owner);

	void Draw(RenderSystem &render_system, RenderStateCache &state_cache, RenderPass pass) override;
	// The renderable's box placed by the node's world matrix.
	MinMax GetWorldMinMax() override;

	// Builds the patch tree of `box` at `depth` with the model-view and projection given and
	// the viewport; answers the root's record index. The record count is not reset.
	int BuildPatchTree(MinMax box, int depth, const Matrix4 &model_view, const Matrix44 &projection,
		const Rect &viewport);
	// Twice the diagonal in pixels of the box's projection; negative when it is off screen or
	// entirely nearer than the near limit.
	static float GetProjectedSize(const MinMax &box, const Matrix4 &model_view, const Matrix44 &projection,
		const Rect &viewport);
	// The level difference to the neighbour across `side` of the leaf whose path is in the stack
	// down to `depth` (0 at the terrain's border, for same-size or finer neighbours and culled
	// ones).
	int GetNeighbourLevelDifference(int side, int depth) const;
	// Walks the tree from `record` and draws each leaf with the meshes it needs.
	void DrawPatchTree(Renderer &renderer, int record, const MinMax &box, int position, int depth);

	TerrainRenderable *renderable;
	std::shared_ptr<const HeightPyramid> pyramid; // the renderable's when the primitive was made
	std::unique_ptr<PatchRecord[]> records; // kRecordCount of them
	int record_count = 0;
	PathEntry path[kMaxDepth];

private:
	// What one build reads for every patch, gathered once.
	struct BuildContext;

	// The tests of the four quadrants of `box`, worked out side by side: culled ones in bits 0
	// to 3, those whose size calls for subdividing in bits 4 to 7.
	static int TestQuadrants(const BuildContext &context, const MinMax &box);
	// Makes the records of the four children of the inner record `parent` (box `box`, children
	// at `depth`) and builds the subtrees of those that subdivide, in the order of their
	// positions.
	void BuildChildren(const BuildContext &context, const MinMax &box, int depth, int parent);
	// Draws the tree just built (collected), from the root: the same draws as DrawPatchTree, in
	// the same order, with the neighbours across each side handed from each inner record to its
	// children, parents first, instead of searched for from each leaf.
	void DrawBuiltTree(Renderer &renderer, const MinMax &root_box);
	// What one mesh draw binds and draws; a count of 0 draws nothing.
	struct MeshDraw {
		const GpuBuffer *index_buffer;
		const GpuBuffer *vertex_buffer;
		uint32_t index_count;
	};
	// Takes the renderable's meshes into `mesh_draws`.
	void GatherMeshDraws();
	// Draws a leaf whose origin and size are the six floats at `patch` and whose level
	// differences to its neighbours are the bytes of `differences`, side 0 lowest. The values
	// are handed on from where the caller wrote them: a vector passed in registers is stored
	// field by field and read back whole, which stalls.
	void DrawLeaf(Renderer &renderer, const float *patch, uint32_t differences);
	void DrawPatchMesh(Renderer &renderer, const MeshDraw &mesh);
	// While `collecting`, enter record `index` of the frame's build in `order` as an inner
	// record or as a leaf.
	void NoteInner(int index) {
		if (collecting)
			order[size_t(inner_count++)] = uint16_t(index);
	}
	void NoteLeaf(int index) {
		if (collecting)
			order[size_t(kRecordCount - 1 - leaf_count++)] = uint16_t(index);
	}

	ShaderVariable patch_origin;
	ShaderVariable patch_size;
	bool wireframe = false;
	// The full mesh, the inner mesh, then the edge strips by side and level.
	MeshDraw mesh_draws[2 + 4 * kTerrainStripLevels] = {};
	// The frame's tree as its build made it, for the walk that draws it: the indices of its
	// inner records from the front, parents first, and of its leaves from the back, in drawing
	// order (kRecordCount entries). Filled only while `collecting`, by the frame's own build.
	std::unique_ptr<uint16_t[]> order;
	int inner_count = 0;
	int leaf_count = 0;
	bool collecting = false;
};

} // namespace qn
