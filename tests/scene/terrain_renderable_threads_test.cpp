#include "scene/components/terrain_renderable.h"

#include "engine/render/render_system.h"
#include "engine/render/surface_shader.h"
#include "engine/renderer/texture.h"
#include "foundation/frustum.h"
#include "foundation/future_call_task.h"
#include "scene/components/terrain.h"
#include "tests/support/busy_worker.h"
#include "tests/support/render_system_fixture.h"
#include "tests/support/terrain_sources.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

using namespace qn_test;
using qn::RenderPass;
using qn::Vector3;

namespace {

// The terrain and its renderable over the recording back-end, with two task workers: the
// reload's uploads run on worker 0, as the frames do.
class TerrainRenderableThreads : public testing::Test {
protected:
	TerrainRenderableThreads() {
		renderer->Open();
		render_system.renderer = renderer;
		renderer->SetViewport(qn::Rect(0.f, 0.f, 320.f, 240.f));
		renderer->projection_matrix = qn::ComputePerspectiveProjectionMatrix(0.1f, 5000.f, 1.f, qn::Vector2(4.f / 3.f, 1.f));
		renderer->SetViewMatrix(
			qn::Matrix4::FromLookAt(Vector3(0.f, 400.f, -900.f), Vector3(0.f, -400.f, 900.f), Vector3(1.f, 1.f, 1.f)));
		for (int side : {8, 16}) {
			const std::string bytes = RawHeightmap16(side, [side](int, int) { return uint16_t(side * 1000); });
			env.write_file("h" + std::to_string(side) + ".raw", bytes);
		}
		terrain->SetHeightmapBpp(16);
		terrain->SetSurfaceShader("@mem/terrain.isl");
		surface->programs[RenderPass::FS_Constant] = renderer->NewShader("terrain program");
		surface->programs[RenderPass::FS_Constant]->SetReady();
		surface->SetReady();
	}
	~TerrainRenderableThreads() override {
		env.wait();
		render_system.Free();
	}

	// Points the terrain at the heightmap of that side and reloads, on this thread, between
	// frames; the surface the recording back-end cannot compile is replaced by a ready one.
	void Reload(int side) {
		terrain->SetHeightmap("@mem/h" + std::to_string(side) + ".raw");
		terrain->SetHeightmapResolution(qn::IntVector2(side, side));
		renderable->LoadHeightmap();
		renderable->surface_shader = surface;
	}

	// One frame on the render thread: the push and, when it gave a primitive, its draw. Answers
	// the index counts drawn and notes the heightmap width the frame saw.
	std::vector<uint32_t> Frame(int &width) {
		std::vector<uint32_t> counts;
		width = -1;
		qn::run_async(env.tasks, [&] {
			qn::RenderPrimitiveLists lists;
			const qn::FrustumPlanes planes;
			renderable->GetRenderPrimitives(planes, qn::Matrix4::Identity, planes, qn::Matrix4::Identity, lists, 0);
			if (lists.custom[RenderPass::Opaque].empty())
				return;
			width = renderable->heightmap_texture->GetWidth();
			renderer->ClearCalls();
			render_system.state_cache.Reset();
			RenderPass pass;
			pass.sequence = RenderPass::Opaque;
			pass.pass = RenderPass::FS_Constant;
			lists.custom[RenderPass::Opaque][0]->Draw(render_system, render_system.state_cache, pass);
			for (const std::string &call : renderer->GetCallNames({"DrawElements"})) {
				std::istringstream words(call);
				std::string name;
				uint32_t primitive = 0, count = 0;
				words >> name >> primitive >> count;
				counts.push_back(count);
			}
		}, 0, 0).wait();
		return counts;
	}

	RendererEnvironment env{2};
	std::shared_ptr<RenderSystemRenderer> renderer = std::make_shared<RenderSystemRenderer>();
	qn::RenderSystem render_system;
	std::shared_ptr<qn::Terrain> terrain = std::make_shared<qn::Terrain>();
	std::shared_ptr<qn::TerrainRenderable> renderable = terrain->GetTerrainRenderable();
	std::shared_ptr<qn::SurfaceShader> surface = std::make_shared<qn::SurfaceShader>("terrain");
};

TEST_F(TerrainRenderableThreads, NothingIsPushedUntilTheUploadsOfAReloadHaveRun) {
	std::vector<uint32_t> counts;
	int width = 0;
	{
		BusyWorker busy(0);
		Reload(8);
		EXPECT_TRUE(renderable->IsLoading());
		// A culling task on another worker meets the terrain while its uploads wait.
		size_t pushed = 1;
		qn::run_async(env.tasks, [&] {
			qn::RenderPrimitiveLists lists;
			const qn::FrustumPlanes planes;
			renderable->GetRenderPrimitives(planes, qn::Matrix4::Identity, planes, qn::Matrix4::Identity, lists, 0);
			pushed = lists.custom[RenderPass::Opaque].size();
		}, 1, 0).wait();
		EXPECT_EQ(pushed, 0u);
	}
	counts = Frame(width);
	EXPECT_FALSE(renderable->IsLoading());
	EXPECT_EQ(width, 8);
	EXPECT_FALSE(counts.empty());
	EXPECT_TRUE(renderable->heightmap_texture->IsReady());
}

TEST_F(TerrainRenderableThreads, HeightmapsChangedBetweenFramesAreDrawnWhole) {
	const std::set<uint32_t> whole_meshes = {24576, 23064, 378, 282, 234, 210, 198, 192};
	for (int frame = 0; frame < 8; ++frame) {
		const int side = frame % 2 ? 16 : 8;
		Reload(side);
		int width = 0;
		const std::vector<uint32_t> counts = Frame(width);
		// The frame runs on the render thread after the uploads queued before it.
		EXPECT_EQ(width, side) << frame;
		ASSERT_FALSE(counts.empty()) << frame;
		for (uint32_t count : counts)
			EXPECT_TRUE(whole_meshes.count(count)) << frame << ": " << count;
	}
}

} // namespace
