/*
 * Checks when a GPU resource runs the callbacks waiting on it, and on which thread its objects are
 * freed once the last owner lets go. The resource tests drive SetReady, SetFailed and SetNotReady
 * by hand and watch the environment's registry, where a pending resource with callbacks has one
 * entry. The deleter tests drop shared pointers and then read the renderer's recorded calls, their
 * threads and the captured log. With workers a deletion may sit in a queue, so those tests wait
 * for the environment before they look at the results.
 */
#include "engine/renderer/gpu_resource.h"
#include "engine/renderer/render_target.h"
#include "engine/renderer/texture.h"
#include "tests/engine/renderer_test_util.h"
#include "tests/support/busy_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using qn_test::contains;
using qn_test::LogCapture;
using qn_test::RecordingRenderer;
using qn_test::RecordingTexture;
using qn_test::RendererEnvironment;

// Takes the registry's lock, since other threads may add or remove entries. The result counts
// resources, not callbacks: two callbacks on one texture give 1.
size_t waiting_entries(RendererEnvironment &env) {
	std::lock_guard<std::mutex> lock(env.registry.mutex);
	return env.registry.callbacks.size();
}

TEST(GpuResource, StatesAnswerTheirQueries) {
	RendererEnvironment env;
	// Pointers to member functions let one table drive all three setters. A failed resource is
	// done but not ready.
	struct Case {
		void (qn::GpuResource::*change)();
		bool done, failed, ready;
	};
	const Case cases[] = {
		{&qn::GpuResource::SetReady, true, false, true},
		{&qn::GpuResource::SetFailed, true, true, false},
		{&qn::GpuResource::SetNotReady, false, false, false},
	};
	RecordingTexture texture("t");
	EXPECT_FALSE(texture.IsDone());
	for (const Case &c : cases) {
		(texture.*c.change)();
		EXPECT_EQ(texture.IsDone(), c.done);
		EXPECT_EQ(texture.IsFailed(), c.failed);
		EXPECT_EQ(texture.IsReady(), c.ready);
	}
}

TEST(GpuResource, CallbacksRunOnceInOrderAndOnlyForTheirCompletion) {
	RendererEnvironment env;
	RecordingTexture texture("t");
	std::vector<std::string> order;
	texture.CallWhenDone([&] { order.push_back("first"); });
	texture.CallWhenDone([&] { order.push_back("second"); });
	EXPECT_EQ(waiting_entries(env), 1u);
	EXPECT_TRUE(order.empty());

	texture.SetReady();
	EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
	EXPECT_EQ(waiting_entries(env), 0u);
	texture.SetReady(); // nothing registered since
	EXPECT_EQ(order.size(), 2u);

	// Done already: at once, on this thread, without an entry.
	texture.CallWhenDone([&] { order.push_back("at once"); });
	EXPECT_EQ(order.back(), "at once");
	EXPECT_EQ(waiting_entries(env), 0u);

	// Pending again: a new callback waits for the next completion, failed ones included.
	texture.SetNotReady();
	// IsFailed is asked inside the callback, so the 1 in the text shows that the state was already
	// set when the callback ran.
	texture.CallWhenDone([&] { order.push_back("after failure " + std::to_string(texture.IsFailed())); });
	EXPECT_EQ(order.size(), 3u);
	texture.SetFailed();
	EXPECT_EQ(order.back(), "after failure 1");
	EXPECT_EQ(order.size(), 4u);
}

TEST(GpuResource, ACallbackMayRegisterAnotherOrDestroyResources) {
	RendererEnvironment env;
	RecordingTexture texture("t");
	auto other = std::make_unique<RecordingTexture>("other");
	other->CallWhenDone([] { FAIL() << "dropped with its resource"; });
	int runs = 0;
	// If SetReady ran its callbacks with the registry locked, the reset would wait for a lock its
	// own thread holds. The texture is already done here, so the inner callback does not wait for
	// another completion: runs is 1 when SetReady returns.
	texture.CallWhenDone([&] {
		other.reset(); // takes the registry's lock
		texture.CallWhenDone([&] { ++runs; });
	});
	texture.SetReady();
	EXPECT_EQ(runs, 1);
	EXPECT_FALSE(other);
	EXPECT_EQ(waiting_entries(env), 0u);
}

