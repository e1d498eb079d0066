// Whole deferred frames on real GL (Mesa llvmpipe): begin, lit renderables through the G-buffer,
// resolve, end, onto the output surface. The box on the plane is drawn forward and deferred
// with the same lights and compared, then with a transparent pane drawn forward over the
// deferred frame, then with fog. References under tests/data/lighting/.

#include "tests/support/lit_scene.h"

namespace {

using qn::Vector3;
using qn_test::kGoldenMax;
using qn_test::kGoldenMean;
using qn_test::MatchesGolden;

// A pale blue pane, half see-through, lit like any surface.
const char *const kGlassSurface = R"(
surface { blend: alpha }
variant {
	pixel {
		source %{
			%diffuse% = vec3(0.3, 0.5, 0.9);
			%specular% = vec3(0.2, 0.2, 0.2);
			%opacity% = 0.5;
		%}
	}
}
)";

class DeferredFrame : public qn_test::LitSceneTest {
protected:
	// The surfaces the test made are not in the render system's cache: they get the programs of
	// the new technique here.
	void UseTechnique(int32_t technique) {
		render_system->SetRenderTechnique(technique, false);
		material->surface_shader->RebuildPrograms(*render_system);
		for (const auto &m : extra_materials)
			m->surface_shader->RebuildPrograms(*render_system);
	}
	qn::Picture DrawWith(int32_t technique) {
		UseTechnique(technique);
		DrawFrame();
		return Capture();
	}

	// A 1.6 x 1.6 pane standing upright in front of the box, facing the camera.
	void AddPane() {
		auto glass = Material("glass.isl", kGlassSurface);
		extra_materials.push_back(glass);
		qn::Geometry g = qn_test::LitPlaneGeometry(0.8f);
		g.name = "pane.geo";
		auto geometry = Upload(g, glass);
		// The plane faces +y; turned about x it faces the camera (-z).
		qn::Matrix4 world = qn::Matrix4::FromEuler(Vector3(-1.5707964f, 0.f, 0.f), qn::RotationOrder::YXZ);
		world.SetTranslation(Vector3(0.6f, 0.9f, -1.4f));
		renderables.push_back(std::make_shared<qn_test::GeometryRenderable>(geometry, world));
	}

	std::vector<std::shared_ptr<qn::RenderMaterial>> extra_materials;
};

// No light: the deferred ambient pass gives what the forward constant pass gives.
TEST_F(DeferredFrame, AmbientOnlyEqualsTheForwardConstantPass) {
	if (!backend)
		return;
	const qn::Picture forward = DrawWith(qn::TechniqueForward);
	const qn::Picture deferred = DrawWith(qn::TechniqueDeferred);
	const qn_test::PictureDifference d = qn_test::ChannelDifference(forward, deferred);
	EXPECT_LE(d.max, kGoldenMax);
	EXPECT_LE(d.mean, kGoldenMean);
	EXPECT_TRUE(MatchesGolden(deferred, "deferred_frame_ambient", kGoldenMax, kGoldenMean, "lighting"));
}

// One point light, its volume seen from outside and, with a larger range, from inside; without
// range it covers the whole screen.
TEST_F(DeferredFrame, PointLightFrameMatchesForwardOutsideInsideAndWithoutRange) {
	if (!backend)
		return;
	auto light = AddPointLight(Vector3(-1.2f, 1.8f, -1.2f), qn::Color(1.f, 0.9f, 0.8f, 1.f), 3.f);
	light->clip_distance = 20.f; // no fading with the camera's distance
	const char *const names[] = {"deferred_frame_point_outside", "deferred_frame_point_inside",
		"deferred_frame_point_unlimited"};
	const float ranges[] = {3.f, 12.f, 0.f};
	for (int i = 0; i < 3; ++i) {
		const float range = ranges[i];
		SCOPED_TRACE(range);
		light->range = range;
		const qn::Picture forward = DrawWith(qn::TechniqueForward);
		const qn::Picture deferred = DrawWith(qn::TechniqueDeferred);
		const qn_test::PictureDifference d = qn_test::ChannelDifference(forward, deferred);
		EXPECT_LE(d.max, kGoldenMax);
		EXPECT_LE(d.mean, kGoldenMean);
		EXPECT_TRUE(MatchesGolden(deferred, names[i], kGoldenMax, kGoldenMean, "lighting"));
	}
}

