#pragma once

// File drivers (sources of files) and the handles they hand out.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qn {

enum class FileMode : int32_t { Read = 0, Write = 1 };

enum SeekOrigin : int32_t {
	SeekSet = 0,     // from the start
	SeekCurrent = 1, // from the position
	SeekEnd = 2,     // size + offset, for every driver and handle
};

// Entry types of a listing, and the listing flags that select them.
enum DirEntryType : int32_t {
	DirEntryFile = 1,
	DirEntryFolder = 2,
	DirEntryAll = 3,
};

struct DirEntry {
	int32_t type = DirEntryFile;
	std::string name; // UTF-8, no folder part
};

class FileHandle;

// A source of files. Drivers are always owned by a std::shared_ptr: opening a file takes a
// shared reference to the driver, which the handle keeps. Positions, sizes and counts are
// 32-bit; a position of -1 means that nothing is open.
class FileDriver : public std::enable_shared_from_this<FileDriver> {
public:
	// Capability bits.
	static constexpr uint32_t CapCaseSensitive = 1;
	static constexpr uint32_t CapRead = 2;
	static constexpr uint32_t CapWrite = 4;
	static constexpr uint32_t CapSeek = 8;
	static constexpr uint32_t CapFolders = 32;

	virtual ~FileDriver() = default;

	// SHA-1 text of the file's bytes, empty when it cannot be read whole.
	virtual std::string FileHash(const std::string &path);
	virtual std::string MapToAbsolute(const std::string &path) const { return path; }
	virtual std::string MapToRelative(const std::string &path) const { return path; }
	virtual uint32_t GetCaps() const = 0;

	virtual std::shared_ptr<FileHandle> Open(const std::string &path, FileMode mode) = 0;
	virtual void Close(FileHandle &handle) = 0;
	virtual bool Delete(const std::string &path) = 0;

	// Handle operations: the handle must come from this driver's Open.
	virtual int32_t Tell(FileHandle &handle) = 0;
	virtual int32_t Seek(FileHandle &handle, int32_t offset, SeekOrigin origin) = 0;
	virtual int32_t GetSize(FileHandle &handle) = 0;
	virtual bool IsEOF(FileHandle &handle) = 0;
	virtual int32_t Read(FileHandle &handle, void *buffer, int32_t count) = 0;
	virtual int32_t Write(FileHandle &handle, const void *data, int32_t count) = 0;

	virtual std::vector<DirEntry> GetDirectoryEntries(const std::string &path, const std::string &wildcard, int32_t flags);
	virtual bool MkDir(const std::string &path) = 0;
	virtual bool IsDir(const std::string &path);

	enum class SaveOutcome {
		Saved,
		Failed,    // the file could be opened but not written whole; the failure is logged
		NotOpened, // the driver does not open the path for writing (no log line)
	};
	// Writes a whole file. By default through a write handle; a driver whose files can be left
	// half-written by a failure writes aside and replaces the file only once all is written.
	virtual SaveOutcome SaveWholeFile(const std::string &path, const void *data, int32_t size);
};

class BaseFileHandle {
public:
	virtual ~BaseFileHandle() = default;
	virtual int32_t GetSize() = 0;
	virtual int32_t Rewind() = 0;
	virtual bool IsEOF() = 0;
	virtual int32_t Tell() = 0;
	virtual int32_t Seek(int32_t offset, SeekOrigin origin) = 0;
	virtual int32_t Read(void *buffer, int32_t count) = 0;
	virtual int32_t Write(const void *data, int32_t count) = 0;
};

// An open file. Its operations come back to the driver that opened it; each driver derives its
// own handle type, whose destructor closes it on the driver.
class FileHandle : public BaseFileHandle {
public:
	explicit FileHandle(std::shared_ptr<FileDriver> owner) : driver(std::move(owner)) {}
	FileHandle(const FileHandle &) = delete;
	FileHandle &operator=(const FileHandle &) = delete;

	int32_t GetSize() override { return driver->GetSize(*this); }
	int32_t Rewind() override { return Seek(0, SeekSet); }
	bool IsEOF() override { return driver->IsEOF(*this); }
	int32_t Tell() override { return driver->Tell(*this); }
	int32_t Seek(int32_t offset, SeekOrigin origin) override { return driver->Seek(*this, offset, origin); }
	int32_t Read(void *buffer, int32_t count) override { return driver->Read(*this, buffer, count); }
	int32_t Write(const void *data, int32_t count) override { return driver->Write(*this, data, count); }

	std::recursive_mutex lock;             // taken by the driver around every operation
	std::shared_ptr<FileDriver> driver;    // keeps the driver alive while the handle lives
};

// A read window on a range of another handle. The parent is not owned: the owner of the
// window keeps it alive. Reads and writes hold the parent's lock and restore its position.
class FileHandleSegment : public FileHandle {
public:
	FileHandleSegment(FileHandle *parent, int32_t offset, int32_t size);

	int32_t GetSize() override;
	int32_t Rewind() override { return Seek(0, SeekSet); }
	bool IsEOF() override;
	int32_t Tell() override;
	int32_t Seek(int32_t offset, SeekOrigin origin) override;
	int32_t Read(void *buffer, int32_t count) override;
	int32_t Write(const void *data, int32_t count) override;

	FileHandle *parent;
	int32_t offset;
	int32_t size;
	int32_t position = 0;

private:
	template <typename Step>
	int32_t Transfer(int32_t count, Step step);
};

// Whole-file helpers over any driver.
bool DriverFileExists(FileDriver &driver, const std::string &path);
bool DriverExists(FileDriver &driver, const std::string &path);
bool DriverFileToData(FileDriver &driver, const std::string &path, std::vector<char> &data);
bool DriverDataToFile(FileDriver &driver, const std::string &path, const std::vector<char> &data);
// The file's bytes followed by one NUL (its length is the file's size + 1); empty on failure.
std::string DriverFileToString(FileDriver &driver, const std::string &path);

} // namespace qn