TEST(GpuResource, DestroyingAPendingResourceDropsItsCallbacks) {
	RendererEnvironment env;
	bool ran = false;
	{
		RecordingTexture texture("t");
		texture.CallWhenDone([&] { ran = true; });
		EXPECT_EQ(waiting_entries(env), 1u);
	}
	EXPECT_EQ(waiting_entries(env), 0u);
	EXPECT_FALSE(ran);
}

TEST(GpuResource, TextureRectangleIsItsSize) {
	RecordingTexture texture("t");
	texture.width = 256;
	texture.height = 128;
	EXPECT_EQ(texture.GetRect(), qn::Rect(0.f, 0.f, 256.f, 128.f));
}

// Completion on one thread and registration on another: each callback runs exactly once,
// whichever comes first.
TEST(GpuResourceThreads, ACallbackRegisteredWhileTheResourceCompletesRunsOnce) {
	RendererEnvironment env;
	constexpr int rounds = 2000;
	for (int round = 0; round < rounds; ++round) {
		RecordingTexture texture("t");
		std::atomic<int> runs{0};
		// The completer spins on this flag so that the time a thread takes to start does not
		// decide the order. SetReady and CallWhenDone begin close together, and over the rounds
		// either may come first.
		std::atomic<bool> go{false};
		std::thread completer([&] {
			while (!go.load())
				std::this_thread::yield();
			texture.SetReady();
		});
		go = true;
		texture.CallWhenDone([&] { ++runs; });
		// The callback may run on either thread. After the join both calls have returned, so runs
		// is final and the thread no longer uses this round's locals.
		completer.join();
		ASSERT_EQ(runs.load(), 1) << "round " << round;
	}
	EXPECT_EQ(waiting_entries(env), 0u);
}

// --- deleters ---

struct DeletionCase {
	const char *name;
	// With 0 the deletion runs on the releasing thread; otherwise worker 0 is the render thread.
	uint32_t workers;
};

class GpuDeletion : public ::testing::TestWithParam<DeletionCase> {};

TEST_P(GpuDeletion, ObjectsAreFreedOnTheRenderThreadWhileTheRendererIsOpen) {
	RendererEnvironment env(GetParam().workers);
	auto &renderer = env.renderer;
	ASSERT_TRUE(renderer->Open());
	auto texture = renderer->NewTexture("wood");
	auto target = renderer->NewRenderTarget();
	target->color_textures[0] = renderer->NewTexture("colour");
	target->color_texture_count = 1;
	auto buffer = renderer->NewBuffer();
	auto shader = renderer->NewShader("lit");
	// Forgets the calls made while creating the objects, so that the counts of one below can come
	// from the resets alone.
	renderer->ClearCalls();

	texture.reset();
	// The target holds the last reference to its colour texture, so this one reset must lead to
	// both FreeRenderTarget and FreeTexture colour.
	target.reset();
	buffer.reset();
	shader.reset();
	env.wait();

	const std::string render_thread = GetParam().workers ? qn_test::worker_name(0) : qn_test::current_thread_name();
	for (const char *call : {"FreeTexture wood", "FreeRenderTarget", "FreeTexture colour", "FreeBuffer", "FreeShader lit"}) {
		const auto calls = renderer->GetCalls(call);
		ASSERT_EQ(calls.size(), 1u) << call;
		EXPECT_EQ(calls[0].thread, render_thread) << call;
	}
	const auto lines = LogCapture::get().take();
	EXPECT_TRUE(qn_test::contains_text(lines, "debug: DeleteTextureOnRenderThread(wood) (0x"));
	EXPECT_TRUE(qn_test::contains_text(lines, "debug: DeleteShaderOnRenderThread(lit) (0x"));
	EXPECT_FALSE(contains(lines, "debug: Renderer is gone!"));
}

