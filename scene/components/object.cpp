#include "scene/components/object.h"

#include "engine/assets/geometry.h"
#include "engine/render/render_geometry.h"
#include "engine/render/skeleton.h"
#include "reflection/type_registry.h"
#include "scene/components/transform.h"
#include "scene/documents/scene_type_names.h"
#include "scene/graph/node.h"

#include <algorithm>

namespace qn {

namespace {

const MinMax kZeroBox(Vector3(0.f, 0.f, 0.f), Vector3(0.f, 0.f, 0.f));

MinMax merged(const MinMax &a, const MinMax &b) {
	return MinMax(Vector3(std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y), std::min(a.min.z, b.min.z)),
		Vector3(std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y), std::max(a.max.z, b.max.z)));
}

// The box of a bone moved by its skin matrix: the box as an oriented box about its centre, then
// the axis-aligned box around the moved one.
MinMax skinned_bone_box(const MinMax &box, const Matrix4 &skin) {
	const OBB bone((box.min + box.max) * 0.5f, box.max - box.min);
	return MinMax::FromOBB(bone.Transformed(skin));
}

} // namespace

// --- renderable ---

namespace {

constexpr uint32_t kHidden = uint32_t(GeometryFlag::Reserved);
constexpr uint32_t kLodNull = uint32_t(GeometryFlag::LodNull);
constexpr uint32_t kShadowLodNull = uint32_t(GeometryFlag::ShadowLodNull);

// The node's transform, read through the node's cached position without taking a reference: the
// caller holds the node, and the node holds its components.
const Transform *TransformOf(const Node &node) { return static_cast<const Transform *>(node.GetTransformComponent()); }

// What SelectRenderGeometryLod picks, without taking a reference to the object's own geometry
// (the object holds it); a proxy picked instead is held in `keep`.
const RenderGeometry *PickGeometry(const std::shared_ptr<RenderGeometry> &geometry, const Matrix4 &world,
	const Matrix4 &eye, int list_kind, std::shared_ptr<RenderGeometry> &keep) {
	const std::shared_ptr<RenderGeometry> *owner = SelectRenderGeometryLodOwner(geometry, world, eye, list_kind);
	if (!owner)
		return nullptr;
	// A proxy is held for the push: another thread may replace it meanwhile.
	if (owner != &geometry)
		keep = *owner;
	return owner->get();
}

} // namespace

MinMax ObjectRenderable::GetWorldMinMax() {
	const std::shared_ptr<Node> node = object ? object->GetNode() : nullptr;
	const Transform *transform = node ? TransformOf(*node) : nullptr;
	if (!transform)
		return kZeroBox;
	return object->GetMinMax() * transform->GetWorld();
}

int ObjectRenderable::TestFrustum(const FrustumPlanes &planes) {
	const std::shared_ptr<Node> node = object ? object->GetNode() : nullptr;
	const Transform *transform = node ? TransformOf(*node) : nullptr;
	if (!transform)
		return int(Visibility::Outside);
	return int(TestVisibility(planes, object->GetMinMax() * transform->GetWorld()));
}

void ObjectRenderable::GetRenderPrimitives(const FrustumPlanes &, const Matrix4 &, const FrustumPlanes &,
	const Matrix4 &camera_world, RenderPrimitiveLists &lists, int list_kind) {
	if (!object)
		return;
	// The skeleton is asked for its bones below: fetched while the node is locked (the lock
	// would hold a plain read back until it is done).
	__builtin_prefetch(object->GetSkeleton().get());
	const std::shared_ptr<Node> node = object->GetNode();
	const Transform *transform = node ? TransformOf(*node) : nullptr;
	if (!transform)
		return;
	const Matrix4 world = transform->GetWorld();
	const Matrix4 previous_world = transform->GetPreviousWorld();
	std::shared_ptr<RenderGeometry> keep;
	const RenderGeometry *geometry = PickGeometry(object->GetGeometry(), world, camera_world, list_kind, keep);
	if (!geometry)
		return;
	// The skeleton is handed over as soon as it has a bone, valid or not: the draw side checks
	// the bones a display list names against what it holds.
	if (object->HasSkeleton())
		PushSkinnedRenderGeometryPrimitives(*geometry, world, previous_world, camera_world, node->GetUid(),
			object->GetSkeleton(), lists, list_kind);
	else
		PushRenderGeometryPrimitives(*geometry, world, previous_world, camera_world, node->GetUid(), lists,
			list_kind);
}

