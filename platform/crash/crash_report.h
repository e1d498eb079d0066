#pragma once

#include <csignal>
#include <cstdint>
#include <string>

// Crash reports on Linux.
//
// InstallCrashHandler puts CrashReportFilter on SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, running
// on an alternate signal stack of the installing thread (so a stack overflow of that thread is
// reported too). Both outputs are off at start; SetCrashReportOptions turns them on. When the
// host set no path, each output goes to a new file made at crash time in $TMPDIR (else /tmp)
// with the prefix "qnr_crash_report" or "qnr_dump" and six random characters (mkstemp, mode
// 0600). Nothing is created while an output is off. The handler then writes to standard error
// what the user needs to know (the engine's version and the files written) and passes the signal
// on to the handler that was installed before it (the default one ends the process).
//
// The report is text, one item per line, in this order:
//   Quenor crash dump / (empty) / Build SHA: <sha> / Core: <version> / (empty)
//   Process: <executable path>
//   Reason: 0x<code> - <name>             (Win32-style exception code and name of the signal,
//                                           see CrashReasonCode; UNKNOWN for others)
//    at segment 0x<cs> address 0x<instruction pointer, 16 hex digits>
//   Attempt to read from 0x<address>      (access violations only; "write to", or
//                                           "User-mode data execution prevention at")
//   Thread ID: 0x<tid> [<tid>] / (empty)
//   Operating System: / <uname: system release version machine> / (empty)
//   Free memory total: / Free memory largest region: / Total memory reserved: /
//   Total memory committed: <bytes> / (empty)  -- from /proc/self/maps: unmapped gaps of the
//                                           user address space, mappings without access rights,
//                                           and mappings with access rights
//   Registers: / x86-64 registers of the signal context / (empty)
//   Callstack: / "- Missing:0 in <function> (<address>)" per frame, faulting frame first / (empty)
//   Log tail: / <the log system's tail> / (empty)  -- when the log system exists
//   Associated dump: <dump path, empty when no dump was written>
//
// The dump is a binary file of our own, all integers little-endian:
//   header (32 bytes): magic "QNRDUMP\0", u32 version (1), u32 header size (32), u32 process id,
//                      u32 thread id, i32 signal number, i32 signal code (si_code)
//   records, each a 24-byte head (u32 kind, u32 reserved 0, u64 address, u64 size) followed by
//   size bytes:
//     1 signal info: the kernel's siginfo_t (128 bytes); address = the fault address
//     2 registers: the 23 general registers of the context (u64 each, glibc REG_R8 .. REG_CR2 order)
//     3 floating-point state: the 512-byte FXSAVE area of the context (when the kernel gave one)
//     4 stack: the faulting thread's stack bytes from 128 bytes below its stack pointer up to the
//       top of its stack mapping, at most 1 MiB; address = the address of the first byte
//     5 memory map: the text of /proc/self/maps
//     0 end of file (address 0, size 0)

namespace qn {

// Installs the crash handler (once; later calls do nothing). False when the signal handlers could
// not be installed.
bool InstallCrashHandler();

// Turns the report and the dump on or off (both off at start).
void SetCrashReportOptions(bool write_report, bool write_dump);

// Paths of the report and of the dump. The pointer is stored, not the text: it must stay valid for
// as long as a crash may happen. Null (the start state) means a new temporary file.
void SetCrashReportPath(const char *path);
void SetCrashDumpPath(const char *path);

// The signal handler: writes the enabled outputs and the notice on standard error, then passes
// the signal on to the previous handler.
void CrashReportFilter(int signal, siginfo_t *info, void *context);

// Makes a new empty file in the temporary folder whose name starts with `prefix` and returns its
// path; empty on failure.
std::string GetTempFilePath(const char *prefix);

// Win32-style exception code standing for a signal (SIGSEGV 0xc0000005, SIGFPE with FPE_INTDIV
// 0xc0000094 ...); a signal without a counterpart, or one sent by a process rather than raised by
// the processor, gives the signal number itself.
uint32_t CrashReasonCode(int signal, int code, uint64_t fault_address, uint64_t stack_pointer);

// Name of an exception code ("EXCEPTION_ACCESS_VIOLATION"), "UNKNOWN" for other codes.
const char *CrashReasonName(uint32_t code);

} // namespace qn
