// Simple graphic drawing on real GL (Mesa llvmpipe) over scenes drawn by their own frame cycle: a
// 2D scene overlay in pixels from the viewport's bottom-left corner, a 3D one in world units
// under the camera, and the 2D and 3D drawers of the simplified API object over an empty frame.
// Each is drawn with every task inline (OverlayGolden) and with task workers, the frame then
// drawn on worker 0 (OverlayGoldenThreads); both must give the reference under
// tests/data/overlay/, and with workers the same frame drawn again inline the very same pixels.
//
// To draw the references again after an intended change: QN_UPDATE_GOLDEN=1
// test_plugins_gles_backend --gtest_filter='Overlays/OverlayGolden.*', then look at every PNG
// (scripts/update_gles_golden build overlay).

#include "tests/support/scene_gl_fixture.h"

#include "debug_ui/plus.h"
#include "engine/render/simple_graphic_engine.h"
#include "scene/graph/scene_overlay.h"

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

using qn::Color;
using qn::Matrix4;
using qn::Vector3;
using qn::Vector4;
using qn_test::kGoldenMax;
using qn_test::kGoldenMean;
using qn_test::MatchesGolden;

const Color kWhite(1.f, 1.f, 1.f, 1.f);
const Color kBlue(0.f, 0.f, 1.f, 1.f);
const Color kHalfRed(1.f, 0.f, 0.f, 0.5f);
const Color kGreen(0.f, 1.f, 0.f, 1.f);
const Color kRed(1.f, 0.f, 0.f, 1.f);
const Color kYellow(1.f, 1.f, 0.f, 1.f);

// An axis-aligned quad in the z = 0 plane, corners from the bottom-left clockwise as seen with y
// up (which the engine's front faces are).
void FlatQuad(qn::SimpleGraphicSceneOverlay &overlay, float x0, float y0, float x1, float y1,
	const std::shared_ptr<qn::Texture> &texture, const Color &colour) {
	overlay.Quad(Vector3(x0, y0, 0.f), Vector3(x0, y1, 0.f), Vector3(x1, y1, 0.f), Vector3(x1, y0, 0.f),
		Vector4(0.f, 0.f, 1.f, 1.f), texture, colour, colour, colour, colour);
}

class OverlayRender : public qn_test::SceneGlTest {
protected:
	using Draw = qn::Picture (OverlayRender::*)();

	void TearDown() override {
		if (backend)
			OnRenderThread([&] { checker.reset(); });
		SceneGlTest::TearDown();
	}

	// A 4 x 4 texture of white and black texels in a checker.
	std::shared_ptr<qn::Texture> Checker() {
		if (!checker)
			OnRenderThread([&] {
				std::vector<uint8_t> rgba;
				for (int y = 0; y < 4; ++y)
					for (int x = 0; x < 4; ++x) {
						const uint8_t v = (x + y) % 2 ? 0 : 255;
						rgba.insert(rgba.end(), {v, v, v, 255});
					}
				checker = MakeTexture("checker", 4, 4, rgba);
			});
		return checker;
	}

	// The box on the plane under one linear light.
	void AddLitScene() {
		AddEnvironment(Color(0.1f, 0.1f, 0.2f, 1.f), Color(0.15f, 0.15f, 0.15f, 1.f));
		AddDefaultCamera();
		AddBoxOnPlane();
		AddLight("sun", qn::Light::Linear, LookingAt(Vector3(-2.f, 6.f, -3.f), Vector3(0.f, 0.f, 0.f)),
			Color(0.9f, 0.9f, 0.8f, 1.f), 0.f);
	}

	// The overlay's primitives are queued between frames: they are drawn over the next one.
	std::shared_ptr<qn::SimpleGraphicSceneOverlay> AddOverlay(bool is_2d) {
		auto overlay = std::make_shared<qn::SimpleGraphicSceneOverlay>(is_2d);
		scene->AddSceneComponent(overlay);
		return overlay;
	}

	static bool Near(const uint8_t *p, int r, int g, int b, int tolerance = 8) {
		return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
	}
	// Whether a pixel of about that colour is anywhere in the picture.
	static bool Has(const qn::Picture &picture, int r, int g, int b) {
		for (int y = 0; y < kSize; ++y)
			for (int x = 0; x < kSize; ++x)
				if (Near(picture.GetPixelAddress(x, y), r, g, b))
					return true;
		return false;
	}
	// The pixel at (x, y) counted from the bottom-left corner, as 2D overlays place things.
	static const uint8_t *FromBottom(const qn::Picture &picture, int x, int y) {
		return picture.GetPixelAddress(x, kSize - 1 - y);
	}

