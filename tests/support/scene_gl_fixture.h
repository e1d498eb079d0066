#pragma once

// Scenes drawn for real on the GL back-end (Mesa llvmpipe) through their own frame cycle: a scene
// made by qn::NewScene over a render system on the open back-end, nodes with transforms, a
// camera, lights and objects added to it, and whole frames run with UpdateAndCommitWaitAll, every
// task inline or with task workers started.
//
// With workers the renderable system draws on task worker 0 (the render thread): the back-end's
// context is made current there once the back-end is open, as the engine's own start-up leaves
// it, and every GL step of the fixture runs there; it comes back for the back-end's closing.
//
// World axes as in lit_scene.h: x right, y up, z away from the camera.

#include "tests/support/lit_scene.h"

#include "foundation/future_call_task.h"
#include "foundation/task_system.h"
#include "plugins/gles_backend/gl_context.h"
#include "scene/components/camera.h"
#include "scene/components/environment.h"
#include "scene/components/light.h"
#include "scene/components/light_system.h"
#include "scene/components/object.h"
#include "scene/components/renderable_system.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "tests/support/scene_nodes.h"
#include "tests/support/scene_types.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

namespace qn_test {

// The process's task system while it lives: no workers (every task inline on the thread that
// submits it) or `workers` started.
class SceneFrameTasks {
public:
	explicit SceneFrameTasks(uint32_t workers) {
		if (workers)
			started = system.startup(workers);
		previous = qn::g_task_system;
		qn::g_task_system = &system;
	}
	~SceneFrameTasks() {
		system.shutdown();
		qn::g_task_system = previous;
	}
	SceneFrameTasks(const SceneFrameTasks &) = delete;
	SceneFrameTasks &operator=(const SceneFrameTasks &) = delete;

	qn::task_system system;
	bool started = false;

private:
	qn::task_system *previous = nullptr;
};

// The open back-end with a render system, the scene types and an empty scene of the core
// systems; a default lit material and the box and plane of lit_scene.h on demand. `workers` (set before
// SetUp) is the number of task workers the frames run with.
class SceneGlTest : public GlBackendTest {
protected:
	static constexpr float kBoxHalf = 0.75f;
	static constexpr float kPlaneHalf = 4.f;
	static constexpr int64_t kFrameDuration = 16666667; // ns

	void SetUp() override {
		GlBackendTest::SetUp();
		if (!backend)
			return;
		RegisterSceneTypes(env.registry);
		tasks = std::make_unique<SceneFrameTasks>(workers);
		ASSERT_TRUE(workers == 0 || tasks->started);
		// With workers the context lives on the render thread from here on, as the engine's
		// own start-up leaves it: programs compile, uploads and deletions run there.
		if (workers)
			GiveContextToRenderThread();
		// A test that sets the fixture up a second time finds the archive mounted.
		ASSERT_TRUE(env.files.FindPrefixMount("@core/") || qn::MountCoreResources());
		qn::InstallSceneRenderHooks();
		OnRenderThread([&] {
			render_system = std::make_shared<qn::RenderSystem>();
			render_system->SetInternalResolution(qn::IntVector2(kSize, kSize));
			render_system->Initialize(backend, true);
			backend->SetDefaultRenderStates();
		});
		scene = qn::NewScene(render_system);
	}

	void TearDown() override {
		if (backend) {
			OnRenderThread([&] {
				scene.reset();
				box.reset();
				plane.reset();
				material.reset();
				render_system.reset();
			});
			// The deletions those posted to the render thread run before this empty task.
			OnRenderThread([] {});
			if (context_on_worker)
				TakeContextBack();
		}
		tasks.reset();
		GlBackendTest::TearDown();
	}

	// --- resources ---

	// A ready material over a surface built from `text`, with no values.
	std::shared_ptr<qn::RenderMaterial> Material(const std::string &name, const std::string &text) {
		return SurfaceMaterial(*render_system, name, text, [&](const std::function<void()> &body) { OnRenderThread(body); });
	}

