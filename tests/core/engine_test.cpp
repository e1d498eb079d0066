/*
 * Tests engine start-up and shut-down as a host program would run them, then some of the listeners
 * on their own. The EngineThreads tests call qn::Init and qn::Uninit for real, check singletons,
 * connections, plug-ins and worker threads, and free the singletons afterwards so that the next
 * test starts from nothing. The singletons table is the expected start-up order, against which the
 * records of the step observer are compared. The EngineListeners tests skip start-up and point the
 * engine's globals at objects the fixture owns.
 */
#include "core/engine.h"

#include "core/core_archive.h"
#include "debug_ui/imgui_integration.h"
#include "debug_ui/plus.h"
#include "engine/render/render_system.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/renderer_registry.h"
#include "engine/shader/shader_types.h"
#include "foundation/call_queue.h"
#include "foundation/core_signals.h"
#include "foundation/future_call_task.h"
#include "foundation/log.h"
#include "foundation/profiler.h"
#include "foundation/task_system.h"
#include "foundation/thread.h"
#include "foundation/timer_thread.h"
#include "foundation/version.h"
#include "picture/picture_codec.h"
#include "platform/crash/assert.h"
#include "platform/audio/audio_codec.h"
#include "files/file_system.h"
#include "platform/input/input_system.h"
#include "files/path.h"
#include "core/plugin_manager.h"
#include "platform/window/window_system.h"
#include "reflection/type_registry.h"
#include "scene/graph/component.h"
#include "scene/graph/component_registry.h"
#include "tests/core/plugin_test_support.h"

#include "tests/support/log_capture.h"
#include "tests/support/recording_renderer.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using qn_test::capture_stdout;

// Splits at newlines without keeping them. Empty lines inside the text are kept, but a final
// newline starts no extra line: "a\n\nb\n" gives "a", "" and "b", and an empty text gives no
// lines.
std::vector<std::string> split_lines(const std::string &text) {
	std::vector<std::string> lines;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		lines.push_back(text.substr(start, end - start));
		start = end + 1;
	}
	return lines;
}

// The singletons in the order start-up makes them, with the step that makes each.
struct Singleton {
	const char *step;
	bool (*exists)();
};
const Singleton singletons[] = {
	{"PluginManager", [] { return qn::g_plugin_manager != nullptr; }},
	// No pointer: the queue is made on first use; start-up records the main thread.
	{"MainThreadQueue", [] { return qn::MainThreadQueue::IsMainThread(); }},
	{"CoreSignals", [] { return qn::g_core_signals != nullptr; }},
	{"WindowSystem", [] { return qn::g_window_system != nullptr; }},
	{"Plus", [] { return qn::g_plus != nullptr; }},
	{"Profiler", [] { return qn::g_profiler != nullptr; }},
	{"ImGuiSignals", [] { return qn::g_imgui_signals != nullptr; }},
	{"GpuResourceCallbacks", [] { return qn::g_gpu_resource_callbacks != nullptr; }},
	{"timer_thread", [] { return qn::g_timer_thread != nullptr; }},
	{"LogSystem", [] { return qn::g_log_system != nullptr; }},
	{"FileSystem", [] { return qn::g_file_system != nullptr; }},
	{"task_system", [] { return qn::g_task_system != nullptr; }},
	{"InputSystem", [] { return qn::g_input_system != nullptr; }},
	{"AudioCodecRegistry", [] { return qn::g_audio_codecs != nullptr; }},
	{"PictureCodecList", [] { return qn::g_picture_codecs != nullptr; }},
	{"TypeRegistry", [] { return qn::g_type_registry != nullptr; }},
	{"FactoryMaps", [] {
		 // One step makes all five maps, so it counts as done once each of them exists.
		 return qn::g_spare_factories_a && qn::g_spare_factories_b && qn::g_spare_factories_c &&
			 qn::g_spare_factories_d && qn::g_renderer_factories;
	 }},
	{"ComponentRegistry", [] { return qn::g_component_registry != nullptr; }},
};
constexpr size_t singleton_count = sizeof(singletons) / sizeof(singletons[0]);

