/*
 * The Near overloads compare component by component against an absolute tolerance and return a
 * gtest AssertionResult, so a failing EXPECT_TRUE prints both values. The matrix overloads all
 * forward to NearMatrix, which takes the matrix size from the type itself. Random keeps one engine
 * per object, so what a test draws depends on the seed and on the order of its calls.
 */
#pragma once

// Shared helpers of the math tests: near-equality of vectors and matrices, and random inputs
// from a local generator (independent of the engine's own).

#include "foundation/matrix44.h"

#include <gtest/gtest.h>

#include <random>

namespace qn_test {

// The bound is inclusive. A NaN on either side fails because its comparison is false, and two
// equal infinities fail too, since their difference is NaN.
inline ::testing::AssertionResult Near(float a, float b, float eps) {
	if (std::fabs(a - b) <= eps)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << a << " vs " << b;
}

inline ::testing::AssertionResult Near(const qn::Vector3 &a, const qn::Vector3 &b, float eps = 1e-5f) {
	if (std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
	                                     << b.y << ", " << b.z << ")";
}

inline ::testing::AssertionResult Near(const qn::Vector4 &a, const qn::Vector4 &b, float eps = 1e-5f) {
	if (std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps &&
	    std::fabs(a.w - b.w) <= eps)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
	                                     << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

// M needs a member m that is a two-dimensional float array. For float m[4][3], rows is 48 / 12 = 4
// and cols is 12 / 4 = 3.
template <typename M>
::testing::AssertionResult NearMatrix(const M &a, const M &b, float eps = 1e-5f) {
	constexpr int rows = sizeof(a.m) / sizeof(a.m[0]);
	constexpr int cols = sizeof(a.m[0]) / sizeof(float);
	// The test inside is written as !(difference <= eps), not difference > eps, so that a NaN cell
	// counts as a mismatch. The first bad cell ends the search.
	for (int i = 0; i < rows; ++i)
		for (int j = 0; j < cols; ++j)
			if (!(std::fabs(a.m[i][j] - b.m[i][j]) <= eps))
				return ::testing::AssertionFailure()
				       << "cell " << i << j << ": " << a.m[i][j] << " vs " << b.m[i][j];
	return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult Near(const qn::Matrix3 &a, const qn::Matrix3 &b, float eps = 1e-5f) {
	return NearMatrix(a, b, eps);
}
inline ::testing::AssertionResult Near(const qn::Matrix4 &a, const qn::Matrix4 &b, float eps = 1e-5f) {
	return NearMatrix(a, b, eps);
}
inline ::testing::AssertionResult Near(const qn::Matrix44 &a, const qn::Matrix44 &b, float eps = 1e-5f) {
	return NearMatrix(a, b, eps);
}

class Random {
public:
	explicit Random(uint32_t seed = 12345) : engine(seed) {}
	float Float(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine); }
	// Braces evaluate their parts left to right, so the draws go to x, y, z in that order.
	qn::Vector3 Vec3(float lo = -10, float hi = 10) { return {Float(lo, hi), Float(lo, hi), Float(lo, hi)}; }
	qn::Vector4 Vec4(float lo = -10, float hi = 10) {
		return {Float(lo, hi), Float(lo, hi), Float(lo, hi), Float(lo, hi)};
	}
	template <typename M>
	M Matrix(float lo = -3, float hi = 3) {
		M r;
		for (auto &row : r.m)
			for (float &c : row)
				c = Float(lo, hi);
		return r;
	}

private:
	std::mt19937 engine;
};

} // namespace qn_test
