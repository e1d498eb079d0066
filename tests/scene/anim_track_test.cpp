// Key tracks, anims and takes: evaluation, clamping, ranges, and the loop folds.

#include "scene/animation/anim.h"
#include "scene/animation/anim_take.h"
#include "scene/animation/bound_anim.h"
#include "tests/support/scene_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace {

// Times are int64 counts with a million to the millisecond, which lets the tables below be written
// in milliseconds.
constexpr int64_t kMs = 1000000;

using qn::Quaternion;
using qn::Vector3;

class AnimTrack : public ::testing::Test {
protected:
	qn_test::ScopedSceneTypes types;
};

float EvaluateFloat(const qn::AnimTrack &track, int64_t t) {
	// An unlikely start value: an Evaluate that returns true without writing shows up as -12345,
	// and so does a failed one, since EXPECT_TRUE does not stop the test.
	float value = -12345.f;
	EXPECT_TRUE(track.Evaluate(t, &value));
	return value;
}

TEST_F(AnimTrack, OneKeyGivesItsValueAtEveryTime) {
	qn::AnimTrackFloat track;
	track.InsertKey(400 * kMs, 7.5f);
	// The two int64 limits matter because subtracting a key time from them can overflow, and the
	// times one tick either side of the key check that nothing changes around it.
	for (const int64_t t : {std::numeric_limits<int64_t>::min(), -1000 * kMs, int64_t(0), 400 * kMs - 1, 400 * kMs,
			 400 * kMs + 1, 5000 * kMs, std::numeric_limits<int64_t>::max()})
		EXPECT_EQ(EvaluateFloat(track, t), 7.5f) << "t " << t;
}

TEST_F(AnimTrack, TwoKeysAreClampedAtBothEndsAndLinearBetween) {
	qn::AnimTrackFloat track;
	track.InsertKey(0, 10.f);
	track.InsertKey(1000 * kMs, 20.f);
	// Inside the span the weight is t over 1000 ms: at 250 ms it is 0.25, so 10 + 0.25 * (20 - 10)
	// = 12.5. The times jump back and forth, so a result cannot lean on queries arriving in
	// ascending order.
	const struct {
		int64_t t;
		float value;
	} cases[] = {
		{1500 * kMs, 20.f}, {-500 * kMs, 10.f}, {1000 * kMs, 20.f}, {0, 10.f}, {500 * kMs, 15.f}, {250 * kMs, 12.5f},
		{std::numeric_limits<int64_t>::min(), 10.f}, {std::numeric_limits<int64_t>::max(), 20.f},
	};
	for (const auto &c : cases)
		EXPECT_FLOAT_EQ(EvaluateFloat(track, c.t), c.value) << "t " << c.t;
}

TEST_F(AnimTrack, Vector3KeysBlendPerComponent) {
	qn::AnimTrackVector3 track;
	track.InsertKey(0, Vector3(0.f, 10.f, -4.f));
	track.InsertKey(2000 * kMs, Vector3(2.f, 20.f, 4.f));
	track.InsertKey(4000 * kMs, Vector3(0.f, 0.f, 0.f));
	Vector3 value;
	// A quarter of the way through the first span, so y is 10 + 0.25 * 10 = 12.5 and z is -4 +
	// 0.25 * 8 = -2.
	ASSERT_TRUE(track.Evaluate(500 * kMs, &value));
	EXPECT_FLOAT_EQ(value.x, 0.5f);
	EXPECT_FLOAT_EQ(value.y, 12.5f);
	EXPECT_FLOAT_EQ(value.z, -2.f);
	ASSERT_TRUE(track.Evaluate(3000 * kMs, &value));
	EXPECT_FLOAT_EQ(value.x, 1.f);
	EXPECT_FLOAT_EQ(value.y, 10.f);
	EXPECT_FLOAT_EQ(value.z, 2.f);
}

TEST_F(AnimTrack, TrackWithoutKeysWritesNothingAndHasNoRange) {
	qn::AnimTrackFloat floats;
	qn::AnimTrackQuaternionToVector rotations;
	for (qn::AnimTrack *track : {static_cast<qn::AnimTrack *>(&floats), static_cast<qn::AnimTrack *>(&rotations)}) {
		Vector3 out(1.f, 2.f, 3.f);
		EXPECT_FALSE(track->Evaluate(0, &out));
		EXPECT_EQ(out.x, 1.f);
		int64_t first = 11, last = 22;
		EXPECT_FALSE(track->GetTimeRange(first, last));
		EXPECT_EQ(first, 11);
		EXPECT_EQ(last, 22);
		EXPECT_EQ(track->GetDuration(), 0);
		EXPECT_EQ(track->GetKeyCount(), 0);
	}
}

