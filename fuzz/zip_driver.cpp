// Mounts arbitrary bytes as a zip archive (through a memory handle) and reads every entry.

#include "foundation/log.h"
#include "files/file_system.h"
#include "files/memory_file_driver.h"
#include "files/zip_file_driver.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Walks the tree depth first. The folder must end in a slash because entry names are appended
// directly: "@zip/" and "a" give "@zip/a", and a subfolder gets its own slash before the
// recursion.
void ReadFolder(qn::FileSystem &fs, const std::string &folder, int depth) {
	// Depths 0 to 8 are read; deeper folders are ignored, which bounds the recursion.
	if (depth > 8)
		return;
	for (const auto &entry : fs.GetDirectoryEntries(folder, "*", qn::DirEntryAll)) {
		const std::string path = folder + entry.name;
		if (entry.type == qn::DirEntryFolder) {
			ReadFolder(fs, path + "/", depth + 1);
			continue;
		}
		auto handle = fs.Open(path, qn::FileMode::Read);
		if (!handle)
			continue;
		// Opened before the first handle is read, so two handles on one entry are alive together.
		auto again = fs.Open(path, qn::FileMode::Read);
		std::vector<char> buffer(4096);
		while (handle->Read(buffer.data(), int32_t(buffer.size())) > 0) {
		}
		if (again) {
			// Asks for 16 bytes where at most three remain; for entries shorter than three bytes
			// the target lies before the start.
			again->Seek(-3, qn::SeekEnd);
			again->Read(buffer.data(), 16);
			again->Seek(again->GetSize() / 2, qn::SeekSet);
			again->Read(buffer.data(), 16);
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static const bool quiet = (qn::set_log_level(0), true);
	(void)quiet;
	if (size > (1u << 24))
		return 0;
	auto memory = std::make_shared<qn::MemoryFileDriver>();
	if (auto writer = memory->Open("fuzz.zip", qn::FileMode::Write))
		writer->Write(data, static_cast<int32_t>(size));
	// The writer went out of scope with the if above, so the archive is complete before it is
	// opened for reading.
	auto zip = std::make_shared<qn::ZipFileDriver>(memory->Open("fuzz.zip", qn::FileMode::Read));
	// Caps an entry at 64 MiB, as a small archive can unpack to far more.
	zip->SetMaxEntrySize(64u << 20);
	qn::FileSystem fs;
	fs.MountPrefix(zip, "@zip/");
	ReadFolder(fs, "@zip/", 0);
	return 0;
}
