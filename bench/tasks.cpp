// Task system costs beside oneTBB doing the same work in the same program:
//   empty-task throughput: 100,000 empty tasks submitted into one set, then a wait
//                          (tbb::task_group::run and wait)
//   fork-join latency:     one set of N small tasks, wait, repeated (tbb::task_group)
//   parallel sum:          10^7 floats in equal chunks, partial sums added up (tbb::parallel_for)
//   frame pattern:         what a frame does: make a set, hold it, submit N tasks of about 2 us
//                          of arithmetic, release it, wait for it (tbb::task_group)
// Both sides use as many threads as the process has logical processors to run on (all of the
// machine's unless it runs under taskset, where TBB's own arena also stays within the allowed
// ones): the task system runs one worker fewer, because the waiting thread helps, as TBB's does.
// The *_Loaded variants run the same work while two more threads of the program spin, as a
// render thread and an audio thread would in a game, so that fewer cores are free than the
// schedulers have threads.
#include "foundation/future_call_task.h"
#include "foundation/log.h"
#include "foundation/task_system.h"
#include "foundation/thread.h"

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

constexpr int kEmptyTasks = 100000;
constexpr size_t kFloats = 10000000;
constexpr size_t kChunk = 1 << 16; // floats per task of the parallel sum

uint32_t thread_count() {
	uint32_t processors = qn::GetCPUCount();
	cpu_set_t allowed;
	if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0)
		processors = std::min(processors, uint32_t(CPU_COUNT(&allowed)));
	return std::max<uint32_t>(2, processors);
}

qn::task_system &tasks() {
	static qn::task_system *system = [] {
		qn::set_log_level(0);
		auto *s = new qn::task_system;
		s->startup(thread_count() - 1);
		qn::g_task_system = s;
		return s;
	}();
	return *system;
}

tbb::global_control &tbb_threads() {
	static tbb::global_control control(tbb::global_control::max_allowed_parallelism, thread_count());
	return control;
}

// A small piece of work: a short dependent arithmetic chain (about a microsecond).
float small_work(uint32_t seed) {
	float x = static_cast<float>(seed);
	for (int i = 0; i < 200; ++i)
		x = x * 0.999f + 1.0f;
	return x;
}

// The work of one frame task: about 2 us of dependent arithmetic.
float frame_work(uint32_t seed) {
	float x = static_cast<float>(seed);
	for (int i = 0; i < 1100; ++i)
		x = x * 0.999f + 1.0f;
	return x;
}

const std::vector<float> &floats() {
	static const std::vector<float> data = [] {
		std::vector<float> v(kFloats);
		for (size_t i = 0; i < kFloats; ++i)
			v[i] = static_cast<float>(i % 1000) * 0.001f;
		return v;
	}();
	return data;
}

double chunk_sum(const float *data, size_t begin, size_t end) {
	double sum = 0.0;
	for (size_t i = begin; i < end; ++i)
		sum += data[i];
	return sum;
}

// Two threads that keep two cores busy for as long as it lives.
class BusyCores {
public:
	BusyCores() {
		for (auto &thread : threads)
			thread = std::thread([this] {
				while (!stop.load(std::memory_order_relaxed)) {
				}
			});
	}
	~BusyCores() {
		stop.store(true, std::memory_order_relaxed);
		for (auto &thread : threads)
			thread.join();
	}

private:
	std::atomic<bool> stop{false};
	std::thread threads[2];
};

// --- empty-task throughput ---

void BM_EmptyTasks_Quenor(benchmark::State &state) {
	qn::task_system &system = tasks();
	for (auto _ : state) {
		auto set = std::make_shared<qn::task_set>();
		for (int i = 0; i < kEmptyTasks; ++i)
			qn::run_call(system, [] {}, set, -1, 0);
		qn::task_system::wait_set(set, true);
	}
	state.SetItemsProcessed(state.iterations() * kEmptyTasks);
}

void BM_EmptyTasks_TBB(benchmark::State &state) {
	tbb_threads();
	for (auto _ : state) {
		tbb::task_group group;
		for (int i = 0; i < kEmptyTasks; ++i)
			group.run([] {});
		group.wait();
	}
	state.SetItemsProcessed(state.iterations() * kEmptyTasks);
}

// --- fork-join latency ---

void BM_ForkJoin_Quenor(benchmark::State &state) {
	qn::task_system &system = tasks();
	const auto n = static_cast<uint32_t>(state.range(0));
	std::vector<float> out(n);
	for (auto _ : state) {
		auto set = std::make_shared<qn::task_set>();
		for (uint32_t i = 0; i < n; ++i)
			qn::run_call(system, [&out, i] { out[i] = small_work(i); }, set, -1, 0);
		qn::task_system::wait_set(set, true);
		benchmark::DoNotOptimize(out.data());
	}
	state.SetItemsProcessed(state.iterations() * n);
}

