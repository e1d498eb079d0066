/*
 * Follows lights from scene nodes into rendering: a node finds its light and transform, the light
 * system picks and orders the lights for a view, and the render system builds a spot light's
 * volume and culls primitives by a light's reach. The last two tests cover the state cache, which
 * pushes light values when only the light is dirty, and the choice of list for a primitive from
 * its surface flags. Tests of volume building, culling and the state cache install the scene
 * render hooks first and put the former ones back at the end. Lights here are set up by writing
 * their fields, without any commit.
 */
#include "engine/render/render_primitive.h"
#include "engine/render/scene_access.h"
#include "engine/render/render_state_cache.h"
#include "engine/render/render_system.h"
#include "scene/components/light.h"
#include "scene/components/light_system.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "scene/graph/scene_render_hooks.h"
#include "tests/support/render_system_fixture.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qn_test;
using qn::RenderPass;

namespace {

// The hooks as start-up installs them, for one test.
struct SceneHooks {
	// The member below is initialised before this body runs, so it captures the hooks as they
	// were; the destructor then puts those back after the test.
	SceneHooks() { qn::InstallSceneRenderHooks(); }
	ScopedGlobal<qn::SceneRenderHooks> restore{qn::g_scene_render_hooks, qn::g_scene_render_hooks};
};

// Writes the light's fields directly instead of using setters, so the values can be read at once.
// Without a transform the light has no placement, a case the volume builder has to refuse.
std::shared_ptr<qn::Node> light_node(qn::Light::Model model, float range, const qn::Matrix4 &world,
	bool with_transform = true) {
	auto node = std::make_shared<qn::Node>("light");
	auto light = std::make_shared<qn::Light>();
	light->model = model;
	light->range = range;
	node->AddComponent(light);
	if (with_transform) {
		auto transform = std::make_shared<qn::Transform>();
		transform->SetWorld(world);
		node->AddComponent(transform);
	}
	return node;
}

// The picking id serves as a label by which a test recognises the record after culling.
qn::RenderPrimitive record_at(const qn::MinMax &bounds, uint32_t id) {
	qn::RenderPrimitive p;
	p.world_bounds = bounds;
	p.picking_id = id;
	return p;
}

// A custom primitive reduced to its bounds, which is all that culling needs. It carries no id, so
// tests recognise it by its pointer.
struct BoundsPrimitive : qn::CustomRenderPrimitive {
	explicit BoundsPrimitive(const qn::MinMax &b) : bounds(b) {}
	void Draw(qn::RenderSystem &, qn::RenderStateCache &, RenderPass) override {}
	qn::MinMax GetWorldMinMax() override { return bounds; }
	qn::MinMax bounds;
};

// Keeps the list's order, so comparing the result checks the sequence as well as the contents.
std::vector<uint32_t> ids_of(const std::vector<qn::RenderPrimitive> &list) {
	std::vector<uint32_t> ids;
	for (const auto &p : list)
		ids.push_back(p.picking_id);
	return ids;
}

} // namespace

TEST(SceneNodes, NodesFindTheirLightAndTransform) {
	auto node = std::make_shared<qn::Node>("n");
	EXPECT_EQ(node->flags, qn::Node::Enabled);
	EXPECT_FALSE(node->GetLight());
	EXPECT_FALSE(node->GetTransform());
	auto transform = std::make_shared<qn::Transform>();
	auto light = std::make_shared<qn::Light>();
	node->AddComponent(transform);
	node->AddComponent(light);
	EXPECT_EQ(node->GetLight(), light);
	EXPECT_EQ(node->GetTransform(), transform);
	EXPECT_EQ(light->GetNode(), node);
	EXPECT_EQ(light->flags, qn::Component::Enabled | qn::Component::ShowInEditor);
	// The range has not been set yet; unlimited lights still get a finite effective range, 500000.
	// A range of 20 is used as it is.
	EXPECT_EQ(light->GetEffectiveRange(), 500000.f);
	light->range = 20.f;
	EXPECT_EQ(light->GetEffectiveRange(), 20.f);

	transform->SetWorld(qn::Matrix4::TranslationMatrix(qn::Vector3(1.f, 0.f, 0.f)));
	transform->SetWorld(qn::Matrix4::TranslationMatrix(qn::Vector3(2.f, 0.f, 0.f)));
	// No transform system holds it: both matrices are its local one, the last world set.
	EXPECT_EQ(transform->GetPreviousWorld().GetTranslation().x, 2.f);
	EXPECT_EQ(transform->GetWorld().GetTranslation().x, 2.f);
}

