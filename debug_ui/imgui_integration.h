#pragma once

#include <string>

struct ImGuiContext;

namespace qn {

class Renderer;
struct Surface;

// The immediate-mode UI's renderer hooks. Start-up connects them to the first renderer's
// signals (ImGuiAttachRenderer). The GPU side of the UI is not there yet: the renderer hooks
// do nothing so far.
void InitCommon(Renderer &renderer);
void UninitCommon(Renderer &renderer);
void ImGuiDestroySurfaceContext(Renderer &renderer, const Surface &surface);
void ImGuiFrame(Renderer &renderer);

// Appends typed UTF-8 text to the current UI context's pending input (nothing without one).
void ImGuiQueueText(const std::string &text);

// Makes `context` current in this module's copy of the UI library. Each plug-in connects it to
// the host's context_changed signal, so its UI calls draw into the host's current context.
void ImGuiSetCurrentContext(ImGuiContext *context);

} // namespace qn
