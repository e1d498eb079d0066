/*
 * Provides process priority, timer requests, the locale tag, file dialogs and input start-up
 * through POSIX calls and the zenity program. The three dialogs take one path: find zenity, build
 * its arguments, run it, then take the chosen path from its output. They block the calling thread
 * until zenity ends, and a failure at any step leaves the caller's path untouched.
 * InstallPlatformInput passes on g_input_system as it stands, so that object must exist first for
 * the mouse and keyboard to be registered.
 */
#include "platform/services/platform_services.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "platform/crash/assert.h"
#include "platform/input/dinput_device.h"
#include "platform/input/input_system.h"
#include "platform/input/linux/x11_input.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char **environ;

namespace qn {

namespace {

// Indexed by priority level. SetProcessPriority takes its upper bound from the length, so an added
// entry becomes a valid level at once.
constexpr int nice_of_level[] = {19, 10, 0, -5, -10, -20};

std::atomic<int> timer_requests{0};

// The language tag of a POSIX locale name: "en_US.UTF-8@euro" gives "en-US"; empty when the
// name is not of that form ("C", "POSIX" included).
std::string locale_tag(const std::string &name) {
	const std::string base = name.substr(0, name.find_first_of(".@"));
	const size_t underscore = base.find('_');
	// Without an underscore, substr takes the whole base: "de" gives the language "de" and no
	// territory.
	const std::string language = base.substr(0, underscore);
	const std::string territory = underscore == std::string::npos ? std::string() : base.substr(underscore + 1);
	auto all = [](const std::string &text, auto test) {
		for (char c : text)
			if (!test(static_cast<unsigned char>(c)))
				return false;
		return true;
	};
	auto letter = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
	auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
	// "C" fails for being too short and "POSIX" for being too long.
	if (language.size() < 2 || language.size() > 3 || !all(language, letter))
		return {};
	// The territory is two letters or three digits, so "es_419" gives "es-419"; "en_" is refused
	// because its territory is empty.
	if (underscore != std::string::npos &&
		!((territory.size() == 2 && all(territory, letter)) || (territory.size() == 3 && all(territory, digit))))
		return {};
	std::string tag;
	for (char c : language)
		tag += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
	if (!territory.empty()) {
		tag += '-';
		for (char c : territory)
			tag += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
	}
	return tag;
}

// The executable `name` in a folder of PATH; empty when there is none. Empty PATH entries (the
// current folder) are not searched.
std::string find_program(const char *name) {
	const char *path = std::getenv("PATH");
	if (!path)
		return {};
	const std::string folders = path;
	size_t start = 0;
	while (start <= folders.size()) {
		size_t end = folders.find(':', start);
		if (end == std::string::npos)
			end = folders.size();
		if (end > start) {
			const std::string candidate = folders.substr(start, end - start) + "/" + name;
			struct stat info;
			// X_OK on a folder means it may be searched, so access alone would accept a folder
			// named like the program.
			if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
				return candidate;
		}
		start = end + 1;
	}
	return {};
}

// Runs zenity with `args` (no shell) and returns its standard output; false when it does not
// exit with 0 (a cancelled dialog exits with 1).
bool run_zenity(const std::string &program, const std::vector<std::string> &args, std::string &output) {
	int fds[2];
	// Both pipe ends close when a program is started. The copy that adddup2 makes on descriptor 1
	// does not carry the flag, so zenity keeps its output.
	if (::pipe2(fds, O_CLOEXEC) != 0)
		return false;
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
	std::vector<char *> argv;
	argv.push_back(const_cast<char *>("zenity"));
	for (const auto &arg : args)
		argv.push_back(const_cast<char *>(arg.c_str()));
	argv.push_back(nullptr);
	pid_t pid = 0;
	const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
	// The parent's write end is closed next because the read loop would never see the end of the
	// output while it stayed open.
	posix_spawn_file_actions_destroy(&actions);
	::close(fds[1]);
	if (spawned != 0) {
		::close(fds[0]);
		return false;
	}
	std::string text;
	char buffer[4096];
	for (;;) {
		const ssize_t got = ::read(fds[0], buffer, sizeof(buffer));
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			break;
		// Further output is still read but dropped, so zenity cannot block on a full pipe. The
		// test precedes the append, so the text may pass 65536 by less than one buffer.
		if (text.size() < 65536)
			text.append(buffer, static_cast<size_t>(got));
	}
	::close(fds[0]);
	int status = 0;
	// Collects the child so that it does not remain a zombie, retrying when a signal interrupts
	// the wait.
	while (::waitpid(pid, &status, 0) < 0) {
		if (errno != EINTR)
			return false;
	}
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return false;
	output = std::move(text);
	return true;
}

// The chosen path out of zenity's output (one line).
bool take_path(const std::string &output, std::string &path) {
	std::string chosen = output;
	// Removes just the newline that ends the output; other newlines may belong to the file name.
	if (!chosen.empty() && chosen.back() == '\n')
		chosen.pop_back();
	if (chosen.empty())
		return false;
	path = chosen;
	return true;
}

// `reason` is written only on failure. When stat succeeds on something else than a folder there is
// no errno to report, so ENOTDIR stands in.
bool is_folder(const std::string &folder, int &reason) {
	struct stat info;
	if (::stat(folder.c_str(), &info) != 0) {
		reason = errno;
		return false;
	}
	if (!S_ISDIR(info.st_mode)) {
		reason = ENOTDIR;
		return false;
	}
	return true;
}

// The common arguments: title, file filter, starting folder (when it is a folder).
std::vector<std::string> dialog_arguments(const std::string &title, const std::string &filter,
	const std::string &initial_folder, bool report_bad_folder) {
	std::vector<std::string> args{"--file-selection"};
	if (!title.empty())
		args.push_back("--title=" + title);
	if (!initial_folder.empty()) {
		int reason = 0;
		if (is_folder(initial_folder, reason)) {
			// The closing slash makes the dialog open inside the folder instead of selecting it in
			// its parent: "/data" becomes "/data/".
			args.push_back("--filename=" + initial_folder + (initial_folder.back() == '/' ? "" : "/"));
		} else if (report_bad_folder) {
			warn(format("Could not set base folder: %1").arg(std::strerror(reason)));
		}
	}
	if (!filter.empty()) {
		// Zenity separates patterns by spaces: "*.png;*.jpg" becomes "*.png *.jpg".
		std::string patterns = filter;
		for (char &c : patterns)
			if (c == ';')
				c = ' ';
		args.push_back("--file-filter=" + patterns);
	}
	return args;
}

} // namespace

bool SetProcessPriority(uint32_t level) {
	if (level >= sizeof(nice_of_level) / sizeof(nice_of_level[0]))
		return false;
	const int value = nice_of_level[level];
	// Linux keeps the nice value per thread: set it on every thread of the process.
	bool ok = true;
	bool any = false;
	if (DIR *tasks = ::opendir("/proc/self/task")) {
		while (const dirent *entry = ::readdir(tasks)) {
			if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
				continue;
			const id_t tid = static_cast<id_t>(std::strtoul(entry->d_name, nullptr, 10));
			any = true;
			// ESRCH means the thread ended after it was listed, which is no failure. Any other
			// error makes the result false, yet the remaining threads are still set.
			if (::setpriority(PRIO_PROCESS, tid, value) != 0 && errno != ESRCH)
				ok = false;
		}
		::closedir(tasks);
	}
	// Reached when no thread could be listed; id 0 then covers the calling thread alone.
	if (!any)
		ok = ::setpriority(PRIO_PROCESS, 0, value) == 0;
	return ok;
}

bool RaiseTimerResolution() {
	++timer_requests;
	return true;
}

bool RestoreTimerResolution() {
	int current = timer_requests.load();
	while (current > 0) {
		// A failed exchange reloads `current`, so the test for a positive count runs again on the
		// fresh value and concurrent calls cannot take the count below zero.
		if (timer_requests.compare_exchange_weak(current, current - 1))
			return true;
	}
	return false;
}

std::string GetSystemLocaleName() {
	std::string name;
	for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
		const char *value = std::getenv(variable);
		// An empty variable counts as unset. The first non-empty one decides even if unusable:
		// LC_ALL=C hides LANG=en_US.UTF-8 and the result is empty.
		if (value && *value) {
			name = value;
			break;
		}
	}
	const std::string tag = locale_tag(name);
	if (tag.empty())
		warn("Failed to retrieve system locale");
	return tag;
}

