/*
 * Smooths a three-dimensional grid of floats in place, in three dependent passes: along x, then z,
 * then y. Each pass reads what the one before it wrote.
 */
#include "foundation/smooth_grid3.h"

#include "foundation/format.h"
#include "foundation/log.h"

namespace qn {

void SmoothGrid3(std::vector<float> &values, uint32_t nx, uint32_t nz, uint32_t ny) {
	const uint64_t count = uint64_t(nx) * ny * nz;
	if (values.size() < count) {
		error(format("SmoothGrid3: %1 values for a grid of %2").arg(std::to_string(values.size())).arg(std::to_string(count)));
		return;
	}
	auto at = [&](uint64_t x, uint64_t y, uint64_t z) -> float & { return values[size_t((z * ny + y) * nx + x)]; };
	// An axis with fewer than three values has no inner ones, so its pass is skipped. A row 9, 0,
	// 0, 0 becomes 9, 3, 1, 0.
	if (nx >= 3)
		for (uint32_t z = 0; z < nz; ++z)
			for (uint32_t y = 0; y < ny; ++y)
				for (uint32_t x = 1; x + 1 < nx; ++x)
					at(x, y, z) = (at(x - 1, y, z) + at(x, y, z) + at(x + 1, y, z)) / 3.0f;
	if (nz >= 3)
		for (uint32_t y = 0; y < ny; ++y)
			for (uint32_t x = 0; x < nx; ++x)
				for (uint32_t z = 1; z + 1 < nz; ++z)
					at(x, y, z) = (at(x, y, z - 1) + at(x, y, z) + at(x, y, z + 1)) / 3.0f;
	if (ny >= 3)
		for (uint32_t z = 0; z < nz; ++z)
			for (uint32_t y = 1; y + 1 < ny; ++y)
				for (uint32_t x = 0; x < nx; ++x)
					at(x, y, z) = (at(x, y - 1, z) + at(x, y, z) + at(x, y + 1, z)) / 3.0f;
}

} // namespace qn