TEST_F(AnimTrack, KeysInsertSortedAndAnEqualTimeReplacesTheValue) {
	qn::AnimTrackFloat track;
	// Five inserts leave four keys: the second one at 500 overwrites value 1 with 4, and -20
	// arrives last yet has to end up first.
	for (const auto &[t, v] : {std::pair<int64_t, float>{500, 1.f}, {0, 2.f}, {1000, 3.f}, {500, 4.f}, {-20, 5.f}})
		track.InsertKey(t * kMs, v);
	ASSERT_EQ(track.GetKeyCount(), 4);
	const int64_t times[] = {-20 * kMs, 0, 500 * kMs, 1000 * kMs};
	const float values[] = {5.f, 2.f, 4.f, 3.f};
	for (int i = 0; i < 4; ++i) {
		EXPECT_EQ(track.keys[i].t, times[i]);
		EXPECT_EQ(track.keys[i].v, values[i]);
	}
	// From first key to last, not from zero: 1000 - (-20) = 1020 ms.
	EXPECT_EQ(track.GetDuration(), 1020 * kMs);
	int64_t first = 0, last = 0;
	ASSERT_TRUE(track.GetTimeRange(first, last));
	EXPECT_EQ(first, -20 * kMs);
	EXPECT_EQ(last, 1000 * kMs);
}

TEST_F(AnimTrack, TypesAreTheRegisteredOnes) {
	const qn::AnimTrackFloat floats;
	const qn::AnimTrackVector3 vectors;
	const qn::AnimTrackQuaternionToVector rotations;
	EXPECT_EQ(floats.GetStorageType(), types.registry.FindType("Float"));
	EXPECT_EQ(floats.GetOutputType(), types.registry.FindType("Float"));
	EXPECT_EQ(vectors.GetStorageType(), types.registry.FindType("Vector3"));
	EXPECT_EQ(vectors.GetOutputType(), types.registry.FindType("Vector3"));
	EXPECT_EQ(rotations.GetStorageType(), types.registry.FindType("Quaternion"));
	EXPECT_EQ(rotations.GetOutputType(), types.registry.FindType("Vector3"));
	// Two null pointers would also compare equal above; this rules that out for Float.
	ASSERT_NE(floats.GetOutputType(), nullptr);
}

void ExpectNear(const Vector3 &a, const Vector3 &b, const char *what) {
	EXPECT_TRUE(qn::AnimValueNear(a, b, 1e-4f)) << what << ": " << a.x << " " << a.y << " " << a.z << " against "
												<< b.x << " " << b.y << " " << b.z;
}

TEST_F(AnimTrack, QuaternionTrackGivesEulerAnglesClampedAndSlerpedBetween) {
	// X is the middle axis of YXZ, and its angles of 0.3 and -0.1 stay well inside a quarter turn,
	// so converting to a quaternion and back gives the same triple.
	const Vector3 first_angles(0.3f, -0.4f, 0.2f), last_angles(-0.1f, 1.2f, 0.5f);
	const Quaternion first = Quaternion::FromEuler(first_angles, qn::RotationOrder::YXZ);
	const Quaternion last = Quaternion::FromEuler(last_angles, qn::RotationOrder::YXZ);
	qn::AnimTrackQuaternionToVector track;
	track.InsertKey(1000 * kMs, first);
	track.InsertKey(3000 * kMs, last);
	Vector3 out;
	ASSERT_TRUE(track.Evaluate(0, &out));
	ExpectNear(out, first_angles, "before the first key");
	ASSERT_TRUE(track.Evaluate(1000 * kMs, &out));
	ExpectNear(out, first_angles, "at the first key");
	ASSERT_TRUE(track.Evaluate(9000 * kMs, &out));
	ExpectNear(out, last_angles, "after the last key");
	// (2500 - 1000) / 2000 = 0.75. The expected angles come from a slerp of the two rotations,
	// because blending the angles one by one would follow another path.
	ASSERT_TRUE(track.Evaluate(2500 * kMs, &out));
	ExpectNear(out, qn::Slerp(0.75f, first, last).ToMatrix3().ToEuler(qn::RotationOrder::YXZ), "between");
}

TEST_F(AnimTrack, AnimAndTakeRangesSpanTheirKeyedTracksAndOverwriteTheOutputs) {
	auto early = std::make_shared<qn::AnimTrackFloat>();
	early->InsertKey(-300 * kMs, 0.f);
	early->InsertKey(200 * kMs, 0.f);
	auto late = std::make_shared<qn::AnimTrackVector3>();
	late->InsertKey(100 * kMs, Vector3());
	late->InsertKey(900 * kMs, Vector3());
	auto empty = std::make_shared<qn::AnimTrackFloat>();

	auto a = std::make_shared<qn::Anim>();
	a->tracks = {empty, early};
	auto b = std::make_shared<qn::Anim>();
	b->tracks = {late};
	auto keyless = std::make_shared<qn::Anim>();
	keyless->tracks = {empty};

	// Outputs start outside the range on purpose: a merge would keep them.
	int64_t first = -5000 * kMs, last = 5000 * kMs;
	ASSERT_TRUE(a->GetTimeRange(first, last));
	EXPECT_EQ(first, -300 * kMs);
	EXPECT_EQ(last, 200 * kMs);

	qn::AnimTake take;
	// The start comes from the last anim and the end from the one before it: min(100, -300) and
	// max(900, 200).
	take.anims = {keyless, b, a};
	first = -5000 * kMs, last = 5000 * kMs;
	ASSERT_TRUE(take.GetTimeRange(first, last));
	EXPECT_EQ(first, -300 * kMs);
	EXPECT_EQ(last, 900 * kMs);

	qn::AnimTake no_keys;
	no_keys.anims = {keyless};
	first = 1, last = 2;
	EXPECT_FALSE(no_keys.GetTimeRange(first, last));
	EXPECT_FALSE(keyless->GetTimeRange(first, last));
	EXPECT_EQ(first, 1);
	EXPECT_EQ(last, 2);
}

