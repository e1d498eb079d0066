#pragma once

#include <cstdint>

namespace qn {

// Signed 64-bit nanoseconds since this copy of the core was loaded.
int64_t time_now();

} // namespace qn
