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
#include <bit>
#include <cmath>

#include <immintrin.h>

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

bool TerrainPrimitive::wide_quadrant_tests = __builtin_cpu_supports("avx");

TerrainPrimitive::TerrainPrimitive(TerrainRenderable *owner)
    : renderable(owner), pyramid(owner ? owner->pyramid : nullptr), records(new PatchRecord[kRecordCount]),
      order(new uint16_t[kRecordCount]) {}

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

// --- patch tree ---

namespace {

// What the projected size of a patch and its subdivision test read: the view, and the
// terrain's settings.
struct PatchView {
	Matrix4 model_view;
	Matrix44 projection;
	Rect viewport;
	float threshold = 0.f;
	float min_precision = 0.f;
	// A projection of the usual perspective form, (a 0 b 0; 0 c d 0; . . . .; 0 0 1 0): its
	// x, y and w are worked out without the products by zero (the same values for finite
	// coordinates, up to the sign of a zero, which no test below can see).
	bool perspective = false;
};

// A patch's quadrants: the x and z where they start, split and end, and their heights, one
// quadrant per lane (positions 0 to 3).
struct QuadrantBoxes {
	float x0, cx, x1, z0, cz, z1;
	__m128 min_y, max_y;
};

// The tests after the corners, on the rectangle's extremes and the farthest view depth.
int quadrant_verdicts(const PatchView &view, const QuadrantBoxes &q, __m128 farthest, __m128 low_x, __m128 high_x,
	__m128 low_y, __m128 high_y) {
	const __m128 near = _mm_set1_ps(0.1f), one = _mm_set1_ps(1.f), minus_one = _mm_set1_ps(-1.f);
	const __m128 behind = _mm_cmpnge_ps(farthest, near);
	const __m128 outside = _mm_or_ps(_mm_or_ps(_mm_cmplt_ps(high_x, minus_one), _mm_cmpgt_ps(low_x, one)),
		_mm_or_ps(_mm_cmplt_ps(high_y, minus_one), _mm_cmpgt_ps(low_y, one)));
	const Rect &port = view.viewport;
	const __m128 w = _mm_mul_ps(_mm_set1_ps(port.ex - port.sx), _mm_sub_ps(high_x, low_x));
	const __m128 h = _mm_mul_ps(_mm_set1_ps(port.ey - port.sy), _mm_sub_ps(high_y, low_y));
	const __m128 projected = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(w, w), _mm_mul_ps(h, h)));
	const __m128 culled = _mm_or_ps(_mm_or_ps(behind, outside), _mm_cmpnge_ps(projected, _mm_setzero_ps()));
	const __m128 sixty_fourth = _mm_set1_ps(1.f / 64.f); // exact: dividing by 64 is this product
	const __m128 width = _mm_sub_ps(_mm_setr_ps(q.cx, q.x1, q.cx, q.x1), _mm_setr_ps(q.x0, q.cx, q.x0, q.cx));
	const __m128 fine = _mm_and_ps(_mm_cmpgt_ps(_mm_mul_ps(projected, sixty_fourth), _mm_set1_ps(view.threshold)),
		_mm_cmpgt_ps(_mm_mul_ps(width, sixty_fourth), _mm_set1_ps(view.min_precision)));
	return _mm_movemask_ps(culled) | _mm_movemask_ps(fine) << 4;
}

