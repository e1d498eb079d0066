#include "core/plugin_manager.h"

#include "tests/fixtures/test_plugin_probe.h"
#include "tests/core/plugin_test_support.h"
#include "scene/graph/component.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using qn_test::contains;
using qn_test::contains_text;
using qn_test::index_of;
using qn_test::LogCapture;
using qn_test::module_loaded;
using qn_test::plugin_dir;
using qn_test::plugin_path;

// Connection counts of every signal a plug-in may connect to, in one vector.
std::vector<size_t> signal_counts(const qn_test::HostEnvironment &host) {
	return {host.window_system.new_window.ConnectionCount(), host.window_system.window_focus.ConnectionCount(),
		host.window_system.close_request.ConnectionCount(), host.window_system.window_destroyed.ConnectionCount(),
		host.input_system.text.ConnectionCount(), host.log_system->listeners.ConnectionCount(),
		host.core_signals.renderer_created.ConnectionCount(), host.core_signals.renderer_destroyed.ConnectionCount(),
		host.core_signals.frame_end.ConnectionCount(), host.imgui_signals.context_changed.ConnectionCount(),
		host.imgui_signals.font_atlas_changed.ConnectionCount()};
}

class PluginHost : public ::testing::Test {
protected:
	qn_test::HostEnvironment host;
};

// Log lines with the time they were stamped with, in nanoseconds read back from the stamp.
struct StampedLines {
	static void output(const std::string &timestamp, const std::string &message, const std::string &, const std::string &,
		int32_t, bool) {
		int64_t parts[4] = {};
		if (std::sscanf(timestamp.c_str(), "%ld:%ld:%ld:%ld", &parts[0], &parts[1], &parts[2], &parts[3]) != 4)
			parts[0] = -1;
		const int64_t time = ((parts[0] * 1000 + parts[1]) * 1000 + parts[2]) * 1000 + parts[3];
		const std::lock_guard<std::mutex> lock(mutex);
		lines.emplace_back(message, time);
	}
	static int64_t time_of(const std::string &message) {
		const std::lock_guard<std::mutex> lock(mutex);
		for (const auto &[text, time] : lines)
			if (text == message)
				return time;
		return -1;
	}
	static inline std::mutex mutex;
	static inline std::vector<std::pair<std::string, int64_t>> lines;
};

// A plug-in logs through its own copy of the core, whose clock starts when the plug-in loads; its
// lines are stamped on the host's clock all the same, between the host's lines around them.
TEST_F(PluginHost, PluginLinesAreStampedOnTheHostsClock) {
	// The host has been running a while when the plug-in loads: its clock is well ahead.
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	host.log_system->SetOutput(&StampedLines::output);
	qn::log("host before");
	ASSERT_TRUE(qn::LoadPlugin(plugin_path("qn_test_plugin_a")));
	qn::log("host after");
	host.log_system->SetOutput(&LogCapture::output);

	const int64_t before = StampedLines::time_of("host before");
	const int64_t plugin = StampedLines::time_of("TestPluginA loading (host types: yes)");
	const int64_t after = StampedLines::time_of("host after");
	ASSERT_GE(before, 100000000);
	ASSERT_GE(plugin, 0);
	EXPECT_LE(before, plugin);
	EXPECT_LE(plugin, after);
}

