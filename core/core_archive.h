#pragma once

// The engine's own resources, packed into a zip archive at build time and linked into the core.

#include <cstddef>

namespace qn {

// The embedded archive's bytes.
const unsigned char *GetCoreArchiveData();
size_t GetCoreArchiveSize();

// Mounts the embedded archive on "@core/" of the process-wide file system, unless something
// already serves that prefix (then false).
bool MountCoreResources();

} // namespace qn