	// The asset made drawable, every display list with `with`.
	std::shared_ptr<qn::RenderGeometry> Upload(const qn::Geometry &asset, const std::shared_ptr<qn::RenderMaterial> &with) {
		auto geometry = std::make_shared<qn::RenderGeometry>(asset.name);
		// With workers the upload is a task of the render thread.
		geometry->Create(*render_system, std::make_shared<qn::Geometry>(asset));
		const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (!geometry->IsDone() && std::chrono::steady_clock::now() < give_up)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		EXPECT_FALSE(geometry->display_lists.empty()) << asset.name;
		geometry->materials.resize(std::max<size_t>(geometry->materials.size(), 1));
		for (size_t m = 0; m < geometry->materials.size(); ++m)
			EXPECT_TRUE(geometry->SetMaterial(uint32_t(m), with));
		return geometry;
	}

	// The core's default lit surface and the box and plane of lit_scene.h drawn with it, made on
	// first use (building a surface's programs is the costly part of a test).
	const std::shared_ptr<qn::RenderMaterial> &LitMaterial() {
		if (!material)
			material = Material("lit_default.isl", ReadSourceFile("resources/core/surfaces/default.isl"));
		return material;
	}
	const std::shared_ptr<qn::RenderGeometry> &Box() {
		if (!box)
			box = Upload(LitBoxGeometry(kBoxHalf), LitMaterial());
		return box;
	}
	const std::shared_ptr<qn::RenderGeometry> &Plane() {
		if (!plane)
			plane = Upload(LitPlaneGeometry(kPlaneHalf), LitMaterial());
		return plane;
	}

	// --- scene content ---

	// Placed at `position` with z towards `target` and x level.
	static qn::Matrix4 LookingAt(const qn::Vector3 &position, const qn::Vector3 &target) {
		return qn::Matrix4::TranslationMatrix(position).LookAt(target);
	}

	// A node of the scene with a transform at `world` and the given components.
	std::shared_ptr<qn::Node> AddNode(const std::string &name, const qn::Matrix4 &world,
		std::initializer_list<std::shared_ptr<qn::Component>> components = {}, bool is_static = false) {
		return AddSceneNode(*scene, name, world, components, is_static);
	}

	// The scene's current camera, looking from `eye` at `target` with a 60 degree field of view,
	// depth 0.1 to 50.
	std::shared_ptr<qn::Node> AddCamera(const qn::Vector3 &eye, const qn::Vector3 &target) {
		auto camera = std::make_shared<qn::Camera>();
		camera->SetZoomFactor(qn::FovToZoomFactor(1.0471976f));
		camera->SetZNear(0.1f);
		camera->SetZFar(50.f);
		auto node = AddNode("camera", LookingAt(eye, target), {camera});
		scene->SetCurrentCamera(node);
		return node;
	}

	// The camera of lit_scene.h: from above and in front of the origin.
	std::shared_ptr<qn::Node> AddDefaultCamera() { return AddCamera(qn::Vector3(0.f, 3.5f, -5.f), qn::Vector3(0.f, 0.5f, 0.f)); }

	std::shared_ptr<qn::Node> AddObject(const std::string &name, const std::shared_ptr<qn::RenderGeometry> &geometry,
		const qn::Matrix4 &world, bool is_static = false) {
		auto object = std::make_shared<qn::Object>();
		object->SetGeometry(geometry);
		return AddNode(name, world, {object}, is_static);
	}

	// The box standing on the plane at the origin, both as scene objects.
	void AddBoxOnPlane() {
		AddObject("plane", Plane(), qn::Matrix4::Identity);
		AddObject("box", Box(), qn::Matrix4::TranslationMatrix(qn::Vector3(0.f, kBoxHalf, 0.f)));
	}

	std::shared_ptr<qn::Light> AddLight(const std::string &name, qn::Light::Model model, const qn::Matrix4 &world,
		const qn::Color &colour, float range) {
		auto light = std::make_shared<qn::Light>();
		light->SetModel(model);
		light->SetDiffuseColor(colour);
		light->SetRange(range);
		light->SetClipDistance(20.f); // no fading with the camera's distance in these small scenes
		AddNode(name, world, {light});
		return light;
	}

