// A dirty decorator met by several culling tasks at once (the camera's and the shadow views'):
// the tree is built once, and each push counts its own instances against the limit.

#include "foundation/future_call_task.h"
#include "foundation/log.h"
#include "scene/components/decorator.h"
#include "tests/scene/decorator_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

using namespace qn_test;
using qn::Vector3;

namespace {

class DecoratorThreads : public testing::Test, public DecoratorFixture {};

// Counts the rebuilds since the previous call, as each writes one such line. Taking the lines
// empties the capture, so a call with its result unused resets the count.
size_t StatisticsLines() {
	qn::flush_log();
	const std::vector<std::string> lines = LogCapture::get().take();
	return size_t(std::count_if(lines.begin(), lines.end(),
		[](const std::string &line) { return line.rfind("debug: Decorator statistics:", 0) == 0; }));
}

} // namespace

TEST_F(DecoratorThreads, ParallelCullsOfADirtyDecoratorBuildOnceAndCountApart) {
	ASSERT_TRUE(env.env.tasks.startup(4));
	// The rebuild's line is a debug message; at the default level there might be nothing to count.
	qn::set_log_level(qn::LogLevel::All);

	std::vector<Vector3> field;
	for (int x = 0; x < 60; ++x)
		for (int z = 0; z < 60; ++z)
			field.push_back(Vector3(float(x) * 4.f, 0.f, float(z) * 4.f + 200.f));
	auto decorator = Decorator(UnitGeometry(), field);
	auto &renderable = *decorator->GetRenderable();
	// Far below the 3600 instances of the field. If the tasks shared one counter, they would use
	// up each other's allowance and push different amounts.
	decorator->GetDecoratorRenderable()->instance_limit = 1000;
	const qn::Matrix4 camera = At(120.f, 2.f, 0.f);

	for (int round = 0; round < 4; ++round) {
		// A change between frames leaves the tree dirty for the next culls.
		decorator->AddInstance(At(100.f, 0.f, 300.f + float(round)));
		StatisticsLines();

		constexpr int kTasks = 8;
		// Sized before the tasks start, so each writes its own element without moving the others.
		// `t` is captured by value because the loop goes on changing it.
		std::vector<std::vector<qn::RenderPrimitive>> pushed(kTasks);
		std::vector<std::future<void>> done;
		for (int t = 0; t < kTasks; ++t)
			done.push_back(qn::run_async(
				env.env.tasks, [&, t] { pushed[size_t(t)] = PushFrom(*decorator, camera, t % 2); }, -1, 0));
		// All tasks must have ended before the results are read and before the locals they refer
		// to go out of scope.
		for (auto &f : done)
			f.wait();

		EXPECT_EQ(StatisticsLines(), 1u) << "round " << round;
		// Even tasks fill the frame lists and odd ones the shadow lists, so tasks 0 and 1 serve as
		// the reference for their kind.
		for (int t = 2; t < kTasks; ++t) {
			ASSERT_EQ(pushed[size_t(t)].size(), pushed[size_t(t % 2)].size()) << "round " << round << " task " << t;
			for (size_t i = 0; i < pushed[size_t(t)].size(); ++i)
				EXPECT_EQ(pushed[size_t(t)][i].model.GetTranslation(), pushed[size_t(t % 2)][i].model.GetTranslation());
		}
		EXPECT_GT(pushed[0].size(), 0u);
		EXPECT_LE(pushed[0].size(), 1000u + 64u) << "the limit holds for each push alone";
		EXPECT_NE(renderable.TestFrustum(Everything()), 0);
	}
	qn::set_log_level(qn::LogLevel::Default);
}
