/*
 * Exercises the disk driver against real files in a temporary folder, using native helpers to
 * prepare files and to confirm what reached the disk. A driver joins its root with the given path
 * and hands out handles, whose reads, seeks and closes go back through the driver. The sandbox
 * test compares a confined driver with an open one on the same root. The last tests place a
 * segment, a window with its own position, on a parent handle and check that the parent's position
 * is left as it was.
 */
#include "files/std_file_driver.h"

#include "fs_test_util.h"
#include "files/path.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using qn_test::TempDir;

// Sorts the names because a file system gives no promise about listing order. A type of 0 keeps
// both files and folders.
std::vector<std::string> Names(std::vector<qn::DirEntry> entries, int32_t type = 0) {
	std::vector<std::string> names;
	for (const auto &e : entries)
		if (type == 0 || e.type == type)
			names.push_back(e.name);
	std::sort(names.begin(), names.end());
	return names;
}

TEST(StdFileDriver, WritesReadsAndSeeks) {
	TempDir dir;
	auto driver = std::make_shared<qn::StdFileDriver>(dir.path);
	EXPECT_EQ(driver->GetCaps(), 46u);
	{
		// The inner scope releases the handle, so the bytes are written out before the file is
		// opened for reading.
		auto out = driver->Open("f.bin", qn::FileMode::Write);
		ASSERT_TRUE(out);
		EXPECT_EQ(out->Write("0123456789", 10), 10);
		EXPECT_EQ(out->Read(nullptr, 0), 0);
	}
	auto in = driver->Open("f.bin", qn::FileMode::Read);
	ASSERT_TRUE(in);
	EXPECT_EQ(in->GetSize(), 10);
	char buffer[32] = {};
	// Three back from the end of 10 bytes is position 7. A read of 32 then returns just the 3
	// bytes that remain, and a further read returns 0 rather than an error.
	EXPECT_EQ(in->Seek(-3, qn::SeekEnd), 0);
	EXPECT_EQ(in->Tell(), 7);
	EXPECT_EQ(in->Read(buffer, 32), 3);
	EXPECT_EQ(std::string(buffer, 3), "789");
	EXPECT_TRUE(in->IsEOF());
	EXPECT_EQ(in->Read(buffer, 4), 0);
	EXPECT_EQ(in->Rewind(), 0);
	EXPECT_FALSE(in->IsEOF());
	// Relative to the rewound position 0, this lands on 4; reading "45" moves the position to 6.
	EXPECT_EQ(in->Seek(4, qn::SeekCurrent), 0);
	EXPECT_EQ(in->Read(buffer, 2), 2);
	EXPECT_EQ(std::string(buffer, 2), "45");
	EXPECT_EQ(in->Tell(), 6);
	EXPECT_NE(in->Seek(0, static_cast<qn::SeekOrigin>(7)), 0);

	// Write mode truncates.
	{
		auto out = driver->Open("f.bin", qn::FileMode::Write);
		ASSERT_TRUE(out);
		EXPECT_EQ(out->Write("ab", 2), 2);
	}
	EXPECT_EQ(qn_test::ReadNative(dir / "f.bin"), "ab");

	EXPECT_FALSE(driver->Open("missing.bin", qn::FileMode::Read));
	// Write mode creates a missing file but not the folders leading to it.
	EXPECT_FALSE(driver->Open("no/such/folder/x", qn::FileMode::Write));
}

TEST(StdFileDriver, ClosedHandleAnswersAsClosed) {
	TempDir dir;
	qn_test::WriteNative(dir / "a.txt", "abc");
	auto driver = std::make_shared<qn::StdFileDriver>(dir.path);
	auto handle = driver->Open("a.txt", qn::FileMode::Read);
	ASSERT_TRUE(handle);
	driver->Close(*handle);
	// A second close must be harmless. The handle object outlives its file, so each call below
	// needs a defined answer: -1 for positions, 0 for sizes and byte counts, and true for end of
	// file.
	driver->Close(*handle);
	char c;
	EXPECT_EQ(handle->Tell(), -1);
	EXPECT_EQ(handle->Seek(0, qn::SeekSet), -1);
	EXPECT_EQ(handle->GetSize(), 0);
	EXPECT_TRUE(handle->IsEOF());
	EXPECT_EQ(handle->Read(&c, 1), 0);
	EXPECT_EQ(handle->Write(&c, 1), 0);
}

