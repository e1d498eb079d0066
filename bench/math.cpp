// Batch transforms and frustum visibility over a million elements. The batch transform runs
// beside the plain scalar loop and beside a memcpy of the same bytes (the memory-bandwidth
// roof); the transforms also run on 10^4 elements, which stay in the cache and so show the
// arithmetic cost alone. Visibility is reported in objects per microsecond.

#include "foundation/frustum.h"
#include "foundation/matrix44.h"
#include "foundation/rotation_order.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Upper limit for the range argument of the transform benchmarks: they read that many elements
// from Input, so a larger Arg would run past its end.
constexpr size_t kCount = 1000000;

// Each element type V gets its own static vector, filled on the first call. The benchmarks call
// this before their timed loop, so the random generation is not measured, and the fixed seed gives
// the scalar, batch and memcpy variants identical data.
template <typename V>
const std::vector<V> &Input() {  // kCount elements; benchmarks use a prefix of it
	static const std::vector<V> data = [] {
		std::mt19937 rng(1);
		std::uniform_real_distribution<float> d(-100, 100);
		std::vector<V> v(kCount);
		for (auto &e : v) {
			// Writes the element as a run of floats starting at x, so V must hold nothing but
			// floats with x first. A 12-byte Vector3 takes three draws, a 16-byte Vector4 four.
			float *f = &e.x;
			for (size_t i = 0; i < sizeof(V) / sizeof(float); ++i)
				f[i] = d(rng);
		}
		return v;
	}();
	return data;
}

const qn::Matrix4 &Transform() {
	static const qn::Matrix4 m =
	    qn::Matrix4::TransformationMatrix({1, 2, 3}, qn::Vector3(0.3f, -0.8f, 1.2f), {1.5f, 2.0f, 0.5f});
	return m;
}

// bytes_per_element counts bytes read plus bytes written, so a Vector3 transform passes 12 + 12 =
// 24.
void SetCounters(benchmark::State &state, size_t bytes_per_element) {
	const double n = double(state.iterations()) * double(state.range(0));
	// The rate counter divides by seconds, so scaling by 1e-6 yields elements per microsecond: 100
	// iterations of 10,000 elements give 1.0, and over 0.002 s that reads 500.
	state.counters["vectors_per_us"] = benchmark::Counter(n * 1e-6, benchmark::Counter::kIsRate);
	state.SetBytesProcessed(int64_t(n * double(bytes_per_element)));
}

// Vector3 -> Vector3 through a Matrix4 (12 bytes read, 12 written per element).

void BM_TransformVector3_Simd(benchmark::State &state) {
	const auto &in = Input<qn::Vector3>();
	const size_t n = size_t(state.range(0));
	// Allocated once outside the loop, so the allocation is not part of the timing.
	std::vector<qn::Vector3> out(n);
	for (auto _ : state) {
		Transform().TransformVector3Array(out.data(), in.data(), n);
		// Lets the output pointer escape; together with the clobber below it makes the compiler
		// treat the results as read, so it cannot drop the stores.
		benchmark::DoNotOptimize(out.data());
		benchmark::ClobberMemory();
	}
	SetCounters(state, 24);
}
// At 24 bytes per element the two sizes touch 24 MB and 240 KB.
BENCHMARK(BM_TransformVector3_Simd)->Arg(kCount)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_TransformVector3_Scalar(benchmark::State &state) {
	const auto &in = Input<qn::Vector3>();
	const size_t n = size_t(state.range(0));
	std::vector<qn::Vector3> out(n);
	// Fetched once here, so the inner loop does not go through the static's initialisation check
	// for every element.
	const qn::Matrix4 &m = Transform();
	for (auto _ : state) {
		for (size_t i = 0; i < n; ++i)
			out[i] = m * in[i];
		benchmark::DoNotOptimize(out.data());
		benchmark::ClobberMemory();
	}
	SetCounters(state, 24);
}
BENCHMARK(BM_TransformVector3_Scalar)->Arg(kCount)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_TransformVector3_MemcpyRoof(benchmark::State &state) {
	const auto &in = Input<qn::Vector3>();
	const size_t n = size_t(state.range(0));
	std::vector<qn::Vector3> out(n);
	for (auto _ : state) {
		std::memcpy(out.data(), in.data(), n * sizeof(qn::Vector3));
		benchmark::DoNotOptimize(out.data());
		benchmark::ClobberMemory();
	}
	// Same byte count as the two transforms, so the throughput figures compare directly.
	SetCounters(state, 24);
}
BENCHMARK(BM_TransformVector3_MemcpyRoof)->Arg(kCount)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Vector4 -> Vector4 through a Matrix44 (16 bytes read, 16 written per element).

const qn::Matrix44 &ViewProjection() {
	// Combines a perspective projection with a rigid-style inverse, giving the Vector4 benchmarks
	// a full 4x4 matrix to work with.
	static const qn::Matrix44 m =
	    qn::ComputePerspectiveProjectionMatrix(0.5f, 500, 1.2f, {1.6f, 1}) * Transform().InverseOrthogonal();
	return m;
}

