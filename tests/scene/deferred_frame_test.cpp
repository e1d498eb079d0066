// The deferred frame against the recording back-end: which passes run for which lights, the
// shadow maps drawn between them, the signals and the states the light passes leave.

#include "tests/scene/lighting_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qn_test;
using qn::RenderPass;

namespace {

// The lighting environment with what the deferred technique draws into and with: the G-buffer
// and compose targets, the quad and box buffers and the light programs, named after their file.
struct DeferredFrameEnvironment : LightingEnvironment {
	explicit DeferredFrameEnvironment(uint32_t workers = 0) : LightingEnvironment(workers) {
		qn::RenderSystem &rs = render_system;
		rs.technique = qn::TechniqueDeferred;
		rs.multisample_target = renderer->NewRenderTarget();
		rs.compose_target = renderer->NewRenderTarget();
		rs.frame_target = rs.compose_target;
		rs.quad_vertex_buffer = buffer(1024, qn::VertexBuffer);
		rs.quad_index_buffer = buffer(12, qn::IndexBuffer);
		rs.box_index_buffer = buffer(72, qn::IndexBuffer);
		for (uint32_t i = qn::CoreShaderAmbient; i <= qn::CoreShaderFog; ++i) {
			std::string name = qn::GetCoreShaderPath(i);
			rs.core_shaders[i] = renderer->NewShader(name.substr(name.rfind('/') + 1));
			rs.core_shaders[i]->SetReady();
		}
		rs.end_render_pass_signal.Connect([this](qn::RenderSystem &, RenderPass::Pass pass) { ends.push_back(int(pass)); });
		add_box(qn::Vector3(0.f, 0.f, 10.f), material(qn::SurfaceCastShadow | qn::SurfaceReceiveShadow));
		renderer->ClearCalls();
	}
	std::shared_ptr<qn::GpuBuffer> buffer(uint32_t size, qn::BufferType type) {
		auto b = renderer->NewBuffer();
		renderer->CreateBuffer(*b, nullptr, size, type, qn::BufferDynamic);
		return b;
	}
	void draw_deferred() {
		render_system.primitive_lists.Clear();
		for (const auto &r : renderables)
			r->GetRenderPrimitives(render_system.frustum, renderer->view_matrix, render_system.frustum,
				renderer->view_matrix, render_system.primitive_lists, 0);
		renderer->ClearCalls();
		render_system.DrawPrimitiveListsDeferred(renderables, lights, render_system.primitive_lists);
	}
	std::shared_ptr<qn::Light> light_of(const std::shared_ptr<qn::Node> &node) { return node->GetLight(); }
	uint32_t target_handle(const std::shared_ptr<qn::RenderTarget> &t) const {
		return static_cast<const RecordingRenderTarget &>(*t).handle;
	}
	// The calls from the first light program on (after the ambient pass).
	std::vector<std::string> after(const std::string &first) {
		const std::vector<std::string> calls = renderer->GetCallNames();
		auto at = std::find(calls.begin(), calls.end(), first);
		return std::vector<std::string>(at, calls.end());
	}
	std::vector<int> ends;
};

size_t Count(const std::vector<std::string> &calls, const std::string &call) {
	return size_t(std::count(calls.begin(), calls.end(), call));
}

} // namespace

// Without a visible light the opaque scene gets the G-buffer pass and the ambient pass only; an
// empty framebuffer-dependent sequence still signals the end of pass 2, and no fog is drawn
// with a fog near distance of 0.
TEST(DeferredFrameDrawing, NoVisibleLightGivesTheAmbientPassOnly) {
	DeferredFrameEnvironment e;
	e.draw_deferred();
	EXPECT_EQ(e.programs(), (std::vector<std::string>{"DS", "ambient.isl"}));
	EXPECT_EQ(e.ends, (std::vector<int>{0, 1, 2}));
	const std::vector<std::string> calls = e.renderer->GetCallNames();
	// The G-buffer is cleared whole, after depth writes are opened for the clear to reach depth.
	const auto clear = std::find(calls.begin(), calls.end(), "Clear 65535");
	ASSERT_NE(clear, calls.end());
	EXPECT_NE(std::find(calls.begin(), clear, "EnableDepthWrite 1"), clear);
}

