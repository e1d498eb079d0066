/*
 * Supplies fallback behaviour for file drivers, a handle that exposes a window of another handle,
 * and whole-file helpers built on a driver's open call. Window reads and writes share one routine
 * that borrows the parent's position under its lock, while the window keeps its own position.
 * Saving a vector goes through the driver's whole-file save, and hashing first loads the whole
 * file into memory.
 */
#include "files/file_driver.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/sha1.h"

#include <algorithm>

namespace qn {

std::string FileDriver::FileHash(const std::string &path) {
	std::vector<char> data;
	// A failed or short read gives an empty string, not the hash of partial data.
	if (!DriverFileToData(*this, path, data))
		return {};
	return sha1(data);
}

std::vector<DirEntry> FileDriver::GetDirectoryEntries(const std::string &, const std::string &, int32_t) { return {}; }

bool FileDriver::IsDir(const std::string &) { return false; }

FileDriver::SaveOutcome FileDriver::SaveWholeFile(const std::string &path, const void *data, int32_t size) {
	if (size < 0)
		return SaveOutcome::Failed;
	// Failure to open has its own outcome, so callers can tell it from a write that broke off.
	auto handle = Open(path, FileMode::Write);
	if (!handle)
		return SaveOutcome::NotOpened;
	if (handle->Write(data, size) != size) {
		error(format("Failed to save '%1'").arg(path));
		return SaveOutcome::Failed;
	}
	return SaveOutcome::Saved;
}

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
	// The end itself is a valid position. With size 100, SeekEnd and -10 give 90, whereas SeekEnd
	// and 1 give 101, which fails and rewinds the window to 0.
	if (target < 0 || target > size) {
		position = 0;
		return -1;
	}
	position = static_cast<int32_t>(target);
	return 0;
}

// One step on the parent: under its lock, at the window's position, then back to where the
// parent was, so that other users of the parent never see it moved.
template <typename Step>
int32_t FileHandleSegment::Transfer(int32_t count, Step step) {
	if (!parent || count <= 0 || position < 0 || position >= size)
		return 0;
	// Added in 64 bits, since offset plus position may exceed what the parent's 32-bit Seek
	// accepts.
	const int64_t start = int64_t(offset) + position;
	if (start > INT32_MAX)
		return 0;
	std::lock_guard guard(parent->lock);
	const int32_t saved = parent->Tell();
	int32_t done = 0;
	if (parent->Seek(static_cast<int32_t>(start), SeekSet) == 0) {
		// With size 100 and position 90, a request for 20 is cut to 10. A negative result counts
		// as 0, so an error never moves the position back.
		done = std::max(0, step(std::min(count, size - position)));
		position += done;
	}
	parent->Seek(saved, SeekSet);
	return done;
}

int32_t FileHandleSegment::Read(void *buffer, int32_t count) {
	return Transfer(count, [&](int32_t n) { return parent->Read(buffer, n); });
}

// Writes at most up to the window's end, so nothing outside the window changes.
int32_t FileHandleSegment::Write(const void *data, int32_t count) {
	return Transfer(count, [&](int32_t n) { return parent->Write(data, n); });
}

bool DriverFileExists(FileDriver &driver, const std::string &path) {
	return driver.Open(path, FileMode::Read) != nullptr;
}

bool DriverExists(FileDriver &driver, const std::string &path) {
	return DriverFileExists(driver, path) || driver.IsDir(path);
}

bool DriverFileToData(FileDriver &driver, const std::string &path, std::vector<char> &data) {
	auto handle = driver.Open(path, FileMode::Read);
	if (!handle)
		return false;
	const int32_t size = std::max(0, handle->GetSize());
	// Replaces the caller's contents even if the read then falls short; a failed open leaves them
	// untouched.
	data.resize(size);
	return handle->Read(data.data(), size) == size;
}

bool DriverDataToFile(FileDriver &driver, const std::string &path, const std::vector<char> &data) {
	// Handle sizes are signed 32-bit, so larger data is refused before the cast below could change
	// its length.
	if (data.size() > size_t(INT32_MAX))
		return false;
	return driver.SaveWholeFile(path, data.data(), static_cast<int32_t>(data.size())) == FileDriver::SaveOutcome::Saved;
}

std::string DriverFileToString(FileDriver &driver, const std::string &path) {
	auto handle = driver.Open(path, FileMode::Read);
	if (!handle)
		return {};
	const int32_t size = std::max(0, handle->GetSize());
	std::string text(size_t(size) + 1, '\0');
	handle->Read(text.data(), size);
	return text;
}

} // namespace qn