// The four quadrants side by side, one per lane: each box's eight corners taken into view
// space with the near limit, projected, and the rectangle they cover measured, with the formulas
// of GetProjectedSize, so that every value is the one it computes. Answers the culled quadrants
// in bits 0 to 3 and those that pass the size tests in bits 4 to 7.
int quadrant_tests(const PatchView &view, const QuadrantBoxes &q) {
	const __m128 min_x = _mm_setr_ps(q.x0, q.cx, q.x0, q.cx), max_x = _mm_setr_ps(q.cx, q.x1, q.cx, q.x1);
	const __m128 min_z = _mm_setr_ps(q.cz, q.cz, q.z0, q.z0), max_z = _mm_setr_ps(q.z1, q.z1, q.cz, q.cz);
	// Each row's products with the two values a corner coordinate takes.
	const float(&m)[3][4] = view.model_view.m;
	__m128 px[3][2], py[3][2], pz[3][2], pt[3];
	for (int r = 0; r < 3; ++r) {
		px[r][0] = _mm_mul_ps(_mm_set1_ps(m[r][0]), min_x);
		px[r][1] = _mm_mul_ps(_mm_set1_ps(m[r][0]), max_x);
		py[r][0] = _mm_mul_ps(_mm_set1_ps(m[r][1]), q.min_y);
		py[r][1] = _mm_mul_ps(_mm_set1_ps(m[r][1]), q.max_y);
		pz[r][0] = _mm_mul_ps(_mm_set1_ps(m[r][2]), min_z);
		pz[r][1] = _mm_mul_ps(_mm_set1_ps(m[r][2]), max_z);
		pt[r] = _mm_set1_ps(m[r][3]);
	}
	const float(&p)[4][4] = view.projection.m;
	const __m128 near = _mm_set1_ps(0.1f);
	__m128 farthest = _mm_set1_ps(-INFINITY);
	__m128 low_x = _mm_set1_ps(INFINITY), high_x = _mm_set1_ps(-INFINITY);
	__m128 low_y = _mm_set1_ps(INFINITY), high_y = _mm_set1_ps(-INFINITY);
	for (int a = 0; a < 2; ++a)
		for (int b = 0; b < 2; ++b) {
			const __m128 sx = _mm_add_ps(px[0][a], py[0][b]);
			const __m128 sy = _mm_add_ps(px[1][a], py[1][b]);
			const __m128 sz = _mm_add_ps(px[2][a], py[2][b]);
			for (int c = 0; c < 2; ++c) {
				const __m128 vx = _mm_add_ps(_mm_add_ps(sx, pz[0][c]), pt[0]);
				const __m128 vy = _mm_add_ps(_mm_add_ps(sy, pz[1][c]), pt[1]);
				const __m128 raw_z = _mm_add_ps(_mm_add_ps(sz, pz[2][c]), pt[2]);
				// New value first: a NaN never replaces what was found.
				farthest = _mm_max_ps(raw_z, farthest);
				// Nearer than the limit (or NaN): raised to it.
				const __m128 vz = _mm_max_ps(raw_z, near);
				__m128 hx, hy, hw;
				if (view.perspective) {
					hx = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(p[0][0]), vx), _mm_mul_ps(_mm_set1_ps(p[0][2]), vz));
					hy = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(p[1][1]), vy), _mm_mul_ps(_mm_set1_ps(p[1][2]), vz));
					hw = vz;
				} else {
					const auto row = [&](int i) {
						return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(p[i][0]), vx),
													 _mm_mul_ps(_mm_set1_ps(p[i][1]), vy)),
											  _mm_mul_ps(_mm_set1_ps(p[i][2]), vz)),
							_mm_set1_ps(p[i][3]));
					};
					hx = row(0);
					hy = row(1);
					hw = row(3);
				}
				const __m128 x = _mm_div_ps(hx, hw), y = _mm_div_ps(hy, hw);
				low_x = _mm_min_ps(x, low_x);
				high_x = _mm_max_ps(x, high_x);
				low_y = _mm_min_ps(y, low_y);
				high_y = _mm_max_ps(y, high_y);
			}
		}
	return quadrant_verdicts(view, q, farthest, low_x, high_x, low_y, high_y);
}


// One row of a general projection, as quadrant_tests works it out.
__attribute__((target("avx"))) inline __m256 projection_row_avx(const float (&row)[4], __m256 x, __m256 y, __m256 z) {
	return _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(row[0]), x),
								 _mm256_mul_ps(_mm256_set1_ps(row[1]), y)),
							 _mm256_mul_ps(_mm256_set1_ps(row[2]), z)),
		_mm256_set1_ps(row[3]));
}

// The lower and upper halves of eight lanes joined lane by lane.
__attribute__((target("avx"))) inline __m128 halves_min_avx(__m256 v) {
	return _mm_min_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
}
__attribute__((target("avx"))) inline __m128 halves_max_avx(__m256 v) {
	return _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
}

