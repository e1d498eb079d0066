/*
 * Runs picture loading, saving and codec registration against an in-memory file system, first with
 * scripted codecs and then with the real STB one. The fixture swaps the process-wide file system
 * and codec list for its own before a test and puts the old ones back afterwards, so the free
 * functions in qn work on test state only. The scripted codecs append their calls to a shared
 * trace, from which tests read which codec ran, in what order and from what file position. Other
 * checks compare exact log lines, the first bytes of saved files, or decoded pixel bytes. Tests
 * that need real files work in a temporary folder that is deleted at the end.
 */
#include "picture/picture_codec.h"

#include "codecs/stb_picture_codec.h"
#include "files/file_system.h"
#include "files/memory_file_driver.h"
#include "files/path.h"
#include "files/std_file_driver.h"
#include "foundation/log.h"
#include "picture/picture.h"
#include "tests/picture/picture_test_util.h"
#include "tests/picture/png_bytes.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

using qn::Picture;
using qn::PictureFormat;
using namespace qn_test;

namespace {

// A folder of its own under the system's temporary folder, removed with what it holds.
struct TempFolder {
	TempFolder() {
		// mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
		// string; afterwards that same string holds the real folder name.
		std::string pattern = (std::filesystem::temp_directory_path() / "qn_picture_XXXXXX").string();
		// An empty path marks a folder that could not be made. The destructor tests for it and
		// then deletes nothing.
		path = mkdtemp(pattern.data()) ? pattern : std::string();
		EXPECT_FALSE(path.empty());
	}
	~TempFolder() {
		// With an error_code argument remove_all reports a failed deletion there instead of
		// throwing filesystem_error, which would end the whole test program if it left a
		// destructor.
		std::error_code ignored;
		if (!path.empty())
			std::filesystem::remove_all(path, ignored);
	}
	std::string path;
};

// Loads what starts with its magic text after reading a few bytes; records what it saw.
struct FakeCodec : qn::PictureCodec {
	// The trace is held by reference, and the destructor still writes to it, so the vector must
	// outlive the codec.
	FakeCodec(std::string name, std::string magic, std::vector<std::string> extensions, std::vector<std::string> &trace)
		: name(std::move(name)), magic(std::move(magic)), extensions(std::move(extensions)), trace(trace) {}
	// Leaves a trace entry on destruction, which lets a test see who deleted the codec and when.
	~FakeCodec() override { trace.push_back("delete " + name); }

	bool Load(qn::FileHandle &file, Picture &picture) override {
		// The position is noted before anything is read, so the entry shows where the caller left
		// the file for this codec.
		trace.push_back("load " + name + " at " + std::to_string(file.Tell()));
		std::string head(magic.size(), '\0');
		const int32_t got = file.Read(head.data(), int32_t(head.size()));
		// A short read counts as a mismatch too: a magic of six characters cannot match a file of
		// four bytes.
		if (got != int32_t(head.size()) || head != magic) {
			// The reason given here turns up in brackets in the loader's error line, for example
			// "codec 'A' refused it (no AAAAAA)".
			qn::ReportPictureLoadFailure("no " + magic);
			return false;
		}
		if (broken) {
			// 2 x 2 pixels of four bytes need 16 bytes; the next line leaves 3.
			picture.AllocAs(2, 2, PictureFormat::RGBA32);
			picture.data.resize(3); // claims success with bytes that do not fit the size
			return true;
		}
		// 3 x 2 pixels of one byte make 6 bytes. Tests recognise a load by this codec from that
		// size and format.
		picture.AllocAs(3, 2, PictureFormat::Gray8);
		return true;
	}
	bool Save(qn::FileHandle &file, const Picture &, const std::string &parameters) override {
		trace.push_back("save " + name + " '" + parameters + "'");
		// The write stands left of the && so that it happens even when save_fails is set: a
		// failing save has then already put bytes into its file.
		return file.Write(magic.data(), int32_t(magic.size())) == int32_t(magic.size()) && !save_fails;
	}
	std::string GetName() override { return name; }
	std::vector<std::string> GetExtensions() override { return extensions; }

