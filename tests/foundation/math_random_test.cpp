#include "foundation/random.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Every thread starts the generator from its fixed starting words, so each test runs its
// body on a new thread to see the sequence from the start.
template <typename F>
void OnFreshThread(F body) {
	std::thread t(body);
	t.join();
}

TEST(RandomThreads, FirstValuesOfTheSequence) {
	OnFreshThread([] {
		// xorshf96 from x = 123456789, y = 362436069, z = 521288629.
		const uint32_t expected[] = {1588437975u, 2268752316u, 3071397075u, 1066942004u, 2996772340u, 86133791u};
		for (uint32_t e : expected)
			EXPECT_EQ(qn::RandomUInt(0xFFFFFFFFu), e);
	});
	OnFreshThread([] {
		EXPECT_EQ(qn::RandomUInt(10), 5u);
		EXPECT_EQ(qn::RandomUInt(10), 6u);
	});
}

TEST(RandomThreads, ZeroRangeDoesNotDraw) {
	OnFreshThread([] {
		EXPECT_EQ(qn::RandomUInt(0), 0u);
		EXPECT_EQ(qn::RandomUInt(10), 5u);
	});
}

TEST(RandomThreads, FloatsUseTheLow16Bits) {
	OnFreshThread([] {
		// 1588437975 & 0xFFFF = 41943.
		EXPECT_EQ(qn::RandomFloat(0, 1), 41943.0f / 65536.0f);
		// 2268752316 & 0xFFFF = 27068; the range is mirrored when min > max.
		EXPECT_EQ(qn::RandomFloat(4, 2), 27068.0f / 65536.0f * -2.0f + 4.0f);
	});
	OnFreshThread([] {
		EXPECT_EQ(qn::RandomFloat(8), 41943.0f * 8.0f / 65536.0f);
	});
}

TEST(RandomThreads, VectorDrawsXThenYThenZ) {
	std::vector<float> single;
	OnFreshThread([&] {
		for (int i = 0; i < 3; ++i)
			single.push_back(qn::RandomFloat(0, 1));
	});
	OnFreshThread([&] {
		const qn::Vector3 v = qn::RandomVector3(qn::Vector3(0, 0, 0), qn::Vector3(1, 10, 100));
		EXPECT_EQ(v.x, single[0]);
		EXPECT_EQ(v.y, single[1] * 10.0f);
		EXPECT_EQ(v.z, single[2] * 100.0f);
	});
	OnFreshThread([&] {
		const qn::Vector3 v = qn::RandomVector3(0.0f, 1.0f);
		EXPECT_EQ(v, qn::Vector3(single[0], single[1], single[2]));
	});
}

TEST(RandomThreads, RangesAreRespected) {
	OnFreshThread([] {
		for (int i = 0; i < 20000; ++i) {
			EXPECT_EQ(qn::RandomFloat(2, 2), 2.0f);
			EXPECT_EQ(qn::RandomFloat(0), 0.0f);
			const float f = qn::RandomFloat(0, 1);
			ASSERT_GE(f, 0.0f);
			ASSERT_LT(f, 1.0f);
			ASSERT_LT(qn::RandomUInt(7), 7u);
		}
	});
}

TEST(RandomThreads, ThreadsDoNotDisturbEachOther) {
	// Several threads drawing at once each see the full sequence from the start.
	std::vector<uint32_t> reference;
	OnFreshThread([&] {
		for (int i = 0; i < 1000; ++i)
			reference.push_back(qn::RandomUInt(1000003));
	});
	std::vector<std::vector<uint32_t>> seen(4);
	std::vector<std::thread> threads;
	for (auto &s : seen)
		threads.emplace_back([&s] {
			for (int i = 0; i < 1000; ++i)
				s.push_back(qn::RandomUInt(1000003));
		});
	for (auto &t : threads)
		t.join();
	for (const auto &s : seen)
		EXPECT_EQ(s, reference);
}

} // namespace
