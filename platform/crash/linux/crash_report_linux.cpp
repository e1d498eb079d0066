// The crash handler. Everything it does at crash time uses system calls, fixed buffers and
// buffers prepared when it was installed or enabled: the heap may be what crashed. The only
// allocation left is the demangler growing its prepared buffer for a very long name.
#include "platform/crash/crash_report.h"

#include "foundation/log.h"
#include "foundation/version.h"
#include "platform/crash/callstack.h"
#include "platform/crash/linux/stack_walk.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qn {

namespace {

// The signals handled, in the order of `previous_actions`.
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t crash_signal_count = sizeof(crash_signals) / sizeof(crash_signals[0]);
// The handler puts several PATH_MAX buffers and a 4096-byte text buffer on this stack, and the
// unwinder and demangler run on top of them.
constexpr size_t alt_stack_size = 256 * 1024;
constexpr uint64_t max_stack_bytes = 1024 * 1024;
constexpr uint32_t max_report_frames = 128;

// Held while the handler is set up and the templates are made. CrashReportFilter does not take it,
// since the crashing thread could be the one holding it.
std::mutex setup_mutex;
bool installed = false;
struct sigaction previous_actions[crash_signal_count];

// Atomic because the handler reads these switches and paths without the mutex, on whichever thread
// crashed.
std::atomic<bool> report_enabled{false};
std::atomic<bool> dump_enabled{false};
// Only the pointer is kept, so the text must stay valid for as long as a crash may use it. Null
// selects the temporary template instead.
std::atomic<const char *> report_path{nullptr};
std::atomic<const char *> dump_path{nullptr};

// mkstemp templates in the temporary folder, made when an output is enabled.
char report_template[PATH_MAX];
// An empty template makes open_output fail when no host path is set.
char dump_template[PATH_MAX];

// The demangler's buffer, allocated at installation.
char *demangle_buffer = nullptr;
// Goes with demangle_buffer: when the demangler grows the buffer it updates both, so they must be
// passed and stored together.
size_t demangle_size = 0;

// Thread id of the thread writing a crash report, 0 when none.
std::atomic<pid_t> handler_owner{0};

// The log system's tail, read without its lock (the crashing thread may hold it).
const char *log_tail_text() { return g_log_system ? g_log_system->TailText() : nullptr; }

// A raw system call, usable in a signal handler. A thread id is never 0, which leaves 0 free to
// mean "no owner" in handler_owner.
pid_t current_thread_id() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// An unset and an empty TMPDIR both fall back to P_tmpdir. Reading the environment belongs to
// setup, which is why the handler works from ready templates.
const char *temp_folder() {
	const char *folder = std::getenv("TMPDIR");
	if (!folder || !*folder)
		folder = P_tmpdir;
	return folder;
}

// Builds folder/prefixXXXXXX in `out`, which must have room for PATH_MAX bytes. With "/tmp" and
// "qnr_dump" the sum is 4 + 1 + 8 + 6 + 1 = 20 bytes, the last for the terminating zero. When the
// result would not fit, `out` is left untouched.
bool make_template(char *out, const char *prefix) {
	const char *folder = temp_folder();
	const size_t folder_len = std::strlen(folder);
	const size_t prefix_len = std::strlen(prefix);
	if (folder_len + 1 + prefix_len + 6 + 1 > PATH_MAX)
		return false;
	std::memcpy(out, folder, folder_len);
	out[folder_len] = '/';
	std::memcpy(out + folder_len + 1, prefix, prefix_len);
	// Seven bytes: the six characters mkstemp replaces, which must come last, and the terminating
	// zero.
	std::memcpy(out + folder_len + 1 + prefix_len, "XXXXXX", 7);
	return true;
}

// Repeats after short writes and interruptions. Any other error drops the remaining bytes
// silently, since a crash handler has nobody to report it to.
void write_all(int fd, const void *data, size_t size) {
	const char *bytes = static_cast<const char *>(data);
	while (size > 0) {
		const ssize_t written = ::write(fd, bytes, size);
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0)
			return;
		bytes += written;
		size -= static_cast<size_t>(written);
	}
}

