// Landscape drawing: scattered decorations and terrains.
//
// BM_DecoratorPush_Quenor/100000: a decorator of 100,000 grass instances over a 2 km square, seen
// from a camera standing at its edge and looking across it at a low angle, with thinning on
// (Range 1000, full up to 250): the decorator renderable's frustum test and push into the frame
// lists. Anchor: BM_DecoratorPush_PlainLoop/100000, one loop over the same instance records that
// decodes each matrix, tests its box against the same frustum and pushes every visible instance.

#include "engine/render/render_geometry.h"
#include "engine/render/render_material.h"
#include "engine/render/render_primitive.h"
#include "engine/render/surface_shader.h"
#include "foundation/frustum.h"
#include "foundation/log.h"
#include "scene/components/decorator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// --- decorators ---

std::shared_ptr<qn::RenderGeometry> GrassGeometry() {
	auto surface = std::make_shared<qn::SurfaceShader>("grass surface");
	surface->surface_flags = qn::SurfaceCastShadow;
	surface->SetReady();
	auto material = std::make_shared<qn::RenderMaterial>("grass");
	material->surface_shader = surface;
	material->SetReady();
	auto geometry = std::make_shared<qn::RenderGeometry>("grass");
	geometry->bounds = qn::MinMax(qn::Vector3(-.4f, 0.f, -.4f), qn::Vector3(.4f, .9f, .4f));
	geometry->materials = {material};
	const auto buffer = std::make_shared<qn::GpuBuffer>();
	qn::DisplayList &list = geometry->display_lists.emplace_back();
	list.index_count = 12;
	list.index_buffer = buffer;
	list.vertex_buffer = buffer;
	list.bounds = geometry->bounds;
	geometry->SetReady();
	return geometry;
}

// Instances over the square [0, 2000] x [0, 2000], turned about y and scaled a little.
std::shared_ptr<qn::Decorator> GrassField(uint32_t count) {
	static const std::shared_ptr<qn::RenderGeometry> geometry = GrassGeometry();
	qn::set_log_level(0);
	auto decorator = std::make_shared<qn::Decorator>();
	decorator->SetGeometry(geometry);
	uint32_t seed = 38;
	const auto next = [&seed] {
		seed = seed * 1664525u + 1013904223u;
		return float(seed >> 8) / float(1u << 24);
	};
	for (uint32_t i = 0; i < count; ++i) {
		const float angle = next() * 6.2831853f, scale = 0.6f + 0.4f * next();
		const float x = next() * 2000.f; // one draw per statement: argument order differs between compilers
		const float z = next() * 2000.f;
		qn::Matrix4 world = qn::Matrix4::TranslationMatrix(qn::Vector3(x, 0.f, z));
		world.SetAxisX(qn::Vector3(std::cos(angle), 0.f, -std::sin(angle)) * scale);
		world.SetAxisY(qn::Vector3(0.f, scale, 0.f));
		world.SetAxisZ(qn::Vector3(std::sin(angle), 0.f, std::cos(angle)) * scale);
		decorator->AddInstance(world);
	}
	return decorator;
}

// Standing at the middle of the square's near edge, 1.7 high, looking across it and a little down.
qn::Matrix4 GrassCamera() {
	qn::Matrix4 camera = qn::Matrix4::TranslationMatrix(qn::Vector3(1000.f, 1.7f, -2.f));
	const float pitch = 0.05f;
	camera.SetAxisY(qn::Vector3(0.f, std::cos(pitch), std::sin(pitch)));
	camera.SetAxisZ(qn::Vector3(0.f, -std::sin(pitch), std::cos(pitch)));
	return camera;
}

qn::FrustumPlanes GrassPlanes() {
	return qn::FrustumPlanes(qn::MakePerspectiveFrustum(0.1f, 5000.f, 1.1f, qn::Vector2(1.f, 0.5625f), GrassCamera()));
}

