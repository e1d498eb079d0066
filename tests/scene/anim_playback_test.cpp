// Binding tracks to component properties and playing takes, with every task run inline.

#include "reflection/json_document.h"
#include "scene/animation/anim_serialization.h"
#include "scene/graph/group.h"
#include "tests/scene/anim_playback_fixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using anim_test::kMs;
using anim_test::MakeAnim;
using anim_test::MakeTake;
using anim_test::Ramp;
using anim_test::RampVector;
using qn::Vector3;

class AnimPlayback : public ::testing::Test {
protected:
	anim_test::PlaybackScene s;
};

// The targets of the bound tracks, in order.
std::vector<std::string> BoundTargets(const qn::BoundAnim &bound) {
	std::vector<std::string> targets;
	for (const auto &track : bound.tracks)
		targets.push_back(track->track->target);
	return targets;
}

TEST_F(AnimPlayback, OnlyFloatAndVectorPropertiesOfTheThreeComponentsBind) {
	const auto anim = MakeAnim("lamp", {
		Ramp("Transform.Missing"),            // not declared by the transform
		Ramp("Transform.Position"),           // a float track on a Vector3 property
		RampVector("Transform.Position"),     // binds
		Ramp("Light.DiffuseIntensity"),       // binds
		RampVector("Light.DiffuseIntensity"), // a Vector3 track on a float property
		Ramp("Camera.ZoomFactor"),            // the lamp has no camera
		Ramp("Metadata.Name"),                // no such prefix
		Ramp("Transform"),                    // no dot
		Ramp("Light.Model"),                  // an enumeration, not a float
		RampVector("Transform.Scale"),        // binds
	});
	const auto bound = qn::BindAnim(s.lamp, anim);
	ASSERT_TRUE(bound);
	EXPECT_EQ(BoundTargets(*bound),
		(std::vector<std::string>{"Transform.Position", "Light.DiffuseIntensity", "Transform.Scale"}));

	// An anim none of whose tracks binds still gives a bound anim.
	const auto none = qn::BindAnim(s.mover, MakeAnim("mover", {Ramp("Light.DiffuseIntensity")}));
	ASSERT_TRUE(none);
	EXPECT_TRUE(none->tracks.empty());
}

TEST_F(AnimPlayback, AnimsBindToNodesOfTheirNameInNodeOrder) {
	const auto twin = s.AddNode("mover", {});
	s.Frame(0);
	const auto first = MakeAnim("mover", {RampVector("Transform.Position")});
	const auto second = MakeAnim("mover", {RampVector("Transform.Scale")});
	const auto lamp = MakeAnim("lamp", {Ramp("Light.DiffuseIntensity")});
	const auto stray = MakeAnim("nobody", {Ramp("Light.DiffuseIntensity")});
	const auto bound = qn::BindAnims({s.lamp, s.mover, s.eye, twin}, {stray, first, second, lamp});
	ASSERT_EQ(bound.size(), 3u);
	EXPECT_EQ(BoundTargets(*bound[0]), (std::vector<std::string>{"Light.DiffuseIntensity"}));
	// Both nodes called "mover" bind the first anim of that name.
	EXPECT_EQ(BoundTargets(*bound[1]), (std::vector<std::string>{"Transform.Position"}));
	EXPECT_EQ(BoundTargets(*bound[2]), (std::vector<std::string>{"Transform.Position"}));
	using TransformVector = qn::ComponentBoundAnimTrack<qn::Transform, Vector3>;
	const auto *a = dynamic_cast<const TransformVector *>(bound[1]->tracks[0].get());
	const auto *b = dynamic_cast<const TransformVector *>(bound[2]->tracks[0].get());
	ASSERT_TRUE(a && b);
	EXPECT_EQ(a->component, s.mover->GetTransform());
	EXPECT_EQ(b->component, twin->GetTransform());

	s.scene->GetTakes().push_back(MakeTake("walk", 0, 1000 * kMs, {first, lamp}));
	EXPECT_EQ(s.scene->BindTake("walk").size(), 3u);
	EXPECT_TRUE(s.scene->BindTake("run").empty());
}

