/*
 * Mounts memory and disk drivers on a qn::FileSystem and checks which driver answers a path, what
 * is logged and what is left on disk. A path is tried against the prefix mounts in mount order,
 * and the root drivers are consulted only when no prefix matches. Reads, saves, copies and moves
 * build on that routing, while folder operations and deletion work only through a prefix mount.
 * Expected failures mostly run inside CaptureLog, so that their warnings can be counted. Results
 * on disk are read back natively, without going through the driver under test.
 */
#include "files/file_system.h"

#include "files/binary_data.h"
#include "foundation/format.h"
#include "fs_test_util.h"
#include "files/memory_file_driver.h"
#include "files/std_file_driver.h"

#include <gtest/gtest.h>

namespace {

using qn_test::CaptureLog;
using qn_test::CountOf;
using qn_test::TempDir;

// Each write handle is a temporary that closes at the end of its statement, so the bytes are in
// the driver before it is returned. Opening for writing empties a file, so a repeated name would
// keep just its last contents.
std::shared_ptr<qn::MemoryFileDriver> MemoryWith(const std::vector<std::pair<std::string, std::string>> &files) {
	auto driver = std::make_shared<qn::MemoryFileDriver>();
	for (const auto &[name, bytes] : files)
		driver->Open(name, qn::FileMode::Write)->Write(bytes.data(), int32_t(bytes.size()));
	return driver;
}

// Both core and shaders can serve "@core/shaders/s.isl", and both roots hold "x", so the text that
// comes back tells which mount answered.
TEST(FileSystem, RoutesPrefixesInMountOrderThenRoots) {
	qn::FileSystem fs;
	auto core = MemoryWith({{"a.txt", "core a"}, {"shaders/s.isl", "core shader"}});
	auto shaders = MemoryWith({{"s.isl", "shader driver"}});
	auto root1 = MemoryWith({{"@core", "root1 @core"}, {"x", "root1 x"}});
	auto root2 = MemoryWith({{"x", "root2 x"}, {"y", "root2 y"}, {"@core/missing.txt", "root2"}});
	EXPECT_TRUE(fs.MountPrefix(core, "@core/"));
	EXPECT_TRUE(fs.MountPrefix(shaders, "@core/shaders/"));
	EXPECT_TRUE(fs.Mount(root1));
	EXPECT_TRUE(fs.Mount(root2));

	EXPECT_EQ(fs.FileToString("@core/a.txt"), "core a");
	// No longest-prefix rule: the first mount that serves the path wins.
	EXPECT_EQ(fs.FileToString("@core/shaders/s.isl"), "core shader");
	// Without the trailing slash this does not match the prefix "@core/", so the roots are asked
	// for the whole name.
	EXPECT_EQ(fs.FileToString("@core"), "root1 @core");
	EXPECT_EQ(fs.FileToString("x"), "root1 x");
	EXPECT_EQ(fs.FileToString("y"), "root2 y");

	// The address is compared, so the result must be the entry in the table and not an equal copy.
	// Matching is case sensitive.
	EXPECT_EQ(fs.FindPrefixMount("@core/a.txt"), &fs.prefix_mounts[0]);
	EXPECT_EQ(fs.FindPrefixMount("@CORE/a.txt"), nullptr);
	EXPECT_EQ(fs.FindPrefixMount("@core"), nullptr);
	EXPECT_EQ(fs.GetPrefix("@core/x"), "@core/");
	EXPECT_EQ(fs.GetPrefix("x"), "");
	EXPECT_EQ(fs.GetDriver("@core/x"), core);
	// Null although root1 holds "x": GetDriver looks at prefix mounts alone.
	EXPECT_EQ(fs.GetDriver("x"), nullptr);
	// Just the first matching prefix, "@core/", is removed. Stripping the longer one would have
	// left "s.isl".
	EXPECT_EQ(fs.StripPrefix("@core/shaders/s.isl"), "shaders/s.isl");
	EXPECT_EQ(fs.StripPrefix("x/y"), "x/y");

	// root2 holds a file with this very name, yet the open fails: once a prefix matches, a miss in
	// its driver does not fall back to the roots.
	const std::string prefix_miss = CaptureLog([&] { EXPECT_FALSE(fs.Open("@core/missing.txt", qn::FileMode::Read)); });
	EXPECT_EQ(CountOf(prefix_miss, "warn: " + qn::format("Failed to open '%1' on driver %2 (prefix match: %3)")
											 .arg("@core/missing.txt")
											 .arg(qn::to_string(core.get()))
											 .arg("@core/")
											 .str()),
		1)
		<< prefix_miss;
	const std::string root_miss = CaptureLog([&] { EXPECT_FALSE(fs.Exists("nothing")); });
	EXPECT_EQ(CountOf(root_miss, "warn: Failed to open 'nothing' on any mounted file driver"), 1) << root_miss;

	qn::FileSystem empty;
	const std::string none = CaptureLog([&] { EXPECT_FALSE(empty.Open("x", qn::FileMode::Read)); });
	EXPECT_EQ(CountOf(none, "Failed to open 'x' on any mounted file driver"), 1);
}

TEST(FileSystem, RefusesDuplicateMounts) {
	qn::FileSystem fs;
	auto a = std::make_shared<qn::MemoryFileDriver>();
	auto b = std::make_shared<qn::MemoryFileDriver>();
	const std::string a_text = qn::to_string(a.get());
	// Prefix mounts are unique by prefix and root mounts by driver. So a may serve both "data/"
	// and the root, and b is still accepted as a root after its prefix was refused.
	std::string log = CaptureLog([&] {
		EXPECT_TRUE(fs.MountPrefix(a, "data/"));
		EXPECT_FALSE(fs.MountPrefix(b, "data/"));
		EXPECT_TRUE(fs.Mount(a));
		EXPECT_FALSE(fs.Mount(a));
		EXPECT_TRUE(fs.Mount(b));
	});
	EXPECT_EQ(CountOf(log, "Mount driver " + a_text + " on prefix data/ (relative to '')"), 1) << log;
	// Two lines for one successful mount: the attempt is logged before the duplicate is refused.
	EXPECT_EQ(CountOf(log, "Mount root driver " + a_text + " (relative to '')"), 2) << log;
	EXPECT_EQ(CountOf(log, "error: Prefix data/ is already mounted on this filesystem"), 1) << log;
	EXPECT_EQ(CountOf(log, "error: Driver " + a_text + " is already mounted as a root driver on this filesystem"), 1);
	EXPECT_EQ(fs.prefix_mounts.size(), 1u);
	EXPECT_EQ(fs.root_drivers.size(), 2u);

	TempDir dir;
	auto std_driver = std::make_shared<qn::StdFileDriver>(dir.path);
	log = CaptureLog([&] { fs.Mount(std_driver); });
	EXPECT_EQ(CountOf(log, "(relative to '" + dir.path + "/')"), 1) << log;
}

TEST(FileSystem, UnmountRemovesEveryEntryOfADriver) {
	qn::FileSystem fs;
	auto before = std::make_shared<qn::MemoryFileDriver>();
	auto shared = std::make_shared<qn::MemoryFileDriver>();
	auto after = std::make_shared<qn::MemoryFileDriver>();
	fs.MountPrefix(before, "0/");
	fs.MountPrefix(shared, "a/");
	fs.MountPrefix(shared, "b/");
	fs.MountPrefix(after, "c/");
	fs.Mount(before);
	fs.Mount(shared);
	fs.Mount(after);

	// Renders the current tables as text, S marking the shared driver. Before any removal it would
	// give "0/_ a/S b/S c/_ r0 rS rc ".
	auto table = [&] {
		std::string text;
		for (const auto &m : fs.prefix_mounts)
			text += m.prefix + (m.driver == shared ? "S " : "_ ");
		for (const auto &d : fs.root_drivers)
			text += d == shared ? "rS " : d == before ? "r0 " : "rc ";
		return text;
	};
	// The copy is taken before any removal, so unmounting by driver and unmounting by path start
	// from the same four prefixes and three roots.
	qn::FileSystem copy = fs;
	copy.Unmount(shared);
	// The argument is a path, not an exact prefix. Its mount "a/" leads to the shared driver,
	// which then also loses "b/" and its root entry.
	fs.UnmountPrefix("a/x");
	EXPECT_EQ(table(), "0/_ c/_ r0 rc ");
	EXPECT_EQ(copy.prefix_mounts.size(), 2u);
	EXPECT_EQ(copy.root_drivers.size(), 2u);
	fs.UnmountPrefix("zzz");
	EXPECT_EQ(table(), "0/_ c/_ r0 rc ");
	// The driver has already gone from this filesystem, but the call is still logged.
	const std::string log = CaptureLog([&] { fs.Unmount(shared); });
	EXPECT_EQ(CountOf(log, "Unmount driver " + qn::to_string(shared.get())), 1);
	fs.UnmountAll();
	EXPECT_TRUE(fs.prefix_mounts.empty());
	EXPECT_TRUE(fs.root_drivers.empty());
}

TEST(FileSystem, WholeFileOperations) {
	TempDir dir;
	qn::FileSystem fs;
	auto disk = std::make_shared<qn::StdFileDriver>(dir.path);
	fs.MountPrefix(disk, "disk/");

	EXPECT_TRUE(fs.StringToFile("disk/s.txt", "text"));
	EXPECT_EQ(qn_test::ReadNative(dir / "s.txt"), "text");
	EXPECT_EQ(fs.FileSize("disk/s.txt"), 4);
	EXPECT_EQ(fs.FileToString("disk/s.txt"), "text");
	EXPECT_TRUE(fs.DataToFile("disk/v.bin", std::vector<char>{'a', '\0', 'b'}));
	// The old 'z' must vanish: a successful read replaces the vector's contents instead of
	// appending. The zero byte in the file must not cut the data short.
	std::vector<char> data{'z'};
	EXPECT_TRUE(fs.FileToData("disk/v.bin", data));
	EXPECT_EQ(data, (std::vector<char>{'a', '\0', 'b'}));
	EXPECT_TRUE(fs.DataToFile("disk/empty", "", 0));
	EXPECT_EQ(fs.FileToString("disk/empty"), "");
	EXPECT_TRUE(fs.Exists("disk/empty"));

	std::string log = CaptureLog([&] {
		// A failed read leaves the caller's vector alone. FileToString and FileSize return the
		// same values for a missing file as for an empty one, so the warning is what tells them
		// apart.
		std::vector<char> untouched{'k'};
		EXPECT_FALSE(fs.FileToData("disk/missing", untouched));
		EXPECT_EQ(untouched, std::vector<char>{'k'});
		EXPECT_EQ(fs.FileToString("disk/missing"), "");
		EXPECT_EQ(fs.FileSize("disk/missing"), 0);
		EXPECT_FALSE(fs.DataToFile("disk/no/folder", "x", 1));
	});
	EXPECT_EQ(CountOf(log, "warn: Failed to open 'disk/missing'"), 3) << log;
	EXPECT_EQ(CountOf(log, "warn: Failed to open 'disk/no/folder'"), 1) << log;

	// Byte buffers: a read lands at the cursor and moves it; a write takes the used bytes.
	qn::BinaryData buffer;
	// This leaves the cursor at 2, so the four bytes of "text" land at offsets 2 to 5 and both
	// size and cursor become 6.
	buffer.Write("ab", 2);
	ASSERT_TRUE(fs.FileToData("disk/s.txt", buffer));
	EXPECT_EQ(buffer.size, 6u);
	EXPECT_EQ(buffer.cursor, 6u);
	EXPECT_EQ(std::string(buffer.storage.data(), buffer.size), "abtext");
	CaptureLog([&] { EXPECT_FALSE(fs.FileToData("disk/missing", buffer)); });
	EXPECT_EQ(buffer.size, 6u);
	EXPECT_EQ(buffer.cursor, 6u);
	// The cursor stands at the end here, yet all six bytes are saved: writing starts at the
	// beginning of the buffer, not at the cursor.
	EXPECT_TRUE(fs.DataToFile("disk/buffer.bin", buffer));
	EXPECT_EQ(qn_test::ReadNative(dir / "buffer.bin"), "abtext");
	EXPECT_TRUE(fs.DataToFile("disk/empty_buffer", qn::BinaryData()));
	EXPECT_EQ(fs.FileSize("disk/empty_buffer"), 0);

	// Closing through the free function leaves a handle that answers as closed.
	auto handle = fs.Open("disk/s.txt", qn::FileMode::Read);
	ASSERT_TRUE(handle);
	qn::CloseFile(*handle);
	EXPECT_EQ(handle->Tell(), -1);
	char c;
	EXPECT_EQ(handle->Read(&c, 1), 0);
}

TEST(FileSystem, CopyAndMoveAcrossDrivers) {
	TempDir dir;
	qn::FileSystem fs;
	auto disk = std::make_shared<qn::StdFileDriver>(dir.path);
	auto memory = MemoryWith({{"m.txt", "from memory"}});
	auto root = MemoryWith({{"r.txt", "from root"}});
	fs.MountPrefix(disk, "disk/");
	fs.MountPrefix(memory, "mem/");
	fs.Mount(root);

	EXPECT_TRUE(fs.Copy("mem/m.txt", "disk/copied.txt"));
	EXPECT_EQ(qn_test::ReadNative(dir / "copied.txt"), "from memory");
	EXPECT_TRUE(fs.Exists("mem/m.txt"));

	EXPECT_TRUE(fs.Move("disk/copied.txt", "mem/moved.txt"));
	EXPECT_FALSE(std::filesystem::exists(dir / "copied.txt"));
	EXPECT_EQ(fs.FileToString("mem/moved.txt"), "from memory");

	EXPECT_TRUE(fs.Move("mem/moved.txt", "disk/back.txt"));
	EXPECT_EQ(qn_test::ReadNative(dir / "back.txt"), "from memory");
	// moved.txt is gone as well, so a move out of the memory driver deletes its source there.
	EXPECT_EQ(memory->GetFileNames(), std::vector<std::string>{"m.txt"});

	// From a root driver the copy is written, but nothing can delete the source.
	EXPECT_FALSE(fs.Move("r.txt", "disk/r.txt"));
	// A false result from Move does not mean that nothing happened: the destination may already be
	// complete.
	EXPECT_EQ(qn_test::ReadNative(dir / "r.txt"), "from root");
	EXPECT_EQ(fs.FileToString("r.txt"), "from root");

	// A missing source must not create the destination, and a failed copy must not delete the
	// source.
	CaptureLog([&] {
		EXPECT_FALSE(fs.Copy("mem/missing", "disk/never"));
		EXPECT_FALSE(fs.Move("mem/m.txt", "disk/no/folder/x"));
	});
	EXPECT_FALSE(std::filesystem::exists(dir / "never"));
	EXPECT_TRUE(fs.Exists("mem/m.txt"));
}

TEST(FileSystem, FolderOperationsNeedAPrefixMount) {
	TempDir dir;
	qn::FileSystem fs;
	auto disk = std::make_shared<qn::StdFileDriver>(dir.path);
	fs.Mount(disk);
	qn_test::WriteNative(dir / "f.txt", "x");
	// The disk driver is mounted, but only as a root, so these calls fail or return nothing even
	// though f.txt exists.
	EXPECT_FALSE(fs.MkDir("sub"));
	EXPECT_FALSE(fs.IsDir(""));
	EXPECT_FALSE(fs.Delete("f.txt"));
	EXPECT_TRUE(fs.GetDirectoryEntries("", "*", qn::DirEntryAll).empty());
	EXPECT_TRUE(std::filesystem::exists(dir / "f.txt"));

	// The same driver under a prefix makes the same operations work.
	fs.MountPrefix(disk, "d/");
	EXPECT_TRUE(fs.MkDir("d/sub"));
	EXPECT_TRUE(fs.IsDir("d/sub"));
	EXPECT_TRUE(fs.StringToFile("d/sub/a.txt", "a"));
	EXPECT_TRUE(fs.StringToFile("d/sub/b.bin", "b"));
	const auto entries = fs.GetDirectoryEntries("d/sub", "*.txt", qn::DirEntryAll);
	ASSERT_EQ(entries.size(), 1u);
	EXPECT_EQ(entries[0].name, "a.txt");
	EXPECT_EQ(entries[0].type, qn::DirEntryFile);
	EXPECT_TRUE(fs.Delete("d/f.txt"));
	EXPECT_FALSE(std::filesystem::exists(dir / "f.txt"));
}

TEST(FileSystem, MapsBetweenEnginePathsAndNativePaths) {
	TempDir dir;
	qn::FileSystem fs;
	// With nothing mounted, MapToAbsolute returns its input untouched, while MapToRelative still
	// normalizes: slashes turn forward, the "." part goes and "C:" becomes "c:".
	EXPECT_EQ(fs.MapToAbsolute("a\\b"), "a\\b");
	EXPECT_EQ(fs.MapToRelative("C:\\x\\.\\y"), "c:/x/y");

	auto memory = std::make_shared<qn::MemoryFileDriver>();
	fs.MountPrefix(memory, "mem/");
	// The memory driver has no native folder to prepend, so the result is the normalized path
	// without its prefix.
	EXPECT_EQ(fs.MapToAbsolute("mem/a\\.\\b"), "a/b");

	auto disk = std::make_shared<qn::StdFileDriver>(dir.path);
	std::filesystem::create_directory(dir / "sub");
	qn_test::WriteNative(dir / "sub/f.txt", "x");
	fs.Mount(disk);
	EXPECT_EQ(fs.MapToAbsolute("sub/f.txt"), dir / "sub/f.txt");
	EXPECT_EQ(fs.MapToAbsolute("sub"), dir / "sub");
	// A root maps only what exists in it. The missing name comes back unchanged, backslash
	// included.
	EXPECT_EQ(fs.MapToAbsolute("sub\\missing"), "sub\\missing");
	// The "." part is removed before the driver's folder is cut off. A path outside that folder
	// stays as it is.
	EXPECT_EQ(fs.MapToRelative(dir / "sub/./f.txt"), "sub/f.txt");
	EXPECT_EQ(fs.MapToRelative("/elsewhere/f.txt"), "/elsewhere/f.txt");
}

} // namespace
