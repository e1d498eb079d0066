// Culling 10,000 object renderables (10 geometries of two display lists over 20 materials) into
// a frame's lists, with the task workers started.
//
// BM_CullDynamic_Quenor: the dynamic container's GetRenderPrimitives, its frustum tests spread
// over the workers, through a wide frustum that sees about a third of the objects. Anchor:
// BM_CullDynamic_PlainLoop, one loop over the same 10,000 world boxes that tests each against the
// planes and pushes the visible ones' display lists.
// BM_CullStatic_Quenor: the same objects as static renderables in the tree, seen through a narrow
// frustum (about a tenth visible). Anchor: BM_CullStatic_PlainLoop, the plain loop on that frustum.

#include "engine/render/render_geometry.h"
#include "engine/render/render_material.h"
#include "engine/render/render_primitive.h"
#include "engine/render/renderable.h"
#include "engine/render/surface_shader.h"
#include "foundation/frustum.h"
#include "foundation/log.h"
#include "foundation/task_system.h"
#include "foundation/thread.h"
#include "scene/components/renderable_containers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kObjects = 10000;
constexpr int kGeometries = 10;
constexpr float kPi = 3.14159265f;

// A task system with workers on every other logical processor: the calling thread helps.
qn::task_system *Workers() {
	static qn::task_system *system = [] {
		auto *tasks = new qn::task_system;
		tasks->startup(std::max<uint32_t>(2, qn::GetCPUCount()) - 1);
		return tasks;
	}();
	return system;
}

std::shared_ptr<qn::RenderMaterial> Material(int index) {
	auto surface = std::make_shared<qn::SurfaceShader>("surface");
	surface->surface_flags = qn::SurfaceCastShadow;
	surface->SetReady();
	auto material = std::make_shared<qn::RenderMaterial>("material" + std::to_string(index));
	material->surface_shader = surface;
	material->SetReady();
	return material;
}

// Ten ready geometries of unit size, each with two display lists over two of the 20 materials.
std::vector<std::shared_ptr<qn::RenderGeometry>> Geometries() {
	std::vector<std::shared_ptr<qn::RenderGeometry>> geometries;
	const auto buffer = std::make_shared<qn::GpuBuffer>();
	for (int g = 0; g < kGeometries; ++g) {
		auto geometry = std::make_shared<qn::RenderGeometry>("geometry" + std::to_string(g));
		const float half = 0.5f + 0.05f * float(g);
		geometry->bounds = qn::MinMax(qn::Vector3(-half, -half, -half), qn::Vector3(half, half, half));
		geometry->materials = {Material(2 * g), Material(2 * g + 1)};
		for (uint32_t m = 0; m < 2; ++m) {
			qn::DisplayList &list = geometry->display_lists.emplace_back();
			list.index_count = 36;
			list.index_buffer = buffer;
			list.vertex_buffer = buffer;
			list.bounds = geometry->bounds;
			list.material = m;
		}
		geometry->SetReady();
		geometries.push_back(std::move(geometry));
	}
	return geometries;
}

// An object placed in the world: its geometry, matrix and world box.
struct Placed {
	std::shared_ptr<qn::RenderGeometry> geometry;
	qn::Matrix4 world;
	qn::MinMax box;
};

// The objects spread over a disc of radius 200 around the eye, 20 high: a frustum sees the share
// of them its horizontal angle covers.
std::vector<Placed> Scatter(const std::vector<std::shared_ptr<qn::RenderGeometry>> &geometries) {
	std::vector<Placed> objects;
	uint32_t seed = 2024;
	const auto next = [&seed] {
		seed = seed * 1664525u + 1013904223u;
		return float(seed >> 8) / float(1u << 24);
	};
	for (int i = 0; i < kObjects; ++i) {
		const float angle = next() * 2.f * kPi;
		const float radius = 5.f + std::sqrt(next()) * 195.f;
		const qn::Vector3 at(std::cos(angle) * radius, next() * 20.f - 10.f, std::sin(angle) * radius);
		Placed p;
		p.geometry = geometries[size_t(i % kGeometries)];
		p.world = qn::Matrix4::TransformationMatrix(at, qn::Vector3(0.f, next() * kPi, 0.f), qn::Vector3(1.f, 1.f, 1.f));
		p.box = p.geometry->bounds * p.world;
		objects.push_back(std::move(p));
	}
	return objects;
}

// A renderable for one placed object: tested by its world box, pushed by its geometry's level
// of detail.
class ObjectRenderable : public qn::Renderable {
public:
	explicit ObjectRenderable(const Placed &p) : geometry(p.geometry), world(p.world), box(p.box) {}

