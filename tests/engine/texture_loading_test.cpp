/*
 * Loads textures through a renderer that records its backend calls and their threads, then checks
 * call order, threads, log lines and the final state of the texture. A load of an existing file
 * tries the native loader on the render thread first; when that fails, the picture is decoded on
 * the last worker and uploaded back on the render thread. Outcomes are read after env.wait(),
 * because the work may still be running on other threads before it. The later tests create
 * textures and buffers straight from memory without waiting, and block workers to look into their
 * queues.
 */
#include "engine/renderer/renderer.h"
#include "picture/picture.h"
#include "tests/engine/renderer_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <memory>
#include <string>
#include <vector>

namespace {

using qn_test::contains;
using qn_test::LogCapture;
using qn_test::RecordingTexture;
using qn_test::RendererEnvironment;

// The load runs at 0 workers (everything at once, in order) and at 3 (the render thread is
// worker 0 and pictures are decoded on the last worker, #2).
struct LoadCase {
	const char *name;
	uint32_t workers;
};

class TextureLoading : public ::testing::TestWithParam<LoadCase> {
protected:
	// The environment takes its worker count from the test parameter, so each test body runs once
	// inline and once threaded.
	TextureLoading() : env(GetParam().workers) {}

	// The thread a step must have run on.
	std::string render_thread() const {
		// With 0 workers there is no thread to name, so the step must have run on the thread that
		// called the load, which is the test's own.
		return GetParam().workers ? qn_test::worker_name(0) : qn_test::current_thread_name();
	}
	std::string last_worker() const {
		// Workers are numbered from 0, so 3 workers give 3 - 1 = 2.
		return GetParam().workers ? qn_test::worker_name(GetParam().workers - 1) : qn_test::current_thread_name();
	}

