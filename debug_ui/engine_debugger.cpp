/*
 * Draws the in-engine debugging windows with Dear ImGui and collects the scene, log and profiler
 * data they show. Installing connects handlers to core, log and scene signals; those handlers fill
 * one shared state object, and the frame-end handler draws the menu bar first and then the windows
 * its checkboxes turned on. The scene list and the log text are each guarded by their own mutex
 * because their signals may come from other threads, while most of the remaining state belongs to
 * the drawing code. Captured profiler frames are copies, so their windows can be drawn without the
 * profiler's lock. The scene windows also write the scene's time-step override, which is how pause
 * and single step take effect.
 */
#include "debug_ui/engine_debugger.h"

#include "debug_ui/detail/engine_debugger_state.h"
#include "debug_ui/imgui_integration.h"
#include "debug_ui/value_editor.h"
#include "debug_ui/vm_inspector.h"
#include "engine/render/render_geometry.h"
#include "engine/render/render_material.h"
#include "engine/render/render_system.h"
#include "engine/render/surface_shader.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/texture.h"
#include "engine/shader/shader.h"
#include "engine/shader/shader_types.h"
#include "foundation/core_signals.h"
#include "foundation/format.h"
#include "foundation/thread.h"
#include "foundation/time.h"
#include "foundation/version.h"
#include "reflection/type.h"
#include "reflection/type_registry.h"
#include "scene/components/script.h"
#include "scene/components/script_system.h"
#include "scene/components/vm.h"
#include "scene/graph/component.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "scene/graph/scene_system.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace qn {
namespace detail {

// The object is built on the first call and lives until the process exits, so signal handlers can
// use it without any set-up order.
EngineDebuggerState &GetEngineDebuggerState() {
	static EngineDebuggerState state;
	return state;
}

// Restores the starting values but leaves the signal connections in place, so handlers keep
// feeding the state afterwards. The two mutexes are taken one after the other, never together,
// which rules out a lock-order problem here.
void ResetEngineDebuggerState() {
	EngineDebuggerState &s = GetEngineDebuggerState();
	s.visible = s.texture_cache = s.renderer = false;
	s.geometry_cache = s.material_cache = s.render_system = s.frame_profiler = s.log_window = false;
	s.scene_debugger = s.paused = false;
	s.step_rate = 60;
	s.slow_frame_threshold_ms = 32;
	s.slow_frames_to_capture = 0;
	{
		const std::lock_guard<std::mutex> lock(s.scene_mutex);
		s.selected_scene = s.last_updated_scene = nullptr;
		s.known_scenes.clear();
	}
	{
		const std::lock_guard<std::mutex> lock(s.log_mutex);
		s.log_text.clear();
		// The generation moves forward instead of returning to zero, so a drawn copy from before
		// the reset cannot look current.
		++s.log_generation;
		s.log_scroll = false;
	}
	s.log_drawn.clear();
	// The largest 64-bit value matches no generation reached by counting up in practice, so the
	// next draw copies the log text again.
	s.log_drawn_generation = ~uint64_t(0);
	s.captured_frames.clear();
	s.next_capture_serial = 0;
	s.queue_histories.clear();
	s.thread_names.clear();
	s.highlighted_section.clear();
}

void OnDebuggerSceneCreated(Scene &scene) {
	EngineDebuggerState &s = GetEngineDebuggerState();
	const std::lock_guard<std::mutex> lock(s.scene_mutex);
	s.known_scenes.push_back(&scene);
}

// Both pointers to the scene are cleared along with its list entry, so a later draw can neither
// follow the selection nor fall back to a scene that is gone.
void OnDebuggerSceneDestroyed(Scene &scene) {
	EngineDebuggerState &s = GetEngineDebuggerState();
	// Waits here while a window draws this scene.
	const std::lock_guard<std::mutex> lock(s.scene_mutex);
	if (s.selected_scene == &scene)
		s.selected_scene = nullptr;
	if (s.last_updated_scene == &scene)
		s.last_updated_scene = nullptr;
	s.known_scenes.erase(std::remove(s.known_scenes.begin(), s.known_scenes.end(), &scene), s.known_scenes.end());
}

// The menu's automatic choice depends on this pointer: with no scene selected, the last scene to
// report an update is the one drawn.
void OnDebuggerSceneUpdated(Scene &scene) {
	EngineDebuggerState &s = GetEngineDebuggerState();
	const std::lock_guard<std::mutex> lock(s.scene_mutex);
	s.last_updated_scene = &scene;
}

// Each message gets its own newline, but a batch raises the generation once, so the window
// recopies the text at most once for it. The scroll request stays set until a draw takes it.
void OnDebuggerLogEntries(const std::vector<LogEntry> &entries) {
	EngineDebuggerState &s = GetEngineDebuggerState();
	const std::lock_guard<std::mutex> lock(s.log_mutex);
	for (const LogEntry &entry : entries) {
		s.log_text += entry.message;
		s.log_text += '\n';
	}
	++s.log_generation;
	s.log_scroll = true;
}

// Stores a copy of the frame when a snapshot is asked for or when the frame is slow and captures
// remain. A frame that is both is stored once, yet still uses up one of the slow captures.
bool CaptureProfilerFrame(const ProfilerFrame &frame, bool snapshot) {
	EngineDebuggerState &s = GetEngineDebuggerState();
	const int64_t duration = frame.end - frame.start;
	bool capture = snapshot;
	// The threshold is widened before it is turned into nanoseconds, since 3000 ms would already
	// overflow 32 bits. The comparison is strict: with a threshold of 32, a frame of exactly
	// 32000000 ns is not slow.
	if (duration > int64_t(s.slow_frame_threshold_ms) * 1000000 && s.slow_frames_to_capture > 0) {
		--s.slow_frames_to_capture;
		capture = true;
	}
	if (capture)
		s.captured_frames.push_back(CapturedFrame{frame, s.next_capture_serial++});
	return capture;
}

// This is the 32-bit FNV-1a hash, so a section name gives the same colours in every frame and
// every run. An empty name returns the starting value 0x811c9dc5.
uint32_t SectionNameHash(const std::string &name) {
	uint32_t h = 0x811c9dc5u;
	for (const char c : name) {
		// Going through an unsigned byte keeps characters above 127 from being sign-extended and
		// flipping the upper bits of the hash.
		h ^= uint8_t(c);
		h *= 16777619u;
	}
	return h;
}

// The low 24 bits become the colour and the top byte is replaced by a half-transparent alpha:
// 0x811c9dc5 gives 0x7f1c9dc5.
uint32_t SectionFillColor(uint32_t hash) { return (hash & 0xffffffu) | 0x7f000000u; }

// Darkens the fill colour by channel: red to a half, green to three eighths, blue to a quarter.
// For 0x811c9dc5 the channels 197, 157 and 28 become 98, 58 and 7.
uint32_t SectionEdgeColor(uint32_t hash) {
	const uint32_t r = (hash & 0xffu) / 2;
	const uint32_t g = ((hash >> 8) & 0xffu) * 3 / 8;
	// Shifting by 18 instead of 16 takes the blue byte already divided by four, and the mask drops
	// the bits of the byte above it.
	const uint32_t b = (hash >> 18) & 0x3fu;
	return IM_COL32(r, g, b, 0x7f);
}

// Blends from green towards red as a task waits, reaching red after 30 frames. A non-zero aging
// frame first turns the box white and lets the colour return over four frames. Submitted at 100
// and drawn at 115, h is 0.5 and the colour is (0.775, 0.5, 0.1); with aging at 113, m is 0.5 and
// it becomes (0.8875, 0.75, 0.55).
uint32_t TaskQueueBoxColor(uint32_t frame, uint32_t submit_frame, uint32_t aging_frame) {
	// The counters are converted before subtracting, so a submit frame later than the current one
	// gives a negative number that clamps to 0 and not a huge unsigned one.
	const float h = std::clamp((float(frame) - float(submit_frame)) / 30.f, 0.f, 1.f);
	const float m = aging_frame == 0 ? 1.f : std::clamp((float(frame) - float(aging_frame)) * 0.25f, 0.f, 1.f);
	const ImVec4 colour((0.55f * (1.f - h) + h) * m + (1.f - m), (1.f - h) * m + (1.f - m), 0.2f * h * m + (1.f - m), 1.f);
	return ImGui::ColorConvertFloat4ToU32(colour);
}

// Returns -1 while running, 0 while paused, and one step's length in nanoseconds when Step was
// pressed: a rate of 60 gives 16666666. Rates below 1 count as 1, which avoids a division by zero.
int64_t SceneDebuggerTimeStep(bool paused, bool step_pressed, int step_rate) {
	if (!paused)
		return -1;
	return step_pressed ? 1000000000 / std::max(step_rate, 1) : 0;
}

} // namespace detail

