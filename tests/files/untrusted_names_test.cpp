// Names from outside the program: entry names stored in a zip archive, and paths that a sandboxed
// driver must refuse.

#include "files/file_system.h"
#include "files/std_file_driver.h"
#include "files/zip_file_driver.h"

#include "fs_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using qn_test::CaptureLog;
using qn_test::CountOf;
using qn_test::TempDir;

// Builds an archive with harmless and climbing entry names, then checks that each is either served
// under its cleaned name or skipped with one warning.
TEST(ZipEntryNames, AreServedCleanedAndNeverOutsideTheArchive) {
	TempDir dir;
	struct Case {
		const char *stored;
		const char *served; // null: skipped with a warning
	};
	// Leading slashes are dropped and inner ".." steps resolved, so "ok/../fine.txt" is served as
	// "fine.txt". "a/../../up.txt" goes down one and up two, so it leaves the archive and is
	// skipped.
	const Case cases[] = {
		{"plain.txt", "plain.txt"},
		{"/abs.txt", "abs.txt"},
		{"//twice.txt", "twice.txt"},
		{"ok/../fine.txt", "fine.txt"},
		{"dir/./inner.txt", "dir/inner.txt"},
		{"../escape.txt", nullptr},
		{"a/../../up.txt", nullptr},
		{"a\\..\\..\\back.txt", nullptr},
		{"/../root.txt", nullptr},
		{"c:/drive.txt", nullptr},
	};
	std::vector<qn_test::ZipEntry> entries;
	for (const Case &c : cases)
		entries.push_back({c.stored, std::string("bytes of ") + c.stored, true});
	const std::string bytes = qn_test::MakeZip(dir / "names.zip", entries);
	ASSERT_FALSE(bytes.empty());

	auto disk = std::make_shared<qn::StdFileDriver>(dir.path, true);
	std::shared_ptr<qn::ZipFileDriver> zip;
	// Entry names are judged while the driver reads the archive, so the warnings appear during
	// construction and not at a later open.
	const std::string log = CaptureLog([&] {
		zip = std::make_shared<qn::ZipFileDriver>(disk->Open("names.zip", qn::FileMode::Read));
	});
	qn::FileSystem fs;
	ASSERT_TRUE(fs.MountPrefix(zip, "@zip/"));

	for (const Case &c : cases) {
		const std::string warning = std::string("Skipping entry '") + c.stored + "' of the zip archive read by driver ";
		if (c.served) {
			EXPECT_EQ(fs.FileToString(std::string("@zip/") + c.served), std::string("bytes of ") + c.stored) << c.stored;
			EXPECT_EQ(CountOf(log, warning), 0) << c.stored;
		} else {
			EXPECT_EQ(CountOf(log, "warn: " + warning), 1) << c.stored << "\n" << log;
		}
	}
	// Neither the climbing names nor a ".." folder can be reached or listed.
	CaptureLog([&] {
		EXPECT_FALSE(fs.Open("@zip/../escape.txt", qn::FileMode::Read));
		// A climbing entry must not be served under a shortened name either.
		EXPECT_FALSE(fs.Open("@zip/up.txt", qn::FileMode::Read));
	});
	std::vector<std::string> listed;
	for (const auto &entry : zip->GetDirectoryEntries("", "*", qn::DirEntryAll))
		listed.push_back(entry.name);
	std::sort(listed.begin(), listed.end());
	EXPECT_EQ(listed, (std::vector<std::string>{"abs.txt", "dir", "fine.txt", "plain.txt", "twice.txt"}));
}

// Both a missing file and a refused path fail to open; only the refusal adds its own warning, so
// the log tells the two apart.
TEST(SandboxedDriver, SaysWhenItRefusesAPathRatherThanMissingIt) {
	TempDir dir;
	std::filesystem::create_directory(dir / "root");
	qn_test::WriteNative(dir / "root/here.txt", "inside");
	qn_test::WriteNative(dir / "outside.txt", "outside");
	qn::FileSystem fs;
	ASSERT_TRUE(fs.MountPrefix(std::make_shared<qn::StdFileDriver>(dir / "root", true), "@box/"));

	struct Case {
		const char *path;
		bool opens;
		bool refused;
	};
	const Case cases[] = {
		{"here.txt", true, false},
		{"missing.txt", false, false},
		{"../outside.txt", false, true},
		{"a/../../outside.txt", false, true},
	};
	for (const Case &c : cases) {
		const std::string path = std::string("@box/") + c.path;
		bool opened = false;
		const std::string log = CaptureLog([&] { opened = fs.Open(path, qn::FileMode::Read) != nullptr; });
		EXPECT_EQ(opened, c.opens) << c.path;
		// The driver sees the path without the mount prefix, so its message names
		// "../outside.txt", while the file system's message below names the full "@box/" path.
		EXPECT_EQ(CountOf(log, std::string("warn: Refused '") + c.path + "': outside the root '" + (dir / "root") +
					"' of a sandboxed file driver"),
			c.refused ? 1 : 0)
			<< c.path << "\n"
			<< log;
		EXPECT_EQ(CountOf(log, "warn: Failed to open '" + path + "' on driver "), c.opens ? 0 : 1) << c.path;
	}
}

} // namespace
