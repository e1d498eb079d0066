// libstdc++ 12's <regex> trips gcc's -Wmaybe-uninitialized in sanitizer builds.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "platform/crash/crash_report.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Runs a separate crash child once per scenario and checks what it leaves behind: the signal that
// ended it, its standard error, the text report and the binary dump. The fixture makes a fresh
// folder, run_child spawns the child with a controlled environment and waits for it, and the
// checkers then parse the files. check_report has to run before check_dump, because the registers
// in the dump are compared with the RIP taken from the report. The last two tests start no child
// and call the reason lookup and the temporary file maker in the test process.
extern char **environ;

namespace {

// Binary mode keeps the dump's bytes as they are. A file that cannot be opened reads as an empty
// string, so a missing report shows up as failed line checks later.
std::string read_file(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

// A folder that cannot be opened gives an empty list, the same as an empty folder. The names come
// in the order of readdir, which is not sorted.
std::vector<std::string> list_folder(const std::string &folder) {
	std::vector<std::string> names;
	if (DIR *dir = opendir(folder.c_str())) {
		while (const dirent *entry = readdir(dir))
			if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
				names.push_back(entry->d_name);
		closedir(dir);
	}
	return names;
}

// unlink fails on a folder, so a failure is taken as the sign to descend. The names are collected
// before anything is deleted, so the folder does not change while it is being read.
void remove_tree(const std::string &folder) {
	for (const auto &name : list_folder(folder)) {
		const std::string path = folder + "/" + name;
		if (unlink(path.c_str()) != 0)
			remove_tree(path);
	}
	rmdir(folder.c_str());
}

// A final newline adds no empty last line, while blank lines inside the text are kept: "a\n\nb\n"
// gives "a", "" and "b".
std::vector<std::string> split_lines(const std::string &text) {
	std::vector<std::string> lines;
	std::string line;
	std::istringstream in(text);
	while (std::getline(in, line))
		lines.push_back(line);
	return lines;
}

struct ChildResult {
	int status = 0;
	std::string stderr_text;
	// `status` is the raw value from waitpid. WTERMSIG means something only when WIFSIGNALED
	// holds, hence the order of the two tests.
	bool signaled(int signal) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }
};

// Each test runs the crash child in a fresh folder: `tmp` is its TMPDIR, `work` holds the rest.
class CrashReport : public ::testing::Test {
protected:
	void SetUp() override {
		// mkdtemp writes the final name into this buffer, so it has to be a writable array and not
		// a pointer to a literal.
		char pattern[] = "/tmp/qn_crash_test_XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		work = pattern;
		tmp = work + "/tmp";
		ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
	}
	void TearDown() override { remove_tree(work); }

	// Builds the child's arguments and environment, spawns it, waits for its end and returns its
	// status with its standard error. An empty path is passed as "-", so the arguments keep their
	// positions.
	ChildResult run_child(bool report, bool dump, const std::string &report_path, const std::string &dump_path,
		const std::string &kind) {
		std::vector<std::string> env;
		// AddressSanitizer would otherwise install its own handlers for these signals in a
		// sanitizer build and end the child before the crash handling under test could be seen.
		std::string asan = "handle_segv=0:handle_abort=0";
		for (char **e = environ; *e; ++e) {
			const std::string entry = *e;
			// The inherited TMPDIR is dropped so that the child gets a single entry, the one added
			// after the loop.
			if (entry.rfind("TMPDIR=", 0) == 0)
				continue;
			if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
				// Thirteen is the length of "ASAN_OPTIONS=". The inherited options go first
				// because a later setting overrides an earlier one, so the two values above win.
				asan = entry.substr(13) + ":" + asan;
				continue;
			}
			env.push_back(entry);
		}
		env.push_back("TMPDIR=" + tmp);
		env.push_back("ASAN_OPTIONS=" + asan);
		std::vector<std::string> args{QN_CRASH_CHILD, report ? "1" : "0", dump ? "1" : "0",
			report_path.empty() ? "-" : report_path, dump_path.empty() ? "-" : dump_path, kind};
		// These arrays hold pointers into the strings of `args` and `env`, so neither vector may
		// change between here and the spawn. Each array ends with a null pointer, as exec
		// requires.
		std::vector<char *> argv, envp;
		for (auto &a : args)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		for (auto &e : env)
			envp.push_back(e.data());
		envp.push_back(nullptr);

