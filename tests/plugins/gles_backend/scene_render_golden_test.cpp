// Whole scenes drawn on real GL (Mesa llvmpipe) by their own frame cycle: qn::NewScene over a
// render system, nodes with transforms, a camera, lights, objects and an environment, then
// UpdateAndCommitWaitAll. Every scene is drawn with every task inline (SceneRenderGolden) and
// with task workers started, the frame then drawn on worker 0 (SceneRenderGoldenThreads); both
// must give the reference picture under tests/data/scene/.

#include "tests/support/scene_gl_fixture.h"

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

namespace {

using qn::Color;
using qn::Matrix4;
using qn::Vector3;
using qn_test::kGoldenMax;
using qn_test::kGoldenMean;
using qn_test::MatchesGolden;

// Pixels of the 64 x 64 frame seen by the default camera.
constexpr int kBoxX = 32, kBoxY = 36;     // the box's front face
constexpr int kPlaneX = 32, kPlaneY = 58; // the plane in front of the box
constexpr int kSkyX = 32, kSkyY = 2;      // above the plane's far edge

int ChannelSum(const uint8_t *p) { return int(p[0]) + int(p[1]) + int(p[2]); }

// A colour as the 8-bit channels the frame holds.
int Byte(float v) { return int(v * 255.f + 0.5f); }

class SceneRender : public qn_test::SceneGlTest {
protected:
	// One scene of the table: builds its content, runs its frames, checks what it must show and
	// answers the picture compared with its reference.
	using Draw = qn::Picture (SceneRender::*)();

	void Run(const char *name, Draw draw) {
		if (!backend)
			return;
		const qn::Picture picture = (this->*draw)();
		if (HasFailure())
			return;
		EXPECT_TRUE(MatchesGolden(picture, name, kGoldenMax, kGoldenMean, "scene")) << workers << " workers";
	}

	// The environment most scenes are drawn in: a dark blue background and a grey ambient light.
	void AddDefaultEnvironment() { AddEnvironment(Color(0.1f, 0.1f, 0.2f, 1.f), Color(0.15f, 0.15f, 0.15f, 1.f)); }

public:
	// --- the scenes (public for the table) ---

	// The box on the plane under a spot light with a shadow map: the box's shadow falls behind
	// it, away from the light, onto the lit plane.
	qn::Picture SpotLightWithShadow() {
		AddDefaultEnvironment();
		AddDefaultCamera();
		AddBoxOnPlane();
		auto spot = AddLight("spot", qn::Light::Spot, LookingAt(Vector3(-2.5f, 4.f, -1.5f), Vector3(0.f, 0.f, 0.f)),
			Color(1.f, 0.9f, 0.8f, 1.f), 12.f);
		spot->SetShadow(qn::Light::ShadowMap);
		RunFrames(2);
		const qn::Picture picture = Capture();
		// Right of the box and behind it the plane lies in the box's shadow; left of the box in
		// front it is lit.
		const uint8_t *shadowed = picture.GetPixelAddress(kShadowX, kShadowY);
		const uint8_t *lit = picture.GetPixelAddress(kLitX, kLitY);
		EXPECT_GT(ChannelSum(lit), ChannelSum(shadowed) + 60);
		return picture;
	}
	static constexpr int kShadowX = 46, kShadowY = 24;
	static constexpr int kLitX = 14, kLitY = 40;

	// A warm point light left of the box and a blue linear light from the right: the box's left
	// face is warm, its right face blue.
	qn::Picture PointAndLinearLights() {
		AddDefaultEnvironment();
		AddDefaultCamera();
		AddBoxOnPlane();
		AddLight("point", qn::Light::Point, Matrix4::TranslationMatrix(Vector3(-1.8f, 1.2f, -1.6f)),
			Color(1.f, 0.6f, 0.2f, 1.f), 6.f);
		AddLight("linear", qn::Light::Linear, LookingAt(Vector3(3.f, 4.f, -1.f), Vector3(0.f, 0.f, 0.f)),
			Color(0.2f, 0.4f, 1.f, 1.f), 0.f);
		RunFrames(2);
		const qn::Picture picture = Capture();
		const uint8_t *warm = picture.GetPixelAddress(kPlaneX - 14, kPlaneY);
		EXPECT_GT(int(warm[0]), int(warm[2]) + 30) << "the point light's side is warm";
		const uint8_t *blue = picture.GetPixelAddress(kPlaneX + 20, kPlaneY - 20);
		EXPECT_GT(int(blue[2]), int(blue[0]) + 30) << "the linear light's side is blue";
		return picture;
	}

