// 200 PNG textures of 256 x 256 loaded through Renderer::LoadTexture into a recording back-end
// (the tasks, callbacks and caches of the pipeline, the decode on the last worker, the upload
// on worker 0), beside decoding the same files with the "STB" codec in a plain loop.

#include "codecs/stb_picture_codec.h"
#include "engine/renderer/renderer.h"
#include "files/file_system.h"
#include "files/memory_file_driver.h"
#include "foundation/log.h"
#include "foundation/task_system.h"
#include "picture/picture.h"
#include "picture/picture_codec.h"
#include "tests/support/recording_renderer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kTextureCount = 200;
constexpr uint16_t kSize = 256;

// The files and the core records both sides read them through, made once.
struct Setup {
	Setup() {
		qn::g_file_system = &files;
		qn::g_picture_codecs = &codecs;
		qn::g_gpu_resource_callbacks = &registry;
		qn::set_log_level(6);
		qn::RegisterStbPictureCodec();
		files.MountPrefix(std::make_shared<qn::MemoryFileDriver>(), "@bench/");
		for (int i = 0; i < kTextureCount; ++i) {
			// Smooth gradients with some noise: a PNG that is neither trivial nor incompressible.
			qn::Picture picture(kSize, kSize, qn::PictureFormat::RGBA32);
			uint32_t seed = 2166136261u ^ uint32_t(i);
			for (uint16_t y = 0; y < kSize; ++y)
				for (uint16_t x = 0; x < kSize; ++x) {
					seed = seed * 1664525u + 1013904223u;
					uint8_t *p = picture.GetPixelAddress(x, y);
					p[0] = uint8_t(x + i);
					p[1] = uint8_t(y * 2);
					p[2] = uint8_t((x ^ y) + (seed >> 29));
					p[3] = 255;
				}
			paths.push_back("@bench/texture" + std::to_string(i) + ".png");
			qn::SavePicture(picture, paths.back(), "STB");
		}
	}

	qn::FileSystem files;
	qn::PictureCodecList codecs;
	qn::GpuResourceRegistry registry;
	std::vector<std::string> paths;
};

Setup &GetSetup() {
	static Setup setup;
	return setup;
}

void BM_LoadTexture_Pipeline(benchmark::State &state) {
	Setup &setup = GetSetup();
	qn::task_system tasks;
	tasks.startup(uint32_t(state.range(0)));
	qn::g_task_system = &tasks;
	auto renderer = std::make_shared<qn_test::RecordingRenderer>();
	renderer->Open();
	std::vector<std::shared_ptr<qn::Texture>> textures;
	textures.reserve(kTextureCount);
	for (auto _ : state) {
		std::atomic<int> done{0};
		for (const std::string &path : setup.paths) {
			textures.push_back(renderer->LoadTexture(path, false));
			textures.back()->CallWhenDone([&done] { ++done; });
		}
		tasks.wait_all();
		if (done.load() != kTextureCount)
			state.SkipWithError("a texture did not load");
		for (const auto &texture : textures)
			if (!texture->IsReady())
				state.SkipWithError("a texture failed");
		textures.clear(); // the deletions run on the render thread, measured with the loads
		renderer->ClearCalls();
		tasks.wait_all();
	}
	renderer->Close();
	renderer.reset();
	tasks.shutdown();
	qn::g_task_system = nullptr;
	state.SetItemsProcessed(state.iterations() * kTextureCount);
}
BENCHMARK(BM_LoadTexture_Pipeline)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadTexture_DirectDecode(benchmark::State &state) {
	Setup &setup = GetSetup();
	qn::PictureCodec *codec = qn::FindPictureCodec("STB");
	for (auto _ : state) {
		for (const std::string &path : setup.paths) {
			qn::Picture picture; // each file decoded into a picture of its own, as the pipeline does
			auto file = setup.files.Open(path, qn::FileMode::Read);
			if (!file || !codec->Load(*file, picture))
				state.SkipWithError("a file did not decode");
			benchmark::DoNotOptimize(picture.GetData());
		}
	}
	state.SetItemsProcessed(state.iterations() * kTextureCount);
}
BENCHMARK(BM_LoadTexture_DirectDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