TEST(StdFileDriver, FoldersAreNoFiles) {
	TempDir dir;
	auto driver = std::make_shared<qn::StdFileDriver>(dir.path);
	EXPECT_TRUE(driver->MkDir("sub"));
	// MkDir reports success only when it creates the folder, so an existing one gives false. It
	// also makes a single level: "x/y" fails while "x" is absent.
	EXPECT_FALSE(driver->MkDir("sub"));
	EXPECT_FALSE(driver->MkDir("x/y"));
	EXPECT_TRUE(driver->IsDir("sub"));
	EXPECT_FALSE(driver->Open("sub", qn::FileMode::Read));
	// DriverFileExists accepts files only, whereas DriverExists accepts folders too.
	EXPECT_FALSE(qn::DriverFileExists(*driver, "sub"));
	EXPECT_TRUE(qn::DriverExists(*driver, "sub"));
	qn_test::WriteNative(dir / "sub/f", "x");
	EXPECT_FALSE(driver->IsDir("sub/f"));
	EXPECT_TRUE(qn::DriverExists(*driver, "sub/f"));
	EXPECT_TRUE(driver->Delete("sub/f"));
	EXPECT_FALSE(driver->Delete("sub/f"));
	EXPECT_FALSE(qn::DriverExists(*driver, "sub/f"));
}

TEST(StdFileDriver, ListsWithWildcards) {
	TempDir dir;
	qn_test::WriteNative(dir / "a.dll", "1");
	qn_test::WriteNative(dir / "b.txt", "2");
	qn_test::WriteNative(dir / "lib1.dll", "3");
	std::filesystem::create_directory(dir / "sub");
	std::filesystem::create_directory(dir / "sub.dll");
	qn_test::WriteNative(dir / "sub/inner.txt", "4");
	auto driver = std::make_shared<qn::StdFileDriver>(dir.path);

	using V = std::vector<std::string>;
	EXPECT_EQ(Names(driver->GetDirectoryEntries("", "*", qn::DirEntryFile)), (V{"a.dll", "b.txt", "lib1.dll"}));
	EXPECT_EQ(Names(driver->GetDirectoryEntries("", "*", qn::DirEntryFolder)), (V{"sub", "sub.dll"}));
	EXPECT_EQ(Names(driver->GetDirectoryEntries("", "*", qn::DirEntryAll)),
		(V{"a.dll", "b.txt", "lib1.dll", "sub", "sub.dll"}));
	// The wildcard filters folders as well as files here, so "sub.dll" matches and "sub" does not.
	EXPECT_EQ(Names(driver->GetDirectoryEntries("", "*.dll", qn::DirEntryAll)), (V{"a.dll", "lib1.dll", "sub.dll"}));
	EXPECT_EQ(Names(driver->GetDirectoryEntries("", "lib?.dll", qn::DirEntryFile)), (V{"lib1.dll"}));
	EXPECT_EQ(Names(driver->GetDirectoryEntries("", "[ab].*", qn::DirEntryFile)), (V{"a.dll", "b.txt"}));
	// Matching is case-sensitive, so "*.DLL" does not find "a.dll".
	EXPECT_EQ(Names(driver->GetDirectoryEntries("", "*.DLL", qn::DirEntryFile)), V{});
	EXPECT_EQ(Names(driver->GetDirectoryEntries("sub", "*", qn::DirEntryAll)), (V{"inner.txt"}));
	EXPECT_EQ(Names(driver->GetDirectoryEntries("sub/../sub/", "*.txt", qn::DirEntryAll)), (V{"inner.txt"}));
	EXPECT_TRUE(driver->GetDirectoryEntries("missing", "*", qn::DirEntryAll).empty());
	// A wildcard never reaches outside the listed folder.
	EXPECT_TRUE(driver->GetDirectoryEntries("sub", "../*", qn::DirEntryAll).empty());
}

TEST(StdFileDriver, MapsBetweenRootAndNativePaths) {
	auto driver = std::make_shared<qn::StdFileDriver>("C:/Data");
	// The root is matched without regard to case, and the remainder keeps its leading slash. A
	// path outside the root comes back unchanged.
	EXPECT_EQ(driver->MapToRelative("c:/data/x.png"), "/x.png");
	EXPECT_EQ(driver->MapToRelative("d:/other/x.png"), "d:/other/x.png");
	EXPECT_EQ(driver->MapToAbsolute("x.png"), "C:/Data/x.png");
	EXPECT_EQ(driver->MapToAbsolute(""), "C:/Data/");
	auto rootless = std::make_shared<qn::StdFileDriver>();
	EXPECT_EQ(rootless->MapToAbsolute("a/b"), "a/b");
	EXPECT_EQ(rootless->MapToRelative("/a/b"), "/a/b");
}