// Which singletons exist, one flag each.
std::vector<bool> existing() {
	std::vector<bool> flags;
	for (const auto &s : singletons)
		flags.push_back(s.exists());
	return flags;
}

// The observer is a plain function pointer and cannot capture, so its records live here; SetUp
// clears them. Entry i of both vectors belongs to the same step.
std::vector<std::string> observed_steps;
std::vector<std::vector<bool>> observed_existing;

// Start-up calls this once a step's singleton exists, so the flags taken here include that step's
// own.
void observe_step(const char *step) {
	observed_steps.push_back(step);
	observed_existing.push_back(existing());
}

// Frees what start-up made, so that every test starts from nothing (the engine itself never
// frees its singletons).
void free_engine_singletons() {
	// Each pointer is cleared after the delete, since existing() judges by the pointers and the
	// next test expects to find none. Deleting a null pointer does nothing, so this also works
	// when Init never ran or the singletons are already freed.
	delete qn::g_plugin_manager;
	qn::g_plugin_manager = nullptr;
	delete qn::g_core_signals;
	qn::g_core_signals = nullptr;
	delete qn::g_window_system;
	qn::g_window_system = nullptr;
	delete qn::g_plus;
	qn::g_plus = nullptr;
	delete qn::g_profiler;
	qn::g_profiler = nullptr;
	delete qn::g_imgui_signals;
	qn::g_imgui_signals = nullptr;
	delete qn::g_gpu_resource_callbacks;
	qn::g_gpu_resource_callbacks = nullptr;
	delete qn::g_log_system;
	qn::g_log_system = nullptr;
	delete qn::g_timer_thread;
	qn::g_timer_thread = nullptr;
	delete qn::g_file_system;
	qn::g_file_system = nullptr;
	delete qn::g_task_system;
	qn::g_task_system = nullptr;
	delete qn::g_input_system;
	qn::g_input_system = nullptr;
	delete qn::g_audio_codecs;
	qn::g_audio_codecs = nullptr;
	delete qn::g_picture_codecs;
	qn::g_picture_codecs = nullptr;
	delete qn::g_type_registry;
	qn::g_type_registry = nullptr;
	for (auto **map : {&qn::g_spare_factories_a, &qn::g_spare_factories_b, &qn::g_spare_factories_c,
			 &qn::g_spare_factories_d}) {
		delete *map;
		*map = nullptr;
	}
	delete qn::g_renderer_factories;
	qn::g_renderer_factories = nullptr;
	delete qn::g_component_registry;
	qn::g_component_registry = nullptr;
	qn::SetSharedLibraryFolder("");
}

// A render system whose release records the thread it ran on.
struct RecordingRenderSystem : qn::RenderSystem {
	// Stores the name of the calling thread so that a test can tell a worker from the main thread;
	// the count shows that the release ran once and not twice.
	void Free() override {
		thread_name = qn::GetThreadName(qn::GetCurrentThreadId());
		++frees;
	}
	std::string thread_name;
	int frees = 0;
};

class EngineThreads : public ::testing::Test {
protected:
	void SetUp() override {
		// A value inherited from the shell would add a plug-in folder and break the folder checks.
		unsetenv("QUENOR_PLUGINS_PATH");
		observed_steps.clear();
		observed_existing.clear();
	}
	void TearDown() override {
		qn::g_init_step_observer = nullptr;
		qn::g_render_system = nullptr;
		free_engine_singletons();
		unsetenv("QUENOR_PLUGINS_PATH");
	}
};

// Which singletons exist at the moment, by the step that makes them; the main-thread queue is
// left out (it outlives every start-up).
std::vector<std::string> existing_names(const std::vector<bool> &flags) {
	std::vector<std::string> names;
	for (size_t i = 0; i < singleton_count; ++i)
		if (flags[i] && std::string(singletons[i].step) != "MainThreadQueue")
			names.push_back(singletons[i].step);
	return names;
}

// The step itself is included. names_up_to(2) gives PluginManager and CoreSignals: entry 1, the
// main-thread queue, is skipped, so steps 0 and 1 give the same list.
std::vector<std::string> names_up_to(size_t step) {
	std::vector<std::string> names;
	for (size_t i = 0; i <= step; ++i)
		if (std::string(singletons[i].step) != "MainThreadQueue")
			names.push_back(singletons[i].step);
	return names;
}

