// Whole-file saves on a disk that fills up: the limit on file sizes of a child process stands
// in for the full disk, so no special mount is needed.

#include "files/binary_data.h"
#include "fs_test_util.h"
#include "files/file_system.h"
#include "files/std_file_driver.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using qn_test::CountOf;
using qn_test::ReadNative;
using qn_test::TempDir;
using qn_test::WriteNative;

constexpr rlim_t kLimit = 64 * 1024;

struct ChildResult {
	int status = -1; // 0 when the step returned true, 1 when false, else a crash
	std::string log;
};

// Runs the step in a child process whose files cannot grow past kLimit bytes (the writes fail
// with EFBIG instead of a signal). The child's log is collected.
ChildResult RunWithSizeLimit(const std::string &log_path, const std::function<bool()> &step) {
	std::fflush(stdout);
	const pid_t pid = ::fork();
	if (pid == 0) {
		const int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (fd < 0)
			::_exit(3);
		::dup2(fd, STDOUT_FILENO);
		std::signal(SIGXFSZ, SIG_IGN);
		rlimit limit{kLimit, kLimit};
		if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
			::_exit(4);
		qn::set_log_level(0xFFFF);
		const bool ok = step();
		qn::flush_log();
		std::fflush(stdout);
		::_exit(ok ? 0 : 1);
	}
	ChildResult result;
	int status = 0;
	if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
		result.status = WEXITSTATUS(status);
	result.log = ReadNative(log_path);
	return result;
}

std::vector<std::string> FolderNames(const std::string &folder) {
	std::vector<std::string> names;
	for (const auto &entry : std::filesystem::directory_iterator(folder))
		names.push_back(entry.path().filename().string());
	std::sort(names.begin(), names.end());
	return names;
}

TEST(FileSave, FailedSaveKeepsThePreviousFileAndLeavesNothingBehind) {
	const std::string good(1000, 'g');
	const std::string big(1 << 20, 'n');
	struct Case {
		const char *what;
		bool previous; // a good file exists before the save
		std::function<bool(qn::FileSystem &)> save;
	};
	const Case cases[] = {
		{"string over a root mount", true, [&](qn::FileSystem &fs) { return fs.StringToFile("doc.txt", big); }},
		{"string to a new file", false, [&](qn::FileSystem &fs) { return fs.StringToFile("doc.txt", big); }},
		{"bytes over a prefix mount", true,
			[&](qn::FileSystem &fs) { return fs.DataToFile("disk/doc.txt", std::vector<char>(big.begin(), big.end())); }},
		{"byte buffer", true,
			[&](qn::FileSystem &fs) {
				qn::BinaryData buffer;
				buffer.Write(big.data(), uint32_t(big.size()));
				return fs.DataToFile("disk/doc.txt", buffer);
			}},
		{"copy", true, [&](qn::FileSystem &fs) { return fs.Copy("source.bin", "disk/doc.txt"); }},
		{"driver helper", true,
			[&](qn::FileSystem &fs) {
				return qn::DriverDataToFile(*fs.GetDriver("disk/"), "doc.txt", std::vector<char>(big.begin(), big.end()));
			}},
	};
	for (const auto &c : cases) {
		TempDir dir;
		TempDir logs;
		std::filesystem::create_directory(dir / "sub");
		if (c.previous)
			WriteNative(dir / "sub/doc.txt", good);
		WriteNative(dir / "sub/source.bin", big);
		const auto before = FolderNames(dir / "sub");
		const ChildResult result = RunWithSizeLimit(logs / "log.txt", [&] {
			qn::FileSystem fs;
			auto root = std::make_shared<qn::StdFileDriver>(dir / "sub");
			fs.Mount(root);
			fs.MountPrefix(std::make_shared<qn::StdFileDriver>(dir / "sub"), "disk/");
			return c.save(fs);
		});
		EXPECT_EQ(result.status, 1) << c.what << "\n" << result.log;
		if (c.previous)
			EXPECT_TRUE(ReadNative(dir / "sub/doc.txt") == good) << c.what; // no dump of the text
		else
			EXPECT_FALSE(std::filesystem::exists(dir / "sub/doc.txt")) << c.what;
		EXPECT_EQ(FolderNames(dir / "sub"), before) << c.what;
		const std::string reason = std::error_code(EFBIG, std::generic_category()).message();
		EXPECT_EQ(CountOf(result.log, "error: Failed to save '" + dir / "sub/doc.txt" + "': " + reason), 1)
			<< c.what << "\n" << result.log;
	}
}

TEST(FileSave, SmallSavesStillSucceedUnderTheLimit) {
	TempDir dir;
	TempDir logs;
	WriteNative(dir / "doc.txt", std::string(1000, 'g'));
	const std::string text(kLimit, 'n'); // exactly as large as allowed
	const ChildResult result = RunWithSizeLimit(logs / "log.txt", [&] {
		qn::FileSystem fs;
		fs.Mount(std::make_shared<qn::StdFileDriver>(dir.path));
		return fs.StringToFile("doc.txt", text);
	});
	EXPECT_EQ(result.status, 0) << result.log;
	EXPECT_TRUE(ReadNative(dir / "doc.txt") == text);
	EXPECT_EQ(FolderNames(dir.path), std::vector<std::string>{"doc.txt"});
}