TEST_F(AnimPlayback, SpeedIsFixedPointAndZeroFreezesTheClock) {
	const auto take = MakeTake("t", 0, 1000 * kMs, {MakeAnim("mover", {RampVector("Transform.Position")})});
	const struct {
		float speed;
		int32_t fixed;
		int64_t after_400ms;
	} cases[] = {{1.f, 256, 400}, {0.5f, 128, 200}, {-1.f, -256, 600}, {0.f, 0, 1000}};
	for (const auto &c : cases) {
		const auto player = s.scene->PlayTake(take, {s.mover}, 0, 1000 * kMs, qn::AnimLoopRepeat,
			c.speed < 0 ? 1000 * kMs : (c.speed == 0 ? 1000 * kMs : 0), c.speed);
		ASSERT_TRUE(player);
		EXPECT_EQ(player->speed, c.fixed);
		s.Frame(0); // joins the players
		s.Frame(400 * kMs);
		EXPECT_EQ(player->time, c.after_400ms * kMs) << c.speed;
		s.scene->StopAnimPlayer(player);
		s.Frame(0);
		EXPECT_TRUE(s.scene->GetAnimPlayers().empty());
	}
}

TEST_F(AnimPlayback, PlayerControlsLandAtTheCommit) {
	const auto take = MakeTake("t", 0, 1000 * kMs, {MakeAnim("lamp", {Ramp("Light.DiffuseIntensity")})});
	const auto player = s.scene->PlayTake(take, {s.lamp}, qn::AnimLoopRepeat);
	ASSERT_TRUE(player);
	EXPECT_TRUE(s.scene->GetAnimPlayers().empty());
	s.Frame(0);
	ASSERT_EQ(s.scene->GetAnimPlayers().size(), 1u);

	s.scene->SetAnimPlayerTime(player, 300 * kMs);
	s.scene->SetAnimPlayerSpeed(player, 2.f);
	EXPECT_EQ(player->time, 0);
	EXPECT_EQ(player->speed, 256);
	s.Frame(0);
	EXPECT_EQ(player->time, 300 * kMs);
	EXPECT_EQ(player->speed, 512);
	s.Frame(100 * kMs);
	EXPECT_EQ(player->time, 500 * kMs);
	s.Frame(0);
	EXPECT_NEAR(s.Intensity(), 500.f, 1e-3f);

	// Stopping a player twice, or one that never played, changes nothing more.
	s.scene->StopAnimPlayer(player);
	s.scene->StopAnimPlayer(player);
	s.scene->StopAnimPlayer(std::make_shared<qn::SceneBoundAnim>());
	s.Frame(0);
	EXPECT_TRUE(s.scene->GetAnimPlayers().empty());
	s.Frame(100 * kMs);
	EXPECT_EQ(player->time, 500 * kMs);
}

// The clock the lamp's intensity shows after the frames: the ramp's value is its time in ms.
TEST_F(AnimPlayback, OncePlayerAppliesUpToItsEndAndThenLeaves) {
	const auto take = MakeTake("t", 0, 1000 * kMs, {MakeAnim("lamp", {Ramp("Light.DiffuseIntensity")})});
	const auto player = s.scene->PlayTake(take, {s.lamp});
	ASSERT_TRUE(player);
	EXPECT_EQ(player->time, 0);
	EXPECT_EQ(player->mode, qn::AnimLoopOnce);
	s.Frame(0); // joins
	s.Frame(600 * kMs);
	s.Frame(0); // the value set in the last update lands
	EXPECT_NEAR(s.Intensity(), 600.f, 1e-3f);
	s.Frame(400 * kMs); // exactly at the end: still applied
	s.Frame(0);
	EXPECT_NEAR(s.Intensity(), 1000.f, 1e-3f);
	EXPECT_EQ(s.scene->GetAnimPlayers().size(), 1u);

	s.lamp_light->SetDiffuseIntensity(-1.f);
	s.Frame(1); // one nanosecond past the end: not applied, and gone after the pass
	s.Frame(0);
	EXPECT_EQ(s.Intensity(), -1.f);
	EXPECT_TRUE(s.scene->GetAnimPlayers().empty());
}