	std::string name, magic;
	std::vector<std::string> extensions;
	std::vector<std::string> &trace;
	bool broken = false;
	bool save_fails = false; // after writing its bytes
};

// A file system of one memory driver mounted at "mem/" and an empty codec list, in place of
// the process-wide ones for one test.
class PictureCodecs : public testing::Test {
protected:
	void SetUp() override {
		previous_fs = qn::g_file_system;
		previous_codecs = qn::g_picture_codecs;
		qn::g_file_system = &fs;
		qn::g_picture_codecs = &codecs;
		fs.MountPrefix(memory, "mem/");
	}
	void TearDown() override {
		// Members are destroyed in reverse order of declaration, so the trace would go before the
		// codec list. Emptying the list here lets the fake codecs write their delete entries while
		// the trace still exists.
		codecs.clear();
		qn::g_file_system = previous_fs;
		qn::g_picture_codecs = previous_codecs;
		qn::set_log_level(6);
	}

	void WriteFile(const std::string &path, const std::string &bytes) {
		// A failed ASSERT returns from this helper only; the calling test carries on with its next
		// line.
		ASSERT_TRUE(fs.DataToFile(path, bytes.data(), int32_t(bytes.size())));
	}
	std::string ReadFile(const std::string &path) {
		std::vector<char> data;
		// The marker text keeps a missing file apart from an existing empty one, which gives an
		// empty string.
		return fs.FileToData(path, data) ? std::string(data.begin(), data.end()) : std::string("(missing)");
	}
	// Registers a new fake codec and hands back a plain pointer for setting its flags. The list
	// owns the codec, so the pointer is good only until the list is cleared.
	FakeCodec *Add(const std::string &name, const std::string &magic, std::vector<std::string> extensions = {}) {
		auto *codec = new FakeCodec(name, magic, std::move(extensions), trace);
		EXPECT_TRUE(qn::RegisterPictureCodec(codec));
		return codec;
	}
	// The log lines written while f runs, debug ones included, without their time stamps.
	std::vector<std::string> LogOf(const std::function<void()> &f) {
		// The extra bit lets the debug lines through; without it the expected lists that begin
		// with "debug:" would not match.
		qn::set_log_level(6 | 8);
		const std::string text = capture_stdout(f);
		qn::set_log_level(6);
		std::vector<std::string> lines;
		size_t start = 0;
		while (start < text.size()) {
			size_t end = text.find('\n', start);
			// A last line without a line break runs to the end of the text. The start then becomes
			// size + 1, which ends the loop, and a closing line break adds no empty line.
			if (end == std::string::npos)
				end = text.size();
			std::string line = text.substr(start, end - start);
			// Only the first ") " may be taken as the end of the stamp, since messages can hold
			// one as well: "Save picture (5x4) to ..." would lose its beginning if the last one
			// were used.
			const size_t stamp_end = line.find(") ");
			lines.push_back(stamp_end == std::string::npos ? line : line.substr(stamp_end + 2));
			start = end + 1;
		}
		return lines;
	}

