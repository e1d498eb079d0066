// Takes that went through a scene document, saved and loaded in each form, played on the nodes
// read with them: a transform, a light and a camera move over frames, each value landing at a
// commit; a take whose start equals its end plays its start in the looping modes.

#include "foundation/core_signals.h"
#include "scene/animation/anim.h"
#include "scene/animation/anim_take.h"
#include "scene/animation/bound_anim.h"
#include "scene/components/camera.h"
#include "scene/components/light.h"
#include "scene/components/transform.h"
#include "tests/support/scene_document_fixture.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Saves a scene with two takes in each document form, loads it into a new scene and plays the
// takes on the loaded nodes. SetUp does the saving and loading; the tests then start a take with
// PlayTake and step the scene by Update, WaitUpdate, Commit and WaitCommit, in that order, because
// animated values reach the components at the commit. Times are nanoseconds, and kMs is one
// millisecond.
constexpr int64_t kMs = 1000000;

// The value equals the time in milliseconds, so a test can read the clock off the property: at 250
// ms it is 250.
std::shared_ptr<qn::AnimTrack> FloatRamp(const std::string &target) {
	auto track = std::make_shared<qn::AnimTrackFloat>();
	track->target = target;
	track->InsertKey(0, 0.f);
	track->InsertKey(1000 * kMs, 1000.f);
	return track;
}

// x follows the time in milliseconds and y runs at half that rate, so mixed-up components show; z
// stays at -1.
std::shared_ptr<qn::AnimTrack> VectorRamp(const std::string &target) {
	auto track = std::make_shared<qn::AnimTrackVector3>();
	track->target = target;
	track->InsertKey(0, qn::Vector3(0.f, 0.f, -1.f));
	track->InsertKey(1000 * kMs, qn::Vector3(1000.f, 500.f, -1.f));
	return track;
}

// The target of an anim is a node's name, while the target of each track is a component and its
// property, such as "Light.DiffuseIntensity".
std::shared_ptr<qn::Anim> MakeAnim(const std::string &target, std::vector<std::shared_ptr<qn::AnimTrack>> tracks) {
	auto anim = std::make_shared<qn::Anim>();
	anim->target = target;
	anim->tracks = std::move(tracks);
	return anim;
}

class AnimDocumentPlayback : public ::testing::TestWithParam<qn_test::Form>, public qn_test::SceneDocumentFixture {
protected:
	// Saves a scene of the three driven nodes and two takes, and loads it into a new scene.
	void SetUp() override {
		const auto source = NewScene();
		// The null component means that "mover" gets just the Transform, which all three nodes
		// have.
		for (const auto &[name, component] : {std::pair<std::string, std::shared_ptr<qn::Component>>{"mover", nullptr},
				 {"lamp", std::make_shared<qn::Light>()}, {"eye", std::make_shared<qn::Camera>()}}) {
			auto node = std::make_shared<qn::Node>(name);
			node->AddComponent(std::make_shared<qn::Transform>());
			if (component)
				node->AddComponent(component);
			source->AddNode(node);
		}
		auto show = std::make_shared<qn::AnimTake>();
		show->name = "show";
		show->end = 1000 * kMs;
		show->anims = {MakeAnim("mover", {VectorRamp("Transform.Position")}),
			MakeAnim("lamp", {FloatRamp("Light.DiffuseIntensity")}), MakeAnim("eye", {FloatRamp("Camera.ZoomFactor")})};
		auto still = std::make_shared<qn::AnimTake>();
		still->name = "still";
		// A take of no length at 300 ms, where the ramp's value is 300.
		still->start = still->end = 300 * kMs;
		still->anims = {MakeAnim("lamp", {FloatRamp("Light.DiffuseIntensity")})};
		source->GetTakes() = {show, still};
		qn_test::CommitScene(*source);
		const std::string path = "scenes/playback" + qn_test::DocumentExtension(GetParam().format);
		ASSERT_TRUE(Save(*source, path));

		scene = NewScene();
		ASSERT_TRUE(Load(*scene, path, &nodes));
		ASSERT_EQ(nodes.size(), 3u);
		ASSERT_EQ(scene->GetTakes().size(), 2u);
		mover = scene->GetNode("mover");
		lamp = scene->GetNode("lamp");
		eye = scene->GetNode("eye");
		ASSERT_TRUE(mover && lamp && eye && lamp->GetLight() && eye->GetCamera());
	}

	// Runs one whole frame, with the same step in the global signals and in Update. A failed
	// ASSERT in here returns from Frame alone: the commit is skipped, but the calling test goes
	// on.
	void Frame(int64_t dt) {
		signals.last_frame_duration.store(dt);
		scene->Update(dt);
		ASSERT_TRUE(scene->WaitUpdate(true));
		Commit();
	}
	void Commit() {
		scene->Commit();
		scene->WaitCommit(true);
	}

