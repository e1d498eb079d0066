// One whole frame of a scene drawn by Mesa's llvmpipe without a display, in milliseconds: the
// scene's frame cycle (Update, WaitUpdate, Commit, WaitCommit) over 1,000 objects (10 geometries,
// 20 materials) on a ground plane, 100 of them static in the tree and the others dynamic, lit
// by a spot light with a shadow map and a linear light, drawn at 128 x 128, then a wait for the
// GL work to finish.
// BM_SceneFrame_Llvmpipe/0 runs every task inline on the calling thread; /3 starts three task
// workers, the frame then drawn on worker 0 while the others cull.

#include "bench/quiet_render_system.h"
#include "core/core_archive.h"
#include "engine/assets/geometry.h"
#include "engine/render/render_geometry.h"
#include "engine/render/render_material.h"
#include "engine/render/render_system.h"
#include "engine/render/surface_shader.h"
#include "engine/shader/shader.h"
#include "files/file_system.h"
#include "foundation/frustum.h"
#include "foundation/future_call_task.h"
#include "foundation/task_system.h"
#include "plugins/gles_backend/gl_context.h"
#include "scene/components/camera.h"
#include "scene/components/environment.h"
#include "scene/components/light.h"
#include "scene/components/object.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "scene/graph/scene_render_hooks.h"
#include "tests/support/scene_nodes.h"
#include "tests/support/scene_types.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kObjects = 1000;
constexpr int kStatic = 100;
constexpr int kGeometries = 10;
constexpr int kMaterials = 20;
constexpr int kSize = 128;       // the frame's internal resolution
constexpr int kOutputSize = 64; // the output surface
constexpr int64_t kFrameDuration = 16666667; // ns

// A lit grey surface, shared by the 20 materials.
const char *const kSurface = R"(
variant {
	pixel {
		source %{
			%diffuse% = vec3(0.7, 0.7, 0.7);
			%specular% = vec3(0.1, 0.1, 0.1);
		%}
	}
}
)";

// A square of half-size `half` in the plane y = 0, facing up.
std::shared_ptr<qn::Geometry> PlaneGeometry(float half) {
	auto g = std::make_shared<qn::Geometry>();
	g->name = "ground.geo";
	g->AllocateVertex(4);
	g->SetVertex(0, qn::Vector3(-half, 0.f, -half));
	g->SetVertex(1, qn::Vector3(half, 0.f, -half));
	g->SetVertex(2, qn::Vector3(half, 0.f, half));
	g->SetVertex(3, qn::Vector3(-half, 0.f, half));
	g->AllocatePolygon(1);
	g->SetPolygon(0, 4, 0);
	g->AllocatePolygonBinding();
	g->SetPolygonBinding(0, {0, 3, 2, 1});
	g->AllocateVertexNormal(4);
	for (uint32_t s = 0; s < 4; ++s)
		g->SetVertexNormal(s, qn::Vector3(0.f, 1.f, 0.f));
	g->AllocateMaterial(1);
	return g;
}