	// With workers the core programs compile on the render thread after the render system was
	// made; immediate drawing skips its draws until they are ready.
	void WaitForImmediatePrograms() {
		const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		for (uint32_t index : {qn::CoreShaderSingleColor, qn::CoreShaderSingleTextureColor}) {
			const std::shared_ptr<qn::GpuShader> program = render_system->core_shaders[index];
			ASSERT_TRUE(program);
			while (!program->IsDone() && std::chrono::steady_clock::now() < give_up)
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			EXPECT_TRUE(program->IsReady()) << index;
		}
	}

	std::shared_ptr<qn::Texture> checker;

public:
	// A 2D overlay over the lit scene: a white line from (0, 0) to (100, 100) starting at the
	// bottom-left corner, an opaque blue square with a half-transparent red one over its right
	// part and an additive green one over its lower edge, a textured checker and a line of text.
	qn::Picture Overlay2D() {
		AddLitScene();
		auto overlay = AddOverlay(true);
		RunFrames(1);
		WaitForImmediatePrograms();
		// Flat shapes at one depth: each is drawn over the ones before it and over the scene.
		overlay->SetDepthTest(false);
		overlay->Line(Vector3(0.f, 0.f, 0.f), Vector3(100.f, 100.f, 0.f), kWhite, kWhite);
		FlatQuad(*overlay, 2.f, 40.f, 22.f, 60.f, nullptr, kBlue);
		overlay->SetBlendMode(1);
		FlatQuad(*overlay, 12.f, 46.f, 30.f, 56.f, nullptr, kHalfRed);
		overlay->SetBlendMode(2);
		FlatQuad(*overlay, 4.f, 34.f, 10.f, 44.f, nullptr, kGreen);
		overlay->SetBlendMode(0);
		FlatQuad(*overlay, 40.f, 4.f, 60.f, 24.f, Checker(), kWhite);
		// Glyphs are alpha over their quads.
		overlay->SetBlendMode(1);
		overlay->Text(22.f, 28.f, 0.f, "Quenor", kYellow, render_system->default_font, 1.f);
		RunFrames(1);
		const qn::Picture picture = Capture();

		// The line starts at the corner and climbs to the right, one pixel a column.
		for (int x : {1, 8, 50})
			EXPECT_TRUE(Near(FromBottom(picture, x, x), 255, 255, 255, 40)) << "line at " << x;
		EXPECT_TRUE(Near(FromBottom(picture, 6, 50), 0, 0, 255)) << "opaque blue";
		EXPECT_TRUE(Near(FromBottom(picture, 18, 50), 128, 0, 128, 12)) << "half red over blue";
		EXPECT_TRUE(Near(FromBottom(picture, 7, 42), 0, 255, 255)) << "green added to blue";
		// The checker's texels are 5 x 5 pixels: two neighbours apart by one texel differ.
		const uint8_t *a = FromBottom(picture, 42, 6);
		const uint8_t *b = FromBottom(picture, 47, 6);
		EXPECT_GT(std::abs(int(a[0]) - int(b[0])), 200) << "checker texels";
		EXPECT_TRUE(Has(picture, 255, 255, 0)) << "text";
		// The overlay's primitives were dropped with the frame: the next one shows the scene only.
		RunFrames(1);
		EXPECT_FALSE(Has(Capture(), 255, 255, 0)) << "drawn over one frame only";
		return picture;
	}

	// A 3D overlay over the lit scene in world units: red, green and blue axes at (1.5, 0.05, -1.5),
	// a yellow triangle standing on the plane to the left, and a second box drawn as a geometry.
	qn::Picture Overlay3D() {
		AddLitScene();
		auto overlay = AddOverlay(false);
		RunFrames(1);
		WaitForImmediatePrograms();
		const Vector3 o(1.5f, 0.05f, -1.5f);
		overlay->Line(o, o + Vector3(1.f, 0.f, 0.f), kRed, kRed);
		overlay->Line(o, o + Vector3(0.f, 1.f, 0.f), kGreen, kGreen);
		overlay->Line(o, o + Vector3(0.f, 0.f, 1.f), kBlue, kBlue);
		overlay->SetCullingMode(2);
		overlay->Triangle(Vector3(-2.5f, 0.f, -1.f), Vector3(-1.5f, 0.f, -1.f), Vector3(-2.f, 1.2f, -1.f), kYellow,
			kYellow, kYellow);
		overlay->SetCullingMode(1);
		overlay->Geometry(Vector3(-2.f, 0.4f, 1.5f), Vector3(0.f, 0.7f, 0.f), Vector3(0.5f, 0.5f, 0.5f), Box());
		RunFrames(1);
		const qn::Picture picture = Capture();
		EXPECT_TRUE(Has(picture, 255, 0, 0)) << "x axis";
		EXPECT_TRUE(Has(picture, 0, 255, 0)) << "y axis";
		EXPECT_TRUE(Has(picture, 0, 0, 255)) << "z axis";
		EXPECT_TRUE(Has(picture, 255, 255, 0)) << "triangle";
		RunFrames(1);
		const qn::Picture without = Capture();
		EXPECT_GT(qn_test::ChannelDifference(picture, without).max, 100) << "the overlay is gone the frame after";
		return picture;
	}

