/*
 * Tests the driver that serves files out of a zip archive, which is itself read through any file
 * handle, from disk, memory or another archive. A stored entry is opened as a window on the
 * archive handle; a deflated one is unpacked into memory, checked, and shared by the handles open
 * on it. The fixture builds one small archive, and many tests patch a copy of its bytes or count
 * reads on the archive to see which way an entry took. Failures are checked twice, by the empty
 * handle and by the logged line.
 */
#include "files/zip_file_driver.h"

#include "fs_test_util.h"
#include "core/core_archive.h"
#include "files/file_system.h"
#include "files/std_file_driver.h"
#include "tests/support/scoped_global.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using qn_test::CaptureLog;
using qn_test::CountOf;
using qn_test::TempDir;
using qn_test::ZipEntry;

// A memory driver that counts the reads made on its handles.
class CountingDriver : public qn::MemoryFileDriver {
public:
	// Handles pass their reads on to their driver, so this override sees the archive accesses made
	// by the zip driver.
	int32_t Read(qn::FileHandle &handle, void *buffer, int32_t count) override {
		++reads;
		return MemoryFileDriver::Read(handle, buffer, count);
	}
	int reads = 0;
};

// Gives repeatable text that deflates well but is not uniform. With seed 1 the lines are numbered
// 1, 8, 15 and so on; the loop overshoots and the last resize cuts the text to the exact size.
std::string Pattern(size_t size, int seed) {
	std::string text;
	text.reserve(size);
	for (size_t i = 0; text.size() < size; ++i)
		text += "line " + std::to_string(i * 7 + seed) + " of some compressible text\n";
	text.resize(size);
	return text;
}

std::shared_ptr<qn::FileHandle> InMemory(const std::string &bytes, std::shared_ptr<qn::MemoryFileDriver> memory = {}) {
	if (!memory)
		memory = std::make_shared<qn::MemoryFileDriver>();
	// The temporary write handle is released at the end of this statement, so writing is over
	// before the archive is opened for reading.
	memory->Open("archive.zip", qn::FileMode::Write)->Write(bytes.data(), int32_t(bytes.size()));
	return memory->Open("archive.zip", qn::FileMode::Read);
}

// Reads from the current position into a buffer sized for the whole file, then shrinks it to what
// was really read. Callers must be at position 0 to get everything; the clamps turn a negative
// size or count into an empty string.
std::string ReadAll(qn::FileHandle &handle) {
	std::string text(size_t(std::max(0, handle.GetSize())), '\0');
	text.resize(size_t(std::max(0, handle.Read(text.data(), int32_t(text.size())))));
	return text;
}

// Keeps the driver's own order and does not sort, so the tests that compare it directly also pin
// the order of the listing.
std::vector<std::string> Listing(qn::FileDriver &driver, const std::string &path, const std::string &wildcard, int32_t flags) {
	std::vector<std::string> out;
	for (const auto &e : driver.GetDirectoryEntries(path, wildcard, flags))
		out.push_back((e.type == qn::DirEntryFolder ? "d:" : "f:") + e.name);
	return out;
}

class ZipFileDriverTest : public testing::Test {
protected:
	void SetUp() override {
		stored_data = Pattern(3000, 1);
		deflated_data = Pattern(50000, 2);
		// The last field of an entry selects compression. "shadersx" begins with "shaders", which
		// would expose a listing that compares folder names without the slash after them.
		bytes = qn_test::MakeZip(dir / "test.zip",
			{
				{"stored.txt", stored_data, false},
				{"shaders/a.isl", deflated_data, true},
				{"shaders/c.i", "include", true},
				{"shaders/sub/d.i", "deeper", true},
				{"shadersx/b.i", "other", true},
				{"top.i", "top", false},
			});
		ASSERT_FALSE(bytes.empty());
	}

	TempDir dir;
	std::string stored_data, deflated_data, bytes;
};