TEST(SceneLights, SpotFrustumAndVisibleLightsNearestFirst) {
	qn::Transform transform;
	qn::Light light;
	light.cone_angle = 0.3f;
	light.edge_angle = 0.1f;
	light.z_near = 0.5f;
	const qn::Frustum f = qn::ComputeSpotLightFrustum(transform, light);
	// The opening is twice the sum of both angles: 2 * (0.3 + 0.1) = 0.8. With no range set, the
	// far plane falls back to 500000.
	EXPECT_FLOAT_EQ(f.fov_or_size, 0.8f);
	EXPECT_EQ(f.znear, 0.5f);
	EXPECT_EQ(f.zfar, 500000.f);
	EXPECT_EQ(f.aspect.x, 1.f);

	qn::LightSystem lights;
	const auto at = [](float x) { return qn::Matrix4::TranslationMatrix(qn::Vector3(x, 0.f, 0.f)); };
	auto far_node = light_node(qn::Light::Point, 0.f, at(30.f));     // unlimited
	auto near_node = light_node(qn::Light::Point, 10.f, at(5.f));
	auto out_of_reach = light_node(qn::Light::Point, 10.f, at(300.f)); // 300 >= 10 + 250
	auto linear = light_node(qn::Light::Linear, 0.f, at(-20.f));
	for (const auto &n : {far_node, near_node, out_of_reach, linear})
		lights.AddLightNode(n);
	// A view that sees everything around.
	qn::FrustumPlanes everything;
	// A zero normal with w = -1 gives each point the same signed distance, -1, so position cannot
	// matter to the planes. What drops a light here is the reach test alone.
	for (auto &plane : everything.planes)
		plane = qn::Vector4(0.f, 0.f, 0.f, -1.f);
	const auto visible = lights.GetVisibleLights(qn::Vector3(0.f, 0.f, 0.f), everything);
	// Distances from the eye are 5, 20 and 30. The linear light sits at x = -20, so sorting by
	// signed x instead of distance would put it first.
	EXPECT_EQ(visible, (std::vector<std::shared_ptr<qn::Node>>{near_node, linear, far_node}));
}

TEST(SceneLights, BuildSpotLightVolumeWritesTheBoxOfTheSpotFrustumOnly) {
	SceneHooks hooks;
	RenderSystemEnvironment e;
	// 72 bytes hold 36 indices of two bytes, and the 96 bytes of the vertex buffer hold 8 corners
	// of three floats.
	auto indices = e.buffer(72, qn::IndexBuffer);
	auto vertices = e.buffer(96, qn::VertexBuffer);
	const qn::Matrix4 world = qn::Matrix4::TranslationMatrix(qn::Vector3(1.f, 2.f, 3.f));

	e.renderer->ClearCalls();
	EXPECT_EQ(e.render_system.BuildSpotLightVolume(*light_node(qn::Light::Point, 5.f, world), *indices, *vertices), 0u);
	EXPECT_EQ(e.render_system.BuildSpotLightVolume(*light_node(qn::Light::Spot, 5.f, world, false), *indices,
				  *vertices),
		0u);
	// Neither a point light nor a spot light without a transform may touch the buffers: both calls
	// return 0 indices and upload nothing.
	EXPECT_EQ(e.renderer->CountCalls("UpdateBuffer"), 0u);

	auto spot = light_node(qn::Light::Spot, 5.f, world);
	EXPECT_EQ(e.render_system.BuildSpotLightVolume(*spot, *indices, *vertices), 36u);
	EXPECT_EQ(e.renderer->GetCallNames(), (std::vector<std::string>{"UpdateBuffer 0 72", "UpdateBuffer 0 96"}));
	const auto &index_bytes = static_cast<const RecordingBuffer &>(*indices).data;
	EXPECT_EQ(std::memcmp(index_bytes.data(), qn::kBoxIndices, 72), 0);
	qn::Vector3 corners[8];
	qn::GetFrustumPoints(qn::ComputeSpotLightFrustum(*spot->GetTransform(), *spot->GetLight()), corners);
	EXPECT_EQ(std::memcmp(static_cast<const RecordingBuffer &>(*vertices).data.data(), corners, 96), 0);
	// The expected corners come from the engine's own frustum functions, so this check is
	// independent of them: with a range of 5, a far corner lies at least 5 from the light, and 4.9
	// leaves room for rounding.
	EXPECT_GT((corners[4] - qn::Vector3(1.f, 2.f, 3.f)).Len(), 4.9f); // a far corner
}