TEST_F(PluginHost, LoadedPluginSharesTheHostCoreAndLeavesNothingBehind) {
	const std::string path = plugin_path("qn_test_plugin_a");
	ASSERT_TRUE(qn::LoadPlugin(path));
	auto lines = LogCapture::get().take();
	// The plug-in logs through the host's log system, and sees the host's type registry.
	EXPECT_TRUE(contains(lines, "TestPluginA loading (host types: yes)"));
	EXPECT_NE(host.log_system->GetTail().find("TestPluginA loading (host types: yes)"), std::string::npos);
	EXPECT_TRUE(contains(lines, " - Plugin TestPluginA [Test plug-in] version 1.0"));
	ASSERT_EQ(host.manager->GetLoaded().size(), 1u);
	EXPECT_EQ(host.manager->GetLoaded()[0]->path, path);

	// Its own copy of the core's log pointer was null until SetPluginContext, and is the host's
	// after it; the variable itself is the plug-in's own.
	auto factory = host.spare[0].find("TestPluginA.probe");
	ASSERT_NE(factory, host.spare[0].end());
	auto probe = std::static_pointer_cast<TestPluginProbe>(factory->second());
	ASSERT_TRUE(probe);
	EXPECT_NE(probe->log_system_variable, &qn::g_log_system);
	EXPECT_EQ(probe->log_system_before, nullptr);
	EXPECT_NE(probe->log_system_before, qn::g_log_system);
	EXPECT_EQ(probe->log_system_now, qn::g_log_system);
	EXPECT_EQ(probe->imgui_context, nullptr);
	// It reaches the host's simplified API object through the context.
	EXPECT_EQ(probe->plus_now, &host.plus);

	// Its copy of the UI library follows the host's current UI context.
	EXPECT_EQ(host.imgui_signals.context_changed.ConnectionCount(), 1u);
	ImGuiContext *ui = ImGui::CreateContext();
	host.imgui_signals.context_changed.Emit(ui);
	probe = std::static_pointer_cast<TestPluginProbe>(factory->second());
	EXPECT_EQ(probe->imgui_context, ui);
	probe.reset();

	// Its codec and provider serve the host.
	EXPECT_TRUE(host.audio_codecs.OpenAudioData("x.testaudio"));
	EXPECT_EQ(host.audio_codecs.GetAudioCodecExtensions(), "testaudio");
	auto pad = host.input_system.GetDevice("testpad.pad0");
	ASSERT_TRUE(pad);
	EXPECT_EQ(pad->GetType(), 3);
	host.input_system.UpdateDevices();
	pad.reset();

	qn::UnloadPlugins();
	lines = LogCapture::get().take();
	EXPECT_TRUE(contains(lines, "debug: Unloading plugin TestPluginA [Test plug-in]"));
	EXPECT_TRUE(contains(lines, "TestPluginA unloading"));
	EXPECT_TRUE(host.manager->GetLoaded().empty());
	// The codec it left, the device cached from its provider and its probe are gone with it.
	EXPECT_TRUE(host.audio_codecs.codecs.empty());
	EXPECT_TRUE(host.input_system.providers.empty());
	EXPECT_TRUE(host.input_system.cache.empty());
	EXPECT_TRUE(host.spare[0].empty());
	EXPECT_FALSE(module_loaded(path));
	host.input_system.UpdateDevices(); // would call into the unloaded module otherwise
	EXPECT_EQ(host.imgui_signals.context_changed.ConnectionCount(), 0u);
	host.imgui_signals.context_changed.Emit(nullptr);
	ImGui::DestroyContext(ui);
}