TEST_F(ZipFileDriverTest, ServesStoredAndDeflatedEntriesThroughAPrefixMount) {
	qn::FileSystem fs;
	auto disk = std::make_shared<qn::StdFileDriver>(dir.path);
	auto archive = disk->Open("test.zip", qn::FileMode::Read);
	ASSERT_TRUE(archive);
	auto zip = std::make_shared<qn::ZipFileDriver>(archive);
	EXPECT_EQ(zip->GetCaps(), 11u);
	ASSERT_TRUE(fs.MountPrefix(zip, "@zip/"));

	const std::string log = CaptureLog([&] {
		EXPECT_EQ(fs.FileToString("@zip/stored.txt"), stored_data);
		EXPECT_EQ(fs.FileToString("@zip/shaders/a.isl"), deflated_data);
	});
	// The log line tells the two ways apart: the stored entry is mapped as a segment of the
	// archive, the deflated one is unpacked into memory.
	EXPECT_EQ(CountOf(log, "debug: Mapping zip segment to 'stored.txt' @"), 1) << log;
	EXPECT_EQ(CountOf(log, "debug: Mapping unzipped 'shaders/a.isl' to memory..."), 1) << log;
	EXPECT_EQ(fs.FileSize("@zip/shaders/c.i"), 7);

	// Paths are cleaned; names are case-sensitive.
	EXPECT_EQ(fs.FileToString("@zip/shaders/./a.isl"), deflated_data);
	// Backslashes and dot steps are resolved before the lookup, so these spellings reach the same
	// entries.
	EXPECT_EQ(fs.FileToString("@zip/shaders\\a.isl"), deflated_data);
	EXPECT_EQ(fs.FileToString("@zip/shaders/sub/../c.i"), "include");
	CaptureLog([&] {
		EXPECT_FALSE(fs.Exists("@zip/Shaders/a.isl"));
		EXPECT_FALSE(fs.Exists("@zip/missing"));
		EXPECT_FALSE(fs.Open("@zip/stored.txt", qn::FileMode::Write));
		EXPECT_FALSE(fs.DataToFile("@zip/new", "x", 1));
	});
	EXPECT_FALSE(zip->Delete("stored.txt"));
	EXPECT_FALSE(zip->MkDir("x"));
	// Folders appear in listings because entry names contain them, but IsDir still answers false
	// for them.
	EXPECT_FALSE(zip->IsDir("shaders"));
}

TEST_F(ZipFileDriverTest, StoredEntryIsAWindowOnTheArchive) {
	auto memory = std::make_shared<CountingDriver>();
	auto archive = InMemory(bytes, memory);
	auto zip = std::make_shared<qn::ZipFileDriver>(archive);
	auto handle = zip->Open("stored.txt", qn::FileMode::Read);
	ASSERT_TRUE(handle);
	auto &own = static_cast<qn::ZipHandle &>(*handle);
	EXPECT_FALSE(own.inflated);
	// Confirms that no copy was made: the inner handle is a segment and not a memory file.
	EXPECT_NE(dynamic_cast<qn::FileHandleSegment *>(own.inner.get()), nullptr);

	// Moves the shared archive handle to a place of its own, to show below that reading the entry
	// puts it back at 123.
	ASSERT_EQ(archive->Seek(123, qn::SeekSet), 0);
	EXPECT_EQ(handle->GetSize(), 3000);
	std::string part(5000, '\0');
	EXPECT_EQ(handle->Seek(-10, qn::SeekEnd), 0);
	EXPECT_EQ(handle->Read(part.data(), 5000), 10);
	// Ten bytes before the end of 3000 is offset 2990. The request for 5000 stops at the entry's
	// end, not at the archive's.
	EXPECT_EQ(part.substr(0, 10), stored_data.substr(2990));
	EXPECT_TRUE(handle->IsEOF());
	EXPECT_EQ(archive->Tell(), 123);
	// One past the end fails and resets the position to 0, which is why ReadAll can follow without
	// a rewind.
	EXPECT_EQ(handle->Seek(3001, qn::SeekSet), -1);
	EXPECT_EQ(handle->Tell(), 0);
	EXPECT_EQ(ReadAll(*handle), stored_data);

	// The window keeps its archive even when the driver moves to another one.
	EXPECT_TRUE(zip->SetArchive(nullptr, ""));
	// With the driver detached as well, the open entry alone must keep the archive handle alive.
	archive.reset();
	EXPECT_EQ(handle->Rewind(), 0);
	EXPECT_EQ(ReadAll(*handle), stored_data);
}