// Buffered text output to a file descriptor without the heap.
class Out {
public:
	// The descriptor is borrowed. The destructor still writes to it, so an Out must be destroyed
	// before its descriptor is closed.
	explicit Out(int fd) : fd(fd) {}
	~Out() { flush(); }

	Out &put(const char *text) { return put(text, text ? std::strlen(text) : 0); }
	Out &put(const char *text, size_t size) {
		// Text of any length is split over the buffer: with 4000 bytes used, a text of 200 puts 96
		// in, flushes, then puts in the other 104.
		while (size > 0) {
			if (used == sizeof(buffer))
				flush();
			size_t take = sizeof(buffer) - used;
			if (take > size)
				take = size;
			std::memcpy(buffer + used, text, take);
			used += take;
			text += take;
			size -= take;
		}
		return *this;
	}
	Out &dec(uint64_t value) {
		// Filled from the end, as division yields the lowest digit first. The largest 64-bit value
		// has 20 digits, so 24 are enough.
		char digits[24];
		size_t n = 0;
		// Tests after the first digit, so that 0 prints as "0" rather than as nothing.
		do {
			digits[sizeof(digits) - 1 - n++] = static_cast<char>('0' + value % 10);
			value /= 10;
		} while (value != 0);
		return put(digits + sizeof(digits) - n, n);
	}
	// Hexadecimal, at least `width` digits.
	Out &hex(uint64_t value, int width = 1, bool upper = false) {
		const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
		char digits[16];
		int n = 0;
		do {
			digits[15 - n++] = set[value & 0xF];
			value >>= 4;
		} while (value != 0 && n < 16);
		// Pads on the left: 0x2B with width 4 becomes "002b". A width above 16 gives 16 digits.
		while (n < width && n < 16)
			digits[15 - n++] = '0';
		return put(digits + 16 - n, static_cast<size_t>(n));
	}
	Out &address(uint64_t value) { return hex(value, 16, true); }
	void flush() {
		// The buffer is emptied even if the write failed, so later output still has room.
		write_all(fd, buffer, used);
		used = 0;
	}

private:
	int fd;
	char buffer[4096];
	size_t used = 0;
};

// Reads digits up to the first other character and leaves `p` there, so that the caller can check
// the separator. With no digit the result is 0 and `p` does not move.
uint64_t parse_hex(const char *&p, const char *end) {
	uint64_t value = 0;
	while (p < end) {
		const char c = *p;
		int digit;
		if (c >= '0' && c <= '9')
			digit = c - '0';
		else if (c >= 'a' && c <= 'f')
			digit = c - 'a' + 10;
		else if (c >= 'A' && c <= 'F')
			digit = c - 'A' + 10;
		else
			break;
		value = (value << 4) | static_cast<uint64_t>(digit);
		++p;
	}
	return value;
}

// One line of /proc/self/maps.
struct MapLine {
	// Points into the buffer of scan_maps, without newline or terminating zero, and is valid only
	// during the visit.
	const char *text;
	size_t size;
	uint64_t start;
	// One past the last address of the mapping.
	uint64_t end;
	bool accessible; // any of r, w, x
};

// Calls visit(user, line) for each line of /proc/self/maps, read through a fixed buffer.
template <typename Visit> void scan_maps(Visit &&visit) {
	const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return;
	// Static to keep 16 KiB off the signal stack. The buffer is shared by every scan of the same
	// visitor type, so a visitor must not start the same scan again; handler_owner keeps other
	// threads out.
	static char buffer[16384];
	size_t have = 0;
	auto hand_over = [&](const char *text, size_t size) {
		// For "00400000-00452000 r-xp" this gives start 0x400000, end 0x452000 and accessible
		// true; with "---p" accessible stays false. Each step checks the end, so a cut line yields
		// zeros instead of reading past it.
		MapLine line{text, size, 0, 0, false};
		const char *p = text;
		const char *end = text + size;
		line.start = parse_hex(p, end);
		if (p < end && *p == '-')
			++p;
		line.end = parse_hex(p, end);
		if (p < end && *p == ' ')
			++p;
		for (int i = 0; i < 3 && p + i < end; ++i)
			if (p[i] == 'r' || p[i] == 'w' || p[i] == 'x')
				line.accessible = true;
		visit(line);
	};
	for (;;) {
		const ssize_t got = ::read(fd, buffer + have, sizeof(buffer) - have);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0) {
			// The last line may lack a newline.
			if (have > 0)
				hand_over(buffer, have);
			break;
		}
		have += static_cast<size_t>(got);
		// Hands over the complete lines and moves the unfinished rest to the front, where the next
		// read continues it. With 100 bytes and the last newline at index 79, the 20 bytes from
		// index 80 are moved.
		size_t start = 0;
		for (size_t i = 0; i < have; ++i) {
			if (buffer[i] == '\n') {
				hand_over(buffer + start, i - start);
				start = i + 1;
			}
		}
		std::memmove(buffer, buffer + start, have - start);
		have -= start;
		// Without this the next read would ask for 0 bytes, get 0, and be taken for the end of the
		// file.
		if (have == sizeof(buffer)) { // a line longer than the buffer: hand it over as it is
			hand_over(buffer, have);
			have = 0;
		}
	}
	::close(fd);
}

