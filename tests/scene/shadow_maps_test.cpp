/*
 * Builds the shadow splits of point, linear and spot lights over a scene of two boxes and checks
 * their number, projections, tiles and caster lists. The build lays out the splits and their
 * matrices first. Only when casting is asked for does it also collect casters, through a task set
 * that has to be waited on before the lists are read. Drawing the shadow map then uses up those
 * lists and hands the camera's view back.
 */
#include "engine/render/shadow_maps.h"
#include "engine/shader/shader.h"
#include "tests/scene/lighting_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qn_test;
using qn::Light;
using qn::Matrix4;
using qn::Vector3;

namespace {

// Looking down -y: the light's x and y axes lie in the ground plane.
Matrix4 sun() { return Matrix4::FromEuler(Vector3(qn::HalfPi, 0.f, 0.f), qn::RotationOrder::YXZ); }

struct ShadowMapsTest : ::testing::Test {
	ShadowMapsTest() {
		env.add_box(Vector3(0.f, 0.f, 0.f), env.material(qn::SurfaceCastShadow));
		env.add_box(Vector3(2.f, 0.f, 0.f), env.material(0)); // casts nothing
	}
	qn::Light &light_of(const std::shared_ptr<qn::Node> &node) { return *node->GetLight(); }
	// With cast false the splits get their matrices but the scene is not asked for casters. With
	// cast true, wait on set before reading the lists. The result is false when the light gets no
	// shadow map.
	bool build(const std::shared_ptr<qn::Node> &node, bool cast) {
		return env.render_system.BuildShadowFrustumPrimitiveLists(casters, node, cast, set);
	}
	LightingEnvironment env;
	// Member initialisers run before the constructor body, so this is built from env.renderables
	// before the two boxes are added. It also relies on env being declared above it.
	std::shared_ptr<const qn::RenderableList> casters = std::make_shared<const qn::RenderableList>(env.renderables);
	std::shared_ptr<qn::task_set> set = std::make_shared<qn::task_set>();
};

// NaN fails the check as well as infinity, so both 0/0 and x/0 are caught in whichever element
// they land.
bool finite(const qn::Matrix44 &m) {
	for (const auto &row : m.m)
		for (float v : row)
			if (!std::isfinite(v))
				return false;
	return true;
}

} // namespace

// The count follows from the model alone: a point light holding 9 splits shrinks to 6, a linear
// light holding 1 grows to 4.
TEST_F(ShadowMapsTest, EachModelHasItsSplitCountWhateverTheVectorHeld) {
	const struct {
		Light::Model model;
		size_t held;
		size_t splits;
	} cases[] = {{Light::Point, 0, 6}, {Light::Point, 9, 6}, {Light::Linear, 1, 4}, {Light::Linear, 7, 4},
		{Light::Spot, 0, 1}, {Light::Spot, 3, 1}};
	for (const auto &c : cases) {
		auto node = env.add_light(c.model, sun(), 50.f);
		light_of(node).shadow_range = 100.f;
		light_of(node).shadow_splits.resize(c.held);
		// Fills the lists beforehand, so that finding them empty after a build without casting
		// proves the build cleared them.
		for (auto &split : light_of(node).shadow_splits) // last frame's casters, never drawn
			env.scene->GetRenderPrimitives({}, {}, {}, {}, split.lists, 1);
		EXPECT_TRUE(build(node, false)) << c.model;
		ASSERT_EQ(light_of(node).shadow_splits.size(), c.splits) << c.model << " held " << c.held;
		for (const auto &split : light_of(node).shadow_splits)
			EXPECT_EQ(split.lists.GetSize(qn::RenderPass::Shadow), 0u) << c.model;
	}
	// A value that is none of the three models gets no splits instead of some default count.
	EXPECT_EQ(qn::GetShadowSplitCount(3), 0u);
}

TEST_F(ShadowMapsTest, UnlimitedRangeUsesAFarPlaneOf500000) {
	for (Light::Model model : {Light::Point, Light::Spot})
		for (float range : {0.f, 30.f}) {
			auto node = env.add_light(model, Matrix4::Identity, range);
			ASSERT_TRUE(build(node, false));
			const qn::Light &light = light_of(node);
			// In radians: the point light's angle is about 95 degrees, a little over the 90 that
			// six faces of a cube need. A spot's cone and edge angles count from its axis, so
			// their sum is doubled.
			const float fov = model == Light::Point ? 1.6580629f : 2.f * (light.cone_angle + light.edge_angle);
			const qn::Matrix44 expected = qn::ComputePerspectiveProjectionMatrix(light.z_near,
				range > 0.f ? range : 500000.f, qn::FovToZoomFactor(fov), qn::Vector2(1.f, 1.f));
			for (const auto &split : light.shadow_splits)
				EXPECT_EQ(split.caster_projection, expected) << model << " range " << range;
		}
}

