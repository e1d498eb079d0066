// The deferred light passes against the recording back-end: what each pass binds, where its
// volume goes and the states it leaves.

#include "engine/render/render_system.h"
#include "engine/render/scene_access.h"
#include "scene/components/light.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "scene/graph/scene_render_hooks.h"
#include "tests/support/render_system_fixture.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace qn_test;

namespace {

struct SceneHooks {
	SceneHooks() { qn::InstallSceneRenderHooks(); }
	ScopedGlobal<qn::SceneRenderHooks> restore{qn::g_scene_render_hooks, qn::g_scene_render_hooks};
};

std::shared_ptr<qn::Node> light_node(qn::Light::Model model, float range, const qn::Vector3 &at) {
	auto node = std::make_shared<qn::Node>("light");
	auto light = std::make_shared<qn::Light>();
	light->model = model;
	light->range = range;
	light->cone_angle = 0.4f;
	light->edge_angle = 0.1f;
	light->z_near = 0.1f;
	node->AddComponent(light);
	auto transform = std::make_shared<qn::Transform>();
	transform->SetWorld(qn::Matrix4::TranslationMatrix(at));
	node->AddComponent(transform);
	return node;
}

// A 3D render system over the recording back-end, its camera at `eye` looking along +z.
struct DeferredEnvironment : RenderSystemEnvironment {
	DeferredEnvironment() {
		render_system.Initialize(renderer, true);
		render_system.SetRenderTechnique(qn::TechniqueDeferred, false);
		LookFrom(qn::Vector3(0.f, 0.f, 0.f));
	}
	void LookFrom(const qn::Vector3 &eye) {
		const qn::Matrix44 projection = qn::ComputePerspectiveProjectionMatrix(0.1f, 100.f, 1.f, qn::Vector2(1.f, 1.f));
		render_system.SetView(qn::Matrix4::TranslationMatrix(eye), projection, 0);
		renderer->ClearCalls();
	}
	// The calls from the first SetShader on, without the value pushes between.
	std::vector<std::string> PassCalls() {
		std::vector<std::string> kept;
		for (const std::string &call : renderer->GetCallNames())
			if (call.rfind("SetShader", 0) != 0 || call == "SetShader")
				kept.push_back(call);
		return kept;
	}
	// The positions last written into the quad vertex buffer.
	std::vector<qn::Vector3> QuadPositions(size_t count) {
		const auto &data = static_cast<const RecordingBuffer &>(*render_system.quad_vertex_buffer).data;
		std::vector<qn::Vector3> positions(count);
		std::memcpy(positions.data(), data.data(), count * sizeof(qn::Vector3));
		return positions;
	}
	uint32_t handle_of(const std::shared_ptr<qn::GpuBuffer> &b) const { return handle(b); }
	SceneHooks hooks;
};

bool Has(const std::vector<std::string> &calls, const std::string &call) {
	return std::find(calls.begin(), calls.end(), call) != calls.end();
}

size_t IndexOf(const std::vector<std::string> &calls, const std::string &call) {
	return size_t(std::find(calls.begin(), calls.end(), call) - calls.begin());
}

size_t IndexStartingWith(const std::vector<std::string> &calls, const std::string &prefix) {
	return size_t(std::find_if(calls.begin(), calls.end(), [&](const std::string &c) { return c.rfind(prefix, 0) == 0; }) -
		calls.begin());
}

} // namespace

// The volume is a box of 2 x range around the light's own position, drawn from outside with
// depth less and front culling, from inside (eye within 1.05 x range on every axis, bounds
// included) with depth greater and back culling; either way the states end at less and front.
TEST(DeferredLightPasses, PointVolumeSitsAtTheLightAndFacesTheEye) {
	struct Case {
		qn::Vector3 eye;
		const char *depth;
		const char *cull;
	};
	const qn::Vector3 at(10.f, 2.f, -4.f);
	const float range = 4.f;
	const Case cases[] = {
		{qn::Vector3(0.f, 0.f, 0.f), "SetDepthFunc 1", "SetCullFace 0"},                // far outside
		{qn::Vector3(10.f + 4.2f, 2.f, -4.f), "SetDepthFunc 4", "SetCullFace 1"},       // on the margin
		{qn::Vector3(10.f + 4.3f, 2.f, -4.f), "SetDepthFunc 1", "SetCullFace 0"},       // just past it
		{qn::Vector3(11.f, 3.f, -3.f), "SetDepthFunc 4", "SetCullFace 1"},              // well inside
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.eye.x << " " << c.eye.y << " " << c.eye.z);
		DeferredEnvironment e;
		auto light = light_node(qn::Light::Point, range, at);
		e.LookFrom(c.eye);
		e.render_system.DrawPointLightDeferred(light, false);
		const std::vector<std::string> calls = e.PassCalls();
		const std::vector<std::string> expected = {
			"SetShader",
			"UpdateBuffer 0 96",
			"SetIndexSource " + std::to_string(e.handle_of(e.render_system.box_index_buffer)),
			"SetVertexSource " + std::to_string(e.handle_of(e.render_system.quad_vertex_buffer)) + " 12",
			c.depth,
			c.cull,
			"DrawElements 1 36 1 0",
			"SetDepthFunc 1",
			"SetCullFace 0",
		};
		std::vector<std::string> drawn;
		for (const std::string &call : calls)
			if (call != "SetShaderTexture t_gbuffer0" && call != "SetShaderTexture t_gbuffer1" &&
				call != "SetShaderTexture t_gbuffer2" && call != "SetShaderTexture t_gbuffer3")
				drawn.push_back(call);
		EXPECT_EQ(drawn, expected);
		const std::vector<qn::Vector3> corners = e.QuadPositions(8);
		const qn::Vector3 low = at - qn::Vector3(range, range, range), high = at + qn::Vector3(range, range, range);
		EXPECT_EQ(corners[0], qn::Vector3(low.x, high.y, low.z));
		EXPECT_EQ(corners[5], qn::Vector3(high.x, high.y, high.z));
		EXPECT_EQ(corners[7], qn::Vector3(low.x, low.y, high.z));
	}
}

