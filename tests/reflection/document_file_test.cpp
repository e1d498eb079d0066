// Documents on files: format detection by extension and first bytes, Load and Save through the
// file system, and the factories.

#include "reflection/document_factory.h"

#include "document_test_util.h"
#include "tests/support/log_capture.h"
#include "files/binary_data.h"
#include "files/file_system.h"
#include "files/memory_file_driver.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

namespace {

// A file system with one memory driver at the root, installed as the process-wide one for the
// test's lifetime.
class DocumentFiles : public testing::Test {
protected:
	void SetUp() override { fs.Mount(memory); }

	// Writes through the driver itself, so the file is made whatever g_file_system points at.
	// ASSERT_* needs a void function and returns only from this helper: a failure here marks the
	// test failed, but the caller goes on.
	void put(const std::string &name, const std::string &bytes) {
		auto handle = memory->Open(name, qn::FileMode::Write);
		ASSERT_TRUE(handle);
		ASSERT_EQ(handle->Write(bytes.data(), static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
	}
	std::string get(const std::string &name) { return fs.FileToString(name); }

	qn::FileSystem fs;
	std::shared_ptr<qn::MemoryFileDriver> memory = std::make_shared<qn::MemoryFileDriver>();
	// Members are destroyed in reverse order, so the swap ends before memory and fs go away and
	// the global is not left pointing at a dead file system. Keep it declared last.
	const qn_test::ScopedGlobal<qn::FileSystem *> file_system_swap{qn::g_file_system, &fs};
};

TEST_F(DocumentFiles, FormatFromFirstBytesWhenTheExtensionSaysNothing) {
	const struct {
		const char *name;
		// A std::string can hold zero bytes. The NBIN rows pass the length 8 because construction
		// from a bare literal would stop at the first zero and keep four bytes.
		std::string bytes;
		qn::DocumentFormat format;
	} cases[] = {
		{"magic.dat", std::string("NBIN\0\0\0\0", 8), qn::DocumentFormatBinary},
		{"almost.dat", "NBIX....", qn::DocumentFormatUnknown},
		{"short.dat", "N", qn::DocumentFormatUnknown},
		{"brace.dat", "{", qn::DocumentFormatUnknown},
		{"json.dat", "{}", qn::DocumentFormatJSON},
		{"xml", "<a/>", qn::DocumentFormatXML}, // no extension at all
		{"space.dat", " {}", qn::DocumentFormatUnknown},
		{"bom.dat", "\xEF\xBB\xBF{}", qn::DocumentFormatUnknown},
		{"empty.dat", "", qn::DocumentFormatUnknown},
		{"scene.scn", "{}", qn::DocumentFormatJSON}, // reading keeps no list of engine extensions
		{"scene2.scn", std::string("NBIN\0\0\0\0", 8), qn::DocumentFormatBinary},
		// The extension wins without opening the file.
		{"wrong.json", "<a/>", qn::DocumentFormatJSON},
		{"wrong.XML", "{}", qn::DocumentFormatXML},
		{"wrong.bin", "{}", qn::DocumentFormatBinary},
	};
	for (const auto &c : cases) {
		put(c.name, c.bytes);
		EXPECT_EQ(qn::GetDocumentFormatFromFile(c.name), c.format) << c.name;
	}
}

TEST_F(DocumentFiles, MissingFileDetection) {
	// Starts at a format the call must not return, so the Unknown below has to come from the call.
	qn::DocumentFormat format = qn::DocumentFormatXML;
	std::string log = qn_test::capture_log([&] { format = qn::GetDocumentFormatFromFile("missing.dat"); });
	EXPECT_EQ(format, qn::DocumentFormatUnknown);
	const size_t warning = log.find("warn: Failed to open 'missing.dat'");
	const size_t failure = log.find("error: Unable to determine document 'missing.dat' type, file not found");
	EXPECT_NE(warning, std::string::npos) << log;
	EXPECT_NE(failure, std::string::npos) << log;
	// npos is the largest size_t, so with the error line absent this check alone would still pass;
	// the two checks before it rule that out.
	EXPECT_LT(warning, failure) << log;

	// The extension settles the format, so the absent file is not opened and there is nothing to
	// log.
	log = qn_test::capture_log([&] { format = qn::GetDocumentFormatFromFile("missing.json"); });
	EXPECT_EQ(format, qn::DocumentFormatJSON);
	EXPECT_EQ(log, "");
}

// Each form saved through the file system and loaded back through the factories.
TEST_F(DocumentFiles, SaveAndLoadEveryForm) {
	// Neither factory is told the format. The writer goes by the extension, with scn giving JSON,
	// while the reader has no extension rule for scn and needs the file's first bytes, so Save has
	// to come before MakeDocumentReader.
	for (const char *path : {"doc.bin", "doc.json", "doc.xml", "level.scn"}) {
		auto writer = qn::MakeDocumentWriter(path, qn::DocumentFormatUnknown);
		ASSERT_TRUE(writer) << path;
		{
			// The inner block ends the guard, which closes "s" before Save writes the document.
			qn::DocumentScopeGuard guard(*writer, "s");
			writer->WriteString("text", path);
			writer->WriteFloat("f", 0.1f);
		}
		ASSERT_TRUE(writer->Save(path)) << path;
		EXPECT_EQ(get(path), doctest::to_bytes(*writer)) << path;

		auto reader = qn::MakeDocumentReader(path, qn::DocumentFormatUnknown);
		ASSERT_TRUE(reader) << path;
		ASSERT_TRUE(reader->Load(path)) << path;
		ASSERT_TRUE(reader->EnterScope("s")) << path;
		std::string text;
		float f = 0;
		EXPECT_TRUE(reader->ReadString("text", text));
		EXPECT_EQ(text, path);
		EXPECT_TRUE(reader->ReadFloat("f", f));
		// Exact comparison, no tolerance: the text forms must write enough digits for 0.1f to
		// parse back to the same float.
		EXPECT_EQ(f, 0.1f);
	}
}

TEST_F(DocumentFiles, LoadAndSaveFailures) {
	for (qn::DocumentFormat format : {qn::DocumentFormatBinary, qn::DocumentFormatJSON, qn::DocumentFormatXML}) {
		// A stated format lets the factory succeed with no file present; the failure then belongs
		// to Load.
		auto reader = qn::MakeDocumentReader("nowhere", format);
		ASSERT_TRUE(reader);
		qn_test::capture_log([&] { EXPECT_FALSE(reader->Load("nowhere")); });
	}
	// Nothing mounted can take the file.
	qn::FileSystem empty;
	qn::g_file_system = &empty;
	for (qn::DocumentFormat format : {qn::DocumentFormatBinary, qn::DocumentFormatJSON, qn::DocumentFormatXML}) {
		auto writer = qn::MakeDocumentWriter("out", format);
		ASSERT_TRUE(writer);
		writer->WriteInt("a", 1);
		qn_test::capture_log([&] { EXPECT_FALSE(writer->Save("out")); });
	}
	// No file system at all.
	qn::g_file_system = nullptr;
	qn::BinaryDocumentWriter writer;
	EXPECT_FALSE(writer.Save("out.bin"));
	qn::BinaryDocumentReader reader;
	EXPECT_FALSE(reader.Load("out.bin"));
	qn::DocumentFormat format = qn::DocumentFormatJSON;
	// A .dat name forces a look at the contents, which needs a file system; a name such as
	// out.json would be answered from its extension alone.
	qn_test::capture_log([&] { format = qn::GetDocumentFormatFromFile("out.dat"); });
	EXPECT_EQ(format, qn::DocumentFormatUnknown);
}

TEST_F(DocumentFiles, FactoriesFollowTheFormat) {
	put("real.json", "{\"a\": 1}");
	// The stated format beats both the extension and the contents, so an XML reader is made for a
	// JSON file and only its Load fails.
	auto xml = qn::MakeDocumentReader("real.json", qn::DocumentFormatXML);
	ASSERT_TRUE(dynamic_cast<qn::XMLDocumentReader *>(xml.get()));
	EXPECT_FALSE(xml->Load("real.json"));
	EXPECT_TRUE(dynamic_cast<qn::BinaryDocumentReader *>(qn::MakeDocumentReader("x", qn::DocumentFormatBinary).get()));
	EXPECT_TRUE(dynamic_cast<qn::JSONDocumentReader *>(qn::MakeDocumentReader("x", qn::DocumentFormatJSON).get()));

	std::unique_ptr<qn::DocumentReader> missing;
	const std::string log = qn_test::capture_log([&] { missing = qn::MakeDocumentReader("missing.dat", qn::DocumentFormatUnknown); });
	EXPECT_FALSE(missing);
	// An undetectable format gives a null reader, and the error must be logged once, not repeated
	// by the factory.
	EXPECT_EQ(doctest::count_occurrences(log, "Unable to determine document 'missing.dat' type, file not found"), 1u);

	const struct {
		const char *path;
		qn::DocumentFormat format;
		// A row with three false values expects no writer: dynamic_cast of a null pointer gives
		// null, so the loop needs no separate null check.
		bool binary, json, xml;
	} writers[] = {
		{"a.scn", qn::DocumentFormatUnknown, false, true, false},
		{"a.mat", qn::DocumentFormatUnknown, false, true, false},
		{"a.anm", qn::DocumentFormatUnknown, false, true, false},
		{"a.bin", qn::DocumentFormatUnknown, true, false, false},
		{"a.xml", qn::DocumentFormatUnknown, false, false, true},
		{"a.xml", qn::DocumentFormatBinary, true, false, false},
		{"noextension", qn::DocumentFormatUnknown, false, false, false},
		{"a.dat", qn::DocumentFormatUnknown, false, false, false},
	};
	for (const auto &c : writers) {
		auto w = qn::MakeDocumentWriter(c.path, c.format);
		EXPECT_EQ(dynamic_cast<qn::BinaryDocumentWriter *>(w.get()) != nullptr, c.binary) << c.path;
		EXPECT_EQ(dynamic_cast<qn::JSONDocumentWriter *>(w.get()) != nullptr, c.json) << c.path;
		EXPECT_EQ(dynamic_cast<qn::XMLDocumentWriter *>(w.get()) != nullptr, c.xml) << c.path;
	}
}

TEST_F(DocumentFiles, ByteBufferSavesItsUsedBytes) {
	qn::BinaryData data(std::vector<char>{'a', 'b', '\0', 'c'});
	// The cursor must not shift or shorten what is saved: with it at 1, the file still holds four
	// bytes, the zero among them.
	data.cursor = 1;
	ASSERT_TRUE(data.SaveToFile("buffer.dat"));
	EXPECT_EQ(get("buffer.dat"), std::string("ab\0c", 4));
	qn::FileSystem empty;
	qn::g_file_system = &empty;
	qn_test::capture_log([&] { EXPECT_FALSE(data.SaveToFile("buffer.dat")); });
}

} // namespace
