/*
 * Serves files of the native file system below a root folder, with one C stream per handle. Path
 * calls that touch the disk first pass Refused and then build the native path; handle calls take
 * the handle's lock and get the stream from StreamOf. Saving a whole regular file bypasses
 * streams: the bytes go to a temporary file beside the target, which is then renamed over it, so a
 * failure leaves the old content. A write handle reports its first error once, either from Write
 * or from Close.
 */
#include "files/std_file_driver.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/string_utils.h"
#include "files/path.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qn {

namespace {

// The stream of a handle this driver made, null when it is closed or foreign.
FILE *StreamOf(FileHandle &handle, const FileDriver *driver) {
	if (handle.driver.get() != driver)
		return nullptr;
	// The driver comparison above is what allows this cast, since Open here creates CFileHandle
	// objects.
	return static_cast<CFileHandle &>(handle).file;
}


std::string SystemReason(int code) { return std::error_code(code, std::generic_category()).message(); }

// Reports the first failure of a write handle; later ones add nothing.
void ReportWriteFailure(CFileHandle &handle, int code) {
	if (handle.failure_reported)
		return;
	// Write and Close both report through here, so a full disk gives one log line per handle
	// instead of one per call.
	handle.failure_reported = true;
	error(format("Failed to write '%1': %2").arg(handle.path).arg(SystemReason(code)));
}

// Writes all bytes to a descriptor; false with errno set when any of them could not be written.
bool WriteAll(int fd, const char *data, size_t size) {
	while (size > 0) {
		// write may take fewer bytes than asked. If it takes 4096 of 10000, the next round starts
		// 4096 further on with 5904 left. EINTR means a signal came before any byte was written,
		// so the same call is repeated.
		const ssize_t n = ::write(fd, data, size);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		if (n == 0) {
			// A result of zero sets no errno, and repeating it could loop forever, so the caller
			// gets a generic I/O error.
			errno = EIO;
			return false;
		}
		data += n;
		size -= size_t(n);
	}
	return true;
}

// A new file beside the target that no one else uses: hidden, named after the target.
int CreateTemporary(const std::string &target, std::string &temporary) {
	static std::atomic<unsigned> serial{0};
	const size_t slash = target.rfind('/');
	const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
	const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
	for (int attempt = 0; attempt < 100; ++attempt) {
		// For "maps/a.txt" this gives a name like "maps/.a.txt.saving-123-0". The process id
		// separates processes and the serial separates threads. It must be the target's own
		// folder, because rename does not work across file systems.
		temporary = folder + "." + name + ".saving-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
		// O_EXCL makes open fail on an existing name, such as a leftover of an earlier run, and
		// the loop then tries the next serial. Other errors would not go away with a new name, so
		// they are returned at once.
		const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
		if (fd >= 0 || errno != EEXIST)
			return fd;
	}
	errno = EEXIST;
	return -1;
}

} // namespace

StdFileDriver::StdFileDriver(std::string root_folder, bool sandboxed) : root(std::move(root_folder)), sandbox(sandboxed) {}

// The close has to happen in this destructor: by the time the base class is destroyed, the stream
// member is gone.
CFileHandle::~CFileHandle() {
	if (driver)
		driver->Close(*this);
}

// Affects later path calls only; open handles keep their stream and the path stored at opening.
void StdFileDriver::SetRoot(const std::string &root_folder, bool sandboxed) {
	root = root_folder;
	sandbox = sandboxed;
}

// An empty root leaves paths as given, so relative ones start at the process's current folder.
std::string StdFileDriver::Native(const std::string &path) const { return root.empty() ? path : root + "/" + path; }

// A refusal says so, so that it is not taken for a missing file.
bool StdFileDriver::Refused(const std::string &path) const {
	if (!sandbox || StaysBelowRoot(CleanPath(path)))
		return false;
	warn(format("Refused '%1': outside the root '%2' of a sandboxed file driver").arg(path).arg(root));
	return true;
}

std::string StdFileDriver::MapToAbsolute(const std::string &path) const { return Native(path); }

std::string StdFileDriver::MapToRelative(const std::string &path) const {
	// The mask yields 1 or 0, the case flag of starts_with. The slash after the root stays: with
	// "/data", "/data/a.txt" gives "/a.txt", and FileSystem::MapToRelative cuts it off.
	if (!root.empty() && starts_with(path, root, int(GetCaps() & CapCaseSensitive)))
		return path.substr(root.size());
	return path;
}

std::shared_ptr<FileHandle> StdFileDriver::Open(const std::string &path, FileMode mode) {
	if (Refused(path))
		return {};
	// Made before the file is opened, so that a failed allocation cannot leak a stream.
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
	handle->path = CleanPath(Native(path));
	handle->writing = mode != FileMode::Read;
	return handle;
}

void StdFileDriver::Close(FileHandle &handle) {
	if (handle.driver.get() != this)
		return;
	std::lock_guard guard(handle.lock);
	auto &own = static_cast<CFileHandle &>(handle);
	// A second close does nothing; the destructor relies on this after an explicit CloseFile.
	if (!own.file)
		return;
	// Buffered bytes reach the file only here; losing them must not pass in silence.
	const bool failed_before = std::ferror(own.file) != 0;
	// fclose can succeed although an earlier write failed, so the error flag is read before the
	// stream is gone. The errno is saved straight after, before other calls can change it.
	const int closed = std::fclose(own.file);
	const int code = errno;
	own.file = nullptr;
	// When only the earlier write failed, its errno is long lost and EIO takes its place.
	if (own.writing && (closed != 0 || failed_before))
		ReportWriteFailure(own, closed != 0 ? code : EIO);
}

