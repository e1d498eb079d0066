/*
 * Finds the driver for a path and hands it the work with the mount prefix cut off. FindPrefixMount
 * is the lookup that the path calls share. When it finds nothing, opening, whole-file saving and
 * MapToAbsolute go on to root_drivers, while the delete and folder calls give up. Whole-file reads
 * go through Open and a handle, but whole-file writes go to the driver's SaveWholeFile, so the
 * driver decides how the file is replaced. The two mount lists are plain vectors without a lock,
 * so mounting must not overlap with calls from other threads.
 */
#include "files/file_system.h"

#include "files/binary_data.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/string_utils.h"
#include "files/path.h"

#include <algorithm>

namespace qn {

// Null until start-up assigns it, so static initialisers must not use it.
FileSystem *g_file_system = nullptr;

FileSystem::FileSystem() {
	// Reserves capacity and sets no limit. A mount beyond it moves the table, which ends the life
	// of pointers from FindPrefixMount.
	prefix_mounts.reserve(16);
	root_drivers.reserve(4);
}

// A driver may be a root driver once, yet also sit under prefixes. The order of these calls is the
// order in which root drivers are searched.
bool FileSystem::Mount(std::shared_ptr<FileDriver> driver) {
	if (!driver)
		return false;
	log(format("Mount root driver %1 (relative to '%2')").arg(to_string(driver.get())).arg(driver->MapToAbsolute("")), "");
	if (std::find(root_drivers.begin(), root_drivers.end(), driver) != root_drivers.end()) {
		error(format("Driver %1 is already mounted as a root driver on this filesystem").arg(to_string(driver.get())));
		return false;
	}
	root_drivers.push_back(std::move(driver));
	return true;
}

// Only the prefix has to be unique; one driver may serve several. Prefixes may overlap, and the
// earlier mount wins: with "@a/" mounted before "@a/b/", the path "@a/b/x" goes to "@a/".
bool FileSystem::MountPrefix(std::shared_ptr<FileDriver> driver, std::string prefix) {
	if (!driver)
		return false;
	log(format("Mount driver %1 on prefix %2 (relative to '%3')")
			.arg(to_string(driver.get()))
			.arg(prefix)
			.arg(driver->MapToAbsolute("")),
		"");
	for (const auto &mount : prefix_mounts) {
		if (mount.prefix == prefix) {
			error(format("Prefix %1 is already mounted on this filesystem").arg(prefix));
			return false;
		}
	}
	prefix_mounts.push_back({std::move(prefix), std::move(driver)});
	return true;
}

void FileSystem::Unmount(const std::shared_ptr<FileDriver> &driver_ref) {
	// Taken by value: the reference may live in the table itself.
	const std::shared_ptr<FileDriver> driver = driver_ref;
	log(format("Unmount driver %1").arg(to_string(driver.get())), "");
	// remove_if moves later entries over removed ones, so a reference into the table, such as the
	// one UnmountPrefix passes, would change its value during this pass.
	prefix_mounts.erase(std::remove_if(prefix_mounts.begin(), prefix_mounts.end(),
							[&](const PrefixMount &m) { return m.driver == driver; }),
		prefix_mounts.end());
	root_drivers.erase(std::remove(root_drivers.begin(), root_drivers.end(), driver), root_drivers.end());
}

// Takes any path below the prefix and unmounts the driver everywhere. With one driver on "@a/" and
// "@b/", UnmountPrefix("@a/x") removes both mounts.
void FileSystem::UnmountPrefix(const std::string &path) {
	if (const PrefixMount *mount = FindPrefixMount(path))
		Unmount(mount->driver);
}

// Handles that are still open keep working, since each holds its own reference to its driver.
void FileSystem::UnmountAll() {
	prefix_mounts.clear();
	root_drivers.clear();
}

const FileSystem::PrefixMount *FileSystem::FindPrefixMount(const std::string &path) const {
	for (const auto &mount : prefix_mounts)
		if (starts_with(path, mount.prefix, 1))
			return &mount;
	return nullptr;
}

std::string FileSystem::GetPrefix(const std::string &path) const {
	const PrefixMount *mount = FindPrefixMount(path);
	return mount ? mount->prefix : std::string();
}

std::shared_ptr<FileDriver> FileSystem::GetDriver(const std::string &path) const {
	const PrefixMount *mount = FindPrefixMount(path);
	return mount ? mount->driver : nullptr;
}

std::string FileSystem::StripPrefix(const std::string &path) const {
	const PrefixMount *mount = FindPrefixMount(path);
	// With "@zip/" mounted, "@zip/a.txt" becomes "a.txt"; a path without a mount comes back
	// unchanged.
	return mount ? strip_prefix(path, mount->prefix) : path;
}

std::shared_ptr<FileHandle> FileSystem::Open(const std::string &path, FileMode mode) {
	if (const PrefixMount *mount = FindPrefixMount(path)) {
		auto handle = mount->driver->Open(strip_prefix(path, mount->prefix), mode);
		if (!handle)
			warn(format("Failed to open '%1' on driver %2 (prefix match: %3)")
					 .arg(path)
					 .arg(to_string(mount->driver.get()))
					 .arg(mount->prefix));
		return handle;
	}
	// A miss on one root driver is normal, so this function warns only when all of them have
	// failed. In write mode the first driver that agrees gets the file.
	for (const auto &driver : root_drivers)
		if (auto handle = driver->Open(path, mode))
			return handle;
	warn(format("Failed to open '%1' on any mounted file driver").arg(path));
	return {};
}

// The temporary handle closes at the end of the expression. Since this is a real Open, a missing
// file also leaves a warning in the log.
bool FileSystem::Exists(const std::string &path) { return Open(path, FileMode::Read) != nullptr; }

// Zero stands for both an empty file and one that cannot be opened.
int32_t FileSystem::FileSize(const std::string &path) {
	auto handle = Open(path, FileMode::Read);
	return handle ? handle->GetSize() : 0;
}

bool FileSystem::FileToData(const std::string &path, std::vector<char> &data) {
	auto handle = Open(path, FileMode::Read);
	if (!handle)
		return false;
	const int32_t size = std::max(0, handle->GetSize());
	data.resize(size_t(size));
	// A short read counts as failure, though data has already been resized by then. An empty file
	// succeeds, as 0 bytes read equal the size 0.
	return handle->Read(data.data(), size) == size;
}

bool FileSystem::FileToData(const std::string &path, BinaryData &data) {
	std::vector<char> bytes;
	if (!FileToData(path, bytes))
		return false;
	try {
		data.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
	} catch (const std::exception &) {
		return false;
	}
	return true;
}

// The text is as long as the file, without the extra NUL of DriverFileToString.
std::string FileSystem::FileToString(const std::string &path) {
	auto handle = Open(path, FileMode::Read);
	if (!handle)
		return {};
	const int32_t size = std::max(0, handle->GetSize());
	std::string text(size_t(size), '\0');
	handle->Read(text.data(), size);
	return text;
}

bool FileSystem::DataToFile(const std::string &path, const void *data, int32_t size) {
	if (size < 0)
		return false;
	using Outcome = FileDriver::SaveOutcome;
	if (const PrefixMount *mount = FindPrefixMount(path)) {
		const Outcome outcome = mount->driver->SaveWholeFile(strip_prefix(path, mount->prefix), data, size);
		// Only NotOpened is logged here, because a driver that answers Failed has already logged
		// the reason.
		if (outcome == Outcome::NotOpened)
			warn(format("Failed to open '%1' on driver %2 (prefix match: %3)")
					 .arg(path)
					 .arg(to_string(mount->driver.get()))
					 .arg(mount->prefix));
		return outcome == Outcome::Saved;
	}
	// The first root driver that opens the path for writing takes the file.
	for (const auto &driver : root_drivers) {
		const Outcome outcome = driver->SaveWholeFile(path, data, size);
		// Failed ends the search: this driver did accept the path, and trying the next one would
		// put the file in a second place.
		if (outcome != Outcome::NotOpened)
			return outcome == Outcome::Saved;
	}
	warn(format("Failed to open '%1' on any mounted file driver").arg(path));
	return false;
}

bool FileSystem::DataToFile(const std::string &path, const std::vector<char> &data) {
	// Sizes are 32-bit from here on. Without this check 3,000,000,000 bytes would turn into
	// -1,294,967,296 in the cast.
	if (data.size() > size_t(INT32_MAX))
		return false;
	return DataToFile(path, data.data(), static_cast<int32_t>(data.size()));
}

bool FileSystem::DataToFile(const std::string &path, const BinaryData &data) {
	// The second test keeps the write from reading past the end of storage.
	if (data.size > uint32_t(INT32_MAX) || data.size > data.storage.size())
		return false;
	return DataToFile(path, data.storage.data(), static_cast<int32_t>(data.size));
}

bool FileSystem::StringToFile(const std::string &path, const std::string &text) {
	if (text.size() > size_t(INT32_MAX))
		return false;
	return DataToFile(path, text.data(), static_cast<int32_t>(text.size()));
}

// The source is fully in memory before the destination is opened, so both may name the same file.
bool FileSystem::Copy(const std::string &source, const std::string &destination) {
	std::vector<char> data;
	return FileToData(source, data) && DataToFile(destination, data);
}

bool FileSystem::Move(const std::string &source, const std::string &destination) {
	// The source is deleted only after the copy is saved, so a failed read or write leaves it in
	// place.
	if (!Copy(source, destination))
		return false;
	const PrefixMount *mount = FindPrefixMount(source);
	if (!mount)
		return false;
	return mount->driver->Delete(strip_prefix(source, mount->prefix));
}

bool FileSystem::Delete(const std::string &path) {
	const PrefixMount *mount = FindPrefixMount(path);
	return mount && mount->driver->Delete(strip_prefix(path, mount->prefix));
}

bool FileSystem::MkDir(const std::string &path) {
	const PrefixMount *mount = FindPrefixMount(path);
	return mount && mount->driver->MkDir(strip_prefix(path, mount->prefix));
}

bool FileSystem::IsDir(const std::string &path) {
	const PrefixMount *mount = FindPrefixMount(path);
	return mount && mount->driver->IsDir(strip_prefix(path, mount->prefix));
}

std::vector<DirEntry> FileSystem::GetDirectoryEntries(const std::string &path, const std::string &wildcard, int32_t flags) {
	const PrefixMount *mount = FindPrefixMount(path);
	if (!mount)
		return {};
	return mount->driver->GetDirectoryEntries(strip_prefix(path, mount->prefix), wildcard, flags);
}

// A prefix mount maps the path whether or not the file exists. A root driver maps only what it
// already has, so a file yet to be created there comes back as given.
std::string FileSystem::MapToAbsolute(const std::string &path) {
	if (const PrefixMount *mount = FindPrefixMount(path))
		return CleanPath(mount->driver->MapToAbsolute(strip_prefix(path, mount->prefix)));
	for (const auto &driver : root_drivers)
		if (DriverExists(*driver, path))
			return CleanPath(driver->MapToAbsolute(path));
	return path;
}

std::string FileSystem::MapToRelative(const std::string &native_path) {
	const std::string cleaned = CleanPath(native_path);
	for (const auto &driver : root_drivers) {
		const std::string relative = driver->MapToRelative(cleaned);
		// An unchanged path means that the driver does not cover it. With the root "/data",
		// "/data/maps/a" gives "/maps/a", returned as "maps/a"; the root itself gives an empty
		// string and is passed over.
		if (!relative.empty() && relative != cleaned)
			return strip_prefix(relative, "/");
	}
	return cleaned;
}

void CloseFile(FileHandle &handle) {
	// This copy keeps the driver alive until Close has returned.
	const std::shared_ptr<FileDriver> driver = handle.driver;
	if (driver)
		driver->Close(handle);
}

} // namespace qn
