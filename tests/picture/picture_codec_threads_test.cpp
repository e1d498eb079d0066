// Pictures loaded on several threads at once through the shared codec list, as texture loading
// does on the task workers.

#include "codecs/stb_picture_codec.h"
#include "files/file_system.h"
#include "files/memory_file_driver.h"
#include "picture/picture.h"
#include "picture/picture_codec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Saves four small PNG pictures of different sizes, then lets four threads load and compare them
// while each writes TGA copies under its own name. The two globals have to point at the local file
// system and codec list before the codec is registered, and they get their previous values back
// only after the threads have joined. The threads report through one atomic counter.
TEST(PictureCodecThreads, ConcurrentLoadsAndSavesEachGetTheirOwnPicture) {
	qn::FileSystem fs;
	fs.MountPrefix(std::make_shared<qn::MemoryFileDriver>(), "mem/");
	qn::PictureCodecList codecs;
	auto *previous_fs = qn::g_file_system;
	auto *previous_codecs = qn::g_picture_codecs;
	qn::g_file_system = &fs;
	qn::g_picture_codecs = &codecs;
	ASSERT_TRUE(qn::RegisterStbPictureCodec());

	constexpr int kThreads = 4;
	std::vector<qn::Picture> originals;
	for (int t = 0; t < kThreads; ++t) {
		qn::Picture picture(uint16_t(20 + t), uint16_t(10 + t), qn::PictureFormat::RGBA32);
		for (size_t i = 0; i < picture.data.size(); ++i)
			picture.data[i] = uint8_t(i * (t + 3));
		ASSERT_TRUE(qn::SavePicture(picture, "mem/" + std::to_string(t) + ".png", "STB"));
		originals.push_back(picture);
	}

	std::atomic<int> failures{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; ++t) {
		threads.emplace_back([&, t] {
			for (int round = 0; round < 20; ++round) {
				qn::Picture loaded;
				// The index moves on every round, so different threads read the same files in
				// turn: thread 1 in round 3 takes (1 + 3) % 4 = 0, as thread 0 does in round 0.
				const std::string path = "mem/" + std::to_string((t + round) % kThreads) + ".png";
				if (!qn::LoadPicture(loaded, path) || !loaded.Compare(originals[(t + round) % kThreads], 0))
					++failures;
				const std::string copy = "mem/copy" + std::to_string(t) + ".tga";
				if (!qn::SavePicture(loaded, copy, "STB", "format: tga"))
					++failures;
			}
		});
	}
	for (auto &thread : threads)
		thread.join();
	EXPECT_EQ(failures.load(), 0);
	qn::g_file_system = previous_fs;
	qn::g_picture_codecs = previous_codecs;
}

} // namespace
