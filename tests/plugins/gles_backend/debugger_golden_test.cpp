// The engine debugger's windows drawn by the GL back-end on Mesa, through the UI's offscreen route
// (an explicit display size). Everything that varies between runs (times, thread and task
// records, versions, VM values) comes from records made here. References in tests/data/debug_ui/
// (debugger_*.png).

#include "tests/plugins/gles_backend/gl_test_support.h"

#include "debug_ui/detail/engine_debugger_state.h"
#include "debug_ui/detail/vm_inspector_state.h"
#include "debug_ui/engine_debugger.h"
#include "debug_ui/imgui_integration.h"
#include "debug_ui/vm_inspector.h"
#include "engine/render/render_geometry.h"
#include "engine/render/render_material.h"
#include "engine/render/render_system.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/test_script_engine.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using qn_test::kGoldenMax;
using qn_test::kGoldenMean;
using qn_test::MatchesGolden;

// Size of the offscreen target in pixels. The texture, the viewport and the size handed to the UI
// renderer must agree, and the window positions used in the tests are chosen to fit inside it.
constexpr int kWidth = 800, kHeight = 600;
const qn::Color kBackground(0.15f, 0.2f, 0.3f, 1.f);
constexpr int64_t kMs = 1000000;

// Draws debugger windows into a texture instead of a visible surface. Debugger and inspector state
// is global, so it is reset both before and after each test; otherwise a window or log entry left
// by one test would appear in the picture of the next.
class DebuggerGolden : public qn_test::GlBackendTest {
protected:
	void SetUp() override {
		GlBackendTest::SetUp();
		if (!backend)
			return;
		qn::ImGuiInstall(*backend);
		qn::InitCommon(*backend);
		qn::detail::ResetEngineDebuggerState();
		qn::detail::ResetVMInspectorModule();
		render_system.renderer = backend;
	}

	// Also runs when SetUp stopped early for want of a backend, hence the check before closing and
	// uninstalling. The render system gives up its reference to the backend first, as the member
	// itself lives until the fixture is destroyed.
	void TearDown() override {
		qn::detail::ResetEngineDebuggerState();
		qn::detail::ResetVMInspectorModule();
		render_system.renderer.reset();
		if (backend) {
			backend->Close();
			qn::ImGuiUninstall(*backend);
		}
		GlBackendTest::TearDown();
	}

	// Runs `draw` in the offscreen context for four frames (a new window shows from its second,
	// a tree node opened by `between` from the next), drawing each into the target, and compares
	// the last with the reference `name`. `between` runs after each frame's drawing, in its frame.
	void ExpectGolden(const std::string &name, const std::function<void()> &draw,
		const std::function<void(int frame)> &between = {}) {
		std::shared_ptr<qn::Texture> color = backend->NewTextureWithSize("debugger target", kWidth, kHeight,
			qn::TextureRGBA8, qn::TextureNoAA, qn::TextureIsRenderTarget | qn::TextureIsShaderResource, false);
		std::shared_ptr<qn::RenderTarget> target = backend->NewRenderTarget();
		ASSERT_TRUE(backend->CreateRenderTarget(*target));
		backend->SetRenderTargetColorTexture(*target, color);
		// This surface selects the UI context. The same object is passed to ImGuiGetSurfaceContext
		// and to ImGuiRenderToTarget, so the windows recorded below are the ones that get
		// rendered.
		const qn::Surface offscreen;
		// The first frame draws nothing: the context, new at 640 x 480, takes the target's size for
		// the windows' first placement.
		for (int frame = -1; frame < 4; ++frame) {
			// The target is cleared on every pass, so the picture compared at the end holds the
			// last frame alone and not the earlier ones blended under it.
			backend->SetRenderTarget(target);
			backend->SetViewport(qn::Rect{0.f, 0.f, float(kWidth), float(kHeight)});
			backend->Clear(kBackground, 1.f, qn::ClearColor | qn::ClearDepth);
			backend->UnsetRenderTarget();
			// ImGui's current context is one global pointer. It is switched under the lock, and
			// the caller's context is put back before the lock is released.
			qn::ImGuiLock();
			ImGuiContext *callers = ImGui::GetCurrentContext();
			ImGui::SetCurrentContext(qn::ImGuiGetSurfaceContext(offscreen).context);
			ImGui::GetIO().IniFilename = nullptr; // no window places from an earlier run
			if (frame >= 0) {
				draw();
				// An empty std::function throws when called, and most tests pass none. Running
				// after draw() means the windows already exist, so lookups by name succeed from
				// frame 0 on; what is changed here shows from the next frame.
				if (between)
					between(frame);
			}
			ImGui::SetCurrentContext(callers);
			qn::ImGuiUnlock();
			// Rendering happens after the unlock and with the caller's context restored, so a
			// failing assertion can return from here without leaving either behind.
			ASSERT_TRUE(qn::ImGuiRenderToTarget(*backend, offscreen, target, qn::IntVector2(kWidth, kHeight)));
		}
		qn::Picture picture;
		ASSERT_TRUE(backend->CaptureTexture(*color, picture));
		picture.Flip(false, true); // textures read bottom row first
		EXPECT_TRUE(MatchesGolden(picture, name, kGoldenMax, kGoldenMean, "debug_ui"));
	}