	// The simplified API object's two drawers over a frame of nothing but the background: the 3D
	// drawer's lines and triangle under the camera, then the 2D drawer's square and line in
	// pixels, drawn after the renderables as a host would.
	qn::Picture PlusDrawersOverAnEmptyFrame() {
		AddEnvironment(Color(0.f, 0.f, 0.f, 1.f), Color(0.f, 0.f, 0.f, 1.f));
		AddDefaultCamera();
		qn::Plus plus;
		qn::SimpleGraphicEngine &flat = plus.Get2DEngine();
		qn::SimpleGraphicEngine &world = plus.Get3DEngine();
		world.Line(Vector3(-2.f, 0.f, 0.f), Vector3(2.f, 0.f, 0.f), kRed, kRed);
		world.Line(Vector3(0.f, 0.f, -2.f), Vector3(0.f, 0.f, 2.f), kBlue, kBlue);
		world.SetCullingMode(2);
		world.Triangle(Vector3(-1.f, 0.f, 1.f), Vector3(1.f, 0.f, 1.f), Vector3(0.f, 1.5f, 1.f), kYellow, kYellow,
			kYellow);
		flat.Quad(Vector3(2.f, 2.f, 0.f), Vector3(2.f, 14.f, 0.f), Vector3(14.f, 14.f, 0.f), Vector3(14.f, 2.f, 0.f),
			Vector4(0.f, 0.f, 1.f, 1.f), nullptr, kGreen, kGreen, kGreen, kGreen);
		flat.Line(Vector3(0.f, 63.5f, 0.f), Vector3(64.f, 63.5f, 0.f), kWhite, kWhite);
		// The camera lands at the first frame's commit.
		RunFrames(1);
		WaitForImmediatePrograms();
		const qn::ConnectionId drawn = render_system->renderables_drawn_signal.Connect([&](qn::RenderSystem &rs) {
			world.Draw(rs);
			const qn::Matrix44 projection = rs.renderer->projection_matrix;
			rs.renderer->Set2DMatrices(true);
			flat.Draw(rs);
			rs.renderer->SetProjectionMatrix(projection);
		});
		RunFrames(1);
		render_system->renderables_drawn_signal.Disconnect(drawn);
		const qn::Picture picture = Capture();
		EXPECT_TRUE(Near(FromBottom(picture, 8, 8), 0, 255, 0)) << "2D square in pixels";
		EXPECT_TRUE(Near(FromBottom(picture, 32, 63), 255, 255, 255, 40)) << "2D line along the top row";
		EXPECT_TRUE(Has(picture, 255, 0, 0)) << "3D x line";
		EXPECT_TRUE(Has(picture, 0, 0, 255)) << "3D z line";
		EXPECT_TRUE(Has(picture, 255, 255, 0)) << "3D triangle";
		// Drawing does not consume them.
		EXPECT_EQ(world.GetBatchCount(), 2u);
		EXPECT_EQ(flat.GetBatchCount(), 2u);
		return picture;
	}
};

struct OverlayCase {
	const char *name;
	qn::Picture (OverlayRender::*draw)();
};

const OverlayCase kOverlays[] = {
	{"overlay_2d", &OverlayRender::Overlay2D},
	{"overlay_3d", &OverlayRender::Overlay3D},
	{"plus_drawers", &OverlayRender::PlusDrawersOverAnEmptyFrame},
};

void PrintTo(const OverlayCase &c, std::ostream *out) { *out << c.name; }

std::string CaseName(const testing::TestParamInfo<OverlayCase> &info) { return info.param.name; }

class OverlayGolden : public OverlayRender, public testing::WithParamInterface<OverlayCase> {};

class OverlayGoldenThreads : public qn_test::WithTaskWorkers<OverlayGolden> {};

TEST_P(OverlayGolden, DrawsItsReference) {
	if (!backend)
		return;
	const qn::Picture picture = (this->*GetParam().draw)();
	EXPECT_TRUE(MatchesGolden(picture, GetParam().name, kGoldenMax, kGoldenMean, "overlay"));
}

TEST_P(OverlayGoldenThreads, DrawsItsReference) {
	if (!backend)
		return;
	const qn::Picture threaded = (this->*GetParam().draw)();
	EXPECT_TRUE(MatchesGolden(threaded, GetParam().name, kGoldenMax, kGoldenMean, "overlay"));
	ExpectSameDrawnInline(threaded, [&] { return (this->*GetParam().draw)(); });
}

INSTANTIATE_TEST_SUITE_P(Overlays, OverlayGolden, testing::ValuesIn(kOverlays), CaseName);
INSTANTIATE_TEST_SUITE_P(Overlays, OverlayGoldenThreads, testing::ValuesIn(kOverlays), CaseName);

} // namespace