// quadrant_tests eight lanes wide: the quadrants at their lower heights in lanes 0 to 3 and at
// their upper heights in lanes 4 to 7, so that each pass over the x and z of the corners takes
// two corners of every quadrant. Each lane's arithmetic is that of quadrant_tests, and the two
// halves are joined by the same minima and maxima, so the verdicts are the same bits.
__attribute__((target("avx"))) int quadrant_tests_avx(const PatchView &view, const QuadrantBoxes &q) {
	const __m128 min_x = _mm_setr_ps(q.x0, q.cx, q.x0, q.cx), max_x = _mm_setr_ps(q.cx, q.x1, q.cx, q.x1);
	const __m128 min_z = _mm_setr_ps(q.cz, q.cz, q.z0, q.z0), max_z = _mm_setr_ps(q.z1, q.z1, q.cz, q.cz);
	const __m256 xs[2] = {_mm256_set_m128(min_x, min_x), _mm256_set_m128(max_x, max_x)};
	const __m256 zs[2] = {_mm256_set_m128(min_z, min_z), _mm256_set_m128(max_z, max_z)};
	const __m256 ys = _mm256_set_m128(q.max_y, q.min_y);
	const float(&m)[3][4] = view.model_view.m;
	__m256 px[3][2], py[3], pz[3][2], pt[3];
	for (int r = 0; r < 3; ++r) {
		px[r][0] = _mm256_mul_ps(_mm256_set1_ps(m[r][0]), xs[0]);
		px[r][1] = _mm256_mul_ps(_mm256_set1_ps(m[r][0]), xs[1]);
		py[r] = _mm256_mul_ps(_mm256_set1_ps(m[r][1]), ys);
		pz[r][0] = _mm256_mul_ps(_mm256_set1_ps(m[r][2]), zs[0]);
		pz[r][1] = _mm256_mul_ps(_mm256_set1_ps(m[r][2]), zs[1]);
		pt[r] = _mm256_set1_ps(m[r][3]);
	}
	const float(&p)[4][4] = view.projection.m;
	const __m256 near = _mm256_set1_ps(0.1f);
	__m256 farthest = _mm256_set1_ps(-INFINITY);
	__m256 low_x = _mm256_set1_ps(INFINITY), high_x = _mm256_set1_ps(-INFINITY);
	__m256 low_y = _mm256_set1_ps(INFINITY), high_y = _mm256_set1_ps(-INFINITY);
	for (int a = 0; a < 2; ++a) {
		const __m256 sx = _mm256_add_ps(px[0][a], py[0]);
		const __m256 sy = _mm256_add_ps(px[1][a], py[1]);
		const __m256 sz = _mm256_add_ps(px[2][a], py[2]);
		for (int c = 0; c < 2; ++c) {
			const __m256 vx = _mm256_add_ps(_mm256_add_ps(sx, pz[0][c]), pt[0]);
			const __m256 vy = _mm256_add_ps(_mm256_add_ps(sy, pz[1][c]), pt[1]);
			const __m256 raw_z = _mm256_add_ps(_mm256_add_ps(sz, pz[2][c]), pt[2]);
			farthest = _mm256_max_ps(raw_z, farthest);
			const __m256 vz = _mm256_max_ps(raw_z, near);
			__m256 hx, hy, hw;
			if (view.perspective) {
				hx = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(p[0][0]), vx), _mm256_mul_ps(_mm256_set1_ps(p[0][2]), vz));
				hy = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(p[1][1]), vy), _mm256_mul_ps(_mm256_set1_ps(p[1][2]), vz));
				hw = vz;
			} else {
				hx = projection_row_avx(p[0], vx, vy, vz);
				hy = projection_row_avx(p[1], vx, vy, vz);
				hw = projection_row_avx(p[3], vx, vy, vz);
			}
			const __m256 x = _mm256_div_ps(hx, hw), y = _mm256_div_ps(hy, hw);
			low_x = _mm256_min_ps(x, low_x);
			high_x = _mm256_max_ps(x, high_x);
			low_y = _mm256_min_ps(y, low_y);
			high_y = _mm256_max_ps(y, high_y);
		}
	}
	// The halves hold no NaN (one never replaces what was found), so joining them keeps every
	// extreme, up to the sign of a zero.
	return quadrant_verdicts(view, q, halves_max_avx(farthest), halves_min_avx(low_x), halves_max_avx(high_x),
		halves_min_avx(low_y), halves_max_avx(high_y));
}

} // namespace

