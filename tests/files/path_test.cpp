/*
 * Checks the path helpers, mostly by comparing returned strings with tables of expected values,
 * without touching the disk. Only the last test changes state: it moves the process to another
 * current folder and back. The tables use non-fatal checks and print the input on failure, so one
 * bad row does not hide the rows after it.
 */
#include "files/path.h"

#include "fs_test_util.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
	std::string input;
	std::string expected;
};

// A ".." removes the folder before it; when a relative path has none left, it stays. "a/../../x"
// goes down one and up two, which leaves "../x". The drive letter is lowered, but "Data" keeps its
// capital.
TEST(Path, CleanPathNormalises) {
	const PathCase cases[] = {
		{"C:\\Data\\\\x\\.\\y", "c:/Data/x/y"},
		{"a/b/../c", "a/c"},
		{"a/b/../../..", ".."},
		{"./x", "x"},
		{".", "."},
		{"x/./", "x/"},
		{"x/y/./", "x/y"},
		{"data/", "data/"},
		{"data/x/", "data/x"},
		{"\\\\server\\share\\x", "\\\\server/share/x"},
		{"", ""},
		{"../../a", "../../a"},
		{"a/..", ""},
		{"/..", ""},
		{"x/.", "x/."},
		{"a///b////c", "a/b/c"},
		{"/abs/./x/../y", "/abs/y"},
		{"a/../../x", "../x"},
		{"a/b/c/../../../..", ".."},
		{"./././a", "a"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(qn::CleanPath(c.input), c.expected) << c.input;
}

TEST(Path, JoinAndPathJoin) {
	const std::vector<std::string> none;
	const std::vector<std::string> one{"a"};
	const std::vector<std::string> three{"a", "", "c"};
	EXPECT_EQ(qn::join(none.begin(), none.end(), "/"), "");
	EXPECT_EQ(qn::join(one.begin(), one.end(), "/"), "a");
	EXPECT_EQ(qn::join(three.begin(), three.end(), ", "), "a, , c");

	// Unlike join, which keeps an empty element between its separators, PathJoin drops empty parts
	// and trims slashes from the ends of the others.
	EXPECT_EQ(qn::PathJoin({"a/", "/b/", "", "c"}), "a/b/c");
	EXPECT_EQ(qn::PathJoin({"/usr", "lib"}), "usr/lib");
	// A part that is only a slash is neither trimmed nor dropped, so it lands between two
	// separators.
	EXPECT_EQ(qn::PathJoin({"a", "/", "b"}), "a///b");
	EXPECT_EQ(qn::PathJoin({}), "");
}

TEST(Path, TakesPathsApart) {
	struct Case {
		std::string path, extension, cut_extension, file_name, without_extension, cut_file_name, file_path;
	};
	const Case cases[] = {
		{"a.tar.gz", "gz", "a.tar", "a.tar.gz", "a.tar", "./", "a.tar.gz"},
		{"dir.x/file", "x/file", "dir.x/file", "file", "file", "dir.x/", "dir.x/"},
		{"dir.d/file", "d/file", "dir.d/file", "file", "file", "dir.d/", "dir.d/"},
		{".hidden", "", ".hidden", ".hidden", ".hidden", "./", ".hidden"},
		{"file.", "", "file", "file.", "file", "./", "file."},
		{"a\\b\\c.txt", "txt", "a\\b\\c", "c.txt", "c", "a\\b\\", "a\\b\\"},
		{"a/b/", "", "a/b/", "", "", "a/b/", "a/b/"},
		{"/file", "", "/file", "/file", "/file", "./", "/file"},
		{"c:file", "", "c:file", "c:file", "c:file", "./", "c:"},
		{"a/b\\c", "", "a/b\\c", "c", "c", "a/b\\", "a/b\\"},
		{"file", "", "file", "file", "file", "./", "file"},
		{"", "", "", "", "", "./", ""},
		{"x", "", "x", "x", "x", "./", "x"},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(qn::GetFileExtension(c.path), c.extension) << c.path;
		// Derived from the extension column: "file." counts as having no extension, although
		// CutFileExtension still removes its dot.
		EXPECT_EQ(qn::HasFileExtension(c.path), !c.extension.empty()) << c.path;
		EXPECT_EQ(qn::CutFileExtension(c.path), c.cut_extension) << c.path;
		EXPECT_EQ(qn::GetFileName(c.path), c.file_name) << c.path;
		EXPECT_EQ(qn::GetFileNameWithoutExtension(c.path), c.without_extension) << c.path;
		EXPECT_EQ(qn::CutFileName(c.path), c.cut_file_name) << c.path;
		EXPECT_EQ(qn::GetFilePath(c.path), c.file_path) << c.path;
	}
	EXPECT_EQ(qn::ReplaceFileExtension("a.png", ".tga"), "a.tga");
	// The replacement must bring its own dot, since it is appended unchanged to "a".
	EXPECT_EQ(qn::ReplaceFileExtension("a.png", "tga"), "atga");
}

TEST(Path, AbsoluteAndAffixes) {
	EXPECT_TRUE(qn::IsPathAbsolute("c:/x"));
	EXPECT_FALSE(qn::IsPathAbsolute("c:"));
	EXPECT_FALSE(qn::IsPathAbsolute("/x"));
	EXPECT_FALSE(qn::IsPathAbsolute("\\\\server\\x"));
	EXPECT_FALSE(qn::IsPathAbsolute(""));

	EXPECT_EQ(qn::PathStripPrefix("C:/data/x/y.png", "c:/data"), "x/y.png");
	EXPECT_EQ(qn::PathStripPrefix("a/b", "z"), "a/b");
	// Slash direction and drive letter case make no difference to the comparison; the case of
	// folder names does, as the next check shows.
	EXPECT_TRUE(qn::PathStartsWith("C:\\Data\\x", "c:/Data"));
	EXPECT_FALSE(qn::PathStartsWith("c:/Data/x", "c:/data"));
	EXPECT_EQ(qn::PathStripSuffix("a/b/c.txt", "c.txt"), "a/b");
	EXPECT_EQ(qn::PathStripSuffix("a/b/c.txt", "d.txt"), "a/b/c.txt");

	EXPECT_EQ(qn::SpacesToUnderscores("a b  c"), "a_b__c");
	EXPECT_EQ(qn::SpacesToUnderscores("a_b", true), "a b");
}

TEST(Path, CurrentFolder) {
	const std::string before = qn::GetCurrentFolder();
	ASSERT_FALSE(before.empty());
	qn_test::TempDir dir;
	ASSERT_TRUE(qn::SetCurrentFolder(dir.path));
	EXPECT_EQ(std::filesystem::canonical(qn::GetCurrentFolder()), std::filesystem::canonical(dir.path));
	EXPECT_FALSE(qn::SetCurrentFolder(dir / "missing"));
	// The current folder belongs to the whole process, so later tests using relative paths would
	// be affected if it were not put back.
	ASSERT_TRUE(qn::SetCurrentFolder(before));
	EXPECT_EQ(qn::GetCurrentFolder(), before);
}

} // namespace
