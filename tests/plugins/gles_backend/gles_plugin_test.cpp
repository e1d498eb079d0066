// The gles_backend plug-in loaded through the plug-in host: its description, the "OpenGL"
// renderer factory, opening headless and on an X window, and closing its back-ends when it is
// unloaded. Also the back-end's output surfaces on a real X window.

#include "tests/core/plugin_test_support.h"
#include "tests/plugins/gles_backend/gl_test_support.h"

#include "foundation/future_call_task.h"
#include "foundation/task_system.h"
#include "platform/window/window_system.h"
#include "reflection/basic_types.h"

#include <cstdlib>
#include <optional>
#include <thread>

namespace {

// Sets or removes an environment variable for one scope.
class ScopedEnvironment {
public:
	// Saves the old value before changing it; a null `value` removes the variable. The name is
	// kept as a pointer, not copied, so the string must outlive the object, as a literal does.
	ScopedEnvironment(const char *name, const char *value) : name(name) {
		// The text is copied because the pointer from getenv may no longer hold the old value
		// after setenv or unsetenv.
		if (const char *old = std::getenv(name))
			saved = old;
		if (value)
			setenv(name, value, 1);
		else
			unsetenv(name);
	}
	// Puts the variable back as it was, on every way out of the scope.
	~ScopedEnvironment() {
		if (saved)
			setenv(name, saved->c_str(), 1);
		else
			unsetenv(name);
	}

private:
	const char *name;
	// Empty when the variable was not set, which differs from a variable set to an empty string.
	std::optional<std::string> saved;
};

// A DISPLAY that is set but empty counts as no display.
bool HasDisplay() {
	const char *display = std::getenv("DISPLAY");
	return display && *display;
}

// Fixture that loads the plug-in into a fresh host for each test, so the renderer factory is
// reached the way an application reaches it, through the host's table.
class GlesPlugin : public testing::Test {
protected:
	void SetUp() override {
		qn::RegisterBasicTypes(host.type_registry.get());
		ASSERT_TRUE(host.manager->LoadPlugin(qn_test::plugin_path("gles_backend")));
		// Discards what loading has logged, so the later check of the banner sees lines from
		// opening the renderer.
		qn_test::LogCapture::get().take();
	}

	// Makes and opens a renderer through the factory; skips when GL is missing here.
	std::shared_ptr<qn::Renderer> OpenRenderer() {
		auto factory = host.renderer_factories.find("OpenGL");
		EXPECT_NE(factory, host.renderer_factories.end());
		// EXPECT_NE records a failure but goes on, and ASSERT cannot be used in a function that
		// returns a value, so this stops before the end iterator is used. A missing factory thus
		// fails the test, while a failed Open only gives null and lets the caller decide.
		if (factory == host.renderer_factories.end())
			return nullptr;
		std::shared_ptr<qn::Renderer> renderer = factory->second();
		if (!renderer->Open(false))
			return nullptr;
		return renderer;
	}

	// Checks the banner of an open renderer and that it draws: a clear read back from its frame.
	void ExpectOpenAndDrawing(qn::Renderer &renderer) {
		EXPECT_STREQ(renderer.GetName(), "EGL");
		EXPECT_STREQ(renderer.GetVersion(), "1.0");
		EXPECT_STREQ(renderer.GetDescription(), "OpenGL 3.0/ES renderer");
		EXPECT_NE(renderer.GetNativeContext(), nullptr);
		// These two checks tie the test to Mesa's llvmpipe software renderer; on another driver
		// they fail.
		EXPECT_NE(renderer.device_name.find("llvmpipe"), std::string::npos);
		EXPECT_NE(renderer.vendor_name.find("Mesa"), std::string::npos);
		const auto log = qn_test::LogCapture::get().take();
		EXPECT_TRUE(qn_test::contains(log,
			"debug: GPU renderer EGL ready on " + renderer.device_name + " by " + renderer.vendor_name))
			<< testing::PrintToString(log);
		// The viewport covers the whole 8x8 surface, so pixel (4, 4) lies well inside the cleared
		// area. Full green and no red tell the clear apart from a black or white frame.
		renderer.SetOutputSurface(renderer.NewOffscreenOutputSurface(8, 8));
		renderer.SetViewport(qn::Rect{0.f, 0.f, 8.f, 8.f});
		renderer.Clear(qn::Color(0.f, 1.f, 0.f, 1.f), 1.f, qn::ClearColor);
		qn::Picture picture;
		ASSERT_TRUE(renderer.CaptureFramebuffer(picture));
		EXPECT_EQ(picture.GetPixelAddress(4, 4)[1], 255);
		EXPECT_EQ(picture.GetPixelAddress(4, 4)[0], 0);
	}