void BM_ForkJoin_TBB(benchmark::State &state) {
	tbb_threads();
	const auto n = static_cast<uint32_t>(state.range(0));
	std::vector<float> out(n);
	for (auto _ : state) {
		tbb::task_group group;
		for (uint32_t i = 0; i < n; ++i)
			group.run([&out, i] { out[i] = small_work(i); });
		group.wait();
		benchmark::DoNotOptimize(out.data());
	}
	state.SetItemsProcessed(state.iterations() * n);
}

// --- frame pattern ---

void BM_FramePattern_Quenor(benchmark::State &state) {
	qn::task_system &system = tasks();
	const auto n = static_cast<uint32_t>(state.range(0));
	std::vector<float> out(n);
	for (auto _ : state) {
		auto set = std::make_shared<qn::task_set>();
		system.hold_set(set);
		for (uint32_t i = 0; i < n; ++i)
			qn::run_call(system, [&out, i] { out[i] = frame_work(i); }, set, -1, 0);
		system.release_set(set);
		qn::task_system::wait_set(set, true);
		benchmark::DoNotOptimize(out.data());
	}
	state.SetItemsProcessed(state.iterations() * n);
}

void BM_FramePattern_TBB(benchmark::State &state) {
	tbb_threads();
	const auto n = static_cast<uint32_t>(state.range(0));
	std::vector<float> out(n);
	for (auto _ : state) {
		tbb::task_group group;
		for (uint32_t i = 0; i < n; ++i)
			group.run([&out, i] { out[i] = frame_work(i); });
		group.wait();
		benchmark::DoNotOptimize(out.data());
	}
	state.SetItemsProcessed(state.iterations() * n);
}

// One frame task on its own, to show what the frame pattern's work costs without any scheduler.
void BM_FrameWork_Serial(benchmark::State &state) {
	uint32_t seed = 0;
	for (auto _ : state)
		benchmark::DoNotOptimize(frame_work(seed++));
}

// --- parallel sum of 10^7 floats ---

void BM_ParallelSum_Serial(benchmark::State &state) {
	const std::vector<float> &data = floats();
	for (auto _ : state)
		benchmark::DoNotOptimize(chunk_sum(data.data(), 0, data.size()));
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFloats * sizeof(float)));
}

void BM_ParallelSum_Quenor(benchmark::State &state) {
	qn::task_system &system = tasks();
	const std::vector<float> &data = floats();
	const size_t chunks = (kFloats + kChunk - 1) / kChunk;
	std::vector<double> partial(chunks);
	double total = 0.0;
	for (auto _ : state) {
		auto set = std::make_shared<qn::task_set>();
		for (size_t c = 0; c < chunks; ++c)
			qn::run_call(system, [&, c] {
				partial[c] = chunk_sum(data.data(), c * kChunk, std::min(kFloats, (c + 1) * kChunk));
			}, set, -1, 0);
		qn::task_system::wait_set(set, true);
		total = 0.0;
		for (double p : partial)
			total += p;
		benchmark::DoNotOptimize(total);
	}
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFloats * sizeof(float)));
	state.counters["sum"] = total;
}

void BM_ParallelSum_TBB(benchmark::State &state) {
	tbb_threads();
	const std::vector<float> &data = floats();
	const size_t chunks = (kFloats + kChunk - 1) / kChunk;
	std::vector<double> partial(chunks);
	double total = 0.0;
	for (auto _ : state) {
		tbb::parallel_for(tbb::blocked_range<size_t>(0, chunks, 1), [&](const tbb::blocked_range<size_t> &r) {
			for (size_t c = r.begin(); c != r.end(); ++c)
				partial[c] = chunk_sum(data.data(), c * kChunk, std::min(kFloats, (c + 1) * kChunk));
		});
		total = 0.0;
		for (double p : partial)
			total += p;
		benchmark::DoNotOptimize(total);
	}
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFloats * sizeof(float)));
	state.counters["sum"] = total;
}

// --- the same while two cores are busy ---

template <void (*Run)(benchmark::State &)> void Loaded(benchmark::State &state) {
	const BusyCores busy;
	Run(state);
}

} // namespace

BENCHMARK(BM_EmptyTasks_Quenor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmptyTasks_TBB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ForkJoin_Quenor)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ForkJoin_TBB)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FramePattern_Quenor)->Arg(64)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FramePattern_TBB)->Arg(64)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FrameWork_Serial)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParallelSum_Serial)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParallelSum_Quenor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParallelSum_TBB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Loaded<BM_EmptyTasks_Quenor>)->Name("BM_EmptyTasks_Quenor_Loaded")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Loaded<BM_EmptyTasks_TBB>)->Name("BM_EmptyTasks_TBB_Loaded")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Loaded<BM_ForkJoin_Quenor>)->Name("BM_ForkJoin_Quenor_Loaded")->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Loaded<BM_ForkJoin_TBB>)->Name("BM_ForkJoin_TBB_Loaded")->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Loaded<BM_FramePattern_Quenor>)->Name("BM_FramePattern_Quenor_Loaded")->Arg(64)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Loaded<BM_FramePattern_TBB>)->Name("BM_FramePattern_TBB_Loaded")->Arg(64)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