TEST_F(PluginHost, UnloadRemovesFactoriesComponentsCodecsAndListeners) {
	const auto signals_before = signal_counts(host);
	// Host entries of the same registries stay.
	host.renderer_factories["Host"] = []() { return std::shared_ptr<qn::Renderer>(); };
	host.window_system.window_focus.Connect([](const qn::Window &, bool) {});
	const auto signals_with_host = signal_counts(host);

	ASSERT_TRUE(qn::LoadPlugin(plugin_path("qn_test_plugin_b")));
	EXPECT_EQ(host.renderer_factories.count("TestPluginB.renderer"), 1u);
	ASSERT_EQ(host.component_registry.size(), 1u);
	EXPECT_EQ(host.component_registry.GetEntries()[0]->name, "TestPluginB.component");
	{
		// The host makes the plug-in's kind through the shared registry (and lets it go before
		// the plug-in's code does).
		const auto component = qn::CreateComponent("TestPluginB.component");
		ASSERT_TRUE(component);
		EXPECT_EQ(component->GetTypeName(), "TestPluginB.component");
		EXPECT_EQ(component->GetSharedPtr(), component);
	}
	EXPECT_EQ(host.picture_codecs.size(), 1u);
	EXPECT_EQ(host.gpu_callbacks.callbacks.size(), 1u);
	EXPECT_NE(signal_counts(host), signals_with_host);
	// The listeners run while the plug-in is loaded.
	host.input_system.text.Emit("a");
	bool allowed = false;
	host.window_system.close_request.Emit([&allowed](bool answer) { allowed = answer; }, qn::Window{});
	EXPECT_TRUE(allowed);
	host.core_signals.frame_end.Emit();
	// Its timers run on the host's timer thread, its call on the main-thread queue.
	LogCapture::get().take();
	host.timer.pass(1000000000);
	auto fired = LogCapture::get().take();
	EXPECT_TRUE(contains(fired, "TestPluginB timer"));
	EXPECT_TRUE(contains(fired, "TestPluginB periodic timer"));
	const size_t timers = host.timer.timer_count() + host.timer.periodic_timer_count();

	qn::UnloadPlugins();
	// Its periodic timer stays in place (indices handed out stay valid) but calls nothing of it.
	EXPECT_EQ(host.timer.timer_count() + host.timer.periodic_timer_count(), timers);
	host.timer.pass(1000000000);
	EXPECT_FALSE(contains_text(LogCapture::get().take(), "TestPluginB periodic timer"));
	EXPECT_EQ(host.renderer_factories.size(), 1u);
	EXPECT_EQ(host.renderer_factories.count("Host"), 1u);
	EXPECT_TRUE(host.component_registry.empty());
	// The swept kind makes nothing any more: its factory left with the plug-in.
	EXPECT_FALSE(qn::CreateComponent("TestPluginB.component"));
	EXPECT_FALSE(qn::GetComponentInfo("TestPluginB.component"));
	EXPECT_TRUE(host.picture_codecs.empty());
	EXPECT_TRUE(host.gpu_callbacks.callbacks.empty());
	EXPECT_EQ(signal_counts(host), signals_with_host);
	EXPECT_NE(signals_before, signals_with_host);
	EXPECT_FALSE(module_loaded(plugin_path("qn_test_plugin_b")));
}

TEST_F(PluginHost, FailedLoadRemovesWhatItRegisteredWithoutCallingUnload) {
	const auto signals_before = signal_counts(host);
	const std::string path = plugin_path("qn_test_plugin_fail");
	EXPECT_FALSE(qn::LoadPlugin(path));
	const auto lines = LogCapture::get().take();
	EXPECT_TRUE(contains(lines, "TestPluginFail loading (host types: yes)"));
	EXPECT_TRUE(contains(lines, "debug: Plugin failed while initializing ('" + path + "')"));
	EXPECT_FALSE(contains_text(lines, "TestPluginFail unloading"));
	EXPECT_FALSE(contains_text(lines, " - Plugin"));
	EXPECT_TRUE(host.manager->GetLoaded().empty());
	EXPECT_TRUE(host.renderer_factories.empty());
	EXPECT_TRUE(host.component_registry.empty());
	EXPECT_TRUE(host.picture_codecs.empty());
	EXPECT_TRUE(host.gpu_callbacks.callbacks.empty());
	EXPECT_EQ(signal_counts(host), signals_before);
	EXPECT_FALSE(module_loaded(path));
	host.timer.pass(2000000000);
	const auto after = LogCapture::get().take();
	EXPECT_FALSE(contains_text(after, "TestPluginFail"));
}

