#include "scene/components/light_system.h"

#include "engine/render/render_system.h"
#include "scene/components/camera.h"
#include "scene/components/light.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "tests/support/render_system_fixture.h"
#include "tests/support/scene_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace qn_test;
using qn::Light;
using qn::Matrix4;
using qn::Vector3;
using Nodes = std::vector<std::shared_ptr<qn::Node>>;

namespace {

Matrix4 At(float x, float y, float z) { return Matrix4::TranslationMatrix(Vector3(x, y, z)); }
// Placed at `position`, looking along -z (turned half a turn about y).
Matrix4 LookingBack(const Vector3 &position) {
	return Matrix4::TransformationMatrix(position, Vector3(0.f, 3.14159265f, 0.f), Vector3(1.f, 1.f, 1.f));
}

class LightSystemTest : public testing::Test {
protected:
	// A light node; without `world` it has no transform.
	std::shared_ptr<qn::Node> LightNode(Light::Model model, float range, const Matrix4 *world,
		float clip_distance = 250.f) {
		auto node = std::make_shared<qn::Node>("light");
		auto light = std::make_shared<Light>();
		light->SetModel(model);
		light->SetRange(range);
		light->SetClipDistance(clip_distance);
		node->AddComponent(light);
		if (world) {
			auto transform = std::make_shared<qn::Transform>();
			transform->SetWorld(*world);
			node->AddComponent(transform);
		}
		return node;
	}
	std::shared_ptr<qn::Node> LightNode(Light::Model model, float range, const Matrix4 &world,
		float clip_distance = 250.f) {
		return LightNode(model, range, &world, clip_distance);
	}

	ScopedSceneTypes types;
	std::shared_ptr<qn::LightSystem> system = std::make_shared<qn::LightSystem>();
	// The view: from the origin along +z, 1 to 100 units ahead, 1 radian wide.
	const qn::FrustumPlanes view{qn::MakePerspectiveFrustum(1.f, 100.f, 1.f, qn::Vector2(1.f, 1.f), Matrix4())};
	const Vector3 eye{0.f, 0.f, 0.f};
};

} // namespace

TEST_F(LightSystemTest, AdoptsLightsOnlyAndListsTheirNodesInOrder) {
	EXPECT_EQ(system->GetAspect(), "Light");
	EXPECT_EQ(system->type, types.registry.FindType("LightSystem"));
	EXPECT_TRUE(system->draw_spot_frustum);
	EXPECT_FALSE(system->draw_debug);

	auto a = LightNode(Light::Point, 0.f, At(0, 0, 0));
	auto b = LightNode(Light::Point, 0.f, At(0, 0, 0));
	const std::shared_ptr<qn::Component> light_a = a->GetLight(), light_b = b->GetLight();
	system->AddComponent(light_a);
	system->AddComponent(light_b);
	system->AddComponent(a->GetTransform()); // not a light
	system->AddComponent(light_a);           // already adopted
	EXPECT_EQ(system->lights, (Nodes{a, b}));
	EXPECT_EQ(light_a->GetSystem(), system);
	EXPECT_FALSE(a->GetTransform()->GetSystem());

	// Adopted, its setters defer through the system's queue.
	b->GetLight()->SetRange(5.f);
	EXPECT_EQ(b->GetLight()->GetRange(), 0.f);
	system->Commit();
	system->WaitCommit(true);
	EXPECT_EQ(b->GetLight()->GetRange(), 5.f);

	auto other = std::make_shared<qn::LightSystem>();
	other->RemoveComponent(light_a); // not its own
	EXPECT_EQ(system->lights, (Nodes{a, b}));
	system->RemoveComponent(light_a);
	EXPECT_EQ(system->lights, (Nodes{b}));
	EXPECT_FALSE(light_a->GetSystem());
}

