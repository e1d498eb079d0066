// The UI lock under load: presents on one thread, UI drawn under the lock on another, typed text
// from a third. Run under ThreadSanitizer with the other *Threads suites.

#include "debug_ui/imgui_integration.h"

#include "foundation/core_signals.h"
#include "platform/input/input_system.h"
#include "foundation/task_system.h"
#include "tests/support/busy_worker.h"
#include "tests/support/recording_renderer.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

TEST(ImGuiIntegrationThreads, PresentsDrawingAndTextShareTheUiLock) {
	qn::InputSystem input;
	const qn_test::ScopedGlobal<qn::InputSystem *> input_swap(qn::g_input_system, &input);
	qn::ImGuiSignals signals;
	const qn_test::ScopedGlobal<qn::ImGuiSignals *> signals_swap(qn::g_imgui_signals, &signals);
	auto renderer = std::make_shared<qn_test::RecordingRenderer>();
	renderer->record_threads = false;
	qn::ImGuiInstall(*renderer);
	ASSERT_TRUE(renderer->Open());

	qn::Surface drawn, other;
	drawn.window = 1;
	other.window = 2;
	constexpr int kPresents = 300, kDraws = 300, kTexts = 300;
	std::atomic<bool> go{false};

	// The render thread presents both surfaces in turn.
	std::thread presenter([&] {
		while (!go.load())
			std::this_thread::yield();
		for (int i = 0; i < kPresents; ++i) {
			renderer->SetOutputSurface(i % 2 ? other : drawn);
			renderer->ShowFrame();
		}
	});
	std::thread typist([&] {
		while (!go.load())
			std::this_thread::yield();
		for (int i = 0; i < kTexts; ++i)
			input.text.Emit("a");
	});
	go = true;
	for (int i = 0; i < kDraws; ++i) {
		qn::ImGuiLock();
		ImGuiContext *callers = ImGui::GetCurrentContext();
		ImGui::SetCurrentContext(qn::ImGuiGetSurfaceContext(drawn).context);
		ImGui::GetIO().IniFilename = nullptr; // no settings file left in the working folder
		ImGui::Begin("Drawn between presents");
		ImGui::Text("draw %d", i);
		ImGui::End();
		ImGui::SetCurrentContext(callers);
		qn::ImGuiUnlock();
	}
	presenter.join();
	typist.join();

	EXPECT_EQ(renderer->frame_count, uint32_t(kPresents));
	qn::ImGuiLock();
	ImGui::SetCurrentContext(qn::ImGuiGetSurfaceContext(drawn).context);
	EXPECT_NE(ImGui::FindWindowByName("Drawn between presents"), nullptr);
	ImGui::SetCurrentContext(nullptr);
	qn::ImGuiUnlock();

	renderer->Close();
	qn::ImGuiUninstall(*renderer);
	EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
}

// The renderer closes and opens again on its thread while another thread draws under the UI
// lock: the contexts are destroyed only between two drawings, and the drawing thread's next
// lock finds (or makes) a live one.
TEST(ImGuiIntegrationThreads, ClosingTheRendererWaitsForTheDrawingThread) {
	qn::ImGuiSignals signals;
	const qn_test::ScopedGlobal<qn::ImGuiSignals *> signals_swap(qn::g_imgui_signals, &signals);
	auto renderer = std::make_shared<qn_test::RecordingRenderer>();
	renderer->record_threads = false;
	qn::ImGuiInstall(*renderer);
	ASSERT_TRUE(renderer->Open());
	qn::Surface surface;
	surface.window = 5;
	std::atomic<bool> done{false};
	std::thread render_thread([&] {
		for (int i = 0; i < 15; ++i) {
			renderer->Close();
			EXPECT_TRUE(renderer->Open());
		}
		done = true;
	});
	int drawn = 0;
	while (!done.load() || drawn < 10) {
		qn::ImGuiLock();
		ImGui::SetCurrentContext(qn::ImGuiGetSurfaceContext(surface).context);
		ImGui::GetIO().IniFilename = nullptr;
		ImGui::Begin("Drawn while the renderer closes");
		ImGui::Text("%d", drawn++);
		ImGui::End();
		ImGui::SetCurrentContext(nullptr);
		qn::ImGuiUnlock();
	}
	render_thread.join();
	renderer->Close();
	qn::ImGuiUninstall(*renderer);
}

// The font texture's upload waits on the render thread while its renderer goes away: it holds
// the renderer only weakly and finds it gone (a raw pointer would be used after its end, which
// the sanitizer stages catch).
TEST(ImGuiIntegrationThreads, AFontUploadOutlivedByItsRendererLeavesItAlone) {
	qn::task_system tasks;
	tasks.startup(1);
	const qn_test::ScopedGlobal<qn::task_system *> tasks_swap(qn::g_task_system, &tasks);
	auto renderer = std::make_shared<qn_test::RecordingRenderer>();
	qn::ImGuiInstall(*renderer);
	ASSERT_TRUE(renderer->Open());
	// The program builds of Open hold the renderer until their jobs ran: let them run first.
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (renderer.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	ASSERT_EQ(renderer.use_count(), 1);
	std::weak_ptr<qn::Renderer> gone = renderer;
	{
		qn_test::BusyWorker busy(0);
		ASSERT_NE(qn::ImGuiSetFont(*renderer, QN_DEFAULT_FONT, 16.f), nullptr);
		// Posted to the render thread, not run: only the atlas texture made when the renderer
		// opened is there.
		EXPECT_EQ(renderer->CountCalls("CreateTexture ImGui common font atlas"), 1u);
		renderer->Close();
		qn::ImGuiUninstall(*renderer);
		renderer.reset();
		EXPECT_TRUE(gone.expired());
	}
	tasks.shutdown();
}

} // namespace
