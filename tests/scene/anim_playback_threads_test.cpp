// Take playback with task workers: the animation task runs beside the systems' updates, and a
// polling host must not commit (which changes the players) while that task still walks them.

#include "tests/scene/anim_playback_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using anim_test::kMs;
using anim_test::MakeAnim;
using anim_test::MakeTake;
using anim_test::RampVector;

// Holds whoever passes until the test opens it.
class Gate {
public:
	void Pass() {
		std::unique_lock<std::mutex> lock(mutex);
		++arrivals;
		changed.notify_all();
		changed.wait(lock, [this] { return open; });
	}
	void Open() {
		{
			const std::lock_guard<std::mutex> lock(mutex);
			open = true;
		}
		changed.notify_all();
	}
	bool WaitForArrival(std::chrono::milliseconds timeout) {
		std::unique_lock<std::mutex> lock(mutex);
		return changed.wait_for(lock, timeout, [this] { return arrivals > 0; });
	}
	// Opens on every way out of a test, so that a failed check does not leave a worker waiting.
	struct Opener {
		std::shared_ptr<Gate> gate;
		~Opener() { gate->Open(); }
	};

private:
	std::mutex mutex;
	std::condition_variable changed;
	int arrivals = 0;
	bool open = false;
};

// A bound track that stops at the gate each time it is applied, then records the time.
class GatedTrack : public qn::BoundAnimTrack {
public:
	void Apply(int64_t t) override {
		gate->Pass();
		applied.store(t);
	}
	std::shared_ptr<Gate> gate;
	std::atomic<int64_t> applied{-1};
};

bool PollUpdate(qn::Scene &scene) {
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (!scene.WaitUpdate(false)) {
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		std::this_thread::yield();
	}
	return true;
}

bool PollCommit(qn::Scene &scene) {
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (!scene.WaitCommit(false)) {
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		std::this_thread::yield();
	}
	return true;
}

TEST(AnimPlaybackThreads, PollingWaitUpdateAnswersFalseUntilTheAnimationTaskIsDone) {
	anim_test::PlaybackScene s(3);
	ASSERT_TRUE(s.tasks.started);
	const auto gate = std::make_shared<Gate>();
	const Gate::Opener opener{gate};
	auto bound = std::make_shared<qn::BoundAnim>();
	auto gated = std::make_unique<GatedTrack>();
	gated->gate = gate;
	gated->track = anim_test::Ramp("Light.DiffuseIntensity");
	GatedTrack *track = gated.get();
	bound->tracks.push_back(std::move(gated));
	ASSERT_TRUE(s.scene->PlayAnims({bound}, qn::AnimLoopRepeat));
	s.Frame(0); // the player joins

	s.signals.last_frame_duration.store(250 * kMs);
	s.scene->Update(250 * kMs);
	ASSERT_TRUE(gate->WaitForArrival(std::chrono::seconds(10)));
	// The task stands inside the player: every poll answers false and the frame stays locked.
	for (int i = 0; i < 3; ++i)
		EXPECT_FALSE(s.scene->WaitUpdate(false));
	EXPECT_TRUE(s.scene->IsUpdateLocked());
	EXPECT_EQ(track->applied.load(), -1);
	gate->Open();
	ASSERT_TRUE(PollUpdate(*s.scene));
	EXPECT_EQ(track->applied.load(), 250 * kMs);
	EXPECT_FALSE(s.scene->IsUpdateLocked());
	s.scene->Commit();
	ASSERT_TRUE(PollCommit(*s.scene));
}

