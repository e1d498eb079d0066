#pragma once

// Helpers for the file system tests: a temporary folder, zips written with minizip, and the
// log lines written while a piece of code runs.

#include "foundation/log.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zip.h>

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
// central header (CRC 16, compressed size 20, uncompressed size 24).
inline void PatchEntry(std::string &zip, const std::string &name, size_t central_field, uint32_t value) {
	for (size_t at = 0; at + 46 <= zip.size(); ++at) {
		if (Get32(zip, at) != 0x02014b50)
			continue;
		const size_t name_length = uint8_t(zip[at + 28]) | uint8_t(zip[at + 29]) << 8;
		if (zip.compare(at + 46, name_length, name) != 0)
			continue;
		Put32(zip, at + central_field, value);
		const size_t local = Get32(zip, at + 42);
		Put32(zip, local + central_field - 2, value);
		return;
	}
	ADD_FAILURE() << "entry not found: " << name;
}

// Everything logged while fn runs (all levels shown).
inline std::string CaptureLog(const std::function<void()> &fn) {
	qn::set_log_level(0xFFFF);
	testing::internal::CaptureStdout();
	fn();
	qn::flush_log();
	std::string text = testing::internal::GetCapturedStdout();
	qn::set_log_level(6);
	return text;
}

inline int CountOf(const std::string &text, const std::string &part) {
	int n = 0;
	for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
		++n;
	return n;
}

} // namespace qn_test