TEST_F(ZipFileDriverTest, InflatesAnEntryOnceWhileItIsOpen) {
	auto memory = std::make_shared<CountingDriver>();
	auto zip = std::make_shared<qn::ZipFileDriver>(InMemory(bytes, memory));

	// Constructing the driver already read the archive's directory, so the counter starts again
	// here.
	memory->reads = 0;
	std::shared_ptr<qn::FileHandle> first, second;
	const std::string log = CaptureLog([&] {
		first = zip->Open("shaders/a.isl", qn::FileMode::Read);
		ASSERT_TRUE(first);
		const int reads_first = memory->reads;
		EXPECT_GT(reads_first, 0);
		// A different spelling of the same entry. Because the path is cleaned first, it finds the
		// copy already in memory and the read count stays unchanged.
		second = zip->Open("shaders/./a.isl", qn::FileMode::Read);
		ASSERT_TRUE(second);
		EXPECT_EQ(memory->reads, reads_first);
	});
	EXPECT_EQ(CountOf(log, "Mapping unzipped 'shaders/a.isl' to memory..."), 1) << log;
	auto &a = static_cast<qn::ZipHandle &>(*first);
	auto &b = static_cast<qn::ZipHandle &>(*second);
	ASSERT_TRUE(a.inflated && b.inflated);
	EXPECT_EQ(a.count_record, b.count_record);
	// Both handles point to one record whose second value counts the users of the unpacked copy.
	// Closing a handle lowers it, and the copy goes away with the last user.
	EXPECT_EQ(a.count_record->second, 2);
	EXPECT_EQ(static_cast<qn::IOMemoryHandle &>(*a.inner).file, static_cast<qn::IOMemoryHandle &>(*b.inner).file);

	// Each handle keeps its own position.
	char c;
	// The bytes are shared but the positions are not: moving the first handle leaves the second at
	// 0.
	EXPECT_EQ(first->Seek(5, qn::SeekSet), 0);
	EXPECT_EQ(first->Read(&c, 1), 1);
	EXPECT_EQ(c, deflated_data[5]);
	EXPECT_EQ(second->Tell(), 0);

	first.reset();
	EXPECT_EQ(b.count_record->second, 1);
	EXPECT_EQ(ReadAll(*second), deflated_data);
	memory->reads = 0;
	second.reset();
	const std::string again = CaptureLog([&] { EXPECT_TRUE(zip->Open("shaders/a.isl", qn::FileMode::Read)); });
	// With both handles released, the copy was dropped, so this open had to read and unpack the
	// archive again.
	EXPECT_GT(memory->reads, 0);
	EXPECT_EQ(CountOf(again, "Mapping unzipped 'shaders/a.isl' to memory..."), 1);
}

TEST_F(ZipFileDriverTest, ClosedHandleAnswersAsClosed) {
	auto zip = std::make_shared<qn::ZipFileDriver>(InMemory(bytes));
	// One stored and one deflated entry, since the two are closed in different ways and must give
	// the same answers afterwards.
	for (const char *name : {"stored.txt", "shaders/c.i"}) {
		auto handle = zip->Open(name, qn::FileMode::Read);
		ASSERT_TRUE(handle) << name;
		qn::CloseFile(*handle);
		qn::CloseFile(*handle);
		char c;
		EXPECT_EQ(handle->Read(&c, 1), 0);
		EXPECT_EQ(handle->Tell(), -1);
		EXPECT_EQ(handle->Seek(0, qn::SeekSet), -1);
		EXPECT_EQ(handle->GetSize(), 0);
		EXPECT_TRUE(handle->IsEOF());
		EXPECT_EQ(handle->Write("x", 1), 0);
	}
	// The closed inflated copy is gone: the next open inflates again.
	auto handle = zip->Open("shaders/c.i", qn::FileMode::Read);
	ASSERT_TRUE(handle);
	// A count of 1 shows that the earlier handle, closed twice, left no user behind in the new
	// record.
	EXPECT_EQ(static_cast<qn::ZipHandle &>(*handle).count_record->second, 1);
}

