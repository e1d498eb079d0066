/*
 * Brings the engine core up and takes it down again. Init creates the process-wide objects behind
 * the g_ pointers in sequence, fills the type and component registries, connects handlers to core
 * and window signals, and emits CoreReady last. Uninit frees the render system on a task worker,
 * unloads plugins, shuts down the log, timer and task systems, and removes the connections whose
 * ids Init kept. Two of those connections, frame end and window focus, drive the input device
 * updates.
 */
#include "core/engine.h"

#include "core/core_archive.h"
#include "debug_ui/engine_debugger.h"
#include "debug_ui/imgui_integration.h"
#include "debug_ui/plus.h"
#include "engine/assets/geometry_reflection.h"
#include "engine/render/render_system.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/renderer_registry.h"
#include "foundation/call_queue.h"
#include "foundation/core_signals.h"
#include "foundation/format.h"
#include "foundation/future_call_task.h"
#include "foundation/log.h"
#include "foundation/profiler.h"
#include "foundation/task_system.h"
#include "foundation/thread.h"
#include "foundation/time.h"
#include "foundation/timer_thread.h"
#include "foundation/version.h"
#include "picture/picture_codec.h"
#include "platform/audio/audio_codec.h"
#include "platform/crash/crash_report.h"
#include "files/file_system.h"
#include "platform/input/input_system.h"
#include "files/path.h"
#include "platform/services/platform_services.h"
#include "core/plugin_manager.h"
#include "platform/window/window_system.h"
#include "reflection/basic_types.h"
#include "reflection/math_types.h"
#include "reflection/type_registry.h"
#include "scene/graph/component_registry.h"
#include "scene/graph/scene_render_hooks.h"
#include "scene/physics/physics_components.h"
#include "scene/components/post_process_components.h"

#include <cstdlib>

