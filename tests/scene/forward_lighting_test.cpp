#include "engine/render/forward_lighting.h"
#include "engine/shader/shader.h"
#include "tests/scene/lighting_fixture.h"

#include <gtest/gtest.h>

using namespace qn_test;
using qn::Light;
using qn::Matrix4;
using qn::RenderPass;
using qn::Vector3;
using Calls = std::vector<std::string>;

namespace {

// A spot light 5 in front of the camera, looking where it looks (+z) at the box at the origin.
Matrix4 spot_at_camera() { return Matrix4::TranslationMatrix(Vector3(0.f, 0.f, -5.f)); }

struct ForwardLightingTest : ::testing::Test {
	ForwardLightingTest() {
		env.render_system.end_render_pass_signal.Connect(
			[this](qn::RenderSystem &, RenderPass::Pass pass) { ended.push_back(int(pass)); });
	}
	std::shared_ptr<qn::Node> shadowed(Light::Model model, const Matrix4 &world, float range) {
		auto node = env.add_light(model, world, range);
		node->GetLight()->shadow = Light::ShadowMap;
		return node;
	}
	LightingEnvironment env;
	std::vector<int> ended;
};

} // namespace

TEST(ForwardLightPasses, TableByModelShadowAndProjection) {
	const struct {
		int32_t model;
		bool shadow, projection;
		RenderPass::Pass pass;
	} cases[] = {
		{0, false, false, RenderPass::FS_PointLight},
		{1, false, false, RenderPass::FS_LinearLight},
		{2, false, false, RenderPass::FS_SpotLight},
		{0, true, false, RenderPass::FS_PointLightShadowMap},
		{1, true, false, RenderPass::FS_LinearLightShadowMap},
		{2, true, false, RenderPass::FS_SpotLightShadowMap},
		{0, false, true, RenderPass::FS_PointLight}, // no projection form but the spot light's
		{1, false, true, RenderPass::FS_LinearLight},
		{2, false, true, RenderPass::FS_SpotLightProjection},
		{0, true, true, RenderPass::FS_PointLightShadowMap},
		{1, true, true, RenderPass::FS_LinearLightShadowMap},
		{2, true, true, RenderPass::FS_SpotLightProjectionShadowMap},
	};
	for (const auto &c : cases)
		EXPECT_EQ(qn::GetForwardLightPass(c.model, c.shadow, c.projection), c.pass)
			<< c.model << " " << c.shadow << " " << c.projection;
}

TEST_F(ForwardLightingTest, WithoutLightsOnlyTheBasePassDraws) {
	env.add_box(Vector3(), env.material(qn::SurfaceCastShadow));
	env.draw_forward();
	EXPECT_EQ(env.drawing(), (Calls{"Program FS_Constant", "DrawElements 1 36 1 0", "BlitRenderTarget"}));
	EXPECT_EQ(ended, (std::vector<int>{0, 1, 2}));
}

// The feedback copy and the last signal happen every frame, also with nothing to draw after it.
TEST_F(ForwardLightingTest, EmptyFramebufferDependentSequenceStillSignalsAndCopies) {
	env.draw_forward();
	env.draw_forward();
	EXPECT_EQ(env.drawing(), (Calls{"BlitRenderTarget", "BlitRenderTarget"}));
	EXPECT_EQ(ended, (std::vector<int>{0, 1, 2, 0, 1, 2}));
}

TEST_F(ForwardLightingTest, ShadowedSpotLightDrawsItsMapThenItsShadowPass) {
	env.add_box(Vector3(), env.material(qn::SurfaceCastShadow));
	shadowed(Light::Spot, spot_at_camera(), 40.f);
	env.draw_forward();
	EXPECT_EQ(env.drawing(),
		(Calls{"Program FS_Constant", "DrawElements 1 36 1 0", "SetRenderTarget", "Clear 2", "Program Depth",
			"DrawElements 1 36 1 0", "UnsetRenderTarget", "SetRenderTarget", "Program FS_SpotLightShadowMap",
			"DrawElements 1 36 1 0", "BlitRenderTarget"}));
}

// The light sees the camera's view but no primitive: its casters are still collected, but it
// costs no shadow map and no draw.
TEST_F(ForwardLightingTest, LightReachingNothingDrawsNoShadowMap) {
	env.add_box(Vector3(), env.material(qn::SurfaceCastShadow));
	auto light = shadowed(Light::Point, Matrix4::TranslationMatrix(Vector3(0.f, 0.f, 30.f)), 2.f);
	env.draw_forward();
	EXPECT_EQ(env.drawing(), (Calls{"Program FS_Constant", "DrawElements 1 36 1 0", "BlitRenderTarget"}));
	// The camera lists, then the six faces, all finished when drawing returns.
	EXPECT_EQ(env.scene->asked, 7);
	for (const auto &split : light->GetLight()->shadow_splits)
		EXPECT_EQ(split.lists.GetSize(RenderPass::Shadow), 1u);
}

