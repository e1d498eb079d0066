// The scene's frame hooks with task workers: the frame is drawn on task worker 0, and the hooks,
// overlays and debug views run there, in the same order as inline.

#include "foundation/thread.h"
#include "tests/scene/scene_hooks_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qn_test;

namespace {

// Notes the thread its overlay draw ran on.
class ThreadNotingOverlay : public NotingOverlay {
public:
	using NotingOverlay::NotingOverlay;
	void DrawAfterRenderables(qn::RenderSystem &render_system) override {
		NotingOverlay::DrawAfterRenderables(render_system);
		thread = qn::GetThreadName(qn::GetCurrentThreadId());
	}
	std::string thread;
};

// Two scenes sharing the render system, one with two overlays and a flagged debug view, each
// drawn twice, with `workers` task workers (0: inline). Answers the events and the thread the
// overlays drew on.
std::vector<std::string> TwoScenesTwice(uint32_t workers, std::string &overlay_thread) {
	SceneHookEnvironment env(workers);
	auto a = env.MakeScene("A");
	auto b = env.MakeScene("B");
	auto first = std::make_shared<ThreadNotingOverlay>(env.draw.log, "first");
	a->AddSceneComponent(first);
	a->AddSceneComponent(std::make_shared<NotingOverlay>(env.draw.log, "second"));
	auto debug = std::make_shared<DebugNotingSystem>(env.draw.log, "Debug");
	debug->draw_debug = true;
	a->AddSystem(debug);
	CommitScene(*a);
	for (int frame = 0; frame < 2; ++frame) {
		SceneHookEnvironment::Frame(*a);
		SceneHookEnvironment::Frame(*b);
	}
	overlay_thread = first->thread;
	return env.draw.log.Take();
}

TEST(SceneHooksThreads, FramesWithWorkersGiveTheEventsOfInlineFramesOnWorker0) {
	std::string inline_thread, worker_thread;
	const std::vector<std::string> inline_events = TwoScenesTwice(0, inline_thread);
	const std::vector<std::string> worker_events = TwoScenesTwice(3, worker_thread);
	EXPECT_EQ(worker_events, inline_events);
	const std::vector<std::string> one_frame_of_a = {"frame started", "A cleared", "renderables drawn", "first drawn",
		"second drawn", "Debug debug", "A drawn", "frame complete", "A complete", "first told", "second told",
		"renderer frame draw"};
	ASSERT_GE(inline_events.size(), one_frame_of_a.size());
	EXPECT_EQ(std::vector<std::string>(inline_events.begin(), inline_events.begin() + one_frame_of_a.size()),
		one_frame_of_a);
	EXPECT_EQ(worker_thread, "Task worker #0");
}

} // namespace
