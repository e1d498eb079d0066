#pragma once

#include <cstddef>
#include <cstdint>

namespace qn::detail {

// Fills out with n bytes of the kernel's random source; false when it cannot be read.
bool FillRandom(uint8_t *out, size_t n);

} // namespace qn::detail