using detail::EngineDebuggerState;
using detail::GetEngineDebuggerState;

namespace {

// Positions and sizes given with this condition apply only when ImGui has no stored settings for
// the window, so a user's own layout is kept.
constexpr ImGuiCond kFirstUse = ImGuiCond_FirstUseEver;

// The nanosecond count passes through a float, which is exact up to 16777216 ns, about 16.8 ms,
// and rounded to 24 significant bits above that.
double FrameDurationMs(const ProfilerFrame &frame) { return double(float(frame.end - frame.start)) / 1000000.0; }

// A duration of zero or less shows 0 FPS, which avoids the division; 20 ms shows 50.
void FrameHeader(const ProfilerFrame &frame) {
	const double ms = FrameDurationMs(frame);
	ImGui::Text("Frame %d - duration %.4f ms (%.2f FPS) - %zu perf section(s)", frame.frame, ms,
		ms > 0 ? 1000.0 / ms : 0.0, frame.events.size());
}

// One row of the profiler tree: a part of a dotted section path, the section of that full path
// when there is one, and the rows below it.
struct TreeRow {
	std::string part;
	// Stays null for a row that only groups others. It points into the frame's section list, so a
	// tree must not outlive the frame it was built from.
	const ProfilerSectionTotal *section = nullptr;
	std::vector<TreeRow> children;
};

// The result has at least one part: an empty name gives one empty part, and a trailing dot adds an
// empty last part. The tree builder relies on this when it steps its shared count back by one.
std::vector<std::string> SplitPath(const std::string &name) {
	std::vector<std::string> parts;
	size_t from = 0;
	for (;;) {
		const size_t dot = name.find('.', from);
		parts.push_back(name.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
		if (dot == std::string::npos)
			break;
		from = dot + 1;
	}
	return parts;
}

// Groups consecutive sections under their shared dotted prefixes: the open rows form a path; a
// section keeps the part of that path its name starts with and closes the rest.
std::vector<TreeRow> BuildProfilerTree(const std::vector<ProfilerSectionTotal> &sections) {
	TreeRow root;
	// Holds one entry more than the open path: entry i is the list that receives a row at depth i,
	// and entry 0 is the top level.
	std::vector<std::vector<TreeRow> *> path_lists{&root.children}; // where each open depth appends
	std::vector<std::string> path;
	for (const ProfilerSectionTotal &section : sections) {
		const std::vector<std::string> parts = SplitPath(section.name);
		size_t shared = 0;
		// Counts the leading parts the name has in common with the open path. After "a.b", the
		// name "a.c" shares one part, so only "c" is added, under the existing "a".
		while (shared < path.size() && shared < parts.size() && path[shared] == parts[shared])
			++shared;
		// A name equal to an open prefix row that is no section yet becomes that row's section.
		if (shared == parts.size() && shared == path.size() && shared > 0) {
			TreeRow &open = path_lists[shared - 1]->back();
			if (!open.section) {
				open.section = &section;
				continue;
			}
			// A repeated name gets a second row beside the first. Stepping back leaves its last
			// part for the loop below to add.
			--shared;
		} else if (shared == parts.size()) {
			// A name that ends inside the open path, such as "a" after "a.b", also needs a row of
			// its own: the count drops from 1 to 0, as otherwise the loop would add nothing and
			// the section would be lost.
			--shared;
		}
		path.resize(shared);
		// The deeper pointers must go before the append below. Growing a list can move its rows,
		// which would leave pointers to those rows' child lists dangling; the lists kept here
		// belong to shallower levels and do not move.
		path_lists.resize(shared + 1);
		for (size_t i = shared; i < parts.size(); ++i) {
			std::vector<TreeRow> &list = *path_lists[i];
			// Just the last part carries the section; the parts before it become grouping rows.
			// For "a.b" with nothing open, "a" gets null and "b" gets the section.
			list.push_back(TreeRow{parts[i], i + 1 == parts.size() ? &section : nullptr, {}});
			path.push_back(parts[i]);
			path_lists.push_back(&list.back().children);
		}
	}
	// The list is a member of a local object, so a plain return would copy the whole tree.
	return std::move(root.children);
}

// Refers to the ImGui item drawn last, so it has to be called directly after the row's label. The
// name it stores is picked up by the timeline, which is drawn later in the same frame.
void SectionTooltip(const ProfilerSectionTotal &section) {
	if (!ImGui::IsItemHovered())
		return;
	ImGui::SetTooltip("%s\n%.4f ms\n%zu event(s) in frame.", section.name.c_str(), double(section.total) / 1000000.0,
		section.events.size());
	GetEngineDebuggerState().highlighted_section = section.name;
}

// Calls itself for the children of an open row. Rows with children become tree nodes, and the
// leaves are plain text.
void DrawTreeRows(const std::vector<TreeRow> &rows) {
	const ImGuiStyle &style = ImGui::GetStyle();
	for (const TreeRow &row : rows) {
		char label[256];
		if (row.section)
			std::snprintf(label, sizeof label, "%s %.2f ms", row.part.c_str(), double(row.section->total) / 1000000.0);
		else
			std::snprintf(label, sizeof label, "%s", row.part.c_str());
		if (!row.children.empty()) {
			ImGui::PushID(&row);
			ImGui::PushStyleColor(ImGuiCol_Text, style.Colors[ImGuiCol_TextDisabled]);
			// Nodes start open, and after that the user's own folding is respected.
			ImGui::SetNextItemOpen(true, kFirstUse);
			// The id stays with the row's part while the duration in its label changes.
			const bool open = ImGui::TreeNodeEx(row.part.c_str(), 0, "%s", label);
			// Popped before the children are drawn, so the dimmed colour covers just this label.
			ImGui::PopStyleColor();
			if (row.section)
				SectionTooltip(*row.section);
			if (open) {
				DrawTreeRows(row.children);
				ImGui::TreePop();
			}
			ImGui::PopID();
		} else {
			// Leaves of 9 ms or more are drawn in orange.
			const bool slow = row.section && row.section->total >= 9000000;
			ImGui::TextColored(slow ? ImVec4(0.9f, 0.6f, 0.f, 1.f) : style.Colors[ImGuiCol_Text], "%s", label);
			if (row.section)
				SectionTooltip(*row.section);
		}
	}
}

// The lock covers the walk over the scene list and the change of selection, so a scene being
// destroyed on another thread cannot leave the list halfway through.
void DrawSceneMenu(EngineDebuggerState &s) {
	const std::lock_guard<std::mutex> lock(s.scene_mutex);
	if (s.known_scenes.empty() || !ImGui::BeginMenu("Scene debugger"))
		return;
	ImGui::Checkbox("Enable", &s.scene_debugger);
	ImGui::Separator();
	// A null selection stands for the automatic mode, so choosing this button simply clears the
	// pointer.
	if (ImGui::RadioButton("Automatic", s.selected_scene == nullptr))
		s.selected_scene = nullptr;
	for (Scene *scene : s.known_scenes) {
		const std::string label = format("Scene %1").arg(to_string(scene)).str();
		if (ImGui::RadioButton(label.c_str(), s.selected_scene == scene))
			s.selected_scene = scene;
	}
	ImGui::EndMenu();
}

// Each checkbox edits the flag that the window drawing reads afterwards, so a window opened here
// appears in the same frame.
void DrawMainMenuBar(EngineDebuggerState &s, RenderSystem *render_system, const char *version, const char *build) {
	if (!ImGui::BeginMainMenuBar())
		return;
	if (ImGui::BeginMenu("Engine debugger")) {
		ImGui::Checkbox("Texture cache", &s.texture_cache);
		if (render_system) {
			ImGui::Checkbox("Geometry cache", &s.geometry_cache);
			ImGui::Checkbox("Material cache", &s.material_cache);
		} else {
			// Clearing the flags without a render system means the windows do not reappear by
			// themselves once there is one.
			s.geometry_cache = s.material_cache = false;
		}
		ImGui::Separator();
		ImGui::Checkbox("Log window", &s.log_window);
		ImGui::EndMenu();
	}
	if (ImGui::BeginMenu("Engine profiler")) {
		ImGui::Checkbox("Renderer", &s.renderer);
		if (render_system)
			ImGui::Checkbox("Render system", &s.render_system);
		else
			s.render_system = false;
		ImGui::Separator();
		ImGui::Checkbox("Frame profiler", &s.frame_profiler);
		ImGui::EndMenu();
	}
	// This takes the scene mutex itself. The mutex is not recursive, so the menu bar must not be
	// drawn while it is held.
	DrawSceneMenu(s);
	ImGui::Text("Quenor %s (build %s)", version, build);
	ImGui::EndMainMenuBar();
}

void DrawDebuggedScene(EngineDebuggerState &s, RenderSystem &render_system) {
	// Held while the scene is drawn: its destruction on another thread waits for the windows.
	const std::lock_guard<std::mutex> lock(s.scene_mutex);
	// An explicit choice wins over the last updated scene. Both may be null, for instance before
	// the first update, and then nothing is drawn.
	Scene *scene = s.selected_scene ? s.selected_scene : s.last_updated_scene;
	if (scene)
		DrawSceneDebugger(*scene, render_system);
}

// The reflected types of the scene windows, from the process's registry.
const Type *NodeType() { return g_type_registry ? g_type_registry->FindType("Node") : nullptr; }
const Type *SceneType() { return g_type_registry ? g_type_registry->FindType("Scene") : nullptr; }

// The address of a component as its most derived class, where its reflected fields start.
void *ComponentObject(Component &component) { return dynamic_cast<void *>(&component); }

} // namespace

// The returned ids are kept for the matching uninstall. A second install without one would
// overwrite them and leave the first set of handlers connected with no way to remove them.
void InstallEngineDebugger() {
	EngineDebuggerState &s = GetEngineDebuggerState();
	if (g_core_signals)
		s.main_menu_connection = g_core_signals->frame_end.Connect(&EngineDebuggerMainMenu);
	if (g_log_system)
		s.log_connection = g_log_system->listeners.Connect(&detail::OnDebuggerLogEntries);
	s.scene_created_connection = scene_created_signal.Connect(&detail::OnDebuggerSceneCreated);
	s.scene_destroyed_connection = scene_destroyed_signal.Connect(&detail::OnDebuggerSceneDestroyed);
	s.scene_update_connection = scene_update_signal.Connect(&detail::OnDebuggerSceneUpdated);
	InstallVMInspectorHooks();
}

// Disconnects in the reverse order of installing. The core signals and the log system are tested
// again because either may be absent at this point.
void UninstallEngineDebugger() {
	UninstallVMInspectorHooks();
	EngineDebuggerState &s = GetEngineDebuggerState();
	scene_update_signal.Disconnect(s.scene_update_connection);
	scene_destroyed_signal.Disconnect(s.scene_destroyed_connection);
	scene_created_signal.Disconnect(s.scene_created_connection);
	if (g_log_system)
		g_log_system->listeners.Disconnect(s.log_connection);
	if (g_core_signals)
		g_core_signals->frame_end.Disconnect(s.main_menu_connection);
	s.scene_update_connection = s.scene_destroyed_connection = s.scene_created_connection = nullptr;
	s.log_connection = s.main_menu_connection = nullptr;
}

void SetEngineDebuggerVisible(bool visible) { GetEngineDebuggerState().visible = visible; }

bool IsEngineDebuggerVisible() { return GetEngineDebuggerState().visible; }

// Pausing also shows the debugger and its scene windows, because the time step is set while those
// are drawn. Unpausing leaves them open.
void SetSceneDebuggerPaused(bool paused) {
	EngineDebuggerState &s = GetEngineDebuggerState();
	s.paused = paused;
	if (paused)
		s.visible = s.scene_debugger = true;
}

void EngineDebuggerMainMenu() {
	if (!GetEngineDebuggerState().visible)
		return;
	ImGuiLock();
	// Releases the ImGui lock on each way out of the function, including an exception thrown while
	// drawing.
	struct Unlock {
		~Unlock() { ImGuiUnlock(); }
	} unlock;
	// The context is tested with the lock already held, and nothing is drawn without one.
	if (ImGui::GetCurrentContext())
		detail::DrawEngineDebugger(g_render_system, engine_version(), engine_build_sha());
}

namespace detail {

// The menu bar comes first because its checkboxes decide which of the following windows are drawn.
// The render system may be null, and the windows that need it are then skipped.
void DrawEngineDebugger(RenderSystem *render_system, const char *version, const char *build) {
	EngineDebuggerState &s = GetEngineDebuggerState();
	DrawMainMenuBar(s, render_system, version, build);
	// The qualified name is needed because an overload in the detail namespace would otherwise
	// hide the public function. The null argument gives the window no close button.
	if (s.frame_profiler)
		qn::DrawFrameProfilerWindow(nullptr);
	if (render_system) {
		if (s.geometry_cache)
			DrawGeometryCacheWindow(*render_system);
		if (s.material_cache)
			DrawMaterialCacheWindow(*render_system);
		if (s.render_system)
			qn::DrawRenderSystemWindow(*render_system);
	}
	if (s.log_window)
		DrawLogWindow();
	if (s.scene_debugger && render_system)
		DrawDebuggedScene(s, *render_system);
	DrawVMWindows(render_system);
}

} // namespace detail

// Copies the log text under the lock and draws from the copy, so threads that log do not wait for
// the drawing.
void DrawLogWindow() {
	EngineDebuggerState &s = GetEngineDebuggerState();
	bool scroll = false;
	{
		const std::lock_guard<std::mutex> lock(s.log_mutex);
		// Comparing generations avoids copying the whole text again in frames where nothing was
		// logged.
		if (s.log_drawn_generation != s.log_generation) {
			s.log_drawn = s.log_text;
			s.log_drawn_generation = s.log_generation;
		}
		// Takes the scroll request and clears it in one step under the lock, so a request made
		// later is kept for the next draw.
		std::swap(scroll, s.log_scroll);
	}
	ImGui::SetNextWindowSize(ImVec2(800, 400), kFirstUse);
	if (!ImGui::Begin("Log window")) {
		// ImGui requires End even when Begin reports a collapsed window.
		ImGui::End();
		if (scroll) { // still to do when the window shows again
			const std::lock_guard<std::mutex> lock(s.log_mutex);
			s.log_scroll = true;
		}
		return;
	}
	// The drawn copy is emptied and marked as current too, so the window is already blank in this
	// frame and the next one has nothing to copy.
	if (ImGui::Button("Clear")) {
		const std::lock_guard<std::mutex> lock(s.log_mutex);
		s.log_text.clear();
		++s.log_generation;
		s.log_drawn.clear();
		s.log_drawn_generation = s.log_generation;
	}
	ImGui::SameLine();
	// The click is only remembered here. Capture starts inside the child, directly before the
	// text, so the buttons do not end up in the clipboard.
	const bool copy = ImGui::Button("Copy");
	ImGui::Separator();
	ImGui::BeginChild("scrolling");
	ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 1));
	if (copy)
		ImGui::LogToClipboard();
	// Passing both ends of the text skips formatting, so percent signs in log messages are printed
	// as they are.
	ImGui::TextUnformatted(s.log_drawn.data(), s.log_drawn.data() + s.log_drawn.size());
	if (copy)
		ImGui::LogFinish();
	// Runs after the text so that the current position is the end of the log; 1.0 aligns it with
	// the bottom of the view.
	if (scroll)
		ImGui::SetScrollHereY(1.0f);
	ImGui::PopStyleVar();
	ImGui::EndChild();
	ImGui::End();
}

