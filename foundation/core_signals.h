#pragma once

#include "foundation/signal.h"

#include <atomic>
#include <cstdint>

struct ImGuiContext;
struct ImFontAtlas;

namespace qn {

class Renderer;

// Signals shared by the host and every plug-in.
struct CoreSignals {
	Signal<void(Renderer &)> renderer_created;   // by the renderer base constructor
	Signal<void(Renderer &)> renderer_destroyed; // by the renderer base destructor
	Signal<void()> frame_end;                    // by EndFrame
	std::atomic<int64_t> last_frame_duration{0}; // nanoseconds; 0 until the first frame end
	std::atomic<int64_t> last_frame_end{0};      // steady clock (ns) of the last frame end
	Signal<void()> spare_signal_a;               // nothing in the core uses these two
	Signal<void()> spare_signal_b;
};

// Lets plug-ins follow the host's immediate-mode UI.
struct ImGuiSignals {
	Signal<void(ImGuiContext *)> context_changed;
	Signal<void(ImFontAtlas *)> font_atlas_changed;
};

// Process-wide records; created by start-up, never freed.
extern CoreSignals *g_core_signals;
extern ImGuiSignals *g_imgui_signals;

// Emitted once when start-up is complete; for the host.
extern Signal<void()> CoreReady;

// The end-of-frame step, called by the host once per frame on its frame thread: emits
// frame_end, closes the profiler's frame, measures the frame and ages stale render-thread tasks.
void EndFrame();

int64_t GetLastFrameDuration();
int64_t GetLastFrameEnd();
float GetLastFrameDurationSeconds();
// Restarts the frame measure: the next frame is measured from now.
void ResetLastFrameDuration();

} // namespace qn
