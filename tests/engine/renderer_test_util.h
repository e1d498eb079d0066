#pragma once

// What the renderer tests need around a renderer: the core records it reaches (task system,
// log, file system with an in-memory folder "@mem/", type registry, picture codecs, GPU
// resource registry, core signals), installed for one test and restored after it, and a
// recording back-end owned by a shared pointer.

#include "codecs/stb_picture_codec.h"
#include "engine/renderer/gpu_resource.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/renderer_registry.h"
#include "files/file_system.h"
#include "files/memory_file_driver.h"
#include "foundation/core_signals.h"
#include "foundation/log.h"
#include "foundation/future_call_task.h"
#include "foundation/task_system.h"
#include "foundation/thread.h"
#include "picture/picture.h"
#include "picture/picture_codec.h"
#include "platform/crash/assert.h"
#include "reflection/basic_types.h"
#include "reflection/type_registry.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_renderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qn_test {

inline std::string current_thread_name() { return qn::GetThreadName(qn::GetCurrentThreadId()); }

// The name of a task worker's thread.
inline std::string worker_name(uint32_t index) { return "Task worker #" + std::to_string(index); }

// Assertion failures reported while a RendererEnvironment is installed, as "file:line function condition".
inline std::vector<std::string> &reported_assertions() {
	static std::vector<std::string> failures;
	return failures;
}

inline void record_assertion(const char *file, int line, const char *function, const char *condition, const char *) {
	reported_assertions().push_back(std::string(file) + ":" + std::to_string(line) + " " + function + " " + condition);
}

class RendererEnvironment {
public:
	// `workers` task workers (0: every task runs at once on the calling thread).
	explicit RendererEnvironment(uint32_t workers = 0) {
		saved = {qn::g_task_system, qn::g_log_system, qn::g_file_system, qn::g_type_registry, qn::g_picture_codecs,
			qn::g_gpu_resource_callbacks, qn::g_core_signals, qn::g_assertion_handler, qn::g_core_resource_mounter};
		log.SetOutput(&LogCapture::output);
		qn::g_log_system = &log;
		qn::g_task_system = &tasks;
		qn::g_file_system = &files;
		qn::g_type_registry = &types;
		qn::g_picture_codecs = &codecs;
		qn::g_gpu_resource_callbacks = &registry;
		qn::g_core_signals = &signals;
		qn::g_assertion_handler = &record_assertion;
		qn::g_core_resource_mounter = nullptr;
		qn::RegisterBasicTypes(&types);
		qn::RegisterStbPictureCodec();
		memory = std::make_shared<qn::MemoryFileDriver>();
		files.MountPrefix(memory, "@mem/");
		if (workers)
			tasks.startup(workers);
		renderer = std::make_shared<RecordingRenderer>();
		reported_assertions().clear();
		LogCapture::get().take();
	}

	~RendererEnvironment() {
		tasks.wait_all();
		if (renderer)
			close(*renderer);
		renderer.reset();
		tasks.shutdown();
		qn::g_task_system = saved.tasks;
		qn::g_log_system = saved.log;
		qn::g_file_system = saved.files;
		qn::g_type_registry = saved.types;
		qn::g_picture_codecs = saved.codecs;
		qn::g_gpu_resource_callbacks = saved.registry;
		qn::g_core_signals = saved.signals;
		qn::g_assertion_handler = saved.assertion;
		qn::g_core_resource_mounter = saved.mounter;
		LogCapture::get().take();
	}

	RendererEnvironment(const RendererEnvironment &) = delete;
	RendererEnvironment &operator=(const RendererEnvironment &) = delete;

	// Writes a file under "@mem/"; answers its engine path.
	std::string write_file(const std::string &name, const std::string &bytes) {
		const std::string path = "@mem/" + name;
		EXPECT_TRUE(files.DataToFile(path, bytes.data(), int32_t(bytes.size()))) << path;
		return path;
	}

	// Writes a PNG of that size, its pixels a gradient, through the "STB" codec.
	std::string write_png(const std::string &name, uint16_t width, uint16_t height) {
		qn::Picture picture(width, height, qn::PictureFormat::RGBA32);
		for (size_t i = 0; i < picture.GetDataSize(); ++i)
			picture.GetData()[i] = uint8_t(i * 7);
		const std::string path = "@mem/" + name;
		EXPECT_TRUE(qn::SavePicture(picture, path, "STB")) << path;
		return path;
	}

	void wait() { tasks.wait_all(); }

	// Closes `r` where the engine closes a renderer: on the render thread (worker 0) when
	// workers run. Closing posts the deletions of the shaders it still holds to that thread,
	// and they must not run while the renderer is being closed.
	void close(qn::Renderer &r) {
		if (tasks.worker_count.load() == 0) {
			r.Close();
			return;
		}
		qn::run_async(tasks, [&r] { r.Close(); }, 0, 0).wait();
		tasks.wait_all();
	}

	qn::task_system tasks;
	qn::LogSystem log;
	qn::FileSystem files;
	qn::TypeRegistry types;
	qn::PictureCodecList codecs;
	qn::GpuResourceRegistry registry;
	qn::CoreSignals signals;
	std::shared_ptr<qn::MemoryFileDriver> memory;
	std::shared_ptr<RecordingRenderer> renderer;

private:
	struct Saved {
		qn::task_system *tasks;
		qn::LogSystem *log;
		qn::FileSystem *files;
		qn::TypeRegistry *types;
		qn::PictureCodecList *codecs;
		qn::GpuResourceRegistry *registry;
		qn::CoreSignals *signals;
		qn::AssertionHandler assertion;
		qn::CoreResourceMounter mounter;
	} saved;
};

} // namespace qn_test
