/*
 * Provides driver-independent file helpers: whole-file reads and writes, existence checks, a SHA-1
 * content hash, and a handle that exposes a window of another handle. The helpers go through the
 * driver's Open and the handle it returns, and FileHash builds on DriverFileToData. A segment
 * keeps its own position and borrows the parent's for each transfer, under the parent's lock,
 * putting it back afterwards. Sizes and positions are 32-bit, so sums are made in 64 bits and
 * checked before they are narrowed.
 */
#include "platform/file_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qn {

namespace {

// SHA-1 of a byte block as 40 lowercase hexadecimal digits.
std::string sha1_text(const char *data, size_t size) {
	uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
	auto rotl = [](uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
	auto block = [&](const unsigned char *p) {
		uint32_t w[80];
		// SHA-1 reads its words high byte first, whatever the machine's byte order.
		for (int i = 0; i < 16; ++i)
			w[i] = uint32_t(p[i * 4]) << 24 | uint32_t(p[i * 4 + 1]) << 16 | uint32_t(p[i * 4 + 2]) << 8 | p[i * 4 + 3];
		for (int i = 16; i < 80; ++i)
			w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
		uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
		for (int i = 0; i < 80; ++i) {
			uint32_t f, k;
			if (i < 20) {
				f = (b & c) | (~b & d);
				k = 0x5A827999u;
			} else if (i < 40) {
				f = b ^ c ^ d;
				k = 0x6ED9EBA1u;
			} else if (i < 60) {
				f = (b & c) | (b & d) | (c & d);
				k = 0x8F1BBCDCu;
			} else {
				f = b ^ c ^ d;
				k = 0xCA62C1D6u;
			}
			const uint32_t t = rotl(a, 5) + f + e + k + w[i];
			e = d;
			d = c;
			c = rotl(b, 30);
			b = a;
			a = t;
		}
		// Added to the old state, not stored over it: each block's result depends on the blocks
		// before it, so they must run in order.
		h[0] += a;
		h[1] += b;
		h[2] += c;
		h[3] += d;
		h[4] += e;
	};
	const auto *bytes = reinterpret_cast<const unsigned char *>(data);
	size_t full = size / 64;
	for (size_t i = 0; i < full; ++i)
		block(bytes + i * 64);
	unsigned char tail[128] = {};
	const size_t rest = size % 64;
	// Skipped for 0 bytes, when `data` may be null.
	if (rest)
		std::memcpy(tail, bytes + full * 64, rest);
	tail[rest] = 0x80;
	// The 0x80 byte and the 8-byte length must fit behind the rest. With 55 bytes left they end
	// exactly at 64; with 56 a second block is needed.
	const size_t tail_size = rest < 56 ? 64 : 128;
	const uint64_t bits = uint64_t(size) * 8;
	for (int i = 0; i < 8; ++i)
		tail[tail_size - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
	block(tail);
	if (tail_size == 128)
		block(tail + 64);
	// Each snprintf also writes a zero, which the next one overwrites; the last lands at index 40.
	char text[41];
	for (int i = 0; i < 5; ++i)
		std::snprintf(text + i * 8, 9, "%08x", h[i]);
	return std::string(text, 40);
}

} // namespace

// Loads the whole file into memory. An empty string means that it could not be opened or fully
// read.
std::string FileDriver::FileHash(const std::string &path) {
	std::vector<char> data;
	if (!DriverFileToData(*this, path, data))
		return {};
	return sha1_text(data.data(), data.size());
}

std::vector<DirEntry> FileDriver::GetDirectoryEntries(const std::string &, const std::string &, int32_t) { return {}; }

// With this answer DriverExists depends on the file opening alone.
bool FileDriver::IsDir(const std::string &) { return false; }

// The window is taken as given, without a check against the parent's size. Positions count from
// its start.
FileHandleSegment::FileHandleSegment(FileHandle *parent_handle, int32_t window_offset, int32_t window_size)
	: FileHandle(nullptr), parent(parent_handle), offset(window_offset), size(window_size) {}

int32_t FileHandleSegment::GetSize() { return size; }

bool FileHandleSegment::IsEOF() { return position >= size; }

int32_t FileHandleSegment::Tell() { return position; }

int32_t FileHandleSegment::Seek(int32_t seek_offset, SeekOrigin origin) {
	int64_t target = position;
	switch (origin) {
	case SeekSet: target = seek_offset; break;
	case SeekCurrent: target = int64_t(position) + seek_offset; break;
	case SeekEnd: target = int64_t(size) + seek_offset; break;
	default: break;
	}
	// The end itself is a valid position. Anything outside rewinds to 0 as well as failing: at 90
	// of 100, moving 20 on gives 110, so the position becomes 0.
	if (target < 0 || target > size) {
		position = 0;
		return -1;
	}
	position = static_cast<int32_t>(target);
	return 0;
}

// Clips the request to the window: with offset 1000, size 100 and position 90, a request for 50
// seeks the parent to 1090 and reads 10.
int32_t FileHandleSegment::Read(void *buffer, int32_t count) {
	if (!parent || count <= 0 || position < 0 || position >= size)
		return 0;
	const int64_t start = int64_t(offset) + position;
	if (start > INT32_MAX)
		return 0;
	// Keeps the parent's position from being moved by others who take this lock between the seek
	// and the restore.
	std::lock_guard guard(parent->lock);
	const int32_t saved = parent->Tell();
	int32_t done = 0;
	if (parent->Seek(static_cast<int32_t>(start), SeekSet) == 0) {
		// A negative result counts as 0, so an error does not move the position back.
		done = std::max(0, parent->Read(buffer, std::min(count, size - position)));
		position += done;
	}
	parent->Seek(saved, SeekSet);
	return done;
}

// Mirrors Read. It cannot grow the window: at its end nothing is written and 0 is returned.
int32_t FileHandleSegment::Write(const void *data, int32_t count) {
	if (!parent || count <= 0 || position < 0 || position >= size)
		return 0;
	const int64_t start = int64_t(offset) + position;
	if (start > INT32_MAX)
		return 0;
	std::lock_guard guard(parent->lock);
	const int32_t saved = parent->Tell();
	int32_t done = 0;
	if (parent->Seek(static_cast<int32_t>(start), SeekSet) == 0) {
		done = std::max(0, parent->Write(data, std::min(count, size - position)));
		position += done;
	}
	parent->Seek(saved, SeekSet);
	return done;
}

// Tests by opening for reading, so a file that exists but cannot be opened counts as missing.
bool DriverFileExists(FileDriver &driver, const std::string &path) {
	return driver.Open(path, FileMode::Read) != nullptr;
}

bool DriverExists(FileDriver &driver, const std::string &path) {
	return DriverFileExists(driver, path) || driver.IsDir(path);
}

// If the open fails `data` is unchanged; after a short read it has the full size although the
// result is false.
bool DriverFileToData(FileDriver &driver, const std::string &path, std::vector<char> &data) {
	auto handle = driver.Open(path, FileMode::Read);
	if (!handle)
		return false;
	const int32_t size = std::max(0, handle->GetSize());
	data.resize(size);
	return handle->Read(data.data(), size) == size;
}

bool DriverDataToFile(FileDriver &driver, const std::string &path, const std::vector<char> &data) {
	// Checked before the open, so data that is too large leaves an existing file alone.
	if (data.size() > size_t(INT32_MAX))
		return false;
	auto handle = driver.Open(path, FileMode::Write);
	if (!handle)
		return false;
	const auto size = static_cast<int32_t>(data.size());
	return handle->Write(data.data(), size) == size;
}

std::string DriverFileToString(FileDriver &driver, const std::string &path) {
	auto handle = driver.Open(path, FileMode::Read);
	if (!handle)
		return {};
	const int32_t size = std::max(0, handle->GetSize());
	// The extra zero byte is part of the string's size: a file of 3 bytes gives a size of 4.
	std::string text(size_t(size) + 1, '\0');
	handle->Read(text.data(), size);
	return text;
}

} // namespace qn