	qn::FileSystem fs;
	std::shared_ptr<qn::MemoryFileDriver> memory = std::make_shared<qn::MemoryFileDriver>();
	qn::PictureCodecList codecs;
	std::vector<std::string> trace;
	qn::FileSystem *previous_fs = nullptr;
	qn::PictureCodecList *previous_codecs = nullptr;
};

TEST_F(PictureCodecs, RegistrationRefusesDuplicateNamesAndFindsExactNames) {
	FakeCodec *first = Add("STB", "x");
	auto *second = new FakeCodec("STB", "y", {}, trace);
	// The second codec has the same name but another magic text, so the refusal rests on the name
	// alone.
	EXPECT_FALSE(qn::RegisterPictureCodec(second));
	EXPECT_EQ(codecs.size(), 1u);
	EXPECT_EQ(qn::FindPictureCodec("STB"), first);
	EXPECT_EQ(qn::FindPictureCodec("stb"), nullptr);
	EXPECT_EQ(qn::FindPictureCodec("STB "), nullptr);
	EXPECT_EQ(qn::FindPictureCodec(""), nullptr);
	EXPECT_FALSE(qn::RegisterPictureCodec(nullptr));
	delete second; // refused: still the caller's
	// Deleting the refused codec has just written "delete STB" as well. Clearing the trace makes
	// sure the entry checked below comes from the list.
	trace.clear();
	codecs.clear(); // the list owns what it took
	EXPECT_EQ(trace, (std::vector<std::string>{"delete STB"}));
}

TEST_F(PictureCodecs, ExtensionsAreSortedWithoutDuplicates) {
	EXPECT_TRUE(qn::GetPictureCodecExtensions().empty());
	Add("A", "a", {"tga", "png"});
	Add("B", "b", {"png", "jpg"});
	// Both codecs offer "png" and it is listed once; the order is alphabetical, not that of
	// registration.
	EXPECT_EQ(qn::GetPictureCodecExtensions(), (std::vector<std::string>{"jpg", "png", "tga"}));
}

TEST_F(PictureCodecs, WithoutAListNothingIsFoundOrRegistered) {
	// TearDown restores the saved pointer, so the null does not reach later tests.
	qn::g_picture_codecs = nullptr;
	auto *codec = new FakeCodec("A", "a", {}, trace);
	EXPECT_FALSE(qn::RegisterPictureCodec(codec));
	delete codec;
	EXPECT_EQ(qn::FindPictureCodec("A"), nullptr);
	Picture picture;
	// The file has to exist, or the load would fail for its absence and prove nothing about the
	// missing list.
	WriteFile("mem/a", "a");
	EXPECT_FALSE(qn::LoadPicture(picture, "mem/a"));
}

// Compares the complete log, debug lines included, for the ways a load can end. An empty codec
// name means probing and is logged as '-'. The file begins with "BBBB", so a codec looking for
// "AAAAAA" refuses it and one looking for "BBBB" accepts.
TEST_F(PictureCodecs, LoadLogsAndResults) {
	WriteFile("mem/pic.bin", "BBBB....");
	struct Case {
		const char *label;
		std::vector<std::string> codecs; // names; "A" rejects, "B" accepts
		std::string path, codec;
		bool result;
		std::vector<std::string> log;
	} cases[] = {
		{"empty list", {}, "mem/pic.bin", "", false,
			{"debug: Load picture from 'mem/pic.bin', codec '-'",
				"error: Failed to load picture 'mem/pic.bin': no picture codec is registered"}},
		{"unknown codec", {"A", "B"}, "mem/pic.bin", "C", false,
			{"debug: Load picture from 'mem/pic.bin', codec 'C'", "error: Unknown codec 'C' to load picture 'mem/pic.bin'",
				"error: Failed to load picture 'mem/pic.bin': no codec is named 'C'"}},
		{"named codec fails", {"A", "B"}, "mem/pic.bin", "A", false,
			{"debug: Load picture from 'mem/pic.bin', codec 'A'",
				"error: Failed to load picture 'mem/pic.bin': codec 'A' refused it (no AAAAAA)"}},
		{"no codec accepts", {"A", "A2"}, "mem/pic.bin", "", false,
			{"debug: Load picture from 'mem/pic.bin', codec '-'",
				"error: Failed to load picture 'mem/pic.bin': no codec accepted it, tried 'A' (no AAAAAA), 'A2' (no AAAAAA)"}},
		{"named codec", {"A", "B"}, "mem/pic.bin", "B", true,
			{"debug: Load picture from 'mem/pic.bin', codec 'B'", "debug: Loaded picture 'mem/pic.bin' 3x2"}},
		{"probing", {"A", "B"}, "mem/pic.bin", "", true,
			{"debug: Load picture from 'mem/pic.bin', codec '-'", "debug: Loaded picture 'mem/pic.bin' 3x2"}},
	};
	for (const auto &c : cases) {
		// Without this, the codec "A" of the previous case would still be registered and the new
		// one refused as a duplicate.
		codecs.clear();
		for (const auto &name : c.codecs)
			Add(name, name == "B" ? "BBBB" : "AAAAAA");
		Picture picture;
		// Starts as the opposite of what is expected, so the check fails if the load never sets
		// it.
		bool result = !c.result;
		EXPECT_EQ(LogOf([&] { result = qn::LoadPicture(picture, c.path, c.codec); }), c.log) << c.label;
		EXPECT_EQ(result, c.result) << c.label;
	}
	// A missing file: the first line, then only the file system's own message.
	Picture picture;
	const auto lines = LogOf([&] { EXPECT_FALSE(qn::LoadPicture(picture, "mem/none.bin")); });
	ASSERT_FALSE(lines.empty());
	EXPECT_EQ(lines[0], "debug: Load picture from 'mem/none.bin', codec '-'");
	// The message about codecs must not follow when the file could not be opened in the first
	// place.
	for (const auto &line : lines)
		EXPECT_EQ(line.find("Failed to load picture"), std::string::npos);
}

TEST_F(PictureCodecs, ProbingTriesCodecsInOrderEachFromTheStart) {
	WriteFile("mem/pic.bin", "CCCC");
	Add("A", "AAAAAA");
	Add("B", "BB");
	Add("C", "CCCC");
	Add("D", "CCCC");
	Picture picture;
	EXPECT_TRUE(qn::LoadPicture(picture, "mem/pic.bin"));
	// A and B have read from the file before they refuse it, yet B and C start at 0 again. D would
	// accept the file too but is not asked, because C came first.
	EXPECT_EQ(trace, (std::vector<std::string>{"load A at 0", "load B at 0", "load C at 0"}));
	EXPECT_EQ(picture.width, 3);
	EXPECT_EQ(picture.format, PictureFormat::Gray8);
}

TEST_F(PictureCodecs, ASuccessWithBytesThatDoNotFitCountsAsAFailure) {
	WriteFile("mem/pic.bin", "XXXX");
	Add("Broken", "XXXX")->broken = true;
	Picture picture;
	// The codec returned true, so the reason in brackets comes from the loader's own comparison of
	// byte count and size.
	EXPECT_EQ(LogOf([&] { EXPECT_FALSE(qn::LoadPicture(picture, "mem/pic.bin", "Broken")); }).back(),
		"error: Failed to load picture 'mem/pic.bin': codec 'Broken' refused it (its picture does not match its size)");
	EXPECT_EQ(picture.format, PictureFormat::None); // emptied, never left half made
	EXPECT_TRUE(picture.data.empty());
	// While probing, the next codec gets its turn.
	Add("Good", "XX");
	// No codec is named now. Broken is still first in the list and fails again, then Good finds
	// its "XX" at the start of "XXXX".
	EXPECT_TRUE(qn::LoadPicture(picture, "mem/pic.bin"));
	EXPECT_EQ(picture.format, PictureFormat::Gray8);
	EXPECT_EQ(picture.data.size(), 6u);
}

TEST_F(PictureCodecs, SaveNeedsAKnownCodec) {
	Add("A", "AAAA");
	Picture picture(5, 4, PictureFormat::RGBA32);
	bool result = true;
	EXPECT_EQ(LogOf([&] { result = qn::SavePicture(picture, "mem/out.bin", "B", "format: tga"); }),
		(std::vector<std::string>{"Save picture (5x4) to 'mem/out.bin', codec 'B'",
			"error: Unknown codec 'B' to save picture 'mem/out.bin'"}));
	EXPECT_FALSE(result);
	// The unknown codec is noticed before the target file is created.
	EXPECT_FALSE(fs.Exists("mem/out.bin"));

	EXPECT_EQ(LogOf([&] { result = qn::SavePicture(picture, "mem/out.bin", "A", "format: tga"); }),
		(std::vector<std::string>{"Save picture (5x4) to 'mem/out.bin', codec 'A'"}));
	EXPECT_TRUE(result);
	EXPECT_EQ(ReadFile("mem/out.bin"), "AAAA");
	// The parameter text reaches the codec unchanged; reading it is the codec's business.
	EXPECT_EQ(trace.back(), "save A 'format: tga'");
}

TEST_F(PictureCodecs, AFailedSaveLeavesTheFileAsItWas) {
	Add("A", "AAAA")->save_fails = true;
	WriteFile("mem/out.bin", "old bytes");
	Picture picture(5, 4, PictureFormat::RGBA32);
	EXPECT_FALSE(qn::SavePicture(picture, "mem/out.bin", "A"));
	EXPECT_EQ(trace.back(), "save A ''");
	// The codec wrote "AAAA" before it failed, so those bytes must not have gone straight into the
	// target.
	EXPECT_EQ(ReadFile("mem/out.bin"), "old bytes");
	EXPECT_FALSE(qn::SavePicture(picture, "mem/new.bin", "A"));
	// The driver lists names without the mount prefix. Neither new.bin nor any leftover helper
	// file may appear.
	EXPECT_EQ(memory->GetFileNames(), (std::vector<std::string>{"out.bin"}));
}

// The STB codec over the same memory files.
class StbCodec : public PictureCodecs {
protected:
	void SetUp() override {
		// The base has to run first: it points the process-wide list at the fixture's own, which
		// is where the STB codec must be registered.
		PictureCodecs::SetUp();
		ASSERT_TRUE(qn::RegisterStbPictureCodec());
	}
};

// Makes a picture in which red grows with x and green with y, so swapped axes, flipped rows or
// exchanged channels show up in a comparison. Alpha is one half where x + y is a multiple of 3 and
// full elsewhere, so a lost alpha channel shows as well.
Picture Gradient(uint16_t w, uint16_t h) {
	Picture picture(w, h, PictureFormat::RGBA32);
	for (uint16_t y = 0; y < h; ++y)
		for (uint16_t x = 0; x < w; ++x)
			picture.PutPixel(x, y, {x / float(w), y / float(h), 0.5f, (x + y) % 3 ? 1.0f : 0.5f});
	return picture;
}

TEST_F(StbCodec, PngRoundTripThroughTga) {
	const Picture original = Gradient(17, 9);
	ASSERT_TRUE(qn::SavePicture(original, "mem/a.png", "STB"));
	// A PNG file starts with the byte 0x89, so its three letters are at positions 1 to 3.
	EXPECT_EQ(ReadFile("mem/a.png").substr(1, 3), "PNG");

	Picture loaded;
	ASSERT_TRUE(qn::LoadPicture(loaded, "mem/a.png"));
	EXPECT_EQ(loaded.format, PictureFormat::RGBA32);
	// PNG and TGA are both lossless here, which is why the comparisons in this test can be exact.
	EXPECT_TRUE(loaded.Compare(original, 0));

	ASSERT_TRUE(qn::SavePicture(loaded, "mem/a.tga", "STB", "format: tga"));
	const std::string tga = ReadFile("mem/a.tga");
	// A TGA header is 18 bytes long, so a longer file has pixel data, and reading byte 2 below is
	// within bounds.
	ASSERT_GT(tga.size(), 18u);
	EXPECT_TRUE(tga[2] == 2 || tga[2] == 10) << int(tga[2]); // true-colour, plain or run-length
	Picture reloaded;
	ASSERT_TRUE(qn::LoadPicture(reloaded, "mem/a.tga"));
	EXPECT_TRUE(reloaded.Compare(original, 0));
}

// Saves with different parameter texts. Case and spaces around names and values do not matter, and
// an unknown setting such as "colour" is passed over. An unknown or blank format, or a line
// without a colon, makes the save fail.
TEST_F(StbCodec, SaveParameters) {
	const Picture picture = Gradient(8, 8);
	struct Case {
		const char *parameters;
		bool result;
		std::string magic; // the first bytes of the file written
	} cases[] = {
		{"", true, "\x89PNG"},
		{"format: png", true, "\x89PNG"},
		{"format: bmp", true, "BM"},
		{"format: jpg", true, "\xFF\xD8"},
		{"format:JPEG", true, "\xFF\xD8"},
		{"  format :  TGA  ", true, std::string("\0\0", 2)},
		{"quality: 5\nformat: bmp", true, "BM"},
		{"colour: blue", true, "\x89PNG"},
		{"format: gif", false, ""},
		{"format: ", false, ""},
		{"format tga", false, ""},
	};
	for (const auto &c : cases) {
		// Removes the previous case's output so that its bytes cannot be taken for this one's. The
		// name has no extension, which leaves the choice of format to the parameters, with PNG as
		// the default.
		fs.Delete("mem/out");
		memory->Delete("out");
		EXPECT_EQ(qn::SavePicture(picture, "mem/out", "STB", c.parameters), c.result) << c.parameters;
		if (c.result) {
			// The expected TGA start is two zero bytes, built with an explicit length; from a
			// plain literal it would be an empty string, which matches any file.
			EXPECT_EQ(ReadFile("mem/out").substr(0, c.magic.size()), c.magic) << c.parameters;
		}
	}
	// Every saved file loads back as the same size.
	for (const char *parameters : {"format: png", "format: bmp", "format: jpg", "format: tga"}) {
		ASSERT_TRUE(qn::SavePicture(picture, "mem/out", "STB", parameters));
		Picture loaded;
		// JPEG does not keep pixels exactly, so only the size is compared.
		ASSERT_TRUE(qn::LoadPicture(loaded, "mem/out", "STB")) << parameters;
		EXPECT_EQ(loaded.width, 8);
		EXPECT_EQ(loaded.height, 8);
	}
}

// What kind of file the bytes are, by their first bytes.
std::string KindOf(const std::string &bytes) {
	if (bytes.rfind("\x89PNG", 0) == 0)
		return "png";
	if (bytes.rfind("BM", 0) == 0)
		return "bmp";
	if (bytes.rfind("\xFF\xD8\xFF", 0) == 0)
		return "jpg";
	// TGA has no signature, so it is tested last and by its header fields: no identification text,
	// no colour map, and image type 2 or 10. The size test comes first and guards the indexing.
	if (bytes.size() > 18 && bytes[0] == 0 && bytes[1] == 0 && (bytes[2] == 2 || bytes[2] == 10))
		return "tga";
	return "unknown";
}

// Pairs file names with parameters to show which one decides. A format setting beats the
// extension, and a setting without a format leaves the extension in charge. Upper case counts as
// lower case, and an unknown or absent extension gives PNG.
TEST_F(StbCodec, WithoutAFormatSettingTheNameChoosesTheFormat) {
	const Picture picture = Gradient(8, 8);
	struct Case {
		const char *path, *parameters, *kind;
	} cases[] = {
		{"mem/a.tga", "", "tga"},
		{"mem/a.bmp", "", "bmp"},
		{"mem/a.jpg", "", "jpg"},
		{"mem/a.jpeg", "", "jpg"},
		{"mem/B.TGA", "", "tga"},
		{"mem/a.bmp", "quality: 5", "bmp"},
		{"mem/a.png", "", "png"},
		{"mem/a.gif", "", "png"},
		{"mem/noextension", "", "png"},
		{"mem/a.tga", "format: png", "png"},
		{"mem/a.png", "format: bmp", "bmp"},
	};
	for (const auto &c : cases) {
		ASSERT_TRUE(qn::SavePicture(picture, c.path, "STB", c.parameters)) << c.path << " " << c.parameters;
		EXPECT_EQ(KindOf(ReadFile(c.path)), c.kind) << c.path << " " << c.parameters;
		Picture loaded;
		ASSERT_TRUE(qn::LoadPicture(loaded, c.path)) << c.path;
		EXPECT_EQ(loaded.width, 8);
		EXPECT_EQ(loaded.height, 8);
	}
	// A codec called on a file of its own goes by that file's name too.
	qn::StbPictureCodec codec;
	for (const char *name : {"direct.bmp", "direct.tga", "direct.png"}) {
		{
			// The handle lives only inside this block, so the file is closed and complete before
			// it is read back below.
			auto file = memory->Open(name, qn::FileMode::Write);
			ASSERT_TRUE(file);
			ASSERT_TRUE(codec.Save(*file, picture, ""));
		}
		// The three names were picked so that the extension equals the word KindOf returns; "jpeg"
		// would not, as KindOf says "jpg".
		EXPECT_EQ(KindOf(ReadFile(std::string("mem/") + name)), qn::GetFileExtension(name)) << name;
	}
	TempFolder folder;
	auto disk = std::make_shared<qn::StdFileDriver>(folder.path);
	{
		auto file = disk->Open("direct.bmp", qn::FileMode::Write);
		ASSERT_TRUE(file);
		ASSERT_TRUE(codec.Save(*file, picture, ""));
	}
	std::vector<char> written;
	// This driver is not mounted in the fixture's file system, so the file is read back through
	// the driver itself.
	ASSERT_TRUE(qn::DriverFileToData(*disk, "direct.bmp", written));
	EXPECT_EQ(KindOf(std::string(written.begin(), written.end())), "bmp");
}

TEST_F(StbCodec, ARefusedSaveLeavesTheFileOnDiskAsItWas) {
	TempFolder folder;
	ASSERT_TRUE(fs.MountPrefix(std::make_shared<qn::StdFileDriver>(folder.path), "disk/"));
	const Picture picture = Gradient(64, 64);
	ASSERT_TRUE(qn::SavePicture(picture, "disk/x.tga", "STB", "format: tga"));
	// Kept as the reference: after each refused save the file must hold exactly these bytes.
	const std::string before = ReadFile("disk/x.tga");
	ASSERT_EQ(KindOf(before), "tga");
	struct Case {
		const char *label;
		Picture picture;
		const char *parameters;
	} cases[] = {
		{"a setting without its colon", picture, "tga"},
		{"an unknown format", picture, "format: gif"},
		{"a picture of no writable format", Picture(4, 4, PictureFormat::Gray16), ""},
		{"an empty picture", Picture(), "format: tga"},
	};
	for (const auto &c : cases) {
		EXPECT_FALSE(qn::SavePicture(c.picture, "disk/x.tga", "STB", c.parameters)) << c.label;
		const std::string after = ReadFile("disk/x.tga");
		EXPECT_TRUE(after == before) << c.label << ": " << after.size() << " bytes, were " << before.size();
		// The same refusal with a target that does not exist yet, which must not bring one into
		// being.
		EXPECT_FALSE(qn::SavePicture(c.picture, "disk/new.tga", "STB", c.parameters)) << c.label;
	}
	// Nothing was made beside it, not even a temporary file.
	std::vector<std::string> names;
	// Lists the folder straight from the disk, so a forgotten temporary file would be seen as
	// well.
	for (const auto &entry : std::filesystem::directory_iterator(folder.path))
		names.push_back(entry.path().filename().string());
	EXPECT_EQ(names, (std::vector<std::string>{"x.tga"}));
}

// What stb_image itself says of bytes it cannot decode; `otherwise` when it says nothing (a PNG
// that ends early is refused with an empty reason).
std::string StbReason(const std::string &bytes, const std::string &otherwise = {}) {
	int width = 0, height = 0, components = 0;
	stbi_uc *pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc *>(bytes.data()), int(bytes.size()), &width,
		&height, &components, 0);
	EXPECT_EQ(pixels, nullptr);
	// Freeing null does nothing; the call matters only if the bytes were decoded after all.
	stbi_image_free(pixels);
	const char *reason = stbi_failure_reason();
	return reason && *reason ? reason : otherwise;
}

