// The immediate-mode UI on the recording renderer: which renderer it follows, the contexts it
// keeps per surface, time and input of its frames, and the calls of its draw.

#include "debug_ui/imgui_integration.h"

#include "engine/renderer/renderer.h"
#include "foundation/core_signals.h"
#include "foundation/log.h"
#include "platform/input/input_system.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_renderer.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using qn_test::RecordingRenderer;

// The recording renderer with a surface size, a focus answer, and records of the clipping
// rectangles, vertex layouts and of the display size the UI has when it asks for the size.
class UiRenderer : public RecordingRenderer {
public:
	qn::IntVector2 GetOutputSurfaceSize() override {
		if (ImGui::GetCurrentContext())
			sizes_seen.push_back(ImGui::GetIO().DisplaySize);
		return size;
	}
	bool HasOutputSurfaceFocus() override { return focus; }
	void SetClippingRect(const qn::Rect &rect) override {
		char text[96];
		std::snprintf(text, sizeof(text), "SetClippingRect %g %g %g %g", rect.sx, rect.sy, rect.ex, rect.ey);
		record(text);
		RecordingRenderer::SetClippingRect(rect);
	}
	void DisableClippingRect() override {
		record("DisableClippingRect");
		RecordingRenderer::DisableClippingRect();
	}
	void SetVertexSource(const qn::GpuBuffer &buffer, const qn::VertexLayout &layout) override {
		layouts.push_back(layout);
		RecordingRenderer::SetVertexSource(buffer, layout);
	}
	qn::ShaderVariable GetShaderVariable(const std::string &name) override {
		record("GetShaderVariable " + name);
		return {};
	}

	qn::IntVector2 size{800, 600};
	bool focus = true;
	std::vector<ImVec2> sizes_seen;
	std::vector<qn::VertexLayout> layouts;
};

struct FakeMouse : qn::InputDevice {
	int32_t GetType() override { return 2; }
	void Update() override {}
	float GetValue(int axis) override { return axes.count(axis) ? axes[axis] : 0.f; }
	bool IsButtonDown(int button) override { return button >= 0 && button < 3 && buttons[button]; }
	std::map<int, float> axes;
	bool buttons[3] = {};
};

struct FakeKeyboard : qn::InputDevice {
	int32_t GetType() override { return 1; }
	void Update() override {}
	bool IsKeyDown(int key) override { return down.count(key) != 0; }
	std::map<int, bool> down;
};

qn::Surface MakeSurface(uintptr_t window) {
	qn::Surface surface;
	surface.window = window;
	return surface;
}

int64_t fake_now = 0;
int64_t FakeClock() { return fake_now; }

// An installed UI on an open recording renderer, with its own input system, UI signals and clock.
class ImGuiIntegration : public testing::Test {
protected:
	void SetUp() override {
		input.RegisterDevice("mouse", mouse);
		input.RegisterDevice("keyboard", keyboard);
		signals.context_changed.Connect([this](ImGuiContext *context) { announced.push_back(context); });
		fake_now = 1000000000;
		qn::g_imgui_last_present_time = -1;
		renderer = std::make_shared<UiRenderer>();
		qn::ImGuiInstall(*renderer);
		ASSERT_TRUE(renderer->Open());
		MakeShaderReady();
	}

	void TearDown() override {
		renderer->Close();
		qn::ImGuiUninstall(*renderer);
		renderer.reset();
		qn::g_imgui_last_present_time = -1;
	}

	// The recording back-end compiles nothing: the UI's program is marked ready by hand.
	void MakeShaderReady() {
		if (std::shared_ptr<qn::GpuShader> shader = renderer->FindCachedShader("imgui_shader.isl"))
			shader->SetReady();
	}

	void Present(const qn::Surface &surface) {
		renderer->SetOutputSurface(surface);
		renderer->ShowFrame();
	}

	// Runs `look` with the surface's context current, under the UI lock.
	template <typename Look> void InContext(const qn::Surface &surface, Look &&look) {
		qn::ImGuiLock();
		ImGuiContext *callers = ImGui::GetCurrentContext();
		qn::ImGuiSurfaceContext &entry = qn::ImGuiGetSurfaceContext(surface);
		ImGui::SetCurrentContext(entry.context);
		look(ImGui::GetIO(), entry);
		ImGui::SetCurrentContext(callers);
		qn::ImGuiUnlock();
	}