bool OpenFileDialog(const std::string &title, const std::string &filter, std::string &path,
	const std::string &initial_folder) {
	const std::string zenity = find_program("zenity");
	if (zenity.empty())
		return false;
	std::string output;
	// Only this dialog warns about a bad starting folder; it still opens, just without one.
	if (!run_zenity(zenity, dialog_arguments(title, filter, initial_folder, true), output))
		return false;
	return take_path(output, path);
}

bool SaveFileDialog(const std::string &title, const std::string &filter, std::string &path,
	const std::string &initial_folder) {
	const std::string zenity = find_program("zenity");
	if (zenity.empty())
		return false;
	std::vector<std::string> args = dialog_arguments(title, filter, initial_folder, false);
	args.push_back("--save");
	std::string output;
	if (!run_zenity(zenity, args, output))
		return false;
	return take_path(output, path);
}

bool OpenFolderDialog(const std::string &title, std::string &path, const std::string &initial_folder) {
	const std::string zenity = find_program("zenity");
	if (zenity.empty())
		return false;
	// The empty filter leaves out --file-filter, which has no use when choosing folders.
	std::vector<std::string> args = dialog_arguments(title, {}, initial_folder, false);
	args.push_back("--directory");
	std::string output;
	if (!run_zenity(zenity, args, output))
		return false;
	return take_path(output, path);
}

bool InstallPlatformInput() {
	// Set before the registrations so that an assertion failing in them already reaches this
	// handler.
	g_assertion_handler = ReportAssertionFailure;
	RegisterWin32InputDevices(g_input_system);
	RegisterDirectInputProvider(g_input_system);
	return true;
}

} // namespace qn
