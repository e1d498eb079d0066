#include "scene/components/object.h"

#include "engine/render/render_geometry.h"
#include "engine/render/render_primitive.h"
#include "engine/render/skeleton.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "tests/support/render_system_fixture.h"
#include "tests/support/scene_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qn_test;
using qn::Matrix4;
using qn::MinMax;
using qn::RenderPass;
using qn::Vector3;

namespace {

const MinMax kZeroBox(Vector3(0.f, 0.f, 0.f), Vector3(0.f, 0.f, 0.f));

Matrix4 At(float x, float y = 0.f, float z = 0.f) { return Matrix4::TranslationMatrix(Vector3(x, y, z)); }

class ObjectTest : public testing::Test {
protected:
	// A finished geometry with the given box and one display list per material.
	std::shared_ptr<qn::RenderGeometry> Geometry(const MinMax &bounds,
		const std::vector<std::shared_ptr<qn::RenderMaterial>> &materials = {}) {
		auto g = std::make_shared<qn::RenderGeometry>("geometry");
		g->bounds = bounds;
		g->materials = materials;
		for (uint32_t i = 0; i < materials.size(); ++i) {
			qn::DisplayList &list = g->display_lists.emplace_back();
			list.material = i;
			list.index_count = 3 * (i + 1);
			list.bounds = bounds;
		}
		g->SetReady();
		return g;
	}
	// A material that has finished loading, with a program for the pass its flags draw in.
	std::shared_ptr<qn::RenderMaterial> Material(uint16_t flags) {
		auto m = env.material(RenderPass::FS_Constant, false, flags);
		m->surface_shader->SetReady();
		m->SetReady();
		return m;
	}
	// A node carrying a transform at `world` and the given components.
	std::shared_ptr<qn::Node> NodeAt(const Matrix4 &world, std::vector<std::shared_ptr<qn::Component>> components = {}) {
		auto node = std::make_shared<qn::Node>("node");
		auto transform = std::make_shared<qn::Transform>();
		transform->SetWorld(world);
		node->AddComponent(transform);
		for (auto &c : components)
			node->AddComponent(c);
		return node;
	}
	void Push(qn::Object &object, const Matrix4 &eye, int list_kind) {
		const qn::FrustumPlanes planes;
		object.GetRenderable()->GetRenderPrimitives(planes, eye, planes, eye, lists, list_kind);
	}
	size_t Pushed() const {
		size_t n = 0;
		for (size_t s = 0; s < RenderPass::SequenceCount; ++s)
			n += lists.GetSize(RenderPass::Sequence(s));
		return n;
	}

	RenderSystemEnvironment env; // installs a registry of its own: the scene types go over it
	ScopedSceneTypes types;
	qn::RenderPrimitiveLists lists;
};

// A view along +z from the origin, seeing 1 to 100 units ahead.
qn::FrustumPlanes ViewAlongZ() {
	return qn::FrustumPlanes(qn::MakePerspectiveFrustum(1.f, 100.f, 1.f, qn::Vector2(1.f, 1.f), Matrix4()));
}

} // namespace

TEST_F(ObjectTest, ANewObjectHasZeroBoundsIsNeverVisibleAndPushesNothing) {
	auto object = std::make_shared<qn::Object>();
	EXPECT_EQ(object->GetTypeName(), "Object");
	EXPECT_EQ(object->GetAspect(), "Object");
	EXPECT_EQ(object->flags, qn::Component::Enabled | qn::Component::ShowInEditor);
	EXPECT_EQ(object->type, types.registry.FindType("Object"));
	EXPECT_TRUE(object->IsReady());
	EXPECT_FALSE(object->HasSkeleton());
	EXPECT_FALSE(object->IsSkeletonValid());
	ASSERT_TRUE(object->GetRenderable());
	EXPECT_EQ(object->GetRenderable(), object->GetRenderable()) << "made once, never replaced";
	EXPECT_EQ(object->GetMinMax(), kZeroBox);

	// Without node, then on a node without transform, then on a placed node without geometry.
	const qn::FrustumPlanes view = ViewAlongZ();
	const auto bare = std::make_shared<qn::Node>("bare");
	for (int step = 0; step < 3; ++step) {
		SCOPED_TRACE(step);
		if (step == 1)
			bare->AddComponent(object);
		std::shared_ptr<qn::Node> placed;
		if (step == 2) {
			placed = NodeAt(At(0, 0, 10));
			placed->AddComponent(std::make_shared<qn::Object>());
		}
		qn::Object &tested = step == 2 ? *placed->GetObject() : *object;
		const std::shared_ptr<qn::Renderable> r = tested.GetRenderable();
		EXPECT_EQ(r->GetWorldMinMax(), step == 2 ? MinMax(Vector3(0, 0, 10), Vector3(0, 0, 10)) : kZeroBox);
		EXPECT_EQ(r->TestFrustum(view), step == 2 ? 1 : 0);
		Push(tested, Matrix4(), 0);
		EXPECT_EQ(Pushed(), 0u);
	}
}

