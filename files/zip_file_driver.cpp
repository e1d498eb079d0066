#include "files/zip_file_driver.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/string_utils.h"
#include "files/path.h"

#include <algorithm>
#include <climits>
#include <new>
#include <unordered_set>
#include <unzip.h>

namespace qn {

namespace {

using ArchiveView = ZipFileDriver::ArchiveView;

// A 32-bit size or offset that stands for the value in the entry's ZIP64 field.
constexpr uint64_t kPlaceholder32 = 0xFFFFFFFFu;

// minizip's file functions: the stream is the driver's view of the archive handle.
voidpf ZCALLBACK ArchiveOpen(voidpf opaque, const void *, int) { return opaque; }

uLong ZCALLBACK ArchiveRead(voidpf, voidpf stream, void *buffer, uLong size) {
	auto &view = *static_cast<ArchiveView *>(stream);
	uLong done = 0;
	while (done < size) {
		const auto chunk = static_cast<int32_t>(std::min<uLong>(size - done, INT32_MAX));
		const int32_t n = view.handle->Read(static_cast<char *>(buffer) + done, chunk);
		if (n <= 0)
			break;
		done += uLong(n);
		if (n < chunk)
			break;
	}
	if (done < size && view.pad_past_end && view.handle->IsEOF()) {
		std::fill(static_cast<char *>(buffer) + done, static_cast<char *>(buffer) + size, 0);
		done = size;
	}
	return done;
}

uLong ZCALLBACK ArchiveWrite(voidpf, voidpf stream, const void *data, uLong size) {
	if (size > uLong(INT32_MAX))
		return 0;
	const int32_t n = static_cast<ArchiveView *>(stream)->handle->Write(data, static_cast<int32_t>(size));
	return n > 0 ? uLong(n) : 0;
}

ZPOS64_T ZCALLBACK ArchiveTell(voidpf, voidpf stream) {
	const int32_t position = static_cast<ArchiveView *>(stream)->handle->Tell();
	return position < 0 ? ZPOS64_T(-1) : ZPOS64_T(position);
}

long ZCALLBACK ArchiveSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
	auto &view = *static_cast<ArchiveView *>(stream);
	if (origin != SeekSet) {
		// minizip steps backwards with offsets that wrapped around below zero.
		const auto relative = static_cast<int64_t>(offset);
		if (relative < INT32_MIN || relative > INT32_MAX)
			return -1;
		return view.handle->Seek(static_cast<int32_t>(relative), static_cast<SeekOrigin>(origin)) != 0 ? -1 : 0;
	}
	if (view.redirect && offset >= kPlaceholder32)
		offset = view.header_offset + (offset - kPlaceholder32);
	if (offset > uint64_t(INT32_MAX))
		return -1;
	return view.handle->Seek(static_cast<int32_t>(offset), SeekSet) != 0 ? -1 : 0;
}

int ZCALLBACK ArchiveClose(voidpf, voidpf) { return 0; }

int ZCALLBACK ArchiveError(voidpf, voidpf) { return 0; }

// An entry's central record with the values of its ZIP64 field filled in.
struct EntryInfo {
	unz_file_info64 info{};
	bool header_offset_known = false; // the ZIP64 field holds the header offset
	uint64_t header_offset = 0;
	bool compressed_size_from_field = false;
};

uint64_t Little64(const unsigned char *p) {
	uint64_t value = 0;
	for (int i = 7; i >= 0; --i)
		value = value << 8 | p[i];
	return value;
}

// minizip reads the central record but not the ZIP64 field that replaces its placeholders, so
// the field is read here. Its values come in a fixed order, each present only where the record
// holds the placeholder: uncompressed size, compressed size, header offset.
bool ReadEntryInfo(unzFile unzip, EntryInfo &entry, std::vector<unsigned char> &extra) {
	extra.resize(65536);
	if (unzGetCurrentFileInfo64(unzip, &entry.info, nullptr, 0, extra.data(), uLong(extra.size()), nullptr, 0) != UNZ_OK)
		return false;
	const size_t length = std::min<size_t>(entry.info.size_file_extra, extra.size());
	for (size_t at = 0; at + 4 <= length;) {
		const unsigned id = extra[at] | unsigned(extra[at + 1]) << 8;
		const size_t size = extra[at + 2] | size_t(extra[at + 3]) << 8;
		const size_t end = std::min(length, at + 4 + size);
		if (id == 0x0001) {
			size_t field = at + 4;
			auto next = [&](auto &value) {
				if (field + 8 > end)
					return false;
				value = Little64(&extra[field]);
				field += 8;
				return true;
			};
			if (entry.info.uncompressed_size == kPlaceholder32)
				next(entry.info.uncompressed_size);
			if (entry.info.compressed_size == kPlaceholder32)
				entry.compressed_size_from_field = next(entry.info.compressed_size);
			entry.header_offset_known = next(entry.header_offset);
			break;
		}
		at = end;
	}
	return true;
}

const char *MethodName(unsigned long method) {
	switch (method) {
	case 1: return "shrink";
	case 2:
	case 3:
	case 4:
	case 5: return "reduce";
	case 6: return "implode";
	case 9: return "deflate64";
	case 12: return "bzip2";
	case 14: return "LZMA";
	case 93: return "Zstandard";
	case 95: return "XZ";
	case 98: return "PPMd";
	case 99: return "AES encryption";
	default: return "unknown";
	}
}

ZipHandle *OwnHandle(FileHandle &handle, const FileDriver *driver) {
	if (handle.driver.get() != driver)
		return nullptr;
	return &static_cast<ZipHandle &>(handle);
}

} // namespace

