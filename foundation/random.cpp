/*
 * Scales draws from one per-thread generator of three 32-bit words to float, integer and vector
 * ranges. All functions advance that same state, so adding or removing a call shifts every later
 * result on the thread.
 */
#include "foundation/random.h"

namespace qn {

namespace {

struct XorShiftState {
	uint32_t x = 123456789u;
	uint32_t y = 362436069u;
	uint32_t z = 521288629u;
};

thread_local XorShiftState t_state;

uint32_t NextRandom() {
	XorShiftState &s = t_state;
	uint32_t t = s.x ^ (s.x << 16);
	t ^= t >> 5;
	t ^= t << 1;
	s.x = s.y;
	s.y = s.z;
	s.z = t ^ s.x ^ s.y;
	return s.z;
}

constexpr float kInv65536 = 1.0f / 65536.0f;

} // namespace

float RandomFloat(float min, float max) {
	// The low 16 bits give k from 0 to 65535; k = 32768 with min 2 and max 4 yields 3.
	const float k = float(NextRandom() & 0xFFFFu);
	return k * kInv65536 * (max - min) + min;
}

float RandomFloat(float x) {
	const float k = float(NextRandom() & 0xFFFFu);
	return (k * x) * kInv65536;
}

uint32_t RandomUInt(uint32_t n) {
	if (n == 0)
		return 0;
	return NextRandom() % n;
}

Vector3 RandomVector3(const Vector3 &min, const Vector3 &max) {
	const float x = RandomFloat(min.x, max.x);
	const float y = RandomFloat(min.y, max.y);
	const float z = RandomFloat(min.z, max.z);
	return {x, y, z};
}

Vector3 RandomVector3(float min, float max) {
	const float x = RandomFloat(min, max);
	const float y = RandomFloat(min, max);
	const float z = RandomFloat(min, max);
	return {x, y, z};
}

} // namespace qn