TEST_F(ObjectTest, WorldBoundsAndFrustumTestFollowTheNodeTransform) {
	auto object = std::make_shared<qn::Object>();
	object->SetGeometry(Geometry(MinMax(Vector3(-1, -1, -1), Vector3(1, 1, 1))));
	auto node = NodeAt(At(0, 0, 10), {object});
	const std::shared_ptr<qn::Renderable> r = object->GetRenderable();
	EXPECT_EQ(r->GetWorldMinMax(), MinMax(Vector3(-1, -1, 9), Vector3(1, 1, 11)));
	const qn::FrustumPlanes view = ViewAlongZ();
	struct Case {
		Matrix4 world;
		int visibility;
	} cases[] = {{At(0, 0, 10), 1}, {At(0, 0, 1), 2}, {At(0, 0, -10), 0}, {At(0, 0, 200), 0}};
	for (const Case &c : cases) {
		node->GetTransform()->SetWorld(c.world);
		EXPECT_EQ(r->TestFrustum(view), c.visibility) << c.world.GetTranslation().z;
	}
}

TEST_F(ObjectTest, ReadinessFollowsTheGeometryAndItsMaterials) {
	auto object = std::make_shared<qn::Object>();
	auto material = std::make_shared<qn::RenderMaterial>("loading.mat");
	auto geometry = Geometry(MinMax(), {material});
	object->SetGeometry(geometry);
	EXPECT_FALSE(object->IsReady()) << "a material still loading";
	NodeAt(Matrix4(), {object});
	Push(*object, Matrix4(), 0);
	EXPECT_EQ(Pushed(), 0u) << "nothing is drawn before it has loaded";
	material->SetFailed();
	EXPECT_TRUE(object->IsReady()) << "failed counts as finished";
}

// The geometry's bones are those the skeleton binds: a new geometry drops them, no geometry keeps
// them, and a deferred geometry that lands after the bones were set drops those too.
TEST_F(ObjectTest, ANewGeometryClearsTheSkeletonAndAnEmptyOneKeepsIt) {
	auto object = std::make_shared<qn::Object>();
	object->SetBoneCount(3);
	object->SetGeometry(nullptr);
	EXPECT_EQ(object->GetBoneCount(), 3u);
	object->SetGeometry(Geometry(MinMax()));
	EXPECT_EQ(object->GetBoneCount(), 0u);
	EXPECT_TRUE(object->GetSkeleton()->bones.empty() && object->GetSkeleton()->previous_bones.empty());

	// With an owner queue the geometry lands at the drain; the bone operations act at once.
	auto queue = std::make_shared<qn::call_queue_mt>();
	object->commit_queue = queue;
	auto geometry = Geometry(MinMax());
	object->SetGeometry(geometry);
	object->SetBoneCount(2);
	EXPECT_TRUE(object->SetBone(0, std::make_shared<qn::Node>("bone")));
	EXPECT_NE(object->GetGeometry(), geometry);
	queue->execute();
	EXPECT_EQ(object->GetGeometry(), geometry);
	EXPECT_EQ(object->GetBoneCount(), 0u) << "the bones are set after the geometry";
	object->commit_queue = nullptr;
}

