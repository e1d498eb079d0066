#pragma once

// A Dear ImGui context of the test's own for the debugger's windows: frames run by hand, the text
// a frame drew read back through the UI's logging, and mouse clicks at given points.

#include "debug_ui/detail/engine_debugger_state.h"
#include "debug_ui/detail/vm_inspector_state.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

namespace qn_test {

class UiContext {
public:
	explicit UiContext(float width = 1024.f, float height = 768.f) {
		previous = ImGui::GetCurrentContext();
		context = ImGui::CreateContext();
		ImGui::SetCurrentContext(context);
		ImGuiIO &io = ImGui::GetIO();
		io.IniFilename = nullptr; // no settings file left in the working folder
		io.DisplaySize = ImVec2(width, height);
		io.DeltaTime = 1.f / 60.f;
		// The UI logs the text of a window until that window ends and hands it to the clipboard.
		io.ClipboardUserData = this;
		io.SetClipboardTextFn = [](void *self, const char *text) { static_cast<UiContext *>(self)->logged += text; };
		unsigned char *pixels = nullptr;
		int w = 0, h = 0;
		io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
		qn::detail::ResetEngineDebuggerState();
		qn::detail::ResetVMInspectorModule();
	}
	~UiContext() {
		qn::detail::ResetEngineDebuggerState();
		qn::detail::ResetVMInspectorModule();
		ImGui::DestroyContext(context);
		ImGui::SetCurrentContext(previous);
	}
	UiContext(const UiContext &) = delete;
	UiContext &operator=(const UiContext &) = delete;

	// One frame running `draw`; answers the text drawn into the first window that `draw` begins
	// (the UI stops logging where a window ends).
	std::string Frame(const std::function<void()> &draw) {
		ImGui::NewFrame();
		logged.clear();
		ImGui::LogToClipboard();
		draw();
		ImGui::LogFinish();
		ImGui::Render();
		return logged;
	}

	// Three frames that hover `at`, press and release the left button there; `draw` runs in each.
	// The answer is the text of the last one, in which the click lands. The mouse then leaves.
	std::string Click(ImVec2 at, const std::function<void()> &draw) {
		ImGuiIO &io = ImGui::GetIO();
		io.MousePos = at;
		Frame(draw);
		io.MouseDown[0] = true;
		Frame(draw);
		io.MouseDown[0] = false;
		const std::string text = Frame(draw);
		io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
		return text;
	}

	// The centre of the close button of the window named `name` (made by the last frame).
	static ImVec2 CloseButtonOf(const char *name) {
		const ImGuiWindow *window = ImGui::FindWindowByName(name);
		if (!window)
			return ImVec2(-1, -1);
		const ImGuiStyle &style = ImGui::GetStyle();
		const float size = ImGui::GetFontSize();
		return ImVec2(window->Pos.x + window->Size.x - style.FramePadding.x - size * 0.5f,
			window->Pos.y + style.FramePadding.y + size * 0.5f);
	}

	// The first content line of the window named `name`, where its first widget starts.
	static ImVec2 ContentStartOf(const char *name) {
		const ImGuiWindow *window = ImGui::FindWindowByName(name);
		return window ? window->DC.CursorStartPos : ImVec2(-1, -1);
	}

	ImGuiContext *context = nullptr;
	std::string logged;

private:
	ImGuiContext *previous = nullptr;
};

} // namespace qn_test