	// Opens a tree node or collapsing header of a window for the next frames.
	static void Open(const char *window_name, ImGuiID id) {
		// ImGui keeps the open state of tree nodes as an int per ID in the window's storage, where
		// 1 means open. A window that has not been drawn yet is skipped without an error.
		if (ImGuiWindow *window = ImGui::FindWindowByName(window_name))
			window->StateStorage.SetInt(id, 1);
	}
	// Hashes the label with the window's own ID as seed, which matches only widgets drawn outside
	// any PushID or tree node. Nested widgets need their parent's ID as seed, as the cache and
	// scene tests compute it. Returns 0 if the window does not exist.
	static ImGuiID IdIn(const char *window_name, const char *label) {
		ImGuiWindow *window = ImGui::FindWindowByName(window_name);
		return window ? window->GetID(label) : 0;
	}

	qn::RenderSystem render_system;
};

// A frame record of two threads with nested sections.
qn::ProfilerFrame ProfilerFrameRecord(int number) {
	qn::ProfilerFrame frame;
	frame.frame = number;
	frame.start = 0;
	frame.end = 20 * kMs;
	const struct {
		uint32_t thread;
		int64_t start, end;
		const char *section;
	} events[] = {
		{101, 0, 18 * kMs, "Frame"},
		{101, 1 * kMs, 9 * kMs, "Frame.Scene"},
		{101, 2 * kMs, 5 * kMs, "Frame.Scene.Update"},
		{101, 10 * kMs, 17 * kMs, "Frame.Render"},
		{102, 3 * kMs, 14 * kMs, "Worker.Culling"},
		{102, 15 * kMs, 20 * kMs, "Worker.Anim"},
	};
	for (const auto &e : events) {
		// The event goes in before its section, because the section refers to it by index, size()
		// - 1. The third entry, for example, becomes event 2 and a section with a total of 3 ms
		// listing {2}.
		frame.events.push_back(qn::ProfilerEvent{e.thread, e.start, e.end, {}});
		frame.sections.push_back(
			qn::ProfilerSectionTotal{e.section, e.end - e.start, {uint32_t(frame.events.size() - 1)}});
	}
	return frame;
}

TEST_F(DebuggerGolden, MainMenuBar) {
	// Declared before the scene so that it is destroyed after it; the other tests keep the same
	// order.
	qn_test::ScopedSceneTypes types;
	auto scene = std::make_shared<qn::Scene>();
	auto &s = qn::detail::GetEngineDebuggerState();
	// The list holds a plain pointer, so the scene has to stay alive while the frames are drawn.
	s.known_scenes.push_back(scene.get());
	ExpectGolden("debugger_main_menu", [&] { qn::detail::DrawEngineDebugger(&render_system, "1.1.0", "0123456789ab"); });
}

TEST_F(DebuggerGolden, LogWindow) {
	qn::detail::OnDebuggerLogEntries({{"Renderer opened: OpenGL 3.3 core", "", ""},
		{"Scene scene.json load OK", "", ""}, {"Can't load font missing.ttf", "error", ""}});
	ExpectGolden("debugger_log", [] {
		ImGui::SetNextWindowPos(ImVec2(10, 30), ImGuiCond_Always);
		ImGui::SetNextWindowSize(ImVec2(500, 200), ImGuiCond_Always);
		qn::DrawLogWindow();
	});
}

TEST_F(DebuggerGolden, FrameProfilerWithACapturedFrame) {
	const qn::ProfilerFrame frame = ProfilerFrameRecord(41);
	// Frame 40 is the captured one and frame 41 the one passed to the window function, so the two
	// windows can be told apart by number.
	qn::detail::CaptureProfilerFrame(ProfilerFrameRecord(40), true);
	ExpectGolden(
		"debugger_frame_profiler",
		[&] {
			ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_Always);
			ImGui::SetNextWindowSize(ImVec2(780, 280), ImGuiCond_Always);
			qn::detail::DrawFrameProfilerWindow(frame, nullptr);
		},
		[](int) {
			// SetNextWindowPos only reaches the next Begin, which is the first window's. The
			// captured frame's window is therefore placed by name after it has been drawn, and the
			// name must match in full, including the ##0 suffix.
			ImGui::SetWindowPos("Frame Profiler (@40)##0", ImVec2(10, 300));
			ImGui::SetWindowSize("Frame Profiler (@40)##0", ImVec2(780, 290));
		});
}