TEST_F(ZipFileDriverTest, ListsFilesAndFolders) {
	auto zip = std::make_shared<qn::ZipFileDriver>(InMemory(bytes));
	using V = std::vector<std::string>;
	// The wildcard filters files only, so "sub" is listed although it does not match "*.i". The
	// disk driver differs here: it filters folders too.
	EXPECT_EQ(Listing(*zip, "shaders/", "*.i", qn::DirEntryAll), (V{"f:c.i", "d:sub"}));
	EXPECT_EQ(Listing(*zip, "shaders/", "*.i", qn::DirEntryFile), (V{"f:c.i"}));
	EXPECT_EQ(Listing(*zip, "shaders/", "*.i", qn::DirEntryFolder), (V{"d:sub"}));
	EXPECT_EQ(Listing(*zip, "shaders/", "*", qn::DirEntryAll), (V{"f:a.isl", "f:c.i", "d:sub"}));
	EXPECT_EQ(Listing(*zip, "shaders", "*", qn::DirEntryAll), (V{"f:a.isl", "f:c.i", "d:sub"}));
	// Entries come in archive order, and a folder is listed once, at the place where its first
	// file appears, however many files it holds.
	EXPECT_EQ(Listing(*zip, "", "*", qn::DirEntryAll), (V{"f:stored.txt", "d:shaders", "d:shadersx", "f:top.i"}));
	EXPECT_EQ(Listing(*zip, "", "*.i", qn::DirEntryFile), (V{"f:top.i"}));
	// Six question marks match exactly six characters, as in "stored". The folders pass because
	// they are not filtered.
	EXPECT_EQ(Listing(*zip, "", "??????.txt", qn::DirEntryAll), (V{"f:stored.txt", "d:shaders", "d:shadersx"}));
	EXPECT_TRUE(Listing(*zip, "nothing/", "*", qn::DirEntryAll).empty());

	qn::FileSystem fs;
	fs.MountPrefix(zip, "@zip/");
	EXPECT_EQ(fs.GetDirectoryEntries("@zip/shaders/sub/", "*", qn::DirEntryAll).size(), 1u);
}

TEST_F(ZipFileDriverTest, ArchiveInsideAnArchive) {
	const std::string outer = qn_test::MakeZip(dir / "outer.zip", {{"inner.zip", bytes, false}, {"packed.zip", bytes, true}});
	auto zip = std::make_shared<qn::ZipFileDriver>(InMemory(outer));
	// The first archive is stored, so its entries are read through a window inside a window. The
	// second is compressed, so the inner driver reads from the unpacked copy in memory.
	for (const char *name : {"inner.zip", "packed.zip"}) {
		auto inner = std::make_shared<qn::ZipFileDriver>(zip->Open(name, qn::FileMode::Read));
		auto handle = inner->Open("shaders/a.isl", qn::FileMode::Read);
		ASSERT_TRUE(handle) << name;
		EXPECT_EQ(ReadAll(*handle), deflated_data);
		auto stored = inner->Open("stored.txt", qn::FileMode::Read);
		ASSERT_TRUE(stored) << name;
		EXPECT_EQ(ReadAll(*stored), stored_data);
	}
}

