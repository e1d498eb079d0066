// Folders inside zip archives: stored as entries of their own ("org/", as `zip -r` and `jar`
// write them) or only as the prefixes of file names. A walk of the tree must reach every file
// either way.

#include "files/std_file_driver.h"
#include "files/zip_file_driver.h"

#include "fs_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace {

using qn_test::TempDir;
using qn_test::ZipEntry;

// What a walk of an archive finds: each file with its size, each folder.
struct Tree {
	std::map<std::string, int64_t> files;
	std::set<std::string> folders;
};

// Folders nest no deeper than this in any archive walked here.
constexpr int kMaxDepth = 64;

void Walk(qn::ZipFileDriver &zip, const std::string &folder, int depth, Tree &tree) {
	ASSERT_LT(depth, kMaxDepth) << folder;
	for (const auto &entry : zip.GetDirectoryEntries(folder, "*", qn::DirEntryAll)) {
		const std::string path = folder + entry.name;
		if (entry.type == qn::DirEntryFolder) {
			ASSERT_TRUE(tree.folders.insert(path + "/").second) << "listed twice: " << path;
			Walk(zip, path + "/", depth + 1, tree);
			continue;
		}
		auto handle = zip.Open(path, qn::FileMode::Read);
		tree.files[path] = handle ? handle->GetSize() : -1;
	}
}

Tree WalkArchive(qn::ZipFileDriver &zip) {
	Tree tree;
	Walk(zip, "", 0, tree);
	return tree;
}

std::shared_ptr<qn::ZipFileDriver> OpenZip(const std::string &folder, const std::string &name) {
	auto disk = std::make_shared<qn::StdFileDriver>(folder);
	return std::make_shared<qn::ZipFileDriver>(disk->Open(name, qn::FileMode::Read));
}

TEST(ZipFolders, WalkReachesEveryFileWithOrWithoutFolderEntries) {
	TempDir dir;
	const std::vector<ZipEntry> files = {
		{"top.txt", "top level", true},
		{"org/a.txt", "in org", true},
		{"org/x/b.bin", std::string(300, 'b'), false},
		{"org/x/y/c.txt", "three down", true},
	};
	std::vector<ZipEntry> with_folders = {{"org/", "", false}, {"org/x/", "", false}, {"org/x/y/", "", false},
		{"empty/", "", false}, {"legacy\\win\\", "", false}};
	with_folders.insert(with_folders.end(), files.begin(), files.end());

	const std::map<std::string, int64_t> expected_files = {
		{"top.txt", 9}, {"org/a.txt", 6}, {"org/x/b.bin", 300}, {"org/x/y/c.txt", 10}};
	struct Case {
		const char *label;
		std::vector<ZipEntry> entries;
		std::set<std::string> folders;
	} cases[] = {
		{"folder entries", with_folders, {"org/", "org/x/", "org/x/y/", "empty/", "legacy/", "legacy/win/"}},
		{"file entries only", files, {"org/", "org/x/", "org/x/y/"}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.label);
		ASSERT_FALSE(qn_test::MakeZip(dir / "tree.zip", c.entries).empty());
		auto zip = OpenZip(dir.path, "tree.zip");
		const Tree tree = WalkArchive(*zip);
		EXPECT_EQ(tree.files, expected_files);
		EXPECT_EQ(tree.folders, c.folders);

		// A folder is not a file, whether or not it has an entry of its own.
		for (const char *folder : {"org", "org/", "org/x", "org/x/", "empty"})
			EXPECT_FALSE(zip->Open(folder, qn::FileMode::Read)) << folder;
		std::vector<qn::DirEntry> only_files = zip->GetDirectoryEntries("org/", "*", qn::DirEntryFile);
		ASSERT_EQ(only_files.size(), 1u);
		EXPECT_EQ(only_files[0].name, "a.txt");
		std::vector<qn::DirEntry> only_folders = zip->GetDirectoryEntries("org", "*", qn::DirEntryFolder);
		ASSERT_EQ(only_folders.size(), 1u);
		EXPECT_EQ(only_folders[0].name, "x");
	}
}

// The lines of a command's output; empty when it cannot run or fails.
std::vector<std::string> OutputLines(const std::string &command) {
	std::vector<std::string> lines;
	FILE *pipe = ::popen(command.c_str(), "r");
	if (!pipe)
		return lines;
	std::string line;
	for (int c; (c = std::fgetc(pipe)) != EOF;) {
		if (c == '\n') {
			lines.push_back(line);
			line.clear();
		} else {
			line += char(c);
		}
	}
	if (::pclose(pipe) != 0)
		lines.clear();
	return lines;
}

// unzip's view of an archive: names from `unzip -Z1`, sizes from the table of `unzip -l`, whose
// rows are a length, a date, a time, three spaces and the name.
bool ReadWithUnzip(const std::string &path, Tree &tree) {
	const std::vector<std::string> names = OutputLines("unzip -Z1 '" + path + "' 2>/dev/null");
	const std::vector<std::string> table = OutputLines("unzip -l '" + path + "' 2>/dev/null");
	if (names.empty() || table.empty())
		return false;
	std::map<std::string, int64_t> sizes;
	bool in_rows = false;
	for (const auto &row : table) {
		if (row.rfind("---------", 0) == 0) {
			if (in_rows)
				break;
			in_rows = true;
			continue;
		}
		long long length = 0;
		int name_at = 0;
		if (!in_rows || std::sscanf(row.c_str(), "%lld %*s %*s%n", &length, &name_at) != 1 ||
			row.compare(size_t(name_at), 3, "   ") != 0)
			continue;
		sizes[row.substr(size_t(name_at) + 3)] = length;
	}
	for (const auto &name : names) {
		if (!sizes.count(name))
			return false;
		if (name.back() == '/')
			tree.folders.insert(name);
		else
			tree.files[name] = sizes[name];
	}
	return true;
}

TEST(ZipFolders, SystemJarsWalkAsUnzipListsThem) {
	const std::string java = "/usr/share/java";
	if (!std::filesystem::is_directory(java) || std::system("unzip -v >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "needs " << java << " and unzip";
	int compared = 0;
	for (const auto &item : std::filesystem::directory_iterator(java)) {
		const std::string name = item.path().filename().string();
		const std::string extension = item.path().extension().string();
		// Links only name archives that are walked under their own names.
		if (item.is_symlink() || !item.is_regular_file() || (extension != ".jar" && extension != ".zip") ||
			name.find('\'') != std::string::npos)
			continue;
		SCOPED_TRACE(name);
		Tree listed;
		ASSERT_TRUE(ReadWithUnzip(item.path().string(), listed));
		auto zip = OpenZip(java, name);
		Tree walked = WalkArchive(*zip);
		EXPECT_EQ(walked.files, listed.files);
		// Folders with entries of their own are among the folders the walk passed through.
		for (const auto &folder : listed.folders)
			EXPECT_TRUE(walked.folders.count(folder)) << folder;
		++compared;
	}
	if (compared == 0)
		GTEST_SKIP() << "no jar or zip in " << java;
}

} // namespace
