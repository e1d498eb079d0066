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
		qn::Matrix4 world = qn::Matrix4::TranslationMatrix(qn::Vector3(next() * 2000.f, 0.f, next() * 2000.f));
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

BENCHMARK_MAIN();