// A long take on many nodes, driven by a host that only polls; players start and stop at the
// commits in between. The values that land are those of the frame's clock.
TEST(AnimPlaybackThreads, PolledFramesOfALongTakeLandEachFramesValues) {
	for (const uint32_t workers : {1u, 3u}) {
		anim_test::PlaybackScene s(workers);
		ASSERT_TRUE(s.tasks.started);
		std::vector<std::shared_ptr<qn::Node>> nodes;
		std::vector<std::shared_ptr<qn::Anim>> anims;
		for (int i = 0; i < 48; ++i) {
			std::string name = std::to_string(i);
			name.insert(0, 1, 'n');
			nodes.push_back(s.AddNode(name, {}));
			anims.push_back(MakeAnim(name, {RampVector("Transform.Position", 60000)}));
		}
		const auto take = MakeTake("long", 0, 60000 * kMs, anims);
		s.scene->GetTakes().push_back(take);
		const auto player = s.scene->PlayTake("long", nodes, qn::AnimLoopOnce);
		ASSERT_TRUE(player);
		constexpr int64_t kFrame = 16 * kMs;
		std::shared_ptr<qn::SceneBoundAnim> extra;
		for (int frame = 1; frame <= 60; ++frame) {
			s.signals.last_frame_duration.store(kFrame);
			s.scene->Update(kFrame);
			ASSERT_TRUE(PollUpdate(*s.scene)) << frame;
			// Players come and go at the commits, while the task of the next frame may not run.
			if (frame % 10 == 3)
				extra = s.scene->PlayTake(take, nodes, qn::AnimLoopRepeat, 0, 0.f);
			if (frame % 10 == 7)
				s.scene->StopAnimPlayer(extra);
			s.scene->Commit();
			ASSERT_TRUE(PollCommit(*s.scene)) << frame;
			if (frame % 10 < 3 || frame % 10 > 7) {
				// The clock advanced frame - 1 times since the player joined at the first commit.
				const float expected = float((frame - 1) * 16);
				for (const auto &node : nodes)
					ASSERT_NEAR(node->GetTransform()->GetPosition().x, expected, 1e-2f) << "frame " << frame;
			}
		}
		EXPECT_EQ(player->time, 59 * kFrame);
		EXPECT_EQ(s.scene->GetAnimPlayers().size(), 1u);
	}
}

// A host thread sets properties of the driven components while frames run on workers: its
// pushes and the animation task's batched ones meet in the same queues; every value lands, the
// host's last set of a property it alone sets included.
TEST(AnimPlaybackThreads, HostSetsRaceTheAnimationTasksBatchedSets) {
	anim_test::PlaybackScene s(3);
	ASSERT_TRUE(s.tasks.started);
	s.scene->GetTakes().push_back(MakeTake("show", 0, 1000 * kMs,
		{MakeAnim("mover", {RampVector("Transform.Position")}), MakeAnim("lamp", {anim_test::Ramp("Light.DiffuseIntensity")})}));
	ASSERT_TRUE(s.scene->PlayTake("show", {s.mover, s.lamp}, qn::AnimLoopRepeat));
	s.Frame(0);
	std::atomic<bool> stop{false};
	constexpr int kLast = 1000000;
	std::thread host([&] {
		int i = 0;
		while (!stop.load()) {
			s.lamp_light->SetSpecularIntensity(float(i));
			s.mover->GetTransform()->SetScale(qn::Vector3(float(i), 1.f, 1.f));
			++i;
			std::this_thread::yield();
		}
		s.lamp_light->SetSpecularIntensity(float(kLast));
		s.mover->GetTransform()->SetScale(qn::Vector3(float(kLast), 1.f, 1.f));
	});
	for (int frame = 1; frame <= 30; ++frame) {
		s.Frame(10 * kMs);
		EXPECT_NEAR(s.Position(), float(frame * 10), 1e-3f) << frame;
		EXPECT_NEAR(s.Intensity(), float(frame * 10), 1e-3f) << frame;
	}
	stop = true;
	host.join();
	s.Frame(0);
	EXPECT_EQ(s.lamp_light->GetSpecularIntensity(), float(kLast));
	EXPECT_EQ(s.mover->GetTransform()->GetScale().x, float(kLast));
}

// The playback of the inline tests, with the animation task on workers.
TEST(AnimPlaybackThreads, TakeMovesTheSceneWithWorkers) {
	anim_test::PlaybackScene s(3);
	ASSERT_TRUE(s.tasks.started);
	s.scene->GetTakes().push_back(MakeTake("show", 0, 1000 * kMs,
		{MakeAnim("mover", {RampVector("Transform.Position")}), MakeAnim("lamp", {anim_test::Ramp("Light.DiffuseIntensity")}),
			MakeAnim("eye", {anim_test::Ramp("Camera.ZoomFactor")})}));
	ASSERT_TRUE(s.scene->PlayTake("show", {s.mover, s.lamp, s.eye}, qn::AnimLoopPingPong));
	s.Frame(0);
	for (int frame = 1; frame <= 8; ++frame) {
		s.Frame(300 * kMs);
		const float expected = float(qn::PingPongTime(frame * 300 * kMs, 0, 1000 * kMs) / kMs);
		EXPECT_NEAR(s.Position(), expected, 1e-3f) << frame;
		EXPECT_NEAR(s.Intensity(), expected, 1e-3f) << frame;
		EXPECT_NEAR(s.Zoom(), expected, 1e-3f) << frame;
	}
}

} // namespace
