// The box on the plane lit forward on real GL: by each light model, with the shadows of a spot
// light, of a point light across two cube faces and of a linear light's cascades, and with a
// spot light's projected texture. Reference pictures are under tests/data/lighting/.

#include "tests/support/lit_scene.h"

#include <cmath>

namespace {

using qn::Vector3;
using qn_test::kGoldenMax;
using qn_test::kGoldenMean;
using qn_test::MatchesGolden;

const qn::Color kWhite(1.f, 1.f, 1.f, 1.f);

class ForwardLighting : public qn_test::LitSceneTest {
protected:
	qn::Picture Draw() {
		DrawFrame();
		return Capture();
	}
	// The frame pixel where a world point shows (top row first).
	const uint8_t *At(const qn::Picture &picture, const Vector3 &world) {
		const qn::Vector4 clip = qn::Vector4(world.x, world.y, world.z, 1.f) * (projection * camera.InverseOrthogonal());
		const float x = (clip.x / clip.w * 0.5f + 0.5f) * float(kSize);
		const float y = (1.f - (clip.y / clip.w * 0.5f + 0.5f)) * float(kSize);
		EXPECT_TRUE(x >= 0.f && x < float(kSize) && y >= 0.f && y < float(kSize)) << world.x << " " << world.z;
		return picture.GetPixelAddress(uint16_t(std::clamp(x, 0.f, kSize - 1.f)), uint16_t(std::clamp(y, 0.f, kSize - 1.f)));
	}
	static int Brightness(const uint8_t *p) { return int(p[0]) + int(p[1]) + int(p[2]); }
};

// Each light adds to the ambient base: the box's top and the plane beside it come out brighter
// than with ambient light alone.
TEST_F(ForwardLighting, PointSpotAndLinearLightsLightTheBox) {
	if (!backend)
		return;
	const qn::Picture ambient = Draw();
	const struct {
		const char *name;
		qn::Light::Model model;
	} cases[] = {{"forward_point", qn::Light::Point}, {"forward_spot", qn::Light::Spot}, {"forward_linear", qn::Light::Linear}};
	for (const auto &c : cases) {
		light_system = std::make_shared<qn::LightSystem>();
		switch (c.model) {
		case qn::Light::Point:
			AddPointLight(Vector3(1.5f, 2.5f, -1.5f), kWhite, 8.f);
			break;
		case qn::Light::Spot:
			AddSpotLight(Vector3(0.f, 4.f, -2.f), Vector3(0.f, 0.f, 0.f), kWhite, 10.f);
			break;
		default:
			AddLinearLight(Vector3(1.f, 3.f, -2.f), Vector3(0.f, 0.f, 0.f), kWhite);
			break;
		}
		const qn::Picture lit = Draw();
		EXPECT_GT(Brightness(At(lit, Vector3(0.f, 1.5f, 0.f))), Brightness(At(ambient, Vector3(0.f, 1.5f, 0.f))) + 60)
			<< c.name;
		EXPECT_GT(Brightness(At(lit, Vector3(-1.5f, 0.f, -1.f))), Brightness(At(ambient, Vector3(-1.5f, 0.f, -1.f))) + 30)
			<< c.name;
		EXPECT_TRUE(MatchesGolden(lit, c.name, kGoldenMax, kGoldenMean, "lighting"));
	}
}

// A spot light low on the left: the box shades the plane on its right, and only there.
TEST_F(ForwardLighting, SpotLightShadowFallsBehindTheBox) {
	if (!backend)
		return;
	auto light = AddSpotLight(Vector3(-3.f, 3.f, 0.f), Vector3(0.f, 0.f, 0.f), kWhite, 12.f);
	light->cone_angle = 0.7f;
	const qn::Picture unshadowed = Draw();
	light->shadow = qn::Light::ShadowMap;
	const qn::Picture shadowed = Draw();
	const Vector3 behind(2.f, 0.f, 0.f), beside(-1.8f, 0.f, -0.5f);
	EXPECT_LT(Brightness(At(shadowed, behind)), Brightness(At(unshadowed, behind)) - 60);
	EXPECT_NEAR(Brightness(At(shadowed, beside)), Brightness(At(unshadowed, beside)), 12);
	EXPECT_TRUE(MatchesGolden(shadowed, "forward_spot_shadow", kGoldenMax, kGoldenMean, "lighting"));
}

// A point light up and to the left of the box: its shadow on the plane starts in the face that
// looks down (-y) and ends in the one that looks right (+x); both halves are dark, the plane
// beyond them is lit.
TEST_F(ForwardLighting, PointLightShadowCrossesACubeFaceSeam) {
	if (!backend)
		return;
	auto light = AddPointLight(Vector3(-1.f, 3.f, 0.f), kWhite, 12.f);
	const qn::Picture unshadowed = Draw();
	light->shadow = qn::Light::ShadowMap;
	const qn::Picture shadowed = Draw();
	for (const Vector3 &dark : {Vector3(1.2f, 0.f, 0.f), Vector3(2.3f, 0.f, 0.f)})
		EXPECT_LT(Brightness(At(shadowed, dark)), Brightness(At(unshadowed, dark)) - 40) << dark.x;
	for (const Vector3 &lit : {Vector3(3.3f, 0.f, 0.f), Vector3(-2.f, 0.f, 0.f)})
		EXPECT_NEAR(Brightness(At(shadowed, lit)), Brightness(At(unshadowed, lit)), 12) << lit.x;
	EXPECT_TRUE(MatchesGolden(shadowed, "forward_point_shadow_seam", kGoldenMax, kGoldenMean, "lighting"));
}

// A linear light with four cascades over the first 12 units: the box's shadow in front of the
// camera falls in the near cascades.
TEST_F(ForwardLighting, LinearLightCascadesShadowThePlane) {
	if (!backend)
		return;
	auto light = AddLinearLight(Vector3(-2.f, 3.f, 0.f), Vector3(0.f, 0.f, 0.f), kWhite);
	light->shadow_range = 12.f;
	const qn::Picture unshadowed = Draw();
	light->shadow = qn::Light::ShadowMap;
	const qn::Picture shadowed = Draw();
	EXPECT_LT(Brightness(At(shadowed, Vector3(1.5f, 0.f, 0.f))), Brightness(At(unshadowed, Vector3(1.5f, 0.f, 0.f))) - 40);
	EXPECT_NEAR(Brightness(At(shadowed, Vector3(-2.f, 0.f, -1.f))), Brightness(At(unshadowed, Vector3(-2.f, 0.f, -1.f))), 12);
	EXPECT_TRUE(MatchesGolden(shadowed, "forward_linear_cascades", kGoldenMax, kGoldenMean, "lighting"));
}

// A spot light that projects a texture (red on its left half, green on its right) and draws
// no shadow map: the plane takes the texture's colours on either side of the light's axis.
TEST_F(ForwardLighting, SpotLightProjectsItsTextureWithoutShadowMap) {
	if (!backend)
		return;
	std::vector<uint8_t> rgba;
	for (int y = 0; y < 2; ++y)
		for (int x = 0; x < 2; ++x)
			rgba.insert(rgba.end(), {uint8_t(x == 0 ? 255 : 0), uint8_t(x == 0 ? 0 : 255), 0, 255});
	auto light = AddSpotLight(Vector3(0.f, 5.f, 0.f), Vector3(0.f, 0.f, 0.5f), kWhite, 12.f);
	light->cone_angle = 0.6f;
	light->projection_texture = MakeTexture("projected", 2, 2, rgba);
	const qn::Picture picture = Draw();
	const uint8_t *left = At(picture, Vector3(-2.5f, 0.f, 0.5f));
	const uint8_t *right = At(picture, Vector3(2.5f, 0.f, 0.5f));
	// One side red, the other green, whichever way the texture's u runs.
	EXPECT_GT(std::abs((int(left[0]) - int(left[1])) - (int(right[0]) - int(right[1]))), 80);
	EXPECT_TRUE(MatchesGolden(picture, "forward_spot_projection", kGoldenMax, kGoldenMean, "lighting"));
}

} // namespace