	qn::InputSystem input;
	const qn_test::ScopedGlobal<qn::InputSystem *> input_swap{qn::g_input_system, &input};
	qn::ImGuiSignals signals;
	const qn_test::ScopedGlobal<qn::ImGuiSignals *> signals_swap{qn::g_imgui_signals, &signals};
	const qn_test::ScopedGlobal<int64_t (*)()> clock_swap{qn::g_imgui_clock, &FakeClock};
	std::shared_ptr<FakeMouse> mouse = std::make_shared<FakeMouse>();
	std::shared_ptr<FakeKeyboard> keyboard = std::make_shared<FakeKeyboard>();
	std::vector<ImGuiContext *> announced;
	std::shared_ptr<UiRenderer> renderer;
	const qn::Surface first = MakeSurface(11), second = MakeSurface(22);
};

TEST_F(ImGuiIntegration, ASecondRendererInstallsNothingWhileTheFirstDrivesTheUi) {
	{
		UiRenderer other;
		qn::ImGuiInstall(other);
		EXPECT_EQ(other.present.ConnectionCount(), 0u);
		EXPECT_EQ(other.opened.ConnectionCount(), 0u);
		other.ShowFrame();
		EXPECT_TRUE(announced.empty()); // its presents make no context
	}
	EXPECT_EQ(renderer->present.ConnectionCount(), 1u);
	EXPECT_EQ(input.text.ConnectionCount(), 1u);
	Present(first);
	ASSERT_FALSE(announced.empty());
	EXPECT_NE(announced.front(), nullptr);
}

TEST_F(ImGuiIntegration, TheFirstPresentMakesTheContextAt640x480ThenTheRealSize) {
	renderer->size = {320, 200};
	Present(first);
	ASSERT_EQ(renderer->sizes_seen.size(), 1u);
	EXPECT_EQ(renderer->sizes_seen[0].x, 640.f);
	EXPECT_EQ(renderer->sizes_seen[0].y, 480.f);
	InContext(first, [&](ImGuiIO &io, qn::ImGuiSurfaceContext &) {
		EXPECT_EQ(io.DisplaySize.x, 320.f);
		EXPECT_EQ(io.DisplaySize.y, 200.f);
		EXPECT_EQ(io.UserData, renderer.get());
		EXPECT_TRUE(io.BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset);
		// The engine's key ids in the key map; Space and Insert left to the library.
		const std::pair<ImGuiKey, int> keys[] = {{ImGuiKey_Tab, 10}, {ImGuiKey_LeftArrow, 22}, {ImGuiKey_Enter, 66},
			{ImGuiKey_Escape, 24}, {ImGuiKey_A, 67}, {ImGuiKey_Z, 92}, {ImGuiKey_Space, -1}, {ImGuiKey_Insert, -1}};
		for (const auto &[key, id] : keys)
			EXPECT_EQ(io.KeyMap[key], id) << key;
	});
	// The caller's context (none) is current again, announced last.
	EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
	ASSERT_GE(announced.size(), 2u);
	EXPECT_EQ(announced.back(), nullptr);
}

TEST_F(ImGuiIntegration, TimeStepsAreSharedBySurfacesAndTheFirstLasts16Ms) {
	auto delta_of = [&](const qn::Surface &surface) {
		float delta = 0.f;
		InContext(surface, [&](ImGuiIO &io, qn::ImGuiSurfaceContext &) { delta = io.DeltaTime; });
		return delta;
	};
	Present(first);
	EXPECT_FLOAT_EQ(delta_of(first), 0.016f);
	fake_now += 1000000;
	Present(second);
	EXPECT_FLOAT_EQ(delta_of(second), 0.001f);
	fake_now += 1000000;
	Present(first);
	EXPECT_FLOAT_EQ(delta_of(first), 0.001f);
	// A clock that did not move still gives the library a step above zero.
	Present(first);
	EXPECT_GT(delta_of(first), 0.f);
}

TEST_F(ImGuiIntegration, TypedTextReachesItsContextAtTheNextForegroundPresent) {
	// No current context, then a context of no surface: the text is lost.
	input.text.Emit("lost");
	ImGuiContext *foreign = ImGui::CreateContext();
	input.text.Emit("lost too");
	ImGui::DestroyContext(foreign);
	ImGui::SetCurrentContext(nullptr);

	qn::ImGuiSetOutputSurface(*renderer, first);
	input.text.Emit("h\xc3\xa9");
	ImGui::SetCurrentContext(nullptr);
	InContext(first, [](ImGuiIO &io, qn::ImGuiSurfaceContext &entry) {
		EXPECT_EQ(entry.text, "h\xc3\xa9");
		EXPECT_EQ(io.InputQueueCharacters.Size, 0);
	});
	// In the background it waits; at the foreground present it becomes the frame's characters.
	renderer->focus = false;
	Present(first);
	InContext(first, [](ImGuiIO &, qn::ImGuiSurfaceContext &entry) { EXPECT_EQ(entry.text, "h\xc3\xa9"); });
	renderer->focus = true;
	Present(first);
	InContext(first, [](ImGuiIO &io, qn::ImGuiSurfaceContext &entry) {
		EXPECT_TRUE(entry.text.empty());
		ASSERT_EQ(io.InputQueueCharacters.Size, 2);
		EXPECT_EQ(io.InputQueueCharacters[0], 'h');
		EXPECT_EQ(io.InputQueueCharacters[1], 0xe9);
	});
	InContext(second, [](ImGuiIO &io, qn::ImGuiSurfaceContext &entry) {
		EXPECT_TRUE(entry.text.empty());
		EXPECT_EQ(io.InputQueueCharacters.Size, 0);
	});
}