TEST_P(GpuDeletion, AfterCloseOnlyTheRecordsAreDeleted) {
	RendererEnvironment env(GetParam().workers);
	auto &renderer = env.renderer;
	ASSERT_TRUE(renderer->Open());
	auto texture = renderer->NewTexture("late");
	auto buffer = renderer->NewBuffer();
	auto target = renderer->NewRenderTarget();
	std::weak_ptr<qn::Texture> watch = texture;
	env.close(*renderer);
	renderer->ClearCalls();
	LogCapture::get().take();

	texture.reset();
	buffer.reset();
	target.reset();
	env.wait();
	EXPECT_TRUE(watch.expired());
	EXPECT_EQ(renderer->CountCalls("Free"), 0u);
	const auto lines = LogCapture::get().take();
	size_t gone = 0;
	for (const auto &line : lines)
		gone += line == "debug: Renderer is gone!";
	EXPECT_EQ(gone, 2u); // the texture and the buffer; the render target says nothing

	// A renderer that no longer exists at all.
	auto orphan = renderer->NewTexture("orphan");
	// The local renderer is a reference to this same pointer, so it is empty from here on. The
	// orphan's deleter has to find out that its renderer is gone without calling it.
	env.renderer.reset();
	LogCapture::get().take();
	orphan.reset();
	env.wait();
	EXPECT_TRUE(contains(LogCapture::get().take(), "debug: Renderer is gone!"));
}

INSTANTIATE_TEST_SUITE_P(, GpuDeletion, ::testing::Values(DeletionCase{"Inline", 0}, DeletionCase{"Workers", 3}),
	[](const auto &info) { return std::string(info.param.name); });

TEST(GpuDeletionThreads, ReleasedElsewhereTheDeletionWaitsForTheRenderThread) {
	RendererEnvironment env(2);
	auto &renderer = env.renderer;
	ASSERT_TRUE(renderer->Open());
	auto texture = renderer->NewTexture("queued");

	// Worker 0 is kept busy: the deletion is seen waiting in its queue, not run here.
	qn_test::BusyWorker render_thread;
	// Worker 0 must be occupied before the reset, or it could run the deletion before the queue is
	// looked at.
	ASSERT_TRUE(render_thread.busy());
	texture.reset();
	EXPECT_EQ(renderer->CountCalls("FreeTexture queued"), 0u);
	EXPECT_EQ(env.tasks.get_worker_tasks(0).size(), 1u);
	render_thread.release();
	env.wait();
	const auto calls = renderer->GetCalls("FreeTexture queued");
	ASSERT_EQ(calls.size(), 1u);
	EXPECT_EQ(calls[0].thread, qn_test::worker_name(0));
}

TEST(GpuDeletionThreads, ReleasedOnTheRenderThreadTheObjectIsGoneBeforeTheReleaseReturns) {
	RendererEnvironment env(2);
	auto &renderer = env.renderer;
	ASSERT_TRUE(renderer->Open());
	auto texture = renderer->NewTexture("here");
	std::weak_ptr<qn::Texture> watch = texture;
	bool gone_at_once = false;
	// The release and the check share one task, so a deletion merely queued behind it would leave
	// the flag false. The lambda refers to this test's locals, hence the wait before they are read
	// or go out of scope.
	qn::run_detached(
		[&] {
			texture.reset();
			gone_at_once = renderer->CountCalls("FreeTexture here") == 1;
		},
		0, 0);
	env.wait();
	EXPECT_TRUE(gone_at_once);
	EXPECT_TRUE(watch.expired());
}

TEST(GpuObjects, LiveObjectsAreCountedForTheirModuleUntilTheirDeletionRan) {
	RendererEnvironment env;
	auto live_here = [] {
		for (const auto &[anchor, count] : qn::GetLiveGpuObjects())
			if (anchor == qn::GetModuleAnchor())
				return count;
		return size_t(0);
	};
	const size_t before = live_here(); // the renderer itself
	auto texture = env.renderer->NewTexture("counted");
	auto buffer = env.renderer->NewBuffer();
	EXPECT_EQ(live_here(), before + 2);
	std::weak_ptr<qn::Texture> watch = texture; // keeps the control block, not the object
	// Two resets lower the count by just one: the buffer's share goes, while the watch holds on to
	// the texture's until it is reset as well.
	texture.reset();
	buffer.reset();
	EXPECT_EQ(live_here(), before + 1) << "the texture's deleter lives as long as its control block";
	watch.reset();
	EXPECT_EQ(live_here(), before);
}

} // namespace
