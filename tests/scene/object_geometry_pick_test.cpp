/*
 * Checks that an object's draw records match those built directly from the level-of-detail
 * selection, over a grid of geometry flags, LOD distances, proxies, loading states, eye positions
 * and list kinds. Each case builds a geometry and an object on a placed node, then fills two sets
 * of lists: one from SelectRenderGeometryLod and PushRenderGeometryPrimitives, the other through
 * the object's renderable. The two are compared sequence by sequence and in order.
 */
#include "engine/assets/geometry.h"
#include "engine/render/render_geometry.h"
#include "engine/render/render_primitive.h"
#include "scene/components/object.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "tests/support/render_system_fixture.h"
#include "tests/support/scene_fixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace qn_test;
using qn::Matrix4;
using qn::MinMax;
using qn::RenderPass;
using qn::Vector3;

namespace {

Matrix4 At(float x) { return Matrix4::TranslationMatrix(Vector3(x, 0.f, 0.f)); }

// The object's push reads the geometry to draw without copying its pointer when the geometry
// has no proxy to follow; whatever the path, it must draw what SelectRenderGeometryLod picks.
class ObjectGeometryPick : public testing::Test {
protected:
	// Both the shader and the material are marked ready, so in a loading case only the geometry
	// itself is unfinished.
	std::shared_ptr<qn::RenderMaterial> Material(uint16_t flags) {
		auto m = env.material(RenderPass::FS_Constant, false, flags);
		m->surface_shader->SetReady();
		m->SetReady();
		return m;
	}
	// One display list per material, told apart by their index counts (`first`, first + 1...).
	std::shared_ptr<qn::RenderGeometry> Geometry(uint32_t first, bool ready = true) {
		auto g = std::make_shared<qn::RenderGeometry>("geometry" + std::to_string(first));
		g->bounds = MinMax(Vector3(-1, -1, -1), Vector3(1, 1, 1));
		g->materials = {casting, plain};
		for (uint32_t i = 0; i < 2; ++i) {
			qn::DisplayList &list = g->display_lists.emplace_back();
			list.material = i;
			// The geometries start at 10, 20 and 30, so their lists count 10 and 11, 20 and 21, 30
			// and 31: a record from the wrong geometry shows up as a different index count.
			list.index_count = first + i;
			list.bounds = g->bounds;
		}
		if (ready)
			g->SetReady();
		return g;
	}

	RenderSystemEnvironment env;
	ScopedSceneTypes types;
	// Material() uses env, so the materials must stay declared after it: members are initialized
	// in declaration order.
	std::shared_ptr<qn::RenderMaterial> casting = Material(qn::SurfaceCastShadow);
	std::shared_ptr<qn::RenderMaterial> plain = Material(0);
};

TEST_F(ObjectGeometryPick, PushesWhatTheLodSelectionPicksForEveryFlagProxyDistanceAndListKind) {
	const uint32_t kFlags[] = {0, uint32_t(qn::GeometryFlag::LodNull), uint32_t(qn::GeometryFlag::ShadowLodNull),
		uint32_t(qn::GeometryFlag::Reserved), uint32_t(qn::GeometryFlag::LodNull) | uint32_t(qn::GeometryFlag::ShadowLodNull)};
	enum Proxy { None, Lod, Shadow };
	const Matrix4 world = At(2);
	int checked = 0;
	int drawn = 0;
	for (const uint32_t flags : kFlags)
		for (const float lod_distance : {0.f, 50.f})
			for (const Proxy proxy : {None, Lod, Shadow})
				for (const bool ready : {true, false}) {
					auto geometry = Geometry(10, ready);
					geometry->flag = flags;
					geometry->lod_distance = lod_distance;
					// The proxies are always ready, even when the geometry that points to them is
					// not.
					if (proxy == Lod)
						geometry->lod_proxy = Geometry(20);
					if (proxy == Shadow)
						geometry->shadow_proxy = Geometry(30);
					auto object = std::make_shared<qn::Object>();
					object->SetGeometry(geometry);
					auto node = std::make_shared<qn::Node>("node");
					node->AddComponent(std::make_shared<qn::Transform>(world));
					node->AddComponent(object);
					node->SetUid(7);
					// The object stands at x 2, so with a LOD distance of 50 the eye is 2, exactly
					// 50 and 98 units away: below, on and past the limit.
					for (const float eye_x : {0.f, 2.f + lod_distance, 100.f})
						for (const int list_kind : {0, 1}) {
							const std::string what = "flags " + std::to_string(flags) + ", LodDistance " +
								std::to_string(lod_distance) + ", proxy " + std::to_string(int(proxy)) +
								(ready ? ", ready" : ", loading") + ", eye " + std::to_string(eye_x) + ", kind " +
								std::to_string(list_kind);
							SCOPED_TRACE(what);
							const Matrix4 eye = At(eye_x);
							qn::RenderPrimitiveLists expected;
							// With nothing picked, expected stays empty and the object must push
							// nothing either.
							if (const auto picked = qn::SelectRenderGeometryLod(geometry, world, eye, list_kind)) {
								qn::PushRenderGeometryPrimitives(*picked, world, world, eye, 7, expected, list_kind);
								++drawn;
							}
							qn::RenderPrimitiveLists lists;
							const qn::FrustumPlanes planes;
							object->GetRenderable()->GetRenderPrimitives(planes, eye, planes, eye, lists, list_kind);
							for (size_t s = 0; s < RenderPass::SequenceCount; ++s) {
								// Has to stop the test on a mismatch, since the loop below indexes
								// both lists by the size of one.
								ASSERT_EQ(lists.primitives[s].size(), expected.primitives[s].size()) << "sequence " << s;
								for (size_t i = 0; i < lists.primitives[s].size(); ++i) {
									EXPECT_EQ(lists.primitives[s][i].index_count, expected.primitives[s][i].index_count);
									EXPECT_EQ(lists.primitives[s][i].material, expected.primitives[s][i].material);
									EXPECT_EQ(lists.primitives[s][i].picking_id, 7u);
								}
							}
							++checked;
						}
				}
	// 360 cases; a new value in any loop above changes this product.
	EXPECT_EQ(checked, 5 * 2 * 3 * 2 * 3 * 2);
	// Both outcomes occur: some cases draw, some draw nothing.
	EXPECT_GT(drawn, 0);
	EXPECT_LT(drawn, checked);
}

} // namespace