	qn::MinMax GetWorldMinMax() override { return box; }
	int TestFrustum(const qn::FrustumPlanes &planes) override { return int(qn::TestVisibility(planes, box)); }
	void GetRenderPrimitives(const qn::FrustumPlanes &, const qn::Matrix4 &, const qn::FrustumPlanes &,
		const qn::Matrix4 &camera_world, qn::RenderPrimitiveLists &lists, int list_kind) override {
		if (const auto drawn = qn::SelectRenderGeometryLod(geometry, world, camera_world, list_kind))
			qn::PushRenderGeometryPrimitives(*drawn, world, world, camera_world, 0, lists, list_kind);
	}

private:
	std::shared_ptr<qn::RenderGeometry> geometry;
	qn::Matrix4 world;
	qn::MinMax box;
};

// The eye at the origin looking along +z: horizontal angle 120 degrees (a third of the disc) or
// 36 degrees (a tenth).
qn::FrustumPlanes Planes(float horizontal_degrees) {
	const float fov = horizontal_degrees * kPi / 180.f;
	return qn::FrustumPlanes(qn::MakePerspectiveFrustum(0.1f, 1000.f, fov, qn::Vector2(1.f, 0.2f), qn::Matrix4::Identity));
}

struct Scene {
	Scene() : geometries(Geometries()), objects(Scatter(geometries)) {
		for (const Placed &p : objects)
			renderables.push_back(std::make_shared<ObjectRenderable>(p));
	}

	std::vector<std::shared_ptr<qn::RenderGeometry>> geometries;
	std::vector<Placed> objects;
	std::vector<std::shared_ptr<qn::Renderable>> renderables;
};

Scene &TheScene() {
	static Scene *scene = new Scene;
	return *scene;
}

void PlainLoop(benchmark::State &state, float horizontal_degrees) {
	qn::set_log_level(0);
	const Scene &scene = TheScene();
	const qn::FrustumPlanes planes = Planes(horizontal_degrees);
	const qn::Matrix4 eye = qn::Matrix4::Identity;
	qn::RenderPrimitiveLists lists;
	for (auto _ : state) {
		lists.Clear();
		for (const Placed &p : scene.objects)
			if (qn::TestVisibility(planes, p.box) != qn::Visibility::Outside)
				qn::PushRenderGeometryPrimitives(*p.geometry, p.world, p.world, eye, 0, lists, 0);
		benchmark::DoNotOptimize(lists.primitives[0].data());
	}
	state.counters["pushed"] = double(lists.primitives[0].size());
	state.SetItemsProcessed(state.iterations() * kObjects);
}

void Quenor(benchmark::State &state, qn::Renderable &container, float horizontal_degrees) {
	const qn::FrustumPlanes planes = Planes(horizontal_degrees);
	const qn::Matrix4 eye = qn::Matrix4::Identity;
	qn::RenderPrimitiveLists lists;
	for (auto _ : state) {
		lists.Clear();
		container.GetRenderPrimitives(planes, eye, planes, eye, lists, 0);
		benchmark::DoNotOptimize(lists.primitives[0].data());
	}
	state.counters["pushed"] = double(lists.primitives[0].size());
	state.SetItemsProcessed(state.iterations() * kObjects);
}

constexpr float kWide = 120.f;
constexpr float kNarrow = 36.f;

void BM_CullDynamic_Quenor(benchmark::State &state) {
	qn::set_log_level(0);
	qn::task_system *saved = qn::g_task_system;
	qn::g_task_system = Workers();
	qn::SimpleCullingSystem container;
	for (const auto &renderable : TheScene().renderables)
		container.Add(renderable);
	Quenor(state, container, kWide);
	qn::g_task_system = saved;
}

void BM_CullDynamic_PlainLoop(benchmark::State &state) { PlainLoop(state, kWide); }

void BM_CullStatic_Quenor(benchmark::State &state) {
	qn::set_log_level(0);
	qn::task_system *saved = qn::g_task_system;
	qn::g_task_system = Workers();
	qn::OctreeRenderable container;
	for (const auto &renderable : TheScene().renderables)
		container.Add(renderable);
	container.Update();
	Quenor(state, container, kNarrow);
	qn::g_task_system = saved;
}

void BM_CullStatic_PlainLoop(benchmark::State &state) { PlainLoop(state, kNarrow); }

} // namespace

BENCHMARK(BM_CullDynamic_Quenor)->Arg(kObjects)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CullDynamic_PlainLoop)->Arg(kObjects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CullStatic_Quenor)->Arg(kObjects)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CullStatic_PlainLoop)->Arg(kObjects)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