TEST_F(DebuggerGolden, TaskQueue) {
	qn_test::ScopedTasks tasks; // no workers
	// A fixed counter: the third field of the entries lies 0, 10, 30, 40 and 40 below it.
	tasks.system.frame_counter = 100;
	const std::vector<qn::task_system::task_info> queue = {
		{"new", 0, 100, 0}, {"older", 0, 90, 0}, {"old", 0, 70, 0}, {"aged", 1, 60, 100}, {"aging", 1, 60, 98}};
	ExpectGolden("debugger_task_queue", [&] {
		ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_Always);
		ImGui::SetNextWindowSize(ImVec2(300, 80), ImGuiCond_Always);
		qn::DrawTaskSystemWindow(nullptr);
		ImGui::SetNextWindowPos(ImVec2(10, 100), ImGuiCond_Always);
		ImGui::SetNextWindowSize(ImVec2(500, 80), ImGuiCond_Always);
		ImGui::Begin("Worker queue");
		ImGui::Text("Worker %d", 0);
		qn::DrawTaskQueue(queue);
		// Shows in the picture where DrawTaskQueue leaves the layout cursor for whatever follows
		// it.
		ImGui::Text("below the queue");
		ImGui::End();
	});
}

TEST_F(DebuggerGolden, GeometryAndMaterialCaches) {
	auto material = std::make_shared<qn::RenderMaterial>("materials/crate.mat");
	auto geometry = std::make_shared<qn::RenderGeometry>("geometries/box.geo");
	geometry->materials = {material};
	geometry->display_lists.resize(2);
	geometry->display_lists[0].index_count = 36;
	geometry->display_lists[1].index_count = 12;
	geometry->display_lists[1].material = 5; // no such slot
	bool from_cache = false;
	// The factories return the objects made above, so the pointers in the caches are the ones the
	// IDs below are computed from.
	render_system.render_materials.GetOrCreate(material->GetName(), [&](const std::string &) { return material; }, from_cache);
	render_system.render_geometries.GetOrCreate(geometry->GetName(), [&](const std::string &) { return geometry; }, from_cache);
	ExpectGolden(
		"debugger_caches",
		[&] {
			qn::DrawGeometryCacheWindow(render_system);
			qn::DrawMaterialCacheWindow(render_system);
		},
		[&](int frame) {
			ImGui::SetWindowPos("Geometry cache", ImVec2(10, 10));
			ImGui::SetWindowPos("Material cache", ImVec2(420, 10));
			if (frame == 0) {
				// The header of the geometry, its "Display lists" node and the first list's node.
				ImGuiWindow *window = ImGui::FindWindowByName("Geometry cache");
				// Rebuilds the ID chain of the widgets: window, then object address, then label.
				// Addresses change between runs, so these IDs have to be computed from the live
				// objects.
				const ImGuiID scope = window->GetID(geometry.get());
				window->StateStorage.SetInt(ImHashStr(geometry->GetName().c_str(), 0, scope), 1);
				const ImGuiID lists = ImHashStr("lists", 0, scope);
				window->StateStorage.SetInt(lists, 1);
				// ImGui hashes a pointer ID by the bytes of the pointer itself. The first list is
				// identified by index 0 as a pointer, hence the address of a null pointer variable
				// is hashed, with the "lists" node as seed.
				const void *first = nullptr;
				window->StateStorage.SetInt(ImHashData(&first, sizeof first, lists), 1);
				ImGuiWindow *materials = ImGui::FindWindowByName("Material cache");
				materials->StateStorage.SetInt(
					ImHashStr(material->GetName().c_str(), 0, materials->GetID(material.get())), 1);
			}
		});
}

TEST_F(DebuggerGolden, RenderStatistics) {
	render_system.stats.frame_start = 5 * kMs;
	render_system.stats.instanced_batch_count = 3;
	render_system.stats.instanced_batch_size = 48;
	render_system.stats.primitives_drawn = 120;
	render_system.stats.triangles_drawn = 4321;
	render_system.stats.lines_drawn = 17;
	uint32_t *counters = render_system.state_cache.counters;
	counters[qn::RenderStateCache::CountCommits] = 200;
	counters[qn::RenderStateCache::CountModel] = 150;
	counters[qn::RenderStateCache::CountShader] = 20;
	counters[qn::RenderStateCache::CountMaterial] = 40;
	counters[qn::RenderStateCache::CountVertexBuffer] = 60;
	ExpectGolden(
		"debugger_render_statistics",
		[&] {
			ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_Always);
			// The current time is passed in rather than read from a clock: 17.25 ms against a
			// frame start of 5 ms gives a constant 12.25 ms.
			qn::detail::DrawRenderSystemWindow(render_system, 17 * kMs + 250000);
		},
		[](int frame) {
			if (frame == 0) {
				Open("Render System", IdIn("Render System", "Statistics"));
				Open("Render System", IdIn("Render System", "State Cache"));
			}
		});
}

