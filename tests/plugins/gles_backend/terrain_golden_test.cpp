// A terrain drawn on real GL (Mesa llvmpipe) by the scene's own frame cycle: a 16-bit raw
// heightmap made here, a terrain surface written here in the shader language, a lit scene, the
// patch tree refined towards the camera and stitched where the levels change. Drawn solid and as
// line lists, with every task inline (TerrainRenderGolden) and with task workers started, the
// frame then drawn on worker 0 (TerrainRenderGoldenThreads); both give the references under
// tests/data/terrain/.

#include "tests/support/scene_gl_fixture.h"
#include "tests/support/terrain_sources.h"

#include "engine/render/surface_shader.h"
#include "engine/renderer/texture.h"
#include "scene/components/terrain.h"
#include "scene/components/terrain_renderable.h"

#include <cmath>
#include <functional>
#include <map>
#include <ostream>
#include <string>

namespace {

using qn::Color;
using qn::Matrix4;
using qn::Vector3;
using qn_test::kGoldenMax;
using qn_test::kGoldenMean;
using qn_test::MatchesGolden;

constexpr int kFrameSize = 64; // the fixture's frame
constexpr int kHeightmapSide = 65;

const Color kBackground(0.8f, 0.2f, 0.8f, 1.f);

// Rolling hills: two crossing waves and a ridge, on the 16-bit scale.
std::string HillsHeightmap() {
	return qn_test::RawHeightmap16(kHeightmapSide, [](int x, int y) {
		const float u = float(x) / (kHeightmapSide - 1), v = float(y) / (kHeightmapSide - 1);
		const float h = 0.5f + 0.25f * std::sin(u * 9.f) * std::cos(v * 7.f) + 0.2f * std::sin((u + v) * 4.f);
		return uint16_t(std::clamp(h, 0.f, 1.f) * 65535.f);
	});
}

class TerrainRender : public qn_test::SceneGlTest {
protected:
	void SetUp() override {
		SceneGlTest::SetUp();
		if (!backend)
			return;
		env.Put("terrain/hills.raw", HillsHeightmap());
		env.Put("terrain/ground.isl", qn_test::kTerrainSurface);
	}

	void TearDown() override {
		if (backend)
			OnRenderThread([&] { terrain.reset(); });
		SceneGlTest::TearDown();
	}

public:
	// The hills seen from a low camera at the near edge; the patches near it are finer.
	qn::Picture DrawHills(bool wireframe, const Vector3 &eye, const Vector3 &target, int max_recursion) {
		AddEnvironment(kBackground, Color(0.25f, 0.25f, 0.25f, 1.f));
		auto camera = std::make_shared<qn::Camera>();
		camera->SetZoomFactor(qn::FovToZoomFactor(1.0471976f));
		camera->SetZNear(0.1f);
		camera->SetZFar(200.f);
		scene->SetCurrentCamera(AddNode("camera", LookingAt(eye, target), {camera}));
		AddLight("sun", qn::Light::Linear, LookingAt(Vector3(-6.f, 8.f, -3.f), Vector3(0.f, 0.f, 0.f)),
			Color(1.f, 0.95f, 0.85f, 1.f), 0.f);

		terrain = std::make_shared<qn::Terrain>();
		terrain->SetHeightmapResolution(qn::IntVector2(kHeightmapSide, kHeightmapSide));
		terrain->SetHeightmapBpp(16);
		terrain->SetSize(Vector3(24.f, 6.f, 24.f));
		terrain->SetSubdivisionThreshold(1);
		terrain->SetMinPrecision(0.01f);
		terrain->SetMaxRecursion(max_recursion);
		terrain->SetWireframe(wireframe);
		terrain->SetHeightmap("terrain/hills.raw");
		terrain->SetSurfaceShader("terrain/ground.isl");
		AddNode("terrain", Matrix4::Identity, {terrain});

		// The levels of the leaves the last frame's tree drew, read where the frame has set the
		// camera's view up.
		const auto hook =
			render_system->renderables_drawn_signal.Connect([&](qn::RenderSystem &rs) { NoteLeafLevels(rs); });
		for (int frame = 0; frame < 500 && !Loaded(); ++frame)
			RunFrames(1);
		EXPECT_TRUE(Loaded());
		RunFrames(2);
		render_system->renderables_drawn_signal.Disconnect(hook);
		return Capture();
	}

	bool Loaded() const {
		const auto &renderable = terrain->GetTerrainRenderable();
		return renderable->surface_shader && renderable->surface_shader->IsDone() && renderable->heightmap_texture &&
			renderable->heightmap_texture->IsDone() && !renderable->IsLoading();
	}