TEST_F(ImGuiIntegration, ABackgroundWindowKeepsTheLastForegroundInput) {
	renderer->size = {400, 300};
	mouse->axes = {{0, 50.f}, {1, 100.f}};
	mouse->buttons[1] = true;
	keyboard->down = {{10, true}, {3, true}, {5, true}};
	Present(first); // the context's first frame reads the size first, then the input
	auto expect_first_input = [&] {
		InContext(first, [](ImGuiIO &io, qn::ImGuiSurfaceContext &) {
			EXPECT_EQ(io.MousePos.x, 50.f);
			EXPECT_EQ(io.MousePos.y, 200.f); // 300 - 100: the device counts from the bottom
			EXPECT_FALSE(io.MouseDown[0]);
			EXPECT_TRUE(io.MouseDown[1]);
			EXPECT_TRUE(io.KeysDown[10]);
			EXPECT_FALSE(io.KeysDown[11]);
			EXPECT_TRUE(io.KeyCtrl);
			EXPECT_TRUE(io.KeyAlt);
			EXPECT_FALSE(io.KeyShift);
			EXPECT_FALSE(io.KeySuper);
		});
	};
	expect_first_input();
	mouse->axes = {{0, 5.f}, {1, 5.f}};
	mouse->buttons[1] = false;
	keyboard->down.clear();
	renderer->focus = false;
	fake_now += 1000000;
	Present(first);
	expect_first_input();
	renderer->focus = true;
	fake_now += 1000000;
	Present(first);
	InContext(first, [](ImGuiIO &io, qn::ImGuiSurfaceContext &) {
		EXPECT_EQ(io.MousePos.x, 5.f);
		EXPECT_EQ(io.MousePos.y, 295.f);
		EXPECT_FALSE(io.KeysDown[10]);
		EXPECT_FALSE(io.KeyCtrl);
	});
}

TEST_F(ImGuiIntegration, DestroyingASurfaceLeavesNoContextCurrent) {
	Present(first);
	Present(second);
	// Without a context: still none current afterwards, in every copy of the core.
	qn::ImGuiSetOutputSurface(first);
	renderer->DestroyOutputSurface(MakeSurface(33));
	EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
	EXPECT_EQ(announced.back(), nullptr);
	// With one: its context goes, the other stays and keeps its text.
	qn::ImGuiSetOutputSurface(second);
	input.text.Emit("kept");
	ImGuiContext *second_context = ImGui::GetCurrentContext();
	renderer->DestroyOutputSurface(first);
	EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
	InContext(second, [&](ImGuiIO &, qn::ImGuiSurfaceContext &entry) {
		EXPECT_EQ(entry.context, second_context);
		EXPECT_EQ(entry.text, "kept");
	});
}