TEST(SceneLights, LightReachCullingCopiesWhatTheLightReaches) {
	SceneHooks hooks;
	qn::RenderPrimitiveLists source;
	auto &opaque = source.primitives[RenderPass::Opaque];
	// Boxes differ only along x; in y and z each one surrounds the light at the origin, so x alone
	// decides the overlap.
	const auto box = [](float x0, float x1) { return qn::MinMax({x0, -0.5f, -0.5f}, {x1, 0.5f, 0.5f}); };
	opaque.push_back(record_at(box(0.5f, 2.f), 1));      // overlaps the box (-1..1)
	opaque.push_back(record_at(box(1.f, 2.f), 2));       // touches it on one face
	opaque.push_back(record_at(box(100.f, 101.f), 3));   // far away
	opaque.push_back(record_at(box(-1.5f, -0.99f), 4));  // overlaps on the other side
	// Ends exactly at x = -1, where the light's box begins, and is dropped like record 2: touching
	// is not overlapping. The next one reaches x = 0 and stays.
	source.custom[RenderPass::Opaque].push_back(std::make_shared<BoundsPrimitive>(box(-3.f, -1.f)));
	source.custom[RenderPass::Opaque].push_back(std::make_shared<BoundsPrimitive>(box(-3.f, 0.f)));
	// Lies within the light's reach, so it would show up in the result if culling went through
	// other sequences than the one asked for.
	source.primitives[RenderPass::Transparent].push_back(record_at(box(0.f, 1.f), 9));

	qn::RenderPrimitiveLists lit;
	qn::CullRenderPrimitivesForLight(source, RenderPass::Opaque, *light_node(qn::Light::Point, 1.f, qn::Matrix4()), lit);
	EXPECT_EQ(ids_of(lit.primitives[RenderPass::Opaque]), (std::vector<uint32_t>{1, 4}));
	ASSERT_EQ(lit.custom[RenderPass::Opaque].size(), 1u);
	// The result shares the source's custom primitive; it is the same object, not a copy.
	EXPECT_EQ(lit.custom[RenderPass::Opaque][0], source.custom[RenderPass::Opaque][1]);
	EXPECT_TRUE(lit.primitives[RenderPass::Transparent].empty()) << "only the one sequence";

	// Range 0 reaches everything, far records included; so does a linear light.
	for (const auto model : {qn::Light::Point, qn::Light::Linear}) {
		lit.Clear();
		qn::CullRenderPrimitivesForLight(source, RenderPass::Opaque, *light_node(model, 0.f, qn::Matrix4()), lit);
		EXPECT_EQ(ids_of(lit.primitives[RenderPass::Opaque]), (std::vector<uint32_t>{1, 2, 3, 4}));
		EXPECT_EQ(lit.custom[RenderPass::Opaque].size(), 2u);
	}

	// A spot light without a range reaches 500000 along its view (+z); not behind it.
	qn::RenderPrimitiveLists spot_source;
	// A box one unit to each side of z, centred on the light's axis.
	const auto along_z = [](float z, uint32_t id) {
		return record_at(qn::MinMax({-1.f, -1.f, z - 1.f}, {1.f, 1.f, z + 1.f}), id);
	};
	spot_source.primitives[RenderPass::Shadow] = {along_z(10.f, 1), along_z(400000.f, 2), along_z(-50.f, 3)};
	lit.Clear();
	qn::CullRenderPrimitivesForLight(spot_source, RenderPass::Shadow,
		*light_node(qn::Light::Spot, 0.f, qn::Matrix4()), lit);
	EXPECT_EQ(ids_of(lit.primitives[RenderPass::Shadow]), (std::vector<uint32_t>{1, 2}));
	// With a range, the range is the far plane.
	lit.Clear();
	// The far plane moves from 500000 to 100: the record around z = 10 stays, while the one around
	// 400000 now lies beyond it.
	qn::CullRenderPrimitivesForLight(spot_source, RenderPass::Shadow,
		*light_node(qn::Light::Spot, 100.f, qn::Matrix4()), lit);
	EXPECT_EQ(ids_of(lit.primitives[RenderPass::Shadow]), (std::vector<uint32_t>{1}));

	// Clearing keeps the capacity; clearing twice is harmless.
	const size_t capacity = lit.primitives[RenderPass::Shadow].capacity();
	lit.Clear();
	lit.Clear();
	EXPECT_EQ(lit.GetSize(RenderPass::Shadow), 0u);
	EXPECT_EQ(lit.primitives[RenderPass::Shadow].capacity(), capacity);
}