// Each light adds its pass with blending on and depth writes off, both restored after it; the
// light passes end with the blend function back at source alpha, one minus source alpha.
TEST(DeferredFrameDrawing, LightPassesBlendAddAndRestoreTheDefaultStates) {
	DeferredFrameEnvironment e;
	e.add_light(qn::Light::Point, qn::Matrix4::TranslationMatrix(qn::Vector3(0.f, 2.f, 10.f)), 6.f);
	e.add_light(qn::Light::Linear, qn::Matrix4::Identity);
	e.add_light(qn::Light::Spot, qn::Matrix4::TranslationMatrix(qn::Vector3(0.f, 0.f, 5.f)), 20.f);
	e.draw_deferred();
	// Nearest first: the linear light (no distance), the spot, the point.
	EXPECT_EQ(e.programs(), (std::vector<std::string>{"DS", "ambient.isl", "ds_linearlight.isl", "ds_spotlight.isl",
								"ds_pointlight.isl"}));
	std::vector<std::string> states;
	for (const std::string &call : e.after("Program ambient.isl"))
		if (call.rfind("EnableBlending", 0) == 0 || call.rfind("EnableDepthWrite", 0) == 0 ||
			call.rfind("SetBlendFunc", 0) == 0 || call.rfind("Program ds_", 0) == 0)
			states.push_back(call);
	// The ambient pass's own depth-write switch, then the additive blend for the lights.
	std::vector<std::string> expected = {"EnableDepthWrite 0", "EnableDepthWrite 1", "SetBlendFunc 1 1"};
	for (const char *program : {"Program ds_linearlight.isl", "Program ds_spotlight.isl", "Program ds_pointlight.isl"}) {
		expected.insert(expected.end(), {"EnableBlending 1", "EnableDepthWrite 0", program});
		if (std::string(program).find("linear") != std::string::npos)
			expected.insert(expected.end(), {"EnableDepthWrite 0", "EnableDepthWrite 1"});
		expected.insert(expected.end(), {"EnableDepthWrite 1", "EnableBlending 0"});
	}
	expected.push_back("SetBlendFunc 2 3");
	// Only the light section: up to the blend function the light passes end with.
	const auto end = std::find(states.begin(), states.end(), "SetBlendFunc 2 3");
	ASSERT_NE(end, states.end());
	states.erase(end + 1, states.end());
	EXPECT_EQ(states, expected);
}

// A shadowed spot light has its shadow map drawn before its pass, after which the compose
// target is bound again with the additive blend; a linear light whose shadow range is 0 (a new
// light's) draws no shadow map and is lit by the unshadowed program.
TEST(DeferredFrameDrawing, ShadowMapsBeforeTheirLightAndNoneForALinearLightWithoutRange) {
	DeferredFrameEnvironment e;
	auto spot = e.add_light(qn::Light::Spot, qn::Matrix4::TranslationMatrix(qn::Vector3(0.f, 0.f, 5.f)), 20.f);
	e.light_of(spot)->shadow = qn::Light::ShadowMap;
	auto linear = e.add_light(qn::Light::Linear, qn::Matrix4::Identity);
	e.light_of(linear)->shadow = qn::Light::ShadowMap;
	e.light_of(linear)->shadow_range = 0.f;
	e.draw_deferred();
	const std::vector<std::string> programs = e.programs();
	const auto spot_pass = std::find(programs.begin(), programs.end(), "ds_spotlight_shadow.isl");
	ASSERT_NE(spot_pass, programs.end());
	EXPECT_NE(std::find(programs.begin(), spot_pass, "Depth"), spot_pass) << "no shadow caster drawn before the spot";
	EXPECT_EQ(Count(programs, "ds_linearlight.isl"), 1u);
	EXPECT_EQ(Count(programs, "ds_linearlight_shadow.isl"), 0u);

	const std::vector<std::string> calls = e.renderer->GetCallNames();
	const auto shadow_target = std::find(calls.begin(), calls.end(), "Program Depth");
	const auto spot_program = std::find(calls.begin(), calls.end(), "Program ds_spotlight_shadow.isl");
	ASSERT_LT(shadow_target, spot_program);
	const std::vector<std::string> between(shadow_target, spot_program);
	const auto rebound = std::find(between.rbegin(), between.rend(), "SetRenderTarget");
	ASSERT_NE(rebound, between.rend());
	EXPECT_NE(std::find(between.rbegin(), rebound, "SetBlendFunc 1 1"), rebound);
	// One shadow map only: the spot's.
	EXPECT_EQ(Count(programs, "Depth"), 1u);
}

// Frames drawn back to back with task workers: every shadowed light's caster tasks fill the
// light's own splits, and each frame waits for them before the next rebuilds the same splits
// (a race the thread checker sees when a set is left running).
TEST(DeferredFrameDrawingThreads, ShadowSetsFinishBeforeTheNextFrameRebuildsThem) {
	DeferredFrameEnvironment e(3);
	for (int i = 0; i < 4; ++i)
		e.add_box(qn::Vector3(float(i) - 1.5f, 0.f, 12.f), e.material(qn::SurfaceCastShadow | qn::SurfaceReceiveShadow));
	for (float x : {-2.f, 2.f}) {
		auto spot = e.add_light(qn::Light::Spot, qn::Matrix4::TranslationMatrix(qn::Vector3(x, 0.f, 5.f)), 20.f);
		e.light_of(spot)->shadow = qn::Light::ShadowMap;
	}
	auto point = e.add_light(qn::Light::Point, qn::Matrix4::TranslationMatrix(qn::Vector3(0.f, 1.f, 11.f)), 5.f);
	e.light_of(point)->shadow = qn::Light::ShadowMap;
	for (int frame = 0; frame < 20; ++frame) {
		e.draw_deferred();
		const std::vector<std::string> programs = e.programs();
		ASSERT_EQ(Count(programs, "ds_spotlight_shadow.isl"), 2u) << frame;
		ASSERT_EQ(Count(programs, "ds_pointlight_shadow.isl"), 1u) << frame;
	}
}
