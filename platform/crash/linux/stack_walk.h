#pragma once

// The frame walker under the call stacks and the crash handler.

#include <cstddef>
#include <cstdint>

#include <ucontext.h>

namespace qn {

namespace detail {

// Frame walker shared by GetCallstack and the crash handler. Calls `visit` with each frame's
// program counter and its raw (mangled) symbol name, or an empty text; `visit` returns false to
// stop. Uses no heap memory of its own, so the crash handler may call it.
using FrameVisitor = bool (*)(void *user, uint64_t pc, const char *symbol);
void WalkStack(ucontext_t *context, bool signal_frame, FrameVisitor visit, void *user);

// Demangles `symbol` into `buffer` (a malloc'ed buffer of *size bytes that may be grown); returns
// the demangled text or `symbol` itself when it is not a mangled name.
const char *Demangle(const char *symbol, char **buffer, size_t *size);

} // namespace detail

} // namespace qn
