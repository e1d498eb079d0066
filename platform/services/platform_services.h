#pragma once

#include <cstdint>
#include <string>

namespace qn {

// Process priority levels 0 (idle) to 5 (real-time), mapped to nice values 19, 10, 0, -5, -10,
// -20 for every thread of the process. Start-up asks 4, shut-down 2. False for a level above 5
// (nothing changed) or when the system refuses (raising the priority needs the right to).
bool SetProcessPriority(uint32_t level);

// Linux timers are already fine-grained: these only count the requests. Restoring without a
// matching raise fails.
bool RaiseTimerResolution();
bool RestoreTimerResolution();

// The locale of the environment (LC_ALL, else LC_MESSAGES, else LANG) as a language tag:
// "en_US.UTF-8" gives "en-US". Empty, with a warning, when none is set or it is "C" / "POSIX".
std::string GetSystemLocaleName();

// File dialogs through zenity, run without a shell. False when zenity is not installed, or the
// dialog was cancelled or failed; `path` is then unchanged. `filter` holds ';'-separated
// wildcard patterns ("*.png;*.jpg").
bool OpenFileDialog(const std::string &title, const std::string &filter, std::string &path,
	const std::string &initial_folder);
bool SaveFileDialog(const std::string &title, const std::string &filter, std::string &path,
	const std::string &initial_folder);
bool OpenFolderDialog(const std::string &title, std::string &path, const std::string &initial_folder);

// The last platform step of start-up: installs ReportAssertionFailure as the process-wide
// assertion handler, then registers the keyboard and the mouse ("keyboard", "mouse") and the
// game-controller provider ("dinput8") with the process-wide input system. Always true.
bool InstallPlatformInput();

} // namespace qn
