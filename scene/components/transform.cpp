/*
 * Stores a node's local position, rotation and scale and turns world matrices into them. Public
 * setters capture their arguments in a lambda and pass it to ApplyOrQueue; the Apply functions do
 * the writes when it runs. Whatever changes rotation or scale must also call RefreshBasis, since
 * GetLocal reads the cached basis. World reads come from arrays shared with the transform system
 * and fall back to the local matrix.
 */
#include "scene/components/transform.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "reflection/type_registry.h"
#include "scene/components/member_setter.h"
#include "scene/components/transform_system.h"
#include "scene/documents/scene_type_names.h"
#include "scene/graph/node.h"

namespace qn {

namespace {

// Null while there is no type registry; a transform constructed then gets a null type.
const Type *LookUpTransformType() {
	return g_type_registry ? g_type_registry->GetType<Transform>() : nullptr;
}

// The node above `node` in the hierarchy: the parent of its transform; empty at a root.
std::shared_ptr<Node> ParentNodeOf(const Node &node) {
	const std::shared_ptr<Transform> transform = node.GetTransform();
	return transform ? transform->GetParent() : nullptr;
}

// Whether `node` is `start` or one of its ancestors. Stops on a loop that does not pass
// through `node`: the runner, two steps at a time, has then covered every link of the chain.
bool ChainReaches(const std::shared_ptr<Node> &start, const Node *node) {
	std::shared_ptr<Node> walker = start;
	std::shared_ptr<Node> runner = start;
	while (runner) {
		if (runner.get() == node)
			return true;
		runner = ParentNodeOf(*runner);
		if (!runner)
			return false;
		if (runner.get() == node)
			return true;
		runner = ParentNodeOf(*runner);
		walker = ParentNodeOf(*walker);
		if (runner && runner == walker)
			return false;
	}
	return false;
}

} // namespace

Matrix4 InverseOrthogonalOrZero(const Matrix4 &m) {
	Matrix4 out;
	for (int i = 0; i < 3; ++i) {
		// A column is a unit axis times its scale s, so the inverse's row is that column over s
		// squared: column (0, 2, 0) has length2 4, k 0.25 and gives row (0, 0.5, 0).
		const float length2 = m.GetColumn(i).Len2();
		const float k = length2 > 0.f ? 1.f / length2 : 0.f;
		for (int j = 0; j < 3; ++j)
			out.m[i][j] = m.m[j][i] * k;
	}
	// Must follow the loop: the offset is rotated by the inverse axes just written.
	out.SetTranslation(-out.Rotate(m.GetTranslation()));
	return out;
}

Transform::Transform() {
	type = LookUpTransformType();
	RefreshBasis();
}

Transform::Transform(const Vector3 &position, const Vector3 &rotation, const Vector3 &scale)
    : position(position), rotation(rotation), scale(scale) {
	type = LookUpTransformType();
	RefreshBasis();
}

Transform::Transform(const Matrix4 &world) {
	type = LookUpTransformType();
	SetWorld(world); // no queue yet: decomposed (and the basis made) at once
}

Transform::~Transform() = default;

void Transform::SetPosition(const Vector3 &value) { SetMemberOrQueue(*this, &Transform::position, value); }
void Transform::SetRotation(const Vector3 &value) { SetBasisMember(&Transform::rotation, value); }
void Transform::SetRotation(const Matrix3 &value) { SetRotation(value.ToEuler(RotationOrder::YXZ)); }
void Transform::SetScale(const Vector3 &value) { SetBasisMember(&Transform::scale, value); }

void Transform::SetBasisMember(Vector3 Transform::*member, const Vector3 &value) {
	// Value and basis change in one call, so GetLocal never combines a new rotation or scale with
	// an old basis.
	ApplyOrQueue(*this, [member, value](Transform &transform) {
		transform.*member = value;
		transform.RefreshBasis();
	});
}

void Transform::SetParent(const std::shared_ptr<Node> &node) {
	// The queued call does not keep the node alive; if it dies first, the lock yields null and the
	// transform becomes a root.
	ApplyOrQueue(*this, [link = std::weak_ptr<Node>(node)](Transform &transform) { transform.ApplyParent(link.lock()); });
}

void Transform::SetWorld(const Matrix4 &world) {
	ApplyOrQueue(*this, [world](Transform &transform) { transform.ApplyWorld(world); });
}

void Transform::SetLocal(const Matrix4 &local) {
	ApplyOrQueue(*this, [local](Transform &transform) { transform.ApplyLocal(local); });
}

// Two calls before one commit both start from the same world W: with A then B the result is W * B,
// not W * A * B.
void Transform::MultiplyWorld(const Matrix4 &m) { SetWorld(GetWorld() * m); }

void Transform::ApplyParent(const std::shared_ptr<Node> &new_parent) {
	if (new_parent) {
		// Checked on landing, because links queued earlier may have changed the chain by then.
		const std::shared_ptr<Node> own = node.lock();
		if (own && ChainReaches(new_parent, own.get())) {
			warn(format("Transform of node '%1' keeps its parent: '%2' is the node itself or below it")
			         .arg(own->GetName())
			         .arg(new_parent->GetName()));
			return;
		}
	}
	parent = new_parent;
	// Keeps the system alive while the raw pointer is used.
	std::shared_ptr<SceneSystem> keep;
	if (TransformSystem *system = GetTransformSystem(keep))
		system->order_dirty = true;
}

void Transform::ApplyWorld(const Matrix4 &world) {
	const std::shared_ptr<Node> parent_node = parent.lock();
	const std::shared_ptr<Transform> parent_transform = parent_node ? parent_node->GetTransform() : nullptr;
	// World is parent * local, so local is inverse(parent) * world: under an unrotated parent at x
	// = 10 with scale 2, world x = 14 gives local x = 2.
	if (parent_transform)
		ApplyLocal(InverseOrthogonalOrZero(parent_transform->GetWorld()) * world);
	else
		ApplyLocal(world);
}

void Transform::ApplyLocal(const Matrix4 &local) {
	local.DecomposeEuler(&position, &scale, &rotation, RotationOrder::YXZ);
	RefreshBasis();
}

void Transform::RefreshBasis() { basis = Matrix4::TransformationMatrix(Vector3(0.f, 0.f, 0.f), rotation, scale); }

TransformSystem *Transform::GetTransformSystem(std::shared_ptr<SceneSystem> &keep) const {
	keep = GetSystem();
	return dynamic_cast<TransformSystem *>(keep.get());
}

const TransformWorlds *Transform::HeldWorlds() const {
	const TransformWorlds *held = worlds.get();
	// The arrays can outlive their system, whose destructor clears `live`. Checking the slot
	// against `current` covers `previous` too, as adoption grows both.
	if (!held || !held->live.load(std::memory_order_acquire) || size_t(slot) >= held->current.size())
		return nullptr;
	// Another system may have taken the link over since the adoption: the owners are compared
	// without locking either link.
	if (held->owner.owner_before(system) || system.owner_before(held->owner))
		return nullptr;
	return held;
}

Matrix4 Transform::GetWorld() const {
	if (const TransformWorlds *held = HeldWorlds())
		return held->current[size_t(slot)];
	return GetLocal();
}

// Equals GetWorld right after adoption, which fills both arrays with the same matrix.
Matrix4 Transform::GetPreviousWorld() const {
	if (const TransformWorlds *held = HeldWorlds())
		return held->previous[size_t(slot)];
	return GetLocal();
}

} // namespace qn
