#include "core/plugin_manager.h"

#include "foundation/task_system.h"
#include "foundation/timer_thread.h"
#include "tests/core/plugin_test_support.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Plug-in listeners are called on other threads (the log flush on the timer thread, frame ends
// and typed text on an emitter thread) while the plug-in is loaded and unloaded again: the
// unload waits for the calls in progress before the module leaves.
TEST(PluginHostThreads, ListenersRunningElsewhereFinishBeforeTheModuleLeaves) {
	qn::timer_thread timer("Timer");
	timer.start(5);
	const qn_test::ScopedGlobal timer_swap(qn::g_timer_thread, &timer);
	{
		qn_test::HostEnvironment host;
		host.log_system->Log("host", "", ""); // arms the flush timer
		std::atomic<bool> stop{false};
		std::atomic<int> emissions{0};
		std::thread emitter([&] {
			while (!stop.load()) {
				host.core_signals.frame_end.Emit();
				host.input_system.text.Emit("x");
				host.window_system.window_focus.Emit(qn::Window{}, true);
				host.log_system->Log("emitter", "", "");
				++emissions;
			}
		});
		const std::string path = qn_test::plugin_path("qn_test_plugin_b");
		for (int round = 0; round < 10; ++round) {
			ASSERT_TRUE(host.manager->LoadPlugin(path));
			const int seen = emissions.load();
			while (emissions.load() < seen + 3)
				std::this_thread::yield();
			host.manager->UnloadPlugins();
			EXPECT_FALSE(qn_test::module_loaded(path));
			EXPECT_EQ(host.core_signals.frame_end.ConnectionCount(), 0u);
			EXPECT_EQ(host.log_system->listeners.ConnectionCount(), 0u);
		}
		stop.store(true);
		emitter.join();
		host.log_system->Shutdown();
	}
	timer.stop();
}

// A plug-in's tasks, finished aside on several workers, are still held there (the worker's last
// task and its list of tasks finished aside) when the plug-in is unloaded right after it
// submitted them: the unload waits until no worker holds any of them before the library leaves,
// where a worker dropping one later would run code that is gone.
TEST(PluginHostThreads, UnloadWaitsUntilNoWorkerHoldsThePluginsTasks) {
	qn::task_system tasks;
	ASSERT_TRUE(tasks.startup(4));
	{
		const qn_test::ScopedGlobal tasks_swap(qn::g_task_system, &tasks);
		qn_test::HostEnvironment host;
		const std::string path = QN_TEST_TASK_PLUGIN;
		for (int round = 0; round < 200; ++round) {
			ASSERT_TRUE(host.manager->LoadPlugin(path));
			host.manager->UnloadPlugins();
			ASSERT_FALSE(qn_test::module_loaded(path));
		}
	}
	tasks.shutdown();
}

} // namespace
