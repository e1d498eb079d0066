// The pass protocol the post-process effects share, against the recording back-end: the order of
// its steps, the viewport set only when it changes, the UV scale taken once, and the lazy shaders
// and render-target textures.

#include "engine/render/post_process_passes.h"
#include "engine/renderer/gpu_shader.h"
#include "tests/support/post_process_fixture.h"

#include <gtest/gtest.h>

using namespace qn_test;
using Lines = std::vector<std::string>;

namespace {

class PostProcessPassesTest : public testing::Test {
protected:
	PostProcessEnvironment env{64, 48};
	qn::Renderer &renderer = *env.renderer;
};

TEST_F(PostProcessPassesTest, PassesIssueTheirStepsInProtocolOrderAndSetTheViewportOnlyWhenItChanges) {
	auto shader = env.renderer->LoadShader("@core/shaders/pass.isl", true);
	auto half = env.texture("half", 32, 24);
	auto depth = env.texture("depth", 64, 48);
	qn::PostProcessPasses passes(env.render_system, env.render_system.post_process_target);
	// A first pass at the frame's own viewport sets none; the half-size one does, and so does the
	// return to full size; a pass with a depth texture attaches it between output and bind.
	passes.Output(half).Viewport(passes.GetScaledViewport(0.5f)).Shader(shader).Float("u_a", 1.5f).Int("u_n", 3);
	passes.Draw();
	passes.Output(env.destination, depth).Viewport(passes.GetViewport()).Shader(shader)
		.Float2("u_v", qn::Vector2(0.25f, 2.f)).Sampler("u_tex", *half);
	passes.Draw(qn::Vector2(1.f, 1.f));
	passes.Output(env.source, nullptr).Viewport(passes.GetViewport()).Shader(shader);
	passes.Draw();
	EXPECT_EQ(env.Calls(), (Lines{
		"ColorTexture half", "SetRenderTarget", "SetViewport 0,0,32,24", "SetShader @core/shaders/pass.isl",
		"Uniform u_a = 1.5", "Uniform u_n = 3", "Quad 1,1",
		"ColorTexture destination", "DepthTexture depth", "SetRenderTarget", "SetViewport 0,0,64,48",
		"SetShader @core/shaders/pass.isl", "Uniform u_v = 0.25 2", "Uniform u_tex = half", "Quad 1,1",
		"ColorTexture source", "DepthTexture none", "SetRenderTarget", "SetShader @core/shaders/pass.isl", "Quad 1,1"}));
}

TEST_F(PostProcessPassesTest, UVScaleIsTheViewportsShareOfTheInternalResolutionTakenAtTheStart) {
	renderer.SetViewport(qn::Rect(0.f, 0.f, 32.f, 12.f));
	qn::PostProcessPasses passes(env.render_system, env.render_system.post_process_target);
	// A later viewport change does not move the scale of this Apply.
	renderer.SetViewport(qn::Rect(0.f, 0.f, 64.f, 48.f));
	EXPECT_EQ(passes.GetUVScale().x, 0.5f);
	EXPECT_EQ(passes.GetUVScale().y, 0.25f);
	EXPECT_EQ(passes.GetViewport(), qn::Rect(0.f, 0.f, 32.f, 12.f));
	passes.Draw();
	EXPECT_EQ(env.Calls({"Quad"}), (Lines{"Quad 0.5,0.25"}));
}

TEST_F(PostProcessPassesTest, ShadersLoadInOrderAndStopAtTheFirstNotReady) {
	env.renderer->pending = {"b.isl"};
	std::shared_ptr<qn::GpuShader> a, b, c;
	const auto load = [&] { return qn::LoadPostProcessShaders(renderer, {{&a, "a.isl"}, {&b, "b.isl"}, {&c, "c.isl"}}); };
	EXPECT_FALSE(load());
	EXPECT_FALSE(load());
	// Each path is asked for once: a filled slot is kept, and nothing after the pending one is asked.
	EXPECT_EQ(env.renderer->loaded_shaders, (Lines{"a.isl", "b.isl"}));
	ASSERT_EQ(env.renderer->building.size(), 1u);
	// A failed build counts as done: the effect draws with it rather than wait for ever.
	env.renderer->building[0]->SetFailed();
	EXPECT_TRUE(load());
	EXPECT_EQ(env.renderer->loaded_shaders, (Lines{"a.isl", "b.isl", "c.isl"}));

	// A missing file leaves the slot empty and is asked for again next time.
	env.renderer->missing = {"d.isl"};
	std::shared_ptr<qn::GpuShader> d;
	EXPECT_FALSE(qn::LoadPostProcessShader(renderer, d, "d.isl"));
	EXPECT_FALSE(qn::LoadPostProcessShader(renderer, d, "d.isl"));
	EXPECT_FALSE(d);
	EXPECT_EQ(std::count(env.renderer->loaded_shaders.begin(), env.renderer->loaded_shaders.end(), "d.isl"), 2);
}

TEST_F(PostProcessPassesTest, TexturesAreRemadeOnlyWhenMissingOrOfAnotherSize) {
	std::shared_ptr<qn::Texture> texture;
	qn::PostProcessTextureSpec spec{"target", 40, 30, qn::TextureRGBA32F, qn::TextureNoAA,
		qn::TextureIsRenderTarget | qn::TextureIsShaderResource, false};
	EXPECT_TRUE(qn::UpdatePostProcessTexture(renderer, texture, spec));
	const qn::Texture *first = texture.get();
	EXPECT_TRUE(qn::TextureHasSize(texture, 40, 30));
	EXPECT_TRUE(qn::UpdatePostProcessTexture(renderer, texture, spec));
	EXPECT_EQ(texture.get(), first);
	EXPECT_EQ(env.renderer->CountCalls("NewTexture target"), 1u);

	spec.width = 20;
	EXPECT_TRUE(qn::UpdatePostProcessTexture(renderer, texture, spec));
	EXPECT_TRUE(qn::TextureHasSize(texture, 20, 30));
	EXPECT_FALSE(qn::TextureHasSize(texture, 40, 30));
	EXPECT_FALSE(qn::TextureHasSize(nullptr, 0, 0));
	// The old texture goes before the new one is made, so two never live at once (making a
	// texture frees its storage first, hence the free after each new one).
	const Lines order = env.Calls({"FreeTexture target", "NewTexture target"});
	EXPECT_EQ(order, (Lines{"NewTexture target", "FreeTexture target", "FreeTexture target", "NewTexture target",
		"FreeTexture target"}));
}

TEST_F(PostProcessPassesTest, AFailedTextureCountsOnlyWhereTheEffectAsksForIt) {
	env.renderer->Fail("CreateTexture");
	std::shared_ptr<qn::Texture> texture;
	const qn::PostProcessTextureSpec spec{"target", 8, 8};
	// The object exists, but the back-end could not make it.
	EXPECT_TRUE(qn::UpdatePostProcessTexture(renderer, texture, spec, false));
	ASSERT_TRUE(texture);
	EXPECT_TRUE(texture->IsFailed());
	texture.reset();
	EXPECT_FALSE(qn::UpdatePostProcessTexture(renderer, texture, spec, true));
}

// Passes drawn at every frame ask the renderer for each name of a shader once; a shader of its
// own asks for itself, and a compile that installs new values makes every name asked again. The
// uniforms still go out by name each time.
TEST_F(PostProcessPassesTest, EachShaderAsksForANameOnceUntilItIsCompiledAgain) {
	auto first = env.renderer->LoadShader("@core/shaders/first.isl", true);
	auto second = env.renderer->LoadShader("@core/shaders/second.isl", true);
	const auto frame = [&] {
		qn::PostProcessPasses passes(env.render_system, env.render_system.post_process_target);
		passes.Output(env.destination).Shader(first).Float("u_a", 1.f).Sampler("u_tex", *env.source).Draw();
		passes.Output(env.source).Shader(second).Float("u_a", 2.f).Draw();
	};
	const std::vector<std::string> asked{"u_a", "u_tex", "u_a"};
	frame();
	EXPECT_EQ(env.renderer->variable_names, asked);
	frame();
	frame();
	EXPECT_EQ(env.renderer->variable_names, asked);
	EXPECT_EQ(env.Calls({"Uniform"}), (Lines{"Uniform u_a = 1", "Uniform u_tex = source", "Uniform u_a = 2",
										   "Uniform u_a = 1", "Uniform u_tex = source", "Uniform u_a = 2",
										   "Uniform u_a = 1", "Uniform u_tex = source", "Uniform u_a = 2"}));
	first->SetCompiledValues(nullptr, {});
	frame();
	EXPECT_EQ(env.renderer->variable_names, (std::vector<std::string>{"u_a", "u_tex", "u_a", "u_a", "u_tex"}));
}

} // namespace
