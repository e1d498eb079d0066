#pragma once

#include "foundation/vector3.h"

#include <cstdint>

namespace qn {

// Cheap pseudo-random numbers for noise, shuffles and scattering (xorshf96). Not for anything
// that must be unpredictable. Every thread has its own state with the same fixed starting
// values, so a thread's sequence is the same in every run and no lock is needed.

// Uniform in [min, max) with 65536 steps; min > max mirrors the range.
float RandomFloat(float min, float max);
// Uniform in [0, x).
float RandomFloat(float x);
// In [0, n - 1]; 0 (without drawing) when n is 0.
uint32_t RandomUInt(uint32_t n);
// One draw per component, x first.
Vector3 RandomVector3(const Vector3 &min, const Vector3 &max);
Vector3 RandomVector3(float min, float max);

} // namespace qn
