// Foundation costs beside their plain equivalents, measured in one run:
//   Signal emission        vs a loop over a vector of std::function (and the same loop inside
//                             the reader count a concurrent emission cannot do without)
//   qn::log, filtered out  vs a plain level-mask test
//   qn::log, printed       vs fprintf of the same line to /dev/null
//   ProfileSection         vs two time_now calls
#include "foundation/log.h"
#include "foundation/profiler.h"
#include "foundation/signal.h"
#include "foundation/time.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

void BM_SignalEmit(benchmark::State &state) {
	qn::Signal<void(int)> signal;
	int64_t sum = 0;
	for (int64_t i = 0; i < state.range(0); ++i)
		signal.Connect([&sum](int v) { sum += v; });
	for (auto _ : state)
		signal.Emit(1);
	benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_SignalEmit)->Arg(1)->Arg(4)->Arg(16);

void BM_FunctionVectorCall(benchmark::State &state) {
	std::vector<std::function<void(int)>> callbacks;
	int64_t sum = 0;
	for (int64_t i = 0; i < state.range(0); ++i)
		callbacks.push_back([&sum](int v) { sum += v; });
	for (auto _ : state) {
		for (const auto &callback : callbacks)
			callback(1);
		benchmark::ClobberMemory();
	}
	benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_FunctionVectorCall)->Arg(1)->Arg(4)->Arg(16);

// The loop above inside one atomic increment and one decrement of a reader count: the least an
// emission pays under the signal's guarantees. Another thread may disconnect a callback while
// it runs, the callback must stay alive until its call ends, and a disconnected callable must be
// released as soon as the last emission using it ends (a sweeper waits for that). So an emission
// must make itself known before it reads the list (a store-to-load fence) and, at its end, both
// withdraw and learn whether the release is now its job (a second one); on x86 each is a locked
// instruction. The gap between this and BM_SignalEmit is what the signal itself adds.
void BM_FunctionVectorCallCounted(benchmark::State &state) {
	std::vector<std::function<void(int)>> callbacks;
	std::atomic<uint64_t> readers{0};
	int64_t sum = 0;
	for (int64_t i = 0; i < state.range(0); ++i)
		callbacks.push_back([&sum](int v) { sum += v; });
	for (auto _ : state) {
		readers.fetch_add(1, std::memory_order_acquire);
		for (const auto &callback : callbacks)
			callback(1);
		readers.fetch_sub(1, std::memory_order_acq_rel);
	}
	benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_FunctionVectorCallCounted)->Arg(1)->Arg(4)->Arg(16);

// Standard output goes to /dev/null while a printing benchmark runs.
class NullStdout {
public:
	NullStdout() {
		std::fflush(stdout);
		saved = dup(STDOUT_FILENO);
		const int null = open("/dev/null", O_WRONLY);
		dup2(null, STDOUT_FILENO);
		close(null);
	}
	~NullStdout() {
		dup2(saved, STDOUT_FILENO);
		close(saved);
	}

private:
	int saved;
};

const std::string kMessage = "Cannot load texture 'textures/ground_diffuse.dds'";

void BM_LogFilteredOut(benchmark::State &state) {
	qn::LogSystem system(nullptr); // no timer thread: nothing is flushed
	qn::g_log_system = &system;
	for (auto _ : state)
		qn::debug(kMessage); // hidden by the default mask
	qn::g_log_system = nullptr;
}
BENCHMARK(BM_LogFilteredOut);

void BM_PlainFilteredCheck(benchmark::State &state) {
	std::atomic<int> mask{6};
	FILE *null = std::fopen("/dev/null", "w");
	for (auto _ : state) {
		if (mask.load(std::memory_order_relaxed) & 8)
			std::fprintf(null, "%s\n", kMessage.c_str());
		benchmark::ClobberMemory();
	}
	std::fclose(null);
}
BENCHMARK(BM_PlainFilteredCheck);

void BM_LogPrinted(benchmark::State &state) {
	qn::LogSystem system(nullptr);
	qn::g_log_system = &system;
	{
		NullStdout quiet;
		for (auto _ : state)
			qn::warn(kMessage);
	}
	qn::g_log_system = nullptr;
}
BENCHMARK(BM_LogPrinted);

void BM_FprintfNull(benchmark::State &state) {
	FILE *null = std::fopen("/dev/null", "w");
	for (auto _ : state) {
		const int64_t t = qn::time_now();
		std::fprintf(null, "(%d:%03d:%03d:%03d) warn: %s\n", int(t / 1000000000), int(t / 1000000 % 1000),
			int(t / 1000 % 1000), int(t % 1000), kMessage.c_str());
	}
	std::fclose(null);
}
BENCHMARK(BM_FprintfNull);

void BM_ProfileSection(benchmark::State &state) {
	qn::Profiler profiler;
	qn::g_profiler = &profiler;
	int64_t n = 0;
	for (auto _ : state) {
		qn::ProfileSection section("RenderSystem.DrawRenderables");
		// A frame ends now and then, as in the engine, so the event list stays bounded.
		if (++n % 1024 == 0) {
			section.End();
			profiler.EndFrame();
		}
	}
	qn::g_profiler = nullptr;
}
BENCHMARK(BM_ProfileSection);

void BM_TwoTimeNow(benchmark::State &state) {
	int64_t total = 0;
	for (auto _ : state) {
		const int64_t start = qn::time_now();
		total += qn::time_now() - start;
	}
	benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_TwoTimeNow);

} // namespace

BENCHMARK_MAIN();