TEST_F(ZipFileDriverTest, DamagedArchivesFailCleanly) {
	// Byte offsets of the checksum, the compressed size and the unpacked size in a central
	// directory record of the zip format.
	const size_t a_crc = 16, a_compressed = 20, a_size = 24;
	struct Case {
		const char *what;
		std::function<void(std::string &)> damage;
		const char *entry;
		// Null where only the failed open is checked and no particular log line is required.
		const char *line;
	};
	const Case cases[] = {
		{"bad CRC", [&](std::string &z) { qn_test::PatchEntry(z, "shaders/a.isl", a_crc, 0x12345678); }, "shaders/a.isl",
			"error: Failed to read file 'shaders/a.isl'"},
		{"declared size larger than the data",
			[&](std::string &z) { qn_test::PatchEntry(z, "shaders/a.isl", a_size, 50000 + 777); }, "shaders/a.isl",
			"error: Failed to read file 'shaders/a.isl'"},
		{"declared size far larger than the data",
			[&](std::string &z) { qn_test::PatchEntry(z, "shaders/a.isl", a_size, 900u << 20); }, "shaders/a.isl",
			"error: Failed to read file 'shaders/a.isl'"},
		{"declared size smaller than the data",
			[&](std::string &z) { qn_test::PatchEntry(z, "shaders/a.isl", a_size, 40000); }, "shaders/a.isl",
			"error: Failed to read file 'shaders/a.isl'"},
		{"declared size beyond the entry limit",
			[&](std::string &z) { qn_test::PatchEntry(z, "shaders/a.isl", a_size, 0xFFFFFFF0u); }, "shaders/a.isl",
			"error: Failed to allocate decompression space for 'shaders/a.isl'"},
		{"compressed size beyond the archive",
			[&](std::string &z) { qn_test::PatchEntry(z, "shaders/a.isl", a_compressed, 0x7FFFFFF0u); }, "shaders/a.isl",
			"error: Failed to read file 'shaders/a.isl'"},
		{"corrupt deflate data",
			[&](std::string &z) {
				// The first match is the name in the entry's local header. Skipping its 13
				// characters and 40 more bytes puts the damage beyond the start of the entry's
				// data, so unpacking begins on good bytes and then meets bad ones.
				const size_t at = z.find("shaders/a.isl") + 13 + 40;
				for (size_t i = 0; i < 64; ++i)
					z[at + i] = char(0xFF);
			},
			"shaders/a.isl", "error: Failed to read file 'shaders/a.isl'"},
		{"stored entry running past the archive",
			[&](std::string &z) {
				// A stored entry has equal compressed and unpacked sizes, so both are raised
				// together; otherwise the mismatch and not the overrun would be tested.
				qn_test::PatchEntry(z, "stored.txt", a_size, 0x00FFFFFF);
				qn_test::PatchEntry(z, "stored.txt", a_compressed, 0x00FFFFFF);
			},
			"stored.txt", "error: Failed to read file 'stored.txt'"},
		{"truncated", [&](std::string &z) { z.resize(z.size() / 2); }, "shaders/a.isl",
			"error: Cannot open file with no archive support"},
		{"end record only", [&](std::string &z) { z = z.substr(z.size() - 22); }, "shaders/a.isl", nullptr},
		{"empty", [&](std::string &z) { z.clear(); }, "shaders/a.isl", "error: Cannot open file with no archive support"},
	};
	for (const auto &c : cases) {
		// Each case starts from an undamaged copy, so damage does not add up between rows.
		std::string damaged = bytes;
		c.damage(damaged);
		std::shared_ptr<qn::FileHandle> handle;
		std::shared_ptr<qn::ZipFileDriver> zip;
		const std::string log = CaptureLog([&] {
			zip = std::make_shared<qn::ZipFileDriver>(InMemory(damaged));
			handle = zip->Open(c.entry, qn::FileMode::Read);
		});
		EXPECT_FALSE(handle) << c.what;
		if (c.line) {
			EXPECT_EQ(CountOf(log, c.line), 1) << c.what << "\n" << log;
		}
		// The driver stays usable for the entries that are intact.
		if (damaged.size() == bytes.size()) {
			// Reached only when the damage kept the archive's length. The shortened archives no
			// longer hold a usable directory, so "top.i" cannot be expected from them.
			auto intact = zip->Open("top.i", qn::FileMode::Read);
			ASSERT_TRUE(intact) << c.what;
			EXPECT_EQ(ReadAll(*intact), "top") << c.what;
		}
	}
}

TEST_F(ZipFileDriverTest, EntryLimitStopsAZipBomb) {
	// Eight mebibytes of zeros shrink to less than 100000 bytes, so the archive's own size gives
	// no hint of the memory an entry needs.
	const std::string zeros(8 << 20, '\0');
	const std::string bomb = qn_test::MakeZip(dir / "bomb.zip", {{"zeros", zeros, true}, {"small", "ok", true}});
	ASSERT_LT(bomb.size(), 100000u);
	auto zip = std::make_shared<qn::ZipFileDriver>(InMemory(bomb));
	// A limit of 1 MiB is below the 8 MiB entry, so opening it must fail, while "small" still
	// opens through the same driver.
	zip->SetMaxEntrySize(1 << 20);
	const std::string log = CaptureLog([&] { EXPECT_FALSE(zip->Open("zeros", qn::FileMode::Read)); });
	EXPECT_EQ(CountOf(log, "error: Failed to allocate decompression space for 'zeros'"), 1) << log;
	EXPECT_EQ(ReadAll(*zip->Open("small", qn::FileMode::Read)), "ok");
	// The limit is applied when an entry is opened, so raising it lets the same driver open the
	// entry it turned down before.
	zip->SetMaxEntrySize(qn::ZipFileDriver::DefaultMaxEntrySize);
	auto handle = zip->Open("zeros", qn::FileMode::Read);
	ASSERT_TRUE(handle);
	EXPECT_EQ(handle->GetSize(), int32_t(zeros.size()));
}

