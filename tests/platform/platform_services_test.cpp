/*
 * Checks the services the engine takes from the operating system: locale name, process priority,
 * timer resolution, file dialogs and the assertion handler. Process-wide state is kept from
 * leaking between tests: environment changes go through ScopedEnv, and priorities change only in a
 * forked child. Most dialog tests put a fake zenity script on PATH; it writes its arguments to a
 * file in a temporary folder, which the fixture reads back and deletes. Log output is captured
 * around many calls, because whether a warning appears is part of the expected result.
 */
#include "platform/services/platform_services.h"

#include "platform/crash/assert.h"
#include "platform/input/input_system.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <sstream>
#include <string>

namespace {

// Sets environment variables for one scope and puts the old values back.
class ScopedEnv {
public:
	// A null value unsets the variable. Only the first call for a name saves the old value, so
	// setting it twice still restores what was there before the scope.
	void set(const char *name, const char *value) {
		if (!saved.count(name)) {
			const char *old = std::getenv(name);
			// The optional keeps "unset" apart from "empty". The text is copied because setenv may
			// invalidate the pointer getenv returned.
			saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
		}
		if (value)
			setenv(name, value, 1);
		else
			unsetenv(name);
	}
	~ScopedEnv() {
		for (const auto &[name, value] : saved) {
			if (value)
				setenv(name.c_str(), value->c_str(), 1);
			else
				unsetenv(name.c_str());
		}
	}

private:
	std::map<std::string, std::optional<std::string>> saved;
};

TEST(PlatformServices, LocaleComesFromTheEnvironment) {
	// Null leaves a variable unset, and an empty one is passed over in the same way. Encoding and
	// modifier are cut off and the underscore becomes a hyphen: "ca_ES.UTF-8@valencia" gives
	// "ca-ES".
	struct Case {
		const char *lc_all;
		const char *lc_messages;
		const char *lang;
		const char *expected;
	} cases[] = {
		{nullptr, nullptr, "en_US.UTF-8", "en-US"},
		{nullptr, nullptr, "de_DE", "de-DE"},
		{nullptr, nullptr, "fr", "fr"},
		{nullptr, nullptr, "ca_ES.UTF-8@valencia", "ca-ES"},
		{nullptr, nullptr, "es_419.UTF-8", "es-419"},
		{"pt_BR.UTF-8", "fr_FR.UTF-8", "en_US.UTF-8", "pt-BR"}, // LC_ALL first
		{"", "fr_FR.UTF-8", "en_US.UTF-8", "fr-FR"},            // then LC_MESSAGES
		{nullptr, "", "nl_NL", "nl-NL"},                        // then LANG
	};
	for (const auto &c : cases) {
		// Lives for one row only, so the environment is restored before the next one.
		ScopedEnv env;
		env.set("LC_ALL", c.lc_all);
		env.set("LC_MESSAGES", c.lc_messages);
		env.set("LANG", c.lang);
		EXPECT_EQ(qn_test::capture_log([&] {
			EXPECT_EQ(qn::GetSystemLocaleName(), c.expected) << (c.lang ? c.lang : "");
		}), "");
	}
}

TEST(PlatformServices, MissingLocaleGivesEmptyNameAndOneWarning) {
	// Covers unset and empty, the C and POSIX locales, and malformed names. The cast gives the
	// list a single element type.
	for (const char *lang : {(const char *)nullptr, "", "C", "C.UTF-8", "POSIX", "x", "english_12345", "en_U$"}) {
		ScopedEnv env;
		env.set("LC_ALL", nullptr);
		env.set("LC_MESSAGES", nullptr);
		env.set("LANG", lang);
		const std::string printed = qn_test::capture_log([&] {
			EXPECT_EQ(qn::GetSystemLocaleName(), "") << (lang ? lang : "(unset)");
		});
		EXPECT_NE(printed.find("warn: Failed to retrieve system locale\n"), std::string::npos) << printed;
		// The first newline is also the last character, so exactly one line was printed.
		EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
	}
}

// Runs `body` in a child process (priorities cannot always be raised back) and returns its exit
// code; 0 means every check in the child passed.
int in_child(const std::function<int()> &body) {
	const pid_t pid = fork();
	// _exit ends the child without running the exit handlers or flushing the output buffers it
	// shares in copy with the test process. Checks in the child report through the exit code,
	// since a failed EXPECT there would not reach the parent.
	if (pid == 0)
		_exit(body());
	int status = 0;
	waitpid(pid, &status, 0);
	// 100 stands for a child that did not exit normally; the bodies below return at most 6.
	return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(PlatformServices, ProcessPriorityMapsLevelsToNiceValues) {
	const int result = in_child([] {
		const int start = getpriority(PRIO_PROCESS, 0);
		// Levels from 6 up are refused and must leave the nice value alone.
		if (qn::SetProcessPriority(6) || qn::SetProcessPriority(100))
			return 1;
		if (getpriority(PRIO_PROCESS, 0) != start)
			return 2;
		// Lowering the priority is always allowed.
		if (!qn::SetProcessPriority(1) || getpriority(PRIO_PROCESS, 0) != 10)
			return 3;
		// Goes from 10 on to 19, because stepping back down in nice value may be refused without
		// the right to do so.
		if (!qn::SetProcessPriority(0) || getpriority(PRIO_PROCESS, 0) != 19)
			return 4;
		// Raising needs the right to; the result must say whether it happened.
		const int expected[] = {19, 10, 0, -5, -10, -20};
		// The level is the index into the table, so 4 expects -10 and 2 expects 0. Each step
		// starts from wherever the last one ended.
		for (uint32_t level : {4u, 2u, 3u, 5u}) {
			errno = 0;
			const int before = getpriority(PRIO_PROCESS, 0);
			const bool ok = qn::SetProcessPriority(level);
			const int now = getpriority(PRIO_PROCESS, 0);
			if (ok && now != expected[level])
				return 5;
			// A refusal must not have moved the priority to the target. If it was there already,
			// the refusal proves nothing and is accepted.
			if (!ok && now == expected[level] && before != expected[level])
				return 6;
		}
		return 0;
	});
	EXPECT_EQ(result, 0);
}

TEST(PlatformServicesThreads, ProcessPriorityReachesEveryThread) {
	const int result = in_child([] {
		// Outside the range of nice values, so a value that was never read cannot pass.
		int thread_nice = -100;
		bool ready = false, go = false;
		std::mutex mutex;
		std::condition_variable cv;
		// Linux keeps a nice value per thread. The worker has to be running before the priority
		// changes, since a thread started later would inherit the new value and prove nothing.
		std::thread worker([&] {
			std::unique_lock<std::mutex> lock(mutex);
			ready = true;
			cv.notify_all();
			// Waiting releases the mutex, which lets the main thread see `ready` and later set
			// `go`.
			cv.wait(lock, [&] { return go; });
			thread_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
		});
		{
			std::unique_lock<std::mutex> lock(mutex);
			cv.wait(lock, [&] { return ready; });
		}
		const bool ok = qn::SetProcessPriority(1);
		{
			std::lock_guard<std::mutex> lock(mutex);
			go = true;
		}
		cv.notify_all();
		// Joining comes before reading thread_nice, so the worker's write is finished and visible.
		worker.join();
		return ok && thread_nice == 10 ? 0 : 1;
	});
	EXPECT_EQ(result, 0);
}

TEST(PlatformServices, TimerResolutionRequestsAreCounted) {
	// Two raises pay for two restores and the third is refused, which relies on no raise being
	// outstanding when the test starts.
	EXPECT_TRUE(qn::RaiseTimerResolution());
	EXPECT_TRUE(qn::RaiseTimerResolution());
	EXPECT_TRUE(qn::RestoreTimerResolution());
	EXPECT_TRUE(qn::RestoreTimerResolution());
	EXPECT_FALSE(qn::RestoreTimerResolution()); // no matching raise
}

class FileDialogs : public ::testing::Test {
protected:
	void SetUp() override {
		// mkdtemp writes the final name over the X characters, so this has to be a writable array.
		char pattern[] = "/tmp/qn_dialog_test_XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		folder = pattern;
	}
	void TearDown() override {
		// rmdir only removes an empty folder, so the files the fake may have left go first; a
		// missing one is no problem.
		for (const char *name : {"zenity", "args.txt"})
			unlink((folder + "/" + name).c_str());
		rmdir(folder.c_str());
	}
	// A stand-in for zenity that records its arguments, prints `output` and exits with `code`.
	void fake_zenity(const std::string &output, int code) {
		const std::string path = folder + "/zenity";
		std::ofstream script(path);
		// Writes one argument per line and replaces the file on each run, so args() shows the
		// latest call only. `output` sits inside single quotes and must not contain one; no
		// newline is added to it.
		script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << folder << "/args.txt'\n"
			   << "printf '%s' '" << output << "'\nexit " << code << "\n";
		// Linux will not run a file that is still open for writing, and the text has to be flushed
		// first.
		script.close();
		chmod(path.c_str(), 0755);
	}
	std::string args() {
		std::ifstream in(folder + "/args.txt");
		std::ostringstream text;
		text << in.rdbuf();
		return text.str();
	}
	std::string folder;
};

TEST_F(FileDialogs, WithoutZenityEveryDialogFails) {
	ScopedEnv env;
	env.set("PATH", folder.c_str()); // a folder without zenity
	std::string path = "unchanged";
	EXPECT_EQ(qn_test::capture_log([&] {
		// The missing folder causes no warning here, unlike in the test where zenity can be
		// started.
		EXPECT_FALSE(qn::OpenFileDialog("Open", "*.png", path, "/nonexistent"));
		EXPECT_FALSE(qn::SaveFileDialog("Save", "*.png", path, ""));
		EXPECT_FALSE(qn::OpenFolderDialog("Folder", path, ""));
	}), "");
	EXPECT_EQ(path, "unchanged");
}

TEST_F(FileDialogs, ArgumentsReachTheProgramUnchangedAndTheChoiceIsReturned) {
	ScopedEnv env;
	env.set("PATH", folder.c_str());
	fake_zenity("/home/user/picked file.png\n", 0);
	// Full of characters a shell would expand or strip, so finding the title unaltered in args()
	// shows that it was passed as it stands.
	const std::string title = "Open \"it\"; $(touch " + folder + "/owned) `id` & ' *";
	std::string path;
	ASSERT_TRUE(qn::OpenFileDialog(title, "*.png;*.jpg", path, folder));
	EXPECT_EQ(path, "/home/user/picked file.png");
	// The newline after the choice is gone from the path, the folder gains a slash, and the
	// semicolon between patterns becomes a space.
	EXPECT_EQ(args(), "--file-selection\n--title=" + title + "\n--filename=" + folder + "/\n--file-filter=*.png *.jpg\n");
	EXPECT_EQ(access((folder + "/owned").c_str(), F_OK), -1);

	ASSERT_TRUE(qn::SaveFileDialog("Save", "", path, ""));
	EXPECT_EQ(args(), "--file-selection\n--title=Save\n--save\n");
	// An empty title leaves its option out, and a folder that already ends in a slash does not get
	// a second one.
	ASSERT_TRUE(qn::OpenFolderDialog("", path, folder + "/"));
	EXPECT_EQ(args(), "--file-selection\n--filename=" + folder + "/\n--directory\n");
}

TEST_F(FileDialogs, CancelLeavesThePathUnchanged) {
	ScopedEnv env;
	env.set("PATH", folder.c_str());
	fake_zenity("", 1);
	std::string path = "unchanged";
	EXPECT_FALSE(qn::OpenFileDialog("Open", "", path, ""));
	EXPECT_FALSE(qn::SaveFileDialog("Save", "", path, ""));
	EXPECT_FALSE(qn::OpenFolderDialog("Folder", path, ""));
	EXPECT_EQ(path, "unchanged");
	fake_zenity("", 0); // success without a choice
	// The exit code alone does not decide: empty output counts as no choice and leaves the path as
	// it was.
	EXPECT_FALSE(qn::OpenFileDialog("Open", "", path, ""));
	EXPECT_EQ(path, "unchanged");
}

TEST_F(FileDialogs, OnlyTheOpenDialogReportsABadInitialFolder) {
	ScopedEnv env;
	env.set("PATH", folder.c_str());
	fake_zenity("/x\n", 0);
	std::string path;
	const std::string missing = folder + "/missing";
	const std::string printed = qn_test::capture_log([&] {
		EXPECT_TRUE(qn::OpenFileDialog("Open", "", path, missing));
	});
	EXPECT_NE(printed.find("warn: Could not set base folder: No such file or directory"), std::string::npos) << printed;
	// The bad folder is dropped from the arguments, but the dialog still opens and returns its
	// choice.
	EXPECT_EQ(args(), "--file-selection\n--title=Open\n");
	EXPECT_EQ(qn_test::capture_log([&] {
		EXPECT_TRUE(qn::SaveFileDialog("Save", "", path, missing));
		EXPECT_TRUE(qn::OpenFolderDialog("Folder", path, missing));
	}), "");
}

TEST(PlatformServices, AssertionHandlerDoesNothingUntilThePlatformInputIsInstalled) {
	// Starts from the ignoring handler, whatever an earlier test installed.
	const qn_test::ScopedGlobal handler_swap(qn::g_assertion_handler, qn::IgnoreAssertionFailure);
	testing::internal::CaptureStderr();
	QN_ASSERT(1 + 1 == 3);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

	// Declared outside the inner block because its registrations are checked after the global has
	// been swapped back.
	qn::InputSystem input;
	{
		const qn_test::ScopedGlobal input_swap(qn::g_input_system, &input);
		EXPECT_TRUE(qn::InstallPlatformInput());
	}
	EXPECT_EQ(qn::g_assertion_handler, &qn::ReportAssertionFailure);
	// The platform's devices and controller provider are registered with the input system.
	EXPECT_TRUE(input.devices.count("keyboard"));
	EXPECT_TRUE(input.devices.count("mouse"));
	EXPECT_TRUE(input.providers.count("dinput8"));
	// The assertions stay in the test body itself: the report names the function they are in.
	testing::internal::CaptureStderr();
	// Standard output is captured too and thrown away; only the error stream is checked.
	testing::internal::CaptureStdout();
	QN_ASSERT(1 + 1 == 3);
	QN_ASSERT(1 + 1 == 2);
	testing::internal::GetCapturedStdout();
	const std::string shown = testing::internal::GetCapturedStderr();
	// Searching backwards from position 0 can only match at the start, so this is a prefix test.
	EXPECT_EQ(shown.rfind("ASSERT(1 + 1 == 3) failed!\n\nFile: ", 0), 0u) << shown;
	EXPECT_EQ(shown.find("ASSERT(1 + 1 == 2)"), std::string::npos);
	EXPECT_NE(shown.find("in function 'TestBody'"), std::string::npos) << shown;
}

} // namespace