namespace {

// The profiler window over one frame record, without the captured frames' windows.
void DrawProfilerWindowOf(const ProfilerFrame &frame, bool *open) {
	ImGui::SetNextWindowSize(ImVec2(750, 400), kFirstUse);
	// A null open pointer leaves out the close button. The body is skipped while the window is
	// collapsed, and no frames are captured then.
	if (ImGui::Begin("Frame Profiler", open, ImGuiWindowFlags_NoScrollbar)) {
		FrameHeader(frame);
		ImGui::SameLine();
		const bool snapshot = ImGui::Button("Snapshot");
		ImGui::SameLine();
		if (ImGui::Button("Capture slow frames..."))
			ImGui::OpenPopup("Capture slow frames");
		EngineDebuggerState &s = GetEngineDebuggerState();
		if (ImGui::BeginPopupModal("Capture slow frames", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
			// The inputs write straight into the shared state, so a new count or threshold applies
			// at once and the button below just closes the popup.
			ImGui::InputInt("Frame count", &s.slow_frames_to_capture, 1, 100);
			ImGui::InputInt("Slow frame threshold (ms)", &s.slow_frame_threshold_ms, 1, 100);
			if (ImGui::Button("Capture"))
				ImGui::CloseCurrentPopup();
			ImGui::EndPopup();
		}
		// Called after the buttons and inputs so that a snapshot click or a new threshold applies
		// to the frame on display.
		detail::CaptureProfilerFrame(frame, snapshot);
		DrawFrameView(frame);
	}
	ImGui::End();
}

} // namespace

// The last frame belongs to the profiler, so its lock is held for as long as the frame is drawn.
// The captured windows follow after the unlock since they use their own copies.
void DrawFrameProfilerWindow(bool *open) {
	if (!g_profiler)
		return;
	g_profiler->Lock();
	// The lock is released before the exception goes on; otherwise it would stay held after a
	// failed draw.
	try {
		DrawProfilerWindowOf(g_profiler->GetLastFrame(), open);
	} catch (...) {
		g_profiler->Unlock();
		throw;
	}
	g_profiler->Unlock();
	DrawCapturedFrameWindows();
}

namespace detail {

// Draws a frame given by the caller, so neither the global profiler nor its lock is involved.
void DrawFrameProfilerWindow(const ProfilerFrame &frame, bool *open) {
	DrawProfilerWindowOf(frame, open);
	DrawCapturedFrameWindows();
}

} // namespace detail

void DrawCapturedFrameWindows() {
	EngineDebuggerState &s = GetEngineDebuggerState();
	// The list's size stands for "none closed". The removal waits until after the loop, because
	// erasing inside it would invalidate the frame reference and shift the indices.
	size_t closed = s.captured_frames.size();
	for (size_t i = 0; i < s.captured_frames.size(); ++i) {
		const ProfilerFrame &frame = s.captured_frames[i].frame;
		bool open = true;
		// ImGui identifies a window by its title and does not display what follows "##". The
		// serial there keeps two captures of the same frame number apart.
		const std::string title =
			format("Frame Profiler (@%1)##%2").arg(frame.frame).arg(uint32_t(s.captured_frames[i].serial)).str();
		ImGui::PushID(int(i));
		ImGui::SetNextWindowSize(ImVec2(750, 400), kFirstUse);
		if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings)) {
			FrameHeader(frame);
			DrawFrameView(frame);
		}
		ImGui::End();
		ImGui::PopID();
		if (!open)
			closed = i;
	}
	if (closed < s.captured_frames.size())
		s.captured_frames.erase(s.captured_frames.begin() + std::ptrdiff_t(closed));
}