TEST_F(ObjectTest, BonesPastTheCountAreRefusedAndNewBonesHoldIdentity) {
	auto object = std::make_shared<qn::Object>();
	object->SetBoneCount(2);
	auto bone = std::make_shared<qn::Node>("bone");
	EXPECT_FALSE(object->SetBone(2, bone));
	EXPECT_EQ(bone.use_count(), 1) << "the refused reference is dropped";
	EXPECT_TRUE(object->SetBone(1, bone));
	EXPECT_EQ(object->GetBone(1), bone);
	EXPECT_FALSE(object->GetBone(0));
	EXPECT_TRUE(object->HasSkeleton());
	const qn::Skeleton &skeleton = *object->GetSkeleton();
	EXPECT_EQ(skeleton.bone_nodes.size(), 2u);
	EXPECT_EQ(skeleton.bones, std::vector<Matrix4>(2, Matrix4::Identity));
	EXPECT_EQ(skeleton.previous_bones, std::vector<Matrix4>(2, Matrix4::Identity));

	// Setting the count again resets every entry.
	object->SetBoneCount(2);
	EXPECT_FALSE(object->GetBone(1));
	object->ClearSkeleton();
	EXPECT_FALSE(object->HasSkeleton());
	EXPECT_TRUE(skeleton.bone_nodes.empty() && skeleton.bones.empty() && skeleton.previous_bones.empty());
}

TEST_F(ObjectTest, BindPosesAreCopiedOnlyWhenTheGeometryHasThem) {
	auto object = std::make_shared<qn::Object>();
	Matrix4 out = At(9);
	EXPECT_FALSE(object->GetBindPose(0, out));
	auto geometry = Geometry(MinMax());
	geometry->bind_poses = {At(1), At(2)};
	object->SetGeometry(geometry);
	EXPECT_TRUE(object->GetBindPose(1, out));
	EXPECT_EQ(out, At(2));
	EXPECT_FALSE(object->GetBindPose(2, out));
	EXPECT_EQ(out, At(2)) << "untouched";
}

// A skeleton that does not match the geometry's bind poses, or whose geometry is still loading,
// neither moves the bounds nor the skin matrices; it is still handed to the draw.
TEST_F(ObjectTest, AnInvalidSkeletonLeavesBoundsAndSkinAlone) {
	const MinMax box(Vector3(-1, -1, -1), Vector3(1, 1, 1));
	auto geometry = Geometry(box, {Material(0)});
	geometry->bind_poses.assign(3, Matrix4());
	geometry->bone_bounds.assign(4, MinMax(Vector3(5, 5, 5), Vector3(6, 6, 6)));
	auto object = std::make_shared<qn::Object>();
	object->SetGeometry(geometry);
	auto node = NodeAt(Matrix4(), {object});
	object->SetBoneCount(4);
	for (unsigned i = 0; i < 4; ++i)
		object->SetBone(i, NodeAt(At(float(i + 1))));
	EXPECT_FALSE(object->IsSkeletonValid()) << "4 bones, 3 bind poses";
	object->ComputeSkinMatrices(*node->GetTransform());
	EXPECT_EQ(object->GetSkeleton()->bones, std::vector<Matrix4>(4, Matrix4::Identity));
	EXPECT_EQ(object->GetSkeleton()->previous_bones, std::vector<Matrix4>(4, Matrix4::Identity));
	EXPECT_EQ(object->GetMinMax(), box);
	Push(*object, Matrix4(), 0);
	ASSERT_EQ(lists.GetSize(RenderPass::Opaque), 1u);
	EXPECT_EQ(lists.primitives[RenderPass::Opaque][0].skeleton, object->GetSkeleton());

	// The counts match, but the geometry is loading again.
	geometry->bind_poses.assign(4, Matrix4());
	EXPECT_TRUE(object->IsSkeletonValid());
	geometry->SetNotReady();
	EXPECT_FALSE(object->IsSkeletonValid());
	object->ComputeSkinMatrices(*node->GetTransform());
	EXPECT_EQ(object->GetSkeleton()->bones, std::vector<Matrix4>(4, Matrix4::Identity));
	EXPECT_EQ(object->GetMinMax(), box);
}

