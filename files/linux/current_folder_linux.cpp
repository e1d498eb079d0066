// The process's current folder.

#include "files/path.h"

#include <climits>
#include <unistd.h>

namespace qn {

// An empty result means that getcwd failed, for instance on a path longer than the buffer.
std::string GetCurrentFolder() {
	char buffer[PATH_MAX];
	if (!::getcwd(buffer, sizeof(buffer)))
		return {};
	return buffer;
}

bool SetCurrentFolder(const std::string &path) { return ::chdir(path.c_str()) == 0; }

} // namespace qn