TEST_F(ZipFileDriverTest, PasswordProtectedEntries) {
	zipFile zf = zipOpen((dir / "secret.zip").c_str(), APPEND_STATUS_CREATE);
	ASSERT_NE(zf, nullptr);
	zip_fileinfo info{};
	const std::string secret = Pattern(1000, 3);
	// Minizip wants the checksum up front for an encrypted entry, because part of it goes into the
	// encryption header ahead of the data.
	const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(secret.data()), uInt(secret.size()));
	// The negative window bits select raw deflate without a zlib header, which is the form zip
	// archives hold.
	ASSERT_EQ(zipOpenNewFileInZip3(zf, "secret.txt", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 0,
				  -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, "pw", crc),
		ZIP_OK);
	ASSERT_EQ(zipWriteInFileInZip(zf, secret.data(), unsigned(secret.size())), ZIP_OK);
	ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
	ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
	const std::string archive = qn_test::ReadNative(dir / "secret.zip");

	// The system's minizip is built without decryption: encrypted entries fail cleanly, with
	// or without the right password, and never hand out the encrypted bytes.
	for (const char *password : {"pw", "nope", ""}) {
		auto zip = std::make_shared<qn::ZipFileDriver>(InMemory(archive), password);
		std::shared_ptr<qn::FileHandle> handle;
		const std::string log = CaptureLog([&] { handle = zip->Open("secret.txt", qn::FileMode::Read); });
		// Both outcomes are accepted, so the test does not depend on how minizip was built. A
		// handle must deliver the plain text; a failure must log exactly one of the two errors.
		if (handle) {
			EXPECT_EQ(ReadAll(*handle), secret) << password;
		} else {
			EXPECT_EQ(CountOf(log, "error: Failed to open file 'secret.txt'") + CountOf(log, "error: Failed to read file 'secret.txt'"), 1)
				<< password << "\n" << log;
		}
	}
}

