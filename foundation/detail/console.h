#pragma once

// The process's standard streams, written without buffering.

#include <cstddef>

namespace qn::detail {

enum class StandardStream { Output, Error };

// Writes all `size` bytes, in one write unless the system takes fewer (or a signal interrupts);
// gives up on an error.
void WriteToStandardStream(StandardStream stream, const char *data, size_t size);

} // namespace qn::detail
