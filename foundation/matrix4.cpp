#include "foundation/matrix4.h"

#include "foundation/simd_transpose.h"

namespace qn {

Matrix3::Matrix3(const Matrix4 &a)
    : m{{a.m[0][0], a.m[0][1], a.m[0][2]}, {a.m[1][0], a.m[1][1], a.m[1][2]}, {a.m[2][0], a.m[2][1], a.m[2][2]}} {}

Vector4 Vector4::operator*(const Matrix4 &mat) const { return mat * *this; }

Vector4 &Vector4::operator*=(const Matrix4 &mat) {
	*this = mat * *this;
	return *this;
}

namespace {

Matrix4 ScaledBasis(const Matrix3 &r, const Vector3 &s, const Vector3 &position) {
	Matrix4 out;
	out.SetColumn(0, r.GetColumn(0) * s.x);
	out.SetColumn(1, r.GetColumn(1) * s.y);
	out.SetColumn(2, r.GetColumn(2) * s.z);
	out.SetColumn(3, position);
	return out;
}

} // namespace

Matrix4 Matrix4::TransformationMatrix(const Vector3 &position, const Matrix3 &rotation, const Vector3 &scale) {
	return ScaledBasis(rotation, scale, position);
}

Matrix4 Matrix4::FromLookAt(const Vector3 &position, const Vector3 &direction, const Vector3 &scale) {
	return ScaledBasis(Matrix3::LookAt(direction), scale, position);
}

Matrix4 Matrix4::FromLookAt(const Vector3 &position, const Vector3 &direction, const Vector3 &up,
                            const Vector3 &scale) {
	return ScaledBasis(Matrix3::LookAt(direction, up), scale, position);
}

void Matrix4::SetScale(const Vector3 &s) {
	SetColumn(0, GetColumn(0).Normalized() * s.x);
	SetColumn(1, GetColumn(1).Normalized() * s.y);
	SetColumn(2, GetColumn(2).Normalized() * s.z);
}

void Matrix4::Decompose(Vector3 *position, Vector3 *scale, Matrix3 *rotation) const {
	const Vector3 c0 = GetColumn(0), c1 = GetColumn(1), c2 = GetColumn(2);
	Vector3 s(c0.Len(), c1.Len(), c2.Len());
	if (Dot(Cross(c1, c2), c0) < 0.0f)
		s.x = -s.x; // a mirrored basis: x carries the mirror
	if (position)
		*position = GetColumn(3);
	if (scale)
		*scale = s;
	if (rotation) {
		const Vector3 cols[3] = {c0, c1, c2};
		const float sv[3] = {s.x, s.y, s.z};
		const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
		for (int i = 0; i < 3; ++i)
			rotation->SetColumn(i, sv[i] == 0.0f ? axes[i] : cols[i] * (1.0f / sv[i]));
	}
}

Matrix3 Matrix4::GetRotationMatrix() const {
	Matrix3 r;
	Decompose(nullptr, nullptr, &r);
	return r;
}

bool Matrix4::Inverse(Matrix4 &out) const {
	const float m00 = m[0][0], m01 = m[0][1], m02 = m[0][2], m03 = m[0][3];
	const float m10 = m[1][0], m11 = m[1][1], m12 = m[1][2], m13 = m[1][3];
	const float m20 = m[2][0], m21 = m[2][1], m22 = m[2][2], m23 = m[2][3];
	const float c00 = m11 * m22 - m12 * m21, c01 = m02 * m21 - m01 * m22, c02 = m01 * m12 - m02 * m11;
	const float c10 = m20 * m12 - m10 * m22, c11 = m00 * m22 - m02 * m20, c12 = m02 * m10 - m00 * m12;
	const float c20 = m10 * m21 - m20 * m11, c21 = m01 * m20 - m00 * m21, c22 = m00 * m11 - m01 * m10;
	const float det = m01 * c10 + m00 * c00 + m02 * c20;
	if (det == 0.0f)
		return false;
	// Translation cells: -(C t), each expanded as the cofactor of the 4x4 form.
	const float t0 = m13 * m01 * m22 - m23 * m01 * m12 + m23 * m02 * m11 - m03 * m11 * m22 - m13 * m02 * m21 +
	                 m03 * m21 * m12;
	const float t1 = m03 * m10 * m22 - m03 * m20 * m12 + m13 * m02 * m20 - m13 * m00 * m22 + m23 * m00 * m12 -
	                 m23 * m02 * m10;
	const float t2 = m03 * m20 * m11 - m03 * m10 * m21 + m13 * m00 * m21 - m13 * m01 * m20 + m23 * m01 * m10 -
	                 m23 * m00 * m11;
	out = Matrix4(c00 / det, c10 / det, c20 / det, c01 / det, c11 / det, c21 / det, c02 / det, c12 / det,
	              c22 / det, t0 / det, t1 / det, t2 / det);
	return true;
}

Matrix4 Matrix4::InverseOrthogonal() const {
	Matrix4 out;
	for (int i = 0; i < 3; ++i) {
		const float k = 1.0f / GetColumn(i).Len2();
		for (int j = 0; j < 3; ++j)
			out.m[i][j] = m[j][i] * k;
	}
	out.SetTranslation(-out.Rotate(GetTranslation()));
	return out;
}

Matrix4 Matrix4::Orthogonalized() const {
	Matrix4 out(Matrix3(*this).Orthogonalized());
	out.SetTranslation(GetTranslation());
	return out;
}

Matrix4 Matrix4::LookAt(const Vector3 &target, const Vector3 &up) const {
	const Vector3 p = GetTranslation();
	return ScaledBasis(Matrix3::LookAt(target - p, up), GetScale(), p);
}

Matrix4 Matrix4::LookAt(const Vector3 &target) const {
	const Vector3 p = GetTranslation();
	return ScaledBasis(Matrix3::LookAt(target - p), GetScale(), p);
}

void Matrix4::ToColumnMajor(float *out) const {
	for (int c = 0; c < 4; ++c) {
		for (int r = 0; r < 3; ++r)
			out[4 * c + r] = m[r][c];
		out[4 * c + 3] = c == 3 ? 1.0f : 0.0f;
	}
}

// Batch transforms: eight elements per step (one group of eight columns with AVX, two groups
// of four without), the matrix cells broadcast once, then the single-element formula for the
// rest. All add the terms in the same order (x term, y term, z term, translation), so the
// results match bit for bit.

namespace {

struct Broadcast3x4 {
	__m128 c[3][4];
	explicit Broadcast3x4(const float (&m)[3][4]) {
		for (int i = 0; i < 3; ++i)
			for (int j = 0; j < 4; ++j)
				c[i][j] = _mm_set1_ps(m[i][j]);
	}
	__m128 Point(int r, __m128 x, __m128 y, __m128 z) const {
		return _mm_add_ps(simd::Row3(c[r][0], c[r][1], c[r][2], x, y, z), c[r][3]);
	}
	__m128 Direction(int r, __m128 x, __m128 y, __m128 z) const { return simd::Row3(c[r][0], c[r][1], c[r][2], x, y, z); }
};

// Eight triples per step in 256-bit registers, where the processor has AVX: the same products
// and sums in the same order as the four-wide path, so every path gives the same bits. The
// twelve broadcast cells stay in registers (AVX has three-operand forms, so nothing is copied
// before it is overwritten), and each triple is loaded and stored once.
// One row of the matrix, its cells broadcast into eight-wide registers.
struct alignas(32) BroadcastRow8 {
	__m256 a, b, c, t;
};

__attribute__((target("avx"))) inline BroadcastRow8 Broadcast8(const float (&row)[4]) {
	return {_mm256_set1_ps(row[0]), _mm256_set1_ps(row[1]), _mm256_set1_ps(row[2]), _mm256_set1_ps(row[3])};
}

template <bool kTranslate>
__attribute__((target("avx"))) inline __m256 TransformRow(const BroadcastRow8 &row, __m256 x, __m256 y, __m256 z) {
	const __m256 sum = simd::Row3(row.a, row.b, row.c, x, y, z);
	if constexpr (kTranslate)
		return _mm256_add_ps(sum, row.t);
	return sum;
}

// Eight triples per step in 256-bit registers, where the processor has AVX: the same products
// and sums in the same order as the four-wide path, so every path gives the same bits. The
// cells are broadcast into locals before the loop (the output may alias the matrix, so the
// compiler would otherwise load them again after every store), and each triple is loaded and
// stored once.
template <bool kTranslate>
__attribute__((target("avx"))) size_t TransformTriplesAvx(const float (&m)[3][4], Vector3 *out, const Vector3 *in,
                                                          size_t count) {
	const BroadcastRow8 r0 = Broadcast8(m[0]), r1 = Broadcast8(m[1]), r2 = Broadcast8(m[2]);
	size_t i = 0;
	for (; i + 8 <= count; i += 8) {
		__m256 x, y, z;
		simd::Load3x8(&in[i].x, x, y, z);
		simd::Store3x8(&out[i].x, TransformRow<kTranslate>(r0, x, y, z), TransformRow<kTranslate>(r1, x, y, z),
		               TransformRow<kTranslate>(r2, x, y, z));
	}
	return i;
}

bool HasAvx() {
	static const bool avx = __builtin_cpu_supports("avx");
	return avx;
}

// How many leading triples to leave to the single-element formula so that the eight-wide
// stores start on a 32-byte boundary: each group of eight then writes three whole 32-byte
// blocks, none split across two cache lines. None without AVX, or with too few triples to matter.
size_t LeadToAlignment(const Vector3 *out, size_t count) {
	if (count < 32 || !HasAvx())
		return 0;
	for (size_t lead = 0; lead < 8; ++lead)
		if ((reinterpret_cast<uintptr_t>(out + lead) & 31) == 0)
			return lead;
	return 0; // a misaligned array: no start lines up
}

template <bool kTranslate>
size_t TransformTriples(const float (&m)[3][4], Vector3 *out, const Vector3 *in, size_t count) {
	if (HasAvx())
		return TransformTriplesAvx<kTranslate>(m, out, in, count);
	const Broadcast3x4 b(m);
	size_t i = 0;
	for (; i + 8 <= count; i += 8) {
		for (size_t k = 0; k < 8; k += 4) {
			__m128 x, y, z;
			simd::Load3x4(&in[i + k].x, x, y, z);
			if constexpr (kTranslate)
				simd::Store3x4(&out[i + k].x, b.Point(0, x, y, z), b.Point(1, x, y, z), b.Point(2, x, y, z));
			else
				simd::Store3x4(&out[i + k].x, b.Direction(0, x, y, z), b.Direction(1, x, y, z),
				               b.Direction(2, x, y, z));
		}
	}
	return i;
}

// The whole array: the leading triples that bring the output to its alignment and those after
// the last group of eight by the single-element formula, the groups between by the wide path.
template <bool kTranslate, typename Single>
void TransformTripleArray(const float (&m)[3][4], Vector3 *out, const Vector3 *in, size_t count, Single single) {
	const size_t lead = LeadToAlignment(out, count);
	for (size_t i = 0; i < lead; ++i)
		out[i] = single(in[i]);
	for (size_t i = lead + TransformTriples<kTranslate>(m, out + lead, in + lead, count - lead); i < count; ++i)
		out[i] = single(in[i]);
}

} // namespace

void Matrix4::TransformVector3Array(Vector3 *out, const Vector3 *in, size_t count) const {
	TransformTripleArray<true>(m, out, in, count, [this](const Vector3 &v) { return *this * v; });
}

void Matrix4::RotateVector3Array(Vector3 *out, const Vector3 *in, size_t count) const {
	TransformTripleArray<false>(m, out, in, count, [this](const Vector3 &v) { return Rotate(v); });
}

void Matrix4::TransformToVector4Array(Vector4 *out, const Vector3 *in, size_t count) const {
	const Broadcast3x4 b(m);
	const __m128 one = _mm_set1_ps(1.0f);
	size_t i = 0;
	for (; i + 8 <= count; i += 8) {
		for (size_t k = 0; k < 8; k += 4) {
			__m128 x, y, z;
			simd::Load3x4(&in[i + k].x, x, y, z);
			simd::Store4x4(&out[i + k].x, b.Point(0, x, y, z), b.Point(1, x, y, z), b.Point(2, x, y, z), one);
		}
	}
	for (; i < count; ++i) {
		const Vector3 p = *this * in[i];
		out[i] = Vector4(p.x, p.y, p.z, 1.0f);
	}
}

} // namespace qn
