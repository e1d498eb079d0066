#pragma once

// Helpers for the file system tests: a temporary folder, zips written with minizip, and the
// log lines written while a piece of code runs (every level shown).

#include "tests/support/log_capture.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <cstdlib>
#include <zip.h>
#include <zlib.h>

namespace qn_test {

class TempDir {
public:
	TempDir() {
		std::string pattern = (std::filesystem::temp_directory_path() / "qn_fs_XXXXXX").string();
		path = mkdtemp(pattern.data()) ? pattern : std::string();
	}
	~TempDir() {
		std::error_code ignored;
		if (!path.empty())
			std::filesystem::remove_all(path, ignored);
	}
	std::string operator/(const std::string &name) const { return path + "/" + name; }

	std::string path;
};

inline void WriteNative(const std::string &path, const std::string &bytes) {
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadNative(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ZipEntry {
	std::string name;
	std::string data;
	bool deflate = true;
};

// Writes a zip archive with minizip; returns its bytes.
inline std::string MakeZip(const std::string &path, const std::vector<ZipEntry> &entries) {
	zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
	EXPECT_NE(zf, nullptr);
	if (!zf)
		return {};
	for (const auto &e : entries) {
		zip_fileinfo info{};
		EXPECT_EQ(zipOpenNewFileInZip(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
					  e.deflate ? Z_DEFLATED : 0, e.deflate ? Z_BEST_COMPRESSION : 0),
			ZIP_OK);
		EXPECT_EQ(zipWriteInFileInZip(zf, e.data.data(), unsigned(e.data.size())), ZIP_OK);
		EXPECT_EQ(zipCloseFileInZip(zf), ZIP_OK);
	}
	EXPECT_EQ(zipClose(zf, nullptr), ZIP_OK);
	return ReadNative(path);
}

inline uint32_t Get32(const std::string &b, size_t at) {
	return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
		uint32_t(uint8_t(b[at + 3])) << 24;
}

inline void Put32(std::string &b, size_t at, uint32_t v) {
	for (int i = 0; i < 4; ++i)
		b[at + i] = char(v >> (8 * i));
}

// Changes a field of the entry's local and central headers: field offsets are those of the
// central header (method 10 with width 2, CRC 16, compressed size 20, uncompressed size 24).
inline void PatchEntry(std::string &zip, const std::string &name, size_t central_field, uint32_t value, int width = 4) {
	for (size_t at = 0; at + 46 <= zip.size(); ++at) {
		if (Get32(zip, at) != 0x02014b50)
			continue;
		const size_t name_length = uint8_t(zip[at + 28]) | uint8_t(zip[at + 29]) << 8;
		if (zip.compare(at + 46, name_length, name) != 0)
			continue;
		const size_t local = Get32(zip, at + 42);
		for (int i = 0; i < width; ++i) {
			zip[at + central_field + i] = char(value >> (8 * i));
			zip[local + central_field - 2 + i] = char(value >> (8 * i));
		}
		return;
	}
	ADD_FAILURE() << "entry not found: " << name;
}

inline void PutLittle(std::string &b, uint64_t v, int bytes) {
	for (int i = 0; i < bytes; ++i)
		b += char(v >> (8 * i));
}

// An archive as streaming writers make it: every size and offset of every entry is in its
// ZIP64 field, the 32-bit fields hold only placeholders, and the directory's end is given by
// the ZIP64 end records.
inline std::string MakeZip64(const std::vector<ZipEntry> &entries) {
	std::string out, directory;
	for (const auto &e : entries) {
		std::string data = e.data;
		if (e.deflate) {
			z_stream z{};
			EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
			data.assign(deflateBound(&z, uLong(e.data.size())), '\0');
			z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(e.data.data()));
			z.avail_in = uInt(e.data.size());
			z.next_out = reinterpret_cast<Bytef *>(data.data());
			z.avail_out = uInt(data.size());
			EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
			data.resize(z.total_out);
			deflateEnd(&z);
		}
		const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(e.data.data()), uInt(e.data.size())));
		const uint64_t offset = out.size();
		const int method = e.deflate ? 8 : 0;
		// Local header: sizes in the ZIP64 field.
		PutLittle(out, 0x04034b50, 4);
		PutLittle(out, 45, 2);
		PutLittle(out, 0, 2);
		PutLittle(out, method, 2);
		PutLittle(out, 0, 2);
		PutLittle(out, 0x21, 2);
		PutLittle(out, crc, 4);
		PutLittle(out, 0xFFFFFFFFu, 4);
		PutLittle(out, 0xFFFFFFFFu, 4);
		PutLittle(out, e.name.size(), 2);
		PutLittle(out, 20, 2);
		out += e.name;
		PutLittle(out, 1, 2);
		PutLittle(out, 16, 2);
		PutLittle(out, e.data.size(), 8);
		PutLittle(out, data.size(), 8);
		out += data;
		// Central record: sizes and the header offset in the ZIP64 field.
		PutLittle(directory, 0x02014b50, 4);
		PutLittle(directory, 45, 2);
		PutLittle(directory, 45, 2);
		PutLittle(directory, 0, 2);
		PutLittle(directory, method, 2);
		PutLittle(directory, 0, 2);
		PutLittle(directory, 0x21, 2);
		PutLittle(directory, crc, 4);
		PutLittle(directory, 0xFFFFFFFFu, 4);
		PutLittle(directory, 0xFFFFFFFFu, 4);
		PutLittle(directory, e.name.size(), 2);
		PutLittle(directory, 28, 2);
		PutLittle(directory, 0, 2);
		PutLittle(directory, 0, 2);
		PutLittle(directory, 0, 2);
		PutLittle(directory, 0, 4);
		PutLittle(directory, 0xFFFFFFFFu, 4);
		directory += e.name;
		PutLittle(directory, 1, 2);
		PutLittle(directory, 24, 2);
		PutLittle(directory, e.data.size(), 8);
		PutLittle(directory, data.size(), 8);
		PutLittle(directory, offset, 8);
	}
	const uint64_t directory_offset = out.size();
	out += directory;
	const uint64_t end64 = out.size();
	PutLittle(out, 0x06064b50, 4);
	PutLittle(out, 44, 8);
	PutLittle(out, 45, 2);
	PutLittle(out, 45, 2);
	PutLittle(out, 0, 4);
	PutLittle(out, 0, 4);
	PutLittle(out, entries.size(), 8);
	PutLittle(out, entries.size(), 8);
	PutLittle(out, directory.size(), 8);
	PutLittle(out, directory_offset, 8);
	PutLittle(out, 0x07064b50, 4);
	PutLittle(out, 0, 4);
	PutLittle(out, end64, 8);
	PutLittle(out, 1, 4);
	PutLittle(out, 0x06054b50, 4);
	PutLittle(out, 0, 2);
	PutLittle(out, 0, 2);
	PutLittle(out, 0xFFFF, 2);
	PutLittle(out, 0xFFFF, 2);
	PutLittle(out, 0xFFFFFFFFu, 4);
	PutLittle(out, 0xFFFFFFFFu, 4);
	PutLittle(out, 0, 2);
	return out;
}

// Runs the zip tool in a folder (its files are written first); the archive's bytes, empty
// when the tool fails.
inline std::string RunZipTool(const std::string &folder, const std::vector<ZipEntry> &files, const std::string &options,
	const std::string &archive) {
	for (const auto &f : files) {
		std::filesystem::create_directories(std::filesystem::path(folder + "/" + f.name).parent_path());
		WriteNative(folder + "/" + f.name, f.data);
	}
	std::string command = "cd '" + folder + "' && zip -q " + options + " '" + archive + "'";
	for (const auto &f : files)
		command += " '" + f.name + "'";
	if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
		return {};
	return ReadNative(folder + "/" + archive);
}

// Everything logged while fn runs (all levels shown).
inline std::string CaptureLog(const std::function<void()> &fn) { return capture_log(kEveryLogLevel, fn); }

inline int CountOf(const std::string &text, const std::string &part) {
	int n = 0;
	for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
		++n;
	return n;
}

} // namespace qn_test