ZipHandle::~ZipHandle() {
	if (driver)
		driver->Close(*this);
}

ZipFileDriver::ZipFileDriver(std::shared_ptr<FileHandle> archive_handle, const std::string &archive_password)
	: inflated_files(std::make_shared<MemoryFileDriver>()) {
	SetArchive(std::move(archive_handle), archive_password);
}

ZipFileDriver::~ZipFileDriver() { SetArchive(nullptr, {}); }

void ZipFileDriver::SetMaxEntrySize(uint32_t bytes) {
	std::lock_guard guard(lock);
	max_entry_size = bytes;
}

void ZipFileDriver::DropArchive() {
	if (unzip)
		unzClose(unzip);
	unzip = nullptr;
	archive.reset();
	archive_size = 0;
	view = ArchiveView();
	file_functions.reset();
	entry_names.clear();
	entry_index.clear();
}

bool ZipFileDriver::SetArchive(std::shared_ptr<FileHandle> archive_handle, const std::string &archive_password) {
	std::lock_guard guard(lock);
	DropArchive();
	if (!archive_handle)
		return true;
	archive = std::move(archive_handle);
	archive_size = uint64_t(std::max(0, archive->GetSize()));
	password = archive_password;
	view.handle = archive.get();
	file_functions = std::make_unique<zlib_filefunc64_def>();
	file_functions->zopen64_file = ArchiveOpen;
	file_functions->zread_file = ArchiveRead;
	file_functions->zwrite_file = ArchiveWrite;
	file_functions->ztell64_file = ArchiveTell;
	file_functions->zseek64_file = ArchiveSeek;
	file_functions->zclose_file = ArchiveClose;
	file_functions->zerror_file = ArchiveError;
	file_functions->opaque = &view;
	unzip = unzOpen2_64(nullptr, file_functions.get());
	if (!unzip)
		return false;
	IndexEntries();
	return true;
}

// Names and directory positions of all entries, so that opening by name needs no walk over
// the whole central directory.
bool ZipFileDriver::IndexEntries() {
	if (unzGoToFirstFile(unzip) != UNZ_OK)
		return false;
	std::vector<char> name(65536);
	do {
		unz_file_info64 info;
		if (unzGetCurrentFileInfo64(unzip, &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0) != UNZ_OK)
			return false;
		unz64_file_pos position;
		if (unzGetFilePos64(unzip, &position) != UNZ_OK)
			return false;
		const std::string stored(name.data(), std::min<size_t>(info.size_filename, name.size() - 1));
		// A name that ends in a separator is a folder's own entry ("org/", as `zip -r` and `jar`
		// store them).
		const bool folder = !stored.empty() && (stored.back() == '/' || stored.back() == '\\');
		// Names are served relative to the archive's root ("/a" is "a") and cleaned; a name that
		// climbs out of the root is not served at all.
		std::string entry = CleanPath(trim_left(stored, "/\\"));
		if (!StaysBelowRoot(entry)) {
			warn(format("Skipping entry '%1' of the zip archive read by driver %2: it lies outside the archive")
					 .arg(stored)
					 .arg(to_string(this)));
			continue;
		}
		if (folder) {
			// Cleaning may drop the final separator, which is what makes a listing show the entry as
			// a folder; a folder is never opened as a file, so it gets no place in the index.
			entry = trim_right(entry, "/");
			if (!entry.empty())
				entry_names.push_back(entry + "/");
			continue;
		}
		entry_index.try_emplace(entry, EntryPosition{position.pos_in_zip_directory, position.num_of_file});
		entry_names.push_back(std::move(entry));
	} while (unzGoToNextFile(unzip) == UNZ_OK);
	return true;
}