struct TerrainPrimitive::BuildContext : PatchView {
	Vector3 size;
	int max_recursion = 0;
	// Whether the quadrant tests may take eight lanes at a time.
	bool avx = false;
	// Null when the boxes keep the heights they are given (no pyramid, or a flat side).
	const HeightPyramid *pyramid = nullptr;
	// A pyramid whose sides are powers of two answers a range from its finest cells alone: the
	// cells of two corners at a level are those of the finest level shifted, so the level that
	// answers is the finest less the bits in which the two corners' finest cells differ.
	// `finest` is -1 when the pyramid is of another shape and is asked itself.
	int finest = -1;
	const HeightPyramid::Cell *levels[16] = {};

	BuildContext(const TerrainPrimitive &primitive, const Matrix4 &mv, const Matrix44 &p, const Rect &view) {
		model_view = mv;
		projection = p;
		viewport = view;
		const Terrain &terrain = *primitive.renderable->terrain;
		size = terrain.GetSize();
		threshold = float(terrain.GetSubdivisionThreshold());
		min_precision = terrain.GetMinPrecision();
		max_recursion = terrain.GetMaxRecursion();
		avx = wide_quadrant_tests;
		const HeightPyramid *heights = primitive.pyramid.get();
		if (heights && size.x != 0.f && size.z != 0.f)
			pyramid = heights;
		if (pyramid && pyramid->resolution > 0 && std::has_single_bit(unsigned(pyramid->resolution))) {
			const int count = std::bit_width(unsigned(pyramid->resolution));
			bool shaped = count <= 16 && int(pyramid->levels.size()) == count;
			for (int level = 0; shaped && level < count; ++level) {
				shaped = pyramid->levels[size_t(level)].size() == size_t(1) << (2 * level);
				levels[level] = shaped ? pyramid->levels[size_t(level)].data() : nullptr;
			}
			if (shaped)
				finest = count - 1;
		}
		const float(&m)[4][4] = projection.m;
		perspective = m[0][1] == 0.f && m[0][3] == 0.f && m[1][0] == 0.f && m[1][3] == 0.f && m[3][0] == 0.f &&
			m[3][1] == 0.f && m[3][2] == 1.f && m[3][3] == 0.f;
	}

	// The cells of the finest level that four coordinates (0 .. 1) fall into, as the pyramid
	// finds them: below the first cell (and NaN) the first, past the last the last.
	__m128i FinestCells(__m128 t) const {
		const int cells = 1 << finest;
		const __m128 at = _mm_mul_ps(t, _mm_set1_ps(float(cells)));
		const __m128i inside = _mm_castps_si128(_mm_cmpgt_ps(at, _mm_setzero_ps()));
		const __m128i past = _mm_castps_si128(_mm_cmpge_ps(at, _mm_set1_ps(float(cells))));
		// Between the two, the truncation is below `cells` already.
		const __m128i cell = _mm_and_si128(inside, _mm_cvttps_epi32(at));
		return _mm_or_si128(_mm_andnot_si128(past, cell), _mm_and_si128(past, _mm_set1_epi32(cells - 1)));
	}

	// The pyramid's range for the corners whose finest cells are (x0, y0) and (x1, y1), as its
	// two 16-bit heights (min low, max high).
	uint32_t Range(int x0, int y0, int x1, int y1) const {
		const int shift = std::bit_width(unsigned((x0 ^ x1) | (y0 ^ y1)));
		const int level = finest - shift;
		const HeightPyramid::Cell &cell =
			levels[level][size_t(y0 >> shift) * (size_t(1) << level) + size_t(x0 >> shift)];
		return uint32_t(cell.min) | uint32_t(cell.max) << 16;
	}
};

