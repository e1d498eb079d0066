#include "scene/components/terrain_renderable.h"

#include "engine/render/render_state_cache.h"
#include "engine/render/render_system.h"
#include "engine/render/surface_shader.h"
#include "engine/renderer/gpu_buffer.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/texture.h"
#include "foundation/future_call_task.h"
#include "foundation/vector4.h"
#include "picture/picture.h"
#include "scene/components/heightmap.h"
#include "scene/components/terrain.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"

#include <algorithm>
#include <cmath>

namespace qn {

namespace {

constexpr int8_t kRenderThread = 0;
constexpr int8_t kUploadPriority = 0;

// Uniform indices of the terrain's engine values.
constexpr uint8_t kHeightmapUniform = 48;
constexpr uint8_t kHeightmapSizeUniform = 49;
constexpr uint8_t kSizeUniform = 50;
constexpr uint8_t kPatchOriginUniform = 51;
constexpr uint8_t kPatchSizeUniform = 52;

constexpr uint8_t kUV0Attribute = 2;

uint16_t to_unorm16(float value) { return uint16_t(int(value * 65535.f)); }

// The sibling across each side of the patch at each position (-1: the sibling lies outside the
// parent), and the position a neighbour's child takes when mirrored across the side.
constexpr int kSiblingAcross[4][4] = {{-1, -1, 0, 1}, {2, 3, -1, -1}, {-1, 0, -1, 2}, {1, -1, 3, -1}};
constexpr int kMirror[4][4] = {{2, 3, 0, 1}, {2, 3, 0, 1}, {1, 0, 3, 2}, {1, 0, 3, 2}};

// The quadrant of `box` at position 0 (x below, z above), 1 (x above, z above), 2 (x below,
// z below) or 3 (x above, z below), with zero height.
MinMax quadrant(const MinMax &box, int position) {
	const float cx = (box.min.x + box.max.x) * 0.5f, cz = (box.min.z + box.max.z) * 0.5f;
	const bool upper_x = position == 1 || position == 3;
	const bool upper_z = position == 0 || position == 1;
	return MinMax(Vector3(upper_x ? cx : box.min.x, 0.f, upper_z ? cz : box.min.z),
		Vector3(upper_x ? box.max.x : cx, 0.f, upper_z ? box.max.z : cz));
}

std::shared_ptr<Node> node_of(const Terrain *terrain) { return terrain ? terrain->GetNode() : nullptr; }

Matrix4 world_of(const Terrain *terrain) {
	const std::shared_ptr<Node> node = node_of(terrain);
	const std::shared_ptr<Transform> transform = node ? node->GetTransform() : nullptr;
	return transform ? transform->GetWorld() : Matrix4::Identity;
}

void upload_mesh(Renderer &renderer, TerrainPatchMesh &mesh, const TerrainPatchMeshData &data) {
	TerrainPatchMesh made;
	made.index_buffer = renderer.NewBuffer();
	made.vertex_buffer = renderer.NewBuffer();
	const bool indices_made = made.index_buffer &&
		renderer.CreateBuffer(*made.index_buffer, data.indices.data(), uint32_t(data.indices.size() * 2), IndexBuffer,
			BufferStatic);
	const bool vertices_made = made.vertex_buffer &&
		renderer.CreateBuffer(*made.vertex_buffer, data.vertices.data(), uint32_t(data.vertices.size() * 2),
			VertexBuffer, BufferStatic);
	// A mesh whose buffers could not be made keeps no count: it draws nothing.
	made.index_count = indices_made && vertices_made ? int(data.indices.size()) : 0;
	mesh = std::move(made);
}

} // namespace

// --- patch meshes ---

TerrainPatchMeshData MakeTerrainGridMesh(int cells, int offset) {
	TerrainPatchMeshData data;
	const int n = cells;
	data.vertices.reserve(size_t(n + 1) * (n + 1) * 2);
	for (int j = 0; j <= n; ++j)
		for (int l = 0; l <= n; ++l) {
			data.vertices.push_back(to_unorm16(float(offset + l) / kTerrainPatchCells));
			data.vertices.push_back(to_unorm16(float(offset + j) / kTerrainPatchCells));
		}
	data.indices.reserve(size_t(n) * n * 6);
	for (int j = 0; j < n; ++j)
		for (int l = 0; l < n; ++l) {
			const int b = j * (n + 1) + l;
			const uint16_t tri[6] = {uint16_t(b), uint16_t(b + n + 1), uint16_t(b + 1), uint16_t(b + 1),
				uint16_t(b + n + 1), uint16_t(b + n + 2)};
			data.indices.insert(data.indices.end(), tri, tri + 6);
		}
	return data;
}

TerrainPatchMeshData MakeTerrainEdgeStrip(int side, int level) {
	TerrainPatchMeshData data;
	if (side < 0 || side > 3 || level < 0 || level >= kTerrainStripLevels)
		return data;
	const int b = 1 << level;
	const int k = kTerrainPatchCells / b;
	const uint16_t edge = side == TerrainSidePlusZ || side == TerrainSidePlusX ? 65535 : 0;
	const uint16_t inside = side == TerrainSidePlusZ || side == TerrainSidePlusX
		? to_unorm16(float(kTerrainPatchCells - 1) / kTerrainPatchCells)
		: to_unorm16(1.f / kTerrainPatchCells);
	const bool along_u = side == TerrainSidePlusZ || side == TerrainSideMinusZ;
	const auto add = [&](uint16_t along, uint16_t across) {
		data.vertices.push_back(along_u ? along : across);
		data.vertices.push_back(along_u ? across : along);
	};
	for (int i = 0; i <= k; ++i)
		add(to_unorm16(float(i) / k), edge);
	for (int m = 1; m < kTerrainPatchCells; ++m)
		add(to_unorm16(float(m) / kTerrainPatchCells), inside);

	const auto coarse = [](int i) { return uint16_t(i); };
	const auto inner = [k](int m) { return uint16_t(k + m); }; // inner vertex m, m in 1 .. 63
	const bool reversed = side == TerrainSideMinusZ || side == TerrainSidePlusX;
	const auto triangle = [&](uint16_t a, uint16_t b_, uint16_t c) {
		if (reversed)
			std::swap(a, c);
		data.indices.push_back(a);
		data.indices.push_back(b_);
		data.indices.push_back(c);
	};
	for (int t = 0; t < k; ++t) {
		const int apex = level == 0 ? (t == 0 ? 1 : t) : t * b + b / 2;
		triangle(coarse(t), coarse(t + 1), inner(apex));
	}
	for (int m = 1; m < kTerrainPatchCells - 1; ++m) {
		int apex;
		if (level == 0) {
			apex = m + 1;
		} else {
			const int t = m / b;
			apex = m + 1 <= t * b + b / 2 ? t : t + 1;
		}
		// Listed against the pair's own direction: written as (m, m + 1, apex) these would turn
		// the other way from the segment triangles beside them and be culled with the back faces.
		triangle(inner(m + 1), inner(m), coarse(apex));
	}
	return data;
}

// --- renderable ---

TerrainRenderable::TerrainRenderable(Terrain *owner) : terrain(owner) {}

TerrainRenderable::~TerrainRenderable() = default;

MinMax TerrainRenderable::GetWorldMinMax() { return bounds; }

int TerrainRenderable::TestFrustum(const FrustumPlanes &) { return 2; }

void TerrainRenderable::GetRenderPrimitives(const FrustumPlanes &, const Matrix4 &, const FrustumPlanes &,
	const Matrix4 &, RenderPrimitiveLists &lists, int list_kind) {
	// The uploads of a reload fill the meshes and the texture on the render thread: until the
	// last of them has run, what they replace is half gone.
	if (IsLoading() || !terrain || !surface_shader || !heightmap_texture)
		return;
	const uint8_t sequence = SelectRenderPrimitiveList(*surface_shader, list_kind);
	if (sequence >= RenderPass::SequenceCount)
		return;
	auto primitive = std::make_shared<TerrainPrimitive>(this);
	lists.custom[sequence].push_back(std::move(primitive));
}

void TerrainRenderable::LoadHeightmap() {
	if (!terrain || terrain->GetSurfaceShader().empty() || terrain->GetHeightmap().empty())
		return;

	auto picture = std::make_shared<Picture>();
	const IntVector2 resolution = terrain->GetHeightmapResolution();
	if (!LoadRawHeightmap(*picture, terrain->GetHeightmap().c_str(), resolution.x, resolution.y,
			terrain->GetHeightmapBpp()))
		return;

	RenderSystem *render_system = g_render_system;
	const std::shared_ptr<Renderer> renderer = render_system ? render_system->renderer : nullptr;
	// The uploads hold the renderable; one that nobody owns by shared pointer uploads at once.
	const std::shared_ptr<TerrainRenderable> self = weak_from_this().lock();
	const auto submit = [this, &self](std::function<void()> job) {
		pending_tasks.fetch_add(1, std::memory_order_acq_rel);
		auto counted = [this, keep = self, job = std::move(job)]() mutable {
			job();
			pending_tasks.fetch_sub(1, std::memory_order_acq_rel);
			keep.reset();
		};
		if (self)
			run_detached(std::move(counted), kRenderThread, kUploadPriority);
		else
			counted();
	};

	if (renderer) {
		std::shared_ptr<Texture> texture = renderer->NewTexture("heightmap");
		heightmap_texture = texture;
		if (texture)
			submit([renderer, picture, texture] {
				renderer->CreateTextureFromPicture(*texture, *picture, TextureIsShaderResource, false);
			});
	}

	auto built = std::make_shared<HeightPyramid>();
	built->Build(*picture, kTerrainPyramidResolution);
	pyramid = std::move(built);

	const Vector3 size = terrain->GetSize();
	bounds = MinMax(Vector3(-size.x * 0.5f, 0.f, -size.z * 0.5f), Vector3(size.x * 0.5f, size.y, size.z * 0.5f));

	if (renderer) {
		submit([this, renderer] { upload_mesh(*renderer, full_mesh, MakeTerrainGridMesh(kTerrainPatchCells, 0)); });
		submit([this, renderer] {
			upload_mesh(*renderer, inner_mesh, MakeTerrainGridMesh(kTerrainPatchCells - 2, 1));
		});
		for (int side = 0; side < 4; ++side)
			for (int level = 0; level < kTerrainStripLevels; ++level)
				submit([this, renderer, side, level] {
					upload_mesh(*renderer, GetEdgeStrip(side, level), MakeTerrainEdgeStrip(side, level));
				});
	}

	if (render_system)
		surface_shader = render_system->LoadSurfaceShader(terrain->GetSurfaceShader());

	vertex_layout.Clear();
	vertex_layout.AddAttribute(kUV0Attribute, 2, VertexUShort, true);
	vertex_layout.PadStride();
}

// --- primitive ---

TerrainPrimitive::TerrainPrimitive(TerrainRenderable *owner)
    : renderable(owner), pyramid(owner ? owner->pyramid : nullptr), records(new PatchRecord[kRecordCount]) {}

MinMax TerrainPrimitive::GetWorldMinMax() {
	return MinMax::FromOBB(OBB::FromMinMax(renderable->bounds).Transformed(world_of(renderable->terrain)));
}

float TerrainPrimitive::GetProjectedSize(const MinMax &box, const Matrix4 &model_view, const Matrix44 &projection,
	const Rect &viewport) {
	Vector3 corners[8];
	box.GetCorners(corners);
	int raised = 0;
	for (Vector3 &corner : corners) {
		corner = model_view * corner;
		if (!(corner.z >= 0.1f)) {
			corner.z = 0.1f;
			++raised;
		}
	}
	if (raised == 8)
		return -1.f;
	float min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
	for (const Vector3 &corner : corners) {
		const Vector4 p = Vector4(corner.x, corner.y, corner.z, 1.f) * projection;
		const float x = p.x / p.w, y = p.y / p.w;
		min_x = std::min(min_x, x);
		max_x = std::max(max_x, x);
		min_y = std::min(min_y, y);
		max_y = std::max(max_y, y);
	}
	if (max_x < -1.f || min_x > 1.f || max_y < -1.f || min_y > 1.f)
		return -1.f;
	const float w = (viewport.ex - viewport.sx) * (max_x - min_x);
	const float h = (viewport.ey - viewport.sy) * (max_y - min_y);
	return std::sqrt(w * w + h * h);
}

int TerrainPrimitive::BuildPatchTree(MinMax box, int depth, const Matrix4 &model_view, const Matrix44 &projection,
	const Rect &viewport) {
	const int index = record_count++;
	PatchRecord &record = records[size_t(index)];
	if (record_count > kRecordCount - kRecordReserve) {
		record.state = 1;
		return index;
	}
	record.state = 0;

	const Terrain &terrain = *renderable->terrain;
	const Vector3 size = terrain.GetSize();
	if (pyramid && size.x != 0.f && size.z != 0.f) {
		const HeightPyramid::Cell range = pyramid->GetRange(
			Vector2(box.min.x / size.x + 0.5f, box.min.z / size.z + 0.5f),
			Vector2(box.max.x / size.x + 0.5f, box.max.z / size.z + 0.5f));
		box.min.y = float(range.min) / 65535.f * size.y;
		box.max.y = float(range.max) / 65535.f * size.y;
	}

	const float projected = GetProjectedSize(box, model_view, projection, viewport);
	if (!(projected >= 0.f)) {
		record.state = 2;
		return index;
	}

	if (projected / 64.f > float(terrain.GetSubdivisionThreshold()) &&
		(box.max.x - box.min.x) / 64.f > terrain.GetMinPrecision() && depth < terrain.GetMaxRecursion() &&
		depth + 1 < kMaxDepth) {
		for (int position = 0; position < 4; ++position) {
			const int child = BuildPatchTree(quadrant(box, position), depth + 1, model_view, projection, viewport);
			// `records` does not grow, so the reference stays valid through the recursion.
			record.children[position] = uint16_t(child);
		}
	} else {
		record.state = 1;
	}
	return index;
}

int TerrainPrimitive::GetNeighbourLevelDifference(int side, int depth) const {
	int j = depth;
	while (j > 0 && kSiblingAcross[side][path[j].position] < 0)
		--j;
	if (j == 0 || j == depth)
		return 0;
	// path[j] has a sibling across the side: descend into it, mirroring the leaf's own path.
	int record = records[path[j - 1].record].children[kSiblingAcross[side][path[j].position]];
	for (int level = j;; ++level) {
		const PatchRecord &neighbour = records[size_t(record)];
		if (neighbour.state == 1)
			return depth - level;
		if (neighbour.state == 2 || level >= depth)
			return 0;
		record = neighbour.children[kMirror[side][path[level + 1].position]];
	}
}

void TerrainPrimitive::DrawPatchMesh(Renderer &renderer, const TerrainPatchMesh &mesh) {
	if (mesh.index_count <= 0 || !mesh.index_buffer || !mesh.vertex_buffer)
		return;
	renderer.SetIndexSource(*mesh.index_buffer);
	renderer.SetVertexSource(*mesh.vertex_buffer, renderable->vertex_layout);
	renderer.DrawElements(wireframe ? GpuPrimitiveLines : GpuPrimitiveTriangles, uint32_t(mesh.index_count),
		IndexUShort, 0);
}

void TerrainPrimitive::DrawPatchTree(Renderer &renderer, int record_index, const MinMax &box, int position,
	int depth) {
	const PatchRecord &record = records[size_t(record_index)];
	if (record.state == 2)
		return;
	path[depth].position = uint8_t(position);
	path[depth].record = uint16_t(record_index);

	if (record.state == 0) {
		for (int child = 0; child < 4; ++child)
			DrawPatchTree(renderer, record.children[child], quadrant(box, child), child, depth + 1);
		return;
	}

	int differences[4];
	bool stitched = false;
	for (int side = 0; side < 4; ++side) {
		differences[side] = GetNeighbourLevelDifference(side, depth);
		stitched = stitched || differences[side] != 0;
	}
	const Vector3 origin = box.min;
	const Vector3 extent = box.max - box.min;
	renderer.SetShaderFloat3(patch_origin, &origin.x, 1);
	renderer.SetShaderFloat3(patch_size, &extent.x, 1);
	if (!stitched) {
		DrawPatchMesh(renderer, renderable->full_mesh);
		return;
	}
	DrawPatchMesh(renderer, renderable->inner_mesh);
	for (int side = 0; side < 4; ++side)
		if (differences[side] < kTerrainStripLevels)
			DrawPatchMesh(renderer, renderable->GetEdgeStrip(side, differences[side]));
}

void TerrainPrimitive::Draw(RenderSystem &render_system, RenderStateCache &state_cache, RenderPass pass) {
	if (!renderable || !renderable->terrain || renderable->IsLoading())
		return;
	const std::shared_ptr<Renderer> renderer = render_system.renderer;
	const std::shared_ptr<SurfaceShader> surface = renderable->surface_shader;
	const std::shared_ptr<Texture> texture = renderable->heightmap_texture;
	if (!renderer || !surface || !texture || pass.pass >= RenderPass::PassCount)
		return;
	const Terrain &terrain = *renderable->terrain;
	wireframe = terrain.GetWireframe();

	const Matrix4 world = world_of(&terrain);
	// The renderer keeps the camera's world matrix as its view; the inverse takes world to view.
	const Matrix4 model_view = renderer->inverse_view_matrix * world;

	record_count = 0;
	BuildPatchTree(renderable->bounds, 0, model_view, renderer->projection_matrix, renderer->GetViewport());

	// Bind the pass: the surface's plain program for it, the node's states, the terrain values.
	if (!surface->IsDone() || !texture->IsReady())
		return;
	const std::shared_ptr<GpuShader> &program = surface->GetProgram(pass.pass, false);
	if (!program || !program->IsDone())
		return;
	using D = RenderStateCache;
	if (BorrowIfDifferent(state_cache.shader, state_cache.shader_owner, program))
		state_cache.dirty |= D::DirtyShader;
	if (state_cache.surface_flags != int32_t(surface->surface_flags)) {
		state_cache.surface_flags = surface->surface_flags;
		state_cache.dirty |= D::DirtySurfaceFlags;
	}
	if (state_cache.sequence != pass.sequence) {
		state_cache.sequence = pass.sequence;
		state_cache.dirty |= D::DirtySequence;
	}
	if (SetIfDifferent(state_cache.light, pass.light))
		state_cache.dirty |= D::DirtyLight;
	if (state_cache.model != world) {
		state_cache.model = world;
		state_cache.dirty |= D::DirtyModel;
	}
	const std::shared_ptr<Node> node = node_of(&terrain);
	const uint32_t picking_id = node ? node->GetUid() : 0;
	if (state_cache.picking_id != picking_id) {
		state_cache.picking_id = picking_id;
		state_cache.dirty |= D::DirtyPickingId;
	}
	if (!state_cache.Commit(render_system)) {
		state_cache.Settle();
		return;
	}

	const ShaderVariable heightmap = renderer->GetShaderBuiltin(kHeightmapUniform);
	renderer->SetShaderTexture(heightmap, *texture);
	const Vector3 size = terrain.GetSize();
	renderer->SetShaderFloat3(renderer->GetShaderBuiltin(kSizeUniform), &size.x, 1);
	const float heightmap_size[2] = {float(texture->GetWidth()), float(texture->GetHeight())};
	renderer->SetShaderFloat2(renderer->GetShaderBuiltin(kHeightmapSizeUniform), heightmap_size, 1);
	patch_origin = renderer->GetShaderBuiltin(kPatchOriginUniform);
	patch_size = renderer->GetShaderBuiltin(kPatchSizeUniform);

	DrawPatchTree(*renderer, 0, renderable->bounds, 0, 0);

	// The patch draws bound their buffers behind the cache's back: the next draw binds its own.
	state_cache.dirty |= D::DirtyIndexBuffer | D::DirtyVertexBuffer | D::DirtyVertexLayout;
	state_cache.Settle();
}

} // namespace qn
