#pragma once

// The mount table: routes engine paths to file drivers. A path that starts with a mounted prefix
// goes to that prefix's driver only, with the prefix cut off: "@core/" serves the engine's own
// resources (the archive linked into the core, mounted by MountCoreResources when a renderer
// opens, unless a program mounted its own), and a program mounts what it likes ("@zip/"). Any
// other path is tried on the root drivers in mount order.

#include "files/file_driver.h"

namespace qn {

class BinaryData;

class FileSystem {
public:
	struct PrefixMount {
		std::string prefix; // compared byte for byte with the start of a path
		std::shared_ptr<FileDriver> driver;
	};

	FileSystem();

	bool Mount(std::shared_ptr<FileDriver> driver);
	bool MountPrefix(std::shared_ptr<FileDriver> driver, std::string prefix);
	// Removes every prefix mount and every root entry of that driver.
	void Unmount(const std::shared_ptr<FileDriver> &driver);
	void UnmountPrefix(const std::string &path);
	void UnmountAll();

	// The first prefix mount, in mount order, whose prefix starts the path; valid until the
	// mounts change.
	const PrefixMount *FindPrefixMount(const std::string &path) const;
	std::string GetPrefix(const std::string &path) const;
	std::shared_ptr<FileDriver> GetDriver(const std::string &path) const;
	std::string StripPrefix(const std::string &path) const;

	std::shared_ptr<FileHandle> Open(const std::string &path, FileMode mode);
	bool Exists(const std::string &path);
	int32_t FileSize(const std::string &path);
	bool FileToData(const std::string &path, std::vector<char> &data);
	// Writes the file's bytes at the buffer's cursor and moves the cursor past them, as the
	// buffer's own Write does; the buffer is left as it was when the file cannot be read whole.
	bool FileToData(const std::string &path, BinaryData &data);
	std::string FileToString(const std::string &path);
	bool DataToFile(const std::string &path, const void *data, int32_t size);
	bool DataToFile(const std::string &path, const std::vector<char> &data);
	// The buffer's used bytes from its first byte.
	bool DataToFile(const std::string &path, const BinaryData &data);
	bool StringToFile(const std::string &path, const std::string &text);
	bool Copy(const std::string &source, const std::string &destination);
	// Copies, then deletes the source through its prefix mount (false without one; the copy
	// stays written).
	bool Move(const std::string &source, const std::string &destination);

	// Folder operations go through prefix mounts only.
	bool Delete(const std::string &path);
	bool MkDir(const std::string &path);
	bool IsDir(const std::string &path);
	std::vector<DirEntry> GetDirectoryEntries(const std::string &path, const std::string &wildcard, int32_t flags);

	std::string MapToAbsolute(const std::string &path);
	std::string MapToRelative(const std::string &native_path);

	std::vector<PrefixMount> prefix_mounts;
	std::vector<std::shared_ptr<FileDriver>> root_drivers;
};

// Closes the handle on its driver; the handle then answers as a closed one.
void CloseFile(FileHandle &handle);

// The process-wide file system, created by start-up.
extern FileSystem *g_file_system;

} // namespace qn
