/*
 * Each setter hands its value to Store, which writes the field and then calls NotifyChanged, at
 * once or when the queued store runs. The notice makes the physics system list the rigid body of
 * the shape's node as changed, not the shape itself. Constructors only look up their registered
 * type.
 */
#include "scene/physics/collision.h"

#include "reflection/type_registry.h"
#include "scene/graph/node.h"
#include "scene/physics/physic_system.h"

namespace qn {

// Null when no registry is up, so a shape can still be constructed without one.
const Type *Collision::LookUpType(const char *name) { return g_type_registry ? g_type_registry->GetType(name) : nullptr; }

template <typename C, typename V> void Collision::Store(C &shape, V C::*member, const V &value) {
	// Captures by value because a queued store can run after the caller's reference has expired.
	ApplyOrQueue(shape, [member, value](C &owner) {
		owner.*member = value;
		// Must follow the write, so that whoever is notified reads the new value.
		owner.NotifyChanged();
	});
}

void Collision::NotifyChanged() {
	// Only a physics system adopts shapes; a shape linked to any other kind has nobody to tell.
	if (const auto physics = std::dynamic_pointer_cast<PhysicSystem>(GetSystem()))
		physics->NotifyCollisionChanged(shared_from_this());
}

void Collision::SetMass(const float &value) { Store(*this, &Collision::mass, value); }
void Collision::SetMatrix(const Matrix4 &value) { Store(*this, &Collision::matrix, value); }

BoxCollision::BoxCollision() { type = LookUpType("BoxCollision"); }
void BoxCollision::SetDimensions(const Vector3 &value) { Store(*this, &BoxCollision::dimensions, value); }

CapsuleCollision::CapsuleCollision() { type = LookUpType("CapsuleCollision"); }
void CapsuleCollision::SetLength(const float &value) { Store(*this, &CapsuleCollision::length, value); }
void CapsuleCollision::SetRadius(const float &value) { Store(*this, &CapsuleCollision::radius, value); }

SphereCollision::SphereCollision() { type = LookUpType("SphereCollision"); }
void SphereCollision::SetRadius(const float &value) { Store(*this, &SphereCollision::radius, value); }

ConvexCollision::ConvexCollision() { type = LookUpType("ConvexCollision"); }
// A queued store holds its own shared pointer, keeping the geometry alive until it runs.
void ConvexCollision::SetGeometry(const std::shared_ptr<Geometry> &value) {
	Store(*this, &ConvexCollision::geometry, value);
}

MeshCollision::MeshCollision() { type = LookUpType("MeshCollision"); }
void MeshCollision::SetGeometry(const std::shared_ptr<Geometry> &value) {
	Store(*this, &MeshCollision::geometry, value);
}

bool IsCollision(const Component &component) { return component.GetAspect() == "Collision"; }

// The null test comes first, so an empty node is never dereferenced.
bool NodeHasCollision(const std::shared_ptr<Node> &node) { return node && node->GetComponent("Collision") != nullptr; }

} // namespace qn
