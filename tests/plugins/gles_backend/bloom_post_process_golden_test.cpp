// Bloom on real GL over the lit box: the bright top of the box glows into the dark around it, with
// the "lo" and the "hi" shaders. Reference pictures are under tests/data/post_process/.

#include "tests/support/lit_scene.h"

#include "scene/components/bloom_post_process.h"

#include <memory>
#include <vector>

namespace {

using qn::Vector3;
using qn_test::kGoldenMax;
using qn_test::kGoldenMean;
using qn_test::MatchesGolden;

class BloomPostProcessGolden : public qn_test::LitSceneTest {
protected:
	void SetUp() override {
		LitSceneTest::SetUp();
		if (!backend)
			return;
		// Float colour, so that the light's overbright parts reach the effect above 1.0.
		render_system->SetRenderTechnique(qn::TechniqueForward, true);
		render_system->clear_color = qn::Color(0.f, 0.f, 0.f, 1.f);
		auto light = AddSpotLight(Vector3(0.f, 4.f, -1.f), Vector3(0.f, 0.f, 0.f), qn::Color(1.f, 0.9f, 0.7f, 1.f), 10.f);
		light->diffuse_intensity = 3.f;
	}

	// One frame with the effects on the camera's node applied after the resolve.
	qn::Picture Draw(const std::vector<std::shared_ptr<qn::Component>> &effects) {
		DrawFrameWith(effects);
		return Capture();
	}

	static long Sum(const qn::Picture &picture) {
		long sum = 0;
		for (int y = 0; y < picture.GetHeight(); ++y)
			for (int x = 0; x < picture.GetWidth(); ++x) {
				const uint8_t *p = picture.GetPixelAddress(uint16_t(x), uint16_t(y));
				sum += p[0] + p[1] + p[2];
			}
		return sum;
	}
};

TEST_F(BloomPostProcessGolden, LoAndHiGlowAroundTheBrightBox) {
	if (!backend)
		return;
	const qn::Picture plain = Draw({});
	const struct {
		int32_t quality;
		const char *name;
	} cases[] = {{1, "bloom_lo"}, {2, "bloom_hi"}};
	std::vector<qn::Picture> bloomed;
	for (const auto &c : cases) {
		auto bloom = std::make_shared<qn::BloomPostProcess>();
		bloom->SetQuality(c.quality);
		// Without a task system the renderer builds shaders at once, so the first frame has them.
		ASSERT_TRUE(bloom->LoadShaders(*backend)) << c.name;
		bloomed.push_back(Draw({bloom}));
		EXPECT_GT(Sum(bloomed.back()), Sum(plain) * 11 / 10) << c.name << ": the glow adds light";
		EXPECT_TRUE(MatchesGolden(bloomed.back(), c.name, kGoldenMax, kGoldenMean, "post_process"));
	}
	EXPECT_GT(qn_test::ChannelDifference(bloomed[0], bloomed[1]).max, 0) << "the two filters differ";

	// Off: the frame is the plain one.
	auto off = std::make_shared<qn::BloomPostProcess>();
	off->SetQuality(0);
	EXPECT_EQ(qn_test::ChannelDifference(Draw({off}), plain).max, 0);
}

} // namespace
