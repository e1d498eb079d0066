// The renderable system with task workers started: the frame is drawn on task worker 0 from the
// frame context of the Update call, immediate primitives may be queued from any thread, and a
// frame gives the same calls as it does inline.

#include "engine/render/render_material.h"
#include "engine/render/surface_shader.h"
#include "foundation/task_system.h"
#include "scene/components/camera.h"
#include "scene/components/environment.h"
#include "scene/components/frame_renderer.h"
#include "scene/components/light_system.h"
#include "scene/components/renderable_containers.h"
#include "scene/components/renderable_system.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "tests/scene/renderable_system_fixture.h"
#include "tests/support/busy_worker.h"
#include "tests/support/scene_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace qn_test;
using qn::RenderPass;

namespace {

// Cameras made here differ by position alone, so a test can tell from the resulting view matrix
// which one a frame was drawn from.
std::shared_ptr<qn::Node> CameraAt(const qn::Vector3 &position, std::vector<std::shared_ptr<qn::Component>> effects = {}) {
	auto transform = std::make_shared<qn::Transform>();
	transform->SetPosition(position);
	auto node = MakeNode("camera", {std::make_shared<qn::Camera>(), transform});
	for (auto &effect : effects)
		node->AddComponent(effect);
	return node;
}

// The events of one frame of a system with `workers` workers (0: inline), minus the lit path's
// per-pass draws, whose number depends on the lights only.
std::vector<std::string> FrameEvents(uint32_t workers, uint8_t pass) {
	DrawingEnvironment draw(workers);
	auto system = std::make_shared<qn::RenderableSystem>(draw.render_system, true);
	draw.Watch(*system);
	for (int i = 0; i < 3; ++i)
		system->AddRenderable(std::make_shared<NotingRenderable>(draw.log, "r" + std::to_string(i)));
	system->SetDefaultFrameRendererPass(pass);
	system->SetFrameContext(CameraAt(qn::Vector3(0.f, 0.f, -5.f), {std::make_shared<NotingEffect>(draw.log, "fx")}),
		std::make_shared<qn::LightSystem>(), nullptr);
	DrawingEnvironment::Frame(*system);
	std::vector<std::string> events = draw.log.Take();
	// Only the full frame drops these lines. In the picking run they stay, so what was drawn and
	// in which order must match there too.
	if (pass == qn::DefaultFrameRenderer::kFullFrame)
		std::erase_if(events, [](const std::string &e) { return e.find("drawn in pass") != std::string::npos; });
	return events;
}

TEST(RenderableSystemThreads, FrameGivesTheSameEventsInlineAndWithWorkers) {
	for (const uint8_t pass : {uint8_t(qn::DefaultFrameRenderer::kFullFrame), uint8_t(RenderPass::Picking)}) {
		const std::vector<std::string> inline_events = FrameEvents(0, pass);
		// Two runs that record nothing would compare equal, so the inline reference must hold
		// events first.
		EXPECT_FALSE(inline_events.empty());
		// The cast makes a failure print the pass as a number; a uint8_t would be streamed as a
		// character.
		EXPECT_EQ(FrameEvents(3, pass), inline_events) << int(pass);
	}
}

TEST(RenderableSystemThreads, UpdateDrawsOnWorkerZeroFromTheContextOfTheUpdateCall) {
	DrawingEnvironment draw(3);
	// Set before the first frame, since the check at the end reads the thread name stored with
	// each recorded call.
	draw.renderer->record_threads = true;
	auto system = std::make_shared<qn::RenderableSystem>(draw.render_system, true);
	system->AddRenderable(std::make_shared<NotingRenderable>(draw.log, "box"));
	const auto first = CameraAt(qn::Vector3(0.f, 0.f, -5.f));
	// The two cameras differ in x only, 0 against 4, which is enough to give different world
	// matrices.
	const auto second = CameraAt(qn::Vector3(4.f, 0.f, -5.f));
	auto environment = std::make_shared<qn::Environment>();
	environment->SetBackgroundColor(qn::Color(0.f, 1.f, 0.f, 1.f));
	system->SetFrameContext(first, nullptr, environment);
	{
		// Worker 0 is busy: the update task waits in its queue while the context changes.
		BusyWorker busy(0);
		system->Update(0);
		// Passing false asks without blocking. The false result shows that the draw is still
		// outstanding when the context is replaced below.
		EXPECT_FALSE(system->WaitUpdate(false));
		// This context has another camera and no environment. A task that read the context when it
		// ran, not when Update was called, would fail both the view and the clear colour checks.
		system->SetFrameContext(second, nullptr, nullptr);
	}
	// The blocking wait has to come after the block: worker 0 is held until `busy` goes out of
	// scope, so waiting inside would hang.
	EXPECT_TRUE(system->WaitUpdate(true));
	EXPECT_EQ(draw.render_system->GetViewState().view, first->GetTransform()->GetWorld());
	EXPECT_EQ(draw.render_system->clear_color, qn::Color(0.f, 1.f, 0.f, 1.f));
	std::set<std::string> threads;
	for (const auto &call : draw.renderer->GetCalls())
		threads.insert(call.thread);
	// Comparing whole sets fails on a call from a second thread and also when no call was
	// recorded.
	EXPECT_EQ(threads, std::set<std::string>{"Task worker #0"});
	system->Commit();
	EXPECT_TRUE(system->WaitCommit(true));
}

TEST(RenderableSystemThreads, ImmediatePrimitivesQueuedFromManyThreadsAreAllDrawnOnceByTheNextFrame) {
	DrawingEnvironment draw(3);
	auto system = std::make_shared<qn::RenderableSystem>(draw.render_system, true);
	system->SetDefaultFrameRendererPass(RenderPass::Picking);
	system->SetFrameContext(CameraAt(qn::Vector3(0.f, 0.f, -5.f)), nullptr, nullptr);
	auto material = std::make_shared<qn::RenderMaterial>("material");
	material->surface_shader = std::make_shared<qn::SurfaceShader>("surface");
	auto program = draw.renderer->NewShader("picking");
	program->SetReady();
	// Frames here run the picking pass only, so the ready program goes into that slot of the
	// surface shader.
	material->surface_shader->programs[RenderPass::Picking] = program;
	auto indices = draw.renderer->NewBufferWithSize(64, qn::IndexBuffer, qn::BufferStatic);
	auto vertices = draw.renderer->NewBufferWithSize(64, qn::VertexBuffer, qn::BufferStatic);

	constexpr int kThreads = 4, kEach = 25;
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; ++t)
		threads.emplace_back([&] {
			for (int i = 0; i < kEach; ++i)
				system->AddImmediatePrimitive(9, indices, vertices, qn::GetPositionVertexLayout(), material,
					qn::MinMax(qn::Vector3(-1.f, -1.f, -1.f), qn::Vector3(1.f, 1.f, 1.f)), qn::Matrix4::Identity,
					qn::IndexUShort, qn::GpuPrimitiveTriangles);
		});
	// Joined before any frame runs: the test covers adds racing with each other, not with a draw.
	// The join also keeps the locals captured by reference alive for as long as the threads use
	// them.
	for (auto &t : threads)
		t.join();
	const auto draws = [&] {
		// Clearing first makes each count cover a single frame. The 9 in the prefix is the index
		// count given to AddImmediatePrimitive, and the space after it keeps 90 or 91 from
		// matching.
		draw.renderer->ClearCalls();
		DrawingEnvironment::Frame(*system);
		return draw.renderer->CountCalls("DrawElements 1 9 ");
	};
	// Primitives take one frame to show up. The first frame draws none but makes the 4 * 25 = 100
	// queued ones current, the second draws all 100, and the third draws none because nothing was
	// queued in between.
	EXPECT_EQ(draws(), 0u);
	EXPECT_EQ(system->GetCurrentImmediateBuffer()->primitives.size(), size_t(kThreads * kEach));
	EXPECT_EQ(draws(), size_t(kThreads * kEach));
	EXPECT_EQ(draws(), 0u);
}

