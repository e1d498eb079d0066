// One UI frame of the engine debugger's scene windows, log window and render statistics over a
// scene of 1,000 nodes. BM_UiFrame_Quenor is what a UI frame costs the engine: the windows drawn
// into the surface's context under the UI lock, then the frame of that context (Render, the draw
// through the GL back-end with its GL table pointed at empty functions, NewFrame). Headless the
// back-end has no window whose size a present could read, so the frame is the one of a host
// without a window, qn::ImGuiRenderToTarget with an explicit 1280 x 720 display; a present's
// qn::ImGuiFrame does the same work plus the input of a foreground window. The anchor,
// BM_UiFrame_ImGuiOnly, calls the same window functions between the library's own NewFrame and
// Render in a context of its own, and draws nothing.

#include "bench/gl_empty_table.h"
#include "core/core_archive.h"
#include "debug_ui/detail/engine_debugger_state.h"
#include "debug_ui/engine_debugger.h"
#include "debug_ui/imgui_integration.h"
#include "engine/render/render_system.h"
#include "files/file_system.h"
#include "foundation/log.h"
#include "foundation/task_system.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "scene/graph/scene_render_hooks.h"
#include "tests/support/scene_types.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kNodes = 1000;
constexpr int kWidth = 1280, kHeight = 720;
constexpr int64_t kFrameDuration = 16666667; // ns

// Everything both benchmarks draw: an open back-end with the UI installed and its resources
// made, a render system on it, a scene of 1,000 transformed nodes and 200 log lines.
struct DebuggerWorld {
	DebuggerWorld() {
		qn_test::InstallProcessSceneTypes();
		static const bool shader_types = (qn::RegisterShaderTypes(*qn::g_type_registry), true);
		(void)shader_types;
		saved_tasks = qn::g_task_system;
		qn::g_task_system = &tasks; // no workers: every task runs inline
		qn::g_file_system = &files;

		backend = std::make_shared<qn::GlesBackend>(qn::GlesBackend::ApiOpenGL33);
		if (!backend->Open(false)) {
			error = "no OpenGL 3.3 context here";
			return;
		}
		backend->SetOutputSurface(backend->NewOffscreenOutputSurface(64, 64));
		if (!qn::MountCoreResources()) {
			error = "the core archive does not mount";
			return;
		}
		qn::InstallSceneRenderHooks();
		render_system = std::make_unique<qn::RenderSystem>();
		render_system->Initialize(backend, true);

		// Installed after the back-end opened: its common resources are made here.
		qn::ImGuiInstall(*backend);
		qn::InitCommon(*backend);
		std::shared_ptr<qn::GpuShader> shader = backend->FindCachedShader("imgui_shader.isl");
		if (!shader || !shader->IsReady()) {
			error = "the UI program does not build";
			return;
		}

		scene = qn::NewScene(nullptr);
		for (int i = 0; i < kNodes; ++i) {
			auto node = std::make_shared<qn::Node>("node" + std::to_string(i));
			auto transform = std::make_shared<qn::Transform>();
			transform->SetPosition(qn::Vector3(float(i % 31), float(i % 7), float(i / 31)));
			node->AddComponent(transform);
			scene->AddNode(node);
		}
		scene->UpdateAndCommitWaitAll(kFrameDuration);

		qn::detail::ResetEngineDebuggerState();
		std::vector<qn::LogEntry> entries;
		for (int i = 0; i < 200; ++i)
			entries.push_back({"log line " + std::to_string(i) + " of the benchmark", "", ""});
		qn::detail::OnDebuggerLogEntries(entries);
	}

	~DebuggerWorld() {
		scene.reset();
		if (backend) {
			if (render_system)
				render_system->Free();
			render_system.reset();
			backend->Close();
			qn::ImGuiUninstall(*backend);
		}
		qn::detail::ResetEngineDebuggerState();
		qn::g_task_system = saved_tasks;
	}

	void DrawWindows() {
		qn::DrawSceneDebugger(*scene, *render_system);
		qn::DrawLogWindow();
		qn::DrawRenderSystemWindow(*render_system);
	}

	std::string error;
	qn::task_system tasks;
	qn::task_system *saved_tasks = nullptr;
	qn::FileSystem files;
	std::shared_ptr<qn::GlesBackend> backend;
	std::unique_ptr<qn::RenderSystem> render_system;
	std::shared_ptr<qn::Scene> scene;
};

void BM_UiFrame_Quenor(benchmark::State &state) {
	DebuggerWorld world;
	if (!world.error.empty()) {
		state.SkipWithError(world.error.c_str());
		return;
	}
	const qn::Surface surface = world.backend->current_output_surface;
	qn::ImGuiLock();
	ImGui::SetCurrentContext(qn::ImGuiGetSurfaceContext(surface).context);
	ImGui::GetIO().IniFilename = nullptr;
	ImGui::SetCurrentContext(nullptr);
	qn::ImGuiUnlock();
	// A first frame gives the new context its display size before the windows first appear (they
	// take their places from it), as the anchor's context has from the start.
	qn::ImGuiRenderToTarget(*world.backend, surface, nullptr, qn::IntVector2(kWidth, kHeight));
	{
		qn_bench::EmptyTableScope empty(*world.backend);
		for (auto _ : state) {
			qn::ImGuiLock();
			ImGui::SetCurrentContext(qn::ImGuiGetSurfaceContext(surface).context);
			world.DrawWindows();
			ImGui::SetCurrentContext(nullptr);
			qn::ImGuiUnlock();
			qn::ImGuiRenderToTarget(*world.backend, surface, nullptr, qn::IntVector2(kWidth, kHeight));
		}
	}
	qn::ImGuiLock();
	ImGui::SetCurrentContext(qn::ImGuiGetSurfaceContext(surface).context);
	// What the last frame drew, counted by the library at Render: the same windows as the anchor's.
	state.counters["vertices"] = double(ImGui::GetIO().MetricsRenderVertices);
	ImGui::SetCurrentContext(nullptr);
	qn::ImGuiUnlock();
}

void BM_UiFrame_ImGuiOnly(benchmark::State &state) {
	DebuggerWorld world;
	if (!world.error.empty()) {
		state.SkipWithError(world.error.c_str());
		return;
	}
	ImGuiContext *context = ImGui::CreateContext();
	ImGuiIO &io = ImGui::GetIO();
	io.IniFilename = nullptr;
	io.DisplaySize = ImVec2(float(kWidth), float(kHeight));
	io.DeltaTime = 1.f / 60.f;
	unsigned char *pixels = nullptr;
	int width = 0, height = 0;
	io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
	for (auto _ : state) {
		ImGui::NewFrame();
		world.DrawWindows();
		ImGui::Render();
	}
	state.counters["vertices"] = double(ImGui::GetIO().MetricsRenderVertices);
	ImGui::DestroyContext(context);
}

} // namespace

BENCHMARK(BM_UiFrame_Quenor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UiFrame_ImGuiOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