// Each bone node placed at the inverse of its bind pose gives the identity skin, and the bounds
// are then the union of the bones' own boxes.
TEST_F(ObjectTest, AnIdentitySkinGivesTheUnionOfTheBoneBoxes) {
	auto geometry = Geometry(MinMax(Vector3(-9, -9, -9), Vector3(9, 9, 9)));
	geometry->bind_poses = {At(-1), At(0, -2)};
	geometry->bone_bounds = {MinMax(Vector3(0, 0, 0), Vector3(1, 1, 1)), MinMax(Vector3(2, -1, 0), Vector3(3, 0, 4))};
	auto object = std::make_shared<qn::Object>();
	object->SetGeometry(geometry);
	auto node = NodeAt(Matrix4(), {object});
	object->SetBoneCount(2);
	object->SetBone(0, NodeAt(At(1)));
	object->SetBone(1, NodeAt(At(0, 2)));
	ASSERT_TRUE(object->IsSkeletonValid());
	object->ComputeSkinMatrices(*node->GetTransform());
	EXPECT_EQ(object->GetSkeleton()->bones, std::vector<Matrix4>(2, Matrix4::Identity));
	EXPECT_EQ(object->GetMinMax(), MinMax(Vector3(0, -1, 0), Vector3(3, 1, 4)));
	// Placed by the node: the world box moves with it, the local one does not.
	node->GetTransform()->SetWorld(At(10));
	EXPECT_EQ(object->GetRenderable()->GetWorldMinMax(), MinMax(Vector3(10, -1, 0), Vector3(13, 1, 4)));

	// A geometry with fewer bone boxes than bones: the bones without a box add nothing.
	geometry->bone_bounds.resize(1);
	EXPECT_EQ(object->GetMinMax(), MinMax(Vector3(0, 0, 0), Vector3(1, 1, 1)));
	geometry->bone_bounds.clear();
	EXPECT_EQ(object->GetMinMax(), geometry->bounds) << "no bone box at all: the geometry's own";
	geometry->bone_bounds = {MinMax(Vector3(0, 0, 0), Vector3(1, 1, 1)), MinMax(Vector3(2, -1, 0), Vector3(3, 0, 4))};

	// A skin that moves bone 1 by +5 in z moves its box.
	object->GetBone(1)->GetTransform()->SetWorld(At(10, 2, 5));
	object->ComputeSkinMatrices(*node->GetTransform());
	EXPECT_EQ(object->GetSkeleton()->bones[1], At(0, 0, 5));
	EXPECT_EQ(object->GetMinMax(), MinMax(Vector3(-10, -1, 0), Vector3(3, 1, 9)))
		<< "bone 0's node stayed at x 1 while the object moved to x 10";
}

// The skin of a bone is the bone node's world matrix after its bind pose, seen from the object.
TEST_F(ObjectTest, SkinMatricesAreInTheObjectsSpace) {
	auto geometry = Geometry(MinMax());
	const Matrix4 bind = Matrix4::TransformationMatrix(Vector3(0, 1, 0), Vector3(0.f, 0.5f, 0.f), Vector3(1, 1, 1));
	geometry->bind_poses = {bind};
	auto object = std::make_shared<qn::Object>();
	object->SetGeometry(geometry);
	const Matrix4 object_world =
		Matrix4::TransformationMatrix(Vector3(3, 0, 0), Vector3(0.f, 0.f, 0.7f), Vector3(1, 1, 1));
	auto node = NodeAt(object_world, {object});
	auto bone = NodeAt(Matrix4::TransformationMatrix(Vector3(1, 2, 3), Vector3(0.2f, 0.f, 0.f), Vector3(1, 1, 1)));
	object->SetBoneCount(1);
	object->SetBone(0, bone);
	object->ComputeSkinMatrices(*node->GetTransform());
	const Matrix4 expected = node->GetTransform()->GetWorld().InverseOrthogonal() * bone->GetTransform()->GetWorld() * bind;
	const Matrix4 &skin = object->GetSkeleton()->bones[0];
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 4; ++c)
			EXPECT_NEAR(skin.m[r][c], expected.m[r][c], 1e-5f) << r << "," << c;
	// Back in world space, the skin applied in the object gives the bone after its bind pose.
	const Vector3 p(0.5f, -0.25f, 2.f);
	const Vector3 via_object = node->GetTransform()->GetWorld() * (skin * p);
	const Vector3 via_bone = bone->GetTransform()->GetWorld() * (bind * p);
	EXPECT_NEAR((via_object - via_bone).Len(), 0.f, 1e-5f);
}

