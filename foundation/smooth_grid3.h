#pragma once

#include <cstdint>
#include <vector>

namespace qn {

// Box smoothing, in place, of a grid of nx * ny * nz floats stored x fastest, then y, then z
// (index (z * ny + y) * nx + x): one pass along x, then z, then y, each value becoming
// (previous + itself + next) / 3 with the already smoothed previous value. Outermost values of
// each direction keep theirs in that direction's pass. A vector shorter than the grid is left
// unchanged (and an error is logged).
void SmoothGrid3(std::vector<float> &values, uint32_t nx, uint32_t nz, uint32_t ny);

} // namespace qn