namespace qn {

// Optional hook that receives a stage name once that stage of Init has finished; null means no
// reporting. "ComponentRegistry" is the last name sent, so the signal connections and CoreReady
// follow without a report.
void (*g_init_step_observer)(const char *step) = nullptr;

namespace {

std::string plugin_folder;

// The start-up connections, removed by Uninit.
ConnectionId frame_end_id = nullptr;
ConnectionId renderer_created_id = nullptr;
ConnectionId renderer_destroyed_id = nullptr;
ConnectionId window_focus_id = nullptr;

void step_done(const char *step) {
	if (g_init_step_observer)
		g_init_step_observer(step);
}

// Does nothing while there is no input system, so the signals that lead here may fire without one.
void update_input_devices() {
	if (InputSystem *input = g_input_system)
		input->UpdateDevices();
}

} // namespace

// An empty path selects the current folder. A relative path is joined to the current folder before
// CutFileName sees it: "bin/game" started from "/opt" is cut as "/opt/bin/game". The slash is
// added after CleanPath, so the stored folder ends in one.
void SetPluginFolder(const std::string &path) {
	std::string folder = path;
	const std::string cwd = GetCurrentFolder();
	if (folder.empty())
		folder = cwd + "/";
	else if (folder[0] == '/' || IsPathAbsolute(folder))
		folder = CutFileName(folder);
	else
		folder = CutFileName(cwd + "/" + folder);
	plugin_folder = CleanPath(folder) + "/";
}

const std::string &GetPluginFolder() { return plugin_folder; }

// Devices are updated on both gaining and losing focus; focus_in only reaches the log.
void OnWindowFocus(const Window &window, bool focus_in) {
	debug(format("OnWindowFocus(handle: %1) focus_in: %2")
			  .arg(reinterpret_cast<const void *>(window.handle))
			  .arg(focus_in ? "1" : "0"));
	update_input_devices();
}

void Init(const std::string &path) {
	SetPluginFolder(path);

	g_plugin_manager = new PluginManager();
	// The program's own folder goes in ahead of the one from the environment variable, which is
	// added only when that is set.
	g_plugin_manager->folders.push_back(GetPluginFolder());
	if (const char *extra = std::getenv("QUENOR_PLUGINS_PATH"))
		g_plugin_manager->folders.push_back(extra);
	step_done("PluginManager");

	InstallCrashHandler();
	SetThreadName("Main");
	MainThreadQueue::Init();
	step_done("MainThreadQueue");

	g_core_signals = new CoreSignals();
	ResetLastFrameDuration(); // the first frame is measured from start-up, on the steady clock
	step_done("CoreSignals");

	// A window system set before Init is kept and initialised here instead of being replaced.
	if (!g_window_system)
		g_window_system = new WindowSystem();
	WindowSystemInit();
	ConnectWindowRegistry();
	step_done("WindowSystem");

	g_plus = new Plus();
	step_done("Plus");
	g_profiler = new Profiler();
	step_done("Profiler");
	g_imgui_signals = new ImGuiSignals();
	step_done("ImGuiSignals");
	g_gpu_resource_callbacks = new GpuResourceCallbacks();
	// Only the function's address is stored. Mounting needs g_file_system, which Init creates
	// further down.
	g_core_resource_mounter = &MountCoreResources;
	step_done("GpuResourceCallbacks");

	g_timer_thread = new timer_thread("Timer");
	g_timer_thread->start(5);
	step_done("timer_thread");

	g_log_system = new LogSystem();
	log(format("Quenor core %1 (build %2 %3 %4)").arg(engine_version()).arg(engine_build_sha()).arg(__DATE__).arg(__TIME__));
	step_done("LogSystem");

	g_file_system = new FileSystem();
	step_done("FileSystem");
	g_task_system = new task_system();
	step_done("task_system");
	g_input_system = new InputSystem();
	step_done("InputSystem");
	g_audio_codecs = new AudioCodecRegistry();
	step_done("AudioCodecRegistry");
	g_picture_codecs = new PictureCodecList();
	step_done("PictureCodecList");

	// The registration calls below all fill this one registry, so it has to exist first.
	g_type_registry = new TypeRegistry();
	RegisterBasicTypes(g_type_registry);
	RegisterBasicVectorTypes(g_type_registry);
	RegisterMathTypes(*g_type_registry);
	RegisterGeometryReflection(g_type_registry);
	declare_renderer_types(g_type_registry);
	declare_render_system_types(g_type_registry);
	declare_scene_types(g_type_registry);
	RegisterGeometryMaterialSerializers(g_type_registry);
	RegisterRendererSerializers(g_type_registry);
	declare_render_data_serializers(g_type_registry);
	RegisterSceneSerializers(g_type_registry);
	step_done("TypeRegistry");

	g_spare_factories_c = new SpareFactoryMap();
	g_spare_factories_a = new SpareFactoryMap();
	g_renderer_factories = new RendererFactoryMap();
	g_spare_factories_d = new SpareFactoryMap();
	g_spare_factories_b = new SpareFactoryMap();
	step_done("FactoryMaps");

	g_component_registry = new ComponentRegistry();
	RegisterCoreComponentFactories(g_component_registry);
	RegisterPostProcessComponentFactories(g_component_registry);
	RegisterPhysicComponents(g_component_registry);
	InstallSceneRenderHooks();
	step_done("ComponentRegistry");

	// Failing to get the priority or timer resolution is only logged; start-up carries on.
	if (!SetProcessPriority(4))
		debug("Failed to raise process priority");
	if (!RaiseTimerResolution())
		debug("Failed to raise OS timer resolution");

	// Connected before CoreReady is emitted, so its listeners find these handlers in place. The
	// signal objects themselves were created near the top of Init.
	frame_end_id = g_core_signals->frame_end.Connect(&update_input_devices);
	renderer_created_id = g_core_signals->renderer_created.Connect(&ImGuiInstall);
	renderer_destroyed_id = g_core_signals->renderer_destroyed.Connect(&ImGuiUninstall);
	window_focus_id = g_window_system->window_focus.Connect(&OnWindowFocus);

	InstallEngineDebugger();
	InstallPlatformInput();
	CoreReady.Emit();
}

void Uninit() {
	debug("qn::Uninit");
	DisconnectWindowRegistry();
	UninstallEngineDebugger();

	// GPU objects are freed on the render thread, task worker 0.
	RenderSystem *render_system = g_render_system;
	if (render_system && g_task_system) {
		// Waiting on the future keeps Uninit from unloading plugins or shutting down the workers
		// while Free is still running. An exception thrown by the task would come out of get().
		std::future<void> done = run_async(*g_task_system, [render_system]() { render_system->Free(); }, 0, 0);
		done.get();
	}

	UnloadPlugins();
	if (g_log_system)
		g_log_system->Shutdown();
	if (g_timer_thread)
		g_timer_thread->stop();
	// Has to come after the render system's Free above, which needs a running worker.
	if (g_task_system)
		g_task_system->shutdown();
	RestoreTimerResolution();
	SetProcessPriority(2);

	if (g_window_system)
		g_window_system->window_focus.Disconnect(window_focus_id);
	if (g_core_signals) {
		g_core_signals->frame_end.Disconnect(frame_end_id);
		g_core_signals->renderer_created.Disconnect(renderer_created_id);
		g_core_signals->renderer_destroyed.Disconnect(renderer_destroyed_id);
	}
	// The ids are cleared once their connections are gone, so no stale id is left behind.
	window_focus_id = frame_end_id = renderer_created_id = renderer_destroyed_id = nullptr;
}

} // namespace qn
