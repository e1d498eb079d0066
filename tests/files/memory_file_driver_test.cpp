/*
 * Checks the in-memory file driver through its handles: writing, reading, seeking, growth and
 * deletion. Files live in the driver and outlast the handles that wrote them, so tests write
 * through one handle and read through another. An open handle also keeps its file's bytes alive
 * after the name is deleted.
 */
#include "files/memory_file_driver.h"

#include <gtest/gtest.h>

namespace {

// Reads from the current position and trims the text to the count returned, so the handle must be
// at the start to yield the whole file.
std::string ReadAll(qn::FileHandle &handle) {
	std::string text(size_t(handle.GetSize()), '\0');
	text.resize(size_t(handle.Read(text.data(), int32_t(text.size()))));
	return text;
}

TEST(MemoryFileDriver, WriteThenRead) {
	auto driver = std::make_shared<qn::MemoryFileDriver>();
	EXPECT_EQ(driver->GetCaps(), 15u);
	EXPECT_FALSE(driver->Open("a", qn::FileMode::Read));
	EXPECT_FALSE(driver->Open("a", static_cast<qn::FileMode>(2)));
	{
		auto out = driver->Open("a", qn::FileMode::Write);
		ASSERT_TRUE(out);
		EXPECT_EQ(out->GetSize(), 0);
		EXPECT_EQ(out->Write("hel", 3), 3);
		EXPECT_EQ(out->Write("lo", 2), 2);
		char c;
		EXPECT_EQ(out->Read(&c, 1), 0);
	}
	auto in = driver->Open("a", qn::FileMode::Read);
	ASSERT_TRUE(in);
	EXPECT_EQ(ReadAll(*in), "hello");
	EXPECT_TRUE(in->IsEOF());
	// A read handle accepts no bytes, and the total below stays at 5.
	EXPECT_EQ(in->Write("x", 1), 0);
	EXPECT_EQ(driver->GetTotalSize(), 5u);
}

TEST(MemoryFileDriver, WriteModeStartsEmpty) {
	auto driver = std::make_shared<qn::MemoryFileDriver>();
	{
		auto out = driver->Open("a", qn::FileMode::Write);
		ASSERT_TRUE(out);
		out->Write("hello", 5);
	}
	{
		auto out = driver->Open("a", qn::FileMode::Write);
		ASSERT_TRUE(out);
		EXPECT_EQ(out->GetSize(), 0);
		// Shorter than the old contents on purpose: if opening did not empty the file, the result
		// would be "HEllo".
		out->Write("HE", 2);
	}
	auto in = driver->Open("a", qn::FileMode::Read);
	ASSERT_TRUE(in);
	EXPECT_EQ(ReadAll(*in), "HE");
	{
		auto out = driver->Open("a", qn::FileMode::Write);
		out->Write("x", 1);
	}
	EXPECT_EQ(ReadAll(*driver->Open("a", qn::FileMode::Read)), "x");
	EXPECT_EQ(driver->GetFileNames(), std::vector<std::string>{"a"});
}

TEST(MemoryFileDriver, SeeksClampToTheFile) {
	auto driver = std::make_shared<qn::MemoryFileDriver>();
	driver->Open("f", qn::FileMode::Write)->Write("0123456789", 10);
	auto in = driver->Open("f", qn::FileMode::Read);
	ASSERT_TRUE(in);
	struct Case {
		int32_t start, offset;
		qn::SeekOrigin origin;
		int32_t position;
	};
	// The file is 10 bytes long, so targets are clamped to 0 through 10: -3 from the end gives 7,
	// and 5 + 20 gives 10. An unknown origin leaves the position at 5.
	const Case cases[] = {
		{5, -3, qn::SeekSet, 0},
		{5, 4, qn::SeekSet, 4},
		{5, 20, qn::SeekSet, 10},
		{5, -3, qn::SeekEnd, 7},
		{5, 0, qn::SeekEnd, 10},
		{5, 3, qn::SeekEnd, 10},
		{5, -30, qn::SeekEnd, 0},
		{5, 20, qn::SeekCurrent, 10},
		{5, -2, qn::SeekCurrent, 3},
		{5, -9, qn::SeekCurrent, 0},
		{5, 1, static_cast<qn::SeekOrigin>(9), 5},
	};
	for (const auto &c : cases) {
		ASSERT_EQ(in->Seek(c.start, qn::SeekSet), 0);
		// Seek returns 0 even when it clamps, so the position has to come from Tell. End of file
		// is reported on reaching 10, without a failed read first.
		EXPECT_EQ(in->Seek(c.offset, c.origin), 0) << c.offset << " " << c.origin;
		EXPECT_EQ(in->Tell(), c.position) << c.offset << " " << c.origin;
		EXPECT_EQ(in->IsEOF(), c.position == 10);
	}
	char buffer[4];
	in->Seek(-2, qn::SeekEnd);
	EXPECT_EQ(in->Read(buffer, 4), 2);
	EXPECT_EQ(std::string(buffer, 2), "89");
	EXPECT_EQ(in->Read(buffer, 4), 0);
}

TEST(MemoryFileDriver, GrowsWithHeadroom) {
	auto driver = std::make_shared<qn::MemoryFileDriver>();
	auto out = driver->Open("f", qn::FileMode::Write);
	ASSERT_TRUE(out);
	EXPECT_EQ(out->Write("x", 1), 1);
	EXPECT_EQ(out->GetSize(), 1);
	// The unchecked cast relies on the driver handing out IOMemoryHandle objects.
	auto &own = static_cast<qn::IOMemoryHandle &>(*out);
	// One byte needed plus 16384 spare. GetSize reports the used size, not this allocation.
	EXPECT_EQ(own.file->storage.size(), 16385u);
	EXPECT_EQ(own.file->used_size, 1u);
	// Overwrite in the middle keeps the size; a write past the end grows it.
	const std::string big(20000, 'b');
	// Starts at offset 1 and ends at 20001, past the 16385 bytes allocated, so the storage must
	// grow again.
	EXPECT_EQ(out->Write(big.data(), int32_t(big.size())), 20000);
	EXPECT_EQ(out->GetSize(), 20001);
	EXPECT_EQ(out->Seek(0, qn::SeekSet), 0);
	EXPECT_EQ(out->Write("y", 1), 1);
	EXPECT_EQ(out->GetSize(), 20001);
}

TEST(MemoryFileDriver, DeleteAndNames) {
	auto driver = std::make_shared<qn::MemoryFileDriver>();
	driver->Open("b", qn::FileMode::Write)->Write("1", 1);
	driver->Open("Core.zip", qn::FileMode::Write)->Write("22", 2);
	driver->Open("core.zip", qn::FileMode::Write)->Write("333", 3);
	// Names differing only in case are separate files, and plain byte order would have put
	// "Core.zip" before "b".
	EXPECT_EQ(driver->GetFileNames(), (std::vector<std::string>{"b", "Core.zip", "core.zip"}));
	EXPECT_EQ(driver->GetTotalSize(), 6u);

	auto reader = driver->Open("Core.zip", qn::FileMode::Read);
	ASSERT_TRUE(reader);
	EXPECT_TRUE(driver->Delete("Core.zip"));
	// Deleting a name that does not exist counts as success.
	EXPECT_TRUE(driver->Delete("missing"));
	EXPECT_EQ(driver->GetFileNames(), (std::vector<std::string>{"b", "core.zip"}));
	EXPECT_EQ(ReadAll(*reader), "22");
	EXPECT_FALSE(driver->Open("Core.zip", qn::FileMode::Read));
	// Reusing the name creates a separate file: the new handle sees 0 bytes while the old reader
	// still sees its 2.
	auto fresh = driver->Open("Core.zip", qn::FileMode::Write);
	ASSERT_TRUE(fresh);
	EXPECT_EQ(fresh->GetSize(), 0);
	EXPECT_EQ(reader->GetSize(), 2);
	EXPECT_FALSE(driver->MkDir("d"));
	EXPECT_FALSE(driver->IsDir("b"));
	EXPECT_TRUE(driver->GetDirectoryEntries("", "*", qn::DirEntryAll).empty());
}

} // namespace
