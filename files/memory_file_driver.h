#pragma once

// Named byte buffers in memory, served as files. Names compare byte for byte; no folders.

#include "files/file_driver.h"

namespace qn {

struct MemoryFile {
	std::string name;
	std::vector<char> storage; // at least used_size bytes long; grows with headroom
	uint32_t used_size = 0;
};

class MemoryFileDriver : public FileDriver {
public:
	uint32_t GetCaps() const override { return CapCaseSensitive | CapRead | CapWrite | CapSeek; }

	// Read opens an existing file; Write creates the file or empties an existing one.
	std::shared_ptr<FileHandle> Open(const std::string &name, FileMode mode) override;
	void Close(FileHandle &handle) override;
	// Removes every file of that name; handles open on it keep working on the old bytes.
	bool Delete(const std::string &name) override;

	int32_t Tell(FileHandle &handle) override;
	int32_t Seek(FileHandle &handle, int32_t offset, SeekOrigin origin) override;
	int32_t GetSize(FileHandle &handle) override;
	bool IsEOF(FileHandle &handle) override;
	int32_t Read(FileHandle &handle, void *buffer, int32_t count) override;
	int32_t Write(FileHandle &handle, const void *data, int32_t count) override;
	bool MkDir(const std::string &) override { return false; }

	uint32_t GetTotalSize();
	std::vector<std::string> GetFileNames();

private:
	friend class ZipFileDriver;
	// Adds (or replaces) a file that takes over the given bytes without copying them.
	void Adopt(const std::string &name, std::vector<char> &&bytes);

	std::mutex lock;
	std::vector<std::shared_ptr<MemoryFile>> files;
};

class IOMemoryHandle : public FileHandle {
public:
	IOMemoryHandle(std::shared_ptr<FileDriver> owner, std::shared_ptr<MemoryFile> memory_file, FileMode open_mode)
		: FileHandle(std::move(owner)), file(std::move(memory_file)), mode(open_mode) {}
	~IOMemoryHandle() override;

	std::shared_ptr<MemoryFile> file;
	int32_t position = 0;
	FileMode mode;
};

} // namespace qn