TEST_F(AnimPlayback, LoopModesFoldTheClock) {
	const auto take = MakeTake("t", 0, 1000 * kMs, {MakeAnim("lamp", {Ramp("Light.DiffuseIntensity")})});
	const struct {
		qn::AnimLoopMode mode;
		int64_t clock_ms;
		float applied; // negative: not applied
	} cases[] = {
		{qn::AnimLoopRepeat, 2500, 500.f},
		{qn::AnimLoopRepeat, -200, 800.f},
		{qn::AnimLoopPingPong, 1200, 800.f},
		{qn::AnimLoopPingPong, 2200, 200.f},
		{qn::AnimLoopPingPong, 3000, 1000.f},
		{qn::AnimLoopPingPong, -200, 800.f},
		{qn::AnimLoopOnce, 700, 700.f},
		{qn::AnimLoopOnce, 1200, -1.f},
		{qn::AnimLoopOnce, -200, -1.f},
		{qn::AnimLoopMode(7), 300, 300.f}, // any other mode plays once
		{qn::AnimLoopMode(7), 1001, -1.f},
	};
	for (const auto &c : cases) {
		s.lamp_light->SetDiffuseIntensity(-1.f);
		// An explicit time is used as it is, also outside the range.
		const auto player = s.scene->PlayTake(take, {s.lamp}, c.mode, c.clock_ms * kMs);
		ASSERT_TRUE(player);
		EXPECT_EQ(player->time, c.clock_ms * kMs);
		s.Frame(0);
		s.Frame(0);
		s.Frame(0);
		EXPECT_NEAR(s.Intensity(), c.applied, 1e-3f) << "mode " << c.mode << " clock " << c.clock_ms;
		s.scene->StopAnimPlayer(player);
		s.Frame(0);
		EXPECT_TRUE(s.scene->GetAnimPlayers().empty());
	}
}

TEST_F(AnimPlayback, ZeroLengthLoopingRangesApplyTheirStart) {
	auto take = MakeTake("t", 0, 1000 * kMs, {MakeAnim("lamp", {Ramp("Light.DiffuseIntensity")})});
	for (const qn::AnimLoopMode mode : {qn::AnimLoopRepeat, qn::AnimLoopPingPong}) {
		const auto player = s.scene->PlayTake(take, {s.lamp}, 250 * kMs, 250 * kMs, mode, 900 * kMs);
		s.Frame(0);
		s.Frame(40 * kMs);
		s.Frame(0);
		EXPECT_NEAR(s.Intensity(), 250.f, 1e-3f) << mode;
		s.scene->StopAnimPlayer(player);
		s.Frame(0);
	}
}

TEST_F(AnimPlayback, UnsetTimeStartsAtTheRangeStart) {
	const auto take = MakeTake("t", 200 * kMs, 800 * kMs, {MakeAnim("lamp", {Ramp("Light.DiffuseIntensity")})});
	s.scene->GetTakes().push_back(take);
	const auto own = s.scene->PlayTake("t", {s.lamp});
	ASSERT_TRUE(own);
	EXPECT_EQ(own->time, 200 * kMs);
	EXPECT_EQ(own->start, 200 * kMs);
	EXPECT_EQ(own->end, 800 * kMs);
	const auto given = s.scene->PlayTake("t", {s.lamp}, int64_t(300 * kMs), int64_t(400 * kMs));
	ASSERT_TRUE(given);
	EXPECT_EQ(given->time, 300 * kMs);
	EXPECT_EQ(given->end, 400 * kMs);
	EXPECT_EQ(given->speed, 256);

	// No take of that name: nothing is made and nothing queued.
	EXPECT_FALSE(s.scene->PlayTake("none", {s.lamp}));
	EXPECT_FALSE(s.scene->PlayTake("none", {s.lamp}, int64_t(0), int64_t(1)));
	EXPECT_FALSE(s.scene->PlayTake(std::shared_ptr<qn::AnimTake>(), {s.lamp}));
	s.Frame(0);
	EXPECT_EQ(s.scene->GetAnimPlayers(), (std::vector<std::shared_ptr<qn::SceneBoundAnim>>{own, given}));
}

TEST_F(AnimPlayback, GroupTakesPlayOnTheGroupsNodes) {
	auto group = std::make_shared<qn::Group>("copy");
	group->AddNode(s.mover);
	group->AddTake(MakeTake("slide", 0, 1000 * kMs,
		{MakeAnim("mover", {RampVector("Transform.Position")}), MakeAnim("lamp", {Ramp("Light.DiffuseIntensity")})}));
	const auto player = s.scene->PlayTake(group, "slide", qn::AnimLoopOnce, 250 * kMs);
	ASSERT_TRUE(player);
	const auto ranged = s.scene->PlayTake(group, "slide", int64_t(0), int64_t(100 * kMs), qn::AnimLoopRepeat);
	ASSERT_TRUE(ranged);
	EXPECT_EQ(ranged->end, 100 * kMs);
	EXPECT_FALSE(s.scene->PlayTake(group, "missing"));
	EXPECT_FALSE(s.scene->PlayTake(std::shared_ptr<qn::Group>(), "slide"));
	s.scene->StopAnimPlayer(ranged);
	s.Frame(0);
	s.Frame(0);
	s.Frame(0);
	ASSERT_EQ(player->anims.size(), 1u); // the lamp is not in the group
	EXPECT_NEAR(s.Position(), 250.f, 1e-3f);
	EXPECT_EQ(s.Intensity(), 1.f);
}

