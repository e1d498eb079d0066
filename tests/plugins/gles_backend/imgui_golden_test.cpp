// The immediate-mode UI drawn by the GL back-end on Mesa: into an offscreen target with an explicit
// display size (the route of a host without a window), and at the present of a window surface
// under X. References in tests/data/debug_ui/: imgui_window.png and, for the window (whose
// drawable keeps no alpha of its own), imgui_window_present.png.

#include "tests/plugins/gles_backend/gl_test_support.h"

#include "debug_ui/imgui_integration.h"
#include "foundation/core_signals.h"
#include "platform/window/window_system.h"
#include "tests/support/scoped_global.h"

#include <imgui.h>

#include <cstdlib>

namespace {

using qn_test::kGoldenMax;
using qn_test::kGoldenMean;
using qn_test::MatchesGolden;

constexpr int kWidth = 320, kHeight = 240;
const qn::Color kBackground(0.15f, 0.2f, 0.3f, 1.f);

// The UI installed on an open back-end (installed after it opened, so its common resources are
// made here as the opened signal would).
class ImGuiGolden : public qn_test::GlBackendTest {
protected:
	void SetUp() override {
		GlBackendTest::SetUp();
		if (!backend)
			return;
		qn::ImGuiInstall(*backend);
		qn::InitCommon(*backend);
	}

	void TearDown() override {
		if (backend) {
			backend->Close(); // the closed signal releases the UI's resources
			qn::ImGuiUninstall(*backend);
		}
		GlBackendTest::TearDown();
	}

	// A window with text, a button, a checkbox and a plot, at a fixed place, drawn into the
	// surface's context under the UI lock.
	void DrawWindow(const qn::Surface &surface) {
		qn::ImGuiLock();
		ImGuiContext *callers = ImGui::GetCurrentContext();
		ImGui::SetCurrentContext(qn::ImGuiGetSurfaceContext(surface).context);
		ImGui::GetIO().IniFilename = nullptr; // no window places from an earlier run
		ImGui::SetNextWindowPos(ImVec2(8.f, 8.f), ImGuiCond_Always);
		ImGui::SetNextWindowSize(ImVec2(300.f, 190.f), ImGuiCond_Always);
		ImGui::Begin("Quenor");
		ImGui::Text("Frame %d of the engine", 42);
		ImGui::Button("Press me");
		ImGui::Checkbox("Enabled", &checked);
		const float values[] = {0.f, 0.5f, 1.f, 0.25f, 0.75f, 0.1f, 0.9f, 0.4f, 0.6f, 0.3f};
		ImGui::PlotLines("Plot", values, int(std::size(values)), 0, nullptr, 0.f, 1.f, ImVec2(200.f, 70.f));
		ImGui::End();
		ImGui::SetCurrentContext(callers);
		qn::ImGuiUnlock();
	}

	// A render target on a new colour texture of the UI's size, cleared to the background; the
	// back-end is left with no target bound. Empty when the target cannot be made.
	std::shared_ptr<qn::RenderTarget> NewClearedTarget(std::shared_ptr<qn::Texture> &color) {
		color = backend->NewTextureWithSize("ui target", kWidth, kHeight, qn::TextureRGBA8, qn::TextureNoAA,
			qn::TextureIsRenderTarget | qn::TextureIsShaderResource, false);
		std::shared_ptr<qn::RenderTarget> target = backend->NewRenderTarget();
		if (!backend->CreateRenderTarget(*target))
			return nullptr;
		backend->SetRenderTargetColorTexture(*target, color);
		backend->SetRenderTarget(target);
		backend->SetViewport(qn::Rect{0.f, 0.f, float(kWidth), float(kHeight)});
		backend->Clear(kBackground, 1.f, qn::ClearColor | qn::ClearDepth);
		backend->UnsetRenderTarget();
		return target;
	}

