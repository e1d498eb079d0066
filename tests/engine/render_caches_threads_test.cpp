#include "engine/render/primitive_drawing.h"
#include "tests/engine/render_cache_fixture.h"
#include "tests/support/busy_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace qn_test;
using qn::RenderPass;

namespace {

// Frames drawn by tasks on the render thread (worker 0) while another thread reloads, purges
// and loads: what the engine does when a tool reloads resources during play.
struct DrawingEnvironment {
	DrawingEnvironment() {
		RegisterAssetTypes(env.types);
		env.files.MountPrefix(core, "@core/");
		on_render_thread([this] { renderer->Open(); });
		render_system.renderer = renderer;
	}
	~DrawingEnvironment() {
		env.wait();
		render_system.Free();
		on_render_thread([this] { renderer->Close(); });
		env.wait();
	}

	template <typename F> void on_render_thread(F f) { qn::run_async(env.tasks, f, 0, 0).wait(); }

	void write(const std::string &path, const std::string &bytes) {
		ASSERT_TRUE(env.files.DataToFile(path, bytes.data(), int32_t(bytes.size())));
	}

	// A surface with a ready FS_Constant program, placed in the cache under a file of its own.
	std::shared_ptr<qn::SurfaceShader> surface(const std::string &path) {
		write(path, "// a test surface\n");
		bool from_cache = false;
		auto s = render_system.surface_shaders.GetOrCreate(
			path, [](const std::string &n) { return std::make_shared<qn::SurfaceShader>(n); }, from_cache);
		auto program = renderer->NewShader(path + "_FS_Constant");
		program->SetReady();
		s->programs[RenderPass::FS_Constant] = program;
		s->variables = std::make_shared<qn::ShaderVariableTable>();
		auto input = std::make_unique<qn::ShaderInput>();
		input->name = "gain";
		input->type = qn::ShaderType::float_;
		s->variables->inputs.push_back(std::move(input));
		s->SetReady();
		return s;
	}

	void material_file(const std::string &path, const std::string &shader, float gain) {
		qn::Material m;
		m.shader = shader;
		m.AddValue("gain", qn::ShaderType::float_)->data[0].f = gain;
		ASSERT_TRUE(qn::SaveMaterialToFile(path, m, qn::DocumentFormatUnknown, nullptr));
	}

	// One frame: the material's primitive drawn in the FS_Constant pass, reading its surface,
	// program and values as the frame drawing does.
	void draw_frame(const std::shared_ptr<qn::RenderMaterial> &material) {
		if (!material->IsDone())
			return; // frames skip what is not done
		qn::RenderPrimitive p;
		p.index_count = 6;
		p.index_buffer = indices;
		p.vertex_buffer = vertices;
		p.vertex_layout = qn::GetPositionVertexLayout();
		p.material = material;
		qn::DrawRenderPrimitives(render_system, &p, 1, {RenderPass::Opaque, RenderPass::FS_Constant, nullptr});
		// What the renderer was handed for the material stays whole for the frame.
		float sum = 0.f;
		for (const qn::ShaderValue &value : material->values)
			sum += value.data[0].f;
		sums.fetch_add(sum > 0.f ? 1 : 0);
	}

	std::shared_ptr<qn::GpuBuffer> buffer(uint32_t size, qn::BufferType type) {
		std::shared_ptr<qn::GpuBuffer> b;
		on_render_thread([&] {
			b = renderer->NewBuffer();
			renderer->CreateBuffer(*b, nullptr, size, type, qn::BufferStatic);
		});
		return b;
	}

	RendererEnvironment env{3};
	std::shared_ptr<qn::MemoryFileDriver> core = std::make_shared<qn::MemoryFileDriver>();
	std::shared_ptr<RenderSystemRenderer> renderer = std::make_shared<RenderSystemRenderer>();
	qn::RenderSystem render_system;
	std::shared_ptr<qn::GpuBuffer> indices = buffer(12, qn::IndexBuffer);
	std::shared_ptr<qn::GpuBuffer> vertices = buffer(48, qn::VertexBuffer);
	std::atomic<int> sums{0};
};

} // namespace

TEST(RenderCachesThreads, ReloadsAndPurgesNeverEmptyAResourceAFrameDraws) {
	DrawingEnvironment e;
	e.surface("@mem/s.isl");
	e.material_file("@mem/m.mat", "@mem/s.isl", 2.f);
	e.material_file("@mem/other.mat", "@mem/s.isl", 3.f);
	auto material = e.render_system.LoadMaterial("@mem/m.mat");
	ASSERT_TRUE(material);
	e.env.wait();
	ASSERT_TRUE(material->IsReady());

	// Frames are handed to the render thread one after the other, so that the reloads queued
	// there meanwhile fall between them.
	constexpr int kFrames = 300;
	std::atomic<int> drawn{0};
	std::thread feeder([&e, &drawn, material] {
		for (int i = 0; i < kFrames; ++i) {
			qn::run_detached([&e, &drawn, material] {
				e.draw_frame(material);
				drawn.fetch_add(1);
			}, 0, 0);
			std::this_thread::sleep_for(std::chrono::microseconds(50));
		}
	});
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (drawn.load() < 10 && std::chrono::steady_clock::now() < deadline)
		std::this_thread::yield();

	// Meanwhile: reloads of the material and its surface, purges racing loads still running.
	for (int round = 0; drawn.load() < kFrames && std::chrono::steady_clock::now() < deadline; ++round) {
		e.render_system.ReloadResource("@mem/m.mat");
		if (round % 8 == 7)
			e.render_system.ReloadResource("@mem/s.isl");
		// Loaded and let go at once: only the load job still holds it when the purge comes.
		e.render_system.LoadMaterial("@mem/other.mat");
		e.render_system.PurgeCaches();
		std::this_thread::sleep_for(std::chrono::microseconds(100));
	}
	feeder.join();
	e.render_system.FinishResourceReload();
	e.env.wait();
	EXPECT_EQ(drawn.load(), kFrames);
	EXPECT_GT(e.sums.load(), 0); // frames did draw the material between reloads
	// Reloaded in place: the cache still hands out the object the frames draw.
	EXPECT_EQ(e.render_system.GetRenderMaterial("@mem/m.mat"), material);
}

// Load jobs reach the render system that started them: Free waits for those still queued.
TEST(RenderCachesThreads, FreeWaitsForTheLoadJobsStillQueued) {
	DrawingEnvironment e;
	e.surface("@mem/s.isl");
	e.material_file("@mem/m.mat", "@mem/s.isl", 2.f);
	BusyWorker busy(2); // the last worker, where loads run
	auto material = e.render_system.LoadMaterial("@mem/m.mat");
	ASSERT_TRUE(material);
	EXPECT_FALSE(material->IsDone());
	EXPECT_EQ(e.render_system.pending_jobs.load(), 1);
	std::thread releaser([&busy] {
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		busy.release();
	});
	e.render_system.Free();
	releaser.join();
	EXPECT_EQ(e.render_system.pending_jobs.load(), 0);
	EXPECT_TRUE(material->IsReady());
}
