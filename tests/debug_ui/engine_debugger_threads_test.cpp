// The debugger's shared records under threads: scenes made, updated and destroyed, log text and
// runtime errors arriving on other threads while the frame thread draws the windows.

#include "debug_ui/engine_debugger.h"

#include "debug_ui/detail/engine_debugger_state.h"
#include "debug_ui/detail/vm_inspector_state.h"
#include "debug_ui/vm_inspector.h"
#include "engine/render/render_system.h"
#include "scene/graph/scene.h"
#include "tests/debug_ui/engine_debugger_ui.h"
#include "tests/support/render_system_fixture.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/scoped_global.h"
#include "tests/support/test_script_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using qn::detail::GetEngineDebuggerState;
using qn::detail::GetVMInspectorModule;

// One thread makes, updates and destroys 150 scenes while this thread draws the debugger's
// windows. Destroying a scene must clear each pointer the debugger keeps to it, so the shared
// records end up empty.
TEST(EngineDebuggerThreads, ScenesDestroyedOnAnotherThreadWaitForTheWindowsThatDrawThem) {
	qn_test::ScopedTasks tasks;
	qn_test::ScopedSceneTypes types;
	qn_test::RenderSystemEnvironment environment;
	// Declared after `environment` and so destroyed before it: the scoped global ends while the
	// render system it points to still exists.
	const qn_test::ScopedGlobal<qn::RenderSystem *> render_system(qn::g_render_system, &environment.render_system);
	qn_test::UiContext ui;
	qn::InstallEngineDebugger();
	auto &s = GetEngineDebuggerState();
	// The window flags are set after `ui` is made, because its constructor resets the debugger
	// state.
	s.visible = true;
	s.scene_debugger = true;

	std::atomic<bool> go{false}, done{false};
	std::atomic<int> made{0};
	std::thread scenes([&] {
		while (!go.load())
			std::this_thread::yield();
		for (int i = 0; i < 150; ++i) {
			auto scene = std::make_shared<qn::Scene>();
			scene->Update(1000000);
			scene->WaitUpdate(true);
			scene->Commit();
			scene->WaitCommit(true);
			++made;
			scene.reset(); // waits while a window draws it
		}
		done = true;
	});
	int frames = 0;
	// At least three frames run even if the other thread finishes early, so both parities of
	// `frames` occur.
	while (!done.load() || frames < 3) {
		// Alternately the selected scene and the automatic choice (the last updated scene).
		if (frames % 2 == 0) {
			// The other thread can change the scene list at any time. The lock ends with this
			// block, before the frame is drawn.
			const std::lock_guard<std::mutex> lock(s.scene_mutex);
			s.selected_scene = s.known_scenes.empty() ? nullptr : s.known_scenes.back();
		}
		ui.Frame([] { qn::EngineDebuggerMainMenu(); });
		++frames;
		// Set after the first frame, so no scene is made until the windows have been drawn once.
		go = true;
	}
	scenes.join();
	qn::UninstallEngineDebugger();
	EXPECT_EQ(made.load(), 150);
	// Held until the test ends, yet released before `ui` resets the state, as locals are destroyed
	// in reverse order.
	const std::lock_guard<std::mutex> lock(s.scene_mutex);
	EXPECT_TRUE(s.known_scenes.empty());
	EXPECT_EQ(s.selected_scene, nullptr);
	EXPECT_EQ(s.last_updated_scene, nullptr);
}

TEST(EngineDebuggerThreads, LogTextAndRuntimeErrorsArriveWhileTheWindowsDraw) {
	qn_test::ScopedSceneTypes types;
	qn_test::UiContext ui;
	qn::InstallVMInspectorHooks();
	auto vm = qn_test::TestVM::Make("worker vm");
	vm->check_lock = false;
	auto context = std::make_shared<qn_test::TestExecutionContext>("logic.lua", vm->NewEnvironment());

	constexpr int kCount = 300;
	std::atomic<bool> go{false};
	std::atomic<int> finished{0};
	const auto wait_for_frames = [&] {
		while (!go.load())
			std::this_thread::yield();
	};
	std::thread logger([&] {
		wait_for_frames();
		for (int i = 0; i < kCount; ++i)
			qn::detail::OnDebuggerLogEntries({{"line " + std::to_string(i), "", ""}});
		++finished;
	});
	std::thread failing([&] {
		wait_for_frames();
		for (int i = 0; i < kCount; ++i)
			vm->RaiseError("boom", context);
		++finished;
	});
	int frames = 0;
	// Each thread adds one to `finished` after its last item, so 2 means that both are through.
	while (finished.load() < 2 || frames < 3) {
		ui.Frame([] {
			qn::DrawLogWindow();
			qn::DrawVMWindows(nullptr);
		});
		++frames;
		go = true;
	}
	logger.join();
	failing.join();
	qn::UninstallVMInspectorHooks();

	// Lines can arrive after the loop's last frame has drawn the log; with both threads joined,
	// one more frame shows them all.
	ui.Frame([] { qn::DrawLogWindow(); });
	const std::string &drawn = GetEngineDebuggerState().log_drawn;
	EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\n'), kCount);
	EXPECT_NE(drawn.find("line 299\n"), std::string::npos);

	auto &m = GetVMInspectorModule();
	const std::lock_guard<std::mutex> lock(m.errors_mutex);
	// Stops the test on a wrong count, so `back()` below never meets an empty list.
	ASSERT_EQ(m.errors.size(), size_t(kCount));
	std::set<std::string> titles;
	for (const auto &entry : m.errors)
		titles.insert(entry->title);
	EXPECT_EQ(titles.size(), size_t(kCount)) << "every error numbered once";
	// Numbers start at 0, so the last of 300 errors is #299. A single thread raises them, which
	// fixes their order.
	EXPECT_EQ(m.errors.back()->title, "#299: logic.lua");
}

TEST(EngineDebuggerThreads, TaskSystemWindowPlotsEachWorkersQueue) {
	qn_test::ScopedTasks tasks(2);
	ASSERT_TRUE(tasks.started);
	qn_test::UiContext ui;
	const auto draw = [] { qn::DrawTaskSystemWindow(nullptr); };
	// The text of this frame is dropped: a new window shows only from its second frame.
	ui.Frame(draw);
	const std::string text = ui.Frame(draw);
	EXPECT_NE(text.find("Worker 0"), std::string::npos) << text;
	EXPECT_NE(text.find("Worker 1"), std::string::npos) << text;
	EXPECT_EQ(text.find("No workers to monitor"), std::string::npos) << text;
	// One history per worker, shifted by one sample per frame (the queues are empty here).
	const auto &histories = GetEngineDebuggerState().queue_histories;
	// Must hold before `histories[0]` is read; two workers were started, so two histories are
	// expected.
	ASSERT_EQ(histories.size(), 2u);
	EXPECT_EQ(histories[0].back(), 0.f);
}

} // namespace
