/*
 * Gives access to a zip archive linked into the program and mounts it as a file system prefix.
 * Mounting copies the bytes into an in-memory file, reopens that file for reading and hands the
 * handle to a zip driver, which then serves "@core/".
 */
#include "core/core_archive.h"

#include "foundation/log.h"
#include "files/file_system.h"
#include "files/memory_file_driver.h"
#include "files/zip_file_driver.h"

#include <climits>

// Emitted by the generated assembler file that includes core.zip.
extern "C" const unsigned char qn_core_archive_data[];
extern "C" const unsigned long long qn_core_archive_size;

namespace qn {

const unsigned char *GetCoreArchiveData() { return qn_core_archive_data; }

size_t GetCoreArchiveSize() { return static_cast<size_t>(qn_core_archive_size); }

bool MountCoreResources() {
	if (!g_file_system)
		return false;
	if (g_file_system->FindPrefixMount("@core/")) {
		debug("Not mounting internal core resources since '@core/' is already mounted");
		return false;
	}
	auto memory = std::make_shared<MemoryFileDriver>();
	if (auto writer = memory->Open("core.zip", FileMode::Write)) {
		// The length is passed on as int32_t, so the size has to fit before the cast.
		if (GetCoreArchiveSize() <= size_t(INT32_MAX))
			writer->Write(GetCoreArchiveData(), static_cast<int32_t>(GetCoreArchiveSize()));
		CloseFile(*writer);
	}
	auto archive = memory->Open("core.zip", FileMode::Read);
	auto zip = std::make_shared<ZipFileDriver>(archive, std::string());
	g_file_system->MountPrefix(zip, "@core/");
	return true;
}

} // namespace qn