TEST_F(StbCodec, LoadErrorsSayWhatIsWrong) {
	// Four rows of 16 bytes, which is four RGBA pixels of 8 bits per channel in a row.
	const std::string png = MakePng(4, 4, 8, 6, std::vector<std::string>(4, std::string(16, '\x40')));
	const std::string text = "just some text, not an image";
	struct Case {
		const char *label, *path, *codec;
		std::string bytes, reason;
	} cases[] = {
		{"text named .png", "mem/text.png", "", text, StbReason(text)},
		{"text, codec named", "mem/text.png", "STB", text, StbReason(text)},
		{"png cut short", "mem/cut.png", "", png.substr(0, png.size() / 2),
			StbReason(png.substr(0, png.size() / 2), "the pixel data is damaged or cut short")},
		{"header beyond the limits", "mem/wide.png", "", MakePng(70000, 1, 8, 6, {std::string(16, '\x7F')}),
			"a picture of 70000x1 pixels is beyond the limits"},
	};
	for (const auto &c : cases) {
		WriteFile(c.path, c.bytes);
		Picture picture;
		const auto lines = LogOf([&] { EXPECT_FALSE(qn::LoadPicture(picture, c.path, c.codec)) << c.label; });
		ASSERT_FALSE(lines.empty()) << c.label;
		const std::string start = std::string("error: Failed to load picture '") + c.path + "': ";
		// An empty codec name takes the probing wording and a given one the refusal wording, so
		// both forms of the error line are covered with the same reasons.
		EXPECT_EQ(lines.back(), start + (*c.codec ? "codec 'STB' refused it (" : "no codec accepted it, tried 'STB' (") +
				c.reason + ")")
			<< c.label;
	}
}