	void NoteLeafLevels(qn::RenderSystem &rs) {
		leaf_levels.clear();
		stitched_sides = 0;
		qn::TerrainPrimitive primitive(terrain->GetTerrainRenderable().get());
		const qn::Renderer &renderer = *rs.renderer;
		const Matrix4 model_view = renderer.inverse_view_matrix; // the terrain's node sits at the origin
		const int root = primitive.BuildPatchTree(primitive.renderable->bounds, 0, model_view,
			renderer.projection_matrix, rs.renderer->GetViewport());
		std::function<void(int, int, int)> walk = [&](int record, int position, int depth) {
			const qn::TerrainPrimitive::PatchRecord &r = primitive.records[size_t(record)];
			if (r.state == 2)
				return;
			primitive.path[depth] = {uint8_t(position), uint16_t(record)};
			if (r.state == 0) {
				for (int child = 0; child < 4; ++child)
					walk(r.children[child], child, depth + 1);
				return;
			}
			++leaf_levels[depth];
			for (int side = 0; side < 4; ++side)
				stitched_sides += primitive.GetNeighbourLevelDifference(side, depth) > 0;
		};
		walk(root, 0, 0);
	}

	void Check(const qn::Picture &picture, bool wireframe) {
		EXPECT_GE(leaf_levels.size(), 2u) << "patches of one level only";
		EXPECT_GT(stitched_sides, 0) << "no patch met a coarser neighbour";
		if (wireframe)
			return;
		// Seen from above, each column shows background down to the ground's silhouette and
		// ground below it: background under ground is a crack between patches.
		const uint8_t bg[3] = {uint8_t(kBackground.r * 255.f + 0.5f), uint8_t(kBackground.g * 255.f + 0.5f),
			uint8_t(kBackground.b * 255.f + 0.5f)};
		const auto is_background = [&](int x, int y) {
			const uint8_t *p = picture.GetPixelAddress(x, y);
			return std::abs(p[0] - bg[0]) <= 2 && std::abs(p[1] - bg[1]) <= 2 && std::abs(p[2] - bg[2]) <= 2;
		};
		int cracks = 0;
		for (int x = 0; x < kFrameSize; ++x) {
			bool ground = false;
			for (int y = 0; y < kFrameSize; ++y) {
				const bool background = is_background(x, y);
				cracks += ground && background;
				ground = ground || !background;
			}
		}
		EXPECT_FALSE(is_background(kFrameSize / 2, kFrameSize - 1)) << "the ground fills the bottom";
		EXPECT_EQ(cracks, 0);
	}

	std::shared_ptr<qn::Terrain> terrain;
	std::map<int, int> leaf_levels; // depth -> leaves
	int stitched_sides = 0;
};

struct TerrainCase {
	const char *name;
	bool wireframe;
	Vector3 eye, target;
	int max_recursion;
};

// The solid hills from above the near edge; the lines from low over the near edge with fewer
// levels, so that the nearest patches' cells are a few pixels wide.
const TerrainCase kCases[] = {
	{"hills_solid", false, Vector3(-1.f, 5.5f, -11.f), Vector3(0.f, 0.f, 4.f), 4},
	{"hills_wireframe", true, Vector3(-1.f, 3.5f, -11.8f), Vector3(-1.f, 2.9f, -8.f), 3},
};

void PrintTo(const TerrainCase &c, std::ostream *out) { *out << c.name; }

std::string CaseName(const testing::TestParamInfo<TerrainCase> &info) { return info.param.name; }

// The case's hills drawn, checked and compared with the case's reference.
class TerrainRenderCase : public TerrainRender, public testing::WithParamInterface<TerrainCase> {
protected:
	qn::Picture DrawCase() {
		const TerrainCase &c = GetParam();
		return DrawHills(c.wireframe, c.eye, c.target, c.max_recursion);
	}
	qn::Picture DrawAndCompare() {
		const qn::Picture picture = DrawCase();
		Check(picture, GetParam().wireframe);
		EXPECT_TRUE(MatchesGolden(picture, GetParam().name, kGoldenMax, kGoldenMean, "terrain"));
		return picture;
	}
};

class TerrainRenderGolden : public TerrainRenderCase {};

class TerrainRenderGoldenThreads : public qn_test::WithTaskWorkers<TerrainRenderCase> {};

TEST_P(TerrainRenderGolden, DrawsItsReference) {
	if (!backend)
		return;
	DrawAndCompare();
}

// Drawn on worker 0 while the reload's uploads run there too, the frame gives the reference and
// the very pixels of the same scene drawn with every task inline.
TEST_P(TerrainRenderGoldenThreads, DrawsItsReference) {
	if (!backend)
		return;
	const qn::Picture threaded = DrawAndCompare();
	ExpectSameDrawnInline(threaded, [&] { return DrawCase(); });
}

INSTANTIATE_TEST_SUITE_P(Terrains, TerrainRenderGolden, testing::ValuesIn(kCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Terrains, TerrainRenderGoldenThreads, testing::ValuesIn(kCases), CaseName);

} // namespace