// Each cascade ends at the running sum of the shares, divided by their total. With 1, 1, 2, 4 the
// total is 8, so a range of 100 gives 12.5, 25, 50 and 100.
TEST_F(ShadowMapsTest, CascadesEndAtTheirShareOfTheShadowRange) {
	const struct {
		qn::Vector4 distribution;
		float far[4];
	} cases[] = {
		{{0.25f, 0.25f, 0.25f, 0.25f}, {25.f, 50.f, 75.f, 100.f}},
		{{1.f, 1.f, 2.f, 4.f}, {12.5f, 25.f, 50.f, 100.f}},
		{{0.f, 0.f, 0.f, 0.f}, {0.f, 0.f, 0.f, 0.f}}, // divided by 1: no cascade covers any depth
	};
	for (const auto &c : cases) {
		auto node = env.add_light(Light::Linear, sun());
		light_of(node).shadow_range = 100.f;
		light_of(node).shadow_distribution = c.distribution;
		ASSERT_TRUE(build(node, false));
		for (int i = 0; i < 4; ++i)
			EXPECT_NEAR(light_of(node).shadow_splits[i].distance, c.far[i], 1e-3f) << i;
	}
}

// A new linear light's shadow range is 0: its cascades would have no size and the texel snap
// would divide by zero. It gets four inert splits and no shadow map instead.
TEST_F(ShadowMapsTest, LinearLightWithoutShadowRangeGetsNoShadowMap) {
	for (float range : {0.f, -10.f}) {
		auto node = env.add_light(Light::Linear, sun());
		light_of(node).shadow_range = range;
		// Two splits to begin with, so the vector has to reach four even though the build returns
		// false.
		light_of(node).shadow_splits.resize(2);
		EXPECT_FALSE(build(node, true)) << range;
		ASSERT_EQ(light_of(node).shadow_splits.size(), 4u);
		for (const auto &split : light_of(node).shadow_splits) {
			EXPECT_TRUE(finite(split.caster_projection) && finite(split.projection) && finite(qn::Matrix44(split.world)));
			EXPECT_EQ(split.distance, 0.f);
			EXPECT_EQ(split.lists.GetSize(qn::RenderPass::Shadow), 0u);
		}
	}
	// Casting was asked for both times, yet the scene received no query: the range is rejected
	// before casters are collected.
	EXPECT_EQ(env.scene->asked, 0);
}

// What a light pass samples must be where the split was drawn: the shadow matrix takes the
// split's clip-space corners to its tile, and no two tiles of a light overlap.
TEST_F(ShadowMapsTest, ShadowMatricesSampleTheTileTheSplitIsDrawnInto) {
	const float side = float(env.render_system.shadow_map_size);
	for (Light::Model model : {Light::Point, Light::Linear, Light::Spot}) {
		auto node = env.add_light(model, sun(), 40.f);
		light_of(node).shadow_range = 100.f;
		ASSERT_TRUE(build(node, false));
		const auto &splits = light_of(node).shadow_splits;
		for (size_t i = 0; i < splits.size(); ++i) {
			const auto &s = splits[i];
			// The inverse caster projection takes a clip-space corner back to the split's view
			// space, and the split's shadow matrix takes it on to the map. After the divide by w
			// the map spans 0 to 1, so multiplying by side gives texels.
			const qn::Vector4 low = qn::Vector4(-1.f, -1.f, 0.f, 1.f) * (s.projection * s.caster_projection.Inverse());
			const qn::Vector4 high = qn::Vector4(1.f, 1.f, 0.f, 1.f) * (s.projection * s.caster_projection.Inverse());
			// A tile holds two corners, not a corner and a size: x and y are the low edges, z and
			// w the high ones.
			EXPECT_NEAR(low.x / low.w * side, s.tile.x, 0.01f) << model << " split " << i;
			EXPECT_NEAR(low.y / low.w * side, s.tile.y, 0.01f) << model << " split " << i;
			EXPECT_NEAR(high.x / high.w * side, s.tile.z, 0.01f) << model << " split " << i;
			EXPECT_NEAR(high.y / high.w * side, s.tile.w, 0.01f) << model << " split " << i;
			EXPECT_LE(s.tile.z, side + 0.01f);
			EXPECT_LE(s.tile.w, side + 0.01f);
			for (size_t j = 0; j < i; ++j) {
				const auto &o = splits[j].tile;
				// Two rectangles are apart if one begins where the other ends on either axis. The
				// slack of 0.01 texel lets neighbours share an edge.
				const bool apart = s.tile.x >= o.z - 0.01f || o.x >= s.tile.z - 0.01f || s.tile.y >= o.w - 0.01f ||
								   o.y >= s.tile.w - 0.01f;
				EXPECT_TRUE(apart) << model << " splits " << j << " and " << i << " overlap";
			}
		}
	}
}