TEST_F(StbCodec, SavesOtherFormatsThroughTheirEightBitForm) {
	// The vector is a temporary that is gone after this statement, so the picture needs its own
	// copy of the bytes.
	Picture bgr(2, 1, PictureFormat::BGR24, std::vector<uint8_t>{1, 2, 3, 4, 5, 6}.data());
	ASSERT_TRUE(qn::SavePicture(bgr, "mem/bgr.png", "STB"));
	Picture loaded;
	ASSERT_TRUE(qn::LoadPicture(loaded, "mem/bgr.png"));
	// Blue, green, red 1, 2, 3 comes back as red, green, blue 3, 2, 1, with the full alpha of 255
	// added.
	EXPECT_EQ(loaded.data, (std::vector<uint8_t>{3, 2, 1, 255, 6, 5, 4, 255}));

	// These formats are refused, not converted with a loss of precision.
	for (PictureFormat format : {PictureFormat::Gray16, PictureFormat::Gray32F, PictureFormat::RGB96F})
		EXPECT_FALSE(qn::SavePicture(Picture(2, 2, format), "mem/x.png", "STB")) << FormatName(format);
	EXPECT_FALSE(qn::SavePicture(Picture(), "mem/x.png", "STB"));
}

TEST_F(StbCodec, LoadsIntoTheNearestFormat) {
	// The byte strings contain zeros, so they are built with explicit lengths; a plain literal
	// would end at its first zero.
	struct Case {
		const char *label;
		std::string file;
		PictureFormat format;
		// The expected pixels in memory. The 16-bit PNG stores the high byte first, so 0x12 0x34
		// becomes 0x1234. An HDR pixel is each mantissa times 2 to the power (exponent - 136):
		// with exponent 129 that is 128 / 128 = 1.0, 64 / 128 = 0.5 and 32 / 128 = 0.25, while
		// exponent 0 means black.
		std::vector<uint8_t> bytes;
	} cases[] = {
		{"gray png", MakePng(2, 1, 8, 0, {std::string("\x10\xF0", 2)}), PictureFormat::Gray8, {0x10, 0xF0}},
		{"gray alpha png", MakePng(1, 1, 8, 4, {std::string("\x10\x80", 2)}), PictureFormat::RGBA32, {0x10, 0x10, 0x10, 0x80}},
		// Gray with a transparent value (tRNS): the header says one channel, the pixels have two.
		{"gray png with a transparent value", MakePng(2, 1, 8, 0, {std::string("\x10\xF0", 2)}, {{"tRNS", std::string("\x00\x10", 2)}}),
			PictureFormat::RGBA32, {0x10, 0x10, 0x10, 0x00, 0xF0, 0xF0, 0xF0, 0xFF}},
		{"rgb png", MakePng(1, 1, 8, 2, {std::string("\x01\x02\x03", 3)}), PictureFormat::RGBA32, {1, 2, 3, 255}},
		{"16-bit png", MakePng(1, 1, 16, 2, {std::string("\x12\x34\x56\x78\x9A\xBC", 6)}), PictureFormat::RGBA64,
			BytesOf<uint16_t>({0x1234, 0x5678, 0x9ABC, 0xFFFF})},
		// One red pixel: a two-colour palette and the LZW codes clear, 0, end.
		{"gif", std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
				"\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b", 35),
			PictureFormat::RGBA32, {255, 0, 0, 255}},
		// An uncompressed 1 x 1 RGB composite: the three channel planes follow the header.
		{"psd", std::string("8BPS\x00\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x01\x00\x00\x00\x01"
				"\x00\x08\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0a\x14\x1e", 43),
			PictureFormat::RGBA32, {10, 20, 30, 255}},
		{"hdr", MakeHdr({128, 64, 32, 129, 0, 0, 0, 0}, 2), PictureFormat::RGBA128F,
			BytesOf<float>({1.0f, 0.5f, 0.25f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f})},
	};
	for (const auto &c : cases) {
		// A name without an extension, so the format can only be found from the content.
		WriteFile("mem/in", c.file);
		Picture picture;
		ASSERT_TRUE(qn::LoadPicture(picture, "mem/in")) << c.label;
		EXPECT_EQ(picture.format, c.format) << c.label;
		EXPECT_EQ(picture.data, c.bytes) << c.label;
	}
}

