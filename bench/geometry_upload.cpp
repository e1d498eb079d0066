// Display lists of a 100,000-triangle grid with a normal and one UV channel per corner, its
// vertices shared between neighbouring triangles, into a back-end whose buffers are memory.
//
// BM_UploadGeometry_Quenor: BuildGeometryDisplayLists (validation, adjacency and merge mask,
// counting and writing pass, buffer creation). BM_UploadGeometry_HashDedup: a hand-written build
// of the same interleaved vertices and 16-bit indices, cut into the same runs of 16383
// triangles, that merges equal corners with a std::unordered_map keyed by vertex index, normal
// and UV, and creates the same buffers. Both results are compared byte for byte before timing.

#include "engine/assets/geometry.h"
#include "engine/render/geometry_upload.h"
#include "engine/render/render_geometry.h"
#include "engine/render/render_system.h"
#include "foundation/log.h"
#include "tests/support/recording_renderer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t kColumns = 250;
constexpr uint32_t kRows = 200; // 250 x 200 quads, two triangles each
constexpr uint32_t kRunTriangles = 16383;

qn::Geometry MakeGrid() {
	qn::Geometry g;
	g.name = "grid";
	const uint32_t width = kColumns + 1;
	g.AllocateVertex(width * (kRows + 1));
	for (uint32_t y = 0; y <= kRows; ++y)
		for (uint32_t x = 0; x <= kColumns; ++x)
			g.SetVertex(y * width + x, qn::Vector3(float(x), float(y), std::sin(float(x) * 0.1f) * std::cos(float(y) * 0.1f)));
	const uint32_t triangles = kColumns * kRows * 2;
	g.AllocatePolygon(triangles);
	for (uint32_t t = 0; t < triangles; ++t)
		g.SetPolygon(t, 3, 0);
	g.AllocatePolygonBinding();
	for (uint32_t y = 0; y < kRows; ++y)
		for (uint32_t x = 0; x < kColumns; ++x) {
			const uint32_t a = y * width + x, b = a + 1, c = a + width, d = c + 1;
			const uint32_t t = 2 * (y * kColumns + x);
			g.SetPolygonBinding(t, {a, b, d});
			g.SetPolygonBinding(t + 1, {a, d, c});
		}
	// One normal and one UV per vertex, repeated at every corner that uses it: all corners merge.
	const uint32_t slots = g.GetBindingCount();
	g.AllocateVertexNormal(slots);
	g.AllocateUVChannels(1, slots);
	for (uint32_t s = 0; s < slots; ++s) {
		const uint32_t v = g.PrimitiveBinding[s];
		const qn::Vector3 p = g.Vertex[v];
		const float len = std::sqrt(1.f + p.z * p.z);
		g.VertexNormal[s] = qn::Vector3(p.z / len * 0.5f, -p.z / len * 0.5f, 1.f / len);
		g.uv[0][s] = qn::Vector2(p.x / float(kColumns), p.y / float(kRows));
	}
	g.AllocateMaterial(1);
	return g;
}

struct Environment {
	Environment() {
		qn::set_log_level(0);
		renderer->Open();
		render_system.renderer = renderer;
	}
	~Environment() {
		render_system.renderer.reset();
		renderer->Close();
	}

	std::shared_ptr<qn_test::RecordingRenderer> renderer = std::make_shared<qn_test::RecordingRenderer>();
	qn::RenderSystem render_system;
	qn::Geometry grid = MakeGrid();
};

Environment &GetEnvironment() {
	static Environment environment;
	return environment;
}

// The anchor's corner key: the vertex and the values of its corner.
struct CornerKey {
	uint32_t vertex;
	qn::Vector3 normal;
	qn::Vector2 uv;
	bool operator==(const CornerKey &o) const {
		return vertex == o.vertex && normal == o.normal && uv.x == o.uv.x && uv.y == o.uv.y;
	}
};

struct CornerHash {
	size_t operator()(const CornerKey &k) const {
		uint32_t words[6];
		std::memcpy(words, &k.normal, 12);
		std::memcpy(words + 3, &k.uv, 8);
		size_t h = k.vertex * 0x9E3779B97F4A7C15ull;
		for (int i = 0; i < 5; ++i)
			h = (h ^ words[i]) * 0x100000001B3ull;
		return h;
	}
};

int8_t Snorm(float v) { return int8_t(int(std::fmax(-1.f, std::fmin(1.f, v)) * 127.f)); }