// The order matters: the highlight is cleared, the tree sets it from the hovered row, and the
// timeline then outlines that section's events in the same frame.
void DrawFrameView(const ProfilerFrame &frame) {
	GetEngineDebuggerState().highlighted_section.clear();
	ImGui::BeginChild("FrameView");
	ImGui::BeginChild("TreeView", ImVec2(256, 0), true);
	DrawProfilerTree(frame);
	ImGui::EndChild();
	ImGui::SameLine();
	DrawProfilerTimeline(frame);
	ImGui::EndChild();
}

void DrawProfilerTree(const ProfilerFrame &frame) { DrawTreeRows(BuildProfilerTree(frame.sections)); }

// Gives each thread a lane and packs its overlapping events into rows, then draws the events of
// lanes in view. Times are scaled so that the whole frame fits the available width.
void DrawProfilerTimeline(const ProfilerFrame &frame) {
	// A lane has 16 pixels for its title and 16 rows of 6 pixels, which is 112, leaving 4 pixels
	// before the next lane.
	constexpr float kLaneHeight = 116.f;
	constexpr float kRowTop = 16.f;
	constexpr float kRowHeight = 6.f;
	constexpr int kRows = 16;
	EngineDebuggerState &s = GetEngineDebuggerState();

	// Lanes by thread id.
	std::vector<uint32_t> lanes;
	for (const ProfilerEvent &event : frame.events)
		lanes.push_back(event.thread);
	// Sorting and removing duplicates makes a thread's lane number its position in the list, which
	// the binary searches below depend on.
	std::sort(lanes.begin(), lanes.end());
	lanes.erase(std::unique(lanes.begin(), lanes.end()), lanes.end());
	for (const uint32_t thread : lanes)
		s.thread_names[thread] = GetThreadName(thread);

	// The section and the row of each event.
	std::vector<const ProfilerSectionTotal *> section_of(frame.events.size(), nullptr);
	for (const ProfilerSectionTotal &section : frame.sections)
		for (const uint32_t index : section.events)
			if (index < section_of.size())
				section_of[index] = &section;
	// Rows are chosen first-fit within a lane. Spans 0-10, 2-5 and 10-12 go to rows 0, 1 and 0:
	// the second overlaps the first, while the third merely touches its end.
	std::vector<int> row_of(frame.events.size(), 0);
	{
		// Per lane and row, the spans placed so far.
		std::map<uint32_t, std::array<std::vector<std::pair<int64_t, int64_t>>, kRows>> placed;
		for (size_t i = 0; i < frame.events.size(); ++i) {
			const ProfilerEvent &event = frame.events[i];
			auto &rows = placed[event.thread];
			// Row 0 is also the fallback when an event overlaps something in all 16 rows, so it is
			// then drawn over others there.
			int chosen = 0;
			for (int row = 0; row < kRows; ++row) {
				const bool overlaps = std::any_of(rows[row].begin(), rows[row].end(),
					[&](const auto &span) { return event.start < span.second && span.first < event.end; });
				if (!overlaps) {
					chosen = row;
					break;
				}
			}
			rows[chosen].emplace_back(event.start, event.end);
			row_of[i] = chosen;
		}
	}

	ImGui::BeginChild("TimelineView", ImVec2(0, 0), false, ImGuiWindowFlags_NoScrollbar);
	const float lanes_height = float(lanes.size()) * kLaneHeight;
	const ImVec2 region = ImGui::GetContentRegionAvail();
	ImGui::BeginChild("ScrollableView", ImVec2(region.x, lanes_height));
	const double frame_seconds = double(frame.end - frame.start) / 1e9;
	const float width = ImGui::GetContentRegionAvail().x;
	const ImVec2 origin = ImGui::GetCursorScreenPos();
	const ImVec2 child_size = ImGui::GetWindowSize();

	ImDrawList *draw = ImGui::GetWindowDrawList();
	const float clip_top = draw->GetClipRectMin().y;
	const float clip_bottom = draw->GetClipRectMax().y;
	for (size_t lane = 0; lane < lanes.size(); ++lane) {
		const float top = origin.y + float(lane) * kLaneHeight;
		draw->AddText(ImVec2(origin.x, top), ImGui::GetColorU32(ImGuiCol_Text), s.thread_names[lanes[lane]].c_str());
		draw->AddRectFilled(ImVec2(origin.x, top + kRowTop), ImVec2(origin.x + width, top + kLaneHeight), 0x7f000000u);
		draw->AddLine(ImVec2(origin.x, top + kRowTop - 1), ImVec2(origin.x + width, top + kRowTop - 1), 0x7fffffffu);
	}

	// The events of the lanes in view.
	std::vector<size_t> visible;
	for (size_t i = 0; i < frame.events.size(); ++i) {
		// The search finds an exact match, since the lanes were collected from these same events.
		const size_t lane = size_t(std::lower_bound(lanes.begin(), lanes.end(), frame.events[i].thread) - lanes.begin());
		const float lane_top = origin.y + float(lane) * kLaneHeight;
		// Keeps events whose lane touches the clipped area, so scrolled-out lanes cost no draw
		// commands.
		if (lane_top + kLaneHeight >= clip_top && lane_top <= clip_bottom)
			visible.push_back(i);
	}
	// Asked once here, before any split child begins, because ImGui answers for the window that is
	// current at the time of the call.
	const bool view_hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
	// Maps a time to a screen position. In a 20 ms frame 1000 pixels wide, an event 5 ms in lands
	// 250 pixels from the left. A frame without a positive duration puts everything at the left
	// edge.
	const auto x_of = [&](int64_t t) {
		return frame_seconds > 0 ? float(double(t - frame.start) / 1e9 * width / frame_seconds) + origin.x : origin.x;
	};
	// Takes the draw list as a parameter because the events are spread over several lists, while
	// the geometry and hover test are the same for each.
	const auto draw_event = [&](ImDrawList *list, size_t i) {
		const ProfilerEvent &event = frame.events[i];
		const size_t lane = size_t(std::lower_bound(lanes.begin(), lanes.end(), event.thread) - lanes.begin());
		const float lane_top = origin.y + float(lane) * kLaneHeight;
		const ImVec2 a(x_of(event.start), lane_top + kRowTop + float(row_of[i]) * kRowHeight);
		// At least one pixel wide, so very short events can still be seen and hovered.
		const ImVec2 b(std::max(x_of(event.end), a.x + 1.f), a.y + kRowHeight);
		const ProfilerSectionTotal *section = section_of[i];
		// An event that no section lists is coloured by the hash of an empty name.
		const uint32_t hash = detail::SectionNameHash(section ? section->name : std::string());
		const uint32_t fill = detail::SectionFillColor(hash), edge = detail::SectionEdgeColor(hash);
		// The corners run clockwise from the top left, so the darker colour is on the left edge
		// and marks where each event begins.
		list->AddRectFilledMultiColor(a, b, edge, fill, fill, edge);
		if (section && !s.highlighted_section.empty() && section->name == s.highlighted_section)
			list->AddRect(a, b, 0xff00ffffu);
		if (view_hovered && ImGui::IsMouseHoveringRect(a, b)) {
			ImGui::BeginTooltip();
			ImGui::TextUnformatted(section ? section->name.c_str() : "");
			if (!event.details.empty())
				ImGui::TextUnformatted(event.details.c_str());
			ImGui::Separator();
			ImGui::Text("Start: %.4f ms", double(event.start - frame.start) / 1e6);
			ImGui::Text("End: %.4f ms", double(event.end - frame.start) / 1e6);
			ImGui::Text("Duration: %.4f ms", double(event.end - event.start) / 1e6);
			ImGui::EndTooltip();
		}
	};
	// Every 512 events go on in a child over the same place: each child has its own draw list,
	// which keeps every list within the 16-bit indices the UI is drawn with.
	constexpr size_t kEventsPerList = 512;
	// With 1200 visible events, the first 512 go into the view's own list, and the next 512 and
	// the last 176 into two children.
	for (size_t first = 0; first < visible.size(); first += kEventsPerList) {
		const size_t last = std::min(first + kEventsPerList, visible.size());
		if (first == 0) {
			for (size_t k = first; k < last; ++k)
				draw_event(draw, visible[k]);
			continue;
		}
		// Each child starts at the same origin, so its boxes line up with the lanes already drawn.
		ImGui::SetCursorScreenPos(origin);
		ImGui::PushID(int(first / kEventsPerList));
		// Without inputs the child lets the mouse through to the view below, and without a
		// background it does not cover the earlier events.
		ImGui::BeginChild("split", child_size, false,
			ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
		ImDrawList *list = ImGui::GetWindowDrawList();
		for (size_t k = first; k < last; ++k)
			draw_event(list, visible[k]);
		ImGui::EndChild();
		ImGui::PopID();
	}
	// The draw list calls take up no layout space, so an item of the full size is placed to give
	// the view its content extent.
	ImGui::SetCursorScreenPos(origin);
	ImGui::Dummy(ImVec2(width, lanes_height));
	ImGui::EndChild();
	ImGui::EndChild();
}

void DrawTaskSystemWindow(bool *open) {
	EngineDebuggerState &s = GetEngineDebuggerState();
	if (ImGui::Begin("Task System", open)) {
		const uint32_t workers = g_task_system ? g_task_system->worker_count.load() : 0;
		if (workers == 0) {
			ImGui::Text("No workers to monitor");
		} else {
			// The histories only grow. If the number of workers falls, the extra ones stay, and
			// they continue from their old samples should the workers return.
			if (s.queue_histories.size() < workers)
				s.queue_histories.resize(workers, std::array<float, 256>{});
			for (uint32_t w = 0; w < workers; ++w) {
				ImGui::PushID(int(w));
				ImGui::Text("Worker %d", int(w));
				ImGui::Indent();
				// The list is fetched once per worker, so the plot, its caption and the boxes
				// below describe the same moment.
				const std::vector<task_system::task_info> tasks = g_task_system->get_worker_tasks(w);
				std::array<float, 256> &history = s.queue_histories[w];
				// Shifts the samples left by one, and the oldest, now at the end, is overwritten
				// by the newest. A sample is added per draw of the open window, so the plot spans
				// the last 256 draws.
				std::rotate(history.begin(), history.begin() + 1, history.end());
				history.back() = float(tasks.size());
				char overlay[32];
				std::snprintf(overlay, sizeof overlay, "%zd task(s)", std::ptrdiff_t(tasks.size()));
				ImGui::PlotLines("Queue", history.data(), int(history.size()), 0, overlay);
				DrawTaskQueue(tasks);
				ImGui::Unindent();
				ImGui::PopID();
			}
		}
	}
	ImGui::End();
}

// Divides the available width evenly among the tasks, in list order: 8 tasks over 400 pixels get
// 50 each.
void DrawTaskQueue(const std::vector<task_system::task_info> &tasks) {
	const uint32_t frame = g_task_system ? g_task_system->frame_counter.load() : 0;
	const ImVec2 origin = ImGui::GetCursorScreenPos();
	const float width = ImGui::GetContentRegionAvail().x;
	ImDrawList *draw = ImGui::GetWindowDrawList();
	if (!tasks.empty()) {
		const float box = width / float(tasks.size());
		for (size_t i = 0; i < tasks.size(); ++i) {
			const ImVec2 a(origin.x + box * float(i), origin.y), b(a.x + box, origin.y + 16.f);
			draw->AddRectFilled(a, b, detail::TaskQueueBoxColor(frame, tasks[i].submit_frame, tasks[i].aging_frame));
			if (ImGui::IsMouseHoveringRect(a, b) && ImGui::IsWindowHovered())
				ImGui::SetTooltip("Task %zd - %s", std::ptrdiff_t(i), tasks[i].name.c_str());
		}
	}
	// Moves past the 16-pixel strip even when it is empty, so the layout below does not jump as
	// tasks come and go.
	ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + 16.f));
}

