// A plug-in's copy of the UI library draws into the host's current UI context: it follows the
// context the host's UI module announces.

#include "debug_ui/imgui_integration.h"

#include "core/plugin_manager.h"
#include "tests/core/plugin_test_support.h"
#include "tests/fixtures/test_plugin_probe.h"
#include "tests/support/recording_renderer.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>

namespace {

TEST(ImGuiPluginContext, APluginWindowLandsInTheHostsContext) {
	qn_test::HostEnvironment host;
	ASSERT_TRUE(qn::LoadPlugin(qn_test::plugin_path("qn_test_plugin_a")));
	auto factory = host.spare[0].find("TestPluginA.probe");
	ASSERT_NE(factory, host.spare[0].end());

	qn::Surface surface;
	surface.window = 7;
	qn::ImGuiSetOutputSurface(surface); // announces the surface's new context to every copy
	ImGuiContext *host_context = ImGui::GetCurrentContext();
	ASSERT_NE(host_context, nullptr);

	auto probe = std::static_pointer_cast<TestPluginProbe>(factory->second());
	ASSERT_TRUE(probe);
	EXPECT_EQ(probe->imgui_context, host_context);
	ASSERT_NE(probe->draw_window, nullptr);
	qn::ImGuiLock();
	EXPECT_EQ(ImGui::FindWindowByName("Plug-in window"), nullptr);
	probe->draw_window("Plug-in window");
	ImGuiWindow *window = ImGui::FindWindowByName("Plug-in window");
	ASSERT_NE(window, nullptr);
	EXPECT_EQ(window->LastFrameActive, ImGui::GetFrameCount()); // drawn in the host's open frame
	qn::ImGuiUnlock();
	probe.reset();

	// The surface's end takes its context from every copy.
	{
		qn_test::RecordingRenderer renderer;
		qn::ImGuiDestroySurfaceContext(renderer, surface);
	}
	probe = std::static_pointer_cast<TestPluginProbe>(factory->second());
	EXPECT_EQ(probe->imgui_context, nullptr);
	probe.reset();
	qn::UnloadPlugins();
}

} // namespace