struct AnchorList {
	std::shared_ptr<qn::GpuBuffer> index_buffer, vertex_buffer;
};

// Position (12 bytes), normal (3 signed bytes and a pad byte), UV (8 bytes): stride 24.
std::vector<AnchorList> HashDedupBuild(qn::Renderer &renderer, const qn::Geometry &g) {
	constexpr uint32_t kStride = 24;
	std::vector<AnchorList> lists;
	std::unordered_map<CornerKey, uint16_t, CornerHash> seen;
	std::vector<uint16_t> indices;
	std::vector<uint8_t> vertices;
	const uint32_t triangles = uint32_t(g.polygons.size());
	for (uint32_t start = 0; start < triangles; start += kRunTriangles) {
		const uint32_t end = std::min(triangles, start + kRunTriangles);
		seen.clear();
		seen.reserve(size_t(end - start) * 3);
		indices.clear();
		vertices.clear();
		for (uint32_t t = start; t < end; ++t)
			for (uint32_t c = 0; c < 3; ++c) {
				const uint32_t slot = 3 * t + c;
				const CornerKey key{g.PrimitiveBinding[slot], g.VertexNormal[slot], g.uv[0][slot]};
				auto [at, added] = seen.try_emplace(key, uint16_t(seen.size()));
				if (added) {
					uint8_t vertex[kStride] = {};
					std::memcpy(vertex, &g.Vertex[key.vertex], 12);
					vertex[12] = uint8_t(Snorm(key.normal.x));
					vertex[13] = uint8_t(Snorm(key.normal.y));
					vertex[14] = uint8_t(Snorm(key.normal.z));
					std::memcpy(vertex + 16, &key.uv, 8);
					vertices.insert(vertices.end(), vertex, vertex + kStride);
				}
				indices.push_back(at->second);
			}
		AnchorList &list = lists.emplace_back();
		list.index_buffer = renderer.NewBuffer();
		renderer.CreateBuffer(*list.index_buffer, indices.data(), uint32_t(indices.size() * 2), qn::IndexBuffer,
			qn::BufferStatic);
		list.vertex_buffer = renderer.NewBuffer();
		renderer.CreateBuffer(*list.vertex_buffer, vertices.data(), uint32_t(vertices.size()), qn::VertexBuffer,
			qn::BufferStatic);
	}
	return lists;
}

const std::vector<uint8_t> &Bytes(const std::shared_ptr<qn::GpuBuffer> &buffer) {
	return static_cast<const qn_test::RecordingBuffer &>(*buffer).data;
}

// Both builds must make the same buffers, or the comparison means nothing.
bool SameOutput(Environment &env) {
	qn::RenderGeometry target("grid");
	qn::BuildGeometryDisplayLists(env.render_system, env.grid, target);
	const std::vector<AnchorList> anchor = HashDedupBuild(*env.renderer, env.grid);
	if (target.display_lists.size() != anchor.size())
		return false;
	for (size_t i = 0; i < anchor.size(); ++i)
		if (Bytes(target.display_lists[i].index_buffer) != Bytes(anchor[i].index_buffer) ||
			Bytes(target.display_lists[i].vertex_buffer) != Bytes(anchor[i].vertex_buffer))
			return false;
	env.renderer->ClearCalls();
	return true;
}

void CheckOnce() {
	static const bool same = SameOutput(GetEnvironment());
	if (!same) {
		std::fprintf(stderr, "geometry_upload: the two builds differ\n");
		std::abort();
	}
}

void BM_UploadGeometry_Quenor(benchmark::State &state) {
	CheckOnce();
	Environment &env = GetEnvironment();
	for (auto _ : state) {
		qn::RenderGeometry target("grid");
		qn::BuildGeometryDisplayLists(env.render_system, env.grid, target);
		benchmark::DoNotOptimize(target.display_lists.data());
		env.renderer->ClearCalls();
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(env.grid.polygons.size()));
}
BENCHMARK(BM_UploadGeometry_Quenor)->Unit(benchmark::kMillisecond);

void BM_UploadGeometry_HashDedup(benchmark::State &state) {
	CheckOnce();
	Environment &env = GetEnvironment();
	for (auto _ : state) {
		std::vector<AnchorList> lists = HashDedupBuild(*env.renderer, env.grid);
		benchmark::DoNotOptimize(lists.data());
		env.renderer->ClearCalls();
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(env.grid.polygons.size()));
}
BENCHMARK(BM_UploadGeometry_HashDedup)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