std::string log_tail() { return qn::g_log_system ? qn::g_log_system->GetTail() : std::string(); }

TEST_F(EngineThreads, InitMakesEverySingletonInOrderAndUninitStopsTheThreads) {
	// A singleton left by an earlier test would show up in each record below, so the test stops
	// here if there is one.
	ASSERT_TRUE(existing_names(existing()).empty());
	qn::g_init_step_observer = &observe_step;
	int ready = 0;
	std::vector<std::string> at_ready;
	// CoreReady is global and outlives the test, while the listener refers to locals, so it is
	// disconnected right after Init. The names taken inside show which singletons exist when the
	// signal comes.
	const qn::ConnectionId ready_id = qn::CoreReady.Connect([&] {
		++ready;
		at_ready = existing_names(existing());
	});

	const std::string printed = capture_stdout([] { qn::Init(qn_test::plugin_dir + "/host_program"); });
	qn::CoreReady.Disconnect(ready_id);

	// Each step made exactly its own singleton, in the start-up order.
	ASSERT_EQ(observed_steps.size(), singleton_count);
	// A singleton made too early or too late fails here at the step where the two lists first
	// differ.
	for (size_t i = 0; i < singleton_count; ++i) {
		EXPECT_EQ(observed_steps[i], singletons[i].step);
		EXPECT_EQ(existing_names(observed_existing[i]), names_up_to(i)) << "after step " << singletons[i].step;
	}
	EXPECT_EQ(ready, 1);
	EXPECT_EQ(at_ready, names_up_to(singleton_count - 1));
	EXPECT_TRUE(qn::MainThreadQueue::IsMainThread());
	EXPECT_EQ(qn::GetThreadName(qn::GetCurrentThreadId()), "Main");

	// Standard output: the banner, always printed (empty level); the window system's error when
	// there is no display is the only other line allowed.
	const std::regex banner(R"(^\([0-9]+:[0-9]{3}:[0-9]{3}:[0-9]{3}\) Quenor core (\S+) \(build ([0-9a-f]{40}) ([A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}) ([0-9]{2}:[0-9]{2}:[0-9]{2})\)$)");
	int banners = 0;
	for (const std::string &line : split_lines(printed)) {
		std::smatch match;
		// The whole line must match. Group 1 is the version and group 2 the 40-digit build hash,
		// both compared with what the engine reports; the date and time in groups 3 and 4 are
		// checked for form only.
		if (std::regex_match(line, match, banner)) {
			++banners;
			EXPECT_EQ(match[1].str(), qn::engine_version());
			EXPECT_EQ(match[2].str(), qn::engine_build_sha());
		} else {
			EXPECT_NE(line.find("error: Failed to open the X display"), std::string::npos) << line;
		}
	}
	EXPECT_EQ(banners, 1) << printed;
	// rfind with position 0 can match only at the very start, so this tests a prefix.
	EXPECT_EQ(log_tail().rfind("Quenor core ", 0), 0u) << "the banner is the log system's first message";
	EXPECT_GE(qn::g_log_system->GetFlushTimer(), 0);
	EXPECT_TRUE(qn::g_timer_thread->is_running());

	// State after start-up.
	EXPECT_EQ(qn::GetPluginFolder(), qn_test::plugin_dir + "/");
	EXPECT_EQ(qn::g_plugin_manager->folders, std::vector<std::string>{qn_test::plugin_dir + "/"});
	EXPECT_TRUE(qn::g_plugin_manager->loaded.empty());
	// Init makes the task system without workers; starting them is left to the host, as done
	// below.
	EXPECT_EQ(qn::g_task_system->worker_count.load(), 0u);
	EXPECT_EQ(qn::g_timer_thread->get_pass_period(), 5);
	for (const char *name : {"Int", "FloatVector", "Vector3", "Matrix4", "RotationOrder", "ShaderType",
			 "TextureUV", "TextureFilter", "TextureUnitConfig", "Renderer", "qn::Texture", "std::shared_ptr<GpuShader>"})
		EXPECT_NE(qn::g_type_registry->FindType(name), nullptr) << name;
	EXPECT_TRUE(qn::g_type_registry->FindType("std::shared_ptr<Texture>")->serializer);
	// A renderer that opens with nothing on "@core/" mounts the embedded archive through this.
	EXPECT_EQ(qn::g_core_resource_mounter, &qn::MountCoreResources);
	EXPECT_EQ(qn::ShaderTypeFromName("texShadow"), qn::ShaderType::texShadow);
	EXPECT_NE(qn::g_core_signals->last_frame_end.load(), 0);
	{
		// The frame times are steady-clock readings (as qn::EndFrame stores them).
		const int64_t steady = std::chrono::duration_cast<std::chrono::nanoseconds>(
			std::chrono::steady_clock::now().time_since_epoch()).count();
		// The two bounds place the reading between 600 seconds ago and now. The product is 6e11
		// nanoseconds, beyond 32 bits, hence the int64_t.
		EXPECT_LE(qn::GetLastFrameEnd(), steady);
		EXPECT_GT(qn::GetLastFrameEnd(), steady - int64_t(600) * 1000000000);
	}
	// The input devices' update and the engine debugger's windows.
	EXPECT_EQ(qn::g_core_signals->frame_end.ConnectionCount(), 2u);
	EXPECT_EQ(qn::g_core_signals->renderer_created.ConnectionCount(), 1u);
	EXPECT_EQ(qn::g_core_signals->renderer_destroyed.ConnectionCount(), 1u);
	EXPECT_EQ(qn::g_window_system->window_focus.ConnectionCount(), 1u);
	EXPECT_EQ(qn::g_assertion_handler, &qn::ReportAssertionFailure);
	EXPECT_TRUE(qn::g_input_system->devices.count("keyboard"));
	EXPECT_TRUE(qn::g_input_system->devices.count("mouse"));

	// The host starts the workers and runs tasks.
	ASSERT_TRUE(qn::g_task_system->startup(2));
	std::atomic<int> ran{0};
	std::vector<std::future<void>> futures;
	for (int8_t affinity : {int8_t(-1), int8_t(0), int8_t(1), int8_t(-1)})
		futures.push_back(qn::run_async(*qn::g_task_system, [&ran] { ++ran; }, affinity, 0));
	for (auto &f : futures)
		f.get();
	EXPECT_EQ(ran.load(), 4);

	// A frame's end updates the devices through the start-up connection.
	qn::g_input_system->GetDevice("keyboard");
	// The keyboard is looked up first because a device that nobody has asked for is not updated,
	// as the window focus test below shows.
	qn::g_core_signals->frame_end.Emit();

	// This listener is never disconnected here, so the count of 0 after Uninit shows that
	// shut-down drops listeners added by others.
	qn::g_log_system->listeners.Connect([](const std::vector<qn::LogEntry> &) {});
	RecordingRenderSystem render_system;
	const qn_test::ScopedGlobal render_system_swap(qn::g_render_system, &render_system);
	qn::Uninit();

	EXPECT_EQ(render_system.frees, 1);
	// Shut-down hands the release to worker 0 instead of running it on the calling thread, which
	// is named Main.
	EXPECT_EQ(render_system.thread_name, "Task worker #0");
	const std::string tail = log_tail();
	EXPECT_NE(tail.find("\nqn::Uninit\n"), std::string::npos);
	EXPECT_FALSE(qn::g_timer_thread->is_running());
	EXPECT_EQ(qn::g_log_system->listeners.ConnectionCount(), 0u); // no more flushes
	EXPECT_EQ(qn::g_core_signals->frame_end.ConnectionCount(), 0u);
	EXPECT_EQ(qn::g_core_signals->renderer_created.ConnectionCount(), 0u);
	EXPECT_EQ(qn::g_core_signals->renderer_destroyed.ConnectionCount(), 0u);
	EXPECT_EQ(qn::g_window_system->window_focus.ConnectionCount(), 0u);
	// The singletons stay readable, and work still runs (inline, without workers).
	EXPECT_EQ(existing_names(existing()), names_up_to(singleton_count - 1));
	// A zero wait finds the future ready only if the task has already finished, here inside
	// run_async itself.
	EXPECT_EQ(qn::run_async(*qn::g_task_system, [&ran] { ++ran; }, -1, 0).wait_for(std::chrono::seconds(0)),
		std::future_status::ready);
}