void DrawGeometryCacheWindow(RenderSystem &render_system) {
	// The snapshot shares ownership of the entries, so none can be freed while the window draws
	// it.
	const std::vector<std::shared_ptr<RenderGeometry>> geometries = render_system.render_geometries.Snapshot();
	const ImGuiIO &io = ImGui::GetIO();
	ImGui::SetNextWindowSize(ImVec2(400, 600), kFirstUse);
	ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), kFirstUse, ImVec2(0.5f, 0.5f));
	if (ImGui::Begin("Geometry cache")) {
		ImGui::Text("%zu entries", geometries.size());
		for (const std::shared_ptr<RenderGeometry> &geometry : geometries) {
			if (!geometry)
				continue;
			// The address serves as the id, so entries with the same name still fold separately.
			ImGui::PushID(geometry.get());
			if (ImGui::CollapsingHeader(geometry->GetName().c_str())) {
				// The snapshot holds one reference of its own.
				ImGui::Text("Ref. count: %ld", long(geometry.use_count() - 1));
				if (ImGui::TreeNode("lists", "Display lists (%zu)", geometry->display_lists.size())) {
					for (size_t i = 0; i < geometry->display_lists.size(); ++i) {
						const DisplayList &list = geometry->display_lists[i];
						if (ImGui::TreeNode(reinterpret_cast<void *>(i), "List #%zu", i)) {
							ImGui::Text("Index count: %d", int(list.index_count));
							// A material index past the end and an empty slot both show as "null".
							const RenderMaterial *material =
								list.material < geometry->materials.size() ? geometry->materials[list.material].get() : nullptr;
							ImGui::Text("Material: %s", material ? material->GetName().c_str() : "null");
							ImGui::TreePop();
						}
					}
					ImGui::TreePop();
				}
			}
			ImGui::PopID();
		}
	}
	ImGui::End();
}

