/*
 * Holds the process-wide signal records and runs the end-of-frame step that keeps the frame times
 * up to date. The getters read those times back through atomics and give 0 while the core record
 * is null. A sweeper registered during static initialisation removes the connections a given
 * module made to these signals.
 */
#include "foundation/core_signals.h"

#include "foundation/profiler.h"
#include "foundation/registration_sweep.h"
#include "foundation/task_system.h"

#include <chrono>

namespace qn {

CoreSignals *g_core_signals = nullptr;
ImGuiSignals *g_imgui_signals = nullptr;

Signal<void()> CoreReady;

namespace {

// The frame times are absolute steady-clock readings, not times since the core was loaded.
int64_t steady_clock_ns() {
	return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
		.count();
}

} // namespace

void EndFrame() {
	CoreSignals *signals = g_core_signals;
	if (signals)
		signals->frame_end.Emit();
	if (Profiler *profiler = g_profiler)
		profiler->EndFrame();
	if (signals) {
		// Read after the handlers and the profiler, so their time counts towards the frame that is
		// ending.
		const int64_t now = steady_clock_ns();
		// Needs the previous end, so it precedes the store that replaces it: ends at 5,000,000 and
		// 21,000,000 ns give 16,000,000.
		signals->last_frame_duration.store(now - signals->last_frame_end.load());
		signals->last_frame_end.store(now);
	}
	if (task_system *system = g_task_system) {
		++system->frame_counter;
		// At most one stale task of the render thread's queue gains a level per frame.
		system->age_tasks(1, 0);
	}
}

int64_t GetLastFrameDuration() {
	const CoreSignals *signals = g_core_signals;
	return signals ? signals->last_frame_duration.load() : 0;
}

int64_t GetLastFrameEnd() {
	const CoreSignals *signals = g_core_signals;
	return signals ? signals->last_frame_end.load() : 0;
}

// Divides in double and narrows last: 16,000,000 ns gives 0.016.
float GetLastFrameDurationSeconds() { return static_cast<float>(static_cast<double>(GetLastFrameDuration()) / 1e9); }

void ResetLastFrameDuration() {
	if (CoreSignals *signals = g_core_signals) {
		signals->last_frame_duration.store(0);
		signals->last_frame_end.store(steady_clock_ns());
	}
}

namespace {

// Connections a module made to the core and ImGui signals.
size_t sweep_core_signals(const ModuleCode &module, RemovedCallables &callables) {
	size_t count = 0;
	if (CoreSignals *signals = g_core_signals) {
		count += callables.sweep(signals->renderer_created, module);
		count += callables.sweep(signals->renderer_destroyed, module);
		count += callables.sweep(signals->frame_end, module);
		// The core leaves the spare signals alone, but a module may have connected to them.
		count += callables.sweep(signals->spare_signal_a, module);
		count += callables.sweep(signals->spare_signal_b, module);
	}
	if (ImGuiSignals *signals = g_imgui_signals) {
		count += callables.sweep(signals->context_changed, module);
		count += callables.sweep(signals->font_atlas_changed, module);
	}
	return count;
}
const SweeperRegistration core_signals_sweeper(&sweep_core_signals);

} // namespace

} // namespace qn