// Opens an output: the host's path (truncated) or a new temporary file from the template. The
// path used is copied to `path_out`.
int open_output(const char *host_path, const char *templ, char *path_out) {
	// Emptied first, so that after a failure the report and the message show no file name.
	path_out[0] = '\0';
	if (host_path) {
		const size_t len = std::strlen(host_path);
		if (len == 0 || len >= PATH_MAX)
			return -1;
		// Readable and writable by the owner only: the outputs hold memory contents and register
		// values.
		const int fd = ::open(host_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
		if (fd >= 0)
			std::memcpy(path_out, host_path, len + 1);
		return fd;
	}
	if (templ[0] == '\0')
		return -1;
	// mkstemp overwrites the X characters, so it works on a copy and the template stays usable.
	std::memcpy(path_out, templ, std::strlen(templ) + 1);
	const int fd = ::mkstemp(path_out);
	if (fd < 0)
		path_out[0] = '\0';
	return fd;
}

const greg_t *registers_of(ucontext_t *uc) { return uc ? uc->uc_mcontext.gregs : nullptr; }

// Writes a 32-byte header, then records made of a 24-byte head (kind at 0, address at 8, size at
// 16) and their data. Kind 1 is the siginfo, 2 the general registers, 3 the floating-point state,
// 4 the stack, 5 the memory map; kind 0 ends the file. What the signal did not supply is left out.
// Integers are in the machine's byte order.
void write_dump(int fd, int signal, siginfo_t *info, ucontext_t *uc) {
	auto put32 = [](unsigned char *p, uint32_t v) { std::memcpy(p, &v, 4); };
	auto put64 = [](unsigned char *p, uint64_t v) { std::memcpy(p, &v, 8); };
	unsigned char header[32] = {'Q', 'N', 'R', 'D', 'U', 'M', 'P', 0};
	put32(header + 8, 1);
	put32(header + 12, sizeof(header));
	put32(header + 16, static_cast<uint32_t>(getpid()));
	put32(header + 20, static_cast<uint32_t>(current_thread_id()));
	put32(header + 24, static_cast<uint32_t>(signal));
	put32(header + 28, static_cast<uint32_t>(info ? info->si_code : 0));
	write_all(fd, header, sizeof(header));

	// Counts the file position by hand, for patching heads later. It is right only because the
	// file starts out empty, so each write to the file must be matched here.
	off_t offset = sizeof(header);
	auto record = [&](uint32_t kind, uint64_t address, const void *data, uint64_t size) {
		unsigned char head[24] = {};
		put32(head, kind);
		put64(head + 8, address);
		put64(head + 16, size);
		write_all(fd, head, sizeof(head));
		if (size > 0)
			write_all(fd, data, size);
		offset += static_cast<off_t>(sizeof(head) + size);
	};
	// A record whose size is known once written: the head is patched afterwards.
	auto begin_record = [&](uint32_t kind, uint64_t address) {
		// Taken before record() moves the offset on, so it is the position of the head.
		const off_t at = offset;
		record(kind, address, nullptr, 0);
		return at;
	};
	auto end_record = [&](off_t at, uint64_t size) {
		unsigned char bytes[8];
		put64(bytes, size);
		// pwrite leaves the file position at the end, where the next record goes. A head at 32 has
		// its size field at 48.
		[[maybe_unused]] const ssize_t w = ::pwrite(fd, bytes, 8, at + 16);
		offset += static_cast<off_t>(size);
	};

	if (info)
		record(1, reinterpret_cast<uint64_t>(info->si_addr), info, sizeof(siginfo_t));
	if (uc) {
		record(2, 0, uc->uc_mcontext.gregs, sizeof(uc->uc_mcontext.gregs));
		// The pointer may be null when no floating-point state was saved; 512 bytes is the size of
		// the FXSAVE area.
		if (uc->uc_mcontext.fpregs)
			record(3, 0, uc->uc_mcontext.fpregs, 512);

		// The stack: from just below the stack pointer (the red zone) to the top of its mapping.
		const uint64_t sp = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RSP]);
		// If no mapping holds the stack pointer both stay 0 and the stack record is left out.
		uint64_t map_start = 0, map_end = 0;
		scan_maps([&](const MapLine &line) {
			if (sp >= line.start && sp < line.end) {
				map_start = line.start;
				map_end = line.end;
			}
		});
		if (map_end > map_start) {
			// The red zone is 128 bytes below the stack pointer. If the mapping begins closer than
			// that, the copy begins with the mapping, which also avoids an unsigned wrap. At most
			// max_stack_bytes are taken from there.
			uint64_t first = sp >= map_start + 128 ? sp - 128 : map_start;
			uint64_t last = map_end - first > max_stack_bytes ? first + max_stack_bytes : map_end;
			// The copy may stop early, so the size is filled in with what was really written.
			const off_t at = begin_record(4, first);
			uint64_t written = 0;
			// The kernel copies the bytes: an unreadable page is an error instead of a fault, and
			// no sanitizer's write wrapper checks the stack's poisoned areas.
			while (first + written < last) {
				const ssize_t w = ::syscall(SYS_write, fd, reinterpret_cast<const void *>(first + written),
					static_cast<size_t>(last - first - written));
				if (w < 0 && errno == EINTR)
					continue;
				if (w <= 0)
					break;
				written += static_cast<uint64_t>(w);
			}
			end_record(at, written);
		}
	}

	const off_t at = begin_record(5, 0);
	uint64_t map_bytes = 0;
	scan_maps([&](const MapLine &line) {
		// scan_maps strips the newline, so it is put back and counted in the record's size.
		write_all(fd, line.text, line.size);
		write_all(fd, "\n", 1);
		map_bytes += line.size + 1;
	});
	end_record(at, map_bytes);
	record(0, 0, nullptr, 0);
}

