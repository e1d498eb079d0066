// Render geometries: the level-of-detail choice, the draw records a geometry pushes, its done
// state, Free and saving it back into its asset; and skinned draws reaching the renderer's
// skeleton values with their palette.

#include "engine/assets/asset_files.h"
#include "engine/assets/geometry.h"
#include "engine/assets/geometry_reflection.h"
#include "engine/render/primitive_drawing.h"
#include "engine/render/render_geometry.h"
#include "reflection/basic_types.h"
#include "reflection/math_types.h"
#include "tests/support/render_system_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace qn_test;
using qn::Matrix4;
using qn::RenderGeometry;
using qn::RenderPass;
using qn::Vector3;

namespace {

// A geometry without lists or materials that already counts as done. The level choice gives
// nothing for a starting geometry that is not done, so the cases need this state.
std::shared_ptr<RenderGeometry> Ready(const std::string &name, float lod_distance, uint32_t flag = 0) {
	auto g = std::make_shared<RenderGeometry>(name);
	g->lod_distance = lod_distance;
	g->flag = flag;
	g->SetReady();
	return g;
}

// Moves along x alone, so a matrix can be recognised by one number.
Matrix4 At(float x) { return Matrix4::TranslationMatrix(Vector3(x, 0, 0)); }

// Turns a null result into text, so a case can expect "nothing is drawn" in the same way as a
// name.
std::string NameOf(const std::shared_ptr<RenderGeometry> &g) { return g ? g->GetName() : "(none)"; }

// A -> B -> C with LodDistance 10, 20 and 30; the eye at `distance` from the renderable.
struct LodCase {
	const char *what;
	float distance;
	// 0 asks for the visible lists, 1 for the shadow lists.
	int list_kind;
	// A plain function pointer, so the lambdas given here cannot capture; what they need comes in
	// through the three references.
	void (*setup)(RenderGeometry &a, RenderGeometry &b, RenderGeometry &c);
	const char *expected;
};

TEST(RenderGeometryLod, ChoosesTheLevelByDistanceAndFollowsTheShadowProxyOnce) {
	const auto nothing = [](RenderGeometry &, RenderGeometry &, RenderGeometry &) {};
	// The walk leaves a level when the distance has reached its LodDistance and it has a proxy. At
	// 25 it leaves A (10) and B (20) and stays on C (30); at 1000 it also stays on C, which has no
	// proxy. The flags are bits: 1 hides the level finally chosen, 2 draws nothing once that level
	// is left behind, and 4 draws nothing into shadow lists.
	const LodCase cases[] = {
		{"at exactly LodDistance the proxy takes over", 10.f, 0, nothing, "B"},
		{"just inside LodDistance the geometry stays", 9.99f, 0, nothing, "A"},
		{"A and B are left behind, C is near enough", 25.f, 0, nothing, "C"},
		{"beyond every level the last one stays", 1000.f, 0, nothing, "C"},
		{"LodNull on a level that is left draws nothing", 25.f, 0,
			[](RenderGeometry &, RenderGeometry &b, RenderGeometry &) { b.flag = 2; }, "(none)"},
		{"LodNull on the chosen level itself does not count", 15.f, 0,
			[](RenderGeometry &, RenderGeometry &b, RenderGeometry &) { b.flag = 2; }, "B"},
		{"flag 1 hides the chosen level", 5.f, 0, [](RenderGeometry &a, RenderGeometry &, RenderGeometry &) { a.flag = 1; },
			"(none)"},
		{"shadow lists take the shadow proxy", 5.f, 1,
			[](RenderGeometry &a, RenderGeometry &, RenderGeometry &c) {
				// C is already owned by a shared pointer in the loop below. This one gets a
				// deleter that does nothing, because a second owner would delete C twice.
				a.shadow_proxy = std::shared_ptr<RenderGeometry>(&c, [](RenderGeometry *) {});
			},
			"C"},
		{"a shadow proxy with flag 1 draws nothing into shadows", 5.f, 1,
			[](RenderGeometry &a, RenderGeometry &, RenderGeometry &c) {
				// The flag sits on the proxy, not on A, so it has to be tested after the step to
				// the shadow proxy.
				c.flag = 1;
				a.shadow_proxy = std::shared_ptr<RenderGeometry>(&c, [](RenderGeometry *) {});
			},
			"(none)"},
		{"the shadow proxy is for shadow lists only", 5.f, 0,
			[](RenderGeometry &a, RenderGeometry &, RenderGeometry &c) {
				a.shadow_proxy = std::shared_ptr<RenderGeometry>(&c, [](RenderGeometry *) {});
			},
			"A"},
		{"ShadowLodNull draws nothing into shadows", 5.f, 1,
			[](RenderGeometry &a, RenderGeometry &, RenderGeometry &) { a.flag = 4; }, "(none)"},
		{"ShadowLodNull leaves the visible lists alone", 5.f, 0,
			[](RenderGeometry &a, RenderGeometry &, RenderGeometry &) { a.flag = 4; }, "A"},
	};
	for (const LodCase &c : cases) {
		// Built anew for each case, because a setup changes flags and links that would leak into
		// the next one.
		auto a = Ready("A", 10.f), b = Ready("B", 20.f), cc = Ready("C", 30.f);
		a->lod_proxy = b;
		b->lod_proxy = cc;
		c.setup(*a, *b, *cc);
		// Only the translations count: the eye stands `distance` away along z, turned around.
		Matrix4 eye = Matrix4::TranslationMatrix(Vector3(3, 4, 0 + c.distance));
		eye.m[0][0] = -1.f;
		// The product puts the renderable at (3, 4, 0) and the eye is at (3, 4, distance), so the
		// offset runs along z alone. That keeps the cases at 10 and 9.99 on their own sides of the
		// limit.
		EXPECT_EQ(NameOf(qn::SelectRenderGeometryLod(a, At(3) * Matrix4::TranslationMatrix(Vector3(0, 4, 0)), eye,
					  c.list_kind)),
			c.expected)
			<< c.what;
		// Drops the pointer that does not own C while C still exists.
		a->shadow_proxy.reset();
	}
}

TEST(RenderGeometryLod, NothingIsChosenFromAGeometryThatIsNotDone) {
	EXPECT_FALSE(qn::SelectRenderGeometryLod(nullptr, At(0), At(0), 0));
	auto pending = std::make_shared<RenderGeometry>("pending");
	EXPECT_FALSE(qn::SelectRenderGeometryLod(pending, At(0), At(0), 0));
	// A proxy is taken whatever its own state.
	auto a = Ready("A", 1.f);
	a->lod_proxy = std::make_shared<RenderGeometry>("loading");
	// The eye is 5 away and the limit is 1, so the walk moves on to a proxy that is still loading.
	// Only the starting geometry has to be done.
	EXPECT_EQ(NameOf(qn::SelectRenderGeometryLod(a, At(0), At(5), 0)), "loading");
}

// Reflection can still write a proxy chain that comes back on itself; the walk must end.
TEST(RenderGeometryLod, ProxyChainThatComesBackEndsAtTheFirstRepeatedGeometry) {
	auto a = Ready("A", 10.f), b = Ready("B", 20.f);
	a->lod_proxy = b;
	b->lod_proxy = a;
	// From A the walk goes to B, since 100 is beyond 10. B is left behind too, but its proxy A was
	// already visited, so B stays. Starting from B gives A for the same reason.
	EXPECT_EQ(NameOf(qn::SelectRenderGeometryLod(a, At(0), At(100), 0)), "B");
	EXPECT_EQ(NameOf(qn::SelectRenderGeometryLod(b, At(0), At(100), 0)), "A");
	auto self = Ready("self", 1.f);
	self->lod_proxy = self;
	EXPECT_EQ(NameOf(qn::SelectRenderGeometryLod(self, At(0), At(100), 0)), "self");
	// Break the loops the test made, or the geometries keep each other alive.
	a->lod_proxy.reset();
	self->lod_proxy.reset();

	// The question is asked before the link is made: would this proxy lead back to the geometry? A
	// geometry as its own proxy is the shortest such loop.
	EXPECT_TRUE(qn::LodProxyClosesCycle(*self, self.get()));
	b->lod_proxy = a;
	// B already leads to A, so giving A the proxy B would close the loop.
	EXPECT_TRUE(qn::LodProxyClosesCycle(*a, b.get()));
	// "self" has no proxy by now, so its chain ends without meeting B. A null proxy likewise
	// closes nothing.
	EXPECT_FALSE(qn::LodProxyClosesCycle(*b, self.get()));
	EXPECT_FALSE(qn::LodProxyClosesCycle(*a, nullptr));
	b->lod_proxy.reset();
}

// Holds the render system and the lists that the pushes fill. Each test gets a fresh fixture and
// so starts with empty lists; pushes add to what is there, so a test that pushes again clears them
// first.
class RenderGeometryPush : public testing::Test {
protected:
	// A geometry of three lists over materials 0, 0 and 1.
	std::shared_ptr<RenderGeometry> ThreeLists(const std::shared_ptr<qn::RenderMaterial> &m0,
		const std::shared_ptr<qn::RenderMaterial> &m1) {
		auto g = Ready("geometry", 100.f);
		g->materials = {m0, m1};
		for (uint32_t material : {0u, 0u, 1u}) {
			qn::DisplayList &list = g->display_lists.emplace_back();
			list.material = material;
			// The new list is already counted, so the three get 3, 6 and 9 indices and can be told
			// apart in the records.
			list.index_count = 3 * (g->display_lists.size());
			list.vertex_buffer = env.buffer(36, qn::VertexBuffer);
			list.index_buffer = env.buffer(6, qn::IndexBuffer);
			list.vertex_layout = qn::GetPositionVertexLayout();
			list.bounds = qn::MinMax(Vector3(-1, -1, -1), Vector3(1, 1, 1));
			// Each list gets a palette object of its own. The first two have equal contents, so it
			// takes a comparison of pointers to show whose palette a record carries.
			list.bone_palette = std::make_shared<qn::BonePalette>(qn::BonePalette{uint16_t(material)});
		}
		return g;
	}

