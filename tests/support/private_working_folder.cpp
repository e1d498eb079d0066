// Linked into the test programs that draw Dear ImGui frames. The library reads "imgui.ini" from
// the working folder at a context's first frame and writes it again when the context goes, so
// test processes that ctest runs side by side in one folder would read each other's half-written
// file (an empty one makes the library read past its buffer). Each process therefore works in a
// folder of its own, work/<process id>/ under the folder it was started in; the folder is removed
// at exit unless something else was left in it (a differing golden frame's "<name>.actual.png").
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

struct PrivateWorkingFolder {
	std::filesystem::path folder;

	PrivateWorkingFolder() {
		std::error_code error;
		folder = std::filesystem::current_path(error) / "work" / std::to_string(::getpid());
		if (error || !std::filesystem::create_directories(folder, error) || error)
			return;
		std::filesystem::current_path(folder, error);
	}

	~PrivateWorkingFolder() {
		std::error_code error;
		std::filesystem::remove(folder / "imgui.ini", error);
		std::filesystem::remove(folder, error); // only when nothing else is left in it
	}
};

const PrivateWorkingFolder private_working_folder;

} // namespace
