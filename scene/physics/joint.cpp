/*
 * Joint setters share one path: Store writes the field, then NotifyChanged hands the joint itself
 * to the physics system's changed list. That list skips duplicates, so setting two limits in a row
 * lists the joint once.
 */
#include "scene/physics/joint.h"

#include "reflection/type_registry.h"
#include "scene/physics/physic_system.h"

namespace qn {

const Type *Joint::LookUpType(const char *name) { return g_type_registry ? g_type_registry->GetType(name) : nullptr; }

template <typename C, typename V> void Joint::Store(C &joint, V C::*member, const V &value) {
	// The member pointer and value are copied into the closure, which may outlive this call.
	ApplyOrQueue(joint, [member, value](C &owner) {
		owner.*member = value;
		owner.NotifyChanged();
	});
}

void Joint::NotifyChanged() {
	// Only a physics system adopts joints; a joint linked to any other kind has nobody to tell.
	if (const auto physics = std::dynamic_pointer_cast<PhysicSystem>(GetSystem()))
		physics->NotifyJointChanged(shared_from_this());
}

void Joint::SetPivot(const Vector3 &value) { Store(*this, &Joint::pivot, value); }
// The joint shares ownership, so the other node lives at least as long as the joint refers to it.
void Joint::SetOtherBody(const std::shared_ptr<Node> &value) { Store(*this, &Joint::other_body, value); }
void Joint::SetOtherPivot(const Vector3 &value) { Store(*this, &Joint::other_pivot, value); }

SphericalJoint::SphericalJoint() { type = LookUpType("SphericalJoint"); }

D6Joint::D6Joint() { type = LookUpType("D6Joint"); }
void D6Joint::SetAxisLock(const uint8_t &value) { Store(*this, &D6Joint::axis_lock, value); }
// Min and max travel as one value, so a single store replaces both ends.
void D6Joint::SetXAxisLimit(const JointLimit &value) { Store(*this, &D6Joint::x_axis_limit, value); }
void D6Joint::SetYAxisLimit(const JointLimit &value) { Store(*this, &D6Joint::y_axis_limit, value); }
void D6Joint::SetZAxisLimit(const JointLimit &value) { Store(*this, &D6Joint::z_axis_limit, value); }
void D6Joint::SetRotXAxisLimit(const JointLimit &value) { Store(*this, &D6Joint::rot_x_axis_limit, value); }
void D6Joint::SetRotYAxisLimit(const JointLimit &value) { Store(*this, &D6Joint::rot_y_axis_limit, value); }
void D6Joint::SetRotZAxisLimit(const JointLimit &value) { Store(*this, &D6Joint::rot_z_axis_limit, value); }

} // namespace qn
