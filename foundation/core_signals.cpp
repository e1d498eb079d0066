#include "foundation/core_signals.h"

#include "foundation/task_system.h"
#include "foundation/time.h"

namespace qn {

CoreSignals *g_core_signals = nullptr;
ImGuiSignals *g_imgui_signals = nullptr;

Signal<void()> CoreReady;

int64_t GetLastFrameDuration() {
	const CoreSignals *signals = g_core_signals;
	return signals ? signals->last_frame_duration.load() : 0;
}

int64_t GetLastFrameEnd() {
	const CoreSignals *signals = g_core_signals;
	return signals ? signals->last_frame_end.load() : 0;
}

float GetLastFrameDurationSeconds() { return static_cast<float>(static_cast<double>(GetLastFrameDuration()) / 1e9); }

void ResetLastFrameDuration() {
	if (CoreSignals *signals = g_core_signals) {
		signals->last_frame_duration.store(0);
		signals->last_frame_end.store(time_now());
	}
}

} // namespace qn
