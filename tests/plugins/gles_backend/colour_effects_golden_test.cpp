// The colour and blur post-processes on real GL, applied to the frame of the lit box on its plane
// as the render system runs the effects of the camera's node. Reference pictures are under
// tests/data/post_process/ (scripts/update_gles_golden <build> post_process draws them again).

#include "codecs/stb_picture_codec.h"
#include "engine/renderer/texture.h"
#include "picture/picture_codec.h"
#include "scene/components/chromatic_dispersion_post_process.h"
#include "scene/components/hsl_post_process.h"
#include "scene/components/radial_blur_post_process.h"
#include "scene/components/sharpen_post_process.h"
#include "tests/support/lit_scene.h"

#include <algorithm>

namespace {

using qn::Vector3;
using qn_test::kGoldenMax;
using qn_test::kGoldenMean;
using qn_test::MatchesGolden;

using Effects = std::vector<std::shared_ptr<qn::Component>>;

class ColourEffectsPostProcessGolden : public qn_test::LitSceneTest {
protected:
	void SetUp() override {
		LitSceneTest::SetUp();
		if (!backend)
			return;
		// The radial blur's noise texture is a TGA of the core archive.
		saved_codecs = qn::g_picture_codecs;
		qn::g_picture_codecs = &codecs;
		qn::RegisterStbPictureCodec();
		AddSpotLight(Vector3(-2.f, 4.f, -2.f), Vector3(0.f, 0.f, 0.f), qn::Color(1.f, 0.85f, 0.6f, 1.f), 12.f);
	}
	void TearDown() override {
		LitSceneTest::TearDown();
		// Put back also when there was no list before: this fixture's own list dies with it.
		if (qn::g_picture_codecs == &codecs)
			qn::g_picture_codecs = saved_codecs;
	}

	// One frame with the effects of the camera's node applied after the resolve.
	qn::Picture Draw(const Effects &effects) {
		auto camera_node = std::make_shared<qn::Node>("camera");
		for (const auto &effect : effects)
			camera_node->AddComponent(effect);
		DrawFrameWith(camera_node->GetComponents());
		return Capture();
	}

	static int Saturation(const uint8_t *p) {
		return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
	}