		const std::string err_path = work + "/stderr.txt";
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		// Standard error goes to a file, not a pipe: nobody reads while the child runs, and a full
		// pipe would block it.
		posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
		pid_t pid = 0;
		const int spawned = posix_spawn(&pid, QN_CRASH_CHILD, &actions, nullptr, argv.data(), envp.data());
		posix_spawn_file_actions_destroy(&actions);
		// The method returns a value, so a fatal ASSERT cannot be used here. The early return
		// below takes its place.
		EXPECT_EQ(spawned, 0);
		ChildResult result;
		if (spawned != 0)
			return result;
		// Kept for the tests, which compare this pid with the ones written in the report and the
		// dump.
		child_pid = pid;
		// Bounded wait: a hanging handler fails the test instead of blocking it.
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		for (;;) {
			// With WNOHANG the call returns 0 while the child still runs, so the status counts
			// only once the pid itself comes back.
			const pid_t done = waitpid(pid, &result.status, WNOHANG);
			if (done == pid)
				break;
			if (std::chrono::steady_clock::now() > deadline) {
				kill(pid, SIGKILL);
				// This wait may block because SIGKILL cannot be caught. It reaps the child, and
				// the status then names SIGKILL, so a test that expects another signal fails too.
				waitpid(pid, &result.status, 0);
				ADD_FAILURE() << "crash child did not end";
				break;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
		// Read after the child has ended, so the text is complete. The file is then removed, so
		// the next run in the same test starts without it.
		result.stderr_text = read_file(err_path);
		unlink(err_path.c_str());
		return result;
	}

	// The one file in TMPDIR whose name starts with `prefix`.
	std::string temp_file(const std::string &prefix) {
		std::string found;
		for (const auto &name : list_folder(tmp)) {
			if (name.rfind(prefix, 0) == 0) {
				EXPECT_EQ(found, "") << "two files with prefix " << prefix;
				// Besides the prefix, the name must have exactly six more characters: "qnr_dump"
				// gives a name of 14.
				EXPECT_EQ(name.size(), prefix.size() + 6) << name;
				found = tmp + "/" + name;
			}
		}
		return found;
	}

	std::string work, tmp;
	pid_t child_pid = 0;
};

// Walks the report's lines in order.
class LineReader {
public:
	explicit LineReader(std::vector<std::string> lines) : lines(std::move(lines)) {}
	// Matches the next line against `pattern`; the groups go to `match`.
	bool next(const std::string &pattern, std::smatch *match = nullptr) {
		// A line that does not match is still consumed, so one wrong line gives one failure and
		// the checks after it stay in step. A missing or extra line shifts the ones that follow.
		if (at >= lines.size()) {
			ADD_FAILURE() << "report ends before a line matching: " << pattern;
			return false;
		}
		std::smatch local;
		std::smatch &m = match ? *match : local;
		// This must be a reference to the stored line: the match holds iterators into it, and
		// callers read the groups after the method has returned. The groups are thus valid as long
		// as the reader lives.
		const std::string &line = lines[at++];
		if (!std::regex_match(line, m, std::regex(pattern))) {
			// `at` has already moved on, so it gives the line number counted from one.
			ADD_FAILURE() << "line " << at << " '" << line << "' does not match '" << pattern << "'";
			return false;
		}
		return true;
	}
	// Past the end this gives the empty member, which looks like a blank line, so loops over
	// peek() also ask done().
	const std::string &peek() const { return at < lines.size() ? lines[at] : empty; }
	bool done() const { return at >= lines.size(); }
	void skip() { ++at; }

private:
	std::vector<std::string> lines;
	size_t at = 0;
	std::string empty;
};

// Values are kept as the text printed in the report. A field stays empty when its line did not
// match, and converting an empty `rip` to a number would throw.
struct ReportFacts {
	std::string address_line_pc;
	std::string rip;
	std::string dump;
	std::vector<std::string> frames;
};

// Checks the report's lines and their order; returns what later checks compare.
ReportFacts check_report(const std::string &text, pid_t pid, const std::string &reason, const char *access_line) {
	ReportFacts facts;
	const std::string hex16 = "([0-9A-F]{16})";
	LineReader r(split_lines(text));
	std::smatch m;
	r.next("Quenor crash dump");
	r.next("");
	r.next("Build SHA: [0-9a-f]{40}");
	r.next("Core: \\S+");
	r.next("");
	r.next("Process: /.*/qn_crash_child");
	r.next("Reason: " + reason);
	if (r.next(" at segment 0x[0-9a-f]+ address 0x" + hex16, &m))
		facts.address_line_pc = m[1];
	// With null the line must be absent altogether, since the next check expects the thread line
	// at this place.
	if (access_line)
		r.next(access_line);
	if (r.next("Thread ID: 0x([0-9a-f]+) \\[([0-9]+)\\]", &m)) {
		// On Linux the main thread's ID equals the process ID. The line gives it in hex and then
		// in decimal: 4660 would read "0x1234 [4660]".
		EXPECT_EQ(std::stoul(m[1].str(), nullptr, 16), static_cast<unsigned long>(pid)); // the main thread
		EXPECT_EQ(std::stoul(m[2].str()), static_cast<unsigned long>(pid));
	}
	r.next("");
	r.next("Operating System:");
	r.next("Linux \\S+ .* x86_64");
	r.next("");
	r.next("Free memory total: [0-9]+");
	r.next("Free memory largest region: [0-9]+");
	r.next("Total memory reserved: [0-9]+");
	// This is the one memory figure that must not be zero, hence the first digit from 1 to 9.
	r.next("Total memory committed: [1-9][0-9]*");
	r.next("");
	r.next("Registers:");
	r.next("RAX=" + hex16 + " RBX=" + hex16 + " RCX=" + hex16 + " RDX=" + hex16);
	r.next("RSI=" + hex16 + " RDI=" + hex16 + " RBP=" + hex16 + " RSP=" + hex16);
	r.next("R8=" + hex16 + " R9=" + hex16 + " R10=" + hex16 + " R11=" + hex16);
	r.next("R12=" + hex16 + " R13=" + hex16 + " R14=" + hex16 + " R15=" + hex16);
	if (r.next("RIP=" + hex16 + " FLG=[0-9A-F]{8} CS=[0-9A-F]{4} SS=[0-9A-F]{4} FS=[0-9A-F]{4} GS=[0-9A-F]{4}", &m))
		facts.rip = m[1];
	r.next("");
	r.next("Callstack:");
	// The number of frames is left open, even zero passes here, so a test that needs frames has to
	// look at `frames` itself.
	while (!r.done() && r.peek().rfind("- ", 0) == 0) {
		facts.frames.push_back(r.peek());
		r.next("- Missing:0 in .* \\(" + hex16 + "\\)");
	}
	r.next("");
	if (r.next("Log tail:")) {
		std::string tail;
		// The log may hold any number of lines, so everything up to the dump line is collected,
		// and just the child's last message is looked for.
		while (!r.done() && r.peek().rfind("Associated dump: ", 0) != 0) {
			tail += r.peek() + "\n";
			r.skip();
		}
		EXPECT_NE(tail.find("crash child is about to fail"), std::string::npos) << tail;
	}
	// The group may be empty: without a dump the line is still there, with nothing after the
	// colon.
	if (r.next("Associated dump: (.*)", &m))
		facts.dump = m[1];
	EXPECT_TRUE(r.done()) << "lines after the dump line: " << r.peek();
	return facts;
}

// Copying the bytes avoids an unaligned read, since the offset can fall anywhere in the string.
// The value is taken in the byte order of the machine. Callers must make sure that enough bytes
// remain.
uint32_t u32_at(const std::string &bytes, size_t at) {
	uint32_t v = 0;
	std::memcpy(&v, bytes.data() + at, 4);
	return v;
}
uint64_t u64_at(const std::string &bytes, size_t at) {
	uint64_t v = 0;
	std::memcpy(&v, bytes.data() + at, 8);
	return v;
}

// One entry of the dump. Kind 0 closes the list, and what `address` refers to depends on the kind:
// the fault address for 1, the start of the copied stack for 4.
struct DumpRecord {
	uint32_t kind;
	uint64_t address;
	std::string data;
};

// Reads the dump's header and records, checking that they fill the file exactly.
std::vector<DumpRecord> read_dump(const std::string &bytes, pid_t pid, int signal) {
	std::vector<DumpRecord> records;
	EXPECT_GE(bytes.size(), 32u);
	// The header fields below are read at fixed offsets up to byte 28, so a shorter file has to
	// stop here.
	if (bytes.size() < 32)
		return records;
	EXPECT_EQ(std::memcmp(bytes.data(), "QNRDUMP\0", 8), 0);
	EXPECT_EQ(u32_at(bytes, 8), 1u);
	EXPECT_EQ(u32_at(bytes, 12), 32u);
	EXPECT_EQ(u32_at(bytes, 16), static_cast<uint32_t>(pid));
	EXPECT_EQ(u32_at(bytes, 20), static_cast<uint32_t>(pid));
	EXPECT_EQ(static_cast<int32_t>(u32_at(bytes, 24)), signal);
	size_t at = 32;
	for (;;) {
		// A record head takes 24 bytes, with the kind at 0, the address at 8 and the data size at
		// 16. A record with 512 bytes of data therefore moves `at` on by 536.
		if (at + 24 > bytes.size()) {
			ADD_FAILURE() << "dump ends inside a record head at " << at;
			break;
		}
		DumpRecord record{u32_at(bytes, at), u64_at(bytes, at + 8), {}};
		const uint64_t size = u64_at(bytes, at + 16);
		at += 24;
		// The size is compared with the bytes left and not added to `at`, because a huge value
		// could wrap around in the sum and pass.
		if (size > bytes.size() - at) {
			ADD_FAILURE() << "record " << record.kind << " runs past the end";
			break;
		}
		record.data = bytes.substr(at, size);
		at += size;
		records.push_back(record);
		if (record.kind == 0)
			break;
	}
	// The loop stops at the record of kind 0, so bytes after it make this fail.
	EXPECT_EQ(at, bytes.size());
	return records;
}

void check_dump(const std::string &path, pid_t pid, const ReportFacts &facts) {
	const auto records = read_dump(read_file(path), pid, SIGSEGV);
	std::vector<uint32_t> kinds;
	for (const auto &r : records)
		kinds.push_back(r.kind);
	// This fixes the order as well as the set: one record of each kind, with the closing one last.
	EXPECT_EQ(kinds, (std::vector<uint32_t>{1, 2, 3, 4, 5, 0}));
	for (const auto &r : records) {
		switch (r.kind) {
		case 1:
			EXPECT_EQ(r.data.size(), sizeof(siginfo_t));
			EXPECT_EQ(r.address, 0u); // the null pointer written through
			break;
		case 2: {
			ASSERT_EQ(r.data.size(), sizeof(gregset_t));
			// Each register fills 8 bytes, so REG_RIP, index 16, is found at byte 128 and REG_RSP,
			// index 15, at byte 120.
			const uint64_t rip = u64_at(r.data, REG_RIP * 8);
			EXPECT_EQ(rip, std::stoull(facts.rip, nullptr, 16));
			const uint64_t rsp = u64_at(r.data, REG_RSP * 8);
			const auto stack = std::find_if(records.begin(), records.end(), [](auto &s) { return s.kind == 4; });
			ASSERT_NE(stack, records.end());
			// The copied stack must contain the address in RSP: it may start at or below it and
			// has to reach beyond it.
			EXPECT_LE(stack->address, rsp);
			EXPECT_GT(stack->address + stack->data.size(), rsp);
			break;
		}
		case 3:
			EXPECT_EQ(r.data.size(), 512u);
			break;
		case 4:
			EXPECT_GT(r.data.size(), 128u);
			EXPECT_LE(r.data.size(), 1024u * 1024u);
			break;
		case 5:
			EXPECT_NE(r.data.find("qn_crash_child"), std::string::npos);
			EXPECT_NE(r.data.find("[stack]"), std::string::npos);
			break;
		default:
			break;
		}
	}
}

TEST_F(CrashReport, NullWriteWritesReportAndDumpToTemporaryFiles) {
	const ChildResult child = run_child(true, true, "", "", "null");
	EXPECT_TRUE(child.signaled(SIGSEGV)) << "status " << child.status << "\n" << child.stderr_text;

	const std::string report = temp_file("qnr_crash_report");
	const std::string dump = temp_file("qnr_dump");
	ASSERT_NE(report, "");
	ASSERT_NE(dump, "");
	EXPECT_EQ(list_folder(tmp).size(), 2u);

	const ReportFacts facts = check_report(read_file(report), child_pid,
		"0xc0000005 - EXCEPTION_ACCESS_VIOLATION", "Attempt to write to 0x0");
	ASSERT_FALSE(facts.frames.empty());
	// The first frame must be the faulting function at the very address in RIP, which shows that
	// the walk starts at the fault and not inside the handler.
	EXPECT_NE(facts.frames[0].find(" in qn_crash_child_fault ("), std::string::npos) << facts.frames[0];
	EXPECT_NE(facts.frames[0].find("(" + facts.rip + ")"), std::string::npos);
	EXPECT_EQ(facts.address_line_pc, facts.rip);
	// The compiler may move unlikely parts of main into a section named main.cold, so either name
	// counts.
	bool main_seen = false;
	for (const auto &frame : facts.frames)
		main_seen = main_seen || std::regex_search(frame, std::regex(" in main(\\.cold)? \\("));
	EXPECT_TRUE(main_seen);
	EXPECT_EQ(facts.dump, dump);
	check_dump(dump, child_pid, facts);

	EXPECT_NE(child.stderr_text.find("Quenor core has crashed!\n\nVersion: "), std::string::npos) << child.stderr_text;
	EXPECT_NE(child.stderr_text.find(
		"A complete report has been generated and saved to the following files:\n\n* Report: " + report +
		"\n* Dump: " + dump + "\n"), std::string::npos) << child.stderr_text;
}

TEST_F(CrashReport, HostPathsAreUsed) {
	const std::string report = work + "/report.txt";
	const std::string dump = work + "/crash.dump";
	{
		std::ofstream old(report);
		old << std::string(100000, 'x'); // an older, longer file is replaced entirely
	}
	const ChildResult child = run_child(true, true, report, dump, "null");
	EXPECT_TRUE(child.signaled(SIGSEGV)) << child.stderr_text;
	EXPECT_TRUE(list_folder(tmp).empty());
	const ReportFacts facts = check_report(read_file(report), child_pid,
		"0xc0000005 - EXCEPTION_ACCESS_VIOLATION", "Attempt to write to 0x0");
	EXPECT_EQ(facts.dump, dump);
	check_dump(dump, child_pid, facts);
	EXPECT_NE(child.stderr_text.find("* Report: " + report + "\n* Dump: " + dump + "\n"), std::string::npos);
}

TEST_F(CrashReport, DisabledOutputsWriteNothing) {
	const std::string report = work + "/report.txt";
	const std::string dump = work + "/crash.dump";
	// Runs once without paths and once with them, to show that a given path alone does not switch
	// an output on.
	for (const bool host_paths : {false, true}) {
		const ChildResult child = run_child(false, false, host_paths ? report : "", host_paths ? dump : "", "null");
		EXPECT_TRUE(child.signaled(SIGSEGV)) << child.stderr_text;
		EXPECT_TRUE(list_folder(tmp).empty());
		EXPECT_EQ(access(report.c_str(), F_OK), -1);
		EXPECT_EQ(access(dump.c_str(), F_OK), -1);
		// The crash message itself still appears, just without the part that lists the files.
		EXPECT_NE(child.stderr_text.find("Quenor core has crashed!\n\nVersion: "), std::string::npos);
		EXPECT_NE(child.stderr_text.find(", build SHA: "), std::string::npos);
		EXPECT_EQ(child.stderr_text.find("A complete report"), std::string::npos) << child.stderr_text;
	}
}

TEST_F(CrashReport, DumpOnlyListsTheDump) {
	const ChildResult child = run_child(false, true, "", "", "null");
	EXPECT_TRUE(child.signaled(SIGSEGV)) << child.stderr_text;
	const std::string dump = temp_file("qnr_dump");
	ASSERT_NE(dump, "");
	EXPECT_EQ(list_folder(tmp).size(), 1u);
	EXPECT_NE(child.stderr_text.find("following files:\n\n* Dump: " + dump + "\n"), std::string::npos)
		<< child.stderr_text;
	EXPECT_EQ(child.stderr_text.find("* Report: "), std::string::npos);
}

TEST_F(CrashReport, UnopenableReportEndsSilently) {
	// The folder in this path does not exist, so the report cannot be created. The message is then
	// left out as well, yet the child still ends by its signal.
	const ChildResult child = run_child(true, false, work + "/missing/folder/report.txt", "", "null");
	EXPECT_TRUE(child.signaled(SIGSEGV));
	EXPECT_EQ(child.stderr_text.find("Quenor core has crashed!"), std::string::npos) << child.stderr_text;
	EXPECT_TRUE(list_folder(tmp).empty());
}

TEST_F(CrashReport, AbortIsReportedAndStillEndsTheProcess) {
	const ChildResult child = run_child(true, false, "", "", "abort");
	EXPECT_TRUE(child.signaled(SIGABRT)) << "status " << child.status;
	const std::string report = temp_file("qnr_crash_report");
	ASSERT_NE(report, "");
	// SIGABRT has no exception code of its own here, so its number 6 is the reason. There is no
	// memory access to describe, hence the null access line.
	const ReportFacts facts = check_report(read_file(report), child_pid, "0x6 - UNKNOWN", nullptr);
	EXPECT_EQ(facts.dump, "");
	bool main_seen = false;
	for (const auto &frame : facts.frames)
		main_seen = main_seen || std::regex_search(frame, std::regex(" in main(\\.cold)? \\("));
	EXPECT_TRUE(main_seen);
}

TEST_F(CrashReport, NoCrashLeavesNoFiles) {
	const ChildResult child = run_child(true, true, "", "", "none");
	EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
	EXPECT_TRUE(list_folder(tmp).empty());
	EXPECT_EQ(child.stderr_text, "");
}

TEST(CrashReason, SignalsMapToExceptionCodesAndNames) {
	// A fault address near this stack pointer turns an access violation into a stack overflow: sp
	// - 8 does, while 0 and 0x1000 are far away and do not.
	const uint64_t sp = 0x7FFF00000000ull;
	struct Case {
		int signal;
		int code;
		uint64_t fault;
		uint32_t expected;
		const char *name;
	} cases[] = {
		{SIGSEGV, SEGV_MAPERR, 0, 0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
		{SIGSEGV, SEGV_ACCERR, 0x1000, 0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
		{SIGSEGV, SEGV_MAPERR, sp - 8, 0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
		{SIGBUS, BUS_ADRALN, 0, 0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
		{SIGBUS, BUS_ADRERR, 0, 0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},
		{SIGFPE, FPE_INTDIV, 0, 0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
		{SIGFPE, FPE_INTOVF, 0, 0xC0000095, "EXCEPTION_INT_OVERFLOW"},
		{SIGFPE, FPE_FLTDIV, 0, 0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
		{SIGFPE, FPE_FLTOVF, 0, 0xC0000091, "EXCEPTION_FLT_OVERFLOW"},
		{SIGFPE, FPE_FLTUND, 0, 0xC0000093, "EXCEPTION_FLT_UNDERFLOW"},
		{SIGFPE, FPE_FLTRES, 0, 0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT"},
		{SIGFPE, FPE_FLTINV, 0, 0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
		{SIGFPE, FPE_FLTSUB, 0, 0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
		{SIGILL, ILL_ILLOPC, 0, 0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
		{SIGILL, ILL_PRVOPC, 0, 0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
		{SIGABRT, SI_TKILL, 0, 6, "UNKNOWN"},
		{SIGSEGV, SI_USER, 0, 11, "UNKNOWN"}, // sent by kill, not a fault
	};
	for (const auto &c : cases) {
		const uint32_t code = qn::CrashReasonCode(c.signal, c.code, c.fault, sp);
		EXPECT_EQ(code, c.expected) << c.signal << " " << c.code;
		EXPECT_STREQ(qn::CrashReasonName(code), c.name);
	}
	// The names of the codes no signal produces, and codes outside the table.
	EXPECT_STREQ(qn::CrashReasonName(0x80000001), "EXCEPTION_GUARD_PAGE");
	EXPECT_STREQ(qn::CrashReasonName(0x80000003), "EXCEPTION_BREAKPOINT");
	EXPECT_STREQ(qn::CrashReasonName(0x80000004), "EXCEPTION_SINGLE_STEP");
	EXPECT_STREQ(qn::CrashReasonName(0xC0000008), "EXCEPTION_INVALID_HANDLE");
	EXPECT_STREQ(qn::CrashReasonName(0xC0000025), "EXCEPTION_NONCONTINUABLE_EXCEPTION");
	EXPECT_STREQ(qn::CrashReasonName(0xC0000026), "EXCEPTION_INVALID_DISPOSITION");
	EXPECT_STREQ(qn::CrashReasonName(0xC000008D), "EXCEPTION_FLT_DENORMAL_OPERAND");
	EXPECT_STREQ(qn::CrashReasonName(0xC0000092), "EXCEPTION_FLT_STACK_CHECK");
	EXPECT_STREQ(qn::CrashReasonName(0), "UNKNOWN");
	// This code lies in the gap between two known ones, 0xC0000006 and 0xC0000008, so the lookup
	// has to match exact values and not a range.
	EXPECT_STREQ(qn::CrashReasonName(0xC0000007), "UNKNOWN");
	EXPECT_STREQ(qn::CrashReasonName(0xE06D7363), "UNKNOWN");
}

TEST(TempFilePath, MakesANewEmptyFileWithThePrefix) {
	char pattern[] = "/tmp/qn_temp_test_XXXXXX";
	ASSERT_NE(mkdtemp(pattern), nullptr);
	const std::string folder = pattern;
	const char *old = std::getenv("TMPDIR");
	// Copied because the setenv below may invalidate the pointer that getenv returned.
	const std::string saved = old ? old : "";
	setenv("TMPDIR", folder.c_str(), 1);
	const std::string first = qn::GetTempFilePath("qnr_dump");
	// The first file still exists at this point, so the same prefix has to lead to another name.
	const std::string second = qn::GetTempFilePath("qnr_dump");
	if (old)
		setenv("TMPDIR", saved.c_str(), 1);
	else
		unsetenv("TMPDIR");

	for (const auto &path : {first, second}) {
		EXPECT_EQ(path.rfind(folder + "/qnr_dump", 0), 0u) << path;
		// A folder of 24 characters, a slash, the 8 of "qnr_dump" and 6 more make 39.
		EXPECT_EQ(path.size(), folder.size() + 1 + 8 + 6);
		EXPECT_EQ(access(path.c_str(), F_OK), 0);
		EXPECT_EQ(read_file(path), "");
	}
	EXPECT_NE(first, second);
	remove_tree(folder);
}

} // namespace