	// The plug-in's own PluginUnload, called while the library stays loaded.
	void CallPluginUnload() { host.manager->loaded.front()->unload(); }

	qn_test::HostEnvironment host;
};

TEST_F(GlesPlugin, DescribesItselfAndRegistersTheFactory) {
	// Must hold before the next line, which takes the first loaded plug-in.
	ASSERT_EQ(host.manager->loaded.size(), 1u);
	const qn::PluginDescription &description = host.manager->loaded.front()->description;
	EXPECT_EQ(description.api_version, 1);
	EXPECT_STREQ(description.name, "OpenGL");
	EXPECT_STREQ(description.version, "1.0");
	EXPECT_STREQ(description.description, "OpenGL renderer");
	EXPECT_EQ(description.host_version, 1);
	EXPECT_STREQ(description.build_environment, qn::kPluginBuildEnvironment);
	EXPECT_EQ(description.flags, 2u);
	EXPECT_EQ(host.renderer_factories.count("OpenGL"), 1u);
}

TEST_F(GlesPlugin, OpensHeadless) {
	// DISPLAY stays removed until the test ends, so the renderer is also drawn with and closed
	// without a display.
	ScopedEnvironment no_display("DISPLAY", nullptr);
	std::shared_ptr<qn::Renderer> renderer = OpenRenderer();
	if (!renderer) {
		QN_SKIP_OR_FAIL("the OpenGL renderer does not open without a display");
	}
	ExpectOpenAndDrawing(*renderer);
	renderer->Close();
}

TEST_F(GlesPlugin, UnloadClosesEveryBackEndAndRemovesTheFactory) {
	std::shared_ptr<qn::Renderer> first = OpenRenderer();
	if (!first) {
		QN_SKIP_OR_FAIL("the OpenGL renderer does not open");
	}
	// Made but never opened, so unloading meets one back-end with a context and one without.
	std::shared_ptr<qn::Renderer> second = host.renderer_factories.at("OpenGL")();
	CallPluginUnload();
	EXPECT_FALSE(first->IsOpen());
	EXPECT_EQ(first->GetNativeContext(), nullptr);
	EXPECT_EQ(second->GetNativeContext(), nullptr);
	EXPECT_EQ(host.renderer_factories.count("OpenGL"), 0u);
	EXPECT_EQ(qn::g_renderer.get(), nullptr);
	first.reset();
	second.reset();
}

// With task workers running, the plug-in's GL teardown runs on worker 0, the render thread,
// where the renderer was opened and its context is current.
TEST_F(GlesPlugin, UnloadClosesOnTheRenderThread) {
	// A local object that the global pointer refers to below, so the global has to be restored
	// before this test returns.
	qn::task_system tasks;
	ASSERT_TRUE(tasks.startup(2));
	qn::task_system *previous = qn::g_task_system;
	qn::g_task_system = &tasks;
	// SetUp loaded the plug-in before this task system existed, so it is unloaded and loaded
	// again.
	host.manager->UnloadPlugins();
	ASSERT_TRUE(host.manager->LoadPlugin(qn_test::plugin_path("gles_backend"))); // now with the task system

	std::shared_ptr<qn::Renderer> renderer = host.renderer_factories.at("OpenGL")();
	std::thread::id render_thread, closing_thread;
	bool opened = false;
	// The task captures locals by reference. Waiting for it keeps them alive while it runs and
	// makes `opened` and the thread id ready to read afterwards.
	qn::run_async(tasks, [&] {
		render_thread = std::this_thread::get_id();
		opened = renderer->Open(false);
	}, 0, 0).wait();
	if (opened) {
		// Notes the thread on which the renderer reports its closing. If the signal never came,
		// closing_thread would keep its default id, which equals that of no running thread, and
		// the comparison below would fail.
		renderer->closed.Connect([&](qn::Renderer &) { closing_thread = std::this_thread::get_id(); });
		CallPluginUnload();
		EXPECT_EQ(closing_thread, render_thread);
		EXPECT_EQ(renderer->GetNativeContext(), nullptr);
	}
	// The order matters: the renderer's code lives in the plug-in, so the last reference goes
	// before the library, and the plug-in goes while the workers its teardown may need are still
	// running.
	renderer.reset();
	host.manager->UnloadPlugins();
	tasks.shutdown();
	qn::g_task_system = previous;
	// The skip is left until here so that the task system and the global are put back in either
	// case.
	if (!opened) {
		QN_SKIP_OR_FAIL("the OpenGL renderer does not open");
	}
}

// --- on an X window ---

class GlesPluginDisplay : public GlesPlugin {
protected:
	// Looks for the display before the base class loads the plug-in, so a skipped test does no
	// further set-up.
	void SetUp() override {
		if (!HasDisplay()) {
			QN_SKIP_OR_FAIL("no X display");
		}
		GlesPlugin::SetUp();
	}
};

TEST_F(GlesPluginDisplay, OpensOnTheXDisplayAndDrawsIntoAWindow) {
	std::shared_ptr<qn::Renderer> renderer = OpenRenderer();
	// With a display present a renderer that does not open is a failure, not a reason to skip as
	// in the headless test.
	ASSERT_TRUE(renderer) << "the OpenGL renderer does not open under X";
	ExpectOpenAndDrawing(*renderer);
	qn::Window window = qn::NewWindow(32, 24, 32, qn::WindowVisibilityWindowed);
	ASSERT_NE(window.handle, 0u);
	qn::Surface surface = renderer->NewOutputSurface(window);
	ASSERT_EQ(surface.window, window.handle);
	renderer->SetOutputSurface(surface);
	EXPECT_EQ(renderer->GetOutputSurfaceSize(), qn::IntVector2(32, 24));
	renderer->Clear(qn::Color(1.f, 0.f, 0.f, 1.f), 1.f, qn::ClearColor);
	qn::Picture picture;
	ASSERT_TRUE(renderer->CaptureFramebuffer(picture));
	EXPECT_EQ(picture.GetWidth(), 32);
	// The last pixel of a 32x24 picture, so the clear has reached the far corner of the window.
	EXPECT_EQ(picture.GetPixelAddress(31, 23)[0], 255);
	renderer->ShowFrame();
	// Taken down in reverse order: the surface while its renderer is open, then the renderer, and
	// the window they drew into last.
	renderer->DestroyOutputSurface(surface);
	renderer->Close();
	qn::DestroyWindow(window);
}

// The back-end's output surfaces on an X window, driven through its library.
class GlesDisplay : public qn_test::GlBackendTest {
protected:
	void SetUp() override {
		if (!HasDisplay()) {
			QN_SKIP_OR_FAIL("no X display");
		}
		// Set before the base class brings up the back-end, so the window system is in place from
		// the start.
		qn::g_window_system = &windows;
		GlBackendTest::SetUp();
	}
	// The back-end goes first, while the window it may still have a surface on exists; the window
	// goes next, while the window system is still set.
	void TearDown() override {
		GlBackendTest::TearDown();
		if (window.handle)
			qn::DestroyWindow(window);
		qn::g_window_system = nullptr;
	}