// Reads the open entry whole. The declared size is not trusted: memory grows only as inflation
// produces bytes, never past the declared size, and the entry fails unless it inflates to
// exactly that size with a matching CRC (checked here: minizip skips the check for entries whose
// size only the ZIP64 field knows).
bool ZipFileDriver::Inflate(const std::string &name, uint64_t declared_size, uint64_t compressed_size, uint32_t crc,
	std::vector<char> &out) {
	try {
		// Deflate expands at most about 1032:1, so no honest entry needs more than this at first.
		const uint64_t plausible = std::min<uint64_t>(compressed_size, archive_size) * 1032 + 65536;
		out.resize(size_t(std::min<uint64_t>(declared_size, plausible)));
		size_t filled = 0;
		for (;;) {
			if (filled == out.size()) {
				if (filled >= declared_size)
					break;
				out.resize(size_t(std::min<uint64_t>(declared_size, std::max<uint64_t>(filled * 2, filled + 65536))));
			}
			const auto want = static_cast<unsigned>(std::min<size_t>(out.size() - filled, 1u << 30));
			const int n = unzReadCurrentFile(unzip, out.data() + filled, want);
			if (n < 0) {
				error(format("Failed to read file '%1'").arg(name));
				return false;
			}
			if (n == 0)
				break;
			filled += size_t(n);
		}
		char extra;
		if (filled != declared_size || unzReadCurrentFile(unzip, &extra, 1) != 0 ||
			::crc32(0, reinterpret_cast<const Bytef *>(out.data()), uInt(filled)) != crc) {
			error(format("Failed to read file '%1'").arg(name));
			return false;
		}
	} catch (const std::bad_alloc &) {
		error(format("Failed to allocate decompression space for '%1'").arg(name));
		return false;
	}
	return true;
}

std::shared_ptr<FileHandle> ZipFileDriver::Open(const std::string &path, FileMode mode) {
	std::lock_guard guard(lock);
	if (!unzip) {
		error("Cannot open file with no archive support");
		return {};
	}
	if (mode != FileMode::Read)
		return {};
	const std::string name = CleanPath(path);
	std::shared_ptr<FileHandle> inner = inflated_files->Open(name, mode);
	bool inflated = inner != nullptr;
	std::shared_ptr<FileHandle> window_parent;
	if (!inner) {
		const auto found = entry_index.find(name);
		if (found == entry_index.end())
			return {};
		unz64_file_pos position{found->second.directory_offset, found->second.number};
		EntryInfo entry;
		if (unzGoToFilePos64(unzip, &position) != UNZ_OK || !ReadEntryInfo(unzip, entry, extra_field)) {
			error(format("Failed to open file '%1'").arg(name));
			return {};
		}
		const unz_file_info64 &info = entry.info;
		// Only for this entry: seeks to the placeholder offset go to its header, and buffers that
		// run past the archive's end read zeros.
		struct Arm {
			ArchiveView &view;
			Arm(ArchiveView &v, const EntryInfo &e) : view(v) {
				view.redirect = e.header_offset_known;
				view.header_offset = e.header_offset;
				view.pad_past_end = e.compressed_size_from_field;
			}
			~Arm() { view.redirect = view.pad_past_end = false; }
		} arm(view, entry);
		const bool encrypted = (info.flag & 1) != 0;
		if (info.compression_method == 0 && !encrypted) {
			if (unzOpenCurrentFile(unzip) != UNZ_OK) {
				error(format("Failed to open file '%1'").arg(name));
				return {};
			}
			uint64_t data_position = unzGetCurrentFileZStreamPos64(unzip);
			unzCloseCurrentFile(unzip);
			if (view.redirect && data_position >= kPlaceholder32)
				data_position = view.header_offset + (data_position - kPlaceholder32);
			debug(format("Mapping zip segment to '%1' @%2").arg(name).arg(std::to_string(data_position)));
			if (info.uncompressed_size != info.compressed_size || info.uncompressed_size > uint64_t(INT32_MAX) ||
				data_position + info.uncompressed_size > archive_size) {
				error(format("Failed to read file '%1'").arg(name));
				return {};
			}
			inner = std::make_shared<FileHandleSegment>(archive.get(), static_cast<int32_t>(data_position),
				static_cast<int32_t>(info.uncompressed_size));
			window_parent = archive;
		} else {
			debug(format("Mapping unzipped '%1' to memory...").arg(name));
			if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
				error(format("Unsupported compression method %1 (%2) in '%3'")
						  .arg(std::to_string(info.compression_method))
						  .arg(MethodName(info.compression_method))
						  .arg(name));
				error(format("Failed to open file '%1'").arg(name));
				return {};
			}
			if (info.uncompressed_size > max_entry_size || info.uncompressed_size > uint64_t(INT32_MAX)) {
				error(format("Failed to allocate decompression space for '%1'").arg(name));
				return {};
			}
			const int opened = password.empty() ? unzOpenCurrentFile(unzip)
			                                    : unzOpenCurrentFilePassword(unzip, password.c_str());
			if (opened != UNZ_OK) {
				error(format("Failed to open file '%1'").arg(name));
				return {};
			}
			std::vector<char> bytes;
			const bool complete = Inflate(name, info.uncompressed_size, info.compressed_size, uint32_t(info.crc), bytes);
			const int closed = unzCloseCurrentFile(unzip);
			if (!complete)
				return {};
			if (closed != UNZ_OK) {
				error(format("Failed to read file '%1'").arg(name));
				return {};
			}
			inflated_files->Adopt(name, std::move(bytes));
			inner = inflated_files->Open(name, mode);
			inflated = true;
		}
	}
	if (!inner)
		return {};
	auto handle = std::make_shared<ZipHandle>(shared_from_this());
	if (inflated) {
		handle->count_record = &*open_counts.try_emplace(name, 0).first;
		++handle->count_record->second;
		handle->inflated = true;
	}
	handle->inner = std::move(inner);
	handle->archive = std::move(window_parent);
	return handle;
}

