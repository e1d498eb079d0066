/*
 * Checks when a renderer plug-in's library may leave the process. Each test loads a module built
 * for it, makes a renderer through the "Recording" factory found in the host's map, opens it and
 * then unloads the plug-ins. Objects still held at the unload keep the library loaded, while
 * objects dropped before it let the library go.
 */
#include "core/plugin_manager.h"
#include "engine/renderer/renderer.h"
#include "tests/core/plugin_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using qn_test::contains;
using qn_test::LogCapture;
using qn_test::module_loaded;

std::string plugin_path(const std::string &name) { return std::string(QN_TEST_RENDERER_PLUGIN_DIR) + "/" + name + ".so"; }

class RendererPlugin : public ::testing::Test {
protected:
	// Gives null when the host's map has no "Recording" factory, for instance before a plug-in is
	// loaded.
	std::shared_ptr<qn::Renderer> make_renderer() {
		auto factory = host.renderer_factories.find("Recording");
		return factory == host.renderer_factories.end() ? nullptr : factory->second();
	}

	qn_test::HostEnvironment host;
};

TEST_F(RendererPlugin, ClosingFromThePluginClearsTheHostsOpenRendererAndHeldObjectsKeepItsCode) {
	const std::string path = plugin_path("qn_test_renderer_plugin_held");
	ASSERT_TRUE(qn::LoadPlugin(path));
	{
		// The renderer and the texture outlive the unload below, and their destructors are plug-in
		// code.
		std::shared_ptr<qn::Renderer> renderer = make_renderer();
		ASSERT_TRUE(renderer);
		ASSERT_TRUE(renderer->Open(false)); // the host's code opens it
		EXPECT_EQ(qn::g_renderer.get(), renderer.get());
		auto texture = renderer->NewTexture("kept until unload");

		qn::UnloadPlugins(); // the plug-in's code closes it
		EXPECT_FALSE(renderer->is_open);
		EXPECT_EQ(qn::g_renderer.get(), nullptr);
		// The renderer and the texture it made were still held: the library stays.
		EXPECT_TRUE(module_loaded(path));
		EXPECT_TRUE(qn_test::contains_text(LogCapture::get().take(),
			"warn: Plugin renderer_plugin_held unloaded while 4 GPU object(s) it made are still held, its library "
			"stays loaded"));
	}
	// Let go of everything: the deletions run the plug-in's code without a crash.
	EXPECT_TRUE(contains(LogCapture::get().take(), "debug: Renderer is gone!"));
}

TEST_F(RendererPlugin, APluginWhoseObjectsAreGoneIsUnloaded) {
	const std::string path = plugin_path("qn_test_renderer_plugin");
	ASSERT_TRUE(qn::LoadPlugin(path));
	{
		// This block ends before the unload, so no reference made here is left by then.
		std::shared_ptr<qn::Renderer> renderer = make_renderer();
		ASSERT_TRUE(renderer->Open(false));
		auto texture = renderer->NewTexture("short lived");
		renderer->Close();
	}
	// Drops the lines logged so far, so the search below sees only what the unload writes.
	LogCapture::get().take();
	qn::UnloadPlugins();
	const auto lines = LogCapture::get().take();
	for (const auto &line : lines)
		EXPECT_EQ(line.find("still held"), std::string::npos) << line;
	EXPECT_FALSE(module_loaded(path));
}

} // namespace