TEST_F(EngineThreads, PluginsLoadedAfterInitShareItAndLeaveWithUninit) {
	capture_stdout([] { qn::Init(qn_test::plugin_dir + "/host_program"); });
	qn::g_type_registry->GetType("TestHostMarker");
	ASSERT_TRUE(qn::g_task_system->startup(0));
	const std::string printed = capture_stdout([] { EXPECT_EQ(qn::LoadPlugins(), 2u); });
	// Plug-in lines and the scan lines are printed whatever the mask (empty level).
	EXPECT_NE(printed.find(") Load plugins from 1 default paths\n"), std::string::npos) << printed;
	EXPECT_NE(printed.find(")  - Plugin TestPluginA [Test plug-in] version 1.0\n"), std::string::npos) << printed;
	EXPECT_NE(printed.find(") TestPluginB loading (host types: yes)\n"), std::string::npos) << printed;
	EXPECT_EQ(qn::g_audio_codecs->codecs.size(), 1u);
	// Two connections come from start-up, the third from a plug-in.
	EXPECT_EQ(qn::g_core_signals->frame_end.ConnectionCount(), 3u);

	// Plug-in code runs on the workers while they are loaded.
	std::vector<std::future<bool>> opened;
	for (int i = 0; i < 8; ++i) {
		// The one codec in the list comes from a plug-in, so each task runs plug-in code, and the
		// eight may overlap on the workers.
		opened.push_back(qn::run_async(
			*qn::g_task_system, std::function<bool()>([] { return bool(qn::g_audio_codecs->OpenAudioData("a.testaudio")); }),
			nullptr, -1, 0));
	}
	for (auto &f : opened)
		EXPECT_TRUE(f.get());
	qn::g_core_signals->frame_end.Emit();

	qn::Uninit();
	// Whatever the plug-ins registered has to be gone with them: a codec, factory or connection
	// left behind would point into code that is no longer mapped.
	EXPECT_TRUE(qn::g_plugin_manager->loaded.empty());
	EXPECT_TRUE(qn::g_audio_codecs->codecs.empty());
	EXPECT_TRUE(qn::g_renderer_factories->empty());
	EXPECT_EQ(qn::g_core_signals->frame_end.ConnectionCount(), 0u);
	EXPECT_EQ(qn::g_imgui_signals->context_changed.ConnectionCount(), 0u);
	// An empty list of loaded plug-ins is not enough; these ask whether the libraries themselves
	// have left the process.
	EXPECT_FALSE(qn_test::module_loaded(qn_test::plugin_path("qn_test_plugin_a")));
	EXPECT_FALSE(qn_test::module_loaded(qn_test::plugin_path("qn_test_plugin_b")));
	const std::string tail = log_tail();
	EXPECT_LT(tail.find("\nqn::Uninit\n"), tail.find("\nUnloading plugin TestPluginA [Test plug-in]\n"));
}

