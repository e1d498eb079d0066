#include "files/std_file_driver.h"

#include "foundation/string_utils.h"
#include "files/path.h"

#include <climits>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qn {

namespace {

// The stream of a handle this driver made, null when it is closed or foreign.
FILE *StreamOf(FileHandle &handle, const FileDriver *driver) {
	if (handle.driver.get() != driver)
		return nullptr;
	return static_cast<CFileHandle &>(handle).file;
}

// A cleaned path stays below the root when it is relative and no ".." climbs past its start.
bool StaysBelowRoot(const std::string &cleaned) {
	if (cleaned.empty())
		return true;
	if (cleaned[0] == '/' || cleaned[0] == '\\' || IsPathAbsolute(cleaned))
		return false;
	int depth = 0;
	for (const auto &piece : split(cleaned, "/", "")) {
		if (piece == "..") {
			if (--depth < 0)
				return false;
		} else if (!piece.empty() && piece != ".") {
			++depth;
		}
	}
	return true;
}

} // namespace

StdFileDriver::StdFileDriver(std::string root_folder, bool sandboxed) : root(std::move(root_folder)), sandbox(sandboxed) {}

CFileHandle::~CFileHandle() {
	if (driver)
		driver->Close(*this);
}

void StdFileDriver::SetRoot(const std::string &root_folder, bool sandboxed) {
	root = root_folder;
	sandbox = sandboxed;
}

std::string StdFileDriver::Native(const std::string &path) const { return root.empty() ? path : root + "/" + path; }

bool StdFileDriver::Refused(const std::string &path) const { return sandbox && !StaysBelowRoot(CleanPath(path)); }

std::string StdFileDriver::MapToAbsolute(const std::string &path) const { return Native(path); }

std::string StdFileDriver::MapToRelative(const std::string &path) const {
	if (!root.empty() && starts_with(path, root, int(GetCaps() & CapCaseSensitive)))
		return path.substr(root.size());
	return path;
}

std::shared_ptr<FileHandle> StdFileDriver::Open(const std::string &path, FileMode mode) {
	if (Refused(path))
		return {};
	auto handle = std::make_shared<CFileHandle>(shared_from_this());
	FILE *file = std::fopen(CleanPath(Native(path)).c_str(), mode != FileMode::Read ? "wb" : "rb");
	if (!file)
		return {};
	// Folders open as streams here; they are no files.
	struct stat info;
	if (::fstat(::fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
		std::fclose(file);
		return {};
	}
	handle->file = file;
	return handle;
}

void StdFileDriver::Close(FileHandle &handle) {
	if (handle.driver.get() != this)
		return;
	std::lock_guard guard(handle.lock);
	auto &own = static_cast<CFileHandle &>(handle);
	if (own.file) {
		std::fclose(own.file);
		own.file = nullptr;
	}
}

bool StdFileDriver::Delete(const std::string &path) {
	if (Refused(path))
		return false;
	return ::unlink(Native(path).c_str()) == 0;
}

int32_t StdFileDriver::Tell(FileHandle &handle) {
	std::lock_guard guard(handle.lock);
	FILE *file = StreamOf(handle, this);
	if (!file)
		return -1;
	const long position = std::ftell(file);
	return position > INT32_MAX ? -1 : static_cast<int32_t>(position);
}

int32_t StdFileDriver::Seek(FileHandle &handle, int32_t offset, SeekOrigin origin) {
	std::lock_guard guard(handle.lock);
	FILE *file = StreamOf(handle, this);
	if (!file)
		return -1;
	int whence;
	switch (origin) {
	case SeekSet: whence = SEEK_SET; break;
	case SeekCurrent: whence = SEEK_CUR; break;
	case SeekEnd: whence = SEEK_END; break;
	default: return -1;
	}
	return std::fseek(file, offset, whence);
}

int32_t StdFileDriver::GetSize(FileHandle &handle) {
	std::lock_guard guard(handle.lock);
	FILE *file = StreamOf(handle, this);
	if (!file)
		return 0;
	const long position = std::ftell(file);
	if (position < 0 || std::fseek(file, 0, SEEK_END) != 0)
		return 0;
	const long size = std::ftell(file);
	std::fseek(file, position, SEEK_SET);
	if (size < 0)
		return 0;
	return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

bool StdFileDriver::IsEOF(FileHandle &handle) {
	std::lock_guard guard(handle.lock);
	FILE *file = StreamOf(handle, this);
	if (!file)
		return true;
	const long position = std::ftell(file);
	return position < 0 || position >= GetSize(handle);
}

int32_t StdFileDriver::Read(FileHandle &handle, void *buffer, int32_t count) {
	std::lock_guard guard(handle.lock);
	FILE *file = StreamOf(handle, this);
	if (!file || count <= 0)
		return 0;
	return static_cast<int32_t>(std::fread(buffer, 1, size_t(count), file));
}

int32_t StdFileDriver::Write(FileHandle &handle, const void *data, int32_t count) {
	std::lock_guard guard(handle.lock);
	FILE *file = StreamOf(handle, this);
	if (!file || count <= 0)
		return 0;
	return std::fwrite(data, size_t(count), 1, file) == 1 ? count : 0;
}

std::vector<DirEntry> StdFileDriver::GetDirectoryEntries(const std::string &path, const std::string &wildcard, int32_t flags) {
	std::vector<DirEntry> entries;
	if (Refused(path))
		return entries;
	std::string folder = CleanPath((root.empty() ? std::string() : root + "/") + path);
	// An empty folder is the current one, never the file system's root.
	folder = (folder.empty() ? "." : folder) + "/";
	DIR *dir = ::opendir(folder.c_str());
	if (!dir)
		return entries;
	while (const dirent *entry = ::readdir(dir)) {
		const std::string name = entry->d_name;
		if (name == "." || name == ".." || !match_wildcard(name.c_str(), wildcard.c_str()))
			continue;
		bool folder_entry;
		if (entry->d_type == DT_DIR) {
			folder_entry = true;
		} else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
			struct stat info;
			folder_entry = ::stat((folder + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
		} else {
			folder_entry = false;
		}
		const int32_t type = folder_entry ? DirEntryFolder : DirEntryFile;
		if (flags == DirEntryAll || flags == type)
			entries.push_back({type, name});
	}
	::closedir(dir);
	return entries;
}

bool StdFileDriver::MkDir(const std::string &path) {
	if (Refused(path))
		return false;
	return ::mkdir(Native(path).c_str(), 0777) == 0;
}

bool StdFileDriver::IsDir(const std::string &path) {
	if (Refused(path))
		return false;
	struct stat info;
	return ::stat(Native(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace qn