	RendererEnvironment env;
};

TEST_P(TextureLoading, AMissingFileGivesNothingAndLogsNothing) {
	EXPECT_FALSE(env.renderer->LoadTexture("@mem/missing.png", true));
	EXPECT_FALSE(env.renderer->LoadTexture("@mem/missing.dds", false));
	env.wait();
	// Calling rfind with position 0 can match at the start of the line and nowhere else, so this
	// is a prefix check. The prefix stops before the extension and so accepts the warnings for
	// both files.
	for (const auto &line : LogCapture::get().take()) // only the file system's own warning
		EXPECT_EQ(line.rfind("warn: Failed to open '@mem/missing.", 0), 0u) << line;
	EXPECT_TRUE(env.renderer->GetCallNames().empty());
	EXPECT_TRUE(env.renderer->texture_cache.empty());
}

TEST_P(TextureLoading, ANativeFileIsLoadedOnTheRenderThreadWithoutAPictureCodec) {
	const std::string path = env.write_file("stone.dds", std::string("DDS raw bytes"));
	// Atomic because the callback may run on the render worker instead of the test's thread.
	std::atomic<int> calls{0};
	auto texture = env.renderer->LoadTexture(path, true);
	ASSERT_TRUE(texture);
	// In the inline case the load has already finished here, so the count of 1 also shows that a
	// callback registered on a finished texture is still called, and once.
	texture->CallWhenDone([&] { ++calls; });
	env.wait();
	EXPECT_TRUE(texture->IsReady());
	EXPECT_EQ(calls.load(), 1);
	EXPECT_EQ(texture->name, path);
	const auto loads = env.renderer->GetCalls("LoadNativeTexture " + path);
	ASSERT_EQ(loads.size(), 1u);
	EXPECT_EQ(loads[0].thread, render_thread());
	EXPECT_EQ(env.renderer->CountCalls("CreateTexture"), 0u) << "no picture was decoded";
	// The native loader received the file unchanged: "DDS raw bytes" is 13 characters, without a
	// terminator.
	EXPECT_EQ(static_cast<RecordingTexture &>(*texture).data.size(), 13u);
}

TEST_P(TextureLoading, OtherFilesAreDecodedOnTheLastWorkerAndUploadedOnTheRenderThread) {
	const std::string path = env.write_png("grass.png", 8, 4);
	// The render thread waits until the callback is registered, so that it is called where the
	// texture completes.
	std::promise<void> registered;
	// Shared, because the task that waits on it holds its own copy and a plain future cannot be
	// copied.
	std::shared_future<void> gate = registered.get_future().share();
	// Without workers the task would run right here and wait for a promise that this same thread
	// fulfils further down, so the test would hang.
	if (GetParam().workers)
		qn::run_detached([gate] { gate.wait(); }, 0, 0);
	auto texture = env.renderer->LoadTexture(path, false);
	std::string completed_on;
	// A null texture skips the registration instead of ending the test, so the gate is opened on
	// both paths before the pointer is asserted.
	if (texture)
		texture->CallWhenDone([&] { completed_on = qn_test::current_thread_name(); });
	registered.set_value();
	ASSERT_TRUE(texture);
	env.wait();
	ASSERT_TRUE(texture->IsReady());
	EXPECT_EQ(completed_on, render_thread());

	const auto native = env.renderer->GetCalls("LoadNativeTexture " + path);
	ASSERT_EQ(native.size(), 1u);
	EXPECT_EQ(native[0].thread, render_thread());
	const auto creates = env.renderer->GetCalls("CreateTexture " + path);
	ASSERT_EQ(creates.size(), 1u);
	EXPECT_EQ(creates[0].what, "CreateTexture " + path + " 8x4 0 2"); // RGBA8, shader resource
	EXPECT_EQ(creates[0].thread, render_thread());

	// The decoded pixels arrive as the picture stores them, first row first.
	qn::Picture expected;
	ASSERT_TRUE(qn::LoadPicture(expected, path));
	const auto &uploaded = static_cast<RecordingTexture &>(*texture).data;
	// The sizes must match before the bytes are compared: std::equal is given no end for the
	// expected data and would read past it if the upload were longer.
	ASSERT_EQ(uploaded.size(), expected.GetDataSize());
	EXPECT_TRUE(std::equal(uploaded.begin(), uploaded.end(), expected.GetData()));
	EXPECT_TRUE(env.renderer->texture_cache.empty()) << "an uncached load stays out of the cache";
}

TEST_P(TextureLoading, DecodingRunsOnTheLastWorker) {
	// The codec list is consulted on the thread that decodes: a codec that notes its thread.
	struct NotingCodec : qn::PictureCodec {
		// Returning false hands the file on to the next codec, so this one observes the decoding
		// thread without changing the result of the load.
		bool Load(qn::FileHandle &, qn::Picture &) override {
			thread = qn_test::current_thread_name();
			return false;
		}
		bool Save(qn::FileHandle &, const qn::Picture &, const std::string &) override { return false; }
		std::string GetName() override { return "Noting"; }
		std::vector<std::string> GetExtensions() override { return {"png"}; }
		std::string thread;
	};
	auto *codec = new NotingCodec;
	// It goes to the front so that it is asked before a codec that can read the file. The list
	// takes ownership; the raw pointer stays usable for as long as env keeps the codec.
	env.codecs.insert(env.codecs.begin(), std::unique_ptr<qn::PictureCodec>(codec));
	const std::string path = env.write_png("leaf.png", 2, 2);
	auto texture = env.renderer->LoadTexture(path, true);
	env.wait();
	EXPECT_EQ(codec->thread, last_worker());
	EXPECT_TRUE(texture->IsReady()) << "the next codec read it";
}

TEST_P(TextureLoading, AFileNoCodecReadsFailsTheTextureWithAnError) {
	const std::string path = env.write_file("noise.png", "not a picture");
	std::atomic<int> calls{0};
	auto texture = env.renderer->LoadTexture(path, true);
	texture->CallWhenDone([&] { ++calls; });
	env.wait();
	EXPECT_TRUE(texture->IsFailed());
	EXPECT_EQ(calls.load(), 1);
	// take() also empties the capture, which is why the second take at the end of this test sees
	// just what the repeated load logged.
	EXPECT_TRUE(contains(LogCapture::get().take(), "error: Cannot load texture '" + path + "'"));
	EXPECT_EQ(env.renderer->CountCalls("CreateTexture"), 0u);

	// Cached, it stays failed and is not loaded again.
	auto again = env.renderer->LoadTexture(path, true);
	env.wait();
	EXPECT_EQ(again, texture);
	EXPECT_TRUE(again->IsFailed());
	// The calls were not cleared in between, so a total of 1 means the second request went to the
	// cache and never reached the loader.
	EXPECT_EQ(env.renderer->CountCalls("LoadNativeTexture"), 1u);
	EXPECT_TRUE(LogCapture::get().take().empty());
}

TEST_P(TextureLoading, CachedLoadsShareOneTextureAndOneLoad) {
	const std::string path = env.write_png("bark.png", 4, 4);
	auto first = env.renderer->LoadTexture(path, true);
	auto second = env.renderer->LoadTexture(path, true);
	auto independent = env.renderer->LoadTexture(path, false);
	env.wait();
	EXPECT_EQ(first, second);
	EXPECT_NE(first, independent);
	EXPECT_TRUE(first->IsReady());
	EXPECT_TRUE(independent->IsReady());
	// One load for the two cached requests together and one for the uncached request. The uncached
	// texture does not replace the cache entry either.
	EXPECT_EQ(env.renderer->CountCalls("LoadNativeTexture"), 2u);
	EXPECT_EQ(env.renderer->FindCachedTexture(path), first);
}

TEST_P(TextureLoading, ReloadingACachedTextureLoadsItsFileAgain) {
	const std::string path = env.write_png("moss.png", 2, 2);
	auto texture = env.renderer->LoadTexture(path, true);
	env.wait();
	ASSERT_TRUE(texture->IsReady());
	// The same path now holds a picture twice as wide, so a width of 4 on the old texture object
	// proves that the reload read the new contents into it.
	env.write_png("moss.png", 4, 2);
	// Forgets the calls of the first load, so that the names below start with the reload.
	env.renderer->ClearCalls();
	env.renderer->ReloadResource(path);
	env.wait();
	EXPECT_TRUE(texture->IsReady());
	EXPECT_EQ(texture->GetWidth(), 4);
	const auto names = env.renderer->GetCallNames();
	ASSERT_GE(names.size(), 2u);
	// The old backend texture is released before the new load starts, and the object that callers
	// hold stays the same.
	EXPECT_EQ(names[0], "FreeTexture " + path);
	EXPECT_EQ(names[1], "LoadNativeTexture " + path);
	env.renderer->ReloadResource("@mem/unknown.png"); // in no cache: nothing happens
	env.wait();
	EXPECT_EQ(env.renderer->CountCalls("LoadNativeTexture"), 1u);
}

// The empty first argument leaves out the suite prefix; the lambda makes the case name the suffix,
// as in "TextureLoading.DecodingRunsOnTheLastWorker/Workers".
INSTANTIATE_TEST_SUITE_P(, TextureLoading, ::testing::Values(LoadCase{"Inline", 0}, LoadCase{"Workers", 3}),
	[](const auto &info) { return std::string(info.param.name); });

TEST(TextureFromPicture, PictureFormatsMapToTextureFormats) {
	RendererEnvironment env;
	struct Case {
		qn::PictureFormat picture;
		int texture; // -1: none, the texture fails
	};
	const Case cases[] = {
		{qn::PictureFormat::RGBA32, qn::TextureRGBA8},
		{qn::PictureFormat::BGRA32, qn::TextureBGRA8},
		{qn::PictureFormat::RGBA64, qn::TextureRGBA16},
		{qn::PictureFormat::RGBA128F, qn::TextureRGBA32F},
		{qn::PictureFormat::Gray32F, qn::TextureDepthF},
		{qn::PictureFormat::Gray8, qn::TextureR8},
		{qn::PictureFormat::Gray16, qn::TextureR16},
		{qn::PictureFormat::RGB24, -1},
		{qn::PictureFormat::ARGB32, -1},
		{qn::PictureFormat::RGB565, -1},
	};
	for (const Case &c : cases) {
		// Width and height differ, so swapped dimensions would show up in the recorded call as
		// 2x3.
		const qn::Picture picture(3, 2, c.picture);
		auto texture = env.renderer->NewTextureFromPicture("p", picture, qn::TextureIsRenderTarget, false);
		ASSERT_TRUE(texture);
		const std::string format_name = qn::GetPictureFormatName(c.picture);
		if (c.texture < 0) {
			EXPECT_TRUE(texture->IsFailed()) << format_name;
			EXPECT_EQ(env.renderer->CountCalls("CreateTexture"), 0u) << format_name;
		} else {
			EXPECT_TRUE(texture->IsReady()) << format_name;
			// The last number is the usage flags passed through unchanged: 1 for a render target
			// here, where loaded files get 2.
			EXPECT_EQ(env.renderer->GetCalls("CreateTexture").at(0).what,
				"CreateTexture p 3x2 " + std::to_string(c.texture) + " 1")
				<< format_name;
			EXPECT_EQ(static_cast<RecordingTexture &>(*texture).data.size(), picture.GetDataSize());
		}
		// Each case counts its own calls. Without this, at(0) would keep returning the call of the
		// first format.
		env.renderer->ClearCalls();
	}
	// An unmapped format fails without a log line (the deletions of the textures log theirs).
	for (const auto &line : LogCapture::get().take())
		EXPECT_EQ(line.rfind("debug: ", 0), 0u) << line;
}

TEST(TextureFromPicture, ShortcutsAnswerTheObjectWhateverTheCreation) {
	RendererEnvironment env;
	auto &r = *env.renderer;
	auto sized = r.NewTextureWithSize("target", 64, 32, qn::TextureRGBA32F, qn::TextureNoAA,
		qn::TextureIsRenderTarget | qn::TextureIsShaderResource, false);
	EXPECT_EQ(sized->GetWidth(), 64);
	EXPECT_TRUE(sized->IsReady());
	const uint8_t pixels[4] = {1, 2, 3, 4};
	auto with_data = r.NewTextureWithData("font", pixels, 4, 2, 2, qn::TextureR8, qn::TextureNoAA,
		qn::TextureIsShaderResource, false);
	// Four bytes fill the texture exactly: 2 x 2 texels of one byte each.
	EXPECT_EQ(static_cast<RecordingTexture &>(*with_data).data, std::vector<uint8_t>(pixels, pixels + 4));
	auto buffer = r.NewBufferWithData(pixels, 4, qn::VertexBuffer, qn::BufferStatic);
	EXPECT_EQ(r.GetBufferSize(*buffer), 4u);
	auto empty = r.NewBufferWithSize(16, qn::IndexBuffer, qn::BufferDynamic);
	EXPECT_EQ(r.GetBufferSize(*empty), 16u);

	// The injected failures come last because the creations above need to succeed.
	r.Fail("CreateTexture");
	r.Fail("CreateBuffer");
	auto failed = r.NewTextureWithSize("broken", 8, 8, qn::TextureRGBA8, qn::TextureNoAA, qn::TextureIsShaderResource, true);
	// A non-null pointer says nothing about success; callers have to ask the texture for its
	// state. An unmapped picture format ends as failed, whereas a failed backend creation does not
	// end at all.
	ASSERT_TRUE(failed);
	EXPECT_FALSE(failed->IsDone()) << "a failed creation leaves the texture pending";
	EXPECT_TRUE(r.NewBufferWithSize(8, qn::VertexBuffer, qn::BufferStatic));
}

} // namespace