int TerrainPrimitive::BuildPatchTree(MinMax box, int depth, const Matrix4 &model_view, const Matrix44 &projection,
	const Rect &viewport) {
	const int index = record_count++;
	PatchRecord &record = records[size_t(index)];
	if (record_count > kRecordCount - kRecordReserve) {
		record.state = 1;
		return index;
	}
	record.state = 0;

	const BuildContext context(*this, model_view, projection, viewport);
	const Vector3 &size = context.size;
	if (context.pyramid) {
		const HeightPyramid::Cell range = context.pyramid->GetRange(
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

	if (projected / 64.f > context.threshold && (box.max.x - box.min.x) / 64.f > context.min_precision &&
		depth < context.max_recursion && depth + 1 < kMaxDepth) {
		NoteInner(index);
		BuildChildren(context, box, depth + 1, index);
	} else {
		record.state = 1;
		NoteLeaf(index);
	}
	return index;
}

QuadrantBoxes quadrant_boxes(const MinMax &box) {
	QuadrantBoxes q;
	q.x0 = box.min.x;
	q.x1 = box.max.x;
	q.z0 = box.min.z;
	q.z1 = box.max.z;
	q.cx = (q.x0 + q.x1) * 0.5f;
	q.cz = (q.z0 + q.z1) * 0.5f;
	q.min_y = q.max_y = _mm_setzero_ps();
	return q;
}

int TerrainPrimitive::TestQuadrants(const BuildContext &context, const MinMax &box) {
	QuadrantBoxes q = quadrant_boxes(box);
	if (context.pyramid) {
		const Vector3 &size = context.size;
		// u of x0, cx and x1, v of z0, cz and z1, as each quadrant's corners have them.
		const __m128 u4 = _mm_add_ps(_mm_div_ps(_mm_setr_ps(q.x0, q.cx, q.x1, q.x1), _mm_set1_ps(size.x)),
			_mm_set1_ps(0.5f));
		const __m128 v4 = _mm_add_ps(_mm_div_ps(_mm_setr_ps(q.z0, q.cz, q.z1, q.z1), _mm_set1_ps(size.z)),
			_mm_set1_ps(0.5f));
		uint32_t ranges[4];
		if (context.finest >= 0) {
			alignas(16) int32_t cu[4], cv[4];
			_mm_store_si128(reinterpret_cast<__m128i *>(cu), context.FinestCells(u4));
			_mm_store_si128(reinterpret_cast<__m128i *>(cv), context.FinestCells(v4));
			for (int position = 0; position < 4; ++position) {
				const int ux = position & 1, vz = position < 2 ? 1 : 0;
				ranges[position] = context.Range(cu[ux], cv[vz], cu[ux + 1], cv[vz + 1]);
			}
		} else {
			alignas(16) float u[4], v[4];
			_mm_store_ps(u, u4);
			_mm_store_ps(v, v4);
			for (int position = 0; position < 4; ++position) {
				const int ux = position & 1, vz = position < 2 ? 1 : 0;
				const HeightPyramid::Cell cell =
					context.pyramid->GetRange(Vector2(u[ux], v[vz]), Vector2(u[ux + 1], v[vz + 1]));
				ranges[position] = uint32_t(cell.min) | uint32_t(cell.max) << 16;
			}
		}
		// Put together in registers, lane by lane: a vector stored as four scalars and loaded
		// whole waits for the stores (and the compiler makes _mm_setr_epi32 of scalars just that).
		const __m128i packed = _mm_unpacklo_epi64(
			_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(ranges[0])), _mm_cvtsi32_si128(int(ranges[1]))),
			_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(ranges[2])), _mm_cvtsi32_si128(int(ranges[3]))));
		const __m128i lows = _mm_and_si128(packed, _mm_set1_epi32(0xFFFF)), highs = _mm_srli_epi32(packed, 16);
		const __m128 scale = _mm_set1_ps(65535.f), height = _mm_set1_ps(size.y);
		q.min_y = _mm_mul_ps(_mm_div_ps(_mm_cvtepi32_ps(lows), scale), height);
		q.max_y = _mm_mul_ps(_mm_div_ps(_mm_cvtepi32_ps(highs), scale), height);
	}

	return context.avx ? quadrant_tests_avx(context, q) : quadrant_tests(context, q);
}