namespace {

// The text input of a texture value: loads the typed path on edit; "KO" or "OK" after it.
void EditTextureValue(RenderSystem &render_system, const std::string &label, ShaderValue &value) {
	// The buffer is refilled from the texture's name on each draw; names longer than 255
	// characters are cut.
	char path[256];
	std::snprintf(path, sizeof path, "%s", value.texture ? value.texture->GetName().c_str() : "null");
	// The input reports true when Enter is pressed, so half-typed paths are not loaded. Without a
	// renderer the text has no effect.
	if (ImGui::InputText(label.c_str(), path, sizeof path, ImGuiInputTextFlags_EnterReturnsTrue) &&
		render_system.renderer)
		value.texture = render_system.renderer->LoadTexture(path, true);
	// Has to be read before the status text is added, since ImGui's hover test refers to the last
	// item.
	const bool hovered = ImGui::IsItemHovered();
	ImGui::SameLine();
	if (!value.texture || value.texture->IsFailed()) {
		ImGui::TextColored(ImVec4(1, 0, 0, 1), "KO");
	} else {
		ImGui::TextColored(ImVec4(0, 1, 0, 1), "OK");
		if (hovered)
			DrawTextureTooltip(value.texture);
	}
}

// Edits the value's data words in place. Vector inputs take the address of the first word and use
// the ones after it, so a vec3 covers words 0 to 2.
void EditMaterialValue(RenderSystem &render_system, const ShaderInput &input, const std::string &label, ShaderValue &value) {
	ShaderDataWord *d = value.data;
	const bool colour = input.hint == "color";
	switch (input.type) {
	// Both integer types share a signed input, so an unsigned value above 2147483647 is shown as
	// negative.
	case ShaderType::int_:
	case ShaderType::uint32_t_:
		ImGui::InputInt(label.c_str(), &d[0].i, 1, 100);
		break;
	case ShaderType::float_:
		ImGui::InputFloat(label.c_str(), &d[0].f, 0, 0, "%.3f");
		break;
	case ShaderType::vec2:
		ImGui::InputFloat2(label.c_str(), &d[0].f, "%.3f");
		break;
	case ShaderType::vec3:
		if (colour)
			ImGui::ColorEdit3(label.c_str(), &d[0].f);
		else
			ImGui::InputFloat3(label.c_str(), &d[0].f, "%.3f");
		break;
	case ShaderType::vec4:
		if (colour)
			ImGui::ColorEdit4(label.c_str(), &d[0].f);
		else
			ImGui::InputFloat4(label.c_str(), &d[0].f, "%.3f");
		break;
	default:
		// Texture types get a path input; other types not handled above draw nothing.
		if (IsTextureType(input.type))
			EditTextureValue(render_system, label, value);
		break;
	}
}

} // namespace