namespace {

// Holds a worker busy until released, so that what is posted to it can be seen in its queue.
class WorkerGate {
public:
	// Needs a real worker thread: run inline, the task would block the constructor itself.
	WorkerGate(int8_t worker) {
		std::shared_future<void> open = opened.get_future().share();
		// Held by shared_ptr because a promise cannot be copied along with the lambda, and so that
		// it outlives the constructor while the worker is still inside set_value().
		auto started = std::make_shared<std::promise<void>>();
		std::future<void> running = started->get_future();
		qn::run_detached(
			[open, started] {
				started->set_value();
				open.wait();
			},
			worker, 0);
		// Returns once the worker has picked the task up. Otherwise the gate could still be in the
		// queue and be counted among the jobs under test.
		running.wait();
	}
	// Opens the gate on early exits too, so a failed ASSERT does not leave the worker blocked.
	~WorkerGate() { release(); }
	void release() {
		// Release may be called by hand and again by the destructor, and fulfilling a promise
		// twice throws.
		if (!released) {
			released = true;
			opened.set_value();
		}
	}

private:
	std::promise<void> opened;
	bool released = false;
};

TEST(TextureLoadingThreads, JobsWaitBehindTheirWorkersWorkAtPriorityMinusOne) {
	RendererEnvironment env(3);
	const std::string path = env.write_png("queued.png", 2, 2);
	std::shared_ptr<qn::Texture> texture;
	{
		WorkerGate render_thread(0);
		WorkerGate last_worker(2);
		texture = env.renderer->LoadTexture(path, true);
		auto queued = env.tasks.get_worker_tasks(0);
		ASSERT_EQ(queued.size(), 1u);
		EXPECT_EQ(queued[0].priority, -1);

		// The native attempt fails: the decode goes to the last worker, at the same priority.
		render_thread.release();
		// Polls for at least 5 seconds in 1 ms steps, since the hand-over happens on the render
		// thread at an unknown moment. On a timeout the size check below fails instead of the test
		// hanging.
		for (int i = 0; i < 5000 && env.tasks.get_worker_tasks(2).empty(); ++i)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		queued = env.tasks.get_worker_tasks(2);
		ASSERT_EQ(queued.size(), 1u);
		EXPECT_EQ(queued[0].priority, -1);
		EXPECT_FALSE(texture->IsDone());
	}
	// Waiting has to come after the block: its end opens the last worker's gate, and the decode
	// cannot run before that.
	env.wait();
	EXPECT_TRUE(texture->IsReady());
}

} // namespace