TEST_F(ImGuiIntegration, ClosingAndReopeningRebuildsTheCommonResources) {
	auto common_calls = [&] { return renderer->GetCallNames({"NewShader imgui", "NewBuffer", "CreateTexture ImGui"}); };
	auto lines = qn_test::log_lines(qn_test::capture_log(qn_test::kEveryLogLevel, [&] {
		Present(first);
		renderer->Close();
	}));
	EXPECT_TRUE(qn_test::contains(lines, "debug: ImGui: UninitCommon()"));
	EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
	renderer->ClearCalls();
	renderer->layouts.clear();

	lines = qn_test::log_lines(qn_test::capture_log(qn_test::kEveryLogLevel, [&] { ASSERT_TRUE(renderer->Open()); }));
	MakeShaderReady();
	EXPECT_TRUE(qn_test::contains(lines, "debug: ImGui: InitCommon()"));
	EXPECT_TRUE(qn_test::contains_text(lines, "debug: Building ImGui font atlas as "));
	// The renderer's own two quad buffers, then the program, the index and vertex buffers and the
	// atlas texture of the UI.
	const std::vector<std::string> calls = common_calls();
	ASSERT_EQ(calls.size(), 6u);
	const std::vector<std::string> first_five(calls.begin(), calls.begin() + 5);
	EXPECT_EQ(first_five, (std::vector<std::string>{"NewBuffer", "NewBuffer", "NewShader imgui_shader.isl", "NewBuffer",
							  "NewBuffer"}));
	EXPECT_EQ(calls[5].rfind("CreateTexture ImGui common font atlas ", 0), 0u);
	EXPECT_EQ(calls[5].substr(calls[5].size() - 4), " 0 2"); // RGBA8, shader resource

	// The old contexts are gone: the next present makes a new one, which draws with a layout
	// still three attributes and 20 bytes.
	const size_t announced_before = announced.size();
	Present(first);
	EXPECT_GT(announced.size(), announced_before);
	// A new window shows from its second frame.
	for (int frame = 0; frame < 2; ++frame) {
		qn::ImGuiSetOutputSurface(first);
		ImGui::GetIO().IniFilename = nullptr; // no settings file left in the working folder
		ImGui::Begin("Window");
		ImGui::Text("text");
		ImGui::End();
		ImGui::SetCurrentContext(nullptr);
		fake_now += 1000000;
		Present(first);
	}
	ASSERT_FALSE(renderer->layouts.empty());
	for (const qn::VertexLayout &layout : renderer->layouts) {
		EXPECT_EQ(layout.stride, 20);
		EXPECT_EQ(layout.GetAttributeCount(), 3);
	}
	EXPECT_GT(renderer->CountCalls("DrawElements 1 "), 0u);
}

// Draw data made by hand: one list with a drawn command, a reset marker, a callback and a
// command starting at a vertex offset.
class ImGuiDrawData : public ImGuiIntegration {
protected:
	static void Callback(const ImDrawList *, const ImDrawCmd *command) { ++calls[command->ElemCount]; }
	static inline std::map<unsigned, int> calls;
};

TEST_F(ImGuiDrawData, ClipRectanglesTurnToTheBottomLeftOriginAndStatesComeBack) {
	qn::ImGuiSetOutputSurface(first);
	ImGuiIO &io = ImGui::GetIO();
	io.DisplaySize = ImVec2(640.f, 480.f);
	io.UserData = renderer.get();
	calls.clear();

	ImDrawList list(ImGui::GetDrawListSharedData());
	for (int i = 0; i < 8; ++i)
		list.VtxBuffer.push_back(ImDrawVert{ImVec2(float(i), 0.f), ImVec2(0.f, 0.f), 0xffffffff});
	for (ImDrawIdx index : {0, 1, 2, 0, 1, 2, 1, 2, 3})
		list.IdxBuffer.push_back(index);
	ImTextureID texture = io.Fonts->TexID;
	ASSERT_NE(texture, nullptr);
	ImDrawCmd drawn;
	drawn.ClipRect = ImVec4(10.f, 20.f, 110.f, 220.f);
	drawn.TextureId = texture;
	drawn.ElemCount = 3;
	ImDrawCmd reset;
	reset.UserCallback = ImDrawCallback_ResetRenderState;
	ImDrawCmd callback;
	callback.UserCallback = &Callback;
	callback.ElemCount = 3;
	ImDrawCmd offset = drawn;
	offset.ClipRect = ImVec4(0.f, 0.f, 640.f, 480.f);
	offset.VtxOffset = 4;
	list.CmdBuffer.push_back(drawn);
	list.CmdBuffer.push_back(reset);
	list.CmdBuffer.push_back(callback);
	list.CmdBuffer.push_back(offset);
	ImDrawList *lists[] = {&list};
	ImDrawData data;
	data.Valid = true;
	data.CmdLists = lists;
	data.CmdListsCount = 1;
	data.TotalVtxCount = list.VtxBuffer.Size;
	data.TotalIdxCount = list.IdxBuffer.Size;
	data.DisplaySize = io.DisplaySize;
	data.FramebufferScale = ImVec2(1.f, 1.f);

	auto before = renderer->NewShader("before");
	before->SetReady();
	renderer->SetShader(before);
	qn::Matrix4 view = qn::Matrix4::Identity;
	view.m[0][3] = 7.f;
	renderer->SetViewMatrix(view);
	renderer->ClearCalls();
	qn::ImGuiRenderDrawData(&data);
	ImGui::SetCurrentContext(nullptr);

	const std::vector<std::string> expected = {"SetBlendFunc 2 3", "EnableBlending 1", "EnableCulling 0",
		"EnableDepthTest 0", "SetShader", "SetShaderTransformationBuiltins", "GetShaderVariable u_tex",
		"CreateBuffer 18 0 0", "SetIndexSource", "CreateBuffer 160 1 0", "SetVertexSource",
		"SetClippingRect 10 260 110 460", "SetShaderTexture ImGui common font atlas", "DrawElements 1 3 1 0",
		// the marker sets the states again and binds the sources again
		"SetBlendFunc 2 3", "EnableBlending 1", "EnableCulling 0", "EnableDepthTest 0", "SetShader",
		"SetShaderTransformationBuiltins", "SetIndexSource", "SetVertexSource",
		// vertices 4 to 7 uploaded for the command that counts from vertex 4
		"CreateBuffer 80 1 0", "SetVertexSource", "SetClippingRect 0 0 640 480",
		"SetShaderTexture ImGui common font atlas", "DrawElements 1 3 1 6", "DisableClippingRect", "SetShader"};
	std::vector<std::string> names;
	for (const std::string &call : renderer->GetCallNames()) {
		// sources carry buffer handles: compare the call names only
		const bool source = call.rfind("SetIndexSource", 0) == 0 || call.rfind("SetVertexSource", 0) == 0;
		names.push_back(source ? call.substr(0, call.find(' ')) : call);
	}
	EXPECT_EQ(names, expected);
	EXPECT_EQ(calls[3], 1); // the callback ran once, instead of a draw
	EXPECT_EQ(renderer->GetShader(), before);
	EXPECT_EQ(renderer->view_matrix.m[0][3], 7.f);

	// A display of zero size or a program still loading: nothing at all.
	for (bool pending : {false, true}) {
		qn::ImGuiSetOutputSurface(first);
		ImGui::GetIO().DisplaySize = pending ? ImVec2(640.f, 480.f) : ImVec2(0.f, 480.f);
		ImGui::GetIO().UserData = renderer.get();
		if (pending)
			renderer->FindCachedShader("imgui_shader.isl")->SetNotReady();
		renderer->ClearCalls();
		qn::ImGuiRenderDrawData(&data);
		EXPECT_TRUE(renderer->GetCallNames().empty()) << pending;
		ImGui::SetCurrentContext(nullptr);
	}
	data.CmdLists = nullptr;
	data.CmdListsCount = 0;
}

