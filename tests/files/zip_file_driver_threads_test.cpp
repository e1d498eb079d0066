#include "files/zip_file_driver.h"

#include "fs_test_util.h"
#include "files/file_system.h"
#include "files/std_file_driver.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

std::string Text(size_t size, int seed) {
	std::string text;
	for (size_t i = 0; text.size() < size; ++i)
		text += std::to_string(i * 31 + seed) + (i % 7 ? " " : "\n");
	text.resize(size);
	return text;
}

// Several threads open, read and close the same stored and deflated entries at once: every
// read sees the entry's bytes, and the archive handle shared by all of them is never moved
// under minizip's feet.
TEST(ZipFileDriverThreads, ConcurrentOpensAndReads) {
	qn_test::TempDir dir;
	std::vector<qn_test::ZipEntry> entries;
	for (int i = 0; i < 8; ++i)
		entries.push_back({"e" + std::to_string(i), Text(20000 + i * 1000, i), i % 2 == 0});
	qn_test::MakeZip(dir / "t.zip", entries);

	qn::FileSystem fs;
	auto disk = std::make_shared<qn::StdFileDriver>(dir.path);
	auto zip = std::make_shared<qn::ZipFileDriver>(disk->Open("t.zip", qn::FileMode::Read));
	fs.MountPrefix(zip, "@zip/");

	std::atomic<int> mismatches{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < 6; ++t) {
		threads.emplace_back([&, t] {
			std::vector<char> data;
			for (int round = 0; round < 40; ++round) {
				const auto &entry = entries[size_t(round + t) % entries.size()];
				auto keep = fs.Open("@zip/" + entry.name, qn::FileMode::Read);
				if (!fs.FileToData("@zip/" + entry.name, data) || std::string(data.begin(), data.end()) != entry.data)
					++mismatches;
				if (keep) {
					char c = 0;
					keep->Seek(-1, qn::SeekEnd);
					if (keep->Read(&c, 1) != 1 || c != entry.data.back())
						++mismatches;
				} else {
					++mismatches;
				}
			}
		});
	}
	for (auto &thread : threads)
		thread.join();
	EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
