#include "engine/shader/shader.h"
#include "tests/scene/lighting_fixture.h"

#include <gtest/gtest.h>

using namespace qn_test;
using qn::Light;
using qn::Matrix4;
using qn::Vector3;

// Shadowed lights that see the view but reach no primitive are skipped without their shadow
// map, while their casters are still being collected on the workers. Those tasks write the
// lights' splits, which the next sequence and the next frame build again: every one must have
// finished when a sequence ends.
TEST(ForwardLightingThreads, ShadowTasksOfSkippedLightsFinishWithTheirSequence) {
	LightingEnvironment env(3);
	const auto casting = env.material(qn::SurfaceCastShadow);
	for (int i = 0; i < 40; ++i)
		env.add_box(Vector3(float(i % 8) - 4.f, 0.f, float(i / 8)), casting);
	std::vector<std::shared_ptr<qn::Node>> far_lights;
	for (int i = 0; i < 4; ++i) {
		auto node = env.add_light(Light::Point, Matrix4::TranslationMatrix(Vector3(float(i) * 4.f - 6.f, 0.f, 60.f)), 2.f);
		node->GetLight()->shadow = Light::ShadowMap;
		node->GetLight()->shadow_cast_all = true; // the Transparent sequence builds them again
		far_lights.push_back(node);
	}
	auto spot = env.add_light(Light::Spot, Matrix4::TranslationMatrix(Vector3(0.f, 0.f, -5.f)), 40.f);
	spot->GetLight()->shadow = Light::ShadowMap;

	for (int frame = 0; frame < 20; ++frame) {
		env.draw_forward();
		// Built but never drawn: each face holds all of its casters, none half-collected.
		for (const auto &node : far_lights)
			for (const auto &split : node->GetLight()->shadow_splits)
				ASSERT_EQ(split.lists.GetSize(qn::RenderPass::Shadow), 40u) << "frame " << frame;
	}
	EXPECT_EQ(env.renderer->CountCalls("Clear 2"), 20u); // the spot light's map, once a frame
}
