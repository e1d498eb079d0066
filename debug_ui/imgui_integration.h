#pragma once

#include "engine/renderer/surface.h"
#include "foundation/vector2.h"

#include <cstdint>
#include <memory>
#include <string>

struct ImGuiContext;
struct ImDrawData;
struct ImFont;

namespace qn {

class Renderer;
struct RenderTarget;

// The immediate-mode UI (Dear ImGui) on the engine's renderer. One UI context per output
// surface, all on one shared font atlas; each context keeps a frame open between two presents
// of its surface, so UI code drawn between presents (holding the UI lock) lands in it.
//
// Every copy of the core carries this module. The host's copy follows one renderer through its
// signals; a plug-in's copy only follows the host's current context (ImGuiSetCurrentContext on
// the context signal), so windows drawn by a plug-in land in the host's context.

// The UI context of one output surface. `text` holds the UTF-8 text typed for the context since
// its last foreground present.
struct ImGuiSurfaceContext {
	Surface surface;
	ImGuiContext *context = nullptr;
	std::string text;
};

// Start-up connects these to the core's renderer-created and renderer-destroyed signals. The
// UI follows the first renderer created: Install connects its opened, closed,
// output-surface-destroyed and present signals and the input system's text signal; renderers
// created while installed are not followed. Uninstall removes the five connections (the first
// four from `renderer`). Both do nothing when called twice.
void ImGuiInstall(Renderer &renderer);
void ImGuiUninstall(Renderer &renderer);

// On the renderer's opened signal: builds the UI shader, the two buffers, the shared font atlas
// with the default font and its texture (the atlas under the UI lock; an atlas that contexts
// made before the renderer opened stand on is kept).
void InitCommon(Renderer &renderer);
// On the renderer's closed signal: destroys every context (under the UI lock, so not under code
// drawing into one), then the atlas, the texture, the buffers and the shader.
void UninitCommon(Renderer &renderer);
// On the renderer's output-surface-destroyed signal: destroys the surface's context; no context
// is current afterwards.
void ImGuiDestroySurfaceContext(Renderer &renderer, const Surface &surface);
// On the renderer's present signal: one UI frame of the current output surface's context (ends
// and draws the open frame, reads time and, in the foreground, input; opens the next frame).
void ImGuiFrame(Renderer &renderer);
// On the input system's text signal: appends UTF-8 text to the entry of the current context,
// under the UI lock; dropped when the current context belongs to no surface.
void ImGuiQueueText(const std::string &text);

// The entry of `surface`, made (with its context current, announced and its first frame open,
// display 640 x 480) when there is none yet. The caller holds the UI lock.
ImGuiSurfaceContext &ImGuiGetSurfaceContext(const Surface &surface);

// Makes the surface's context current for the calling code (made when needed), under the UI
// lock. The renderer is not used.
void ImGuiSetOutputSurface(const Surface &surface);
void ImGuiSetOutputSurface(Renderer &renderer, const Surface &surface);

// The UI lock, held around any UI drawing: a present on another thread switches the current
// context under it. Failures raise std::system_error.
void ImGuiLock();
void ImGuiUnlock();

// Adds a TrueType font file at `size` pixels to the shared atlas and rebuilds the atlas texture
// on the render thread. Null (and an error line) when the font cannot be loaded. Hold the UI
// lock when presents may run meanwhile. The renderer's upload holds it only weakly.
ImFont *ImGuiSetFont(Renderer &renderer, const std::string &path, float size);

// Draws one frame's draw data through the renderer held in the current context's user data.
void ImGuiRenderDrawData(ImDrawData *draw_data);

// For a host without a window, whose renderer never presents: ends the open UI frame of
// `surface`'s context and draws it into `target` as for a display of `display_size` pixels, then
// opens the next frame. Binds the target and a viewport of that size, and puts the previously
// bound target and viewport back. False when nothing could be drawn (no UI resources yet, the
// shader not ready, an empty size).
bool ImGuiRenderToTarget(Renderer &renderer, const Surface &surface, const std::shared_ptr<RenderTarget> &target,
	const IntVector2 &display_size);

// The clock of the UI frames' time step: time_now unless a test puts its own. The time of the
// last UI frame, shared by every surface: -1 before the first one, whose step is then 0.016 s.
extern int64_t (*g_imgui_clock)();
extern int64_t g_imgui_last_present_time;

// Makes `context` current in this module's copy of the UI library. Each plug-in connects it to
// the host's context_changed signal, so its UI calls draw into the host's current context.
void ImGuiSetCurrentContext(ImGuiContext *context);

} // namespace qn
