/*
 * Pins conversions between oriented and axis-aligned boxes, ray and segment entry, slab intervals
 * and bit fields to results worked out by hand. The random loops add a brute-force reference:
 * corners are transformed one at a time and compared with the box computed in a single call. The
 * entry tests check the output arguments as well as the return value, because some misses change
 * them. The field test writes everything before reading anything back, so a write that disturbs
 * its neighbour shows up.
 */
#include "foundation/bits.h"
#include "foundation/min_max.h"

#include "math_test_util.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

namespace {

using qn::Matrix3;
using qn::Matrix4;
using qn::MinMax;
using qn::OBB;
using qn::Vector3;
using qn_test::Near;

// Shared by the mirror, ray, segment and slab tests; its faces sit at 0 and 1, which keeps
// expected hit points easy to work out.
const MinMax kUnit({0, 0, 0}, {1, 1, 1});

// The three vectors are columns, so the first is where the x axis lands. At a quarter turn it is
// (0, 1, 0), which is why ObbTransform expects a point on +x to end on +y.
Matrix3 RotZ(float a) {
	const float c = std::cos(a), s = std::sin(a);
	return Matrix3(Vector3(c, s, 0), Vector3(-s, c, 0), Vector3(0, 0, 1));
}

TEST(MathBounds, ObbToMinMax) {
	// A scale of 2 is a full edge, so the half size is 1. Turned by 45 degrees, x and y reach cos
	// + sin = 1.4142 from the center, while z still reaches 1 and spans 2 to 4.
	const MinMax b = MinMax::FromOBB(OBB({1, 2, 3}, {2, 2, 2}, RotZ(qn::Pi / 4)));
	EXPECT_TRUE(Near(b.min, Vector3(1 - 1.4142135f, 2 - 1.4142135f, 2)));
	EXPECT_TRUE(Near(b.max, Vector3(1 + 1.4142135f, 2 + 1.4142135f, 4)));

	const MinMax box({-1, -2, -3}, {1, 2, 3});
	const OBB o = OBB::FromMinMax(box);
	EXPECT_EQ(o.position, Vector3(0, 0, 0));
	EXPECT_EQ(o.scale, Vector3(2, 4, 6));
	EXPECT_EQ(o.rotation, Matrix3::Identity);
	EXPECT_EQ(MinMax::FromOBB(o), box);

	// Every corner of any oriented box lies in its axis-aligned box.
	qn_test::Random rnd(4);
	for (int n = 0; n < 50; ++n) {
		const OBB r(rnd.Vec3(), rnd.Vec3(0.1f, 5), rnd.Matrix<Matrix3>());
		const MinMax a = MinMax::FromOBB(r);
		for (float sx : {-1.f, 1.f})
			for (float sy : {-1.f, 1.f})
				for (float sz : {-1.f, 1.f}) {
					// Scale holds full edge lengths, so half of it, signed per axis, is the corner
					// offset before rotation.
					const Vector3 c = r.position + r.rotation * (Vector3(sx, sy, sz) * r.scale * 0.5f);
					EXPECT_TRUE(a.min.x <= c.x + 1e-4f && c.x <= a.max.x + 1e-4f);
					EXPECT_TRUE(a.min.y <= c.y + 1e-4f && c.y <= a.max.y + 1e-4f);
					EXPECT_TRUE(a.min.z <= c.z + 1e-4f && c.z <= a.max.z + 1e-4f);
				}
	}
}

TEST(MathBounds, ObbTransform) {
	OBB o({1, 0, 0}, {2, 2, 2});
	Matrix4 m = Matrix4::TransformationMatrix({0, 0, 5}, RotZ(qn::HalfPi), {3, 3, 3});
	// Taken before o changes in place; after Transform the copy would carry the matrix twice. The
	// position goes (1, 0, 0), scaled to (3, 0, 0), turned to (0, 3, 0), then moved to (0, 3, 5).
	const OBB copy = o.Transformed(m);
	o.Transform(m);
	EXPECT_TRUE(Near(o.position, Vector3(0, 3, 5)));
	// The matrix's factor of 3 reaches the position but not this field, which keeps the box's own
	// size.
	EXPECT_EQ(o.scale, Vector3(2, 2, 2));
	EXPECT_TRUE(Near(o.rotation, Matrix3(m)));
	EXPECT_EQ(copy.position, o.position);
	EXPECT_EQ(copy.rotation, o.rotation);
}

TEST(MathBounds, TransformedBox) {
	Matrix4 mirror = Matrix4::ScaleMatrix(Vector3(-1, 1, 1));
	mirror.SetTranslation({5, 0, 0});
	// Mirroring maps x to 5 - x, so 0 becomes 5 and 1 becomes 4. The product has to sort the ends
	// again, or min would exceed max.
	EXPECT_EQ(kUnit * mirror, MinMax({4, 0, 0}, {5, 1, 1}));
	const MinMax r = MinMax({-1, -2, -3}, {1, 2, 3}) * Matrix4(RotZ(qn::HalfPi));
	EXPECT_TRUE(Near(r.min, Vector3(-2, -1, -3)));
	EXPECT_TRUE(Near(r.max, Vector3(2, 1, 3)));
	// The transformed box equals the box of the transformed corners.
	qn_test::Random rnd(9);
	for (int n = 0; n < 20; ++n) {
		const Matrix4 m = rnd.Matrix<Matrix4>();
		// Drawing min at or below 0 and max at or above 0 keeps the box ordered on each axis.
		const MinMax b(rnd.Vec3(-5, 0), rnd.Vec3(0, 5));
		Vector3 corners[8];
		b.GetCorners(corners);
		// Starting from the opposite extremes lets the first corner replace both bounds.
		Vector3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
		for (const Vector3 &c : corners) {
			const Vector3 p = m * c;
			lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
			hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
		}
		const MinMax t = b * m;
		EXPECT_TRUE(Near(t.min, lo, 1e-4f));
		EXPECT_TRUE(Near(t.max, hi, 1e-4f));
	}
}

TEST(MathBounds, CornersAndSphere) {
	Vector3 c[8];
	MinMax({1, 2, 3}, {4, 5, 6}).GetCorners(c);
	// The order walks around the min z face, then repeats the walk at max z, so corners i and i +
	// 4 share an edge along z.
	const Vector3 expected[8] = {{1, 2, 3}, {4, 2, 3}, {4, 5, 3}, {1, 5, 3}, {1, 2, 6}, {4, 2, 6}, {4, 5, 6}, {1, 5, 6}};
	for (int i = 0; i < 8; ++i)
		EXPECT_EQ(c[i], expected[i]) << i;
	Vector3 center;
	float radius;
	MinMax({0, 0, 0}, {2, 2, 2}).GetBoundingSphere(center, radius);
	EXPECT_EQ(center, Vector3(1, 1, 1));
	// The radius is half the diagonal: the square root of 3 for an edge of 2.
	EXPECT_FLOAT_EQ(radius, 1.7320508f);
}

TEST(MathBounds, RayEntry) {
	const Vector3 untouched(7, 7, 7);
	// Touching an edge counts as a hit: from (-1, -1) along (1, 2), x = 0 is reached at t = 1 with
	// y = 1. From (-1, -2) along (1, 1.5), y is -0.5 there, so the y face decides at t = 4/3,
	// where x = 1/3.
	const struct {
		Vector3 origin, direction;
		bool hit;
		// After a miss these may be unchanged or hold a rejected face, so callers should read them
		// only when the result is true.
		Vector3 point, normal;
	} cases[] = {
	    {{-1, 0.5f, 0.5f}, {1, 0, 0}, true, {0, 0.5f, 0.5f}, {-1, 0, 0}},
	    {{-1, 0.5f, 0.5f}, {-1, 0, 0}, false, untouched, untouched}, // heading away
	    {{0.5f, 0.5f, 0.5f}, {0, 1, 0}, true, {0.5f, 0.5f, 0.5f}, {0, 0, 0}}, // inside
	    {{2, 0.5f, 0.5f}, {-1, 0, 0}, true, {1, 0.5f, 0.5f}, {1, 0, 0}},
	    {{0.5f, 3, 0.5f}, {0, -2, 0}, true, {0.5f, 1, 0.5f}, {0, 1, 0}},
	    {{0.5f, 0.5f, -4}, {0, 0, 1}, true, {0.5f, 0.5f, 0}, {0, 0, -1}},
	    {{0.5f, 0.5f, 4}, {0, 0, -1}, true, {0.5f, 0.5f, 1}, {0, 0, 1}},
	    {{0.5f, 0.5f, 4}, {0, 0, 1}, false, untouched, untouched}, // above max.z, going up
	    // Misses the x face, then enters through the y face.
	    {{-1, -1, 0.5f}, {1, 2, 0}, true, {0, 1, 0.5f}, {-1, 0, 0}},
	    {{-1, -0.5f, 0.5f}, {1, 0.5f, 0}, true, {0, 0, 0.5f}, {-1, 0, 0}},
	    {{-1, -2, 0.5f}, {1, 1.5f, 0}, true, {1.0f / 3, 0, 0.5f}, {0, -1, 0}},
	    // Passes beside the box: the last face tried is left in point and normal.
	    {{-1, 5, 0.5f}, {1, -0.1f, 0}, false, {39, 1, 0.5f}, {0, 1, 0}},
	};
	for (const auto &c : cases) {
		// Reset for each case, so values left by the previous one cannot satisfy the checks.
		Vector3 point = untouched, normal = untouched;
		EXPECT_EQ(qn::RayMinMaxEntry(kUnit, c.origin, c.direction, point, &normal), c.hit)
		    << c.origin.x << " " << c.origin.y << " " << c.origin.z;
		EXPECT_TRUE(Near(point, c.point));
		EXPECT_TRUE(Near(normal, c.normal));
		Vector3 p2;
		EXPECT_EQ(qn::RayMinMaxEntry(kUnit, c.origin, c.direction, p2), c.hit); // no normal asked
	}
}

TEST(MathBounds, SegmentEntry) {
	const Vector3 untouched(7, 7, 7);
	// A segment starting inside reports its start with a zero normal. From (-0.2, -2) to (0.8, 2),
	// x = 0 comes at t = 0.2 with y = -1.2, a miss; y = 0 comes at t = 0.5 with x = 0.3.
	const struct {
		Vector3 start, end;
		bool hit;
		Vector3 point, normal;
	} cases[] = {
	    // Only the end is inside: the end point, normal untouched.
	    {{-1, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, true, {0.5f, 0.5f, 0.5f}, untouched},
	    {{-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, true, {0, 0.5f, 0.5f}, {-1, 0, 0}},
	    {{2, 0, 0}, {3, 1, 1}, false, untouched, untouched}, // both beyond x = max
	    {{0.5f, 0.5f, 0.5f}, {3, 3, 3}, true, {0.5f, 0.5f, 0.5f}, {0, 0, 0}},
	    {{0.5f, 0.5f, 3}, {0.5f, 0.5f, -3}, true, {0.5f, 0.5f, 1}, {0, 0, 1}},
	    {{-1, 0.5f, 0.5f}, {-0.5f, 5, 0.5f}, false, untouched, untouched}, // both below x = min
	    // Misses the x face: the face tried is left in point and normal.
	    {{-1, 0.5f, 0.5f}, {0.5f, 5, 0.5f}, false, {0, 3.5f, 0.5f}, {-1, 0, 0}},
	    // Enters through the y face after missing the x face.
	    {{-0.2f, -2, 0.5f}, {0.8f, 2, 0.5f}, true, {0.3f, 0, 0.5f}, {0, -1, 0}},
	    {{-1, -1, 0.5f}, {1, 2, 0.5f}, true, {0, 0.5f, 0.5f}, {-1, 0, 0}},
	};
	for (const auto &c : cases) {
		Vector3 point = untouched, normal = untouched;
		EXPECT_EQ(qn::SegmentMinMaxEntry(kUnit, c.start, c.end, point, &normal), c.hit);
		EXPECT_TRUE(Near(point, c.point));
		EXPECT_TRUE(Near(normal, c.normal));
	}
}

TEST(MathBounds, SlabTest) {
	const struct {
		Vector3 origin, direction;
		bool hit;
		// Both values count multiples of direction, not distance: (1, 1, 1) from (-1, -1, -1)
		// gives 1 and 2 although its length is 1.732. An origin inside enters at 0, not at a
		// negative t.
		float t_enter, t_exit;
	} cases[] = {
	    {{0.5f, 0.5f, 5}, {0, 0, 1}, false, 0, 0},
	    {{0.5f, 0.5f, 5}, {0, 0, -1}, true, 4, 5},
	    {{0.5f, 0.5f, 5}, {1e-7f, 0, -1}, true, 4, 5}, // x counts as parallel
	    {{1.5f, 0.5f, 5}, {1e-7f, 0, -1}, false, 0, FLT_MAX},
	    {{0.5f, 0.5f, 0.5f}, {1, 0, 0}, true, 0, 0.5f},
	    {{-1, -1, -1}, {1, 1, 1}, true, 1, 2},
	};
	for (const auto &c : cases) {
		float t0 = -1, t1 = -1;
		EXPECT_EQ(qn::RayMinMaxTest(kUnit, c.origin, c.direction, t0, t1), c.hit);
		EXPECT_EQ(qn::RayMinMaxTest(kUnit, c.origin, c.direction), c.hit);
		// Misses are compared only in the row that fails on the parallel x axis, where the
		// starting interval, 0 to FLT_MAX, is still in place.
		if (c.hit || c.t_exit == FLT_MAX) {
			EXPECT_FLOAT_EQ(t0, c.t_enter);
			EXPECT_FLOAT_EQ(t1, c.t_exit);
		}
	}
}

TEST(MathBits, Counts) {
	const uint32_t values[] = {0, 1, 2, 3, 8, 0x80000000u, 0xFFFFFFFFu, 0x12345678u, 0xF0F0F0F0u, 0x55555555u};
	for (uint32_t v : values) {
		EXPECT_EQ(qn::CountBits(v), uint32_t(__builtin_popcount(v))) << v;
		EXPECT_EQ(qn::CountSetBits(v), uint32_t(__builtin_popcount(v))) << v;
	}
	EXPECT_EQ(qn::CountBits(0xFFFFFFFFu), 32u);
	// Zero gives 32, one past the last bit index, so callers must test for it before using the
	// result as a shift count.
	EXPECT_EQ(qn::LowestSetBit(0), 32u);
	EXPECT_EQ(qn::LowestSetBit(8), 3u);
	EXPECT_EQ(qn::LowestSetBit(0x80000000u), 31u);
	EXPECT_EQ(qn::LowestSetBit(0xFFFFFFFFu), 0u);
}

TEST(MathBits, ReadAndWriteFields) {
	// 0x0D has bits 0, 2 and 3 set. Positions count up from the least significant bit, but the
	// first bit read becomes the highest of the result, so four bits read 1, 0, 1, 1 = 0xB.
	const uint8_t bytes[2] = {0x0D, 0x00};
	EXPECT_EQ(qn::ReadBits(bytes, 0, 4), 0xBu);
	EXPECT_EQ(qn::ReadBits(bytes, 2, 2), 0x3u);
	EXPECT_EQ(qn::ReadBits(bytes, 0, 0), 0u);

	const struct {
		size_t offset;
		uint32_t count, value;
	} fields[] = {{0, 1, 1}, {1, 7, 0x55}, {8, 32, 0xDEADBEEFu}, {40, 3, 5}, {43, 13, 0x1ABC}, {61, 20, 0xFFFFF}};
	// Must start zeroed, since a write cannot clear a bit that is already set.
	std::vector<uint8_t> buffer(16, 0);
	for (const auto &f : fields) {
		uint8_t *next = qn::WriteBits(buffer.data(), f.offset, f.count, f.value);
		// The returned pointer is the byte holding the next free bit: after 20 bits at offset 61
		// that is 81 / 8 = 10.
		EXPECT_EQ(next, buffer.data() + (f.offset + f.count) / 8);
	}
	for (const auto &f : fields)
		EXPECT_EQ(qn::ReadBits(buffer.data(), f.offset, f.count), f.value) << f.offset;
	// Writing only sets bits.
	uint8_t b = 0x0F;
	qn::WriteBits(&b, 0, 8, 0x0F); // positions 4-7 take the low half of the value
	EXPECT_EQ(b, 0xFF);
	qn::WriteBits(&b, 0, 8, 0);
	EXPECT_EQ(b, 0xFF);
	uint8_t c = 0;
	qn::WriteBits(&c, 0, 4, 0x1);
	EXPECT_EQ(c, 0x08); // the last bit written is position 3
}

} // namespace
