/*
 * Keeps files in memory as named byte vectors. The driver's lock guards the list of files, while
 * handle calls take the handle's own lock. List and handles share each MemoryFile, so an entry
 * that is deleted or replaced lives on for the handles already open on it. A file's size is
 * used_size; storage may be larger, and the bytes beyond used_size are not content.
 */
#include "files/memory_file_driver.h"

#include <algorithm>
#include <cstring>

namespace qn {

namespace {

IOMemoryHandle *OwnHandle(FileHandle &handle, const FileDriver *driver) {
	if (handle.driver.get() != driver)
		return nullptr;
	auto &own = static_cast<IOMemoryHandle &>(handle);
	// A handle without a file counts as closed, so callers need to test for null only.
	return own.file ? &own : nullptr;
}

} // namespace

IOMemoryHandle::~IOMemoryHandle() {
	if (driver)
		driver->Close(*this);
}

std::shared_ptr<FileHandle> MemoryFileDriver::Open(const std::string &name, FileMode mode) {
	if (mode != FileMode::Read && mode != FileMode::Write)
		return {};
	std::lock_guard guard(lock);
	auto found = std::find_if(files.begin(), files.end(), [&](const auto &f) { return f->name == name; });
	std::shared_ptr<MemoryFile> file;
	if (found != files.end()) {
		file = *found;
		if (mode == FileMode::Write) {
			// Emptied in place, so handles already open on this file see the size drop to 0.
			file->storage.clear();
			file->used_size = 0;
		}
	} else {
		if (mode == FileMode::Read)
			return {};
		file = std::make_shared<MemoryFile>();
		file->name = name;
		files.push_back(file);
	}
	return std::make_shared<IOMemoryHandle>(shared_from_this(), std::move(file), mode);
}

void MemoryFileDriver::Adopt(const std::string &name, std::vector<char> &&bytes) {
	auto file = std::make_shared<MemoryFile>();
	file->name = name;
	// The size has to be taken before the move empties bytes.
	file->used_size = static_cast<uint32_t>(bytes.size());
	file->storage = std::move(bytes);
	std::lock_guard guard(lock);
	auto found = std::find_if(files.begin(), files.end(), [&](const auto &f) { return f->name == name; });
	if (found != files.end())
		*found = std::move(file);
	else
		files.push_back(std::move(file));
}

// Nothing is buffered, and the handle drops its reference to the file when it is destroyed.
void MemoryFileDriver::Close(FileHandle &) {}

bool MemoryFileDriver::Delete(const std::string &name) {
	std::lock_guard guard(lock);
	files.erase(std::remove_if(files.begin(), files.end(), [&](const auto &f) { return f->name == name; }), files.end());
	// True even when no file had that name.
	return true;
}

int32_t MemoryFileDriver::Tell(FileHandle &handle) {
	std::lock_guard guard(handle.lock);
	auto *own = OwnHandle(handle, this);
	return own ? own->position : -1;
}

int32_t MemoryFileDriver::Seek(FileHandle &handle, int32_t offset, SeekOrigin origin) {
	std::lock_guard guard(handle.lock);
	auto *own = OwnHandle(handle, this);
	if (!own)
		return -1;
	const int64_t size = own->file->used_size;
	int64_t target = own->position;
	switch (origin) {
	case SeekSet: target = offset; break;
	case SeekCurrent: target = int64_t(own->position) + offset; break;
	case SeekEnd: target = size + offset; break;
	default: return 0;
	}
	// The position stays within 0 and the size: in a file of 10 bytes, SeekSet 15 ends at 10 and
	// SeekEnd -20 at 0. The 64-bit sums above cannot overflow.
	own->position = static_cast<int32_t>(std::clamp<int64_t>(target, 0, size));
	return 0;
}

int32_t MemoryFileDriver::GetSize(FileHandle &handle) {
	std::lock_guard guard(handle.lock);
	auto *own = OwnHandle(handle, this);
	return own ? static_cast<int32_t>(own->file->used_size) : 0;
}

bool MemoryFileDriver::IsEOF(FileHandle &handle) {
	std::lock_guard guard(handle.lock);
	auto *own = OwnHandle(handle, this);
	return !own || int64_t(own->position) >= int64_t(own->file->used_size);
}

int32_t MemoryFileDriver::Read(FileHandle &handle, void *buffer, int32_t count) {
	std::lock_guard guard(handle.lock);
	auto *own = OwnHandle(handle, this);
	if (!own || own->mode != FileMode::Read || count <= 0)
		return 0;
	const int64_t available = int64_t(own->file->used_size) - own->position;
	// Can be negative when the file was emptied after this handle moved on: position 100 with size
	// 0 gives -100, which reads as nothing.
	const auto n = static_cast<int32_t>(std::min<int64_t>(count, available));
	if (n <= 0)
		return 0;
	std::memcpy(buffer, own->file->storage.data() + own->position, size_t(n));
	own->position += n;
	return n;
}

int32_t MemoryFileDriver::Write(FileHandle &handle, const void *data, int32_t count) {
	std::lock_guard guard(handle.lock);
	auto *own = OwnHandle(handle, this);
	if (!own || own->mode != FileMode::Write || count <= 0)
		return 0;
	const int64_t end = int64_t(own->position) + count;
	// Positions are 32-bit, so a write that would end beyond that range is refused whole.
	if (end > INT32_MAX)
		return 0;
	auto &storage = own->file->storage;
	if (storage.size() < size_t(end))
		storage.resize(size_t(end) + 16384);
	std::memcpy(storage.data() + own->position, data, size_t(count));
	own->position = static_cast<int32_t>(end);
	// Overwriting bytes in the middle must not shrink the file, hence the maximum.
	own->file->used_size = std::max(own->file->used_size, static_cast<uint32_t>(end));
	return count;
}

// Counts file content only, without the spare room in storage.
uint32_t MemoryFileDriver::GetTotalSize() {
	std::lock_guard guard(lock);
	uint32_t total = 0;
	for (const auto &f : files)
		total += f->used_size;
	return total;
}

// Returns copies, so the list stays usable after the lock is released.
std::vector<std::string> MemoryFileDriver::GetFileNames() {
	std::lock_guard guard(lock);
	std::vector<std::string> names;
	names.reserve(files.size());
	for (const auto &f : files)
		names.push_back(f->name);
	return names;
}

} // namespace qn