TEST_F(ForwardLightingTest, TransparentSequenceShadowsOnlyWithShadowCastAll) {
	for (bool cast_all : {false, true}) {
		LightingEnvironment local;
		local.add_box(Vector3(), local.material(qn::SurfaceBlendAlpha | qn::SurfaceCastShadow));
		local.add_box(Vector3(0.f, -1.f, 0.f), local.material(qn::SurfaceCastShadow));
		auto node = local.add_light(Light::Spot, spot_at_camera(), 40.f);
		node->GetLight()->shadow = Light::ShadowMap;
		node->GetLight()->shadow_cast_all = cast_all;
		local.draw_forward();
		const Calls programs = local.programs();
		const Calls expected = cast_all
			? Calls{"FS_Constant", "Depth", "FS_SpotLightShadowMap", "FS_Constant", "Depth", "FS_SpotLightShadowMap"}
			: Calls{"FS_Constant", "Depth", "FS_SpotLightShadowMap", "FS_Constant", "FS_SpotLight"};
		EXPECT_EQ(programs, expected) << "cast all " << cast_all;
	}
}

TEST_F(ForwardLightingTest, SpotPassesFollowShadowModeAndProjectionTexture) {
	const struct {
		Light::Shadow shadow;
		bool texture;
		Calls programs;
	} cases[] = {
		{Light::None, false, {"FS_Constant", "FS_SpotLight"}},
		{Light::ProjectionMap, false, {"FS_Constant", "FS_SpotLight"}}, // like None
		{Light::ProjectionMap, true, {"FS_Constant", "FS_SpotLightProjection"}},
		{Light::None, true, {"FS_Constant", "FS_SpotLightProjection"}},
		{Light::ShadowMap, true, {"FS_Constant", "Depth", "FS_SpotLightProjectionShadowMap"}},
	};
	for (const auto &c : cases) {
		LightingEnvironment local;
		local.add_box(Vector3(), local.material(qn::SurfaceCastShadow));
		auto node = local.add_light(Light::Spot, spot_at_camera(), 40.f);
		node->GetLight()->shadow = c.shadow;
		if (c.texture)
			node->GetLight()->projection_texture = std::make_shared<RecordingTexture>("projected");
		local.draw_forward();
		EXPECT_EQ(local.programs(), c.programs) << c.shadow << " " << c.texture;
	}
}

// The projection pass reads its matrices from the spot light's split: they follow the light
// whatever its shadow mode.
TEST_F(ForwardLightingTest, ProjectionTextureRefreshesTheSpotSplitWithoutShadowMap) {
	env.add_box(Vector3(), env.material(qn::SurfaceCastShadow));
	auto node = env.add_light(Light::Spot, spot_at_camera(), 40.f);
	node->GetLight()->projection_texture = std::make_shared<RecordingTexture>("projected");
	for (float x : {0.f, 0.5f, -0.5f}) {
		const Matrix4 world = Matrix4::TranslationMatrix(Vector3(x, 0.f, -5.f));
		node->GetTransform()->SetWorld(world);
		env.draw_forward();
		const auto &splits = node->GetLight()->shadow_splits;
		ASSERT_EQ(splits.size(), 1u);
		EXPECT_EQ(splits[0].world.GetTranslation().x, x);
		EXPECT_EQ(splits[0].lists.GetSize(RenderPass::Shadow), 0u); // no casters collected
	}
	EXPECT_EQ(env.renderer->CountCalls("Clear"), 0u);
	EXPECT_EQ(env.scene->asked, 3); // the camera lists only
}

// A new linear light casting shadows has no shadow range yet: lit, unshadowed.
TEST_F(ForwardLightingTest, LinearLightWithoutShadowRangeIsLitUnshadowed) {
	env.add_box(Vector3(), env.material(qn::SurfaceCastShadow));
	shadowed(Light::Linear, Matrix4::Identity, 0.f);
	env.draw_forward();
	EXPECT_EQ(env.programs(), (Calls{"FS_Constant", "FS_LinearLight"}));
	EXPECT_EQ(env.renderer->CountCalls("Clear"), 0u);
}

TEST_F(ForwardLightingTest, LightPassesAccumulateAndLeaveTheDefaultStates) {
	env.add_box(Vector3(), env.material(qn::SurfaceCastShadow));
	shadowed(Light::Spot, spot_at_camera(), 40.f);
	env.add_light(Light::Point, Matrix4::TranslationMatrix(Vector3(0.f, 2.f, 0.f)), 10.f);
	env.draw_forward();
	const Calls calls = env.renderer->GetCallNames();
	const auto last = [&](const std::string &prefix) {
		std::string found;
		for (const std::string &call : calls)
			if (call.rfind(prefix, 0) == 0)
				found = call;
		return found;
	};
	EXPECT_EQ(last("SetCullFace"), "SetCullFace 0");
	EXPECT_EQ(last("SetDepthFunc"), "SetDepthFunc 1");
	EXPECT_EQ(last("EnableDepthWrite"), "EnableDepthWrite 1");
	EXPECT_EQ(last("EnableBlending"), "EnableBlending 0");
	EXPECT_EQ(last("SetBlendFunc"), "SetBlendFunc 2 3");
	// Both lights are added on top of the base pass, nearest first (the spot light, 15 from the
	// eye, then the point light, 20), with depth writes off and depth Less or equal.
	EXPECT_EQ(env.programs(), (Calls{"FS_Constant", "Depth", "FS_SpotLightShadowMap", "FS_PointLight"}));
	size_t base = 0;
	for (size_t i = 0; i < calls.size(); ++i)
		if (calls[i] == "Program FS_Constant")
			base = i;
	const Calls after(calls.begin() + long(base), calls.end());
	const auto at = [&](const std::string &call) { return std::find(after.begin(), after.end(), call) - after.begin(); };
	EXPECT_LT(at("EnableDepthWrite 0"), at("Program Depth"));
	EXPECT_LT(at("SetDepthFunc 3"), at("Program Depth"));
}
