#include "debug_ui/imgui_integration.h"

#include <imgui.h>

namespace qn {

void InitCommon(Renderer &) {}

void UninitCommon(Renderer &) {}

void ImGuiDestroySurfaceContext(Renderer &, const Surface &) {}

void ImGuiFrame(Renderer &) {}

void ImGuiQueueText(const std::string &text) {
	if (ImGui::GetCurrentContext())
		ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
}

void ImGuiSetCurrentContext(ImGuiContext *context) { ImGui::SetCurrentContext(context); }

} // namespace qn