// The children are numbered and their subtrees built in the order of their positions, depth
// first, as one patch after another would be.
void TerrainPrimitive::BuildChildren(const BuildContext &context, const MinMax &box, int depth, int parent) {
	const int verdicts = TestQuadrants(context, box);
	const int culled_bits = verdicts & 15;
	const bool deeper = depth < context.max_recursion && depth + 1 < kMaxDepth;
	const int split_bits = deeper ? (verdicts >> 4) & ~culled_bits : 0;
	for (int position = 0; position < 4; ++position) {
		const int index = record_count++;
		records[size_t(parent)].children[position] = uint16_t(index);
		PatchRecord &record = records[size_t(index)];
		if (record_count > kRecordCount - kRecordReserve) {
			record.state = 1;
			NoteLeaf(index);
			continue;
		}
		if (culled_bits & (1 << position)) {
			record.state = 2;
		} else if (split_bits & (1 << position)) {
			record.state = 0;
			NoteInner(index);
			BuildChildren(context, quadrant(box, position), depth + 1, index);
		} else {
			record.state = 1;
			NoteLeaf(index);
		}
	}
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

void TerrainPrimitive::GatherMeshDraws() {
	const auto gather = [](const TerrainPatchMesh &mesh) {
		const bool whole = mesh.index_count > 0 && mesh.index_buffer && mesh.vertex_buffer;
		return MeshDraw{mesh.index_buffer.get(), mesh.vertex_buffer.get(), whole ? uint32_t(mesh.index_count) : 0u};
	};
	mesh_draws[0] = gather(renderable->full_mesh);
	mesh_draws[1] = gather(renderable->inner_mesh);
	for (int strip = 0; strip < 4 * kTerrainStripLevels; ++strip)
		mesh_draws[2 + strip] = gather(renderable->edge_strips[strip]);
}

void TerrainPrimitive::DrawPatchMesh(Renderer &renderer, const MeshDraw &mesh) {
	if (mesh.index_count == 0)
		return;
	renderer.SetIndexSource(*mesh.index_buffer);
	renderer.SetVertexSource(*mesh.vertex_buffer, renderable->vertex_layout);
	renderer.DrawElements(wireframe ? GpuPrimitiveLines : GpuPrimitiveTriangles, mesh.index_count, IndexUShort, 0);
}

void TerrainPrimitive::DrawLeaf(Renderer &renderer, const float *patch, uint32_t differences) {
	renderer.SetShaderFloat3(patch_origin, patch, 1);
	renderer.SetShaderFloat3(patch_size, patch + 3, 1);
	if (differences == 0) {
		DrawPatchMesh(renderer, mesh_draws[0]);
		return;
	}
	DrawPatchMesh(renderer, mesh_draws[1]);
	for (int side = 0; side < 4; ++side) {
		const int difference = int(differences >> (8 * side) & 0xFF);
		if (difference < kTerrainStripLevels)
			DrawPatchMesh(renderer, mesh_draws[2 + side * kTerrainStripLevels + difference]);
	}
}

namespace {

// The four level differences as the bytes of one value (each is below 33).
uint32_t pack_differences(const int (&differences)[4]) {
	return uint32_t(differences[0]) | uint32_t(differences[1]) << 8 | uint32_t(differences[2]) << 16 |
		uint32_t(differences[3]) << 24;
}

} // namespace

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
	for (int side = 0; side < 4; ++side)
		differences[side] = GetNeighbourLevelDifference(side, depth);
	const Vector3 extent = box.max - box.min;
	const float patch[6] = {box.min.x, box.min.y, box.min.z, extent.x, extent.y, extent.z};
	GatherMeshDraws();
	DrawLeaf(renderer, patch, pack_differences(differences));
}

namespace {

// Where a record of the frame's tree lies and what is across each of its sides: the patch of
// the same size, or the coarser leaf or culled patch that covers that side, or the border.
struct PatchPlace {
	float x0, z0, x1, z1;
	const TerrainPrimitive::PatchRecord *across[4];
	uint8_t across_depth[4];
	int depth;
	// For a leaf, the level differences it draws with, side 0 in the lowest byte.
	uint32_t differences;
};

// The bytes of the sides across which a child at each position faces out of its parent.
constexpr uint32_t kOuterSides[4] = {0x00FF00FFu, 0xFF0000FFu, 0x00FFFF00u, 0xFF00FF00u};
static_assert([] {
	for (int child = 0; child < 4; ++child)
		for (int side = 0; side < 4; ++side)
			if (((kOuterSides[child] >> (8 * side) & 0xFF) != 0) != (kSiblingAcross[side][child] < 0))
				return false;
	return true;
}());

// What lies beyond the terrain's border: culled, so it neither stitches nor is descended into.
const TerrainPrimitive::PatchRecord kBorder{2, {0, 0, 0, 0}};

} // namespace