TEST_F(AnimPlayback, PlayAnimsRunsOverTheKeysOfItsTracks) {
	auto early = Ramp("Light.DiffuseIntensity");
	early->InsertKey(-100 * kMs, -100.f);
	auto late = anim_test::RampVector("Transform.Position", 1500);
	auto bound = qn::BindAnims({s.lamp, s.mover}, {MakeAnim("lamp", {early}), MakeAnim("mover", {late})});
	ASSERT_EQ(bound.size(), 2u);
	const auto player = s.scene->PlayAnims(bound, qn::AnimLoopOnce);
	ASSERT_TRUE(player);
	EXPECT_EQ(player->start, -100 * kMs);
	EXPECT_EQ(player->end, 1500 * kMs);
	EXPECT_EQ(player->time, -100 * kMs);
	EXPECT_EQ(player->anims, bound);

	// Nothing keyed: no player.
	const auto empty = qn::BindAnims({s.lamp}, {MakeAnim("lamp", {std::make_shared<qn::AnimTrackFloat>()})});
	EXPECT_FALSE(s.scene->PlayAnims(empty));
	EXPECT_FALSE(s.scene->PlayAnims({}));
	s.Frame(0);
	EXPECT_EQ(s.scene->GetAnimPlayers().size(), 1u);
}

TEST_F(AnimPlayback, TwoPlayersOnOnePropertyTheLaterLandsLast) {
	const auto up = MakeTake("up", 0, 1000 * kMs, {MakeAnim("lamp", {Ramp("Light.DiffuseIntensity")})});
	auto down_track = std::make_shared<qn::AnimTrackFloat>();
	down_track->target = "Light.DiffuseIntensity";
	down_track->InsertKey(0, -5.f);
	const auto down = MakeTake("down", 0, 1000 * kMs, {MakeAnim("lamp", {down_track})});
	const auto first = s.scene->PlayTake(up, {s.lamp}, qn::AnimLoopRepeat, 300 * kMs);
	const auto second = s.scene->PlayTake(down, {s.lamp}, qn::AnimLoopRepeat);
	s.Frame(0);
	s.Frame(0);
	s.Frame(0);
	EXPECT_EQ(s.Intensity(), -5.f);
	s.scene->StopAnimPlayer(second);
	s.scene->PlayTake(down, {s.lamp}, qn::AnimLoopRepeat); // before `first` no more: after it
	s.Frame(0);
	s.Frame(0);
	EXPECT_EQ(s.Intensity(), -5.f);
	s.scene->StopAnimPlayer(s.scene->GetAnimPlayers().back());
	s.Frame(0);
	s.Frame(0);
	EXPECT_NEAR(s.Intensity(), 300.f, 1e-3f);
}

// The host drops a player, its node and the light it drives while the frame's set waits in the
// light system's queue: the set still lands safely and the light goes right after the commit
// (under ASan a write into a freed light would be reported).
TEST_F(AnimPlayback, ASetQueuedForALightItsPlayerDroppedLandsBeforeTheLightGoes) {
	auto spot_light = std::make_shared<qn::Light>();
	auto spot = s.AddNode("spot", {spot_light});
	s.Frame(0);
	auto player = s.scene->PlayTake(MakeTake("t", 0, 1000 * kMs, {MakeAnim("spot", {Ramp("Light.DiffuseIntensity")})}),
		{spot}, qn::AnimLoopRepeat);
	s.Frame(0);
	s.Frame(100 * kMs);
	EXPECT_NEAR(spot_light->GetDiffuseIntensity(), 100.f, 1e-3f);
	const std::weak_ptr<qn::Light> watch = spot_light;

	s.Update(200 * kMs); // the set of 300 ms waits in the light system's queue
	s.scene->StopAnimPlayer(player);
	s.scene->RemoveNode(spot);
	player.reset();
	spot.reset();
	spot_light.reset();
	EXPECT_FALSE(watch.expired());
	s.Commit();
	EXPECT_TRUE(watch.expired()) << "nothing holds the light once its queued set ran";
	s.Frame(100 * kMs);
	EXPECT_TRUE(s.scene->GetAnimPlayers().empty());
}