TEST_F(DebuggerGolden, SceneDebuggerWithTheValueEditor) {
	qn_test::ScopedTasks tasks;
	qn_test::ScopedSceneTypes types;
	auto scene = std::make_shared<qn::Scene>();
	auto box = std::make_shared<qn::Node>("box");
	auto transform = std::make_shared<qn::Transform>();
	box->AddComponent(transform);
	scene->AddNode(box);
	scene->AddNode(std::make_shared<qn::Node>("ground"));
	// The added nodes are committed and waited for before the first frame, so that every frame
	// draws the same graph.
	scene->Commit();
	scene->WaitCommit(true);
	qn::SetSceneDebuggerPaused(true);
	ExpectGolden(
		"debugger_scene",
		[&] { qn::DrawSceneDebugger(*scene, render_system); },
		[&](int frame) {
			if (frame != 0)
				return;
			ImGuiWindow *graph = ImGui::FindWindowByName("Scene graph");
			const ImGuiID node = graph->GetID(box.get());
			graph->StateStorage.SetInt(node, 1);
			graph->StateStorage.SetInt(ImHashStr("Node", 0, node), 1);
			// The component's node is nested in the box's node, so its address is hashed with that
			// node's ID as seed; window->GetID would use the window's own ID instead.
			const void *component = transform.get();
			graph->StateStorage.SetInt(ImHashData(&component, sizeof component, node), 1);
		});
}

TEST_F(DebuggerGolden, RuntimeErrorWindow) {
	qn_test::ScopedSceneTypes types;
	// The hooks must be in place before the error is raised, since they are what passes it to the
	// inspector. The local references to the VM and its context end with the block, before
	// anything is drawn.
	qn::InstallVMInspectorHooks();
	{
		auto vm = qn_test::TestVM::Make("main vm");
		vm->check_lock = false;
		auto context = std::make_shared<qn_test::TestExecutionContext>("Script component (path: logic.lua)", vm->NewEnvironment());
		// One local each of float, integer and string type, so the picture covers how each is
		// displayed; the outer frame "main" has none.
		qn::ScriptRuntimeError::Frame update{"Update", "logic.lua", 12,
			{{"speed", qn::MakeTypeValue(2.5f)}, {"count", qn::MakeTypeValue(int32_t(4))},
				{"name", qn::MakeTypeValue(std::string("crate"))}}};
		vm->RaiseError("attempt to index a nil value", context, {update, {"main", "logic.lua", 3, {}}});
	}
	qn::UninstallVMInspectorHooks();
	ExpectGolden(
		"debugger_runtime_error",
		[] {
			ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_Always);
			ImGui::SetNextWindowSize(ImVec2(500, 320), ImGuiCond_Always);
			qn::DrawVMWindows(nullptr);
		},
		[](int frame) {
			if (frame == 0)
				Open("Runtime error", IdIn("Runtime error", "Callstack"));
		});
	// Has to happen here, as `types` is destroyed when this body ends, before TearDown does its
	// own reset.
	qn::detail::ResetVMInspectorModule(); // its values' types die with the test's registry
}

TEST_F(DebuggerGolden, VMWindowWithWatches) {
	qn_test::ScopedSceneTypes types;
	auto vm = qn_test::TestVM::Make("main vm");
	vm->check_lock = false;
	auto context = std::make_shared<qn_test::TestExecutionContext>("Script component (path: logic.lua)", vm->NewEnvironment());
	vm->SetValue(context->environment, "two", qn::MakeTypeValue(int32_t(2)));
	vm->SetValue(context->environment, "up", qn::MakeTypeValue(qn::Vector3{0.f, 1.f, 0.f}));
	qn::OpenVMEnvironmentWindow(vm, context);
	// Index 0 is the window just opened, because SetUp emptied the module.
	auto &window = *qn::detail::GetVMInspectorModule().windows[0];
	// "two" and "up" were set in the environment above; "missing" was not, which puts a watch
	// without a value in the picture.
	window.watches = {{"two", {}}, {"up", {}}, {"missing", {}}};
	std::snprintf(window.expression, sizeof window.expression, "%s", "two + 1");
	ExpectGolden("debugger_vm_window", [] {
		ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_Always);
		ImGui::SetNextWindowSize(ImVec2(480, 220), ImGuiCond_Always);
		qn::DrawVMWindows(nullptr);
	});
	qn::detail::ResetVMInspectorModule(); // its values' types die with the test's registry
}

} // namespace