TEST_F(ShadowMapsTest, CascadeEyeMovesInWholeTexels) {
	auto node = env.add_light(Light::Linear, sun());
	light_of(node).shadow_range = 100.f;
	// Rebuilds the splits for the current camera and returns their eyes in the light's own axes,
	// where the snapping to texels shows on x and y.
	const auto eyes = [&] {
		EXPECT_TRUE(build(node, false));
		std::vector<Vector3> out;
		for (const auto &split : light_of(node).shadow_splits)
			out.push_back(sun().InverseOrthogonal() * split.world.GetTranslation());
		return out;
	};
	// World size of one texel. An orthographic projection holds 2 / width in m[0][0], so 0.02
	// means 100 units, and over a tile 500 texels wide that is 0.2 units each. It reads the last
	// build, so eyes() has to run first.
	const auto texel = [&](int i) {
		const auto &s = light_of(node).shadow_splits[i];
		return std::abs(2.f / s.caster_projection.m[0][0]) / (s.tile.z - s.tile.x);
	};

	const std::vector<Vector3> before = eyes();
	for (int i = 0; i < 4; ++i) {
		const float t = texel(i);
		const float whole_x = before[i].x / t, whole_y = before[i].y / t;
		EXPECT_NEAR(whole_x, std::round(whole_x), 1e-2f) << i;
		EXPECT_NEAR(whole_y, std::round(whole_y), 1e-2f) << i;
	}
	// Along the light's x axis (world x): a hundredth of the finest texel, then three and a half
	// of the coarsest.
	env.look_from(Vector3(texel(0) * 0.01f, 0.f, -20.f));
	const std::vector<Vector3> nudged = eyes();
	for (int i = 0; i < 4; ++i)
		EXPECT_NEAR((nudged[i] - before[i]).Len(), 0.f, 1e-3f * texel(i)) << i;
	// Three and a half of the coarsest texels is at least as many of any finer one, so each
	// cascade has to move.
	env.look_from(Vector3(texel(3) * 3.5f, 0.f, -20.f));
	const std::vector<Vector3> moved = eyes();
	for (int i = 0; i < 4; ++i) {
		const float steps = (moved[i].x - before[i].x) / texel(i);
		EXPECT_GT(std::abs(steps), 0.5f) << i;
		EXPECT_NEAR(steps, std::round(steps), 1e-2f) << i;
	}
}

TEST_F(ShadowMapsTest, CastersAreCollectedOnlyWhenCast) {
	auto node = env.add_light(Light::Point, Matrix4::TranslationMatrix(Vector3(0.f, 5.f, 0.f)), 40.f);
	ASSERT_TRUE(build(node, false));
	// Without this wait, a query still pending in a task could be missed by the count below.
	qn::task_system::wait_set(set, true);
	EXPECT_EQ(env.scene->asked, 0);
	for (const auto &split : light_of(node).shadow_splits)
		EXPECT_EQ(split.lists.GetSize(qn::RenderPass::Shadow), 0u);

	ASSERT_TRUE(build(node, true));
	qn::task_system::wait_set(set, true);
	// One query for each of the point light's six splits.
	EXPECT_EQ(env.scene->asked, 6);
	// Only the box whose surface casts shadows enters, into the Shadow sequence.
	for (const auto &split : light_of(node).shadow_splits) {
		EXPECT_EQ(split.lists.GetSize(qn::RenderPass::Shadow), 1u);
		EXPECT_EQ(split.lists.GetSize(qn::RenderPass::Opaque), 0u);
	}
}

TEST_F(ShadowMapsTest, ShadowMapDrawsEverySplitIntoItsTileAndEmptiesIt) {
	auto node = env.add_light(Light::Spot, Matrix4::TranslationMatrix(Vector3(0.f, 0.f, -5.f)), 40.f);
	ASSERT_TRUE(build(node, true));
	qn::task_system::wait_set(set, true);
	const qn::ViewState view = env.render_system.GetViewState();
	// Drops what the build recorded, so the log below holds the shadow map's calls alone.
	env.renderer->ClearCalls();

	env.render_system.DrawShadowMap(*node, env.render_system.shadow_map_target);
	const std::vector<std::string> calls = env.drawing();
	// One draw of 36 indices is the twelve triangles of a single box; the box that casts nothing
	// adds no draw.
	EXPECT_EQ(calls, (std::vector<std::string>{"SetRenderTarget", "Clear 2", "Program Depth", "DrawElements 1 36 1 0",
						 "UnsetRenderTarget"}));
	const auto cull = env.renderer->GetCalls("SetCullFace");
	ASSERT_EQ(cull.size(), 2u);
	EXPECT_EQ(cull.front().what, "SetCullFace 1");
	EXPECT_EQ(cull.back().what, "SetCullFace 0");
	// A list left filled would draw these casters again with the next shadow map.
	EXPECT_EQ(light_of(node).shadow_splits[0].lists.GetSize(qn::RenderPass::Shadow), 0u);
	// The camera's view comes back.
	EXPECT_EQ(env.renderer->view_matrix.GetTranslation().z, view.view.GetTranslation().z);
	EXPECT_EQ(env.renderer->GetViewport(), view.viewport);
	EXPECT_EQ(env.render_system.frustum.planes[4].w, view.frustum.planes[4].w);
}