// The open back-end with the scene types, the core archive and a render system, the scene built
// once. The scene is drawn with whichever task system is the process's one at the time.
struct SceneFrame : qn_bench::QuietBackend {
	SceneFrame() {
		if (!backend)
			return;
		qn_test::RegisterSceneTypes(types);
		qn::g_file_system = &files;
		if (!qn::MountCoreResources())
			return;
		qn::InstallSceneRenderHooks();
		// The frame is drawn at 128 x 128 and ends on the quiet back-end's 64 x 64 offscreen
		// surface (the context's own pixel buffer).
		backend->SetViewport(qn::Rect(0.f, 0.f, float(kOutputSize), float(kOutputSize)));
		render_system = std::make_shared<qn::RenderSystem>();
		render_system->SetInternalResolution(qn::IntVector2(kSize, kSize));
		render_system->Initialize(backend, true);
		backend->SetDefaultRenderStates();

		// Object i draws box i % 10 with material i % 20.
		qn_bench::DressedBoxes boxes;
		if (!boxes.Make(*render_system, kSurface, kGeometries, kMaterials))
			return;
		auto ground = std::make_shared<qn::RenderGeometry>("ground.geo");
		ground->Create(*render_system, PlaneGeometry(30.f));
		if (ground->display_lists.empty())
			return;
		ground->materials.assign(1, boxes.materials[0]);

		scene = qn::NewScene(render_system);
		const auto object = [](const std::shared_ptr<qn::RenderGeometry> &geometry) {
			auto made = std::make_shared<qn::Object>();
			made->SetGeometry(geometry);
			return made;
		};
		// A 40 x 25 grid on the ground, the camera above one end looking across it; the first
		// 100 objects (the near rows) are static.
		qn_test::AddSceneNode(*scene, "ground", qn::Matrix4::Identity, {object(ground)}, true);
		for (int i = 0; i < kObjects; ++i)
			qn_test::AddSceneNode(*scene, "object" + std::to_string(i),
				qn::Matrix4::TranslationMatrix(qn::Vector3(float(i % 40) - 19.5f, 0.5f, float(i / 40) * 1.2f - 5.f)),
				{object(boxes.dressed[size_t(i % kMaterials)])}, i < kStatic);
		auto camera = std::make_shared<qn::Camera>();
		camera->SetZoomFactor(qn::FovToZoomFactor(1.0471976f));
		camera->SetZNear(0.1f);
		camera->SetZFar(80.f);
		scene->SetCurrentCamera(qn_test::AddSceneNode(*scene, "camera",
			qn::Matrix4::TranslationMatrix(qn::Vector3(0.f, 8.f, -14.f)).LookAt(qn::Vector3(0.f, 0.f, 6.f)), {camera}));
		auto spot = std::make_shared<qn::Light>();
		spot->SetModel(qn::Light::Spot);
		spot->SetShadow(qn::Light::ShadowMap);
		spot->SetRange(30.f);
		spot->SetConeAngle(0.6f);
		qn_test::AddSceneNode(*scene, "spot",
			qn::Matrix4::TranslationMatrix(qn::Vector3(0.f, 10.f, 2.f)).LookAt(qn::Vector3(0.f, 0.f, 6.f)), {spot});
		auto sun = std::make_shared<qn::Light>();
		sun->SetModel(qn::Light::Linear);
		sun->SetDiffuseColor(qn::Color(0.3f, 0.3f, 0.4f, 1.f));
		qn_test::AddSceneNode(*scene, "sun",
			qn::Matrix4::TranslationMatrix(qn::Vector3(-5.f, 10.f, -5.f)).LookAt(qn::Vector3(0.f, 0.f, 0.f)), {sun});
		auto environment = std::make_shared<qn::Environment>();
		environment->SetBackgroundColor(qn::Color(0.1f, 0.1f, 0.2f, 1.f));
		environment->SetAmbientColor(qn::Color(0.15f, 0.15f, 0.15f, 1.f));
		scene->AddSceneComponent(environment);
		ready = true;
	}

	qn::FileSystem files;
	std::shared_ptr<qn::RenderSystem> render_system;
	std::shared_ptr<qn::Scene> scene;
	bool ready = false;
};

SceneFrame &GetSceneFrame() {
	static SceneFrame *frame = new SceneFrame; // kept: the context lives until the program ends
	return *frame;
}

// The scene's frames with `workers` task workers (none: every task inline). With workers the
// back-end's context moves to worker 0, where the renderable system draws, for the run.
void BM_SceneFrame_Llvmpipe(benchmark::State &state) {
	SceneFrame &frame = GetSceneFrame();
	if (!frame.ready)
		return state.SkipWithError("no OpenGL context or the scene does not build");
	const uint32_t workers = uint32_t(state.range(0));
	qn::task_system tasks;
	if (workers && !tasks.startup(workers))
		return state.SkipWithError("the task workers do not start");
	qn::task_system *previous = qn::g_task_system;
	qn::g_task_system = &tasks;
	const qn::GLContext &context = frame.backend->root_context;
	if (workers) {
		qn::ReleaseCurrentGLContext(context);
		qn::run_async(tasks, [&] { qn::MakeGLContextCurrent(context); }, 0, 0).wait();
	}
	const auto finish = [&] { frame.backend->gl.Finish(); };
	// The first frames land the nodes and build the tree.
	for (int i = 0; i < 2; ++i)
		frame.scene->UpdateAndCommitWaitAll(kFrameDuration);
	for (auto _ : state) {
		frame.scene->UpdateAndCommitWaitAll(kFrameDuration);
		if (workers)
			qn::run_async(tasks, finish, 0, 0).wait();
		else
			finish();
	}
	if (workers) {
		qn::run_async(tasks, [&] { qn::ReleaseCurrentGLContext(context); }, 0, 0).wait();
		qn::MakeGLContextCurrent(context);
	}
	tasks.shutdown();
	qn::g_task_system = previous;
	state.counters["primitives"] = double(frame.render_system->stats.primitives_drawn);
	state.SetLabel(workers ? "workers" : "inline");
}

BENCHMARK(BM_SceneFrame_Llvmpipe)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
