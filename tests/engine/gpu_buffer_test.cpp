/*
 * Checks how dropping the last reference to a GPU buffer gets it freed by its renderer. The shared
 * pointer's deleter queues the deletion, which runs at once when there are no workers and on
 * worker 0 otherwise. The deleter holds the renderer only weakly, so a renderer that is gone or
 * closed frees nothing and a debug line is logged instead. The fixture swaps the global signals
 * and task system for its own, and tests that need threads start the workers themselves.
 */
#include "engine/renderer/gpu_buffer.h"
#include "engine/renderer/renderer.h"
#include "foundation/core_signals.h"
#include "foundation/future_call_task.h"
#include "foundation/log.h"
#include "foundation/task_system.h"
#include "foundation/thread.h"
#include "tests/support/busy_worker.h"
#include "tests/support/recording_renderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string current_thread_name() { return qn::GetThreadName(qn::GetCurrentThreadId()); }

struct TestBuffer : qn::GpuBuffer {
	uint32_t name = 0;
	size_t size = 0;
};

class TestRenderer : public qn_test::RecordingRenderer {
public:
	// The cast is unchecked, so each buffer given to this renderer must be a TestBuffer. The name
	// is recorded before it is zeroed.
	void FreeBuffer(qn::GpuBuffer &buffer) override {
		auto &record = static_cast<TestBuffer &>(buffer);
		freed.push_back(record.name);
		freed_on = current_thread_name();
		record.name = 0;
		record.size = 0;
	}
	// Written without a lock by whichever thread runs the deletion, so tests read these only after
	// an immediate deletion or after wait_all().
	std::vector<uint32_t> freed;
	std::string freed_on;
};

// The core records these tests need, installed for one test.
class GpuBufferFixture : public testing::Test {
protected:
	void SetUp() override {
		previous_signals = qn::g_core_signals;
		previous_system = qn::g_task_system;
		qn::g_core_signals = &signals;
		qn::g_task_system = &system;
		qn::set_log_level(6 | 8);
	}
	void TearDown() override {
		// Workers stop before the globals are put back, so no task can still be running when they
		// change. This also runs for tests that never started a worker.
		system.shutdown();
		qn::set_log_level(6);
		qn::g_core_signals = previous_signals;
		qn::g_task_system = previous_system;
	}

	std::shared_ptr<qn::GpuBuffer> make_buffer(const std::shared_ptr<qn::Renderer> &renderer, uint32_t name) {
		auto *record = new TestBuffer;
		record->name = name;
		record->size = 64;
		// Capturing the shared pointer in the deleter would keep the renderer alive as long as the
		// buffer, and the renderer could never go first.
		std::weak_ptr<qn::Renderer> weak = renderer;
		return std::shared_ptr<qn::GpuBuffer>(record, [weak](qn::GpuBuffer *b) { qn::QueueBufferDeletion(b, weak, 0); });
	}

	qn::CoreSignals signals;
	qn::task_system system;
	qn::CoreSignals *previous_signals = nullptr;
	qn::task_system *previous_system = nullptr;
};

using GpuBuffer = GpuBufferFixture;
using GpuBufferThreads = GpuBufferFixture;

TEST_F(GpuBuffer, RendererAnnouncesItsConstructionAndDestruction) {
	std::vector<std::string> events;
	qn::Renderer *created = nullptr;
	signals.renderer_created.Connect([&](qn::Renderer &r) {
		events.push_back("created");
		created = &r;
	});
	signals.renderer_destroyed.Connect([&](qn::Renderer &r) {
		events.push_back("destroyed");
		EXPECT_EQ(&r, created);
	});
	{
		TestRenderer renderer;
		EXPECT_EQ(created, &renderer);
		// Construction alone does not open a renderer, which is why the other tests set is_open by
		// hand.
		EXPECT_FALSE(renderer.is_open);
		EXPECT_EQ(events, (std::vector<std::string>{"created"}));
	}
	EXPECT_EQ(events, (std::vector<std::string>{"created", "destroyed"}));
	qn::g_core_signals = nullptr; // no core signals: nothing to announce
	TestRenderer quiet;
}

TEST_F(GpuBuffer, WithoutWorkersTheDeletionRunsAtOnce) {
	auto renderer = std::make_shared<TestRenderer>();
	renderer->is_open = true;
	// No worker was started, so the deletion has finished by the time reset() returns and the
	// result can be checked without waiting.
	make_buffer(renderer, 7).reset();
	EXPECT_EQ(renderer->freed, (std::vector<uint32_t>{7}));

	// A closed renderer does not free anything on the GPU.
	renderer->is_open = false;
	testing::internal::CaptureStdout();
	make_buffer(renderer, 8).reset();
	// Flushed before the capture ends, so that the message is in the captured text.
	qn::flush_log();
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(out.find("debug: Renderer is gone!"), std::string::npos) << out;
	EXPECT_EQ(renderer->freed, (std::vector<uint32_t>{7}));

	qn::g_task_system = nullptr; // no task system either
	renderer->is_open = true;
	make_buffer(renderer, 9).reset();
	EXPECT_EQ(renderer->freed, (std::vector<uint32_t>{7, 9}));
	qn::DeleteBufferOnRenderThread(nullptr, renderer); // nothing to free
}

TEST_F(GpuBufferThreads, DeletionRunsOnTheRenderThread) {
	ASSERT_TRUE(system.startup(2));
	auto renderer = std::make_shared<TestRenderer>();
	renderer->is_open = true;
	auto buffer = make_buffer(renderer, 3);
	buffer.reset();
	system.wait_all();
	EXPECT_EQ(renderer->freed, (std::vector<uint32_t>{3}));
	// Worker 0 acts as the render thread. Starting two workers makes it matter which of them took
	// the task.
	EXPECT_EQ(renderer->freed_on, "Task worker #0");
}

TEST_F(GpuBufferThreads, LastReferenceDroppedAfterTheRendererIsGone) {
	ASSERT_TRUE(system.startup(2));
	// Keep worker 0 busy so that the deletion is seen waiting in its queue.
	qn_test::BusyWorker render_thread;
	ASSERT_TRUE(render_thread.busy());

	auto renderer = std::make_shared<TestRenderer>();
	renderer->is_open = true;
	auto buffer = make_buffer(renderer, 5);
	// This was the only strong reference, so the deleter's weak pointer has expired before the
	// buffer is dropped.
	renderer.reset(); // the renderer goes first
	testing::internal::CaptureStdout();
	buffer.reset();
	// The task can be counted only because worker 0 is still held; a free worker might already
	// have taken it.
	EXPECT_EQ(system.get_worker_tasks(0).size(), 1u); // posted to the render thread
	// Must come before wait_all(), which would otherwise wait for a task queued behind the blocked
	// worker.
	render_thread.release();
	system.wait_all();
	qn::flush_log();
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(out.find("debug: Renderer is gone!"), std::string::npos) << out;
}

} // namespace
