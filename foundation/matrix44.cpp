/*
 * Inverts 4x4 float matrices, writes them out column by column and applies them to arrays of
 * vectors. Inversion gathers signed 3x3 minors into a transposed cofactor matrix and divides it by
 * the determinant. Both array forms take eight elements per pass with SSE and finish the remainder
 * one at a time with the same formula.
 */
#include "foundation/matrix44.h"

#include "foundation/simd_transpose.h"

namespace qn {

namespace {

// Determinant of the 3x3 minor of m without row r and column c, expanded in full.
float Minor(const float (&m)[4][4], int r, int c) {
	// The indices that remain, in rising order: r = 1 gives rows {0, 2, 3}.
	int rows[3], cols[3];
	for (int i = 0, k = 0; i < 4; ++i)
		if (i != r)
			rows[k++] = i;
	for (int j = 0, k = 0; j < 4; ++j)
		if (j != c)
			cols[k++] = j;
	auto a = [&](int i, int j) { return m[rows[i]][cols[j]]; };
	return a(0, 0) * a(1, 1) * a(2, 2) + a(0, 1) * a(1, 2) * a(2, 0) + a(0, 2) * a(1, 0) * a(2, 1) -
	       a(0, 2) * a(1, 1) * a(2, 0) - a(0, 1) * a(1, 0) * a(2, 2) - a(0, 0) * a(1, 2) * a(2, 1);
}

} // namespace

bool Matrix44::Inverse(Matrix44 &out, bool *invertible) const {
	Matrix44 adj;
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c) {
			const float minor = Minor(m, r, c);
			// Writing to [c][r] transposes on the way, and the sign follows the parity of r + c:
			// the minor of cell (0, 1) lands negated in adj.m[1][0].
			adj.m[c][r] = ((r + c) & 1) ? -minor : minor;
		}
	// Expansion along row 0, whose four cofactors already stand in column 0 of adj.
	const float det = m[0][0] * adj.m[0][0] + m[0][1] * adj.m[1][0] + m[0][2] * adj.m[2][0] + m[0][3] * adj.m[3][0];
	if (det == 0.0f) {
		out = Identity;
		if (invertible)
			*invertible = false;
		return false;
	}
	const float k = 1.0f / det;
	for (auto &row : adj.m)
		for (float &cell : row)
			cell *= k;
	// The result is built in adj, so out may be this very matrix: m is read to the end before out
	// is written.
	out = adj;
	if (invertible)
		*invertible = true;
	return true;
}

// A singular matrix comes back as the identity, with no sign of it to the caller.
Matrix44 Matrix44::Inverse() const {
	Matrix44 out;
	Inverse(out, nullptr);
	return out;
}

void Matrix44::ToColumnMajor(float *out) const {
	for (int c = 0; c < 4; ++c)
		for (int r = 0; r < 4; ++r)
			out[4 * c + r] = m[r][c];
}

namespace {

// Holds each cell repeated in four lanes, so that one register operation serves four points at
// once.
struct Broadcast4x4 {
	__m128 c[4][4];
	explicit Broadcast4x4(const float (&m)[4][4]) {
		for (int i = 0; i < 4; ++i)
			for (int j = 0; j < 4; ++j)
				c[i][j] = _mm_set1_ps(m[i][j]);
	}
	__m128 Point(int r, __m128 x, __m128 y, __m128 z) const {
		return _mm_add_ps(simd::Row3(c[r][0], c[r][1], c[r][2], x, y, z), c[r][3]);
	}
};

} // namespace

void Matrix44::TransformArray(Vector4 *out, const Vector4 *in, size_t count) const {
	// Packed 4-float elements need no transposition: each element is broadcast against the
	// matrix columns, which gives every row the same sums as the single product.
	const __m128 c0 = _mm_setr_ps(m[0][0], m[1][0], m[2][0], m[3][0]);
	const __m128 c1 = _mm_setr_ps(m[0][1], m[1][1], m[2][1], m[3][1]);
	const __m128 c2 = _mm_setr_ps(m[0][2], m[1][2], m[2][2], m[3][2]);
	const __m128 c3 = _mm_setr_ps(m[0][3], m[1][3], m[2][3], m[3][3]);
	auto one = [&](const Vector4 &v) {
		const __m128 p = _mm_loadu_ps(&v.x);
		const __m128 x = _mm_shuffle_ps(p, p, _MM_SHUFFLE(0, 0, 0, 0));
		const __m128 y = _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1));
		const __m128 z = _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2));
		const __m128 w = _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 3));
		return _mm_add_ps(simd::Row3(c0, c1, c2, x, y, z), _mm_mul_ps(c3, w));
	};
	// A count of 11 sends eight elements through SSE and three through the scalar product.
	size_t i = 0;
	for (; i + 8 <= count; i += 8)
		for (size_t k = 0; k < 8; ++k)
			_mm_storeu_ps(&out[i + k].x, one(in[i + k]));
	for (; i < count; ++i)
		out[i] = in[i] * *this;
}

// The arrays must not overlap: a result takes four floats against three for a point, so storing
// the first group would overwrite points not yet read.
void Matrix44::TransformArray(Vector4 *out, const Vector3 *in, size_t count) const {
	const Broadcast4x4 b(m);
	size_t i = 0;
	for (; i + 8 <= count; i += 8) {
		for (size_t k = 0; k < 8; k += 4) {
			__m128 x, y, z;
			simd::Load3x4(&in[i + k].x, x, y, z);
			simd::Store4x4(&out[i + k].x, b.Point(0, x, y, z), b.Point(1, x, y, z), b.Point(2, x, y, z),
			               b.Point(3, x, y, z));
		}
	}
	for (; i < count; ++i) {
		// The same sums as M (x, y, z, 1), with the last column added as it stands.
		const Vector3 &p = in[i];
		out[i] = Vector4(m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
		                 m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
		                 m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3],
		                 m[3][0] * p.x + m[3][1] * p.y + m[3][2] * p.z + m[3][3]);
	}
}

} // namespace qn