void BM_TransformVector4_Simd(benchmark::State &state) {
	const auto &in = Input<qn::Vector4>();
	const size_t n = size_t(state.range(0));
	std::vector<qn::Vector4> out(n);
	for (auto _ : state) {
		ViewProjection().TransformArray(out.data(), in.data(), n);
		benchmark::DoNotOptimize(out.data());
		benchmark::ClobberMemory();
	}
	SetCounters(state, 32);
}
BENCHMARK(BM_TransformVector4_Simd)->Arg(kCount)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_TransformVector4_Scalar(benchmark::State &state) {
	const auto &in = Input<qn::Vector4>();
	const size_t n = size_t(state.range(0));
	std::vector<qn::Vector4> out(n);
	const qn::Matrix44 &m = ViewProjection();
	for (auto _ : state) {
		for (size_t i = 0; i < n; ++i)
			out[i] = in[i] * m;
		benchmark::DoNotOptimize(out.data());
		benchmark::ClobberMemory();
	}
	SetCounters(state, 32);
}
BENCHMARK(BM_TransformVector4_Scalar)->Arg(kCount)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_TransformVector4_MemcpyRoof(benchmark::State &state) {
	const auto &in = Input<qn::Vector4>();
	const size_t n = size_t(state.range(0));
	std::vector<qn::Vector4> out(n);
	for (auto _ : state) {
		std::memcpy(out.data(), in.data(), n * sizeof(qn::Vector4));
		benchmark::DoNotOptimize(out.data());
		benchmark::ClobberMemory();
	}
	SetCounters(state, 32);
}
BENCHMARK(BM_TransformVector4_MemcpyRoof)->Arg(kCount)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Frustum visibility of a million boxes and spheres scattered around a camera; roughly a
// quarter of them are visible, so the early outs are exercised.

const qn::FrustumPlanes &CameraPlanes() {
	static const qn::FrustumPlanes planes(
	    qn::MakePerspectiveFrustum(0.5f, 150, 1.2f, {1.6f, 1}, qn::Matrix4::TranslationMatrix({0, 0, -20})));
	return planes;
}

struct Sphere {
	qn::Vector3 center;
	float radius;
};

const std::vector<qn::MinMax> &Boxes() {
	static const std::vector<qn::MinMax> boxes = [] {
		std::mt19937 rng(2);
		// size is a half extent: the box spans c - h to c + h, so its edges run from 0.2 to 16. It
		// must stay positive to keep min below max.
		std::uniform_real_distribution<float> pos(-150, 150), size(0.1f, 8);
		std::vector<qn::MinMax> v(kCount);
		for (auto &b : v) {
			const qn::Vector3 c(pos(rng), pos(rng), pos(rng));
			const qn::Vector3 h(size(rng), size(rng), size(rng));
			b = qn::MinMax(c - h, c + h);
		}
		return v;
	}();
	return boxes;
}

const std::vector<Sphere> &Spheres() {
	static const std::vector<Sphere> spheres = [] {
		std::mt19937 rng(3);
		std::uniform_real_distribution<float> pos(-150, 150), size(0.1f, 8);
		std::vector<Sphere> v(kCount);
		// A braced list is evaluated left to right, so the draws are taken in a fixed order: x, y,
		// z, then the radius.
		for (auto &s : v)
			s = {{pos(rng), pos(rng), pos(rng)}, size(rng)};
		return v;
	}();
	return spheres;
}

void SetObjectCounters(benchmark::State &state, size_t visible) {
	// Uses kCount, not state.range(0), because the visibility benchmarks are registered without an
	// Arg and test the whole set each iteration.
	const double n = double(state.iterations()) * double(kCount);
	state.counters["objects_per_us"] = benchmark::Counter(n * 1e-6, benchmark::Counter::kIsRate);
	// A plain value, not a rate: 250,000 visible objects give 0.25.
	state.counters["visible_share"] = double(visible) / double(kCount);
}

void BM_FrustumVisibility_Boxes(benchmark::State &state) {
	const auto &boxes = Boxes();
	const qn::FrustumPlanes &planes = CameraPlanes();
	size_t visible = 0;
	for (auto _ : state) {
		// Reset on each pass, so the count left after the loop belongs to a single pass and the
		// share cannot exceed 1.
		visible = 0;
		// Each comparison adds 0 or 1; any result other than Outside counts as visible.
		for (const qn::MinMax &b : boxes)
			visible += qn::TestVisibility(planes, b) != qn::Visibility::Outside;
		benchmark::DoNotOptimize(visible);
	}
	SetObjectCounters(state, visible);
}
BENCHMARK(BM_FrustumVisibility_Boxes)->Unit(benchmark::kMicrosecond);

void BM_FrustumVisibility_Spheres(benchmark::State &state) {
	const auto &spheres = Spheres();
	const qn::FrustumPlanes &planes = CameraPlanes();
	size_t visible = 0;
	for (auto _ : state) {
		visible = 0;
		for (const Sphere &s : spheres)
			visible += qn::TestVisibility(planes, s.center, s.radius) != qn::Visibility::Outside;
		// The count is the only result of the pass; keeping it alive stops the compiler from
		// discarding the tests.
		benchmark::DoNotOptimize(visible);
	}
	SetObjectCounters(state, visible);
}
BENCHMARK(BM_FrustumVisibility_Spheres)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
