// Motion blur on real GL: the box of the lit scene has moved since the previous frame while the
// camera and the plane stood still. The reference picture is under tests/data/post_process/.

#include "tests/support/lit_scene.h"

#include "scene/components/motion_blur_post_process.h"

namespace {

using qn::Vector3;
using qn_test::kGoldenMax;
using qn_test::kGoldenMean;
using qn_test::MatchesGolden;

// The box, drawn where it is now and remembered where it was one frame ago.
class MovedRenderable : public qn_test::GeometryRenderable {
public:
	MovedRenderable(std::shared_ptr<qn::RenderGeometry> geometry, const qn::Matrix4 &world, const qn::Matrix4 &previous)
		: GeometryRenderable(std::move(geometry), world), previous(previous) {}
	void GetRenderPrimitives(const qn::FrustumPlanes &, const qn::Matrix4 &, const qn::FrustumPlanes &,
		const qn::Matrix4 &camera_world, qn::RenderPrimitiveLists &lists, int list_kind) override {
		qn::PushRenderGeometryPrimitives(*geometry, world, previous, camera_world, picking_id, lists, list_kind);
	}
	qn::Matrix4 previous;
};

class MotionBlurPostProcessGolden : public qn_test::LitSceneTest {
protected:
	// One frame with the effects applied after the resolve; the picture it shows.
	qn::Picture Draw(const std::vector<std::shared_ptr<qn::Component>> &effects) {
		DrawFrameWith(effects);
		return Capture();
	}
	static int Difference(const qn::Picture &a, const qn::Picture &b, int x, int y) {
		const uint8_t *p = a.GetPixelAddress(uint16_t(x), uint16_t(y));
		const uint8_t *q = b.GetPixelAddress(uint16_t(x), uint16_t(y));
		return std::abs(int(p[0]) - int(q[0])) + std::abs(int(p[1]) - int(q[1])) + std::abs(int(p[2]) - int(q[2]));
	}
};

// The box moved 0.6 to the right: its vertical edges smear sideways, while the still plane away
// from it keeps its colour exactly (a still tile's neighbourhood radius is below a pixel).
TEST_F(MotionBlurPostProcessGolden, MovedBoxSmearsAlongItsMotion) {
	if (!backend)
		return;
	AddSpotLight(Vector3(0.f, 4.f, -2.f), Vector3(0.f, 0.f, 0.f), qn::Color(1.f, 1.f, 1.f, 1.f), 10.f);
	const qn::Matrix4 now = box->world;
	renderables.erase(std::find(renderables.begin(), renderables.end(), box));
	renderables.push_back(std::make_shared<MovedRenderable>(box->geometry, now,
		qn::Matrix4::TranslationMatrix(Vector3(-0.6f, 0.f, 0.f)) * now));

	const qn::Picture still = Draw({});
	auto effect = std::make_shared<qn::MotionBlurPostProcess>();
	// The shaders build over the first frames; the effect draws nothing until they are done.
	qn::Picture blurred;
	for (int frame = 0; frame < 200; ++frame) {
		blurred = Draw({effect});
		if (effect->motion_blur_shader && effect->motion_blur_shader->IsDone() && effect->random_texture)
			break;
	}
	ASSERT_TRUE(effect->motion_blur_shader && effect->motion_blur_shader->IsReady());
	// The effect's noise comes from this thread's random sequence, which the tests run before
	// this one have moved on: noise of fixed bytes in its place keeps the reference the same
	// whatever ran first. The effect keeps a 128 x 128 texture it finds.
	std::vector<uint8_t> noise(128 * 128 * 2);
	for (size_t i = 0; i < noise.size(); ++i)
		noise[i] = uint8_t(i * 97 % 255);
	effect->random_texture = backend->NewTextureWithData("fixed noise", noise.data(), uint32_t(noise.size()), 128, 128,
		qn::TextureRG8, qn::TextureNoAA, qn::TextureIsShaderResource, false);
	blurred = Draw({effect});
	ASSERT_EQ(effect->random_texture->GetName(), "fixed noise");

	int changed_near_box = 0, changed_far = 0;
	for (int y = 0; y < kSize; ++y)
		for (int x = 0; x < kSize; ++x) {
			const bool far = y < 12 && (x < 8 || x >= kSize - 8);
			if (Difference(still, blurred, x, y) > 24)
				++(far ? changed_far : changed_near_box);
		}
	EXPECT_GT(changed_near_box, 40);
	EXPECT_EQ(changed_far, 0);
	EXPECT_TRUE(MatchesGolden(blurred, "motion_blur", kGoldenMax, kGoldenMean, "post_process"));
}

} // namespace