TEST_F(PluginHost, RefusesPluginsThatDoNotFit) {
	struct Case {
		const char *file;
		const char *message;
	} cases[] = {
		// api_version 2 with the host version and the flags wrong too: the first check decides.
		{"qn_test_plugin_api2", "Incompatible plugin API version ('%1')"},
		{"qn_test_plugin_host2", "Incompatible plugin host version ('%1')"},
		{"qn_test_plugin_env", "Incompatible plugin build environment ('%1')"},
		{"qn_test_plugin_nounload", "Plugin unload entry point missing ('%1')"},
		{"qn_test_plugin_nodesc", "Plugin description missing ('%1')"},
		{"qn_test_no_such_plugin", "Plugin shared library load error ('%1')"},
	};
	for (const Case &c : cases) {
		const std::string path = plugin_path(c.file);
		EXPECT_FALSE(qn::LoadPlugin(path)) << c.file;
		const auto lines = LogCapture::get().take();
		std::string expected = c.message;
		expected.replace(expected.find("%1"), 2, path);
		// Refusals are debug lines; a missing file adds the loader's own error line.
		EXPECT_TRUE(contains(lines, "debug: " + expected)) << c.file;
		EXPECT_EQ(contains_text(lines, "error: LoadSharedLibrary('" + path + "') failed"),
			std::string(c.file) == "qn_test_no_such_plugin")
			<< c.file;
		EXPECT_FALSE(contains_text(lines, "loading (host types")) << c.file; // PluginLoad never ran
		EXPECT_TRUE(host.manager->GetLoaded().empty()) << c.file;
		EXPECT_FALSE(module_loaded(path)) << c.file;
	}
}

TEST_F(PluginHost, BlacklistPatternsMatchTheWholePath) {
	const std::string path = plugin_path("qn_test_plugin_a");
	host.manager->AddPluginBlacklist({plugin_dir, "qn_test_plugin_a.so", "*plugin_b*"});
	host.manager->AddPluginBlacklist({path});
	EXPECT_EQ(host.manager->blacklist.size(), 4u);

	// Neither the folder nor the bare name matches the full path; the full path does.
	EXPECT_FALSE(qn::LoadPlugin(path));
	auto lines = LogCapture::get().take();
	EXPECT_TRUE(contains(lines, "debug: Ignoring blacklisted plugin ('" + path + "') (matched against '" + path + "')"));
	EXPECT_EQ(lines.size(), 1u);
	EXPECT_FALSE(module_loaded(path));

	// In a scan the bare name is what is matched.
	EXPECT_EQ(qn::LoadPluginsFromFolder(plugin_dir), 0u);
	lines = LogCapture::get().take();
	EXPECT_TRUE(contains(lines,
		"debug: Ignoring blacklisted plugin ('qn_test_plugin_a.so') (matched against 'qn_test_plugin_a.so')"));
	EXPECT_TRUE(contains(lines,
		"debug: Ignoring blacklisted plugin ('qn_test_plugin_b.so') (matched against '*plugin_b*')"));
	EXPECT_TRUE(contains(lines, "0 plugin(s) loaded"));
}

TEST_F(PluginHost, ScanningAFolderTwiceLoadsNothingTheSecondTime) {
	EXPECT_EQ(qn::LoadPluginsFromFolder(plugin_dir + "/./"), 2u);
	auto lines = LogCapture::get().take();
	ASSERT_FALSE(lines.empty());
	EXPECT_EQ(lines.front(), "Scanning for plugin in '" + plugin_dir + "/'...");
	EXPECT_EQ(lines.back(), "2 plugin(s) loaded");
	EXPECT_TRUE(contains(lines, " - Plugin TestPluginA [Test plug-in] version 1.0"));
	EXPECT_TRUE(contains(lines, " - Plugin TestPluginB [Test plug-in] version 1.0"));
	// The bare file names are what is loaded and refused.
	EXPECT_TRUE(contains(lines, "debug: Incompatible plugin API version ('qn_test_plugin_api2.so')"));
	EXPECT_TRUE(contains(lines, "debug: Plugin failed while initializing ('qn_test_plugin_fail.so')"));
	ASSERT_EQ(host.manager->GetLoaded().size(), 2u);
	const size_t codecs = host.audio_codecs.codecs.size();

	EXPECT_EQ(qn::LoadPluginsFromFolder(plugin_dir), 0u);
	lines = LogCapture::get().take();
	EXPECT_TRUE(contains(lines, "debug: Plugin already loaded ('qn_test_plugin_a.so')"));
	EXPECT_TRUE(contains(lines, "debug: Plugin already loaded ('qn_test_plugin_b.so')"));
	EXPECT_EQ(lines.back(), "0 plugin(s) loaded");
	// The refused second load released only its own reference: the first load still works.
	EXPECT_EQ(host.manager->GetLoaded().size(), 2u);
	EXPECT_EQ(host.audio_codecs.codecs.size(), codecs);
	EXPECT_TRUE(host.audio_codecs.OpenAudioData("y.testaudio"));
	EXPECT_TRUE(module_loaded(plugin_path("qn_test_plugin_a")));

	// Unloading goes in load order.
	const std::string first = host.manager->GetLoaded()[0]->description.name;
	const std::string second = host.manager->GetLoaded()[1]->description.name;
	qn::UnloadPlugins();
	lines = LogCapture::get().take();
	const long first_at = index_of(lines, "debug: Unloading plugin " + first + " [Test plug-in]");
	const long second_at = index_of(lines, "debug: Unloading plugin " + second + " [Test plug-in]");
	EXPECT_GE(first_at, 0);
	EXPECT_GT(second_at, first_at);
	EXPECT_FALSE(module_loaded(plugin_path("qn_test_plugin_a")));
	EXPECT_FALSE(module_loaded(plugin_path("qn_test_plugin_b")));
}