// Every pass hands its program the light's values and the engine values (identity model: the
// volume is in world space) before it draws, with the G-buffer textures.
TEST(DeferredLightPasses, EachLightPassBindsTheLightAndEngineValues) {
	DeferredEnvironment e;
	qn::RenderSystem &rs = e.render_system;
	const qn::Vector3 at(0.f, 0.f, 20.f);
	auto point = light_node(qn::Light::Point, 5.f, at);
	auto spot = light_node(qn::Light::Spot, 12.f, at);
	auto linear = light_node(qn::Light::Linear, 0.f, at);
	const auto check = [&](const char *what) {
		SCOPED_TRACE(what);
		const std::vector<std::string> calls = e.renderer->GetCallNames();
		const size_t draw = std::min(IndexOf(calls, "DrawElements 1 36 1 0"), IndexOf(calls, "DrawElements 1 6 1 0"));
		ASSERT_LT(draw, calls.size());
		EXPECT_LT(IndexStartingWith(calls, "SetShaderLightBuiltins"), draw);
		EXPECT_LT(IndexStartingWith(calls, "SetShaderSystemBuiltins"), draw);
		EXPECT_LT(IndexOf(calls, "SetShaderTransformationBuiltins"), draw);
		EXPECT_LT(IndexOf(calls, "SetShaderTexture t_gbuffer0"), draw);
		EXPECT_EQ(e.renderer->model_matrix, qn::Matrix4::Identity);
		e.renderer->ClearCalls();
	};
	// The recording programs report no built-in as used; G-buffer textures are bound for
	// programs that read them, so mark them read.
	struct ReadsGBuffer : RecordingShader {
		using RecordingShader::RecordingShader;
		bool IsBuiltinUsed(uint8_t) const override { return true; }
	};
	for (uint32_t i = qn::CoreShaderAmbient; i <= qn::CoreShaderFog; ++i) {
		auto program = std::make_shared<ReadsGBuffer>("light program");
		program->SetReady();
		rs.core_shaders[i] = program;
	}
	e.renderer->SetModelMatrix(qn::Matrix4::TranslationMatrix(qn::Vector3(5.f, 5.f, 5.f)));
	e.renderer->ClearCalls();
	rs.DrawPointLightDeferred(point, false);
	check("point");
	rs.DrawSpotLightDeferred(spot, false);
	check("spot");
	rs.DrawLinearLightDeferred(linear, false);
	check("linear");
}

// A point or spot light without range covers the screen: clip-space corners at the far plane,
// the quad's own indices, depth function always while it draws.
TEST(DeferredLightPasses, RangeZeroDrawsTheScreenCoveringQuadWithDepthAlways) {
	for (qn::Light::Model model : {qn::Light::Point, qn::Light::Spot}) {
		SCOPED_TRACE(int(model));
		DeferredEnvironment e;
		auto light = light_node(model, 0.f, qn::Vector3(3.f, 0.f, 8.f));
		if (model == qn::Light::Point)
			e.render_system.DrawPointLightDeferred(light, false);
		else
			e.render_system.DrawSpotLightDeferred(light, false);
		const std::vector<std::string> calls = e.PassCalls();
		const size_t always = IndexOf(calls, "SetDepthFunc 7");
		const size_t draw = IndexOf(calls, "DrawElements 1 6 1 0");
		ASSERT_LT(draw, calls.size());
		EXPECT_LT(always, draw);
		EXPECT_LT(IndexOf(calls, "UpdateBuffer 0 48"), draw);
		EXPECT_LT(IndexOf(calls, "SetIndexSource " + std::to_string(e.handle_of(e.render_system.quad_index_buffer))), draw);
		EXPECT_EQ(calls.back(), "SetDepthFunc 1");
		const std::vector<qn::Vector3> corners = e.QuadPositions(4);
		EXPECT_EQ(corners, (std::vector<qn::Vector3>{{-100.f, -100.f, 1.f}, {100.f, -100.f, 1.f}, {100.f, 100.f, 1.f},
							   {-100.f, 100.f, 1.f}}));
	}
}

