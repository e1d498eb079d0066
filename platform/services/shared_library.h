#pragma once

#include <memory>
#include <string>

namespace qn {

// A shared library loaded at run time. Deleting the object is the only way to unload it; the
// module stays in the process until every object loaded from it is gone.
class SharedLibrary {
public:
	virtual ~SharedLibrary() {}

	// Address of the exported symbol `name`, or null when the library has none (nothing logged).
	virtual void *GetFunction(const std::string &name) = 0;
};

// The Linux library: a dlopen handle (RTLD_NOW | RTLD_LOCAL), closed by the destructor.
class SharedLibLinux : public SharedLibrary {
public:
	explicit SharedLibLinux(void *handle) : handle(handle) {}
	~SharedLibLinux() override;
	SharedLibLinux(const SharedLibLinux &) = delete;
	SharedLibLinux &operator=(const SharedLibLinux &) = delete;

	void *GetFunction(const std::string &name) override;

	void *handle = nullptr;
};

// Loads the library at `path` (UTF-8). A path with a '/' is used as it is; a bare file name is
// looked up in the folder set with SetSharedLibraryFolder (the current folder when none is set),
// never through the system's library search path. Returns null and logs an error with the
// system's reason on failure.
std::unique_ptr<SharedLibrary> LoadSharedLibrary(const std::string &path);

// Sets the process-wide folder in which bare library names are looked up; an empty text clears
// it. Called from the main thread.
bool SetSharedLibraryFolder(const std::string &folder);

} // namespace qn