	// No light: the background colour where nothing is drawn, the box in the ambient light only,
	// and the far part of the plane faded to the fog colour.
	qn::Picture EnvironmentBackgroundAmbientAndFog() {
		auto environment = AddEnvironment(Color(0.3f, 0.5f, 0.8f, 1.f), Color(1.f, 0.9f, 0.8f, 1.f));
		environment->SetAmbientIntensity(0.5f);
		environment->SetFogColor(Color(0.9f, 0.9f, 0.9f, 1.f));
		environment->SetFogNear(6.5f);
		environment->SetFogFar(10.f);
		AddDefaultCamera();
		AddBoxOnPlane();
		RunFrames(2);
		const qn::Picture picture = Capture();
		const uint8_t *sky = picture.GetPixelAddress(kSkyX, kSkyY);
		EXPECT_NEAR(sky[0], Byte(0.3f), 1);
		EXPECT_NEAR(sky[1], Byte(0.5f), 1);
		EXPECT_NEAR(sky[2], Byte(0.8f), 1);
		// The default surface's diffuse 0.7 under ambient (1, 0.9, 0.8) x 0.5, nearer than the fog.
		const uint8_t *face = picture.GetPixelAddress(kBoxX, kBoxY);
		EXPECT_NEAR(face[0], Byte(0.35f), 3);
		EXPECT_NEAR(face[1], Byte(0.315f), 3);
		EXPECT_NEAR(face[2], Byte(0.28f), 3);
		// The far edge of the plane is much closer to the fog's grey than its near part.
		int far_row = -1;
		for (int y = 0; y < kSize && far_row < 0; ++y)
			if (std::memcmp(picture.GetPixelAddress(4, y), sky, 3) != 0)
				far_row = y;
		EXPECT_GE(far_row, 0);
		if (far_row >= 0) {
			const uint8_t *far = picture.GetPixelAddress(4, far_row + 1);
			const uint8_t *near = picture.GetPixelAddress(kPlaneX, kPlaneY);
			EXPECT_GT(ChannelSum(far), ChannelSum(near) + 150);
		}
		return picture;
	}

	// A field of 100 small static boxes over a wide area, filed into the tree, beside three
	// dynamic boxes of another size, under one linear light.
	qn::Picture StaticFieldBesideDynamicObjects() {
		AddDefaultEnvironment();
		AddCamera(Vector3(0.f, 6.f, -9.f), Vector3(0.f, 0.f, 0.f));
		AddObject("plane", plane, Matrix4::Identity);
		auto small = Upload(qn_test::LitBoxGeometry(0.2f), material);
		for (int i = 0; i < 100; ++i)
			AddObject("static" + std::to_string(i), small,
				Matrix4::TranslationMatrix(Vector3(float(i % 10) * 1.6f - 7.2f, 0.2f, float(i / 10) * 1.6f - 7.2f)), true);
		for (int i = 0; i < 3; ++i)
			AddObject("dynamic" + std::to_string(i), box,
				Matrix4::TranslationMatrix(Vector3(float(i) * 2.4f - 2.4f, kBoxHalf, 1.5f)));
		AddLight("sun", qn::Light::Linear, LookingAt(Vector3(-2.f, 6.f, -3.f), Vector3(0.f, 0.f, 0.f)),
			Color(0.9f, 0.9f, 0.8f, 1.f), 0.f);
		RunFrames(2);
		return Capture();
	}
};

struct SceneCase {
	const char *name;
	qn::Picture (SceneRender::*draw)();
};

const SceneCase kScenes[] = {
	{"spot_light_shadow", &SceneRender::SpotLightWithShadow},
	{"point_and_linear_lights", &SceneRender::PointAndLinearLights},
	{"environment_background_ambient_fog", &SceneRender::EnvironmentBackgroundAmbientAndFog},
	{"static_field_beside_dynamic", &SceneRender::StaticFieldBesideDynamicObjects},
};

void PrintTo(const SceneCase &c, std::ostream *out) { *out << c.name; }

std::string CaseName(const testing::TestParamInfo<SceneCase> &info) { return info.param.name; }

class SceneRenderGolden : public SceneRender, public testing::WithParamInterface<SceneCase> {};

class SceneRenderGoldenThreads : public SceneRender, public testing::WithParamInterface<SceneCase> {
protected:
	void SetUp() override {
		workers = 3;
		SceneRender::SetUp();
	}
};

TEST_P(SceneRenderGolden, DrawsItsReference) { Run(GetParam().name, GetParam().draw); }

TEST_P(SceneRenderGoldenThreads, DrawsItsReference) { Run(GetParam().name, GetParam().draw); }

INSTANTIATE_TEST_SUITE_P(Scenes, SceneRenderGolden, testing::ValuesIn(kScenes), CaseName);
INSTANTIATE_TEST_SUITE_P(Scenes, SceneRenderGoldenThreads, testing::ValuesIn(kScenes), CaseName);

} // namespace
