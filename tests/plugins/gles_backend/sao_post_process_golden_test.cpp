// Ambient obscurance on real GL (Mesa llvmpipe): the box standing on the plane, lit by ambient
// light only so that nothing but the obscurance shades it, drawn as a whole frame with the effect
// applied after the resolve. Reference under tests/data/post_process/.

#include "tests/support/lit_scene.h"

#include "scene/components/sao_post_process.h"

namespace {

using qn_test::kGoldenMax;
using qn_test::kGoldenMean;
using qn_test::MatchesGolden;

// The row of the plane just below the box's front face, at the middle of the picture.
constexpr int kCornerRow = 40;

class SAOPostProcessGolden : public qn_test::LitSceneTest {
protected:
	void SetUp() override {
		LitSceneTest::SetUp();
		if (!backend)
			return;
		render_system->ambient_color = qn::Color(0.8f, 0.8f, 0.8f, 1.f);
		render_system->SetRenderTechnique(qn::TechniqueForward, false);
		material->surface_shader->RebuildPrograms(*render_system);
	}

	// Frames until the effect's shaders are built and it draws, then the frame it drew.
	qn::Picture CaptureWith(const std::shared_ptr<qn::Component> &effect) {
		bool drew = false;
		for (int frame = 0; frame < 100 && !drew; ++frame)
			drew = DrawFrameWith({effect});
		EXPECT_TRUE(drew) << "the effect never drew";
		return Capture();
	}

	// The frame without any effect.
	qn::Picture CapturePlain() {
		EXPECT_FALSE(DrawFrameWith({}));
		return Capture();
	}
	// Strong enough to show at this small frame size.
	static std::shared_ptr<qn::SAOPostProcess> StrongEffect(int32_t quality) {
		auto effect = std::make_shared<qn::SAOPostProcess>();
		effect->SetRadius(1.f);
		effect->SetStrength(1.f);
		effect->SetQuality(quality);
		return effect;
	}

	static int Grey(const qn::Picture &picture, int x, int y) { return picture.GetPixelAddress(x, y)[1]; }
};

// Where the box's front face meets the plane the surface is hidden by its neighbour and darkens;
// open plane and the background keep their colour.
TEST_F(SAOPostProcessGolden, DarkensTheCornerWhereTheBoxMeetsThePlane) {
	if (!backend)
		return;
	const qn::Picture plain = CapturePlain();
	const qn::Picture obscured = CaptureWith(StrongEffect(2));
	EXPECT_LT(Grey(obscured, kSize / 2, kCornerRow) + 60, Grey(plain, kSize / 2, kCornerRow));
	for (const auto &[x, y] : {std::pair{kSize / 2, kSize - 3}, {3, kSize - 3}, {kSize / 2, 3}})
		EXPECT_NEAR(Grey(obscured, x, y), Grey(plain, x, y), 2) << x << "," << y;
	EXPECT_TRUE(MatchesGolden(obscured, "sao_box_corner", kGoldenMax, kGoldenMean, "post_process"));
}

// At half resolution the estimate is upsampled to the frame; it still darkens the corner. (At
// this frame size a half-size pixel spans a large step of depth on the plane, so the open plane
// darkens too: no reference is kept for it.)
TEST_F(SAOPostProcessGolden, HalfResolutionDarkensTheCornerToo) {
	if (!backend)
		return;
	const qn::Picture plain = CapturePlain();
	const qn::Picture upsampled = CaptureWith(StrongEffect(1));
	EXPECT_LT(Grey(upsampled, kSize / 2, kCornerRow) + 60, Grey(plain, kSize / 2, kCornerRow));
	EXPECT_NEAR(Grey(upsampled, kSize / 2, 3), Grey(plain, kSize / 2, 3), 2) << "background";
}

// Strength 0 runs every pass and leaves the colour as it was.
TEST_F(SAOPostProcessGolden, StrengthZeroLeavesTheFrameUnchanged) {
	if (!backend)
		return;
	const qn::Picture plain = CapturePlain();
	auto effect = StrongEffect(2);
	effect->SetStrength(0.f);
	const qn::Picture unchanged = CaptureWith(effect);
	EXPECT_LE(qn_test::ChannelDifference(plain, unchanged).max, 1);
}

} // namespace
