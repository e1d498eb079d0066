#pragma once

#include <cstdint>
#include <string>
#include <thread>

namespace qn {

// Native thread handle taken by the affinity and priority wrappers (a pthread_t).
using ThreadHandle = std::thread::native_handle_type;

// Kernel id (gettid) of the calling thread, as a 32-bit value.
uint32_t GetCurrentThreadId();

// Registers `name` for the calling thread (replacing an earlier one) and gives the OS thread
// that name, cut to the 15 bytes the kernel keeps.
void SetThreadName(const std::string &name);

// The name registered by the thread with that id, or "Unnamed".
std::string GetThreadName(uint32_t thread_id);

// Logical processors and physical cores of the machine; 1 when the query fails.
uint32_t GetCPUCount();
uint32_t GetCPUCoreCount();

// Restricts the thread to the processors of `mask` (bit n = processor n). True on success.
bool SetThreadAffinity(ThreadHandle thread, uint32_t mask);

// Priority levels 0 idle, 1 lowest, 2 below normal, 3 normal, 4 above normal, 5 highest,
// 6 time critical. Any other level returns false without a system call.
bool SetThreadPriorityLevel(ThreadHandle thread, int32_t level);

namespace detail {

struct ProcessorRecord {
	uint32_t cores = 1;
	uint32_t logical = 1;
};

// Reads the processor record from a sysfs cpu folder (normally /sys/devices/system/cpu) and a
// logical processor count (sysconf's; 0 or less means the query failed).
ProcessorRecord ReadProcessorRecord(const std::string &cpu_folder, long logical_count);

// Nice value the priority level maps to (levels 1 to 6); level 0 uses the idle policy.
int PriorityLevelNice(int32_t level);

} // namespace detail

} // namespace qn