// Carries the state of the callstack loop through the walker's `user` pointer, because a plain
// function pointer cannot capture.
struct FrameWriter {
	Out *out;
	uint32_t count;
};

// Writes the text report from top to bottom through `out`. A missing `info` or `uc` is allowed:
// its values print as 0, and without `uc` the registers and frames are left out. `dump_file` may
// be empty but not null.
void write_report(Out &out, int signal, siginfo_t *info, ucontext_t *uc, const char *dump_file) {
	const greg_t *regs = registers_of(uc);
	const uint64_t pc = regs ? static_cast<uint64_t>(regs[REG_RIP]) : 0;
	const uint64_t sp = regs ? static_cast<uint64_t>(regs[REG_RSP]) : 0;
	const uint64_t fault = info ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
	const uint32_t code = CrashReasonCode(signal, info ? info->si_code : 0, fault, sp);

	out.put("Quenor crash dump\n\n");
	out.put("Build SHA: ").put(engine_build_sha()).put("\n");
	out.put("Core: ").put(engine_version()).put("\n\n");

	char exe[PATH_MAX];
	// readlink adds no terminating zero, so the length is passed along; a failure gives length 0
	// and an empty name.
	const ssize_t exe_len = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
	out.put("Process: ").put(exe, exe_len > 0 ? static_cast<size_t>(exe_len) : 0).put("\n");

	out.put("Reason: 0x").hex(code).put(" - ").put(CrashReasonName(code)).put("\n");
	// REG_CSGSFS packs four 16-bit selectors into one register value, with CS lowest.
	const uint64_t cs = regs ? static_cast<uint64_t>(regs[REG_CSGSFS]) & 0xFFFF : 0;
	out.put(" at segment 0x").hex(cs).put(" address 0x").address(pc).put("\n");
	// The page-fault error code tells reads, writes and instruction fetches apart.
	if (code == 0xC0000005 && regs && regs[REG_TRAPNO] == 14) {
		// In the x86 page-fault error code bit 4 marks an instruction fetch and bit 1 a write.
		// With neither set it was a read.
		const uint64_t err = static_cast<uint64_t>(regs[REG_ERR]);
		if (err & 0x10)
			out.put("User-mode data execution prevention at 0x");
		else if (err & 0x2)
			out.put("Attempt to write to 0x");
		else
			out.put("Attempt to read from 0x");
		out.hex(fault).put("\n");
	}
	const pid_t tid = current_thread_id();
	out.put("Thread ID: 0x").hex(static_cast<uint64_t>(tid)).put(" [").dec(static_cast<uint64_t>(tid)).put("]\n\n");

	out.put("Operating System:\n");
	struct utsname name;
	if (::uname(&name) == 0)
		out.put(name.sysname).put(" ").put(name.release).put(" ").put(name.version).put(" ").put(name.machine);
	out.put("\n\n");

	// The user address space ends below 2^47 (2^56 with five-level page tables).
	uint64_t free_total = 0, free_largest = 0, reserved = 0, committed = 0, previous_end = 0;
	// The last page below 2^47 is not counted. One mapping above this limit shows that the larger
	// address space is in use, and the limit is raised.
	uint64_t top = 0x7FFFFFFFF000ull;
	// The kernel lists mappings by rising address, so free space is the gap between one end and
	// the next start. Mappings 0x1000-0x3000 and 0x5000-0x6000 give gaps of 0x1000 and 0x2000 and
	// 0x3000 bytes mapped. Mappings without any access count as reserved, the others as committed.
	scan_maps([&](const MapLine &line) {
		if (line.start >= 0xFFFF800000000000ull || line.end <= line.start)
			return; // kernel addresses ([vsyscall])
		if (line.end > top)
			top = 0x00FFFFFFFFFFF000ull;
		if (line.start > previous_end) {
			const uint64_t gap = line.start - previous_end;
			free_total += gap;
			if (gap > free_largest)
				free_largest = gap;
		}
		(line.accessible ? committed : reserved) += line.end - line.start;
		if (line.end > previous_end)
			previous_end = line.end;
	});
	// The space above the last mapping is a gap too.
	if (top > previous_end) {
		const uint64_t gap = top - previous_end;
		free_total += gap;
		if (gap > free_largest)
			free_largest = gap;
	}
	out.put("Free memory total: ").dec(free_total).put("\n");
	out.put("Free memory largest region: ").dec(free_largest).put("\n");
	out.put("Total memory reserved: ").dec(reserved).put("\n");
	out.put("Total memory committed: ").dec(committed).put("\n\n");

	if (regs) {
		static const struct {
			const char *label;
			int index;
		} rows[4][4] = {
			{{"RAX", REG_RAX}, {"RBX", REG_RBX}, {"RCX", REG_RCX}, {"RDX", REG_RDX}},
			{{"RSI", REG_RSI}, {"RDI", REG_RDI}, {"RBP", REG_RBP}, {"RSP", REG_RSP}},
			{{"R8", REG_R8}, {"R9", REG_R9}, {"R10", REG_R10}, {"R11", REG_R11}},
			{{"R12", REG_R12}, {"R13", REG_R13}, {"R14", REG_R14}, {"R15", REG_R15}},
		};
		out.put("Registers:\n");
		for (const auto &row : rows) {
			for (size_t i = 0; i < 4; ++i) {
				if (i > 0)
					out.put(" ");
				out.put(row[i].label).put("=").address(static_cast<uint64_t>(regs[row[i].index]));
			}
			out.put("\n");
		}
		// From low to high the 16-bit parts are CS, GS, FS and SS: 0x002B000000000033 prints
		// CS=0033 and SS=002B.
		const uint64_t segments = static_cast<uint64_t>(regs[REG_CSGSFS]);
		out.put("RIP=").address(static_cast<uint64_t>(regs[REG_RIP]));
		out.put(" FLG=").hex(static_cast<uint64_t>(regs[REG_EFL]) & 0xFFFFFFFF, 8, true);
		out.put(" CS=").hex(segments & 0xFFFF, 4, true);
		out.put(" SS=").hex((segments >> 48) & 0xFFFF, 4, true);
		out.put(" FS=").hex((segments >> 32) & 0xFFFF, 4, true);
		out.put(" GS=").hex((segments >> 16) & 0xFFFF, 4, true);
		out.put("\n");
	}
	out.put("\n");

	out.put("Callstack:\n");
	// The walk starts at the interrupted code, not in the handler. The second argument marks the
	// context as a signal frame, whose program counter is the interrupted instruction and not a
	// return address.
	if (uc) {
		FrameWriter writer{&out, 0};
		detail::WalkStack(uc, true, [](void *user, uint64_t frame_pc, const char *symbol) {
			auto &w = *static_cast<FrameWriter *>(user);
			// The result may lie in demangle_buffer, which the next frame overwrites, so it is put
			// out at once.
			const char *shown = detail::Demangle(symbol, &demangle_buffer, &demangle_size);
			w.out->put("- Missing:0 in ").put(shown).put(" (").address(frame_pc).put(")\n");
			return ++w.count < max_report_frames;
		}, &writer);
	}
	out.put("\n");

	// The length is limited to kTailSize, so a tail without a terminating zero cannot lead the
	// read further.
	if (const char *tail = log_tail_text())
		out.put("Log tail:\n").put(tail, ::strnlen(tail, LogSystem::kTailSize)).put("\n");

	out.put("Associated dump: ").put(dump_file).put("\n");
}

