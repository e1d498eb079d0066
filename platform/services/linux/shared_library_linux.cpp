#include "platform/services/shared_library.h"

#include "foundation/format.h"
#include "foundation/log.h"

#include <dlfcn.h>

#include <mutex>

namespace qn {

namespace {

std::mutex folder_mutex;
std::string library_folder;

std::string stored_folder() {
	std::lock_guard<std::mutex> lock(folder_mutex);
	return library_folder;
}

// The path handed to dlopen: a bare name is joined to the stored folder (or the current folder),
// so that dlopen never searches LD_LIBRARY_PATH, the cache or the system folders for it.
std::string resolve_library_path(const std::string &path) {
	if (path.find('/') != std::string::npos)
		return path;
	std::string folder = stored_folder();
	if (folder.empty())
		return "./" + path;
	if (folder.back() != '/')
		folder += '/';
	return folder + path;
}

} // namespace

SharedLibLinux::~SharedLibLinux() {
	if (handle)
		dlclose(handle);
}

void *SharedLibLinux::GetFunction(const std::string &name) {
	if (!handle)
		return nullptr;
	return dlsym(handle, name.c_str());
}

std::unique_ptr<SharedLibrary> LoadSharedLibrary(const std::string &path) {
	if (path.empty()) {
		error(format("LoadSharedLibrary('%1') failed, reason: %2").arg(path).arg("empty path"));
		return nullptr;
	}
	const std::string resolved = resolve_library_path(path);
	dlerror();
	void *handle = dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (!handle) {
		const char *reason = dlerror();
		if (reason)
			error(format("LoadSharedLibrary('%1') failed, reason: %2").arg(path).arg(reason));
		return nullptr;
	}
	return std::make_unique<SharedLibLinux>(handle);
}

bool SetSharedLibraryFolder(const std::string &folder) {
	std::lock_guard<std::mutex> lock(folder_mutex);
	library_folder = folder;
	return true;
}

} // namespace qn