	// The scene's environment component.
	std::shared_ptr<qn::Environment> AddEnvironment(const qn::Color &background, const qn::Color &ambient) {
		auto environment = std::make_shared<qn::Environment>();
		environment->SetBackgroundColor(background);
		environment->SetAmbientColor(ambient);
		scene->AddSceneComponent(environment);
		return environment;
	}

	std::shared_ptr<qn::RenderableSystem> Renderables() const { return scene->GetSystem<qn::RenderableSystem>(); }
	std::shared_ptr<qn::LightSystem> Lights() const { return scene->GetSystem<qn::LightSystem>(); }

	// --- frames ---

	// `count` whole frames (Update, WaitUpdate, Commit, WaitCommit). Changes made before the
	// call land at the first frame's commit and are drawn from the second frame on.
	void RunFrames(int count) {
		for (int i = 0; i < count; ++i)
			scene->UpdateAndCommitWaitAll(kFrameDuration);
	}

	// Ends the frames with workers: the scene goes (on the render thread), the context comes back
	// to this thread, the workers stop, and a new empty scene of the core systems takes over,
	// drawn with every task inline. The render system and the resources made so far stay.
	void SwitchToInline() {
		if (!workers)
			return;
		OnRenderThread([&] { scene.reset(); });
		OnRenderThread([] {});
		TakeContextBack();
		tasks->system.shutdown();
		workers = 0;
		scene = qn::NewScene(render_system);
	}

	// Switches to inline frames (SwitchToInline) and draws again with `draw`: the very pixels of
	// `threaded`, drawn with workers, are expected.
	void ExpectSameDrawnInline(const qn::Picture &threaded, const std::function<qn::Picture()> &draw) {
		SwitchToInline();
		const qn::Picture inline_drawn = draw();
		ASSERT_EQ(inline_drawn.GetWidth(), threaded.GetWidth());
		ASSERT_EQ(inline_drawn.GetHeight(), threaded.GetHeight());
		EXPECT_EQ(ChannelDifference(inline_drawn, threaded).max, 0) << "inline and with workers";
	}

	// Runs `body` where the back-end's context is current: on worker 0 with workers, else here.
	void OnRenderThread(const std::function<void()> &body) {
		if (workers)
			qn::run_async(tasks->system, body, 0, 0).wait();
		else
			body();
	}

	// The output surface as it is now, top row first.
	qn::Picture Capture() {
		qn::Picture picture;
		bool captured = false;
		OnRenderThread([&] { captured = backend->CaptureFramebuffer(picture); });
		EXPECT_TRUE(captured);
		return picture;
	}

	void GiveContextToRenderThread() {
		ASSERT_TRUE(qn::ReleaseCurrentGLContext(backend->root_context));
		bool made = false;
		qn::run_async(tasks->system, [&] { made = qn::MakeGLContextCurrent(backend->root_context); }, 0, 0).wait();
		context_on_worker = true;
		ASSERT_TRUE(made) << "the context cannot be made current on worker 0";
	}
	void TakeContextBack() {
		qn::run_async(tasks->system, [&] { qn::ReleaseCurrentGLContext(backend->root_context); }, 0, 0).wait();
		context_on_worker = false;
		ASSERT_TRUE(qn::MakeGLContextCurrent(backend->root_context));
	}

	uint32_t workers = 0;
	bool context_on_worker = false;
	std::unique_ptr<SceneFrameTasks> tasks;
	std::shared_ptr<qn::RenderSystem> render_system;
	std::shared_ptr<qn::RenderMaterial> material;
	std::shared_ptr<qn::RenderGeometry> box, plane;
	std::shared_ptr<qn::Scene> scene;
};

// `Fixture` (a SceneGlTest) with three task workers started: the frames draw on worker 0 while
// the other workers cull.
template <typename Fixture> class WithTaskWorkers : public Fixture {
protected:
	void SetUp() override {
		this->workers = 3;
		Fixture::SetUp();
	}
};

} // namespace qn_test
