#pragma once

// Scalar helpers of the math library. Trigonometry, powers and roots take floats, compute in
// double precision and return floats, so every platform gets the same results.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>

namespace qn {

constexpr float Pi = 3.1415927f;
constexpr float TwoPi = 6.2831855f;
constexpr float HalfPi = 1.5707964f;

// Truncation toward zero to a 32-bit integer with the processor's rule: a value outside the
// integer range (or NaN) gives INT32_MIN instead of undefined behaviour.
inline int32_t TruncToInt(float x) { return _mm_cvttss_si32(_mm_set_ss(x)); }

inline float Sin(float x) { return float(std::sin(double(x))); }
inline float Cos(float x) { return float(std::cos(double(x))); }
inline float Tan(float x) { return float(std::tan(double(x))); }
inline float ATan(float x) { return float(std::atan(double(x))); }
inline float ATan2(float y, float x) { return float(std::atan2(double(y), double(x))); }
inline float Pow(float base, float exponent) { return float(std::pow(double(base), double(exponent))); }
inline float Sqrt(float x) { return float(std::sqrt(double(x))); }

// Arguments outside [-1, 1] are clamped; NaN passes through.
inline float ASin(float x) {
	const float c = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
	return float(std::asin(double(c)));
}
inline float ACos(float x) {
	const float c = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
	return float(std::acos(double(c)));
}

// x minus its integer part; meaningful for |x| < 2^31.
inline float Frac(float x) { return x - float(TruncToInt(x)); }

// Fractional part of any magnitude, with the sign of x.
inline float Modf(float x) {
	double integral;
	return float(std::modf(double(x), &integral));
}

inline bool IsFinite(float x) { return x >= -FLT_MAX && x <= FLT_MAX; }

// A NaN counts as near zero.
inline bool IsNearZero(float x, float eps) { return !(-eps > x || x > eps); }

// 1.0 when |b - a| < eps, else 0.0.
inline float AlmostEqual(float a, float b, float eps) { return std::fabs(b - a) < eps ? 1.0f : 0.0f; }

// Fast floor and ceiling: integral inputs move by one (Floor(-2) is -3, Ceil(2) is 3).
inline float Floor(float x) { return float(TruncToInt(x < 0.0f ? x - 1.0f : x)); }
inline float Ceil(float x) { return float(TruncToInt(x < 0.0f ? x : x + 1.0f)); }

inline float FloorToMultiple(float value, float step) {
	float q = value / step;
	if (q < 0.0f)
		q = q - 1.0f;
	return float(TruncToInt(q)) * step;
}

// Maps v from [from_min, from_max] to [to_min, to_max] and clamps the result.
inline float RangeAdjust(float v, float from_min, float from_max, float to_min, float to_max) {
	const float r = (v - from_min) / (from_max - from_min) * (to_max - to_min) + to_min;
	if (to_min > r)
		return to_min;
	return r < to_max ? r : to_max;
}

} // namespace qn
