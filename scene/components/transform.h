#pragma once

#include "foundation/matrix3.h"
#include "foundation/matrix4.h"
#include "foundation/vector3.h"
#include "scene/graph/component.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qn {

class Node;
class TransformBatchTask;
class TransformSystem;
struct TransformWorlds;

// Where a node is: its position, rotation (Euler angles in radians, order YXZ) and scale
// relative to a parent node. Once the scene's transform system has adopted it, the system keeps
// its world matrices (this commit's and the previous one's) and its setters land at the
// system's commit; a detached transform answers its local matrix as its world, whatever its
// parent.
class Transform : public Component, public std::enable_shared_from_this<Transform> {
public:
	Transform();
	Transform(const Vector3 &position, const Vector3 &rotation, const Vector3 &scale);
	// Placed so that its world matrix is `world`: with no parent and no queue yet, the matrix is
	// decomposed at once.
	explicit Transform(const Matrix4 &world);
	~Transform() override;

	std::string GetTypeName() const override { return "Transform"; }
	std::string GetAspect() const override { return "Transform"; }
	QN_COMPONENT_SHARED_PTR

	const Vector3 &GetPosition() const { return position; }
	const Vector3 &GetRotation() const { return rotation; }
	const Vector3 &GetScale() const { return scale; }
	// Deferred setters: stored at once while no owner holds the transform, otherwise at the
	// owner's commit. No clamp.
	void SetPosition(const Vector3 &value);
	void SetRotation(const Vector3 &value);
	// The rotation matrix's YXZ Euler angles.
	void SetRotation(const Matrix3 &value);
	void SetScale(const Vector3 &value);

	// The parent node; empty for a root (or a parent that is gone).
	std::shared_ptr<Node> GetParent() const { return parent.lock(); }
	// Deferred like the other setters. When it lands, a parent whose own chain of parents leads
	// back to this transform's node is refused: the old parent stays and a warning names both
	// nodes. An empty pointer makes the transform a root.
	void SetParent(const std::shared_ptr<Node> &node);

	// Changes position, rotation and scale so that the world matrix becomes `world`, relative to
	// the parent's current world matrix when there is a parent transform.
	void SetWorld(const Matrix4 &world);
	// Decomposes the matrix into position, rotation and scale, without regard to the parent.
	void SetLocal(const Matrix4 &local);
	// SetWorld with GetWorld() x m, the product taken now.
	void MultiplyWorld(const Matrix4 &m);

	// [R diag(scale) | position] from the stored values.
	Matrix4 GetLocal() const {
		Matrix4 local = basis;
		local.SetColumn(3, position);
		return local;
	}
	// The adopting system's matrix of the last recomputation (and of the one before); the local
	// matrix while no transform system holds the transform.
	Matrix4 GetWorld() const;
	Matrix4 GetPreviousWorld() const;

	// The index of this transform's entries in its system's matrix arrays; 0 until adopted,
	// kept after removal.
	int32_t GetSlot() const { return slot; }

private:
	friend class TransformSystem;
	friend class TransformBatchTask;

	// The internal setters, run at once or from the owner's queue.
	void ApplyWorld(const Matrix4 &world);
	void ApplyLocal(const Matrix4 &local);
	void ApplyParent(const std::shared_ptr<Node> &node);
	// Makes `basis` again from the rotation and scale; run wherever either is stored.
	void RefreshBasis();
	// The deferred setter of the rotation or the scale: stores the value and remakes the basis.
	void SetBasisMember(Vector3 Transform::*member, const Vector3 &value);
	// The transform system that adopted this transform; null when none did (or another kind of
	// system holds it).
	TransformSystem *GetTransformSystem(std::shared_ptr<SceneSystem> &keep) const;
	// The matrix arrays of the transform system that holds this transform, when it still lives,
	// still holds it and has a slot for it; null otherwise.
	const TransformWorlds *HeldWorlds() const;

	Vector3 position{0.f, 0.f, 0.f};
	Vector3 rotation{0.f, 0.f, 0.f};
	Vector3 scale{1.f, 1.f, 1.f};
	// R diag(scale) with no translation, kept beside the values it comes from: each commit
	// recomputes every world matrix, while rotations and scales change far less often than
	// that, and positions need no trigonometry.
	Matrix4 basis;
	int32_t slot = 0;
	std::weak_ptr<Node> parent;
	// The adopting transform system's matrices: set when it adopts this transform, reset when it
	// releases it.
	std::shared_ptr<const TransformWorlds> worlds;
};

// The inverse of an affine matrix whose axes are perpendicular (rotation and scale, no shear).
// An axis of zero length inverts to zero rather than to infinities: a node under a parent scaled
// to 0 then keeps finite values.
Matrix4 InverseOrthogonalOrZero(const Matrix4 &m);

} // namespace qn