TEST(StdFileDriver, SandboxRefusesPathsOutsideTheRoot) {
	TempDir dir;
	std::filesystem::create_directory(dir / "root");
	std::filesystem::create_directory(dir / "root/a");
	qn_test::WriteNative(dir / "root/x", "inside");
	qn_test::WriteNative(dir / "x", "outside");
	// This names a file inside the root, yet the sandbox must refuse it: absolute paths are
	// rejected whatever they point to.
	const std::string absolute = dir / "root/x";

	struct Case {
		std::string path;
		bool inside;
	};
	// What counts is whether the path climbs above the root at the end. "a/../x" goes down one and
	// up one, so it stays inside; "a/../../x" goes up once more and is refused. Backslashes
	// separate folders too, so "a/..\\..\\x" climbs in the same way.
	const Case cases[] = {
		{"x", true},
		{"a/../x", true},
		{"./x", true},
		{"a/./../x", true},
		{"../x", false},
		{"a/../../x", false},
		{"..", false},
		{"../", false},
		{"a/../..", false},
		{"a/..\\..\\x", false},
		{"a/b/../../../x", false},
		{absolute, false},
		{"//x", false},
		{"c:/x", false},
	};
	auto sandboxed = std::make_shared<qn::StdFileDriver>(dir / "root", true);
	auto open = std::make_shared<qn::StdFileDriver>(dir / "root", false);
	for (const auto &c : cases) {
		EXPECT_EQ(sandboxed->Open(c.path, qn::FileMode::Read) != nullptr, c.inside) << c.path;
		if (!c.inside) {
			// Write mode would truncate the file outside, so a refusal has to come before the file
			// is touched. The content of "x" is checked again after the loop.
			EXPECT_FALSE(sandboxed->Open(c.path, qn::FileMode::Write)) << c.path;
			EXPECT_FALSE(sandboxed->IsDir(c.path)) << c.path;
			EXPECT_FALSE(sandboxed->MkDir(c.path + "/new")) << c.path;
			EXPECT_FALSE(sandboxed->Delete(c.path)) << c.path;
			EXPECT_TRUE(sandboxed->GetDirectoryEntries(c.path, "*", qn::DirEntryAll).empty()) << c.path;
		}
	}
	// Without the sandbox the same paths are tried: the parent folder's file is reachable.
	auto escaped = open->Open("a/../../x", qn::FileMode::Read);
	ASSERT_TRUE(escaped);
	char buffer[16];
	EXPECT_EQ(escaped->Read(buffer, 16), 7);
	EXPECT_EQ(std::string(buffer, 7), "outside");
	EXPECT_FALSE(open->GetDirectoryEntries("..", "*", qn::DirEntryAll).empty());
	EXPECT_TRUE(std::filesystem::exists(dir / "x"));
	EXPECT_EQ(qn_test::ReadNative(dir / "x"), "outside");
	EXPECT_TRUE(sandboxed->IsDir("a"));

	// Without a root the current folder is the root: an empty folder lists it, not "/".
	const std::string saved = qn::GetCurrentFolder();
	ASSERT_TRUE(qn::SetCurrentFolder(dir / "root"));
	auto rootless = std::make_shared<qn::StdFileDriver>(std::string(), true);
	// "a/.." and "./" both lead back to the root, so they must list the same two entries as the
	// empty path.
	for (const char *folder : {"", "a/..", "./"})
		EXPECT_EQ(Names(rootless->GetDirectoryEntries(folder, "*", qn::DirEntryAll)), (std::vector<std::string>{"a", "x"}))
			<< folder;
	EXPECT_TRUE(rootless->GetDirectoryEntries("/", "*", qn::DirEntryAll).empty());
	EXPECT_TRUE(rootless->GetDirectoryEntries("..", "*", qn::DirEntryAll).empty());
	EXPECT_FALSE(rootless->Open("../x", qn::FileMode::Read));
	ASSERT_TRUE(rootless->Open("x", qn::FileMode::Read));
	// The rootless driver depended on the current folder, which is put back once its checks are
	// done.
	ASSERT_TRUE(qn::SetCurrentFolder(saved));
	EXPECT_FALSE(sandboxed->GetDirectoryEntries("", "*", qn::DirEntryAll).empty());
}