TEST_F(EngineThreads, UninitWaitsForTheRenderThreadsQueueBeforeTheRelease) {
	capture_stdout([] { qn::Init(""); });
	ASSERT_TRUE(qn::g_task_system->startup(2));
	// Worker 0 has a queue of its own work when shut-down posts the release behind it.
	std::atomic<bool> release{false};
	std::atomic<int> done{0};
	// Keeps worker 0 busy until the flag is set, so the 16 tasks below and later the render
	// system's release queue up behind it.
	qn::run_detached([&] {
		while (!release.load())
			std::this_thread::yield();
		++done;
	}, 0, 0);
	for (int i = 0; i < 16; ++i)
		qn::run_detached([&] { ++done; }, 0, 0);

	RecordingRenderSystem render_system;
	const qn_test::ScopedGlobal render_system_swap(qn::g_render_system, &render_system);
	// Uninit blocks this thread, so another one has to set the flag. The 20 ms give Uninit time to
	// post the release while worker 0 is still held.
	std::thread releaser([&] {
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		release.store(true);
	});
	qn::Uninit();
	releaser.join();
	EXPECT_EQ(render_system.frees, 1);
	EXPECT_EQ(render_system.thread_name, "Task worker #0");
	// One held task and 16 queued ones: shut-down let the queue finish and dropped none of it.
	EXPECT_EQ(done.load(), 17);
}