void DrawMaterialCacheWindow(RenderSystem &render_system) {
	const std::vector<std::shared_ptr<RenderMaterial>> materials = render_system.render_materials.Snapshot();
	const ImGuiIO &io = ImGui::GetIO();
	ImGui::SetNextWindowSize(ImVec2(400, 600), kFirstUse);
	ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), kFirstUse, ImVec2(0.5f, 0.5f));
	if (ImGui::Begin("Material cache")) {
		ImGui::Text("%zu entries", materials.size());
		for (const std::shared_ptr<RenderMaterial> &material : materials) {
			if (!material)
				continue;
			const std::string &name = material->GetName();
			ImGui::PushID(material.get());
			if (ImGui::CollapsingHeader(name.c_str())) {
				// One is subtracted for the reference held by the snapshot.
				ImGui::Text("Ref. count: %ld", long(material.use_count() - 1));
				// The local reference keeps this shader alive if the input below replaces it; the
				// loop then still walks the old shader's inputs for the rest of this draw.
				const std::shared_ptr<SurfaceShader> surface = material->surface_shader;
				if (surface) {
					char path[256];
					std::snprintf(path, sizeof path, "%s", surface->GetName().c_str());
					const std::string label = "Surface shader##" + name;
					// A path that gives no shader leaves the material as it is rather than failed.
					if (ImGui::InputText(label.c_str(), path, sizeof path, ImGuiInputTextFlags_EnterReturnsTrue))
						if (std::shared_ptr<SurfaceShader> loaded = render_system.LoadSurfaceShader(path))
							material->SetSurfaceShader(std::move(loaded), nullptr);
					if (const std::shared_ptr<ShaderVariableTable> variables = surface->variables) {
						for (const std::unique_ptr<ShaderInput> &input : variables->inputs) {
							if (!input)
								continue;
							// The lookup can come back null for an input, and such an input is
							// skipped.
							if (ShaderValue *value = material->GetValue(input->name))
								EditMaterialValue(render_system, *input, input->name + "##" + name, *value);
						}
					}
				}
			}
			ImGui::PopID();
		}
	}
	ImGui::End();
}

void DrawTextureTooltip(const std::shared_ptr<Texture> &texture) {
	if (!texture)
		return;
	const float w = float(texture->GetWidth()), h = float(texture->GetHeight());
	// Scales the longer side to 160 pixels and keeps the proportions: 1024x512 is shown as 160x80,
	// and smaller textures are enlarged. A texture with a zero side gets scale 0, which avoids the
	// division.
	const float scale = (w > 0 && h > 0) ? 160.f / std::max(w, h) : 0.f;
	ImGui::BeginTooltip();
	// The image id is the bare address of the texture and holds no reference to it.
	ImGui::Image(reinterpret_cast<ImTextureID>(texture.get()), ImVec2(w * scale, h * scale));
	ImGui::SameLine();
	ImGui::BeginGroup();
	ImGui::TextColored(ImVec4(0, 1, 0, 1), "%s", texture->GetName().c_str());
	ImGui::Text("Ref. count: %ld", long(texture.use_count()));
	ImGui::Text("Dimensions: %dx%d", int(texture->GetWidth()), int(texture->GetHeight()));
	ImGui::EndGroup();
	ImGui::EndTooltip();
}

void DrawRenderSystemWindow(RenderSystem &render_system) { detail::DrawRenderSystemWindow(render_system, time_now()); }