TEST(FileSave, WriteHandlesReportTheWriteOrCloseThatLostData) {
	TempDir dir;
	TempDir logs;
	const std::string reason = std::error_code(EFBIG, std::generic_category()).message();
	// A write too large for the disk fails at once and says so.
	ChildResult result = RunWithSizeLimit(logs / "log.txt", [&] {
		auto driver = std::make_shared<qn::StdFileDriver>(dir.path);
		auto out = driver->Open("direct.bin", qn::FileMode::Write);
		const std::string big(kLimit + 4096, 'x');
		const bool first = out && out->Write(big.data(), int32_t(big.size())) == 0;
		const bool second = out && out->Write(big.data(), int32_t(big.size())) == 0;
		return first && second;
	});
	EXPECT_EQ(result.status, 0) << result.log;
	EXPECT_EQ(CountOf(result.log, "error: Failed to write '" + dir / "direct.bin" + "': " + reason), 1) << result.log;

	// A small write is buffered and accepted; its bytes are lost when the stream is closed.
	result = RunWithSizeLimit(logs / "log.txt", [&] {
		auto driver = std::make_shared<qn::StdFileDriver>(dir.path);
		auto out = driver->Open("buffered.bin", qn::FileMode::Write);
		const std::string fill(kLimit, 'x');
		if (!out || out->Write(fill.data(), int32_t(fill.size())) != int32_t(fill.size()))
			return false;
		if (out->Write("tail", 4) != 4)
			return false;
		qn::CloseFile(*out);
		qn::CloseFile(*out);
		return true;
	});
	EXPECT_EQ(result.status, 0) << result.log;
	EXPECT_EQ(CountOf(result.log, "error: Failed to write '" + dir / "buffered.bin" + "': " + reason), 1) << result.log;
	EXPECT_EQ(std::filesystem::file_size(dir / "buffered.bin"), kLimit);
}

TEST(FileSave, ReplacingKeepsModeLinksAndDevices) {
	TempDir dir;
	qn::FileSystem fs;
	fs.MountPrefix(std::make_shared<qn::StdFileDriver>(dir.path), "disk/");

	WriteNative(dir / "private.txt", "old");
	ASSERT_EQ(::chmod((dir / "private.txt").c_str(), 0640), 0);
	EXPECT_TRUE(fs.StringToFile("disk/private.txt", "new"));
	EXPECT_EQ(ReadNative(dir / "private.txt"), "new");
	struct stat info;
	ASSERT_EQ(::stat((dir / "private.txt").c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 07777, 0640u);

	// A file that may not be written is not replaced either (root may write every file).
	if (::geteuid() != 0) {
		WriteNative(dir / "locked.txt", "locked");
		ASSERT_EQ(::chmod((dir / "locked.txt").c_str(), 0444), 0);
		const std::string log = qn_test::CaptureLog([&] { EXPECT_FALSE(fs.StringToFile("disk/locked.txt", "new")); });
		EXPECT_EQ(CountOf(log, "warn: Failed to open 'disk/locked.txt'"), 1) << log;
		EXPECT_EQ(ReadNative(dir / "locked.txt"), "locked");
		std::filesystem::remove(dir / "locked.txt");
	}

	// A save through a link replaces the file it names and keeps the link.
	std::filesystem::create_directory(dir / "real");
	WriteNative(dir / "real/target.txt", "old");
	std::filesystem::create_symlink(dir / "real/target.txt", dir / "link.txt");
	EXPECT_TRUE(fs.StringToFile("disk/link.txt", "through the link"));
	EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
	EXPECT_EQ(ReadNative(dir / "real/target.txt"), "through the link");
	EXPECT_EQ(FolderNames(dir / "real"), std::vector<std::string>{"target.txt"});

	// Devices cannot be renamed over; they are written in place and stay devices.
	qn::FileSystem native;
	native.Mount(std::make_shared<qn::StdFileDriver>());
	EXPECT_TRUE(native.StringToFile("/dev/null", "discarded"));
	ASSERT_EQ(::stat("/dev/null", &info), 0);
	EXPECT_TRUE(S_ISCHR(info.st_mode));

	// A folder is not a file to save over.
	std::filesystem::create_directory(dir / "folder");
	const std::string log = qn_test::CaptureLog([&] { EXPECT_FALSE(fs.StringToFile("disk/folder", "x")); });
	EXPECT_EQ(CountOf(log, "warn: Failed to open 'disk/folder'"), 1) << log;
	EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
	EXPECT_EQ(FolderNames(dir.path), (std::vector<std::string>{"folder", "link.txt", "private.txt", "real"}));
}

} // namespace