TEST(StdFileDriver, WholeFileHelpersAndHash) {
	TempDir dir;
	qn_test::WriteNative(dir / "abc.txt", "abc");
	qn_test::WriteNative(dir / "empty", "");
	auto driver = std::make_shared<qn::StdFileDriver>(dir.path);

	const std::string text = qn::DriverFileToString(*driver, "abc.txt");
	// The string form carries a terminating zero as part of its size, so three bytes of text give
	// a size of 4. DriverFileToData adds none.
	ASSERT_EQ(text.size(), 4u);
	EXPECT_EQ(text, std::string("abc\0", 4));
	EXPECT_EQ(driver->FileHash("abc.txt"), "a9993e364706816aba3e25717850c26c9cd0d89d");
	// An empty file still has a hash, while a missing file gives an empty string, so callers can
	// tell them apart.
	EXPECT_EQ(driver->FileHash("empty"), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
	EXPECT_EQ(driver->FileHash("missing"), "");
	EXPECT_EQ(qn::DriverFileToString(*driver, "missing"), "");

	// Multi-block input (two padding blocks at 56 bytes).
	const std::string long_text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
	qn_test::WriteNative(dir / "long", long_text);
	EXPECT_EQ(driver->FileHash("long"), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");

	// The marker byte shows that a failed read leaves the caller's buffer alone. The successful
	// read afterwards replaces it rather than appending to it.
	std::vector<char> data{'k'};
	EXPECT_FALSE(qn::DriverFileToData(*driver, "missing", data));
	EXPECT_EQ(data, std::vector<char>{'k'});
	ASSERT_TRUE(qn::DriverFileToData(*driver, "abc.txt", data));
	EXPECT_EQ(std::string(data.begin(), data.end()), "abc");
	EXPECT_TRUE(qn::DriverDataToFile(*driver, "copy.txt", data));
	EXPECT_EQ(qn_test::ReadNative(dir / "copy.txt"), "abc");
	EXPECT_FALSE(qn::DriverDataToFile(*driver, "missing/copy.txt", data));
}

TEST(FileHandleSegment, WindowOnAParent) {
	TempDir dir;
	std::string bytes(200, '.');
	for (int i = 0; i < 10; ++i)
		bytes[100 + i] = char('0' + i);
	qn_test::WriteNative(dir / "parent", bytes);
	auto driver = std::make_shared<qn::StdFileDriver>(dir.path);
	auto parent = driver->Open("parent", qn::FileMode::Read);
	ASSERT_TRUE(parent);
	// An arbitrary position away from the window, so that a window read which failed to restore
	// the parent would show up as something other than 37.
	ASSERT_EQ(parent->Seek(37, qn::SeekSet), 0);

	// The window takes a raw pointer, so `parent` has to stay alive while the window is used. It
	// covers bytes 100 to 109, where the digits were placed.
	qn::FileHandleSegment window(parent.get(), 100, 10);
	EXPECT_EQ(window.GetSize(), 10);
	EXPECT_EQ(window.Seek(-4, qn::SeekEnd), 0);
	EXPECT_EQ(window.Tell(), 6);
	char buffer[32];
	// Position 6 of 10 leaves 4 bytes, so a request for 20 is cut short although the parent has
	// more data.
	EXPECT_EQ(window.Read(buffer, 20), 4);
	EXPECT_EQ(std::string(buffer, 4), "6789");
	EXPECT_TRUE(window.IsEOF());
	EXPECT_EQ(parent->Tell(), 37);

	// A seek outside 0 to 10 fails and also resets the position to 0, here from 10. The end
	// itself, 10, is a valid target.
	EXPECT_EQ(window.Seek(11, qn::SeekSet), -1);
	EXPECT_EQ(window.Tell(), 0);
	EXPECT_EQ(window.Seek(3, qn::SeekSet), 0);
	EXPECT_EQ(window.Seek(-4, qn::SeekCurrent), -1);
	EXPECT_EQ(window.Tell(), 0);
	EXPECT_EQ(window.Seek(1, qn::SeekEnd), -1);
	EXPECT_EQ(window.Seek(10, qn::SeekSet), 0);
	EXPECT_TRUE(window.IsEOF());
	EXPECT_EQ(window.Rewind(), 0);
	EXPECT_EQ(window.Read(buffer, 3), 3);
	EXPECT_EQ(std::string(buffer, 3), "012");
	EXPECT_EQ(parent->Tell(), 37);
}

TEST(FileHandleSegment, WritesStayInsideTheWindow) {
	TempDir dir;
	qn_test::WriteNative(dir / "parent", std::string(20, '.'));
	auto driver = std::make_shared<qn::StdFileDriver>(dir.path);
	{
		// A stream opened for writing truncates, so write the whole parent first.
		auto parent = driver->Open("parent", qn::FileMode::Write);
		ASSERT_TRUE(parent);
		ASSERT_EQ(parent->Write("....................", 20), 20);
		qn::FileHandleSegment window(parent.get(), 5, 4);
		EXPECT_EQ(window.Seek(2, qn::SeekSet), 0);
		// The window covers parent bytes 5 to 8. From window position 2 only bytes 7 and 8 remain,
		// so two of the six characters are written and the parent's neighbouring bytes survive.
		EXPECT_EQ(window.Write("abcdef", 6), 2);
		EXPECT_EQ(parent->Tell(), 20);
	}
	EXPECT_EQ(qn_test::ReadNative(dir / "parent"), ".......ab...........");
}

} // namespace