// A blended pane is drawn forward over the deferred frame, lit by the same light.
TEST_F(DeferredFrame, TransparentPaneIsDrawnForwardOverTheDeferredFrame) {
	if (!backend)
		return;
	auto light = AddPointLight(Vector3(-1.2f, 1.8f, -1.2f), qn::Color(1.f, 0.9f, 0.8f, 1.f), 8.f);
	light->clip_distance = 20.f;
	const qn::Picture without = DrawWith(qn::TechniqueDeferred);
	AddPane();
	const qn::Picture forward = DrawWith(qn::TechniqueForward);
	const qn::Picture deferred = DrawWith(qn::TechniqueDeferred);
	const qn_test::PictureDifference d = qn_test::ChannelDifference(forward, deferred);
	EXPECT_LE(d.max, kGoldenMax);
	EXPECT_LE(d.mean, kGoldenMean);
	// The pane covers the middle of the picture and tints it blue.
	const uint8_t *before = without.GetPixelAddress(kSize / 2 + 6, kSize / 2 + 4);
	const uint8_t *after = deferred.GetPixelAddress(kSize / 2 + 6, kSize / 2 + 4);
	EXPECT_GT(int(after[2]) - int(after[0]), int(before[2]) - int(before[0]) + 10);
	EXPECT_TRUE(MatchesGolden(deferred, "deferred_frame_transparent", kGoldenMax, kGoldenMean, "lighting"));
}

// Shadowed lights read the same shadow maps through the G-buffer as the forward passes do: a
// spot light's shadow and a point light's shadow across its cube faces land on the same pixels.
TEST_F(DeferredFrame, ShadowedSpotAndPointLightsMatchForward) {
	if (!backend)
		return;
	render_system->CreateShadowMaps(512);
	struct Case {
		const char *name;
		bool spot;
	};
	for (const Case &c : {Case{"deferred_frame_spot_shadow", true}, Case{"deferred_frame_point_shadow", false}}) {
		SCOPED_TRACE(c.name);
		light_system = std::make_shared<qn::LightSystem>();
		std::shared_ptr<qn::Light> light =
			c.spot ? AddSpotLight(Vector3(-2.5f, 4.f, -1.5f), Vector3(0.f, 0.f, 0.f), qn::Color(1.f, 0.9f, 0.8f, 1.f), 12.f)
				   : AddPointLight(Vector3(-1.8f, 2.4f, -1.6f), qn::Color(1.f, 0.9f, 0.8f, 1.f), 9.f);
		light->clip_distance = 20.f;
		light->shadow = qn::Light::ShadowMap;
		const qn::Picture forward = DrawWith(qn::TechniqueForward);
		const qn::Picture deferred = DrawWith(qn::TechniqueDeferred);
		const qn_test::PictureDifference d = qn_test::ChannelDifference(forward, deferred);
		EXPECT_LE(d.max, kGoldenMax);
		EXPECT_LE(d.mean, kGoldenMean);
		EXPECT_TRUE(MatchesGolden(deferred, c.name, kGoldenMax, kGoldenMean, "lighting"));
	}
}

// Fog from 4 to 9 units: the far part of the plane fades to the fog colour, the background
// (no geometry) stays the clear colour, and no fog is drawn with a fog near of 0.
TEST_F(DeferredFrame, FogFadesTheSceneByDepth) {
	if (!backend)
		return;
	AddPointLight(Vector3(-1.2f, 1.8f, -1.2f), qn::Color(1.f, 0.9f, 0.8f, 1.f), 0.f);
	render_system->fog_color = qn::Color(0.8f, 0.8f, 0.8f, 1.f);
	render_system->fog_far = 9.f;
	const qn::Picture clear = DrawWith(qn::TechniqueDeferred);
	render_system->fog_near = 4.f;
	const qn::Picture fogged = DrawWith(qn::TechniqueDeferred);
	// The top row shows the sky: untouched. The far edge of the plane is greyer with fog.
	EXPECT_EQ(std::memcmp(clear.GetPixelAddress(0, 0), fogged.GetPixelAddress(0, 0), 4), 0);
	int far_row = -1;
	for (int y = 0; y < kSize && far_row < 0; ++y)
		if (std::memcmp(clear.GetPixelAddress(kSize / 2, y), clear.GetPixelAddress(kSize / 2, 0), 3) != 0)
			far_row = y;
	ASSERT_GE(far_row, 0);
	const uint8_t *far_clear = clear.GetPixelAddress(kSize / 2, far_row + 1);
	const uint8_t *far_fogged = fogged.GetPixelAddress(kSize / 2, far_row + 1);
	EXPECT_GT(far_fogged[2], far_clear[2] + 40);
	EXPECT_TRUE(MatchesGolden(fogged, "deferred_frame_fog", kGoldenMax, kGoldenMean, "lighting"));
}

} // namespace