TEST(RenderableSystemThreads, SceneFramesCopyTheEnvironmentOnTheRenderThread) {
	for (const uint32_t workers : {0u, 3u}) {
		DrawingEnvironment draw(workers);
		ScopedSceneTypes types;
		const auto scene = qn::NewScene(draw.render_system);
		auto environment = std::make_shared<qn::Environment>();
		environment->SetAmbientColor(qn::Color(1.f, 0.5f, 0.f, 1.f));
		environment->SetAmbientIntensity(2.f);
		environment->SetClearColorBuffer(false);
		scene->AddSceneComponent(environment);
		CommitScene(*scene);
		// Drops whatever the setup commit recorded, so the single Clear expected below belongs to
		// the measured frame.
		draw.renderer->ClearCalls();
		scene->UpdateAndCommitWaitAll(0);
		// The intensity scales all four channels, alpha included: (1, 0.5, 0, 1) * 2 = (2, 1, 0,
		// 2).
		EXPECT_EQ(draw.render_system->ambient_color, qn::Color(2.f, 1.f, 0.f, 2.f)) << workers;
		EXPECT_EQ(draw.renderer->GetCallNames({"Clear "}), std::vector<std::string>{"Clear 2 (0,0,0,1) 1"}) << workers;
	}
}

} // namespace