// The previous skin array holds the pose of the call before, so that a skinned draw shows its
// motion to the velocity pass.
TEST_F(ObjectTest, ThePreviousSkinIsThePoseOfTheCallBefore) {
	auto geometry = Geometry(MinMax(Vector3(-1, -1, -1), Vector3(1, 1, 1)), {Material(0)});
	geometry->bind_poses.assign(3, Matrix4());
	auto object = std::make_shared<qn::Object>();
	object->SetGeometry(geometry);
	auto node = NodeAt(Matrix4(), {object});
	object->SetBoneCount(3);
	auto moving = NodeAt(At(1));
	auto still = NodeAt(At(0, 4));
	object->SetBone(0, moving);
	object->SetBone(1, still);
	// Bone 2 has no node.
	const qn::Skeleton &skeleton = *object->GetSkeleton();

	// The first call has no pose before it: both arrays get this one.
	object->ComputeSkinMatrices(*node->GetTransform());
	EXPECT_EQ(skeleton.bones, (std::vector<Matrix4>{At(1), At(0, 4), Matrix4()}));
	EXPECT_EQ(skeleton.previous_bones, skeleton.bones);

	moving->GetTransform()->SetWorld(At(2));
	object->ComputeSkinMatrices(*node->GetTransform());
	EXPECT_EQ(skeleton.bones, (std::vector<Matrix4>{At(2), At(0, 4), Matrix4()}));
	EXPECT_EQ(skeleton.previous_bones, (std::vector<Matrix4>{At(1), At(0, 4), Matrix4()}));

	// What the skinned draw receives: this frame's and the frame before's.
	Push(*object, Matrix4(), 0);
	ASSERT_EQ(lists.GetSize(RenderPass::Opaque), 1u);
	const std::shared_ptr<qn::Skeleton> &drawn = lists.primitives[RenderPass::Opaque][0].skeleton;
	ASSERT_EQ(drawn, object->GetSkeleton());
	EXPECT_NE(drawn->bones[0], drawn->previous_bones[0]);

	// Without motion the two agree again; a bone that loses its node goes to identity in both.
	object->SetBone(1, nullptr);
	object->ComputeSkinMatrices(*node->GetTransform());
	EXPECT_EQ(skeleton.bones, (std::vector<Matrix4>{At(2), Matrix4(), Matrix4()}));
	EXPECT_EQ(skeleton.previous_bones, skeleton.bones);

	// New bones start over: their first call writes both arrays.
	object->SetBoneCount(3);
	object->SetBone(0, moving);
	moving->GetTransform()->SetWorld(At(5));
	object->ComputeSkinMatrices(*node->GetTransform());
	EXPECT_EQ(skeleton.bones[0], At(5));
	EXPECT_EQ(skeleton.previous_bones[0], At(5));
}

// The draw records of an object: the geometry picked for the eye distance and list kind, placed
// by the node's current and previous world matrices, named by the node's uid.
TEST_F(ObjectTest, PushesTheChosenGeometryWithTheNodesUidAsPickingId) {
	const MinMax box(Vector3(-1, -1, -1), Vector3(1, 1, 1));
	auto casting = Material(qn::SurfaceCastShadow);
	auto blended = Material(qn::SurfaceCastShadow | qn::SurfaceBlendAlpha);
	auto plain = Material(0);
	auto geometry = Geometry(box, {casting, plain});
	auto shadow = Geometry(box, {casting, blended, plain, casting});
	geometry->shadow_proxy = shadow;
	auto lod = Geometry(box, {plain});
	geometry->lod_proxy = lod;
	geometry->lod_distance = 50.f;

	auto object = std::make_shared<qn::Object>();
	object->SetGeometry(geometry);
	auto node = NodeAt(At(2), {object});
	node->SetUid(42);

	struct Case {
		const char *name;
		Matrix4 eye;
		int list_kind;
		size_t opaque, transparent, shadow;
		const qn::RenderGeometry *source;
	} cases[] = {
		{"frame lists near", At(0), 0, 2, 0, 0, geometry.get()},
		{"frame lists past the LOD distance", At(100), 0, 1, 0, 0, lod.get()},
		{"shadow lists: the proxy's casting, unblended lists", At(0), 1, 0, 0, 2, shadow.get()},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		lists.Clear();
		Push(*object, c.eye, c.list_kind);
		EXPECT_EQ(lists.GetSize(RenderPass::Opaque), c.opaque);
		EXPECT_EQ(lists.GetSize(RenderPass::Transparent), c.transparent);
		EXPECT_EQ(lists.GetSize(RenderPass::Shadow), c.shadow);
		for (size_t s = 0; s < RenderPass::SequenceCount; ++s)
			for (const qn::RenderPrimitive &p : lists.primitives[s]) {
				EXPECT_EQ(p.picking_id, 42u);
				EXPECT_EQ(p.model, node->GetTransform()->GetWorld());
				EXPECT_EQ(p.previous_model, node->GetTransform()->GetPreviousWorld());
				EXPECT_EQ(p.world_bounds, MinMax(Vector3(1, -1, -1), Vector3(3, 1, 1)));
				EXPECT_FALSE(p.skeleton) << "no bone, no skeleton";
				bool from_source = false;
				for (const qn::DisplayList &list : c.source->display_lists)
					from_source |= list.index_count == p.index_count && c.source->materials[list.material] == p.material;
				EXPECT_TRUE(from_source);
			}
	}
	// The shadow records are the proxy's first and last lists (both casting), in order.
	ASSERT_EQ(lists.GetSize(RenderPass::Shadow), 2u);
	EXPECT_EQ(lists.primitives[RenderPass::Shadow][0].index_count, 3u);
	EXPECT_EQ(lists.primitives[RenderPass::Shadow][1].index_count, 12u);
}