	qn::CoreSignals signals;
	// Must stay below `signals`, whose address it takes. Members are destroyed in reverse order,
	// so the nodes and the scene go first, while `signals` still exists.
	const qn_test::ScopedGlobal<qn::CoreSignals *> signals_swap{qn::g_core_signals, &signals};
	std::shared_ptr<qn::Scene> scene;
	std::vector<std::shared_ptr<qn::Node>> nodes;
	std::shared_ptr<qn::Node> mover, lamp, eye;
};

TEST_P(AnimDocumentPlayback, TakeMovesATransformALightAndACameraAtCommits) {
	const auto take = scene->GetTakes()[0];
	EXPECT_EQ(take->name, "show");
	EXPECT_EQ(take->end, 1000 * kMs);
	ASSERT_EQ(take->anims.size(), 3u);
	const auto player = scene->PlayTake("show", nodes);
	ASSERT_TRUE(player);
	// A frame of no length starts the player without moving its clock, so that the next frame
	// lands on exactly 250 ms.
	Frame(0);
	ASSERT_EQ(scene->GetAnimPlayers().size(), 1u);
	ASSERT_EQ(player->anims.size(), 3u);

	const auto values = [&] {
		return std::vector<float>{mover->GetTransform()->GetPosition().x, mover->GetTransform()->GetPosition().y,
			lamp->GetLight()->GetDiffuseIntensity(), eye->GetCamera()->GetZoomFactor()};
	};
	for (int frame = 1; frame <= 4; ++frame) {
		const std::vector<float> before = values();
		// The steps of Frame are written out here so that the values can be checked between the
		// update and the commit.
		signals.last_frame_duration.store(250 * kMs);
		scene->Update(250 * kMs);
		ASSERT_TRUE(scene->WaitUpdate(true));
		EXPECT_EQ(values(), before) << "frame " << frame << ": nothing moves before the commit";
		Commit();
		// In frame 3 the clock is at 750 ms: x, the intensity and the zoom are 750, and y is 375.
		const float ms = float(250 * frame);
		const std::vector<float> after = values();
		EXPECT_NEAR(after[0], ms, 1e-3f) << frame;
		EXPECT_NEAR(after[1], ms / 2, 1e-3f) << frame;
		EXPECT_NEAR(after[2], ms, 1e-3f) << frame;
		EXPECT_NEAR(after[3], ms, 1e-3f) << frame;
	}
	// Four frames of 250 ms end exactly at 1000 ms, the take's end. One nanosecond more passes it,
	// and the player is gone.
	Frame(1);
	EXPECT_TRUE(scene->GetAnimPlayers().empty());
}

TEST_P(AnimDocumentPlayback, TakeWithoutLengthPlaysItsStartWhenLooping) {
	const auto take = scene->GetTakes()[1];
	EXPECT_EQ(take->start, 300 * kMs);
	EXPECT_EQ(take->end, 300 * kMs);
	for (const qn::AnimLoopMode mode : {qn::AnimLoopRepeat, qn::AnimLoopPingPong}) {
		// The ramp has no negative values, so -1 can't be mistaken for a value the take applied.
		lamp->GetLight()->SetDiffuseIntensity(-1.f);
		const auto player = scene->PlayTake("still", {lamp}, mode, 5000 * kMs);
		ASSERT_TRUE(player);
		Frame(0);
		// Time moves by 16 ms, yet a loop of no length has nowhere to go: the value must stay 300
		// and the player must stay in the list.
		Frame(16 * kMs);
		Frame(0);
		EXPECT_NEAR(lamp->GetLight()->GetDiffuseIntensity(), 300.f, 1e-3f) << mode;
		EXPECT_EQ(scene->GetAnimPlayers().size(), 1u) << mode;
		// The next pass again expects exactly one player, so this one has to be gone by then.
		scene->StopAnimPlayer(player);
		Frame(0);
	}
	// Played once, its clock at its start and end, it applies that one time and leaves.
	lamp->GetLight()->SetDiffuseIntensity(-1.f);
	ASSERT_TRUE(scene->PlayTake("still", {lamp}));
	Frame(0);
	Frame(0);
	Frame(0);
	EXPECT_NEAR(lamp->GetLight()->GetDiffuseIntensity(), 300.f, 1e-3f);
	// The frames before had no length and left the clock on the take's end; this nanosecond moves
	// it past.
	Frame(1);
	EXPECT_TRUE(scene->GetAnimPlayers().empty());
}

// Each test runs once per form, with the form's name as the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Forms, AnimDocumentPlayback, ::testing::ValuesIn(qn_test::kDocumentForms),
	[](const auto &info) { return std::string(info.param.name); });

} // namespace