// Which lights matter for the view, one light at a time.
TEST_F(LightSystemTest, VisibleLightsFollowRangeReachAndModel) {
	const struct Case {
		const char *name;
		Light::Model model;
		float range;
		Matrix4 world;
		bool selected;
	} cases[] = {
		{"unlimited spot light pointing away far behind", Light::Spot, 0.f, LookingBack(Vector3(0, 0, -1000)), true},
		{"unlimited point light far away", Light::Point, 0.f, At(5000, 0, 0), true},
		// Range 10 + clip 250: reach 260.
		{"point light exactly at its reach", Light::Point, 10.f, At(0, 0, 260), false},
		{"point light just inside its reach, its sphere past the far plane", Light::Point, 10.f, At(0, 0, 259.5f), false},
		{"point light within reach, its sphere crossing the far plane", Light::Point, 170.f, At(0, 0, 260), true},
		{"point light near but beside the view", Light::Point, 10.f, At(-40, 0, 0), false},
		{"point light whose sphere reaches into the view", Light::Point, 10.f, At(0, 0, -5), true},
		{"linear light within reach behind the view", Light::Linear, 10.f, At(0, 0, -200), true},
		{"linear light out of reach", Light::Linear, 10.f, At(0, 0, -300), false},
		{"limited spot light pointing away", Light::Spot, 10.f, LookingBack(Vector3(0, 0, -5)), false},
		{"limited spot light pointing into the view", Light::Spot, 10.f, At(0, 0, -5), true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		system->lights = {LightNode(c.model, c.range, c.world)};
		EXPECT_EQ(system->GetVisibleLights(eye, view).size(), c.selected ? 1u : 0u);
	}
}

// Exactly the reach is out, a step inside is in (when the sphere meets the view): the distance
// test comes before the sphere test and is strict.
TEST_F(LightSystemTest, ReachIsRangePlusClipDistance) {
	for (const float clip : {0.f, 20.f}) {
		SCOPED_TRACE(clip);
		const float reach = 30.f + clip;
		system->lights = {LightNode(Light::Point, 30.f, At(0, 0, reach), clip)};
		EXPECT_TRUE(system->GetVisibleLights(eye, view).empty());
		system->lights = {LightNode(Light::Point, 30.f, At(0, 0, reach - 0.01f), clip)};
		EXPECT_EQ(system->GetVisibleLights(eye, view).size(), 1u);
	}
}

TEST_F(LightSystemTest, VisibleLightsComeNearestFirstAndSkipNodesWithoutLightOrTransform) {
	auto far_unlimited = LightNode(Light::Point, 0.f, At(0, 0, 90));
	auto near_point = LightNode(Light::Point, 10.f, At(0, 0, 5));
	auto middle_linear = LightNode(Light::Linear, 0.f, At(-30, 0, 0));
	auto no_transform = LightNode(Light::Point, 0.f, nullptr);
	auto no_light = std::make_shared<qn::Node>("plain");
	no_light->AddComponent(std::make_shared<qn::Transform>());
	system->lights = {far_unlimited, nullptr, near_point, no_transform, middle_linear, no_light};
	EXPECT_EQ(system->GetVisibleLights(eye, view), (Nodes{near_point, middle_linear, far_unlimited}));
	// From elsewhere the order changes with the distances.
	EXPECT_EQ(system->GetVisibleLights(Vector3(-30, 0, 80), view), (Nodes{far_unlimited, middle_linear, near_point}));

	// The list is what the scene keeps: a light disabled in a scene leaves it at the commit, so
	// the query itself does not look at the flags.
	near_point->GetLight()->flags = 0;
	EXPECT_EQ(system->GetVisibleLights(eye, view).size(), 3u);
}

TEST_F(LightSystemTest, LightsByDistanceTakeEveryPlacedLightWithoutTests) {
	auto out_of_reach = LightNode(Light::Point, 1.f, At(0, 0, -1000));
	auto near_spot = LightNode(Light::Spot, 5.f, LookingBack(Vector3(0, 0, -2)));
	auto no_transform = LightNode(Light::Point, 0.f, nullptr);
	auto middle = LightNode(Light::Linear, 0.f, At(0, 40, 0));
	system->lights = {out_of_reach, no_transform, near_spot, middle};
	EXPECT_EQ(system->GetLightsByDistance(eye), (Nodes{near_spot, middle, out_of_reach}));
	EXPECT_EQ(system->GetVisibleLights(eye, view), (Nodes{middle}));
	system->lights.clear();
	EXPECT_TRUE(system->GetLightsByDistance(eye).empty());
}

TEST_F(LightSystemTest, DebugViewDrawsTheTwelveEdgesOfEachSpotFrustum) {
	RenderSystemEnvironment e;
	qn::RenderSystem &rs = e.render_system;
	rs.Initialize(e.renderer, false);
	auto spot = LightNode(Light::Spot, 10.f, At(1, 2, 3));
	system->lights = {LightNode(Light::Point, 10.f, At(0, 0, 0)), spot, LightNode(Light::Spot, 10.f, nullptr)};

	e.renderer->ClearCalls();
	// The last object drawn left its placement: the world-space edges must not take it.
	e.renderer->SetModelMatrix(Matrix4::TranslationMatrix(Vector3(5.f, 0.f, 0.f)));
	e.renderer->SetPreviousModelMatrix(Matrix4::TranslationMatrix(Vector3(5.f, 0.f, 0.f)));
	system->DrawDebug(rs);
	EXPECT_EQ(e.renderer->model_matrix, Matrix4::Identity);
	EXPECT_EQ(e.renderer->previous_model_matrix, Matrix4::Identity);
	EXPECT_EQ(e.renderer->CountCalls("DrawElements"), 1u);
	EXPECT_EQ(e.renderer->CountCalls("DrawElements 0 24 1 0"), 1u) << "12 lines of 2 vertices";
	EXPECT_EQ(e.renderer->bound_shader, rs.core_shaders[qn::CoreShaderSimple]) << "no vertex colours";
	EXPECT_EQ(rs.stats.lines_drawn, 12u);
	// Each edge joins two corners of the spot frustum; every corner ends three edges.
	Vector3 corners[8];
	qn::GetFrustumPoints(qn::ComputeSpotLightFrustum(*spot->GetTransform(), *spot->GetLight()), corners);
	const auto &bytes = static_cast<const RecordingBuffer &>(*rs.immediate_vertex_buffer).data;
	int ends[8] = {};
	for (size_t v = 0; v < 24; ++v) {
		float xyz[3];
		std::memcpy(xyz, bytes.data() + v * 20, 12);
		for (int c = 0; c < 8; ++c)
			ends[c] += Vector3(xyz[0], xyz[1], xyz[2]) == corners[c];
	}
	for (int c = 0; c < 8; ++c)
		EXPECT_EQ(ends[c], 3) << c;

	system->draw_spot_frustum = false;
	e.renderer->ClearCalls();
	system->DrawDebug(rs);
	EXPECT_EQ(e.renderer->CountCalls("DrawElements"), 0u);
}

// The panel as Dear ImGui renders it, captured through its text log.
TEST_F(LightSystemTest, DebugPanelShowsTheLightCountAndTheOptions) {
	RenderSystemEnvironment e;
	qn::RenderSystem &rs = e.render_system;
	system->DrawDebugPanel(rs); // no UI context: nothing happens

	ImGuiContext *context = ImGui::CreateContext();
	ImGuiIO &io = ImGui::GetIO();
	io.DisplaySize = ImVec2(800.f, 600.f);
	io.IniFilename = nullptr;
	unsigned char *pixels = nullptr;
	int width = 0, height = 0;
	io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
	const auto panel = [&] {
		ImGui::NewFrame();
		ImGui::Begin("Light");
		ImGui::LogToBuffer();
		system->DrawDebugPanel(rs);
		const std::string text = context->LogBuffer.c_str();
		ImGui::LogFinish();
		ImGui::End();
		ImGui::EndFrame();
		return text;
	};
	system->lights = {LightNode(Light::Point, 0.f, At(0, 0, 0)), LightNode(Light::Spot, 0.f, At(0, 0, 0))};
	std::string text = panel();
	EXPECT_NE(text.find("2 # Lights"), std::string::npos) << text; // the value, then its label
	EXPECT_NE(text.find("[ ] Draw debug visuals"), std::string::npos) << text;
	EXPECT_EQ(text.find("Draw spot frustum"), std::string::npos) << "only while the debug visuals are drawn";

	system->draw_debug = true;
	text = panel();
	EXPECT_NE(text.find("[x] Draw debug visuals"), std::string::npos) << text;
	EXPECT_NE(text.find("[x] Draw spot frustum"), std::string::npos) << text;
	system->draw_spot_frustum = false;
	EXPECT_NE(panel().find("[ ] Draw spot frustum"), std::string::npos);
	ImGui::DestroyContext(context);
}

// In a scene the list follows the lights' state: a light joins at the commit that adopts it and
// a disabled one leaves at the commit that withdraws it, so queries never see it.
TEST_F(LightSystemTest, ASceneKeepsTheListToItsEnabledLights) {
	ScopedTasks tasks;
	auto scene = std::make_shared<qn::Scene>();
	scene->AddSystem(system);
	auto node = LightNode(Light::Point, 0.f, At(0, 0, 5));
	scene->AddNode(node);
	EXPECT_TRUE(system->lights.empty());
	CommitScene(*scene);
	EXPECT_EQ(system->lights, (Nodes{node}));
	EXPECT_EQ(system->GetVisibleLights(eye, view), (Nodes{node}));

	node->GetLight()->SetEnabled(false);
	CommitScene(*scene);
	EXPECT_TRUE(system->lights.empty());
	EXPECT_TRUE(system->GetVisibleLights(eye, view).empty());
	node->GetLight()->SetEnabled(true);
	CommitScene(*scene);
	EXPECT_EQ(system->lights, (Nodes{node}));
}
