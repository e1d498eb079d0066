#pragma once

// A read-only driver over a zip archive that is itself read through a FileHandle. Stored entries
// are served in place through a window on the archive; compressed entries are inflated whole
// into a private memory driver, shared by every handle open on them until the last one closes.

#include "files/file_driver.h"
#include "files/memory_file_driver.h"

#include <map>
#include <unordered_map>

struct zlib_filefunc64_def_s;

namespace qn {

class ZipFileDriver : public FileDriver {
public:
	// The most one entry may inflate to unless changed.
	static constexpr uint32_t DefaultMaxEntrySize = 1u << 30;

	ZipFileDriver(std::shared_ptr<FileHandle> archive, const std::string &password = {});
	~ZipFileDriver() override;

	// Replaces the archive; false when minizip cannot read it (true for an empty handle).
	bool SetArchive(std::shared_ptr<FileHandle> archive, const std::string &password);
	// Entries declaring a larger inflated size are refused.
	void SetMaxEntrySize(uint32_t bytes);

	uint32_t GetCaps() const override { return CapCaseSensitive | CapRead | CapSeek; }

	std::shared_ptr<FileHandle> Open(const std::string &path, FileMode mode) override;
	void Close(FileHandle &handle) override;
	bool Delete(const std::string &) override { return false; }

	int32_t Tell(FileHandle &handle) override;
	int32_t Seek(FileHandle &handle, int32_t offset, SeekOrigin origin) override;
	int32_t GetSize(FileHandle &handle) override;
	bool IsEOF(FileHandle &handle) override;
	int32_t Read(FileHandle &handle, void *buffer, int32_t count) override;
	int32_t Write(FileHandle &, const void *, int32_t) override { return 0; }

	std::vector<DirEntry> GetDirectoryEntries(const std::string &path, const std::string &wildcard, int32_t flags) override;
	bool MkDir(const std::string &) override { return false; }

	// For the driver's own use: what minizip reads the archive through. minizip leaves the
	// 32-bit placeholders of an entry's ZIP64 field in place. While an entry whose header offset
	// lies in that field is open, minizip seeks to the 32-bit placeholder: those seeks are sent to the
	// real header. While an entry whose compressed size only that field knows is open, minizip
	// reads its buffers as if the entry ran to 4 GiB: past the archive's end it reads zeros, which
	// the inflater never reaches in a sound entry.
	struct ArchiveView {
		FileHandle *handle = nullptr;
		bool redirect = false;
		uint64_t header_offset = 0;
		bool pad_past_end = false;
	};

private:
	struct EntryPosition {
		uint64_t directory_offset;
		uint64_t number;
	};

	void DropArchive();
	bool IndexEntries();
	bool Inflate(const std::string &name, uint64_t declared_size, uint64_t compressed_size, uint32_t crc, std::vector<char> &out);

	std::mutex lock;
	std::unique_ptr<zlib_filefunc64_def_s> file_functions;
	ArchiveView view;
	std::shared_ptr<FileHandle> archive;
	uint64_t archive_size = 0;
	void *unzip = nullptr;
	std::string password;
	std::map<std::string, int> open_counts;
	std::shared_ptr<MemoryFileDriver> inflated_files;
	uint32_t max_entry_size = DefaultMaxEntrySize;
	// Entry names in archive order, and where the first entry of each name sits.
	std::vector<std::string> entry_names;
	std::unordered_map<std::string, EntryPosition> entry_index;
	std::vector<unsigned char> extra_field; // the open entry's extra field, read under the lock
};

class ZipHandle : public FileHandle {
public:
	explicit ZipHandle(std::shared_ptr<FileDriver> owner) : FileHandle(std::move(owner)) {}
	~ZipHandle() override;

	std::shared_ptr<FileHandle> inner;                // window on the archive, or the inflated copy
	std::pair<const std::string, int> *count_record = nullptr;
	bool inflated = false;
	std::shared_ptr<FileHandle> archive;              // keeps a window's parent alive
};

} // namespace qn
