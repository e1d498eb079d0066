#pragma once

// Files of the native file system, relative to a root folder.

#include "files/file_driver.h"

#include <cstdio>

namespace qn {

class StdFileDriver : public FileDriver {
public:
	// root: native folder that paths are relative to (empty: paths are used as they are).
	// sandbox: refuse every path that, once cleaned, is absolute or climbs above the root.
	explicit StdFileDriver(std::string root = {}, bool sandbox = false);

	// Not to be called while other threads use the driver.
	void SetRoot(const std::string &root, bool sandbox);

	std::string MapToAbsolute(const std::string &path) const override;
	std::string MapToRelative(const std::string &path) const override;
	uint32_t GetCaps() const override { return CapRead | CapWrite | CapSeek | CapFolders; }

	std::shared_ptr<FileHandle> Open(const std::string &path, FileMode mode) override;
	void Close(FileHandle &handle) override;
	bool Delete(const std::string &path) override;

	int32_t Tell(FileHandle &handle) override;
	int32_t Seek(FileHandle &handle, int32_t offset, SeekOrigin origin) override;
	int32_t GetSize(FileHandle &handle) override;
	bool IsEOF(FileHandle &handle) override;
	int32_t Read(FileHandle &handle, void *buffer, int32_t count) override;
	int32_t Write(FileHandle &handle, const void *data, int32_t count) override;

	std::vector<DirEntry> GetDirectoryEntries(const std::string &path, const std::string &wildcard, int32_t flags) override;
	bool MkDir(const std::string &path) override;
	bool IsDir(const std::string &path) override;
	// Writes a temporary file beside the target, flushes it to the disk and renames it over
	// the target: a failure leaves the previous file as it was and removes the temporary one.
	SaveOutcome SaveWholeFile(const std::string &path, const void *data, int32_t size) override;

	std::string root;
	bool sandbox = false;

private:
	std::string Native(const std::string &path) const;
	bool Refused(const std::string &path) const;
};

// A C runtime stream opened by a StdFileDriver; null once closed.
class CFileHandle : public FileHandle {
public:
	explicit CFileHandle(std::shared_ptr<FileDriver> owner) : FileHandle(std::move(owner)) {}
	~CFileHandle() override;

	FILE *file = nullptr;
	std::string path;          // native path, for the messages
	bool writing = false;
	bool failure_reported = false;
};

} // namespace qn