// Hands the signal to whatever handled it before us (the default action ends the process).
void pass_on(int signal, siginfo_t *info) {
	for (size_t i = 0; i < crash_signal_count; ++i) {
		if (crash_signals[i] != signal)
			continue;
		// A copy, so the saved action itself stays as it was.
		struct sigaction action = previous_actions[i];
		if (!(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN)
			action.sa_handler = SIG_DFL; // ignoring a fault would re-run the faulting instruction forever
		::sigaction(signal, &action, nullptr);
	}
	// A fault raised by the processor happens again when the handler returns; a signal sent by a
	// process (abort, kill) must be sent again. It stays blocked until the handler returns.
	if (!info || info->si_code <= 0)
		::raise(signal);
}

} // namespace

// Prepares what the handler needs first and registers it last, so a crash during setup does not
// meet a half-prepared handler. Further calls change nothing.
bool InstallCrashHandler() {
	std::lock_guard<std::mutex> lock(setup_mutex);
	if (installed)
		return true;
	// If this allocation fails, the null buffer and size 0 make the demangler allocate its own.
	if (!demangle_buffer) {
		demangle_size = 4096;
		demangle_buffer = static_cast<char *>(std::malloc(demangle_size));
		if (!demangle_buffer)
			demangle_size = 0;
	}

	// An alternate stack for the installing thread, unless it has a big enough one already.
	stack_t current{};
	// An alternate stack belongs to one thread, so this covers the caller only. Other threads need
	// their own for the handler to run after a stack overflow.
	if (::sigaltstack(nullptr, &current) == 0 &&
		((current.ss_flags & SS_DISABLE) || current.ss_size < alt_stack_size)) {
		void *memory = ::mmap(nullptr, alt_stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		// Once registered, the memory must stay mapped, as the kernel may switch to it at any
		// time. A failure here does not stop the installation.
		if (memory != MAP_FAILED) {
			stack_t stack{};
			stack.ss_sp = memory;
			stack.ss_size = alt_stack_size;
			if (::sigaltstack(&stack, nullptr) != 0)
				::munmap(memory, alt_stack_size);
		}
	}

	// The unwinder sets up its caches on first use: do that now rather than in a crash.
	uint64_t warm[4];
	CaptureCallstack(warm, 4);

	struct sigaction action{};
	action.sa_sigaction = CrashReportFilter;
	// SA_SIGINFO supplies the fault address and registers; SA_ONSTACK switches to the alternate
	// stack, as an overflowed one has no room for the handler.
	action.sa_flags = SA_SIGINFO | SA_ONSTACK;
	sigemptyset(&action.sa_mask);
	// All the handled signals are blocked on the crashing thread while the handler runs.
	for (int signal : crash_signals)
		sigaddset(&action.sa_mask, signal);
	bool ok = true;
	for (size_t i = 0; i < crash_signal_count; ++i) {
		if (::sigaction(crash_signals[i], &action, &previous_actions[i]) != 0) {
			// The entry gets the default action, so pass_on has something defined to restore. The
			// other signals are still installed.
			ok = false;
			previous_actions[i] = {};
			previous_actions[i].sa_handler = SIG_DFL;
		}
	}
	installed = true;
	return ok;
}

void SetCrashReportOptions(bool write_report, bool write_dump) {
	{
		std::lock_guard<std::mutex> lock(setup_mutex);
		// Templates are finished before the switches below are set, so a handler that sees an
		// output enabled finds its template ready. If one does not fit, a host path still works.
		if (write_report && !make_template(report_template, "qnr_crash_report"))
			report_template[0] = '\0';
		if (write_dump && !make_template(dump_template, "qnr_dump"))
			dump_template[0] = '\0';
	}
	report_enabled = write_report;
	dump_enabled = write_dump;
}

void SetCrashReportPath(const char *path) { report_path = path; }
void SetCrashDumpPath(const char *path) { dump_path = path; }

// One thread at a time writes: first the dump, then the report, which names the dump file, then
// the message on standard error. After that the signal goes to the earlier handler.
void CrashReportFilter(int signal, siginfo_t *info, void *context) {
	// The handler may return into the interrupted code, which must not find errno changed.
	const int saved_errno = errno;
	const pid_t self = current_thread_id();
	pid_t expected = 0;
	// On failure the exchange stores the current owner in `expected`, which tells a second signal
	// on this thread from one on another.
	if (!handler_owner.compare_exchange_strong(expected, self)) {
		if (expected != self) {
			// Another thread is writing its report; the process ends when it is done.
			const struct timespec pause{0, 1000000};
			while (handler_owner.load() != 0)
				::nanosleep(&pause, nullptr);
		}
		// Else the handler itself failed: no second report.
		pass_on(signal, info);
		errno = saved_errno;
		return;
	}

	auto *uc = static_cast<ucontext_t *>(context);
	// Read once, so that the files written and the message below agree even if the options change
	// meanwhile.
	const bool write_report_now = report_enabled.load();
	const bool write_dump_now = dump_enabled.load();

	char dump_file[PATH_MAX] = "";
	if (write_dump_now) {
		const int fd = open_output(dump_path.load(), dump_template, dump_file);
		if (fd >= 0) {
			write_dump(fd, signal, info, uc);
			::close(fd);
		}
	}

	// Cleared when an enabled report cannot be opened; a failed dump does not clear it.
	bool notify = true;
	char report_file[PATH_MAX] = "";
	if (write_report_now) {
		const int fd = open_output(report_path.load(), report_template, report_file);
		if (fd < 0) {
			notify = false;
		} else {
			{
				// The inner scope ends before the close, so the destructor's flush still reaches
				// the file.
				Out out(fd);
				write_report(out, signal, info, uc, dump_file);
			}
			::close(fd);
		}
	}

	// Standard error stands in for the message box of the crash.
	if (notify) {
		Out out(2);
		out.put("Quenor core has crashed!\n\n");
		out.put("Version: ").put(engine_version()).put(", build SHA: ").put(engine_build_sha()).put("\n\n");
		if (write_report_now || write_dump_now) {
			out.put("A complete report has been generated and saved to the following files:\n\n");
			if (write_report_now)
				out.put("* Report: ").put(report_file).put("\n");
			if (write_dump_now)
				out.put("* Dump: ").put(dump_file).put("\n");
		}
	}

	// Must come before the owner is cleared, so that waiting threads go on only after the earlier
	// action is back in place.
	pass_on(signal, info);
	handler_owner = 0;
	errno = saved_errno;
}

// The empty file is created and left in place, which reserves the name; removing it is up to the
// caller. A null prefix counts as empty, and any failure returns an empty string.
std::string GetTempFilePath(const char *prefix) {
	char path[PATH_MAX];
	if (!make_template(path, prefix ? prefix : ""))
		return {};
	const int fd = ::mkstemp(path);
	if (fd < 0)
		return {};
	::close(fd);
	return path;
}

// Translates a signal into the matching Windows exception code. A `code` of 0 or less means the
// signal was sent by a process, and the signal number itself is returned: abort gives 6.
uint32_t CrashReasonCode(int signal, int code, uint64_t fault_address, uint64_t stack_pointer) {
	if (code <= 0)
		return static_cast<uint32_t>(signal);
	switch (signal) {
	// The window runs from 64 KiB below the stack pointer to 256 bytes above it. With the pointer
	// at 0x7FFD00010000, faults from 0x7FFD00000000 to 0x7FFD00010100 count as overflow; address 0
	// is an ordinary access violation.
	case SIGSEGV:
		// A fault just below the stack pointer is the stack running into its guard page.
		if (stack_pointer != 0 && fault_address + 64 * 1024 >= stack_pointer && fault_address <= stack_pointer + 256)
			return 0xC00000FD;
		return 0xC0000005;
	case SIGBUS:
		// A misaligned access has its own code; the others are reported as a page that could not
		// be brought in.
		return code == BUS_ADRALN ? 0x80000002 : 0xC0000006;
	case SIGFPE:
		switch (code) {
		case FPE_INTDIV: return 0xC0000094;
		case FPE_INTOVF: return 0xC0000095;
		case FPE_FLTDIV: return 0xC000008E;
		case FPE_FLTOVF: return 0xC0000091;
		case FPE_FLTUND: return 0xC0000093;
		case FPE_FLTRES: return 0xC000008F;
		case FPE_FLTINV: return 0xC0000090;
		case FPE_FLTSUB: return 0xC000008C;
		default: return static_cast<uint32_t>(signal);
		}
	case SIGILL:
		return (code == ILL_PRVOPC || code == ILL_PRVREG) ? 0xC0000096 : 0xC000001D;
	default:
		return static_cast<uint32_t>(signal);
	}
}

// Returns string literals, so it needs no heap in the handler. Plain signal numbers from
// CrashReasonCode come out as "UNKNOWN".
const char *CrashReasonName(uint32_t code) {
	switch (code) {
	case 0x80000001: return "EXCEPTION_GUARD_PAGE";
	case 0x80000002: return "EXCEPTION_DATATYPE_MISALIGNMENT";
	case 0x80000003: return "EXCEPTION_BREAKPOINT";
	case 0x80000004: return "EXCEPTION_SINGLE_STEP";
	case 0xC0000005: return "EXCEPTION_ACCESS_VIOLATION";
	case 0xC0000006: return "EXCEPTION_IN_PAGE_ERROR";
	case 0xC0000008: return "EXCEPTION_INVALID_HANDLE";
	case 0xC000001D: return "EXCEPTION_ILLEGAL_INSTRUCTION";
	case 0xC0000025: return "EXCEPTION_NONCONTINUABLE_EXCEPTION";
	case 0xC0000026: return "EXCEPTION_INVALID_DISPOSITION";
	case 0xC000008C: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
	case 0xC000008D: return "EXCEPTION_FLT_DENORMAL_OPERAND";
	case 0xC000008E: return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
	case 0xC000008F: return "EXCEPTION_FLT_INEXACT_RESULT";
	case 0xC0000090: return "EXCEPTION_FLT_INVALID_OPERATION";
	case 0xC0000091: return "EXCEPTION_FLT_OVERFLOW";
	case 0xC0000092: return "EXCEPTION_FLT_STACK_CHECK";
	case 0xC0000093: return "EXCEPTION_FLT_UNDERFLOW";
	case 0xC0000094: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
	case 0xC0000095: return "EXCEPTION_INT_OVERFLOW";
	case 0xC0000096: return "EXCEPTION_PRIV_INSTRUCTION";
	case 0xC00000FD: return "EXCEPTION_STACK_OVERFLOW";
	default: return "UNKNOWN";
	}
}

} // namespace qn