	RenderSystemEnvironment env;
	qn::RenderPrimitiveLists lists;
};

TEST_F(RenderGeometryPush, EveryListGoesToTheSequenceItsSurfaceSelects) {
	auto opaque = env.material(RenderPass::FS_Constant, false, qn::SurfaceCastShadow);
	// This surface asks to cast shadows as well, so its absence from the shadow list below is due
	// to the blending.
	auto blended = env.material(RenderPass::FS_Constant, false, qn::SurfaceBlendAlpha | qn::SurfaceCastShadow);
	auto g = ThreeLists(opaque, blended);
	// Two different matrices, so that a swap of the current and the previous one would show.
	const Matrix4 world = At(5), previous = At(4);
	qn::PushRenderGeometryPrimitives(*g, world, previous, At(0), 77, lists, 0);
	ASSERT_EQ(lists.primitives[RenderPass::Opaque].size(), 2u);
	ASSERT_EQ(lists.primitives[RenderPass::Transparent].size(), 1u);
	const qn::RenderPrimitive &first = lists.primitives[RenderPass::Opaque][0];
	EXPECT_EQ(first.index_count, 3u);
	EXPECT_EQ(lists.primitives[RenderPass::Opaque][1].index_count, 6u);
	EXPECT_EQ(first.index_type, qn::IndexUShort);
	EXPECT_EQ(first.primitive_type, qn::GpuPrimitiveTriangles);
	EXPECT_EQ(first.vertex_buffer, g->display_lists[0].vertex_buffer);
	EXPECT_EQ(first.index_buffer, g->display_lists[0].index_buffer);
	EXPECT_EQ(first.model, world);
	EXPECT_EQ(first.previous_model, previous);
	// The box from -1 to 1 moved by 5 along x spans 4 to 6; y and z stay as they were.
	EXPECT_EQ(first.world_bounds, qn::MinMax(Vector3(4, -1, -1), Vector3(6, 1, 1)));
	EXPECT_EQ(first.material, opaque);
	EXPECT_EQ(first.picking_id, 77u);
	// Rigid draws carry no bone data even when the lists have a palette.
	EXPECT_FALSE(first.skeleton);
	EXPECT_FALSE(first.bone_palette);
	EXPECT_EQ(lists.primitives[RenderPass::Transparent][0].material, blended);

	// Shadow lists: the blended surface casts nothing.
	lists.Clear();
	qn::PushRenderGeometryPrimitives(*g, world, previous, At(0), 77, lists, 1);
	// The two lists of slot 0 are the ones that cast.
	EXPECT_EQ(lists.primitives[RenderPass::Shadow].size(), 2u);
	EXPECT_EQ(lists.GetSize(RenderPass::Opaque) + lists.GetSize(RenderPass::Transparent), 0u);
}

TEST_F(RenderGeometryPush, ListsWhoseMaterialCannotDrawAreSkipped) {
	auto opaque = env.material(RenderPass::FS_Constant, false);
	auto failed = std::make_shared<qn::RenderMaterial>("failed.mat");
	failed->SetFailed();
	// A failed material and an empty slot must have the same effect: the third list is left out
	// and the two before it are still pushed.
	for (const auto &m1 : {failed, std::shared_ptr<qn::RenderMaterial>()}) {
		auto g = ThreeLists(opaque, m1);
		lists.Clear();
		qn::PushRenderGeometryPrimitives(*g, At(0), At(0), At(0), 0, lists, 0);
		EXPECT_EQ(lists.primitives[RenderPass::Opaque].size(), 2u);
		EXPECT_EQ(lists.GetSize(RenderPass::Transparent), 0u);
	}
	// A list naming a slot the geometry has not.
	auto g = ThreeLists(opaque, opaque);
	// One slot is left, but the third list still names slot 1. The index has to be checked against
	// the slots before it is used.
	g->materials.resize(1);
	lists.Clear();
	qn::PushRenderGeometryPrimitives(*g, At(0), At(0), At(0), 0, lists, 0);
	EXPECT_EQ(lists.primitives[RenderPass::Opaque].size(), 2u);
}

TEST_F(RenderGeometryPush, SkinnedRecordsCarryTheSkeletonAndTheirListsPalette) {
	auto opaque = env.material(RenderPass::FS_Constant, false);
	// With one opaque material in both slots, all three records land in the same sequence and in
	// list order, so record i can be compared with list i.
	auto g = ThreeLists(opaque, opaque);
	auto skeleton = std::make_shared<qn::Skeleton>();
	skeleton->bones.resize(2);
	qn::PushSkinnedRenderGeometryPrimitives(*g, At(0), At(0), At(0), 0, skeleton, lists, 0);
	ASSERT_EQ(lists.primitives[RenderPass::Opaque].size(), 3u);
	for (size_t i = 0; i < 3; ++i) {
		EXPECT_EQ(lists.primitives[RenderPass::Opaque][i].skeleton, skeleton);
		EXPECT_EQ(lists.primitives[RenderPass::Opaque][i].bone_palette, g->display_lists[i].bone_palette);
	}
}

TEST_F(RenderGeometryPush, DoneOnlyWhenEveryMaterialIsAndFreeEmptiesAllButFlagAndDistance) {
	auto pending = std::make_shared<qn::RenderMaterial>("pending.mat");
	// The empty slot does not hold the geometry back; only the pending material does.
	auto g = ThreeLists(nullptr, pending);
	g->flag = 4;
	g->lod_distance = 12.f;
	g->lod_proxy = Ready("lod", 1.f);
	g->shadow_proxy = Ready("shadow", 1.f);
	g->bind_poses.resize(2);
	g->bone_bounds.resize(2);
	EXPECT_FALSE(g->IsDone());
	// Failed counts as done: the geometry waits for its materials to be settled, not for them to
	// succeed.
	pending->SetFailed();
	EXPECT_TRUE(g->IsDone());

	// There are two slots, so index 2 is refused and the existing slots stay as they are.
	EXPECT_FALSE(g->SetMaterial(2, pending));
	EXPECT_EQ(g->materials[1], pending);
	EXPECT_TRUE(g->SetMaterial(0, pending));
	EXPECT_EQ(g->materials[0], pending);

	g->Free();
	// No material is left to wait for, so this answer comes from the geometry's own state, which
	// Free has reset.
	EXPECT_FALSE(g->IsDone());
	EXPECT_TRUE(g->materials.empty() && g->display_lists.empty() && g->bind_poses.empty() && g->bone_bounds.empty());
	EXPECT_FALSE(g->lod_proxy || g->shadow_proxy);
	EXPECT_EQ(g->flag, 4u);
	EXPECT_EQ(g->lod_distance, 12.f);
}

TEST_F(RenderGeometryPush, SaveWritesFlagsProxiesAndMaterialNamesIntoTheAsset) {
	qn::TypeRegistry &types = env.env.types;
	// The asset is written and read back through reflection, so its types must be registered
	// before the save.
	qn::RegisterBasicVectorTypes(&types);
	qn::RegisterMathTypes(types);
	qn::RegisterGeometryReflection(&types);
	qn::RegisterGeometryMaterialSerializers(&types);

	// Slot 0 has a material with a name and slot 1 has none; the empty slot must come back as an
	// empty name.
	auto g = ThreeLists(std::make_shared<qn::RenderMaterial>("a.mat"), nullptr);
	g->flag = 2;
	g->lod_distance = 42.f;
	g->lod_proxy = Ready("far.geo", 1.f);
	qn::Geometry asset;
	asset.AllocateMaterial(2);
	// The geometry has no shadow proxy, so saving must clear this older name and not keep it.
	asset.ShadowProxy = "old_shadow.geo";
	ASSERT_TRUE(qn::SaveRenderGeometry(*g, asset, "@mem/saved.geo"));
	qn::Geometry back;
	ASSERT_TRUE(qn::LoadGeometry(back, "@mem/saved.geo"));
	EXPECT_EQ(back.flags, 2u);
	EXPECT_EQ(back.LodProxy, "far.geo");
	EXPECT_EQ(back.LodDistance, 42.f);
	EXPECT_EQ(back.ShadowProxy, "");
	EXPECT_EQ(back.materials, (std::vector<std::string>{"a.mat", ""}));

	// More material names than slots: the asset takes the settings but nothing is written.
	asset.AllocateMaterial(3);
	g->flag = 1;
	// Three names do not match two slots. The flags are copied before that is found out, so a
	// false result does not mean the asset is unchanged.
	EXPECT_FALSE(qn::SaveRenderGeometry(*g, asset, "@mem/not_saved.geo"));
	EXPECT_EQ(asset.flags, 1u);
	EXPECT_FALSE(env.env.files.Exists("@mem/not_saved.geo"));
}

// The renderer's skeleton values as a skinned draw pushes them.
class SkeletonRecordingRenderer : public RenderSystemRenderer {
public:
	// Resolves the indices at once and copies the matrices, so a push can still be compared after
	// the draw, whatever happens to the caller's arrays. Entry k is the bone that the palette
	// names at k.
	void SetShaderSkeletonBuiltins(uint32_t count, const qn::Matrix4 *bones, const qn::Matrix4 *previous,
		const uint16_t *indices) override {
		Push push;
		for (uint32_t k = 0; k < count; ++k) {
			push.bones.push_back(bones[indices[k]]);
			push.previous.push_back(previous[indices[k]]);
		}
		pushes.push_back(push);
	}
	struct Push {
		std::vector<Matrix4> bones, previous;
	};
	// One entry per call, in the order of the draws.
	std::vector<Push> pushes;
};

TEST(SkinnedDrawing, BoneMatricesReachTheRendererInPaletteOrder) {
	RendererEnvironment env;
	auto renderer = std::make_shared<SkeletonRecordingRenderer>();
	renderer->Open();
	qn::RenderSystem rs;
	rs.renderer = renderer;
	auto surface = std::make_shared<qn::SurfaceShader>("skinned");
	auto program = renderer->NewShader("plain");
	program->SetReady();
	surface->programs[RenderPass::FS_Constant] = program;
	// The instanced slot is filled too, so instancing is not ruled out for want of a program when
	// two primitives are drawn together below.
	surface->programs[RenderPass::PassCount + RenderPass::FS_Constant] = program;
	auto material = std::make_shared<qn::RenderMaterial>("m");
	material->surface_shader = surface;

	auto skeleton = std::make_shared<qn::Skeleton>();
	for (int b = 0; b < 3; ++b) {
		// Current bones stand at 0, 1, 2 and previous ones at 10, 11, 12, so a matrix shows both
		// its bone and its pose.
		skeleton->bones.push_back(At(float(b)));
		skeleton->previous_bones.push_back(At(float(10 + b)));
	}
	qn::RenderPrimitive p;
	p.index_count = 3;
	p.vertex_buffer = renderer->NewBuffer();
	p.index_buffer = renderer->NewBuffer();
	p.material = material;
	p.skeleton = skeleton;
	// Neither sorted nor complete: entry 0 is bone 2 and entry 1 is bone 0, so the renderer must
	// receive At(2), then At(0), and for the previous pose At(12), then At(10).
	p.bone_palette = std::make_shared<qn::BonePalette>(qn::BonePalette{2, 0});
	const RenderPass pass{RenderPass::Opaque, RenderPass::FS_Constant, nullptr};

	qn::DrawRenderPrimitives(rs, &p, 1, pass);
	ASSERT_EQ(renderer->pushes.size(), 1u);
	EXPECT_EQ(renderer->pushes[0].bones, (std::vector<Matrix4>{At(2), At(0)}));
	EXPECT_EQ(renderer->pushes[0].previous, (std::vector<Matrix4>{At(12), At(10)}));

	// Two poses of one mesh: never one instanced draw, each draw with its own bones.
	auto other = std::make_shared<qn::Skeleton>(*skeleton);
	// Bone 2 is the first one in the palette, so the changed pose shows in entry 0 of the second
	// push.
	other->bones[2] = At(7);
	other->previous_bones.clear(); // no previous pose: the current one stands in
	// The copy shares material, buffers and palette with p; the skeleton is the only difference
	// that can keep the two apart.
	qn::RenderPrimitive q = p;
	q.skeleton = other;
	const qn::RenderPrimitive both[] = {p, q};
	renderer->pushes.clear();
	renderer->ClearCalls();
	qn::DrawRenderPrimitives(rs, both, 2, pass);
	EXPECT_EQ(renderer->CountCalls("DrawElementsInstanced"), 0u);
	ASSERT_EQ(renderer->pushes.size(), 2u);
	EXPECT_EQ(renderer->pushes[0].bones[0], At(2));
	EXPECT_EQ(renderer->pushes[1].bones[0], At(7));
	// At(12) here would mean that the first skeleton's previous pose was used for the second draw.
	EXPECT_EQ(renderer->pushes[1].previous[0], At(7));

	// A palette naming a bone the skeleton lacks is not handed over.
	p.bone_palette = std::make_shared<qn::BonePalette>(qn::BonePalette{0, 3});
	renderer->pushes.clear();
	// Empties the log, so that the warning looked for below must come from this draw.
	LogCapture::get().take();
	qn::DrawRenderPrimitives(rs, &p, 1, pass);
	EXPECT_TRUE(renderer->pushes.empty());
	EXPECT_TRUE(contains(LogCapture::get().take(), "warn: Skeleton of 3 bone(s) not pushed: the draw's bone palette "
												   "names bone 3"));
	rs.Free();
}

} // namespace
