// Culling the renderables of 10,000 scene objects (nodes with a transform and an object; 10
// geometries of two display lists over 20 materials) into a frame's lists, with the task workers
// started.
//
// BM_CullDynamic_Quenor: the dynamic container's GetRenderPrimitives, its frustum tests spread
// over the workers, through a wide frustum that sees about a third of the objects. Anchor:
// BM_CullDynamic_PlainLoop, one loop over the same 10,000 world boxes that tests each against the
// planes and pushes the visible ones' display lists.
// BM_CullStatic_Quenor: the same objects as static renderables in the tree, seen through a narrow
// frustum (about a tenth visible). Anchor: BM_CullStatic_PlainLoop, the plain loop on that frustum.
// BM_CullStatic_VisiblePushesOnly: the plain loop's pushes alone, without its tests.

#include "engine/render/render_geometry.h"
#include "engine/render/render_material.h"
#include "engine/render/render_primitive.h"
#include "engine/render/renderable.h"
#include "engine/render/surface_shader.h"
#include "foundation/frustum.h"
#include "foundation/log.h"
#include "foundation/task_system.h"
#include "foundation/thread.h"
#include "reflection/type_registry.h"
#include "scene/components/object.h"
#include "scene/components/renderable_containers.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "tests/support/scene_types.h"

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kObjects = 10000;
constexpr int kGeometries = 10;
constexpr float kPi = 3.14159265f;

// A task system with workers on every other processor the process may run on (the calling
// thread helps): under taskset, more workers than processors would only take turns.
qn::task_system *Workers() {
	static qn::task_system *system = [] {
		uint32_t processors = qn::GetCPUCount();
		cpu_set_t allowed;
		if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0)
			processors = std::min(processors, uint32_t(CPU_COUNT(&allowed)));
		auto *tasks = new qn::task_system;
		tasks->startup(std::max<uint32_t>(2, processors) - 1);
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

// Where an object stands: its geometry, position and rotation.
struct Placement {
	std::shared_ptr<qn::RenderGeometry> geometry;
	qn::Vector3 position;
	qn::Vector3 rotation;
};

// The objects spread over a disc of radius 200 around the eye, 20 high: a frustum sees the share
// of them its horizontal angle covers.
std::vector<Placement> Scatter(const std::vector<std::shared_ptr<qn::RenderGeometry>> &geometries) {
	std::vector<Placement> placements;
	uint32_t seed = 2024;
	const auto next = [&seed] {
		seed = seed * 1664525u + 1013904223u;
		return float(seed >> 8) / float(1u << 24);
	};
	for (int i = 0; i < kObjects; ++i) {
		const float angle = next() * 2.f * kPi;
		const float radius = 5.f + std::sqrt(next()) * 195.f;
		Placement p;
		p.geometry = geometries[size_t(i % kGeometries)];
		p.position = qn::Vector3(std::cos(angle) * radius, next() * 20.f - 10.f, std::sin(angle) * radius);
		p.rotation = qn::Vector3(0.f, next() * kPi, 0.f);
		placements.push_back(std::move(p));
	}
	return placements;
}

// What the plain loop reads of an object: its geometry, world matrix and world box, side by side.
struct PlainObject {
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

// A scene of 10,000 nodes, each with a transform and an object, after one frame has placed them;
// beside it the same objects as plain records.
struct World {
	World() : geometries(Geometries()) {
		qn_test::InstallProcessSceneTypes();
		scene = qn::NewScene(nullptr);
		for (const Placement &p : Scatter(geometries)) {
			auto node = std::make_shared<qn::Node>("object");
			auto transform = std::make_shared<qn::Transform>();
			transform->SetPosition(p.position);
			transform->SetRotation(p.rotation);
			auto object = std::make_shared<qn::Object>();
			object->SetGeometry(p.geometry);
			node->AddComponent(transform);
			node->AddComponent(object);
			scene->AddNode(node);
			objects.push_back(object);
		}
		scene->UpdateAndCommitWaitAll(0);
		scene->UpdateAndCommitWaitAll(0);
		for (const auto &object : objects) {
			renderables.push_back(object->GetRenderable());
			const qn::Matrix4 world = object->GetNode()->GetTransform()->GetWorld();
			plain.push_back(PlainObject{object->GetGeometry(), world, object->GetMinMax() * world});
		}
	}

	std::vector<std::shared_ptr<qn::RenderGeometry>> geometries;
	std::shared_ptr<qn::Scene> scene;
	std::vector<std::shared_ptr<qn::Object>> objects;
	std::vector<std::shared_ptr<qn::Renderable>> renderables;
	std::vector<PlainObject> plain;
};

World &TheWorld() {
	static World *world = new World;
	return *world;
}

void PlainLoop(benchmark::State &state, float horizontal_degrees) {
	qn::set_log_level(0);
	const World &world = TheWorld();
	const qn::FrustumPlanes planes = Planes(horizontal_degrees);
	const qn::Matrix4 eye = qn::Matrix4::Identity;
	qn::RenderPrimitiveLists lists;
	for (auto _ : state) {
		lists.Clear();
		for (const PlainObject &p : world.plain)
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
	for (const auto &renderable : TheWorld().renderables)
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
	for (const auto &renderable : TheWorld().renderables)
		container.Add(renderable);
	container.Update();
	Quenor(state, container, kNarrow);
	qn::g_task_system = saved;
}

void BM_CullStatic_PlainLoop(benchmark::State &state) { PlainLoop(state, kNarrow); }

// Not a culler: only the pushes of the objects the plain loop finds visible through the narrow
// frustum, picked once beforehand. Any culler that hands over every visible object pays at
// least this, which bounds how far below the plain loop the tree can go.
void BM_CullStatic_VisiblePushesOnly(benchmark::State &state) {
	qn::set_log_level(0);
	const World &world = TheWorld();
	const qn::FrustumPlanes planes = Planes(kNarrow);
	const qn::Matrix4 eye = qn::Matrix4::Identity;
	std::vector<const PlainObject *> visible;
	for (const PlainObject &p : world.plain)
		if (qn::TestVisibility(planes, p.box) != qn::Visibility::Outside)
			visible.push_back(&p);
	qn::RenderPrimitiveLists lists;
	for (auto _ : state) {
		lists.Clear();
		for (const PlainObject *p : visible)
			qn::PushRenderGeometryPrimitives(*p->geometry, p->world, p->world, eye, 0, lists, 0);
		benchmark::DoNotOptimize(lists.primitives[0].data());
	}
	state.counters["pushed"] = double(lists.primitives[0].size());
	state.SetItemsProcessed(state.iterations() * kObjects);
}

} // namespace

BENCHMARK(BM_CullDynamic_Quenor)->Arg(kObjects)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CullDynamic_PlainLoop)->Arg(kObjects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CullStatic_Quenor)->Arg(kObjects)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CullStatic_PlainLoop)->Arg(kObjects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CullStatic_VisiblePushesOnly)->Arg(kObjects)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
