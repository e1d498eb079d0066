// The simple graphic drawer with task workers: primitives queued from host threads are drawn on
// task worker 0 in submission order, and a draw-and-clear drops nothing queued meanwhile.

#include "engine/render/simple_graphic_engine.h"

#include "foundation/future_call_task.h"
#include "foundation/task_system.h"
#include "tests/scene/renderable_system_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace qn_test;

namespace {

const qn::Color kRed(1.f, 0.f, 0.f, 1.f);
const qn::Vector3 kO(0.f, 0.f, 0.f);
const qn::Vector3 kX(1.f, 0.f, 0.f);
const qn::Vector3 kY(0.f, 1.f, 0.f);

// Waits until worker 0 ran everything queued on it before this call.
void DrainWorker0() { qn::run_async(*qn::g_task_system, [] {}, 0, 0).wait(); }

TEST(SimpleGraphicEngineThreads, PrimitivesQueuedOnAHostThreadAreDrawnOnWorker0InOrder) {
	DrawingEnvironment draw(3);
	qn::SimpleGraphicEngine engine;
	std::thread host([&] {
		engine.Line(kO, kX, kRed, kRed);
		engine.Triangle(kO, kX, kY, kRed, kRed, kRed);
		engine.SetBlendMode(1);
		engine.Line(kO, kX, kRed, kRed);
		engine.Line(kO, kY, kRed, kRed);
		engine.PostDrawAndClear(*draw.render_system);
	});
	host.join();
	DrainWorker0();

	std::vector<std::string> draws;
	for (const auto &call : draw.renderer->GetCalls("DrawElements")) {
		draws.push_back(call.what);
		EXPECT_EQ(call.thread, "Task worker #0");
	}
	EXPECT_EQ(draws, (std::vector<std::string>{"DrawElements 0 2 1 0", "DrawElements 1 3 1 0", "DrawElements 0 4 1 0"}));
	EXPECT_EQ(engine.GetBatchCount(), 0u);
}

TEST(SimpleGraphicEngineThreads, EveryLineQueuedWhileTheRenderThreadDrawsIsDrawnOnce) {
	DrawingEnvironment draw(3);
	qn::SimpleGraphicEngine engine;
	constexpr int kLinesPerThread = 2000;
	std::vector<std::thread> hosts;
	for (int t = 0; t < 2; ++t)
		hosts.emplace_back([&, t] {
			for (int i = 0; i < kLinesPerThread; ++i) {
				engine.SetBlendMode(t); // the two threads split each other's batches
				engine.Line(kO, kX, kRed, kRed);
				if (i % 200 == 0)
					engine.PostDrawAndClear(*draw.render_system);
			}
		});
	for (std::thread &host : hosts)
		host.join();
	engine.PostDrawAndClear(*draw.render_system);
	DrainWorker0();

	unsigned long lines = 0;
	for (const auto &call : draw.renderer->GetCalls("DrawElements 0 ")) {
		EXPECT_EQ(call.thread, "Task worker #0");
		lines += std::stoul(call.what.substr(std::string("DrawElements 0 ").size())) / 2;
	}
	EXPECT_EQ(lines, 2ul * kLinesPerThread);
	EXPECT_EQ(engine.GetBatchCount(), 0u);
}

} // namespace
