// Call stacks on Linux: libunwind walks the frames (also from a signal context), names come from
// libunwind (which reads the symbol tables, so static functions are named too) or dladdr, and are
// demangled. Source lines are not looked up: every frame reports "Missing" and 0.
#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include "platform/crash/callstack.h"
#include "platform/crash/linux/stack_walk.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace qn {

namespace {

constexpr uint32_t max_frames = 128;

// Guards the call-stack requests of GetCallstack (not the crash handler, which must not wait).
std::mutex symbol_mutex;

} // namespace

namespace detail {

__attribute__((noinline)) void WalkStack(ucontext_t *context, bool signal_frame, FrameVisitor visit, void *user) {
	unw_context_t local;
	unw_cursor_t cursor;
	int rc;
	if (context) {
		rc = unw_init_local2(&cursor, reinterpret_cast<unw_context_t *>(context),
			signal_frame ? UNW_INIT_SIGNAL_FRAME : 0);
	} else {
		unw_getcontext(&local);
		rc = unw_init_local(&cursor, &local);
	}
	if (rc < 0)
		return;
	char name[512];
	// Bounded: a damaged stack can loop.
	for (int count = 0; count < 1024; ++count) {
		unw_word_t pc = 0;
		if (unw_get_reg(&cursor, UNW_REG_IP, &pc) < 0 || pc == 0)
			break;
		unw_word_t offset = 0;
		name[0] = '\0';
		const int named = unw_get_proc_name(&cursor, name, sizeof(name), &offset);
		if (named != 0 && named != -UNW_ENOMEM)
			name[0] = '\0';
		if (name[0] == '\0') {
			Dl_info info;
			if (dladdr(reinterpret_cast<void *>(pc), &info) != 0 && info.dli_sname) {
				std::strncpy(name, info.dli_sname, sizeof(name) - 1);
				name[sizeof(name) - 1] = '\0';
			}
		}
		if (!visit(user, pc, name))
			break;
		if (unw_step(&cursor) <= 0)
			break;
	}
}

const char *Demangle(const char *symbol, char **buffer, size_t *size) {
	if (!symbol || std::strncmp(symbol, "_Z", 2) != 0)
		return symbol;
	int status = 0;
	char *result = abi::__cxa_demangle(symbol, *buffer, size, &status);
	if (status != 0 || !result)
		return symbol;
	*buffer = result;
	return result;
}

} // namespace detail

__attribute__((noinline)) uint32_t CaptureCallstack(uint64_t *out, uint32_t maximum, void *context) {
	if (!out || maximum == 0)
		return 0;
	// Without a context the walker's own frame comes first and is dropped: the walk starts in
	// this function.
	const uint32_t drop = context ? 0 : 1;
	struct Capture {
		uint64_t pcs[max_frames + 1];
		uint32_t wanted;
		uint32_t count;
	} capture;
	capture.wanted = (maximum < max_frames ? maximum : max_frames) + drop;
	capture.count = 0;
	detail::WalkStack(static_cast<ucontext_t *>(context), context != nullptr, [](void *user, uint64_t pc, const char *) {
		auto &c = *static_cast<Capture *>(user);
		c.pcs[c.count++] = pc;
		return c.count < c.wanted;
	}, &capture);
	if (capture.count <= drop)
		return 0;
	std::memcpy(out, capture.pcs + drop, (capture.count - drop) * sizeof(uint64_t));
	return capture.count - drop;
}

__attribute__((noinline)) void GetCallstack(std::vector<CallstackFrame> &out, unsigned skip, void *context) {
	std::lock_guard<std::mutex> lock(symbol_mutex);
	struct Collect {
		std::vector<std::pair<uint64_t, std::string>> frames;
	} collect;
	collect.frames.reserve(max_frames);
	detail::WalkStack(static_cast<ucontext_t *>(context), context != nullptr, [](void *user, uint64_t pc, const char *symbol) {
		auto &c = *static_cast<Collect *>(user);
		c.frames.emplace_back(pc, symbol);
		return c.frames.size() < max_frames;
	}, &collect);
	// Without a context the walker and this function are the first two frames.
	const size_t drop = static_cast<size_t>(skip) + (context ? 0 : 2);
	out.clear();
	if (collect.frames.size() <= drop)
		return;
	out.resize(collect.frames.size() - drop);
	char *buffer = nullptr;
	size_t size = 0;
	for (size_t i = 0; i < out.size(); ++i) {
		const auto &[pc, symbol] = collect.frames[i + drop];
		out[i].address = pc;
		out[i].function = detail::Demangle(symbol.c_str(), &buffer, &size);
		out[i].file = "Missing";
		out[i].line = 0;
	}
	std::free(buffer);
}

std::string FormatAddress(uint64_t address) {
	static const char digits[] = "0123456789ABCDEF";
	std::string text(16, '0');
	for (int i = 15; i >= 0; --i) {
		text[static_cast<size_t>(i)] = digits[address & 0xF];
		address >>= 4;
	}
	return text;
}

std::string FormatCallstack(const std::vector<CallstackFrame> &frames) {
	std::string text;
	for (const auto &frame : frames) {
		text += "- ";
		text += frame.file;
		text += ':';
		text += std::to_string(frame.line);
		text += " in ";
		text += frame.function;
		text += " (";
		text += FormatAddress(frame.address);
		text += ")\n";
	}
	return text;
}

} // namespace qn
