#pragma once

// The engine debugger's module state and the steps its windows are made of, for the debugger's
// own files and its tests.

#include "foundation/log.h"
#include "foundation/profiler.h"
#include "foundation/signal.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qn {

class RenderSystem;
class Scene;

namespace detail {

// A copy of a profiler frame with its own window; the serial keeps the window apart from another
// capture of the same frame number.
struct CapturedFrame {
	ProfilerFrame frame;
	uint64_t serial = 0;
};

struct EngineDebuggerState {
	bool visible = false;
	bool texture_cache = false; // toggled in the menus; no window reads these two
	bool renderer = false;
	bool geometry_cache = false;
	bool material_cache = false;
	bool render_system = false;
	bool frame_profiler = false;
	bool log_window = false;
	bool scene_debugger = false; // the "Scene debugger" menu's "Enable"
	bool paused = false;
	int step_rate = 60;
	int slow_frame_threshold_ms = 32;
	int slow_frames_to_capture = 0;

	// The scene handlers run on the threads that create, update and destroy scenes while the
	// frame thread draws: the list and both pointers change and are read only under scene_mutex,
	// which the scene windows hold while they draw, so a scene's destruction waits for them.
	std::mutex scene_mutex;
	Scene *selected_scene = nullptr; // null: "Automatic"
	Scene *last_updated_scene = nullptr;
	std::vector<Scene *> known_scenes;

	// Appended on the log system's delivery thread; the window draws a copy taken under the lock.
	std::mutex log_mutex;
	std::string log_text;
	uint64_t log_generation = 0; // raised with every change of log_text
	bool log_scroll = false;
	std::string log_drawn;       // the frame thread's copy
	uint64_t log_drawn_generation = ~uint64_t(0);

	std::vector<CapturedFrame> captured_frames;
	uint64_t next_capture_serial = 0;
	std::vector<std::array<float, 256>> queue_histories;
	std::map<uint32_t, std::string> thread_names;
	std::string highlighted_section;

	ConnectionId main_menu_connection = nullptr;
	ConnectionId log_connection = nullptr;
	ConnectionId scene_created_connection = nullptr;
	ConnectionId scene_destroyed_connection = nullptr;
	ConnectionId scene_update_connection = nullptr;
};

EngineDebuggerState &GetEngineDebuggerState();
// Every item back to its initial value (the connections are left alone).
void ResetEngineDebuggerState();

// The scene handlers and the log listener.
void OnDebuggerSceneCreated(Scene &scene);
void OnDebuggerSceneDestroyed(Scene &scene);
void OnDebuggerSceneUpdated(Scene &scene);
void OnDebuggerLogEntries(const std::vector<LogEntry> &entries);

// The main menu bar and every window it opens, for the render system given (may be null) and with
// the version texts given; the end-of-frame handler passes the engine's.
void DrawEngineDebugger(RenderSystem *render_system, const char *version, const char *build);
// The render statistics window with the frame's duration measured at `now`.
void DrawRenderSystemWindow(RenderSystem &render_system, int64_t now);

// The profiler window over a given frame record (the public form reads the profiler's last
// frame under its lock).
void DrawFrameProfilerWindow(const ProfilerFrame &frame, bool *open);
// The slow-frame rule over one frame: captures it when it is slower than the threshold and the
// count allows, or when `snapshot` is set. True when it was captured.
bool CaptureProfilerFrame(const ProfilerFrame &frame, bool snapshot);

// The 32-bit FNV-1a hash of a section name and the two colours of its timeline bars.
uint32_t SectionNameHash(const std::string &name);
uint32_t SectionFillColor(uint32_t hash);
uint32_t SectionEdgeColor(uint32_t hash);
// The colour of a queued task box (packed as the UI packs colours) at task system frame `frame`.
uint32_t TaskQueueBoxColor(uint32_t frame, uint32_t submit_frame, uint32_t aging_frame);

// The dt override that the scene debugger's time control writes: -1 free running, 0 paused,
// one frame of the step rate in the frame where Step was pressed.
int64_t SceneDebuggerTimeStep(bool paused, bool step_pressed, int step_rate);

} // namespace detail
} // namespace qn
