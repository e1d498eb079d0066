#include "debug_ui/imgui_integration.h"

#include <imgui.h>

#include <mutex>
#include <vector>

namespace qn {

namespace {
std::mutex ui_mutex;
std::vector<ImGuiSurfaceContext> surface_contexts;
} // namespace

void ImGuiInstall(Renderer &) {}
void ImGuiUninstall(Renderer &) {}
void InitCommon(Renderer &) {}
void UninitCommon(Renderer &) {}
void ImGuiDestroySurfaceContext(Renderer &, const Surface &) {}
void ImGuiFrame(Renderer &) {}
void ImGuiQueueText(const std::string &) {}

ImGuiSurfaceContext &ImGuiGetSurfaceContext(const Surface &surface) {
	for (ImGuiSurfaceContext &entry : surface_contexts)
		if (entry.surface == surface)
			return entry;
	surface_contexts.push_back({surface, nullptr, {}});
	return surface_contexts.back();
}

void ImGuiSetOutputSurface(const Surface &) {}
void ImGuiSetOutputSurface(Renderer &, const Surface &surface) { ImGuiSetOutputSurface(surface); }
void ImGuiLock() { ui_mutex.lock(); }
void ImGuiUnlock() { ui_mutex.unlock(); }
ImFont *ImGuiSetFont(Renderer &, const std::string &, float) { return nullptr; }
void ImGuiRenderDrawData(ImDrawData *) {}
bool ImGuiRenderToTarget(Renderer &, const Surface &, const std::shared_ptr<RenderTarget> &, const IntVector2 &) {
	return false;
}

void ImGuiSetCurrentContext(ImGuiContext *context) { ImGui::SetCurrentContext(context); }

} // namespace qn