// A host that points a bound track at another component between frames: the next frame writes
// the new component, never the old one, and so do the frames after.
TEST_F(AnimPlayback, ATrackTheHostRetargetsWritesItsNewComponent) {
	const auto bound = qn::BindAnim(s.mover, MakeAnim("mover", {RampVector("Transform.Position"), Ramp("Transform.Missing"),
		RampVector("Transform.Scale")}));
	ASSERT_EQ(bound->tracks.size(), 2u);
	ASSERT_TRUE(s.scene->PlayAnims({bound}, qn::AnimLoopRepeat));
	s.Frame(0);
	s.Frame(100 * kMs);
	EXPECT_NEAR(s.Position(), 100.f, 1e-3f);

	const auto other = s.AddNode("other", {});
	s.Frame(0);
	auto &position = dynamic_cast<qn::ComponentBoundAnimTrack<qn::Transform, Vector3> &>(*bound->tracks[0]);
	position.component = other->GetTransform();
	for (int frame = 1; frame <= 3; ++frame) {
		s.Frame(100 * kMs);
		EXPECT_NEAR(other->GetTransform()->GetPosition().x, float(100 + 100 * frame), 1e-3f) << frame;
		EXPECT_NEAR(s.Position(), 100.f, 1e-3f) << frame;
		EXPECT_NEAR(s.mover->GetTransform()->GetScale().x, float(100 + 100 * frame), 1e-3f) << frame;
	}
	// A track added by the host between frames joins the frames after.
	auto lamp_bound = qn::BindAnim(s.lamp, MakeAnim("lamp", {Ramp("Light.DiffuseIntensity")}));
	bound->tracks.push_back(std::move(lamp_bound->tracks.at(0)));
	s.Frame(100 * kMs);
	EXPECT_NEAR(s.Intensity(), 500.f, 1e-3f);
	EXPECT_NEAR(other->GetTransform()->GetPosition().x, 500.f, 1e-3f);
}

// A take whose anims come out of a document moves a transform, a light and a camera; each value
// appears only at the commit that follows the update which computed it.
TEST_F(AnimPlayback, TakeFromADocumentMovesTheSceneAtCommits) {
	qn::JSONDocumentWriter writer;
	writer.EnterScope("Animations");
	qn::SerializeAnim(writer, *MakeAnim("mover", {RampVector("Transform.Position")}));
	qn::SerializeAnim(writer, *MakeAnim("lamp", {Ramp("Light.DiffuseIntensity")}));
	qn::SerializeAnim(writer, *MakeAnim("eye", {Ramp("Camera.ZoomFactor")}));
	writer.ExitScope();
	qn::JSONDocumentReader reader;
	ASSERT_TRUE(reader.LoadFromString(writer.ToString()));
	auto take = MakeTake("show", 0, 1000 * kMs, {});
	ASSERT_TRUE(reader.EnterScope("Animations"));
	for (bool in = reader.EnterFirstChildScope(); in; in = reader.EnterNextSiblingScope()) {
		auto anim = std::make_shared<qn::Anim>();
		ASSERT_TRUE(qn::DeserializeAnim(reader, *anim));
		take->anims.push_back(anim);
	}
	ASSERT_EQ(take->anims.size(), 3u);
	s.scene->GetTakes().push_back(take);

	ASSERT_TRUE(s.scene->PlayTake("show", {s.mover, s.lamp, s.eye}));
	s.Frame(0);
	float last_position = s.Position(), last_intensity = s.Intensity(), last_zoom = s.Zoom();
	for (int frame = 1; frame <= 5; ++frame) {
		s.Update(200 * kMs);
		EXPECT_EQ(s.Position(), last_position) << frame;
		EXPECT_EQ(s.Intensity(), last_intensity) << frame;
		EXPECT_EQ(s.Zoom(), last_zoom) << frame;
		s.Commit();
		const float expected = float(200 * frame);
		EXPECT_NEAR(s.Position(), expected, 1e-3f) << frame;
		EXPECT_NEAR(s.mover->GetTransform()->GetPosition().y, 2 * expected, 1e-3f) << frame;
		EXPECT_NEAR(s.Intensity(), expected, 1e-3f) << frame;
		EXPECT_NEAR(s.Zoom(), expected, 1e-3f) << frame;
		last_position = s.Position(), last_intensity = s.Intensity(), last_zoom = s.Zoom();
	}
	s.Frame(200 * kMs);
	EXPECT_TRUE(s.scene->GetAnimPlayers().empty());
}

} // namespace