bool StdFileDriver::Delete(const std::string &path) {
	if (Refused(path))
		return false;
	// unlink removes files and links but not folders.
	return ::unlink(Native(path).c_str()) == 0;
}

int32_t StdFileDriver::Tell(FileHandle &handle) {
	std::lock_guard guard(handle.lock);
	FILE *file = StreamOf(handle, this);
	if (!file)
		return -1;
	const long position = std::ftell(file);
	// A position above 2,147,483,647 does not fit the result and is reported as -1, like a failed
	// ftell.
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
	// Zero means success. fseek accepts a target past the end, where MemoryFileDriver would clamp
	// it.
	return std::fseek(file, offset, whence);
}

int32_t StdFileDriver::GetSize(FileHandle &handle) {
	std::lock_guard guard(handle.lock);
	FILE *file = StreamOf(handle, this);
	if (!file)
		return 0;
	const long position = std::ftell(file);
	// The size is found by going to the end and back. The lock hides the detour from other users
	// of the handle, and the seek flushes buffered writes, so they are counted.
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
	// GetSize locks the handle again, which works because the mutex is recursive. Comparing
	// positions reports the end before a read has run into it, unlike feof.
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
	// One item of count bytes makes the result all or nothing. Success means only that the stream
	// took the bytes; a disk error may not show until Close.
	if (std::fwrite(data, size_t(count), 1, file) == 1)
		return count;
	ReportWriteFailure(static_cast<CFileHandle &>(handle), errno);
	return 0;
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
			// Some file systems give no type, and a link has to be followed, so stat decides. A
			// link to a folder is listed as a folder, a link to nothing as a file.
			struct stat info;
			folder_entry = ::stat((folder + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
		} else {
			folder_entry = false;
		}
		const int32_t type = folder_entry ? DirEntryFolder : DirEntryFile;
		// Flags are compared whole, so values other than 1, 2 and 3 select nothing.
		if (flags == DirEntryAll || flags == type)
			entries.push_back({type, name});
	}
	::closedir(dir);
	return entries;
}

bool StdFileDriver::MkDir(const std::string &path) {
	if (Refused(path))
		return false;
	// Creates one level only; a missing parent or an existing folder gives false. The umask
	// reduces the mode.
	return ::mkdir(Native(path).c_str(), 0777) == 0;
}

FileDriver::SaveOutcome StdFileDriver::SaveWholeFile(const std::string &path, const void *data, int32_t size) {
	if (size < 0)
		return SaveOutcome::Failed;
	if (Refused(path))
		return SaveOutcome::NotOpened;
	std::string target = CleanPath(Native(path));
	struct stat info;
	// lstat describes the link itself, where stat would already follow it.
	bool exists = ::lstat(target.c_str(), &info) == 0;
	if (exists && S_ISLNK(info.st_mode)) {
		// The link stays; the file it names is the one replaced.
		if (char *resolved = ::realpath(target.c_str(), nullptr)) {
			target = resolved;
			std::free(resolved);
			// The checks and the mode below need the data of the real file. If realpath failed,
			// info still describes the link, which leads to the write in place.
			exists = ::stat(target.c_str(), &info) == 0;
		}
	}
	if (exists && S_ISDIR(info.st_mode))
		return SaveOutcome::NotOpened;
	// Devices, pipes and links that name nothing yet are written in place: they cannot be
	// replaced by a rename.
	if (exists && !S_ISREG(info.st_mode))
		return FileDriver::SaveWholeFile(path, data, size);
	// A rename needs only the folder's permission: a file that may not be written stays.
	if (exists && ::access(target.c_str(), W_OK) != 0)
		return SaveOutcome::NotOpened;

	std::string temporary;
	const int fd = CreateTemporary(target, temporary);
	if (fd < 0)
		return SaveOutcome::NotOpened;
	if (exists)
		::fchmod(fd, info.st_mode & 07777);
	// The bytes must be on disk before the rename; otherwise a crash could leave the new name with
	// incomplete content.
	bool ok = WriteAll(fd, static_cast<const char *>(data), size_t(size)) && ::fsync(fd) == 0;
	int code = errno;
	// A close error counts only if nothing failed before, so that the first cause is the one
	// logged.
	if (::close(fd) != 0 && ok) {
		ok = false;
		code = errno;
	}
	// The rename swaps the file in one step: a reader finds the old content or the new, never a
	// part.
	if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
		ok = false;
		code = errno;
	}
	if (!ok) {
		::unlink(temporary.c_str());
		error(format("Failed to save '%1': %2").arg(target).arg(SystemReason(code)));
		return SaveOutcome::Failed;
	}
	return SaveOutcome::Saved;
}

bool StdFileDriver::IsDir(const std::string &path) {
	if (Refused(path))
		return false;
	struct stat info;
	return ::stat(Native(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace qn
