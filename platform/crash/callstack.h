#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qn {

// One frame of a call stack.
struct CallstackFrame {
	uint64_t address = 0;
	std::string function;      // demangled symbol name, empty when unknown
	std::string file = "Missing"; // source file; "Missing" when unknown
	uint32_t line = 0;         // source line; 0 when unknown
};

// Captures up to `maximum` (at most 128) program counters into `out` and returns their count.
// Without a context the walk starts in this function; with a signal context (the third argument
// of a signal handler) it starts at the interrupted instruction.
uint32_t CaptureCallstack(uint64_t *out, uint32_t maximum, void *context = nullptr);

// Fills `out` with the symbolised call stack. Without a context the first frame is the caller of
// GetCallstack; with a signal context the first frame is the interrupted function. `skip` more
// frames are dropped from the top. Calls from several threads are serialised.
void GetCallstack(std::vector<CallstackFrame> &out, unsigned skip, void *context = nullptr);

// "- file:line in function (address)\n" for each frame; the address as 16 upper-case hexadecimal
// digits.
std::string FormatCallstack(const std::vector<CallstackFrame> &frames);

// Pointer text of the call stack and crash report: 16 upper-case hexadecimal digits.
std::string FormatAddress(uint64_t address);

} // namespace qn