// --- object ---

Object::Object() : skeleton(std::make_shared<Skeleton>()), renderable(std::make_shared<ObjectRenderable>(this)) {
	if (g_type_registry)
		type = g_type_registry->GetType<Object>();
}

Object::~Object() {
	// A container may still hold the renderable for a moment (until the commit that removes the
	// object reaches it): it must not reach back into a destroyed object.
	renderable->object = nullptr;
}

std::shared_ptr<Renderable> Object::GetRenderable() { return renderable; }

bool Object::IsReady() const { return !geometry || geometry->IsDone(); }

void Object::SetGeometry(const std::shared_ptr<RenderGeometry> &value) {
	ApplyOrQueue(*this, [value](Object &object) { object.ApplyGeometry(value); });
}

void Object::ApplyGeometry(const std::shared_ptr<RenderGeometry> &value) {
	geometry = value;
	// The bones of the skeleton were those of the geometry replaced.
	if (geometry)
		ClearSkeleton();
}

void Object::SetBoneCount(unsigned count) {
	skeleton->bone_nodes.assign(count, nullptr);
	skeleton->bones.assign(count, Matrix4::Identity);
	skeleton->previous_bones.assign(count, Matrix4::Identity);
	skin_computed = false;
}

bool Object::SetBone(unsigned index, std::shared_ptr<Node> node) {
	if (index >= GetBoneCount())
		return false;
	skeleton->bone_nodes[index] = std::move(node);
	return true;
}

unsigned Object::GetBoneCount() const { return unsigned(skeleton->bone_nodes.size()); }

std::shared_ptr<Node> &Object::GetBone(unsigned index) { return skeleton->bone_nodes[index]; }

bool Object::GetBindPose(unsigned index, Matrix4 &out) const {
	if (!geometry || index >= geometry->bind_poses.size())
		return false;
	out = geometry->bind_poses[index];
	return true;
}

void Object::ClearSkeleton() {
	skeleton->bone_nodes.clear();
	skeleton->bones.clear();
	skeleton->previous_bones.clear();
	skin_computed = false;
}

bool Object::IsSkeletonValid() const {
	const unsigned count = GetBoneCount();
	return count > 0 && geometry && geometry->IsDone() && geometry->bind_poses.size() == count;
}

void Object::ComputeSkinMatrices(const Transform &object_transform) {
	if (!IsSkeletonValid())
		return;
	const Matrix4 to_object = object_transform.GetWorld().InverseOrthogonal();
	const unsigned count = GetBoneCount();
	for (unsigned i = 0; i < count; ++i) {
		const std::shared_ptr<Node> &bone = skeleton->bone_nodes[i];
		const std::shared_ptr<Transform> bone_transform = bone ? bone->GetTransform() : nullptr;
		if (!bone_transform) {
			skeleton->bones[i] = skeleton->previous_bones[i] = Matrix4::Identity;
			continue;
		}
		const Matrix4 skin = to_object * bone_transform->GetWorld() * geometry->bind_poses[i];
		// The pose of the last call is what the velocity pass compares this frame's with.
		skeleton->previous_bones[i] = skin_computed ? skeleton->bones[i] : skin;
		skeleton->bones[i] = skin;
	}
	skin_computed = true;
}

MinMax Object::GetMinMax() const {
	if (!geometry)
		return kZeroBox;
	// A geometry without bind poses makes no skeleton valid: its box is answered without
	// reaching for the skeleton, as for most objects every frame.
	if (geometry->bind_poses.empty() || !IsSkeletonValid())
		return geometry->bounds;
	// A geometry may hold fewer bone boxes than bind poses: the bones without a box add nothing,
	// and with none at all the geometry's own box stands.
	const size_t boxed = std::min(geometry->bone_bounds.size(), skeleton->bones.size());
	if (boxed == 0)
		return geometry->bounds;
	MinMax result = skinned_bone_box(geometry->bone_bounds[0], skeleton->bones[0]);
	for (size_t i = 1; i < boxed; ++i)
		result = merged(result, skinned_bone_box(geometry->bone_bounds[i], skeleton->bones[i]));
	return result;
}

} // namespace qn