void BM_DecoratorPush_Quenor(benchmark::State &state) {
	const auto decorator = GrassField(uint32_t(state.range(0)));
	qn::Renderable &renderable = *decorator->GetRenderable();
	const qn::Matrix4 camera = GrassCamera();
	const qn::FrustumPlanes planes = GrassPlanes();
	renderable.TestFrustum(planes); // builds the tree
	qn::RenderPrimitiveLists lists;
	size_t pushed = 0;
	for (auto _ : state) {
		lists.Clear();
		if (renderable.TestFrustum(planes))
			renderable.GetRenderPrimitives(planes, camera, planes, camera, lists, 0);
		pushed = lists.GetSize(qn::RenderPass::Opaque);
		benchmark::DoNotOptimize(pushed);
	}
	state.counters["pushed"] = double(pushed);
	state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_DecoratorPush_PlainLoop(benchmark::State &state) {
	const auto decorator = GrassField(uint32_t(state.range(0)));
	const qn::DecoratorRenderable &renderable = *decorator->GetDecoratorRenderable();
	const std::vector<qn::DecoratorInstance> &instances = renderable.instances;
	const qn::RenderGeometry &geometry = *renderable.geometry;
	const qn::Matrix4 camera = GrassCamera();
	const qn::FrustumPlanes planes = GrassPlanes();
	qn::RenderPrimitiveLists lists;
	size_t pushed = 0;
	for (auto _ : state) {
		lists.Clear();
		for (const qn::DecoratorInstance &instance : instances) {
			const qn::Matrix4 world = instance.Decode();
			if (qn::TestVisibility(planes, geometry.bounds * world) != qn::Visibility::Outside)
				qn::PushRenderGeometryPrimitives(geometry, world, world, camera, 0, lists, 0);
		}
		pushed = lists.GetSize(qn::RenderPass::Opaque);
		benchmark::DoNotOptimize(pushed);
	}
	state.counters["pushed"] = double(pushed);
	state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(BM_DecoratorPush_Quenor)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecoratorPush_PlainLoop)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

// --- terrains ---
//
// BM_TerrainFrame_Quenor: one pass of a 1024 x 1024 terrain (16-bit heightmap, Size 4096 x 400 x
// 4096) seen from a camera 60 above it looking across at a low angle: the terrain renderable's
// push, the patch tree built from the view and every patch drawn through the GL back-end, whose
// function table points at empty functions (what is measured is the CPU work on the way to GL).
// Anchor: BM_TerrainFrame_HandGL, the same patch draws captured once and issued by hand through
// the same table: the mesh's buffers, the two patch values, the draw.
// BM_HeightPyramidBuild/1024: the height pyramid of a 1024 x 1024 16-bit heightmap, counted in
// samples per microsecond.

#include "bench/gl_empty_table.h"
#include "core/core_archive.h"
#include "engine/render/render_state_cache.h"
#include "engine/render/render_system.h"
#include "files/file_system.h"
#include "files/memory_file_driver.h"
#include "picture/picture.h"
#include "scene/components/heightmap.h"
#include "scene/components/terrain.h"
#include "scene/components/terrain_renderable.h"
#include "tests/support/scene_types.h"
#include "tests/support/terrain_sources.h"

#include <functional>
#include <string>

namespace {

constexpr int kHeightmapSide = 1024;

// Rolling hills on the 16-bit scale.
qn::Picture HillsPicture(int side) {
	qn::Picture picture(static_cast<uint16_t>(side), static_cast<uint16_t>(side), qn::PictureFormat::Gray16);
	auto *samples = reinterpret_cast<uint16_t *>(picture.GetData());
	for (int y = 0; y < side; ++y)
		for (int x = 0; x < side; ++x) {
			const float u = float(x) / float(side), v = float(y) / float(side);
			const float h = 0.5f + 0.3f * std::sin(u * 23.f) * std::cos(v * 17.f) + 0.15f * std::sin((u + v) * 41.f);
			samples[size_t(y) * size_t(side) + size_t(x)] = uint16_t(std::clamp(h, 0.f, 1.f) * 65535.f);
		}
	return picture;
}

// The open back-end with a render system and a loaded terrain, its view set: built once.
struct TerrainFrame : qn_bench::QuietBackend {
	TerrainFrame() {
		if (!backend)
			return;
		qn_test::RegisterSceneTypes(types);
		qn::g_file_system = &files;
		files.MountPrefix(memory, "@mem/");
		if (!qn::MountCoreResources())
			return;
		render_system = std::make_shared<qn::RenderSystem>();
		render_system->SetInternalResolution(qn::IntVector2(kSize, kSize));
		render_system->Initialize(backend, true);
		backend->SetOutputSurface(backend->NewOffscreenOutputSurface(kSize, kSize));
		backend->SetViewport(qn::Rect(0.f, 0.f, float(kSize), float(kSize)));
		backend->SetDefaultRenderStates();

		const qn::Picture hills = HillsPicture(kHeightmapSide);
		const std::string surface(qn_test::kTerrainSurface);
		if (!files.DataToFile("@mem/hills.raw", hills.GetData(), int32_t(hills.GetDataSize())) ||
			!files.DataToFile("@mem/ground.isl", surface.data(), int32_t(surface.size())))
			return;
		terrain = std::make_shared<qn::Terrain>();
		terrain->SetHeightmapResolution(qn::IntVector2(kHeightmapSide, kHeightmapSide));
		terrain->SetHeightmapBpp(16);
		terrain->SetSize(qn::Vector3(4096.f, 400.f, 4096.f));
		terrain->SetHeightmap("@mem/hills.raw");
		terrain->SetSurfaceShader("@mem/ground.isl");
		renderable = terrain->GetTerrainRenderable();
		if (!renderable->surface_shader || !renderable->surface_shader->IsReady() || !renderable->heightmap_texture ||
			!renderable->heightmap_texture->IsReady())
			return;

		const qn::Matrix4 camera =
			qn::Matrix4::TranslationMatrix(qn::Vector3(-300.f, 320.f, -1900.f)).LookAt(qn::Vector3(200.f, 150.f, 0.f));
		render_system->SetView(camera, qn::ComputePerspectiveProjectionMatrix(0.5f, 10000.f,
			qn::FovToZoomFactor(1.0471976f), qn::Vector2(1.f, 1.f)), 0);
		pass.sequence = qn::RenderPass::Opaque;
		pass.pass = qn::RenderPass::FS_Constant;
		ready = true;
	}

	// The frame's push and the pass drawn.
	void DrawPass() {
		lists.Clear();
		const qn::FrustumPlanes planes;
		renderable->GetRenderPrimitives(planes, qn::Matrix4::Identity, planes, qn::Matrix4::Identity, lists, 0);
		render_system->state_cache.Reset();
		for (const auto &primitive : lists.custom[qn::RenderPass::Opaque])
			primitive->Draw(*render_system, render_system->state_cache, pass);
	}

	static constexpr int kSize = 1024;
	qn::FileSystem files;
	std::shared_ptr<qn::MemoryFileDriver> memory = std::make_shared<qn::MemoryFileDriver>();
	std::shared_ptr<qn::RenderSystem> render_system;
	std::shared_ptr<qn::Terrain> terrain;
	std::shared_ptr<qn::TerrainRenderable> renderable;
	qn::RenderPrimitiveLists lists;
	qn::RenderPass pass;
	bool ready = false;
};

TerrainFrame &GetTerrainFrame() {
	static TerrainFrame *frame = new TerrainFrame; // kept: the context lives until the program ends
	return *frame;
}

// One patch draw as the primitive issues it.
struct PatchDraw {
	const qn::TerrainPatchMesh *mesh;
	qn::Vector3 origin, size;
};

// The draws of the frame's patch tree, in the primitive's order.
std::vector<PatchDraw> CapturePatchDraws(TerrainFrame &frame, int *records = nullptr) {
	qn::TerrainPrimitive primitive(frame.renderable.get());
	const qn::Renderer &renderer = *frame.render_system->renderer;
	const qn::Rect viewport = frame.render_system->renderer->GetViewport();
	primitive.BuildPatchTree(frame.renderable->bounds, 0, renderer.inverse_view_matrix, renderer.projection_matrix,
		viewport);
	std::vector<PatchDraw> draws;
	std::function<void(int, const qn::MinMax &, int, int)> walk = [&](int record, const qn::MinMax &box, int position,
																		 int depth) {
		const qn::TerrainPrimitive::PatchRecord &r = primitive.records[size_t(record)];
		if (r.state == 2)
			return;
		primitive.path[depth] = {uint8_t(position), uint16_t(record)};
		if (r.state == 0) {
			const float cx = (box.min.x + box.max.x) * 0.5f, cz = (box.min.z + box.max.z) * 0.5f;
			for (int child = 0; child < 4; ++child) {
				const bool upper_x = child == 1 || child == 3, upper_z = child == 0 || child == 1;
				const qn::MinMax quadrant(qn::Vector3(upper_x ? cx : box.min.x, 0.f, upper_z ? cz : box.min.z),
					qn::Vector3(upper_x ? box.max.x : cx, 0.f, upper_z ? box.max.z : cz));
				walk(r.children[child], quadrant, child, depth + 1);
			}
			return;
		}
		int differences[4];
		bool stitched = false;
		for (int side = 0; side < 4; ++side) {
			differences[side] = primitive.GetNeighbourLevelDifference(side, depth);
			stitched = stitched || differences[side] != 0;
		}
		const qn::Vector3 origin = box.min, size = box.max - box.min;
		if (!stitched)
			return draws.push_back({&frame.renderable->full_mesh, origin, size});
		draws.push_back({&frame.renderable->inner_mesh, origin, size});
		for (int side = 0; side < 4; ++side)
			if (differences[side] < qn::kTerrainStripLevels)
				draws.push_back({&frame.renderable->GetEdgeStrip(side, differences[side]), origin, size});
	};
	walk(0, frame.renderable->bounds, 0, 0);
	if (records)
		*records = primitive.record_count;
	return draws;
}

void BM_TerrainFrame_Quenor(benchmark::State &state) {
	TerrainFrame &frame = GetTerrainFrame();
	if (!frame.ready)
		return state.SkipWithError("no OpenGL context or the terrain does not load");
	qn_bench::EmptyTableScope empty(*frame.backend);
	for (auto _ : state)
		frame.DrawPass();
	int records = 0;
	state.counters["patch_draws"] = double(CapturePatchDraws(frame, &records).size());
	state.counters["records"] = double(records);
}

void BM_TerrainFrame_HandGL(benchmark::State &state) {
	TerrainFrame &frame = GetTerrainFrame();
	if (!frame.ready)
		return state.SkipWithError("no OpenGL context or the terrain does not load");
	const std::vector<PatchDraw> draws = CapturePatchDraws(frame);
	qn::GlesBackend &gl = *frame.backend;
	const std::shared_ptr<qn::GpuShader> &program = frame.renderable->surface_shader->GetProgram(frame.pass.pass, false);
	gl.SetShader(program);
	const qn::ShaderVariable origin = gl.GetShaderBuiltin(51), size = gl.GetShaderBuiltin(52);
	const qn::VertexLayout &layout = frame.renderable->vertex_layout;
	qn_bench::EmptyTableScope empty(gl);
	for (auto _ : state)
		for (const PatchDraw &draw : draws) {
			gl.SetShaderFloat3(origin, &draw.origin.x, 1);
			gl.SetShaderFloat3(size, &draw.size.x, 1);
			gl.SetIndexSource(*draw.mesh->index_buffer);
			gl.SetVertexSource(*draw.mesh->vertex_buffer, layout);
			gl.DrawElements(qn::GpuPrimitiveTriangles, uint32_t(draw.mesh->index_count), qn::IndexUShort, 0);
		}
	state.counters["patch_draws"] = double(draws.size());
}

void BM_HeightPyramidBuild(benchmark::State &state) {
	const int side = int(state.range(0));
	const qn::Picture hills = HillsPicture(side);
	qn::HeightPyramid pyramid;
	for (auto _ : state) {
		pyramid.Build(hills, qn::kTerrainPyramidResolution);
		benchmark::DoNotOptimize(pyramid.levels.data());
	}
	// Samples per microsecond: the rate counter divides by seconds.
	state.counters["samples_per_us"] =
		benchmark::Counter(double(state.iterations()) * double(side) * double(side) / 1e6, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_TerrainFrame_Quenor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TerrainFrame_HandGL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeightPyramidBuild)->Arg(1024)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
