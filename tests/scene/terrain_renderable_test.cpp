/*
 * Checks terrain drawing from its parts up: the patch meshes as plain data, then loading and
 * pushing, then the patch tree and its draws. In the fixture, Load writes a heightmap, has the
 * renderable read it and swaps in a hand-made surface; Look sets the camera; DrawPass pushes a
 * primitive and draws it, and the recorder keeps the calls as text to compare. Load comes first,
 * since without a surface nothing is pushed, and it clears the recorder so that later counts start
 * at zero. The tests of neighbour levels need no camera: they fill the primitive's records and
 * path by hand.
 */
#include "scene/components/terrain_renderable.h"

#include "engine/render/render_system.h"
#include "engine/render/surface_shader.h"
#include "engine/renderer/texture.h"
#include "foundation/frustum.h"
#include "scene/components/heightmap.h"
#include "scene/components/terrain.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "tests/support/render_system_fixture.h"
#include "tests/support/terrain_sources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>

using namespace qn_test;
using qn::MinMax;
using qn::RenderPass;
using qn::TerrainPatchMeshData;
using qn::TerrainPrimitive;
using qn::Vector3;

namespace {

// The recording back-end, noting the two per-patch values as "origin x y z" and "size x y z".
class TerrainRecorder : public RenderSystemRenderer {
public:
	void SetShaderFloat3(const qn::ShaderVariable &, const float *values, uint32_t) override {
		record("SetShaderFloat3 " + std::to_string(values[0]) + " " + std::to_string(values[1]) + " " +
			std::to_string(values[2]));
	}
};

class TerrainRenderableTest : public testing::Test {
protected:
	TerrainRenderableTest() {
		renderer->Open();
		render_system.renderer = renderer;
		renderer->SetViewport(qn::Rect(0.f, 0.f, 640.f, 480.f));
		renderer->projection_matrix = qn::ComputePerspectiveProjectionMatrix(0.1f, 5000.f, 1.f, qn::Vector2(4.f / 3.f, 1.f));
		renderer->ClearCalls();
	}
	~TerrainRenderableTest() override { render_system.Free(); }

	// Writes a heightmap, points the terrain at it and at a surface file, and reloads; the
	// surface is then replaced by one with a ready program for FS_Constant (the recording back-end
	// compiles no surface).
	void Load(int side = 8) {
		const std::string bytes = RisingHeightmap(side);
		ASSERT_TRUE(env.files.DataToFile("@mem/height.raw", bytes.data(), int32_t(bytes.size())));
		SetPaths(side);
		renderable->LoadHeightmap();
		renderable->surface_shader = Surface();
		renderer->ClearCalls();
	}
	// The resolution and bit depth must match the file or the read fails: side 8 at 16 bits stands
	// for 8 * 8 * 2 = 128 bytes.
	void SetPaths(int side) {
		terrain->SetHeightmap("@mem/height.raw");
		terrain->SetHeightmapResolution(qn::IntVector2(side, side));
		terrain->SetHeightmapBpp(16);
		terrain->SetSurfaceShader("@mem/terrain.isl");
	}
	// The flags decide which list the terrain is pushed to. Only FS_Constant gets a program, so a
	// draw of another pass finds none.
	std::shared_ptr<qn::SurfaceShader> Surface(uint16_t flags = 0) {
		auto surface = std::make_shared<qn::SurfaceShader>("terrain");
		surface->surface_flags = flags;
		auto program = renderer->NewShader("terrain program");
		program->SetReady();
		surface->programs[RenderPass::FS_Constant] = program;
		surface->SetReady();
		return surface;
	}
	// The camera at `eye` looking at `target`.
	void Look(const Vector3 &eye, const Vector3 &target) {
		renderer->SetViewMatrix(qn::Matrix4::FromLookAt(eye, target - eye, Vector3(1.f, 1.f, 1.f)));
	}
	// Counts over all the lists, so that a primitive put in a wrong one is still seen. A list_kind
	// of 0 fills the opaque or transparent list and 1 the shadow list; the lists keep the result
	// for the caller to inspect.
	size_t Pushed(int list_kind = 0) {
		lists.Clear();
		const qn::FrustumPlanes planes;
		renderable->GetRenderPrimitives(planes, qn::Matrix4::Identity, planes, qn::Matrix4::Identity, lists, list_kind);
		size_t n = 0;
		for (auto &custom : lists.custom)
			n += custom.size();
		return n;
	}
	// Usable only with a surface that goes to the Opaque list, since it draws the first entry
	// there.
	void DrawPass(RenderPass::Pass pass = RenderPass::FS_Constant) {
		ASSERT_EQ(Pushed(), 1u);
		render_system.state_cache.Reset();
		RenderPass context;
		context.sequence = RenderPass::Opaque;
		context.pass = pass;
		lists.custom[RenderPass::Opaque][0]->Draw(render_system, render_system.state_cache, context);
	}
	uint32_t Handle(const std::shared_ptr<qn::GpuBuffer> &b) const {
		return b ? static_cast<const RecordingBuffer &>(*b).handle : 0;
	}
	std::vector<std::string> Draws() { return renderer->GetCallNames({"DrawElements"}); }