void TerrainPrimitive::DrawBuiltTree(Renderer &renderer, const MinMax &root_box) {
	if (record_count <= 0 || records[0].state == 2)
		return;
	if (records[0].state == 1) {
		const Vector3 extent = root_box.max - root_box.min;
		const float patch[6] = {root_box.min.x, root_box.min.y, root_box.min.z, extent.x, extent.y, extent.z};
		DrawLeaf(renderer, patch, 0);
		return;
	}
	const std::unique_ptr<PatchPlace[]> places(new PatchPlace[size_t(std::min(record_count, kRecordCount))]);
	places[0] = {root_box.min.x, root_box.min.z, root_box.max.x, root_box.max.z,
		{&kBorder, &kBorder, &kBorder, &kBorder}, {0, 0, 0, 0}, 0, 0};
	for (int k = 0; k < inner_count; ++k) {
		const PatchRecord &record = records[order[size_t(k)]];
		const PatchPlace &place = places[order[size_t(k)]];
		const float cx = (place.x0 + place.x1) * 0.5f, cz = (place.z0 + place.z1) * 0.5f;
		// Across an outer side, an inner neighbour is always of this patch's size: its
		// children facing this patch's children are theirs. Leaves, culled patches and the
		// border stay as they are.
		const PatchRecord *facing[4][2];
		uint8_t facing_depth[4];
		for (int side = 0; side < 4; ++side) {
			const PatchRecord *outer = place.across[side];
			const bool inner = outer->state == 0;
			facing_depth[side] = inner ? uint8_t(place.depth + 1) : place.across_depth[side];
			for (int i = 0; i < 2; ++i) {
				// The two children on this side, in the order of their positions.
				static constexpr int kOnSide[4][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}};
				facing[side][i] = inner ? &records[outer->children[kMirror[side][kOnSide[side][i]]]] : outer;
			}
		}
		// Only a leaf coarser than the children changes their edges: one across an outer side of
		// the parent. A sibling is of their size; an inner neighbour's children facing them are
		// too; a culled patch and the border leave the edge whole.
		uint32_t outer_differences = 0;
		for (int side = 0; side < 4; ++side) {
			const int coarser = place.across[side]->state == 1;
			outer_differences |= uint32_t(coarser * (place.depth + 1 - place.across_depth[side])) << (8 * side);
		}
		for (int child = 0; child < 4; ++child) {
			PatchPlace &to = places[record.children[child]];
			to.differences = outer_differences & kOuterSides[child];
			const bool upper_x = child == 1 || child == 3, upper_z = child == 0 || child == 1;
			to.x0 = upper_x ? cx : place.x0;
			to.x1 = upper_x ? place.x1 : cx;
			to.z0 = upper_z ? cz : place.z0;
			to.z1 = upper_z ? place.z1 : cz;
			to.depth = place.depth + 1;
			for (int side = 0; side < 4; ++side) {
				const int sibling = kSiblingAcross[side][child];
				if (sibling >= 0) {
					to.across[side] = &records[record.children[sibling]];
					to.across_depth[side] = uint8_t(to.depth);
				} else {
					// Children on sides 0 and 1 are ordered by x, on sides 2 and 3 by z.
					const int i = side < 2 ? (upper_x ? 1 : 0) : (upper_z ? 0 : 1);
					to.across[side] = facing[side][i];
					to.across_depth[side] = facing_depth[side];
				}
			}
		}
	}
	for (int k = 0; k < leaf_count; ++k) {
		const PatchPlace &place = places[order[size_t(kRecordCount - 1 - k)]];
		const float patch[6] = {place.x0, 0.f, place.z0, place.x1 - place.x0, 0.f, place.z1 - place.z0};
		DrawLeaf(renderer, patch, place.differences);
	}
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
	inner_count = 0;
	leaf_count = 0;
	collecting = true;
	BuildPatchTree(renderable->bounds, 0, model_view, renderer->projection_matrix, renderer->GetViewport());
	collecting = false;

	// Bind the pass: the surface's plain program for it, the node's states, the terrain values.
	if (!surface->IsDone() || !texture->IsReady())
		return;
	const std::shared_ptr<GpuShader> &program = surface->GetProgram(pass.pass, false);
	if (!program || !program->IsDone())
		return;
	using D = RenderStateCache;
	if (BorrowIfDifferent(state_cache.shader, state_cache.shader_owner, program))
		state_cache.dirty |= D::DirtyShader;
	if (const uint16_t flags = surface->GetSurfaceFlags(); state_cache.surface_flags != int32_t(flags)) {
		state_cache.surface_flags = flags;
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
	GatherMeshDraws();

	DrawBuiltTree(*renderer, renderable->bounds);

	// The patch draws bound their buffers behind the cache's back: the next draw binds its own.
	state_cache.dirty |= D::DirtyIndexBuffer | D::DirtyVertexBuffer | D::DirtyVertexLayout;
	state_cache.Settle();
}

} // namespace qn