	qn::WindowSystem windows;
	// A member rather than a local, so TearDown destroys the window even when an ASSERT leaves the
	// test early.
	qn::Window window;
};

TEST_F(GlesDisplay, WindowSurfacesTakeTheViewportDrawAndPresent) {
	window = qn::NewWindow(64, 64, 32, qn::WindowVisibilityWindowed);
	ASSERT_NE(window.handle, 0u);
	// Records the order of the two signals; the comparison near the end also fails if either is
	// sent twice.
	std::vector<std::string> events;
	backend->output_surface_set.Connect([&](qn::Renderer &, const qn::Surface &) { events.push_back("set"); });
	backend->output_surface_destroyed.Connect([&](qn::Renderer &, const qn::Surface &) { events.push_back("destroyed"); });
	// A 1x1 viewport to begin with, so the 64x64 read further down can only come from setting the
	// surface.
	backend->SetViewport(qn::Rect{0.f, 0.f, 1.f, 1.f});

	qn::Surface surface = backend->NewOutputSurface(window);
	ASSERT_FALSE(surface.IsEmpty());
	EXPECT_EQ(backend->GetOutputSurfaceNativeHandle(surface), window.handle);
	backend->SetOutputSurface(surface);
	const qn::Rect viewport = backend->GetViewport();
	EXPECT_EQ(viewport.ex, 64.f);
	EXPECT_EQ(viewport.ey, 64.f);
	EXPECT_EQ(backend->GetOutputSurfaceSize(), qn::IntVector2(64, 64));
	// Focus is looked up in the window system: false until the next line makes this window the
	// focused one.
	EXPECT_FALSE(backend->HasOutputSurfaceFocus());
	windows.focused_window = window;
	EXPECT_TRUE(backend->HasOutputSurfaceFocus());

	// The same frame as drawn into the context's own drawable, now in the window.
	backend->Clear(qn::Color(0.1f, 0.2f, 0.4f, 1.f), 1.f, qn::ClearColor | qn::ClearDepth);
	DrawTexturedQuad(MakeTexture("solid", 1, 1, {255, 128, 0, 255}), -0.5f, -0.5f, 0.5f, 0.5f);
	qn::Picture picture;
	ASSERT_TRUE(backend->CaptureFramebuffer(picture));
	EXPECT_TRUE(qn_test::MatchesGolden(picture, "clear_and_quad", qn_test::kGoldenMax, qn_test::kGoldenMean));
	const uint32_t frames = backend->frame_count;
	backend->ShowFrame();
	EXPECT_EQ(backend->frame_count, frames + 1);

	// Counted just before the surface is destroyed, so the difference of one belongs to that call
	// alone.
	const qn::GLObjectCounts with_window = qn::GetLiveGLObjectCounts();
	backend->DestroyOutputSurface(surface);
	EXPECT_EQ(qn::GetLiveGLObjectCounts().surfaces, with_window.surfaces - 1);
	EXPECT_TRUE(backend->current_output_surface.IsEmpty());
	EXPECT_EQ(backend->GetOutputSurfaceSize(), qn::IntVector2(0, 0));
	EXPECT_EQ(events, (std::vector<std::string>{"set", "destroyed"}));
	// Still drawable: the context went back to its own drawable.
	backend->Clear(qn::Color(0.f, 0.f, 0.f, 1.f), 1.f, qn::ClearColor);
	backend->SetViewport(qn::Rect{0.f, 0.f, 4.f, 4.f});
	EXPECT_TRUE(backend->CaptureFramebuffer(picture));
}

TEST_F(GlesDisplay, DestroyingAnotherSurfaceKeepsTheCurrentOne) {
	window = qn::NewWindow(40, 30, 32, qn::WindowVisibilityWindowed);
	// Unlike `window` this one is a local, so the test destroys it itself at the end.
	qn::Window other = qn::NewWindow(20, 20, 32, qn::WindowVisibilityWindowed);
	qn::Surface current = backend->NewOutputSurface(window);
	qn::Surface second = backend->NewOutputSurface(other);
	backend->SetOutputSurface(current);
	backend->DestroyOutputSurface(second);
	EXPECT_EQ(backend->current_output_surface, current);
	// The second window is 20x20, so 40x30 shows that the size still comes from the surface that
	// stayed current.
	EXPECT_EQ(backend->GetOutputSurfaceSize(), qn::IntVector2(40, 30));
	backend->DestroyOutputSurface(current);
	qn::DestroyWindow(other);
}

} // namespace