TEST_F(ObjectTest, AnObjectDestroyedBeforeItsRenderableLeavesItInert) {
	auto object = std::make_shared<qn::Object>();
	object->SetGeometry(Geometry(MinMax(Vector3(-1, -1, -1), Vector3(1, 1, 1)), {Material(0)}));
	auto node = NodeAt(Matrix4(), {object});
	const std::shared_ptr<qn::Renderable> renderable = object->GetRenderable();
	node->RemoveComponent(object);
	object.reset();
	EXPECT_EQ(renderable->GetWorldMinMax(), kZeroBox);
	EXPECT_EQ(renderable->TestFrustum(ViewAlongZ()), 0);
	const qn::FrustumPlanes planes;
	renderable->GetRenderPrimitives(planes, Matrix4(), planes, Matrix4(), lists, 0);
	EXPECT_EQ(Pushed(), 0u);
}

// The scene's box: each ready node's object bounds, placed by the node's transform when it has
// one, merged in node order.
TEST_F(ObjectTest, SceneBoundsMergeTheObjectBoundsOfReadyNodes) {
	ScopedTasks tasks;
	auto scene = std::make_shared<qn::Scene>();
	const MinMax unit(Vector3(-1, -1, -1), Vector3(1, 1, 1));
	const auto object_of = [&](const std::shared_ptr<qn::RenderGeometry> &geometry) {
		auto object = std::make_shared<qn::Object>();
		object->SetGeometry(geometry);
		return object;
	};

	// One object on a node without transform: its own local bounds.
	auto bare = MakeNode("bare", {object_of(Geometry(MinMax(Vector3(2, 3, 4), Vector3(5, 6, 7))))});
	scene->AddNode(bare);
	CommitScene(*scene);
	EXPECT_EQ(scene->GetMinMax(), MinMax(Vector3(2, 3, 4), Vector3(5, 6, 7)));

	// A placed object, a skinned one whose bones moved its box, one still loading and a node
	// without object.
	scene->AddNode(NodeAt(At(10), {object_of(Geometry(unit))}));
	auto skinned_geometry = Geometry(unit);
	skinned_geometry->bind_poses = {Matrix4()};
	skinned_geometry->bone_bounds = {unit};
	auto skinned = object_of(skinned_geometry);
	auto skinned_node = NodeAt(At(0, -20), {skinned});
	skinned->SetBoneCount(1);
	skinned->SetBone(0, NodeAt(At(0, -25)));
	skinned->ComputeSkinMatrices(*skinned_node->GetTransform());
	scene->AddNode(skinned_node);
	auto loading_material = std::make_shared<qn::RenderMaterial>("loading.mat");
	scene->AddNode(NodeAt(At(-100), {object_of(Geometry(unit, {loading_material}))}));
	scene->AddNode(NodeAt(At(0, 0, 100)));
	CommitScene(*scene);
	// x from the bare node's 2 to the placed one's 11; y down to the skinned bone's -26.
	EXPECT_EQ(scene->GetMinMax(), MinMax(Vector3(-1, -26, -1), Vector3(11, 6, 7)));

	// Once loaded, the far object counts too.
	loading_material->SetFailed();
	EXPECT_EQ(scene->GetMinMax(), MinMax(Vector3(-101, -26, -1), Vector3(11, 6, 7)));

	// An object without geometry has the zero box: its node's origin.
	scene->AddNode(NodeAt(At(0, 0, 50), {std::make_shared<qn::Object>()}));
	CommitScene(*scene);
	EXPECT_EQ(scene->GetMinMax(), MinMax(Vector3(-101, -26, -1), Vector3(11, 6, 50)));
}