namespace detail {

// The time comes in as an argument so that the frame duration does not depend on when the clock is
// read in here.
void DrawRenderSystemWindow(RenderSystem &render_system, int64_t now) {
	ImGui::SetNextWindowSize(ImVec2(320, 400), kFirstUse);
	if (ImGui::Begin("Render System")) {
		const RenderStats &stats = render_system.stats;
		if (ImGui::CollapsingHeader("Statistics")) {
			ImGui::Text("Frame duration (ms): %.2f", double(now - stats.frame_start) / 1e6);
			ImGui::Separator();
			ImGui::Text("Instanced batch count: %zd", std::ptrdiff_t(stats.instanced_batch_count));
			ImGui::Text("Instanced batch size: %zd", std::ptrdiff_t(stats.instanced_batch_size));
			ImGui::Separator();
			ImGui::Text("Render primitive drawn: %zd", std::ptrdiff_t(stats.primitives_drawn));
			ImGui::Text("Triangle drawn: %zd", std::ptrdiff_t(stats.triangles_drawn));
			ImGui::Text("Line drawn: %zd", std::ptrdiff_t(stats.lines_drawn));
		}
		if (ImGui::CollapsingHeader("State Cache")) {
			const uint32_t *counters = render_system.state_cache.counters;
			const uint32_t commits = counters[RenderStateCache::CountCommits];
			// Expresses each counter as a percentage of the commits: 50 changes in 200 commits
			// show as 25.00%. With no commits the factor is 0, so the rows show zero instead of
			// dividing by it.
			const double factor = commits ? 100.0 / double(commits) : 0.0;
			ImGui::Text("Commit/draw call: %d", int(commits));
			ImGui::Separator();
			// These strings are used as formats, so each must contain exactly one floating-point
			// conversion; the doubled percent sign prints a single one.
			const std::pair<const char *, RenderStateCache::Counter> rows[] = {
				{"Matrix: %.2f%%", RenderStateCache::CountModel},
				{"Index buffer: %.2f%%", RenderStateCache::CountIndexBuffer},
				{"Vertex buffer: %.2f%%", RenderStateCache::CountVertexBuffer},
				{"Vertex layout: %.2f%%", RenderStateCache::CountVertexLayout},
				{"Shader: %.2f%%", RenderStateCache::CountShader},
				{"Material: %.2f%%", RenderStateCache::CountMaterial},
				{"Draw state: %.2f%%", RenderStateCache::CountDrawState},
				{"Pass: %.2f%%", RenderStateCache::CountPass},
				{"Light: %.2f%%", RenderStateCache::CountLight},
				{"Skeleton: %.2f%%", RenderStateCache::CountSkeleton},
			};
			for (const auto &[text, counter] : rows) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
				ImGui::Text(text, double(counters[counter]) * factor);
#pragma GCC diagnostic pop
			}
		}
	}
	ImGui::End();
}

} // namespace detail

// Draws the node, property and system windows for one scene and then sets its time step. The scene
// has to stay alive throughout, which the debugger's own path ensures by holding the scene mutex.
void DrawSceneDebugger(Scene &scene, RenderSystem &render_system) {
	EngineDebuggerState &s = GetEngineDebuggerState();
	const ImVec2 display = ImGui::GetIO().DisplaySize;
	// Null when the scene has no such system or it is of another class; the component lists then
	// offer no environment window.
	ScriptSystem *script_system = dynamic_cast<ScriptSystem *>(scene.GetSystem("Script").get());

	ImGui::SetNextWindowSize(ImVec2(512, display.y - 48), kFirstUse);
	ImGui::SetNextWindowPos(ImVec2(16, 32), kFirstUse);
	if (ImGui::Begin("Scene graph")) {
		const std::vector<std::shared_ptr<Node>> &nodes = scene.GetNodes();
		ImGui::Text("%zu nodes", nodes.size());
		for (const std::shared_ptr<Node> &node : nodes) {
			if (!node)
				continue;
			if (ImGui::TreeNode(node.get(), "%s (uid %d)", node->GetName().c_str(), int(node->GetUid()))) {
				if (ImGui::TreeNode("Node")) {
					EditReflectedFields(NodeType(), node.get());
					ImGui::TreePop();
				}
				DrawComponentList(script_system, node->GetComponents(), true);
				ImGui::TreePop();
			}
		}
	}
	ImGui::End();

	// Declared outside the window because its body is skipped while collapsed, and the time step
	// is still set at the end.
	bool step = false;
	ImGui::SetNextWindowSize(ImVec2(400, 400), kFirstUse);
	ImGui::SetNextWindowPos(ImVec2(display.x - 416, 32), kFirstUse);
	if (ImGui::Begin("Scene properties")) {
		ImGui::Checkbox("Pause", &s.paused);
		ImGui::SameLine();
		step = ImGui::Button("Step");
		ImGui::SameLine();
		ImGui::InputInt("Step FPS", &s.step_rate, 1, 10);
		// Typed values of zero or below are raised to 1 at once, so the field shows the rate
		// actually used.
		s.step_rate = std::max(s.step_rate, 1);
		if (ImGui::CollapsingHeader("Scene")) {
			EditReflectedFields(SceneType(), &scene);
			DrawComponentList(script_system, scene.GetSceneComponents(), false);
		}
	}
	ImGui::End();

	// Placed below the properties window: 32 + 400 plus a gap of 16 gives 448, and the height
	// leaves 16 pixels free at the bottom of the display.
	ImGui::SetNextWindowSize(ImVec2(400, display.y - 464), kFirstUse);
	ImGui::SetNextWindowPos(ImVec2(display.x - 416, 448), kFirstUse);
	if (ImGui::Begin("Scene systems")) {
		for (const std::shared_ptr<SceneSystem> &system : scene.GetSystems()) {
			if (!system)
				continue;
			ImGui::PushID(system.get());
			if (ImGui::CollapsingHeader(system->GetAspect().c_str()))
				system->DrawDebugPanel(render_system);
			ImGui::PopID();
		}
	}
	ImGui::End();

	// Pressing Step in a running scene also pauses it, so it advances one step and then holds.
	if (step)
		s.paused = true;
	// Written on each draw, even with the windows collapsed. At 60 steps per second a press gives
	// 16666666 for this draw, and the next one goes back to 0.
	scene.dt_override = detail::SceneDebuggerTimeStep(s.paused, step, s.step_rate);
}

// Lists components as tree nodes under a scene node, or as collapsing headers for the scene's own
// components. The script system may be null.
void DrawComponentList(ScriptSystem *script_system, const std::vector<std::shared_ptr<Component>> &components,
	bool tree_mode) {
	for (size_t n = 0; n < components.size(); ++n) {
		Component *component = components[n].get();
		if (!component)
			continue;
		const std::string type_name = component->GetTypeName();
		// The index after "##" is not displayed but keeps the ids of two components of the same
		// type apart.
		const std::string suffix = "##" + std::to_string(n);
		bool open;
		if (tree_mode)
			open = ImGui::TreeNode(component, "%s", type_name.c_str());
		else
			open = ImGui::CollapsingHeader((type_name + suffix).c_str());
		// The context menu attaches to the item drawn last, so it must follow the header directly.
		// It also comes before the test for an open entry, so it works on collapsed ones.
		if (component->GetAspect() == "Script") {
			ImGui::PushID(component);
			if (ImGui::BeginPopupContextItem("Script component")) {
				if (ImGui::MenuItem("Environment inspector...") && script_system) {
					Script *script = dynamic_cast<Script *>(component);
					// The shared pointer keeps the VM alive while the window is being opened; a
					// script without a VM opens none.
					if (std::shared_ptr<VM> vm = script ? script_system->GetVM(script) : nullptr)
						OpenVMEnvironmentWindow(vm, script->run_context);
				}
				ImGui::EndPopup();
			}
			ImGui::PopID();
		}
		if (!open)
			continue;
		EditReflectedFields(component->type, ComponentObject(*component), suffix.c_str());
		if (Script *script = dynamic_cast<Script *>(component))
			EditScriptParameters(*script);
		// A tree node pushes a level that has to be popped when it is open; a collapsing header
		// pushes none.
		if (tree_mode)
			ImGui::TreePop();
	}
}

} // namespace qn