// Archives whose sizes (and, for streaming writers, header offsets) are in the ZIP64 fields:
// made by the zip tool with -fz, and by hand as streaming writers make them.
TEST_F(ZipFileDriverTest, Zip64ArchivesRead) {
	const std::vector<ZipEntry> files = {
		{"stored.txt", stored_data, false},
		{"shaders/a.isl", deflated_data, true},
		{"shaders/c.i", "include", true},
	};
	struct Case {
		const char *what;
		std::string bytes;
	};
	const Case cases[] = {
		{"zip tool, deflated", qn_test::RunZipTool(dir / "tool", files, "-fz", "z64.zip")},
		{"zip tool, stored", qn_test::RunZipTool(dir / "tool", files, "-fz -0", "z64s.zip")},
		{"streaming writer", qn_test::MakeZip64(files)},
		// The last entry's data ends close to the archive's end.
		{"streaming writer, compressed entry last",
			qn_test::MakeZip64({files[0], files[2], {"shaders/a.isl", deflated_data, true}})},
	};
	for (const auto &c : cases) {
		// An empty string means that the archive could not be made, and the checks below would
		// have nothing to read.
		ASSERT_FALSE(c.bytes.empty()) << c.what;
		qn::FileSystem fs;
		auto memory = std::make_shared<qn::MemoryFileDriver>();
		auto zip = std::make_shared<qn::ZipFileDriver>(InMemory(c.bytes, memory));
		ASSERT_TRUE(fs.MountPrefix(zip, "@zip/"));
		auto listing = Listing(*zip, "shaders/", "*", qn::DirEntryAll);
		// Sorted because the archives differ in entry order: the last case stores "c.i" before
		// "a.isl".
		std::sort(listing.begin(), listing.end());
		EXPECT_EQ(listing, (std::vector<std::string>{"f:a.isl", "f:c.i"})) << c.what;
		const std::string log = CaptureLog([&] {
			EXPECT_EQ(fs.FileToString("@zip/stored.txt"), stored_data) << c.what;
			EXPECT_EQ(fs.FileToString("@zip/shaders/a.isl"), deflated_data) << c.what;
			EXPECT_EQ(fs.FileToString("@zip/shaders/c.i"), "include") << c.what;
			EXPECT_EQ(fs.FileSize("@zip/shaders/a.isl"), int32_t(deflated_data.size())) << c.what;
		});
		EXPECT_EQ(CountOf(log, "error:"), 0) << c.what << "\n" << log;

		// The same archive inside another, stored and compressed, ordinary and ZIP64.
		const std::string outer = qn_test::MakeZip(dir / "outer.zip", {{"in.zip", c.bytes, false}, {"packed.zip", c.bytes, true}});
		const std::string outer64 = qn_test::MakeZip64({{"in.zip", c.bytes, false}, {"packed.zip", c.bytes, true}});
		// Two containers with two entries each give four ways of nesting every archive: a plain or
		// ZIP64 container, and a stored or compressed inner archive.
		for (const std::string *container : {&outer, &outer64}) {
			auto outside = std::make_shared<qn::ZipFileDriver>(InMemory(*container));
			for (const char *name : {"in.zip", "packed.zip"}) {
				auto inner = std::make_shared<qn::ZipFileDriver>(outside->Open(name, qn::FileMode::Read));
				auto stored = inner->Open("stored.txt", qn::FileMode::Read);
				auto packed = inner->Open("shaders/a.isl", qn::FileMode::Read);
				ASSERT_TRUE(stored && packed) << c.what << " / " << name;
				EXPECT_EQ(ReadAll(*stored), stored_data) << c.what << " / " << name;
				EXPECT_EQ(ReadAll(*packed), deflated_data) << c.what << " / " << name;
			}
		}
	}
}

TEST_F(ZipFileDriverTest, Zip64EntriesAreChecked) {
	std::string archive = qn_test::MakeZip64({{"stored.txt", stored_data, false}, {"packed.txt", deflated_data, true}});
	// A wrong CRC in both records: minizip checks none for such entries, the driver does.
	for (const char *signature : {"PK\x03\x04", "PK\x01\x02"}) {
		// Steps past each 4-byte signature to find the next. Since the same bytes could also turn
		// up inside entry data, the name comparison below decides whether to patch.
		for (size_t at = archive.find(signature); at != std::string::npos; at = archive.find(signature, at + 4)) {
			const bool central = signature[2] == 1;
			// The name follows the fixed part of a header, which is 46 bytes long in the directory
			// and 30 in the local header. The checksum sits at 16 and 14 respectively, so both
			// copies get the same wrong value.
			const size_t name_at = at + (central ? 46 : 30);
			if (archive.compare(name_at, 10, "packed.txt") == 0)
				qn_test::Put32(archive, at + (central ? 16 : 14), 0x12345678);
		}
	}
	auto zip = std::make_shared<qn::ZipFileDriver>(InMemory(archive));
	const std::string log = CaptureLog([&] { EXPECT_FALSE(zip->Open("packed.txt", qn::FileMode::Read)); });
	EXPECT_EQ(CountOf(log, "error: Failed to read file 'packed.txt'"), 1) << log;
	auto stored = zip->Open("stored.txt", qn::FileMode::Read);
	ASSERT_TRUE(stored);
	EXPECT_EQ(ReadAll(*stored), stored_data);
}