	qn::PictureCodecList codecs;
	qn::PictureCodecList *saved_codecs = nullptr;
};

// Each effect against the plain frame: HSL with Hue 0.5 turns the warm light cold, dispersion
// with Width 3 splits red from blue at the box's edges, sharpen at 1.0 raises the contrast at
// edges and leaves flat areas alone.
TEST_F(ColourEffectsPostProcessGolden, EachEffectChangesTheLitFrameAsItsFilterSays) {
	if (!backend)
		return;
	const qn::Picture plain = Draw({});

	auto hsl = std::make_shared<qn::HSLPostProcess>();
	hsl->SetHue(0.5f);
	hsl->SetSaturation(1.f);
	const qn::Picture turned = Draw({hsl});
	// The lit plane in front of the box: warm (red above blue) in the frame, cold after a half turn.
	const uint8_t *before = plain.GetPixelAddress(40, 50), *after = turned.GetPixelAddress(40, 50);
	EXPECT_GT(before[0], before[2] + 20);
	EXPECT_GT(after[2], after[0] + 20);
	EXPECT_NEAR(Saturation(before), Saturation(after), 3);
	EXPECT_TRUE(MatchesGolden(turned, "hsl_hue_half", kGoldenMax, kGoldenMean, "post_process"));

	auto dispersion = std::make_shared<qn::ChromaticDispersionPostProcess>();
	dispersion->SetWidth(3.f);
	const qn::Picture split = Draw({dispersion});
	// Green stays where it was; red comes from three pixels to the left.
	for (uint16_t x = 8; x < 56; x += 8) {
		EXPECT_NEAR(split.GetPixelAddress(x, 40)[1], plain.GetPixelAddress(x, 40)[1], 1) << x;
		EXPECT_NEAR(split.GetPixelAddress(x, 40)[0], plain.GetPixelAddress(uint16_t(x - 3), 40)[0], 1) << x;
		EXPECT_NEAR(split.GetPixelAddress(x, 40)[2], plain.GetPixelAddress(uint16_t(x + 3), 40)[2], 1) << x;
	}
	EXPECT_TRUE(MatchesGolden(split, "chromatic_dispersion_width_3", kGoldenMax, kGoldenMean, "post_process"));

	auto sharpen = std::make_shared<qn::SharpenPostProcess>();
	sharpen->SetStrength(1.f);
	const qn::Picture sharp = Draw({sharpen});
	// The clear colour around the scene's top corners is flat: unchanged there.
	const uint8_t *corner = sharp.GetPixelAddress(2, 2), *plain_corner = plain.GetPixelAddress(2, 2);
	for (int c = 0; c < 3; ++c)
		EXPECT_NEAR(corner[c], plain_corner[c], 1) << c;
	EXPECT_GT(qn_test::ChannelDifference(sharp, plain).max, 20);
	EXPECT_TRUE(MatchesGolden(sharp, "sharpen_strength_1", kGoldenMax, kGoldenMean, "post_process"));

	// The zoom blur smears the box outwards from the middle of the frame, where it stays sharp.
	auto blur = std::make_shared<qn::RadialBlurPostProcess>();
	const qn::Picture zoomed = Draw({blur});
	EXPECT_GT(qn_test::ChannelDifference(zoomed, plain).max, 20);
	EXPECT_TRUE(MatchesGolden(zoomed, "radial_blur_lit", kGoldenMax, kGoldenMean, "post_process"));
}

// Over a flat colour the blur has nothing to smear: every pixel gets the 41 samples of the same
// colour, each weighted 0.025, so the frame comes out 1.025 times as bright.
TEST_F(ColourEffectsPostProcessGolden, RadialBlurOverAFlatColourSumsItsFortyOneSamples) {
	if (!backend)
		return;
	renderables.clear();
	render_system->clear_color = qn::Color(0.4f, 0.6f, 0.8f, 1.f);
	const qn::Picture plain = Draw({});
	auto blur = std::make_shared<qn::RadialBlurPostProcess>();
	blur->SetStrength(1.f);
	const qn::Picture blurred = Draw({blur});
	// The noise texture came from the core archive through the picture codec.
	const auto noise = backend->LoadTexture("@core/textures/noise.tga", true);
	ASSERT_TRUE(noise);
	EXPECT_TRUE(noise->IsReady());
	EXPECT_EQ(noise->GetWidth(), 128);
	for (uint16_t y = 0; y < 64; y += 9)
		for (uint16_t x = 0; x < 64; x += 9)
			for (int c = 0; c < 3; ++c)
				EXPECT_NEAR(blurred.GetPixelAddress(x, y)[c], std::min(255.f, plain.GetPixelAddress(x, y)[c] * 1.025f),
					1.f) << x << "," << y;
	EXPECT_TRUE(MatchesGolden(blurred, "radial_blur_flat", kGoldenMax, kGoldenMean, "post_process"));
}

// Two effects on one node apply in the node's order, the second reading what the first wrote: the
// dispersion splits the edges, then HSL turns the split colours too.
TEST_F(ColourEffectsPostProcessGolden, TwoEffectsOnOneCameraNodeChainInComponentOrder) {
	if (!backend)
		return;
	auto dispersion = std::make_shared<qn::ChromaticDispersionPostProcess>();
	dispersion->SetWidth(3.f);
	auto hsl = std::make_shared<qn::HSLPostProcess>();
	hsl->SetHue(0.5f);
	hsl->SetSaturation(1.f);
	// A declining effect between them is transparent.
	auto neutral = std::make_shared<qn::SharpenPostProcess>();
	neutral->SetStrength(0.f);
	const qn::Picture chained = Draw({dispersion, neutral, hsl});
	// Each effect alone gives another picture: both reached the frame.
	EXPECT_GT(qn_test::ChannelDifference(chained, Draw({dispersion})).max, 20);
	EXPECT_GT(qn_test::ChannelDifference(chained, Draw({hsl})).max, 10);
	EXPECT_TRUE(MatchesGolden(chained, "chain_dispersion_hsl", kGoldenMax, kGoldenMean, "post_process"));
}

} // namespace