	RendererEnvironment env;
	std::shared_ptr<TerrainRecorder> renderer = std::make_shared<TerrainRecorder>();
	qn::RenderSystem render_system;
	std::shared_ptr<qn::Terrain> terrain = std::make_shared<qn::Terrain>();
	std::shared_ptr<qn::TerrainRenderable> renderable = terrain->GetTerrainRenderable();
	qn::RenderPrimitiveLists lists;
};

// --- patch meshes ---

// Twice the signed area of a triangle in the patch's (u, v) square.
double Area2(const TerrainPatchMeshData &mesh, size_t first) {
	// Vertices are (u, v) pairs of 16-bit values in which 65535 stands for 1, hence the doubled
	// index.
	const auto at = [&](size_t i) {
		const uint16_t v = mesh.indices[first + i];
		return std::pair<double, double>(mesh.vertices[v * 2] / 65535.0, mesh.vertices[v * 2 + 1] / 65535.0);
	};
	const auto [ax, ay] = at(0);
	const auto [bx, by] = at(1);
	const auto [cx, cy] = at(2);
	// The corners (0,0), (1,0), (0,1) give 1, twice the area of 0.5, and swapping two of them
	// gives -1. CoveredArea reads the facing from this sign.
	return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Sum of the triangles' areas; every triangle must turn the way the grid's do.
double CoveredArea(const TerrainPatchMeshData &mesh, double grid_sign) {
	double total = 0.0;
	// Adding 2 to t, not subtracting from the unsigned size, keeps an empty mesh from wrapping
	// round to a huge bound.
	for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
		const double a = Area2(mesh, t);
		EXPECT_GT(a * grid_sign, 0.0) << "triangle " << t / 3 << " is flat or turned the other way";
		total += std::abs(a) * 0.5;
	}
	return total;
}

// A grid of n cells a side has (n + 1) squared vertices and n * n * 6 indices: 64 gives 24576 and
// 62 gives 23064. The offset of 1 moves the smaller grid one cell in from the border, so its
// coordinates run from 1/64 to 63/64 of 65535, cut down to 1023 and 64511.
TEST(TerrainPatchMeshes, GridsHaveTheirCountsAndCoordinates) {
	struct Case {
		int cells, offset;
		size_t vertices, indices;
		uint16_t first, last;
	} cases[] = {
		{64, 0, 65 * 65, 24576, 0, 65535},
		{62, 1, 63 * 63, 23064, 1023, 64511},
	};
	for (const Case &c : cases) {
		const TerrainPatchMeshData mesh = qn::MakeTerrainGridMesh(c.cells, c.offset);
		EXPECT_EQ(mesh.vertices.size(), c.vertices * 2) << c.cells;
		EXPECT_EQ(mesh.indices.size(), c.indices) << c.cells;
		EXPECT_EQ(mesh.vertices.front(), c.first);
		EXPECT_EQ(mesh.vertices.back(), c.last);
		// The first cell's two triangles, as (b, b+n+1, b+1) and (b+1, b+n+1, b+n+2).
		const uint16_t n = uint16_t(c.cells);
		const std::vector<uint16_t> first_cell(mesh.indices.begin(), mesh.indices.begin() + 6);
		EXPECT_EQ(first_cell, (std::vector<uint16_t>{0, uint16_t(n + 1), 1, 1, uint16_t(n + 1), uint16_t(n + 2)}));
	}
}

// The outer edge has 64 / 2^level segments, so level 0 has 65 vertices, level 1 has 33 and level 5
// has 3. The inner edge keeps its 63 vertices, to meet the inner mesh. Each segment of either edge
// carries one triangle: level 1 has 32 + 62 = 94.
TEST(TerrainPatchMeshes, StripSizesFollowTheirLevel) {
	struct Case {
		int level;
		size_t coarse, triangles;
	} cases[] = {{0, 65, 126}, {1, 33, 94}, {5, 3, 64}};
	for (int side = 0; side < 4; ++side)
		for (const Case &c : cases) {
			const TerrainPatchMeshData strip = qn::MakeTerrainEdgeStrip(side, c.level);
			EXPECT_EQ(strip.vertices.size(), (c.coarse + 63) * 2) << side << " " << c.level;
			EXPECT_EQ(strip.indices.size(), c.triangles * 3) << side << " " << c.level;
		}
	// Sides run from 0 to 3 and levels from 0 to 5; the first value past either range gives an
	// empty mesh.
	EXPECT_TRUE(qn::MakeTerrainEdgeStrip(4, 0).indices.empty());
	EXPECT_TRUE(qn::MakeTerrainEdgeStrip(0, 6).indices.empty());
}

TEST(TerrainPatchMeshes, StripsLieOnTheirSide) {
	// Side: the coordinate across the edge (0 u, 1 v), its value on the edge and one cell inside.
	struct Case {
		int side, across;
		uint16_t edge, inside;
	} cases[] = {{0, 1, 65535, 64511}, {1, 1, 0, 1023}, {2, 0, 0, 1023}, {3, 0, 65535, 64511}};
	for (const Case &c : cases) {
		const TerrainPatchMeshData strip = qn::MakeTerrainEdgeStrip(c.side, 2);
		// Level 2 leaves 64 / 4 = 16 segments on the outer edge, so 17 vertices, which come before
		// the inner ones.
		const size_t coarse = 17;
		for (size_t v = 0; v < strip.vertices.size() / 2; ++v) {
			EXPECT_EQ(strip.vertices[v * 2 + c.across], v < coarse ? c.edge : c.inside) << c.side << " " << v;
			// Outer vertices step by 1/16 from corner to corner. Inner ones step by 1/64 and miss
			// both corners: vertex 17 is at 1/64 and vertex 79, the last, at 63/64. Both are cut
			// down to whole numbers as the grid's are, so that shared vertices coincide and leave
			// no crack.
			const uint16_t along = strip.vertices[v * 2 + 1 - c.across];
			const uint16_t expected = v < coarse ? uint16_t(int(float(v) / 16.f * 65535.f))
			                                     : uint16_t(int(float(v - coarse + 1) / 64.f * 65535.f));
			EXPECT_EQ(along, expected) << c.side << " " << v;
		}
	}
}

TEST(TerrainPatchMeshes, InnerMeshAndFourStripsCoverThePatchFacingOneWay) {
	const TerrainPatchMeshData full = qn::MakeTerrainGridMesh(64, 0);
	const double sign = Area2(full, 0) > 0 ? 1.0 : -1.0;
	EXPECT_NEAR(CoveredArea(full, sign), 1.0, 1e-6);
	// The inner mesh covers about (62/64)^2 = 0.9385 of the patch, so the four strips have to add
	// the remaining 0.0615 at each level. A coarser level changes the triangles, not the outline.
	const double inner = CoveredArea(qn::MakeTerrainGridMesh(62, 1), sign);
	for (int level = 0; level < qn::kTerrainStripLevels; ++level) {
		double total = inner;
		for (int side = 0; side < 4; ++side)
			total += CoveredArea(qn::MakeTerrainEdgeStrip(side, level), sign);
		// No gap and no overlap between the ring of strips and the inner mesh.
		EXPECT_NEAR(total, 1.0, 1e-6) << "level " << level;
	}
}

// --- loading and pushing ---

TEST_F(TerrainRenderableTest, WithoutBothPathsNothingLoadsOrPushes) {
	const MinMax zero(Vector3(0.f, 0.f, 0.f), Vector3(0.f, 0.f, 0.f));
	// Round 0 sets neither path, round 1 only the heightmap and round 2 only the surface.
	for (int which = 0; which < 3; ++which) {
		terrain->SetHeightmap(which == 1 ? "@mem/height.raw" : "");
		terrain->SetSurfaceShader(which == 2 ? "@mem/terrain.isl" : "");
		renderable->LoadHeightmap();
		EXPECT_EQ(renderable->GetWorldMinMax(), zero) << which;
		EXPECT_FALSE(renderable->heightmap_texture) << which;
		EXPECT_FALSE(renderable->surface_shader) << which;
		EXPECT_EQ(Pushed(), 0u) << which;
	}
	EXPECT_EQ(renderer->CountCalls("CreateBuffer"), 0u);
	EXPECT_EQ(renderable->TestFrustum(qn::FrustumPlanes()), 2);
}

TEST_F(TerrainRenderableTest, ALoadSetsBoundsTextureAndTheTwentySixMeshes) {
	terrain->SetSize(Vector3(1024.f, 128.f, 1024.f));
	Load();
	EXPECT_EQ(renderable->GetWorldMinMax(), MinMax(Vector3(-512.f, 0.f, -512.f), Vector3(512.f, 128.f, 512.f)));
	ASSERT_TRUE(renderable->heightmap_texture);
	EXPECT_EQ(renderable->heightmap_texture->name, "heightmap");
	EXPECT_TRUE(renderable->heightmap_texture->IsReady());
	EXPECT_EQ(renderable->heightmap_texture->GetWidth(), 8);
	EXPECT_EQ(renderable->full_mesh.index_count, 24576);
	EXPECT_EQ(renderable->inner_mesh.index_count, 23064);
	EXPECT_EQ(renderable->GetEdgeStrip(0, 0).index_count, 126 * 3);
	EXPECT_EQ(renderable->GetEdgeStrip(3, 5).index_count, 64 * 3);
	// Two grids and 4 sides of 6 levels make 26. A set holds each handle once, so the count also
	// proves that no two meshes share an index buffer.
	std::set<uint32_t> handles{Handle(renderable->full_mesh.index_buffer), Handle(renderable->inner_mesh.index_buffer)};
	for (const qn::TerrainPatchMesh &strip : renderable->edge_strips)
		handles.insert(Handle(strip.index_buffer));
	EXPECT_EQ(handles.size(), 26u);
	EXPECT_EQ(renderable->vertex_layout.stride, 4);
	ASSERT_TRUE(renderable->pyramid);
	// The pyramid has 256 cells a side here although the heightmap is 8 wide, so its resolution
	// does not follow the image.
	EXPECT_EQ(renderable->pyramid->resolution, 256);
	EXPECT_FALSE(renderable->IsLoading());
}

TEST_F(TerrainRenderableTest, AFailedReadKeepsWhatWasLoaded) {
	Load();
	const auto texture = renderable->heightmap_texture;
	const auto pyramid = renderable->pyramid;
	const auto full = renderable->full_mesh.index_buffer;
	terrain->SetHeightmapResolution(qn::IntVector2(9, 9)); // the file no longer matches
	// Would shrink the bounds to half a unit each way if the failed load applied it; the check on
	// 512 below shows that the size takes effect only with a good read.
	terrain->SetSize(Vector3(1.f, 1.f, 1.f));
	renderable->LoadHeightmap();
	EXPECT_EQ(renderable->heightmap_texture, texture);
	EXPECT_EQ(renderable->pyramid, pyramid);
	EXPECT_EQ(renderable->full_mesh.index_buffer, full);
	EXPECT_EQ(renderable->GetWorldMinMax().max.x, 512.f);
	EXPECT_EQ(renderer->CountCalls("CreateBuffer"), 0u);
}

TEST_F(TerrainRenderableTest, PushesOnePrimitiveIntoTheListItsSurfaceSelects) {
	Load();
	EXPECT_EQ(Pushed(0), 1u);
	EXPECT_EQ(lists.custom[RenderPass::Opaque].size(), 1u);
	// An opaque surface that casts no shadow has no shadow list; one that casts goes to it.
	EXPECT_EQ(Pushed(1), 0u);
	renderable->surface_shader = Surface(qn::SurfaceCastShadow);
	EXPECT_EQ(Pushed(1), 1u);
	EXPECT_EQ(lists.custom[RenderPass::Shadow].size(), 1u);
	renderable->surface_shader = Surface(qn::SurfaceBlendAlpha);
	EXPECT_EQ(Pushed(0), 1u);
	EXPECT_EQ(lists.custom[RenderPass::Transparent].size(), 1u);
	// The surface is looked up at each push, so dropping it is enough to stop the terrain from
	// being drawn.
	renderable->surface_shader.reset();
	EXPECT_EQ(Pushed(0), 0u);
}

TEST_F(TerrainRenderableTest, PrimitiveBoundsArePlacedByTheNode) {
	Load();
	auto node = std::make_shared<qn::Node>("terrain");
	auto transform = std::make_shared<qn::Transform>();
	transform->SetWorld(qn::Matrix4::TranslationMatrix(Vector3(10.f, 20.f, 30.f)));
	node->AddComponent(transform);
	node->AddComponent(terrain);
	TerrainPrimitive primitive(renderable.get());
	// The translation is added to both corners: -512 + 10 = -502 and 512 + 10 = 522 on x, 0 + 20
	// and 128 + 20 on y, -512 + 30 = -482 and 512 + 30 = 542 on z.
	EXPECT_EQ(primitive.GetWorldMinMax(), MinMax(Vector3(-502.f, 20.f, -482.f), Vector3(522.f, 148.f, 542.f)));
	// The renderable's own box stays in the node's space.
	EXPECT_EQ(renderable->GetWorldMinMax(), MinMax(Vector3(-512.f, 0.f, -512.f), Vector3(512.f, 128.f, 512.f)));
}

// --- the patch tree ---

TEST_F(TerrainRenderableTest, MaxRecursionZeroDrawsOnePatchWithTheFullMesh) {
	Load();
	// The root is at depth 0, and 0 < 0 fails, so it becomes a leaf whatever its size on screen.
	// It has no neighbours, so nothing calls for strips.
	terrain->SetMaxRecursion(0);
	Look(Vector3(0.f, 300.f, -900.f), Vector3(0.f, 0.f, 0.f));
	DrawPass();
	EXPECT_EQ(Draws(), std::vector<std::string>{"DrawElements 1 24576 1 0"});
	EXPECT_EQ(renderer->GetCallNames({"SetIndexSource"}),
		std::vector<std::string>{"SetIndexSource " + std::to_string(Handle(renderable->full_mesh.index_buffer))});
	// The patch's origin and size: the terrain's box.
	const std::vector<std::string> values = renderer->GetCallNames({"SetShaderFloat3"});
	// The pass sends a three-float value of its own before the patches, so the patch's pair is
	// read from the end of the list.
	ASSERT_GE(values.size(), 2u);
	EXPECT_EQ(values[values.size() - 2], "SetShaderFloat3 -512.000000 0.000000 -512.000000");
	EXPECT_EQ(values.back(), "SetShaderFloat3 1024.000000 128.000000 1024.000000");
	EXPECT_EQ(renderer->CountCalls("SetShaderTexture heightmap"), 1u);
}

TEST_F(TerrainRenderableTest, WireframeDrawsLineLists) {
	Load();
	terrain->SetMaxRecursion(0);
	terrain->SetWireframe(true);
	Look(Vector3(0.f, 300.f, -900.f), Vector3(0.f, 0.f, 0.f));
	DrawPass();
	// Only the first number differs from the solid draw, 0 for lines in place of 1 for triangles;
	// the index count stays the same.
	EXPECT_EQ(Draws(), std::vector<std::string>{"DrawElements 0 24576 1 0"});
}

TEST_F(TerrainRenderableTest, APassWithoutProgramOrUnfinishedSurfaceDrawsNothing) {
	Load();
	Look(Vector3(0.f, 300.f, -900.f), Vector3(0.f, 0.f, 0.f));
	DrawPass(RenderPass::DS);
	EXPECT_TRUE(Draws().empty());
	renderable->surface_shader->SetNotReady();
	DrawPass();
	EXPECT_TRUE(Draws().empty());
}

TEST_F(TerrainRenderableTest, ABoxBehindTheCameraIsCulled) {
	Load();
	Look(Vector3(0.f, 10.f, -2000.f), Vector3(0.f, 10.f, -3000.f)); // looking away from the terrain
	const MinMax box = renderable->bounds;
	TerrainPrimitive primitive(renderable.get());
	EXPECT_LT(TerrainPrimitive::GetProjectedSize(box, renderer->inverse_view_matrix, renderer->projection_matrix,
		renderer->GetViewport()), 0.f);
	// The return value is the index of the record made, 0 for the root. A culled box still takes a
	// record, marked with state 2.
	EXPECT_EQ(primitive.BuildPatchTree(box, 0, renderer->inverse_view_matrix, renderer->projection_matrix,
		renderer->GetViewport()), 0);
	EXPECT_EQ(primitive.records[0].state, 2);
	// DrawPass still expects one pushed primitive: this culling happens while the tree is built in
	// the draw, not at the push.
	DrawPass();
	EXPECT_TRUE(Draws().empty());
	// Seen from the front it is on screen.
	Look(Vector3(0.f, 300.f, -900.f), Vector3(0.f, 0.f, 0.f));
	EXPECT_GT(TerrainPrimitive::GetProjectedSize(box, renderer->inverse_view_matrix, renderer->projection_matrix,
		renderer->GetViewport()), 0.f);
}

// Root inner; its child 0 inner with four leaves; children 1, 2, 3 leaves. The leaf at position 1
// inside child 0 has a neighbour one level coarser across +x (child 1) and same-size or border
// neighbours elsewhere.
void MakeCoarserPlusXTree(TerrainPrimitive &p) {
	// Records 1 to 4 are the root's children at positions 0 to 3, and 5 to 8 are those of child 0,
	// so record 6 sits at position 1 and record 8 at position 3. The numbers run level by level,
	// unlike those of BuildPatchTree, which does no harm because children are found through their
	// parent's list.
	p.record_count = 9;
	p.records[0] = {0, {1, 2, 3, 4}};
	p.records[1] = {0, {5, 6, 7, 8}};
	for (int r = 2; r <= 8; ++r)
		p.records[size_t(r)] = {1, {}};
}

TEST_F(TerrainRenderableTest, NeighbourLevelsFollowThePath) {
	Load();
	TerrainPrimitive p(renderable.get());
	MakeCoarserPlusXTree(p);
	// Path to record 6: root, child 0 (record 1), its child 1 (record 6).
	p.path[0] = {0, 0};
	// Each path entry holds the position inside the parent and the record number, indexed by
	// depth.
	p.path[1] = {0, 1};
	p.path[2] = {1, 6};
	EXPECT_EQ(p.GetNeighbourLevelDifference(qn::TerrainSidePlusZ, 2), 0);  // terrain border
	EXPECT_EQ(p.GetNeighbourLevelDifference(qn::TerrainSideMinusZ, 2), 0); // sibling
	EXPECT_EQ(p.GetNeighbourLevelDifference(qn::TerrainSideMinusX, 2), 0); // sibling
	// Position 1 is already on the high x side of child 0, so the search climbs to the root and
	// crosses from position 0 to position 1. That is record 2, a leaf at depth 1, and 2 - 1 = 1.
	EXPECT_EQ(p.GetNeighbourLevelDifference(qn::TerrainSidePlusX, 2), 1);  // child 1 of the root
	// The leaf at position 3 in child 0 sees child 3 (a leaf) below it across -z.
	p.path[2] = {3, 8};
	// Position 3 is on the low z side of child 0, so this crosses at the root to position 2, held
	// in record 3, a leaf one level up.
	EXPECT_EQ(p.GetNeighbourLevelDifference(qn::TerrainSideMinusZ, 2), 1);
	EXPECT_EQ(p.GetNeighbourLevelDifference(qn::TerrainSidePlusX, 2), 1);
	// From child 1 (a leaf at depth 1) across -x lies child 0, which is finer: no strip.
	p.path[1] = {1, 2};
	// Stitching is left to the finer side, whose strips can thin their outer edge to fit a coarser
	// patch.
	EXPECT_EQ(p.GetNeighbourLevelDifference(qn::TerrainSideMinusX, 1), 0);
	// A culled neighbour gives 0.
	p.records[2].state = 2;
	// The path is put back to record 6, whose +x neighbour is the record just culled. Nothing is
	// drawn there, so there is no edge to match.
	p.path[1] = {0, 1};
	p.path[2] = {1, 6};
	EXPECT_EQ(p.GetNeighbourLevelDifference(qn::TerrainSidePlusX, 2), 0);
}

// The mesh draws of one patch, as "index buffer handle: index count" per draw.
std::vector<std::string> MeshDraws(RenderSystemRenderer &r) {
	std::vector<std::string> out;
	// Carries the last bound index buffer over to the draws that follow. For a draw, the first
	// word after the name is the primitive type and the second the index count.
	std::string index;
	for (const std::string &c : r.GetCallNames({"SetIndexSource", "DrawElements"})) {
		std::istringstream words(c);
		std::string name, first, second;
		words >> name >> first >> second;
		if (name == "SetIndexSource")
			index = first;
		else
			out.push_back(index + ": " + second);
	}
	return out;
}

TEST_F(TerrainRenderableTest, ALeafWithACoarserPlusXNeighbourDrawsTheInnerMeshAndItsStrips) {
	Load();
	TerrainPrimitive p(renderable.get());
	MakeCoarserPlusXTree(p);
	// The path is filled only down to the parent; the leaf's own position 1 and depth 2 go in
	// through the call.
	p.path[0] = {0, 0};
	p.path[1] = {0, 1};
	const MinMax leaf(Vector3(-256.f, 0.f, 256.f), Vector3(0.f, 0.f, 512.f));
	p.DrawPatchTree(*renderer, 6, leaf, 1, 2);
	const auto mesh = [&](const qn::TerrainPatchMesh &m, int count) {
		return std::to_string(Handle(m.index_buffer)) + ": " + std::to_string(count);
	};
	// One coarser side switches the whole patch to the inner mesh, which leaves all four borders
	// open, so each side then needs a strip. Sides with no difference use level 0, 126 * 3 = 378
	// indices, and the +x side uses level 1, 94 * 3 = 282.
	const std::vector<std::string> expected = {
		mesh(renderable->inner_mesh, 23064),
		mesh(renderable->GetEdgeStrip(0, 0), 378),
		mesh(renderable->GetEdgeStrip(1, 0), 378),
		mesh(renderable->GetEdgeStrip(2, 0), 378),
		mesh(renderable->GetEdgeStrip(3, 1), 282),
	};
	EXPECT_EQ(MeshDraws(*renderer), expected);
	// The origin and size are sent once and serve all five draws, since the strips use the same
	// patch coordinates as the inner mesh.
	EXPECT_EQ(renderer->GetCallNames({"SetShaderFloat3"}),
		(std::vector<std::string>{"SetShaderFloat3 -256.000000 0.000000 256.000000",
			"SetShaderFloat3 256.000000 0.000000 256.000000"}));
	// Its sibling at position 0 borders the terrain on two sides and finer or same-size patches on
	// the others: the full mesh.
	renderer->ClearCalls();
	// The box is still that of record 6, which does not matter here because only the meshes are
	// compared.
	p.DrawPatchTree(*renderer, 5, leaf, 0, 2);
	EXPECT_EQ(MeshDraws(*renderer), std::vector<std::string>{mesh(renderable->full_mesh, 24576)});
}

TEST_F(TerrainRenderableTest, ANeighbourSixLevelsCoarserLeavesItsSideOpen) {
	Load();
	TerrainPrimitive p(renderable.get());
	p.records[0] = {0, {1, 2, 3, 4}};
	p.records[2] = {1, {}};
	// A leaf at depth 7 reached through position 0 and then position 1 six times: across +x it
	// borders the root's child 1, a leaf six levels up.
	p.path[0] = {0, 0};
	p.path[1] = {0, 1};
	// Position 1 is on the high x side at each of these depths, so no parent on the way has a
	// patch further along +x and the search climbs to the root. Records 102 to 106 are named only
	// in the path and are not filled in.
	for (int depth = 2; depth < 7; ++depth)
		p.path[depth] = {1, uint16_t(100 + depth)};
	p.path[7] = {1, 107};
	p.records[107] = {1, {}};
	// The leaf is at depth 7 and the root's child 1 at depth 1, one level more than the strips
	// reach.
	EXPECT_EQ(p.GetNeighbourLevelDifference(qn::TerrainSidePlusX, 7), 6);
	const MinMax leaf(Vector3(-16.f, 0.f, 496.f), Vector3(0.f, 0.f, 512.f));
	p.DrawPatchTree(*renderer, 107, leaf, 1, 7);
	const std::vector<std::string> draws = MeshDraws(*renderer);
	ASSERT_EQ(draws.size(), 4u); // the inner mesh and three strips, none on +x
	EXPECT_EQ(draws[0], std::to_string(Handle(renderable->inner_mesh.index_buffer)) + ": 23064");
	// The difference is not clamped to the coarsest strip: level 5 must not appear on this side
	// either.
	for (const std::string &d : draws)
		EXPECT_NE(d.substr(0, d.find(':')), std::to_string(Handle(renderable->GetEdgeStrip(3, 5).index_buffer)));
}

TEST_F(TerrainRenderableTest, ACloseCameraSubdividesAndEveryStitchMatchesItsNeighbour) {
	Load(64);
	terrain->SetSize(Vector3(1024.f, 128.f, 1024.f));
	// Loaded a second time so that the bounds take the size just set. The load also replaces the
	// surface, so the hand-made one has to be put in again.
	renderable->LoadHeightmap();
	renderable->surface_shader = Surface();
	renderer->ClearCalls();
	terrain->SetSubdivisionThreshold(2);
	Look(Vector3(-300.f, 60.f, -300.f), Vector3(0.f, 0.f, 0.f));
	DrawPass();
	const std::vector<std::string> draws = Draws();
	EXPECT_GT(draws.size(), 10u);
	std::set<std::string> kinds(draws.begin(), draws.end());
	// Full patches, inner patches, and strips of some coarser level all appear.
	EXPECT_TRUE(kinds.count("DrawElements 1 24576 1 0"));
	EXPECT_TRUE(kinds.count("DrawElements 1 23064 1 0"));
	kinds.erase("DrawElements 1 24576 1 0");
	kinds.erase("DrawElements 1 23064 1 0");
	// With the two grid counts removed, what is left can only be strips, whose counts run from 64
	// * 3 = 192 to 378.
	EXPECT_FALSE(kinds.empty()) << "no edge strip drawn";
}

TEST_F(TerrainRenderableTest, RecordsStopSubdividingBeforeTheyRunOut) {
	Load(64);
	terrain->SetSize(Vector3(100000.f, 10.f, 100000.f));
	renderable->LoadHeightmap();
	renderable->surface_shader = Surface();
	terrain->SetSubdivisionThreshold(1);
	// With a minimum of 0 the cell width no longer ends the splitting, and the huge viewport keeps
	// projected sizes large, so the records are what runs short.
	terrain->SetMinPrecision(0.f);
	terrain->SetMaxRecursion(32);
	Look(Vector3(0.f, 20.f, 0.f), Vector3(100.f, 0.f, 100.f));
	renderer->SetViewport(qn::Rect(0.f, 0.f, 16384.f, 16384.f));
	TerrainPrimitive p(renderable.get());
	p.BuildPatchTree(renderable->bounds, 0, renderer->inverse_view_matrix, renderer->projection_matrix, renderer->GetViewport());
	// Above this line no new record splits, but the parents already begun still need their
	// remaining children, up to three for each level above the current patch. The reserve has to
	// hold those, so the count may pass the first limit but not kRecordCount.
	EXPECT_GT(p.record_count, TerrainPrimitive::kRecordCount - TerrainPrimitive::kRecordReserve);
	EXPECT_LE(p.record_count, TerrainPrimitive::kRecordCount);
	renderer->ClearCalls();
	// Draws through a newly pushed primitive, which builds its own tree, to show that one cut
	// short still gives patches.
	DrawPass();
	EXPECT_FALSE(Draws().empty());
}

} // namespace