TEST_F(ZipFileDriverTest, UnsupportedMethodsAreNamed) {
	struct Case {
		uint32_t method;
		const char *line;
	};
	const Case cases[] = {
		{14, "error: Unsupported compression method 14 (LZMA) in 'shaders/a.isl'"},
		{9, "error: Unsupported compression method 9 (deflate64) in 'shaders/a.isl'"},
		{99, "error: Unsupported compression method 99 (AES encryption) in 'shaders/a.isl'"},
		{77, "error: Unsupported compression method 77 (unknown) in 'shaders/a.isl'"},
	};
	for (const auto &c : cases) {
		std::string archive = bytes;
		// Overwrites the 2-byte compression method in the entry's directory record and leaves its
		// data as it was, so the refusal rests on the method number alone.
		qn_test::PatchEntry(archive, "shaders/a.isl", 10, c.method, 2);
		auto zip = std::make_shared<qn::ZipFileDriver>(InMemory(archive));
		const std::string log = CaptureLog([&] { EXPECT_FALSE(zip->Open("shaders/a.isl", qn::FileMode::Read)); });
		EXPECT_EQ(CountOf(log, c.line), 1) << log;
		EXPECT_EQ(CountOf(log, "error: Failed to open file 'shaders/a.isl'"), 1) << log;
		// The method is refused before memory is set aside for unpacking. The entry beside it must
		// still open, as the next check shows.
		EXPECT_EQ(CountOf(log, "decompression space"), 0) << log;
		EXPECT_EQ(ReadAll(*zip->Open("shaders/c.i", qn::FileMode::Read)), "include");
	}

	// An entry compressed by the zip tool with bzip2.
	const std::string bz = qn_test::RunZipTool(dir / "bz", {{"a.txt", deflated_data, true}}, "-Z bzip2", "bz.zip");
	ASSERT_FALSE(bz.empty());
	auto zip = std::make_shared<qn::ZipFileDriver>(InMemory(bz));
	const std::string log = CaptureLog([&] { EXPECT_FALSE(zip->Open("a.txt", qn::FileMode::Read)); });
	EXPECT_EQ(CountOf(log, "error: Unsupported compression method 12 (bzip2) in 'a.txt'"), 1) << log;
}

TEST(ZipFileDriver, NoArchive) {
	auto zip = std::make_shared<qn::ZipFileDriver>(nullptr);
	const std::string log = CaptureLog([&] { EXPECT_FALSE(zip->Open("x", qn::FileMode::Read)); });
	EXPECT_EQ(CountOf(log, "error: Cannot open file with no archive support"), 1);
	EXPECT_TRUE(zip->GetDirectoryEntries("", "*", qn::DirEntryAll).empty());
	// Bytes that are no zip archive are reported as a failure, whereas null is a valid way to
	// leave the driver without an archive.
	EXPECT_FALSE(zip->SetArchive(InMemory("not a zip at all"), ""));
	EXPECT_TRUE(zip->SetArchive(nullptr, ""));
}

TEST(CoreArchive, MountsOnCorePrefix) {
	qn::FileSystem fs;
	qn::FileSystem own;
	// Declared after both file systems, so it is destroyed before them. MountCoreResources works
	// on the global pointer, which is how the test directs it to `fs`.
	qn_test::ScopedGlobal file_system_swap(qn::g_file_system, &fs);
	// An empty zip archive is just its 22-byte end record, so a larger size means that there is
	// something in it.
	ASSERT_GT(qn::GetCoreArchiveSize(), 22u);
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(qn::GetCoreArchiveData()), 2), "PK");
	EXPECT_TRUE(qn::MountCoreResources());
	EXPECT_EQ(fs.FileToString("@core/version.txt"), "1.0.0");
	const std::string sha = fs.FileToString("@core/sha1.txt");
	EXPECT_EQ(sha.size(), 40u);
	EXPECT_EQ(sha.find_first_not_of("0123456789abcdef"), std::string::npos) << sha;
	const auto entries = fs.GetDirectoryEntries("@core/", "*.txt", qn::DirEntryFile);
	EXPECT_GE(entries.size(), 2u);
	// Mounting twice is refused with a debug line, so the prefix keeps its first mount.
	const std::string log = CaptureLog([&] { EXPECT_FALSE(qn::MountCoreResources()); });
	EXPECT_EQ(CountOf(log, "debug: Not mounting internal core resources since '@core/' is already mounted"), 1);

	// An application's own "@core/" mount takes precedence over the embedded archive.
	qn::g_file_system = &own;
	auto folder = std::make_shared<qn::MemoryFileDriver>();
	own.MountPrefix(folder, "@core/");
	CaptureLog([&] { EXPECT_FALSE(qn::MountCoreResources()); });
	// Still the single mount made by the test: the refused call added nothing beside it.
	EXPECT_EQ(own.prefix_mounts.size(), 1u);
}

} // namespace