	bool checked = true;
};

TEST_F(ImGuiGolden, WindowDrawnIntoAnOffscreenTargetWithAnExplicitDisplaySize) {
	std::shared_ptr<qn::Texture> color;
	const std::shared_ptr<qn::RenderTarget> target = NewClearedTarget(color);
	ASSERT_TRUE(target);
	backend->SetViewport(qn::Rect{0.f, 0.f, float(kSize), float(kSize)});

	const qn::Surface offscreen;
	ASSERT_TRUE(backend->FindCachedShader("imgui_shader.isl"));
	ASSERT_TRUE(backend->FindCachedShader("imgui_shader.isl")->IsReady());
	// A new window shows from its second frame.
	for (int frame = 0; frame < 2; ++frame) {
		DrawWindow(offscreen);
		ASSERT_TRUE(qn::ImGuiRenderToTarget(*backend, offscreen, target, qn::IntVector2(kWidth, kHeight)));
	}
	// The caller's target and viewport are back.
	EXPECT_EQ(backend->bound_render_target, nullptr);
	EXPECT_EQ(backend->GetViewport(), (qn::Rect{0.f, 0.f, float(kSize), float(kSize)}));
	EXPECT_FALSE(qn::ImGuiRenderToTarget(*backend, offscreen, target, qn::IntVector2(0, kHeight)));

	qn::Picture picture;
	ASSERT_TRUE(backend->CaptureTexture(*color, picture));
	picture.Flip(false, true); // textures read bottom row first
	EXPECT_TRUE(MatchesGolden(picture, "imgui_window", kGoldenMax, kGoldenMean, "debug_ui"));
}

// Closing and opening the back-end again: the opened signal rebuilds the program, the buffers,
// the atlas and its texture on the new GL objects, and the same window comes out.
TEST_F(ImGuiGolden, ReopeningTheRendererRebuildsTheUi) {
	backend->Close();
	EXPECT_EQ(backend->FindCachedShader("imgui_shader.isl"), nullptr);
	ASSERT_TRUE(backend->Open(false));
	backend->SetOutputSurface(backend->NewOffscreenOutputSurface(kSize, kSize));
	std::shared_ptr<qn::GpuShader> shader = backend->FindCachedShader("imgui_shader.isl");
	ASSERT_TRUE(shader);
	ASSERT_TRUE(shader->IsReady());

	std::shared_ptr<qn::Texture> color;
	const std::shared_ptr<qn::RenderTarget> target = NewClearedTarget(color);
	ASSERT_TRUE(target);
	const qn::Surface offscreen;
	for (int frame = 0; frame < 2; ++frame) {
		DrawWindow(offscreen);
		ASSERT_TRUE(qn::ImGuiRenderToTarget(*backend, offscreen, target, qn::IntVector2(kWidth, kHeight)));
	}
	qn::Picture picture;
	ASSERT_TRUE(backend->CaptureTexture(*color, picture));
	picture.Flip(false, true);
	EXPECT_TRUE(MatchesGolden(picture, "imgui_window", kGoldenMax, kGoldenMean, "debug_ui"));
}

// The same window at the presents of a window surface: the UI frame reads the window's size.
class ImGuiGoldenDisplay : public ImGuiGolden {
protected:
	void SetUp() override {
		const char *display = std::getenv("DISPLAY");
		if (!display || !*display) {
			QN_SKIP_OR_FAIL("no X display");
		}
		qn::g_window_system = &windows;
		ImGuiGolden::SetUp();
	}
	void TearDown() override {
		if (backend && surface.window)
			backend->DestroyOutputSurface(surface);
		ImGuiGolden::TearDown();
		if (window.handle)
			qn::DestroyWindow(window);
		qn::g_window_system = nullptr;
	}

	qn::WindowSystem windows;
	qn::Window window;
	qn::Surface surface;
};

TEST_F(ImGuiGoldenDisplay, WindowDrawnAtThePresentOfAWindowSurface) {
	window = qn::NewWindow(kWidth, kHeight, 32, qn::WindowVisibilityWindowed);
	ASSERT_NE(window.handle, 0u);
	surface = backend->NewOutputSurface(window);
	backend->SetOutputSurface(surface);
	ASSERT_EQ(backend->GetOutputSurfaceSize(), qn::IntVector2(kWidth, kHeight));
	for (int frame = 0; frame < 2; ++frame) {
		DrawWindow(surface);
		backend->Clear(kBackground, 1.f, qn::ClearColor | qn::ClearDepth);
		qn::ImGuiFrame(*backend); // what the present signal calls, before the buffers swap
	}
	qn::Picture picture;
	ASSERT_TRUE(backend->CaptureFramebuffer(picture));
	EXPECT_TRUE(MatchesGolden(picture, "imgui_window_present", kGoldenMax, kGoldenMean, "debug_ui"));
	backend->ShowFrame();
}

} // namespace