TEST(AnimValueNear, ToleranceAgainstTheEuclideanDistance) {
	EXPECT_TRUE(qn::AnimValueNear(Vector3(0, 0, 0), Vector3(3, 4, 0), 5.f));
	EXPECT_FALSE(qn::AnimValueNear(Vector3(0, 0, 0), Vector3(3, 4, 0), 4.99f));
	// The components differ by 1 each, so the distance is sqrt(4) = 2; the values are compared as
	// four plain numbers, not as rotations.
	EXPECT_TRUE(qn::AnimValueNear(Quaternion(0, 0, 0, 1), Quaternion(1, 1, 1, 0), 2.f));
	EXPECT_FALSE(qn::AnimValueNear(Quaternion(0, 0, 0, 1), Quaternion(1, 1, 1, 0), 1.99f));
}

TEST(AnimLoopTime, FoldsTheClockIntoTheRange) {
	// Loop takes the remainder from the start, raised by one span when negative. Ping-pong also
	// mirrors the odd passes: 1200 is 200 into pass 1, so 1000 - 200 = 800, and 3000 lands on the
	// end. Just below the start it is not mirrored: -200 gives 800 in both columns.
	const struct {
		int64_t t, start, end, loop, ping_pong;
	} cases[] = {
		// over 0..1000 ms
		{2500, 0, 1000, 500, 500},
		{-200, 0, 1000, 800, 800},
		{1200, 0, 1000, 200, 800},
		{2200, 0, 1000, 200, 200},
		{3000, 0, 1000, 0, 1000},
		{1000, 0, 1000, 0, 1000},
		{0, 0, 1000, 0, 0},
		{700, 0, 1000, 700, 700},
		// a range that does not start at 0
		{2600, 500, 1500, 600, 600},
		{400, 500, 1500, 1400, 1400},
		// zero length: the start, and no division
		{2600, 500, 500, 500, 500},
		{-7, 0, 0, 0, 0},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(qn::LoopTime(c.t * kMs, c.start * kMs, c.end * kMs), c.loop * kMs)
			<< "loop " << c.t << " in " << c.start << ".." << c.end;
		EXPECT_EQ(qn::PingPongTime(c.t * kMs, c.start * kMs, c.end * kMs), c.ping_pong * kMs)
			<< "ping-pong " << c.t << " in " << c.start << ".." << c.end;
	}
}

TEST(AnimLoopTime, ExtremeTimesAndRangesStayDefined) {
	constexpr int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
	// Every span here leaves the int64 range; the answers must still lie in a full range.
	EXPECT_EQ(qn::LoopTime(hi, lo, hi), lo);
	// Zero lies 2^63 past the start of a span of 2^64 - 1, so it is still in the first pass and
	// comes back unchanged.
	EXPECT_EQ(qn::LoopTime(0, lo, hi), 0);
	EXPECT_EQ(qn::PingPongTime(0, lo, hi), 0);
	EXPECT_EQ(qn::PingPongTime(hi, lo, hi), hi);
	// The lowest int64 leaves a remainder of -808, so the right side folds 192; the left has to
	// reach the same answer from the limit itself.
	EXPECT_EQ(qn::LoopTime(lo, 0, 1000), qn::LoopTime(lo % 1000 + 1000, 0, 1000));
	const int64_t inside = qn::PingPongTime(lo, -5, 5);
	EXPECT_GE(inside, -5);
	EXPECT_LE(inside, 5);
	// A reversed range folds by the same arithmetic without faulting.
	(void)qn::LoopTime(37, 100, 0);
	(void)qn::PingPongTime(37, 100, 0);
}

TEST(AnimSpeed, FloatSpeedsInFixedPoint) {
	// The factor is 256 and the fraction is dropped toward zero: 1.999 * 256 = 511.744 gives 511,
	// and -0.003 * 256 = -0.768 gives 0, not -1. Values beyond int32 stop at its limits and NaN
	// becomes 0, since a plain cast of either is undefined.
	const struct {
		float speed;
		int32_t fixed;
	} cases[] = {{1.f, 256}, {0.5f, 128}, {-1.f, -256}, {0.f, 0}, {0.003f, 0}, {-0.003f, 0}, {1.999f, 511},
		{1e30f, std::numeric_limits<int32_t>::max()}, {-1e30f, std::numeric_limits<int32_t>::min()},
		{std::nanf(""), 0}};
	for (const auto &c : cases)
		EXPECT_EQ(qn::AnimSpeedToFixed(c.speed), c.fixed) << c.speed;
}

} // namespace