TEST_F(EngineThreads, InitRegistersTheCoreKindsThenThePostProcessesThenThePhysicsKinds) {
	capture_stdout([] { qn::Init(""); });
	std::vector<std::string> names;
	for (const auto &info : qn::g_component_registry->GetEntries())
		names.push_back(info->name);
	// 12 core kinds, 7 post-processes and 8 physics kinds, 27 in all. The order is compared too,
	// so a newly registered kind must be added here at the same place.
	const std::vector<std::string> expected = {"Environment", "Transform", "Light", "Camera", "Object", "Terrain",
		"Decorator", "Instance", "LogicScript", "RenderScript", "Navigation", "Metadata", "SharpenPostProcess",
		"RadialBlurPostProcess", "ChromaticDispersionPostProcess", "HSLPostProcess", "MotionBlurPostProcess",
		"SAOPostProcess", "BloomPostProcess", "RigidBody", "BoxCollision", "CapsuleCollision", "SphereCollision",
		"ConvexCollision", "MeshCollision", "SphericalJoint", "D6Joint"};
	EXPECT_EQ(names, expected);
	// Each kind makes a component of its own registered class.
	for (const std::string &name : expected) {
		const auto component = qn::CreateComponent(name);
		ASSERT_TRUE(component) << name;
		EXPECT_EQ(component->GetTypeName(), name);
		EXPECT_NE(qn::g_type_registry->FindType(name), nullptr) << name;
	}
	qn::Uninit();
}

TEST_F(EngineThreads, DefaultPluginFoldersFollowTheEnvironment) {
	// Unset and empty differ: unset adds no folder, while an empty value adds one empty entry. The
	// odd path is expected exactly as it was set, neither cleaned nor split.
	struct Case {
		const char *value; // null: unset
		std::vector<std::string> extra;
	} cases[] = {
		{nullptr, {}},
		{"some/../odd plugins\\path", {"some/../odd plugins\\path"}},
		{"", {""}},
	};
	for (const Case &c : cases) {
		if (c.value)
			setenv("QUENOR_PLUGINS_PATH", c.value, 1);
		else
			unsetenv("QUENOR_PLUGINS_PATH");
		capture_stdout([] { qn::Init("/opt/quenor/bin/host"); });
		std::vector<std::string> expected = {"/opt/quenor/bin/"};
		expected.insert(expected.end(), c.extra.begin(), c.extra.end());
		EXPECT_EQ(qn::g_plugin_manager->folders, expected);
		qn::Uninit();
		// TearDown runs once per test, not per case, so the singletons are freed here to let the
		// next Init start from nothing.
		free_engine_singletons();
	}
}

// The path names the host program, and its folder is what remains once the last part is cut.
// Relative paths start at the current folder, repeated slashes and dot parts are removed
// (/app//bin/./x/../host gives /app/bin/), and the drive letter becomes lower case. No start-up is
// needed for this.
TEST(Engine, PluginFolderIsTheCleanedFolderOfThePath) {
	const std::string cwd = qn::GetCurrentFolder();
	ASSERT_FALSE(cwd.empty());
	const struct {
		std::string path, folder;
	} cases[] = {
		{"", cwd + "/"},
		{"/app/bin/host", "/app/bin/"},
		{"/app//bin/./x/../host", "/app/bin/"},
		{"C:/app/bin/host.exe", "c:/app/bin/"},
		{"bin/host", cwd + "/bin/"},
		{"./bin/../host", cwd + "/"},
		{"host", cwd + "/"},
	};
	for (const auto &c : cases) {
		qn::SetPluginFolder(c.path);
		EXPECT_EQ(qn::GetPluginFolder(), c.folder) << c.path;
	}
}