TEST(SceneLights, ALightChangeAlonePushesLightValuesAndSurfaceStatesOnly) {
	SceneHooks hooks;
	RenderSystemEnvironment e;
	qn::RenderStateCache &cache = e.render_system.state_cache;
	cache.Reset();
	cache.shader = e.program("plain");
	cache.surface_flags = 0;
	cache.sequence = RenderPass::Opaque;
	// A full commit first brings the cache up to date, so the next one, with only the light bit
	// set, shows what a light change costs by itself.
	cache.dirty = qn::RenderStateCache::DirtyAll;
	ASSERT_TRUE(cache.Commit(e.render_system));

	auto node = light_node(qn::Light::Spot, 5.f, qn::Matrix4());
	node->GetLight()->shadow_splits.resize(8); // at most six reach the shader
	cache.light = node;
	cache.dirty = qn::RenderStateCache::DirtyLight;
	e.renderer->ClearCalls();
	ASSERT_TRUE(cache.Commit(e.render_system));
	// The whole call list is compared, so an extra call such as a shader change would fail. The
	// trailing 6 is the number of shadow splits, cut down from 8.
	EXPECT_EQ(e.renderer->GetCallNames(),
		(std::vector<std::string>{"SetShaderLightBuiltins 5 6", "EnableAlphaToCoverage 0", "SetDepthFunc 3",
			"EnableDepthWrite 0", "EnableBlending 1", "SetBlendFunc 2 1", "EnableCulling 1"}));
	// Both commits so far are counted, the full one and the one for the light.
	EXPECT_EQ(cache.counters[qn::RenderStateCache::CountLight], 2u);

	// A node without a Light pushes no light values.
	cache.light = std::make_shared<qn::Node>("empty");
	// Assigning the light marks nothing as dirty; without this bit the commit would have no light
	// change to handle.
	cache.dirty = qn::RenderStateCache::DirtyLight;
	e.renderer->ClearCalls();
	ASSERT_TRUE(cache.Commit(e.render_system));
	EXPECT_EQ(e.renderer->CountCalls("SetShaderLightBuiltins"), 0u);
}

TEST(ScenePrimitiveLists, RecordsAndCustomPrimitivesGoToTheListTheirSurfaceSelects) {
	RenderSystemEnvironment e;
	// Kind 0 sorts by blending: either blend flag selects Transparent, otherwise Opaque. Kind 1
	// accepts only surfaces that cast shadows and do not blend; the rest go to no list.
	const struct Case {
		uint16_t flags;
		int kind;
		uint8_t list; // 4: none
	} cases[] = {
		{0, 0, RenderPass::Opaque},
		{qn::SurfaceBlendAlpha, 0, RenderPass::Transparent},
		{qn::SurfaceBlendAdditive, 0, RenderPass::Transparent},
		{0, 1, 4},
		{qn::SurfaceCastShadow, 1, RenderPass::Shadow},
		{qn::SurfaceCastShadow | qn::SurfaceBlendAlpha, 1, 4},
	};
	for (const Case &c : cases) {
		// The pass given here is the same in each case, so the flags and the kind are what select
		// the list.
		auto material = e.material(RenderPass::Depth, false, c.flags);
		qn::RenderPrimitiveLists lists;
		qn::RenderPrimitive p;
		p.material = material;
		const qn::RenderPrimitive *added = lists.Push(p, c.kind);
		qn::PushCustomRenderPrimitive(lists, std::make_shared<BoundsPrimitive>(qn::MinMax()), *material, c.kind);
		// Goes through all the sequences, so a primitive that lands in a second list fails as well
		// as one that is missing.
		for (uint8_t s = 0; s < RenderPass::SequenceCount; ++s) {
			const size_t expected = s == c.list ? 1 : 0;
			EXPECT_EQ(lists.primitives[s].size(), expected) << c.flags << " " << c.kind << " " << int(s);
			EXPECT_EQ(lists.custom[s].size(), expected) << c.flags << " " << c.kind << " " << int(s);
		}
		// Push returns null when no list takes the record, so a caller must check the pointer
		// before using it.
		EXPECT_EQ(added != nullptr, c.list != 4);
	}
}