void ZipFileDriver::Close(FileHandle &handle) {
	ZipHandle *own = OwnHandle(handle, this);
	if (!own)
		return;
	std::shared_ptr<FileHandle> inner;
	{
		std::lock_guard guard(lock);
		std::lock_guard handle_guard(handle.lock);
		if (own->inflated && own->count_record) {
			if (--own->count_record->second <= 0) {
				const std::string name = own->count_record->first;
				inflated_files->Delete(name);
				open_counts.erase(name);
			}
			own->count_record = nullptr;
			own->inflated = false;
		}
		inner = std::move(own->inner);
		own->inner.reset();
	}
	// The window's parent goes after the window.
	inner.reset();
	own->archive.reset();
}

int32_t ZipFileDriver::Tell(FileHandle &handle) {
	ZipHandle *own = OwnHandle(handle, this);
	if (!own)
		return -1;
	std::lock_guard guard(handle.lock);
	return own->inner ? own->inner->Tell() : -1;
}

int32_t ZipFileDriver::Seek(FileHandle &handle, int32_t offset, SeekOrigin origin) {
	ZipHandle *own = OwnHandle(handle, this);
	if (!own)
		return -1;
	std::lock_guard guard(handle.lock);
	return own->inner ? own->inner->Seek(offset, origin) : -1;
}

int32_t ZipFileDriver::GetSize(FileHandle &handle) {
	ZipHandle *own = OwnHandle(handle, this);
	if (!own)
		return 0;
	std::lock_guard guard(handle.lock);
	return own->inner ? own->inner->GetSize() : 0;
}

bool ZipFileDriver::IsEOF(FileHandle &handle) {
	ZipHandle *own = OwnHandle(handle, this);
	if (!own)
		return true;
	std::lock_guard guard(handle.lock);
	return own->inner ? own->inner->IsEOF() : true;
}

int32_t ZipFileDriver::Read(FileHandle &handle, void *buffer, int32_t count) {
	ZipHandle *own = OwnHandle(handle, this);
	if (!own)
		return 0;
	std::lock_guard guard(handle.lock);
	return own->inner ? own->inner->Read(buffer, count) : 0;
}

std::vector<DirEntry> ZipFileDriver::GetDirectoryEntries(const std::string &path, const std::string &wildcard, int32_t flags) {
	std::lock_guard guard(lock);
	std::vector<DirEntry> entries;
	if (!unzip)
		return entries;
	std::unordered_set<std::string> listed;
	// A folder path gets its separator, so 'shaders' does not list 'shadersx/'.
	const std::string folder = (path.empty() || path.back() == '/') ? path : path + "/";
	for (const auto &entry : entry_names) {
		if (!starts_with(entry, folder, 1))
			continue;
		const std::string rest = trim_left(entry.substr(folder.size()), "/");
		// Explicit folder entries ("a/") list nothing of their own.
		if (rest.empty() || rest.find_first_not_of('/') == std::string::npos)
			continue;
		const size_t slash = rest.find('/');
		if (slash != std::string::npos) {
			if (flags == DirEntryFile)
				continue;
			std::string sub = rest.substr(0, slash);
			if (listed.insert(sub).second)
				entries.push_back({DirEntryFolder, std::move(sub)});
		} else {
			if (flags == DirEntryFolder || !match_wildcard(rest.c_str(), wildcard.c_str()))
				continue;
			listed.insert(rest);
			entries.push_back({DirEntryFile, rest});
		}
	}
	return entries;
}

} // namespace qn