// A device that counts its updates.
struct CountingDevice : qn::InputDevice {
	int32_t GetType() override { return 1; }
	void Update() override { ++updates; }
	int updates = 0;
};

using TestRenderer = qn_test::RecordingRenderer;

class EngineListeners : public ::testing::Test {
protected:
	void SetUp() override {
		// Log output goes to a capture shared between tests; taking its lines at the end of SetUp
		// drops what earlier ones left.
		log_system.SetOutput(&qn_test::LogCapture::output);
		qn::g_log_system = &log_system;
		qn::g_input_system = &input;
		qn::g_core_signals = &signals;
		qn_test::LogCapture::get().take();
	}
	void TearDown() override {
		// The members die after TearDown, so the globals must stop pointing at them first.
		qn::g_log_system = nullptr;
		qn::g_input_system = nullptr;
		qn::g_core_signals = nullptr;
		qn_test::LogCapture::get().take();
	}
	qn::LogSystem log_system;
	qn::InputSystem input;
	qn::CoreSignals signals;
};

TEST_F(EngineListeners, WindowFocusIsLoggedAndUpdatesTheLookedUpDevices) {
	auto device = std::make_shared<CountingDevice>();
	input.RegisterDevice("counter", device);
	// An event before the lookup is logged but updates nothing; GetDevice is what puts the device
	// among those updated.
	qn::OnWindowFocus(qn::Window{}, true);
	EXPECT_EQ(device->updates, 0); // not looked up yet
	input.GetDevice("counter");
	qn::OnWindowFocus(qn::Window{0x2a, 0}, false);
	EXPECT_EQ(device->updates, 1);
	// A zero handle is printed as 0 without the 0x prefix, and focus_in as 1 or 0.
	const auto lines = qn_test::LogCapture::get().take();
	const std::vector<std::string> expected = {
		"debug: OnWindowFocus(handle: 0) focus_in: 1", "debug: OnWindowFocus(handle: 0x2a) focus_in: 0"};
	EXPECT_EQ(lines, expected);
}

TEST_F(EngineListeners, UiFollowsOneRendererAtATime) {
	// The fixture's signals start without listeners. With these two connected, making or
	// destroying a renderer below attaches or detaches the UI.
	signals.renderer_created.Connect(&qn::ImGuiInstall);
	signals.renderer_destroyed.Connect(&qn::ImGuiUninstall);
	auto counts = [](const qn::Renderer &r) {
		return std::vector<size_t>{r.opened.ConnectionCount(), r.closed.ConnectionCount(),
			r.output_surface_destroyed.ConnectionCount(), r.present.ConnectionCount()};
	};
	const std::vector<size_t> hooked(4, 1), bare(4, 0);
	{
		auto first = std::make_unique<TestRenderer>();
		EXPECT_EQ(counts(*first), hooked);
		EXPECT_EQ(input.text.ConnectionCount(), 1u);
		{
			// A second renderer gets no hooks; destroying it clears the flag and the text
			// listener, while the first keeps its four hooks.
			TestRenderer second;
			EXPECT_EQ(counts(second), bare);
		}
		EXPECT_EQ(input.text.ConnectionCount(), 0u);
		EXPECT_EQ(counts(*first), hooked);
		// With the flag clear the next renderer is attached.
		TestRenderer third;
		// The third renderer is attached although the first still lives with its hooks: only the
		// flag decides.
		EXPECT_EQ(counts(third), hooked);
		EXPECT_EQ(input.text.ConnectionCount(), 1u);
		input.text.Emit("x"); // no UI context: nothing to append to
	}
	// The block ends by destroying third and then first, in reverse order of their making, and the
	// text listener is gone afterwards.
	EXPECT_EQ(input.text.ConnectionCount(), 0u);
	TestRenderer fourth;
	EXPECT_EQ(counts(fourth), hooked);
	// Called directly and not through the signal, so the renderer is still alive and its counts
	// can be read once the hooks are gone.
	qn::ImGuiUninstall(fourth);
	EXPECT_EQ(counts(fourth), bare);
	qn::ImGuiUninstall(fourth); // already detached: nothing happens
	EXPECT_EQ(input.text.ConnectionCount(), 0u);
}

} // namespace