TEST_F(PluginHost, LoadsFromEveryDefaultFolder) {
	host.manager->folders = {plugin_dir};
	EXPECT_EQ(qn::LoadPlugins(), 2u);
	auto lines = LogCapture::get().take();
	ASSERT_GE(lines.size(), 4u);
	EXPECT_EQ(lines[0], "Load plugins from 1 default paths");
	EXPECT_EQ(lines[1], "Scanning for plugin in '" + plugin_dir + "/'...");
	EXPECT_EQ(lines[lines.size() - 2], "2 plugin(s) loaded");
	EXPECT_EQ(lines.back(), "2 plugin(s) loaded");
	qn::UnloadPlugins();
	LogCapture::get().take();

	// A missing folder yields 0 after the scanning and count lines.
	host.manager->folders = {plugin_dir + "/missing", plugin_dir + "/also_missing"};
	EXPECT_EQ(qn::LoadPlugins(), 0u);
	lines = LogCapture::get().take();
	const std::vector<std::string> expected = {"Load plugins from 2 default paths",
		"Scanning for plugin in '" + plugin_dir + "/missing/'...", "0 plugin(s) loaded",
		"Scanning for plugin in '" + plugin_dir + "/also_missing/'...", "0 plugin(s) loaded", "0 plugin(s) loaded"};
	EXPECT_EQ(lines, expected);
}

TEST_F(PluginHost, LoadingTheSameFileTwiceKeepsTheFirst) {
	const std::string path = plugin_path("qn_test_plugin_a");
	ASSERT_TRUE(qn::LoadPlugin(path));
	LogCapture::get().take();
	EXPECT_FALSE(qn::LoadPlugin(path));
	EXPECT_EQ(LogCapture::get().take(), std::vector<std::string>{"debug: Plugin already loaded ('" + path + "')"});
	EXPECT_EQ(host.manager->GetLoaded().size(), 1u);
	EXPECT_EQ(host.audio_codecs.codecs.size(), 1u);
	EXPECT_EQ(host.input_system.providers.size(), 1u);
	EXPECT_TRUE(module_loaded(path));
}

TEST(PluginHostFunctions, DoNothingWithoutAManager) {
	ASSERT_EQ(qn::g_plugin_manager, nullptr);
	qn::AddPluginBlacklist({"*"});
	EXPECT_FALSE(qn::LoadPlugin(qn_test::plugin_path("qn_test_plugin_a")));
	EXPECT_EQ(qn::LoadPluginsFromFolder(qn_test::plugin_dir), 0u);
	EXPECT_EQ(qn::LoadPlugins(), 0u);
	qn::UnloadPlugins();
	EXPECT_FALSE(module_loaded(qn_test::plugin_path("qn_test_plugin_a")));
}

} // namespace
