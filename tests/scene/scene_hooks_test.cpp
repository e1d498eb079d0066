// The scene's frame hooks, frames drawn inline: the scene re-emits the render system's frame
// events only for its own frames, draws its overlays and its flagged systems' debug views after
// the renderables, tells the overlays when the frame is complete, and lets go of the systems it
// connected to when it dies.

#include "engine/renderer/renderer.h"
#include "scene/components/renderable_system.h"
#include "tests/scene/scene_hooks_fixture.h"
#include "tests/support/test_script_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace qn_test;

namespace {

// The render system's own events and the scene's, for a scene named "S" with nothing over it.
const std::vector<std::string> kPlainFrame = {
	"frame started", "S cleared", "renderables drawn", "S drawn", "frame complete", "S complete",
	"renderer frame draw"};

// The baseline for the tests below: with no overlay and no flagged debug view, each of the scene's
// events comes straight after the render system's own.
TEST(SceneHooks, ASceneWithNothingOverItStillReEmitsItsThreeEvents) {
	SceneHookEnvironment env;
	ScopedProfiler profiler;
	auto scene = env.MakeScene("S");
	SceneHookEnvironment::Frame(*scene);
	EXPECT_EQ(env.draw.log.Take(), kPlainFrame);

	// The five hooks open their profiler sections once each in one frame. The two on the
	// renderable system bracket the frame, and the three on the render system run between them.
	const std::vector<std::string> sections = profiler.Sections();
	for (const char *name : {"Scene.Signals.OnRenderableSystemPreRenderFrame", "Scene.Signals.OnRenderSystemFrameCleared",
			 "Scene.Signals.OnRenderSystemRenderablesDrawn", "Scene.Signals.OnRenderSystemFrameComplete",
			 "Scene.Signals.OnRenderableSystemPostRenderFrame"})
		EXPECT_EQ(std::count(sections.begin(), sections.end(), name), 1) << name;
}

TEST(SceneHooks, ScenesSharingARenderSystemHearOnlyTheirOwnFrames) {
	SceneHookEnvironment env;
	auto a = env.MakeScene("A");
	auto b = env.MakeScene("B");
	// Counted with both scenes alive and no frame running, so finding the same number after the
	// frames shows that each frame disconnected what it had connected.
	const size_t listeners = env.draw.render_system->frame_complete_signal.ConnectionCount();
	SceneHookEnvironment::Frame(*a);
	EXPECT_EQ(env.draw.log.Take(), (std::vector<std::string>{"frame started", "A cleared", "renderables drawn",
		"A drawn", "frame complete", "A complete", "renderer frame draw"}));
	// The log holds only B's frame here, because Take emptied it after A's. An "A ..." entry would
	// mean that A heard a frame it did not draw.
	SceneHookEnvironment::Frame(*b);
	EXPECT_EQ(env.draw.log.Take(), (std::vector<std::string>{"frame started", "B cleared", "renderables drawn",
		"B drawn", "frame complete", "B complete", "renderer frame draw"}));

	// Between frames no scene listens to the render system.
	EXPECT_EQ(env.draw.render_system->frame_complete_signal.ConnectionCount(), listeners);
	// An emission outside any frame is noted by the environment's own listener alone. A scene
	// still connected would add "A complete" or "B complete".
	env.draw.render_system->frame_complete_signal.Emit(*env.draw.render_system);
	EXPECT_EQ(env.draw.log.Take(), (std::vector<std::string>{"frame complete"}));
}

TEST(SceneHooks, OverlaysDrawAfterTheRenderablesAndHearOfTheFinishedFrameInListOrder) {
	SceneHookEnvironment env;
	auto scene = env.MakeScene("S");
	auto first = std::make_shared<NotingOverlay>(env.draw.log, "first");
	auto second = std::make_shared<NotingOverlay>(env.draw.log, "second");
	// Added in the order second, value, first, but index 0 puts first at the front. The list is
	// then first, value, second, so the expected events tell list order from adding order.
	scene->AddSceneComponent(second);
	scene->AddSceneComponent(std::make_shared<ValueComponent>()); // not an overlay
	scene->AddSceneComponent(first, 0);
	// Frame commits only after it has drawn, so whatever the additions queued is applied here,
	// ahead of the first draw.
	CommitScene(*scene);
	SceneHookEnvironment::Frame(*scene);
	// Overlays draw before the scene emits "S drawn", so a listener of that signal finds them
	// already drawn. They are told of the finished frame only after "S complete".
	EXPECT_EQ(env.draw.log.Take(),
		(std::vector<std::string>{"frame started", "S cleared", "renderables drawn", "first drawn", "second drawn",
			"S drawn", "frame complete", "S complete", "first told", "second told", "renderer frame draw"}));
}

TEST(SceneHooks, DebugViewsAreDrawnOnlyForSystemsWhoseFlagIsSet) {
	SceneHookEnvironment env;
	auto scene = env.MakeScene("S");
	auto shown = std::make_shared<DebugNotingSystem>(env.draw.log, "Shown");
	auto hidden = std::make_shared<DebugNotingSystem>(env.draw.log, "Hidden");
	auto later = std::make_shared<DebugNotingSystem>(env.draw.log, "Later");
	scene->AddSystem(hidden);
	scene->AddSystem(later);
	scene->AddSystem(shown);
	// The flags are set in the opposite order to the adding, shown before later. The debug views
	// still come as Later, then Shown, and after the overlay's drawing.
	shown->draw_debug = true;
	later->draw_debug = true;
	scene->AddSceneComponent(std::make_shared<NotingOverlay>(env.draw.log, "overlay"));
	CommitScene(*scene);
	SceneHookEnvironment::Frame(*scene);
	EXPECT_EQ(env.draw.log.Take(),
		(std::vector<std::string>{"frame started", "S cleared", "renderables drawn", "overlay drawn", "Later debug",
			"Shown debug", "S drawn", "frame complete", "S complete", "overlay told", "renderer frame draw"}));
}

// A script engine whose frame-complete hook notes that it ran.
class FrameNotingScripts : public TestScriptSystem {
public:
	explicit FrameNotingScripts(EventLog &log) : log(log) {}
	// Replaces the engine's hook without calling the base, so the log entry is its whole effect.
	void OnRenderSystemFrameComplete(qn::RenderSystem &) override { log.Add("scripts complete"); }
	// Refers to the environment's log, so the system must not outlive the environment. The test
	// declares env first, which destroys the scene and its systems before the log.
	EventLog &log;
};

TEST(SceneHooks, TheScriptSystemsRenderHooksAreConnectedForTheScenesFramesOnly) {
	SceneHookEnvironment env;
	auto scene = env.MakeScene("S");
	scene->AddSystem(std::make_shared<FrameNotingScripts>(env.draw.log));
	SceneHookEnvironment::Frame(*scene);
	const std::vector<std::string> events = env.draw.log.Take();
	// Only the number of calls is checked; where the script hook falls among the scene's own
	// events is left open.
	EXPECT_EQ(std::count(events.begin(), events.end(), "scripts complete"), 1);
	// Emitted by hand between frames: a script hook left connected would add a second "scripts
	// complete".
	env.draw.render_system->frame_complete_signal.Emit(*env.draw.render_system);
	EXPECT_EQ(env.draw.log.Take(), (std::vector<std::string>{"frame complete"}));
}

TEST(SceneHooks, SwitchingAnOverlayTo3DTakesEffectAtTheNextCommit) {
	SceneHookEnvironment env;
	auto renderer = std::make_shared<MatrixNotingRenderer>();
	renderer->Open();
	renderer->SetViewport(qn::Rect(0.f, 0.f, 64.f, 48.f));
	// Stands in for the fixture's renderer so that each line draw is caught with the matrices
	// bound at that moment. The fixture's own renderer goes back in at the end of the test.
	env.draw.render_system->renderer = renderer;
	// What 2D drawing projects with over that viewport.
	MatrixNotingRenderer flat;
	// This renderer never draws. It gets the same 64 by 48 viewport only to yield the 2D
	// projection that the overlay's draws are compared with.
	flat.SetViewport(qn::Rect(0.f, 0.f, 64.f, 48.f));
	flat.Set2DMatrices(true);

	auto scene = env.MakeScene("S");
	auto overlay = std::make_shared<qn::SimpleGraphicSceneOverlay>(true);
	scene->AddSceneComponent(overlay);
	CommitScene(*scene);
	// Called again before each measured frame, because an overlay's primitives last for one frame
	// only.
	const auto line = [&] {
		overlay->Line(qn::Vector3(0.f, 0.f, 0.f), qn::Vector3(100.f, 100.f, 0.f), qn::Color(1.f, 1.f, 1.f, 1.f),
			qn::Color(1.f, 1.f, 1.f, 1.f));
	};

	line();
	// The overlay belongs to a committed scene by now, so the setter is queued and the getter
	// keeps answering the old mode.
	overlay->SetIs2DOverlay(false);
	EXPECT_TRUE(overlay->GetIs2DOverlay()); // queued for the commit
	// Emptied so that the size check below counts the coming frame's line draw alone.
	renderer->projections.clear();
	// The two drawing steps of Frame without its closing commit: the switch is still queued while
	// the line is drawn, so the projection must be the flat one.
	scene->Update(0);
	scene->WaitUpdate(true);
	ASSERT_EQ(renderer->projections.size(), 1u);
	EXPECT_TRUE(renderer->projections[0] == flat.projection_matrix);
	// Applies the queued switch, so the next frame is the first drawn in 3D.
	CommitScene(*scene);
	EXPECT_FALSE(overlay->GetIs2DOverlay());

	line();
	renderer->projections.clear();
	SceneHookEnvironment::Frame(*scene);
	ASSERT_EQ(renderer->projections.size(), 1u);
	EXPECT_FALSE(renderer->projections[0] == flat.projection_matrix);
	// The overlay put the projection back after drawing.
	EXPECT_FALSE(renderer->projection_matrix == flat.projection_matrix);
	env.draw.render_system->renderer = env.draw.renderer;
}

TEST(SceneHooks, AnOverlaysPrimitivesAreDrawnOverOneFrameOnly) {
	SceneHookEnvironment env;
	auto scene = env.MakeScene("S");
	auto overlay = std::make_shared<qn::SimpleGraphicSceneOverlay>(false);
	scene->AddSceneComponent(overlay);
	CommitScene(*scene);
	overlay->Line(qn::Vector3(0.f, 0.f, 0.f), qn::Vector3(1.f, 0.f, 0.f), qn::Color(1.f, 0.f, 0.f, 1.f),
		qn::Color(1.f, 0.f, 0.f, 1.f));
	env.draw.renderer->ClearCalls();
	SceneHookEnvironment::Frame(*scene);
	// The text matches primitive 0 with two indices, the two ends of the one line. The trailing
	// space keeps counts such as 20 or 24 from matching.
	EXPECT_EQ(env.draw.renderer->CountCalls("DrawElements 0 2 "), 1u);
	// The frame itself emptied the batches; the test never clears them.
	EXPECT_EQ(overlay->GetEngine().GetBatchCount(), 0u);
	env.draw.renderer->ClearCalls();
	// Nothing was added since the last frame, so a line drawn here would be a leftover of it.
	SceneHookEnvironment::Frame(*scene);
	EXPECT_EQ(env.draw.renderer->CountCalls("DrawElements 0 2 "), 0u);
}

TEST(SceneHooks, ASystemThatOutlivesItsSceneNoLongerCallsIt) {
	SceneHookEnvironment env;
	std::shared_ptr<qn::RenderableSystem> kept;
	// Taken before the scene exists, so the comparison at the end covers both the scene's frame
	// and the one drawn after its death.
	const size_t listeners = env.draw.render_system->frame_complete_signal.ConnectionCount();
	{
		auto scene = env.MakeScene("S");
		kept = scene->GetSystem<qn::RenderableSystem>();
		ASSERT_TRUE(kept);
		// The scene is the sole listener on each of the two signals, which is why both counts must
		// fall to 0 once it is gone.
		EXPECT_EQ(kept->pre_render_frame_signal.ConnectionCount(), 1u);
		EXPECT_EQ(kept->post_render_frame_signal.ConnectionCount(), 1u);
		SceneHookEnvironment::Frame(*scene);
		// Drops the live scene's events, so the last log check sees the kept system's frame alone.
		env.draw.log.Take();
	}
	EXPECT_EQ(kept->pre_render_frame_signal.ConnectionCount(), 0u);
	EXPECT_EQ(kept->post_render_frame_signal.ConnectionCount(), 0u);
	// A frame of the kept system reaches no dead scene (ASan watches).
	DrawingEnvironment::Frame(*kept);
	// The render system's own four events remain, with no "S ..." entry among them.
	EXPECT_EQ(env.draw.log.Take(),
		(std::vector<std::string>{"frame started", "renderables drawn", "frame complete", "renderer frame draw"}));
	EXPECT_EQ(env.draw.render_system->frame_complete_signal.ConnectionCount(), listeners);
}

TEST(SceneHooks, ForwardersLeftByAFrameThatNeverEndedReachNoDeadScene) {
	SceneHookEnvironment env;
	{
		auto scene = env.MakeScene("S");
		// A frame whose post-render hook never ran leaves the three forwarders connected.
		scene->OnRenderableSystemPreRenderFrame(*env.draw.render_system);
	}
	// Each emission would call into the destroyed scene if its forwarder were still connected.
	env.draw.render_system->frame_cleared_signal.Emit(*env.draw.render_system);
	env.draw.render_system->renderables_drawn_signal.Emit(*env.draw.render_system);
	env.draw.render_system->frame_complete_signal.Emit(*env.draw.render_system);
	// Three emissions give two entries, because the fixture notes nothing for the cleared signal.
	// An "S ..." entry would come from a forwarder that outlived the scene.
	EXPECT_EQ(env.draw.log.Take(), (std::vector<std::string>{"renderables drawn", "frame complete"}));
}

} // namespace