// The spot volume is the eight corners of the spot's frustum; the eye counts as inside when a
// sphere of 0.5 around it is not outside the frustum's planes.
TEST(DeferredLightPasses, SpotVolumeIsItsFrustumSeenFromOutsideOrInside) {
	const qn::Vector3 at(0.f, 0.f, 10.f);
	struct Case {
		qn::Vector3 eye;
		bool inside;
	};
	// The spot looks along +z from z = 10 with a cone of 0.5 rad either side.
	for (const Case &c : {Case{qn::Vector3(0.f, 0.f, 0.f), false}, Case{qn::Vector3(0.f, 0.f, 15.f), true}}) {
		SCOPED_TRACE(c.inside);
		DeferredEnvironment e;
		auto light = light_node(qn::Light::Spot, 12.f, at);
		e.LookFrom(c.eye);
		e.render_system.DrawSpotLightDeferred(light, false);
		const std::vector<std::string> calls = e.PassCalls();
		ASSERT_TRUE(Has(calls, "DrawElements 1 36 1 0"));
		EXPECT_TRUE(Has(calls, "UpdateBuffer 0 96"));
		EXPECT_EQ(Has(calls, "SetDepthFunc 4"), c.inside);
		EXPECT_EQ(Has(calls, "SetCullFace 1"), c.inside);
		if (c.inside) {
			EXPECT_EQ(calls[calls.size() - 2], "SetDepthFunc 1");
			EXPECT_EQ(calls.back(), "SetCullFace 0");
		}
		qn::Frustum frustum;
		ASSERT_TRUE(qn::g_scene_render_hooks.spot_light_frustum(*light, frustum));
		qn::Vector3 expected[8];
		qn::GetFrustumPoints(frustum, expected);
		EXPECT_EQ(e.QuadPositions(8), std::vector<qn::Vector3>(expected, expected + 8));
	}
}

// A pass whose program cannot be bound (missing, or not compiled) draws nothing and leaves the
// depth and cull states alone.
TEST(DeferredLightPasses, PassesWhoseProgramCannotBindDrawNothing) {
	for (bool missing : {true, false}) {
		SCOPED_TRACE(missing);
		DeferredEnvironment e;
		qn::RenderSystem &rs = e.render_system;
		for (uint32_t i = qn::CoreShaderAmbient; i <= qn::CoreShaderFog; ++i)
			rs.core_shaders[i] = missing ? nullptr : e.renderer->NewShader("not compiled");
		e.renderer->ClearCalls();
		rs.fog_near = 5.f;
		rs.DrawPointLightDeferred(light_node(qn::Light::Point, 4.f, qn::Vector3(0.f, 0.f, 30.f)), false);
		rs.DrawPointLightDeferred(light_node(qn::Light::Point, 0.f, qn::Vector3(0.f, 0.f, 30.f)), false);
		rs.DrawSpotLightDeferred(light_node(qn::Light::Spot, 4.f, qn::Vector3(0.f, 0.f, 30.f)), true);
		rs.DrawLinearLightDeferred(light_node(qn::Light::Linear, 0.f, qn::Vector3()), true);
		rs.DrawAmbientDeferred();
		rs.DrawFogDeferred();
		EXPECT_EQ(e.renderer->CountCalls("DrawElements"), 0u);
		EXPECT_EQ(e.renderer->CountCalls("SetDepthFunc"), 0u);
		EXPECT_EQ(e.renderer->CountCalls("SetCullFace"), 0u);
		EXPECT_EQ(e.renderer->CountCalls("EnableDepthTest"), 0u);
		EXPECT_EQ(e.renderer->CountCalls("SetShaderLightBuiltins"), 0u);
	}
}

// Fog is drawn only past a fog near distance above 0, whatever the far distance, blended over
// the scene with the depth test and writes off, and every state restored.
TEST(DeferredLightPasses, FogPassOnlyWithAPositiveFogNear) {
	struct Case {
		float fog_near, fog_far;
		bool drawn;
	};
	for (const Case &c : {Case{0.f, 50.f, false}, Case{-2.f, 50.f, false}, Case{0.f, 0.f, false}, Case{4.f, 50.f, true}}) {
		SCOPED_TRACE(testing::Message() << c.fog_near << " " << c.fog_far);
		DeferredEnvironment e;
		e.render_system.fog_near = c.fog_near;
		e.render_system.fog_far = c.fog_far;
		e.render_system.DrawFogDeferred();
		const std::vector<std::string> calls = e.PassCalls();
		if (!c.drawn) {
			EXPECT_TRUE(calls.empty()) << calls.size();
			continue;
		}
		std::vector<std::string> states;
		for (const std::string &call : calls)
			if (call.rfind("Enable", 0) == 0 || call.rfind("DrawElements", 0) == 0)
				states.push_back(call);
		EXPECT_EQ(states, (std::vector<std::string>{"EnableDepthTest 0", "EnableDepthWrite 0", "EnableBlending 1",
							  "DrawElements 1 6 1 0", "EnableBlending 0", "EnableDepthWrite 1", "EnableDepthTest 1"}));
	}
}