TEST_F(StbCodec, RefusesHeadersBeyondThePictureLimits) {
	struct Case {
		// 70000 and 65536 need more than 16 bits; cut down to 16 they would turn into 4464 and 0.
		// A width of zero is refused as well.
		uint32_t width, height;
	} cases[] = {{100000, 100000}, {70000, 1}, {1, 65536}, {0, 5}};
	for (const auto &c : cases) {
		WriteFile("mem/big.png", MakePng(c.width, c.height, 8, 6, {std::string(16, '\x7F')}));
		Picture picture(1, 1, PictureFormat::Gray8);
		EXPECT_FALSE(qn::LoadPicture(picture, "mem/big.png")) << c.width << "x" << c.height;
	}
	// A 22-byte TGA whose header promises 65535 x 4096 pixels (just under 1 GiB): no file that
	// small holds so many, so the header is not believed and nothing of that size is allocated.
	{
		std::string tga(18, '\0');
		tga[2] = 2; // uncompressed true colour
		// Sizes are stored low byte first: 0xFF 0xFF is 65535, and 0x00 0x10 is 0x1000, or 4096.
		// Both fit in 16 bits, so a limit on the sides alone would let this header through.
		tga[12] = '\xFF';
		tga[13] = '\xFF';
		tga[15] = 0x10; // height 4096
		// 32 bits per pixel make 65535 x 4096 x 4 = 1073725440 bytes, 16384 short of 1 GiB.
		tga[16] = 32;
		tga[17] = 8;
		// The four bytes after the header are the data of a single pixel.
		WriteFile("mem/huge.tga", tga + "\x01\x02\x03\x04");
		Picture picture(1, 1, PictureFormat::Gray8);
		EXPECT_FALSE(qn::LoadPicture(picture, "mem/huge.tga"));
	}
	// Bytes that are no picture at all, and a PNG cut short.
	WriteFile("mem/junk", "just some text, not an image");
	Picture picture;
	EXPECT_FALSE(qn::LoadPicture(picture, "mem/junk"));
	const std::string png = MakePng(4, 4, 8, 6, std::vector<std::string>(4, std::string(16, '\x40')));
	WriteFile("mem/cut.png", png.substr(0, png.size() / 2));
	EXPECT_FALSE(qn::LoadPicture(picture, "mem/cut.png"));
}

} // namespace