TEST_F(ImGuiIntegration, FontsLoadIntoTheSharedAtlasOrLogWhyNot) {
	const std::string not_a_font = testing::TempDir() + "not_a_font.ttf";
	std::ofstream(not_a_font) << "plain text, no font tables";
	for (const std::string &path : {std::string("/no/such/font.ttf"), not_a_font}) {
		const auto lines = qn_test::log_lines(qn_test::capture_log([&] {
			EXPECT_EQ(qn::ImGuiSetFont(*renderer, path, 18.f), nullptr);
		}));
		EXPECT_TRUE(qn_test::contains(lines, "error: Can't load font " + path)) << path;
	}
	std::remove(not_a_font.c_str());

	qn::ImGuiSetOutputSurface(first);
	const int fonts_before = ImGui::GetIO().Fonts->Fonts.Size;
	renderer->ClearCalls();
	ImFont *font = qn::ImGuiSetFont(*renderer, QN_DEFAULT_FONT, 18.f);
	ASSERT_NE(font, nullptr);
	EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, fonts_before + 1);
	EXPECT_EQ(font->FontSize, 18.f);
	// Without task workers the upload runs at once, into the common atlas texture.
	EXPECT_EQ(renderer->CountCalls("CreateTexture ImGui common font atlas "), 1u);
	ImGui::SetCurrentContext(nullptr);
}

TEST_F(ImGuiIntegration, ContextsMadeBeforeTheRendererOpensKeepTheirAtlas) {
	renderer->Close();
	qn::ImGuiSetOutputSurface(first);
	ImFontAtlas *atlas = ImGui::GetIO().Fonts;
	ASSERT_NE(atlas, nullptr);
	EXPECT_TRUE(atlas->IsBuilt());
	ImGui::SetCurrentContext(nullptr);
	ASSERT_TRUE(renderer->Open());
	MakeShaderReady();
	fake_now += 1000000;
	Present(first);
	InContext(first, [&](ImGuiIO &io, qn::ImGuiSurfaceContext &) {
		EXPECT_EQ(io.Fonts, atlas);
		EXPECT_NE(io.Fonts->TexID, nullptr);
	});
}

} // namespace
