#include "scene/physics/rigid_body.h"

#include "scene/physics/physic_system.h"

namespace qn {

RigidBodyState &RigidBody::Pending() const {
	if (!pending)
		pending = std::make_unique<RigidBodyState>();
	return *pending;
}

template <typename V> V RigidBody::Get(V RigidBodyState::*member) const {
	if (const auto physics = GetPhysicSystem())
		return physics->GetBodyState(*this).*member;
	return Pending().*member;
}

template <typename V> void RigidBody::Set(V RigidBodyState::*member, V value) {
	if (const auto physics = GetPhysicSystem())
		physics->QueueSet(*this, member, value);
	else
		Pending().*member = value;
}

std::shared_ptr<PhysicSystem> RigidBody::GetPhysicSystem() const {
	return std::dynamic_pointer_cast<PhysicSystem>(GetSystem());
}

RigidBodyState RigidBody::TakePendingState() {
	RigidBodyState state = Pending();
	pending.reset();
	return state;
}

bool RigidBody::GetIsSleeping() const { return Get(&RigidBodyState::is_sleeping); }
int32_t RigidBody::GetAxisLock() const { return Get(&RigidBodyState::axis_lock); }
float RigidBody::GetStaticFriction() const { return Get(&RigidBodyState::static_friction); }
float RigidBody::GetDynamicFriction() const { return Get(&RigidBodyState::dynamic_friction); }
float RigidBody::GetRestitution() const { return Get(&RigidBodyState::restitution); }
float RigidBody::GetLinearDamping() const { return Get(&RigidBodyState::linear_damping); }
float RigidBody::GetAngularDamping() const { return Get(&RigidBodyState::angular_damping); }
int32_t RigidBody::GetCollisionLayer() const { return Get(&RigidBodyState::collision_layer); }

void RigidBody::SetIsSleeping(bool value) { Set(&RigidBodyState::is_sleeping, value); }
void RigidBody::SetAxisLock(int32_t value) { Set(&RigidBodyState::axis_lock, value); }
void RigidBody::SetStaticFriction(float value) { Set(&RigidBodyState::static_friction, value); }
void RigidBody::SetDynamicFriction(float value) { Set(&RigidBodyState::dynamic_friction, value); }
void RigidBody::SetRestitution(float value) { Set(&RigidBodyState::restitution, value); }
void RigidBody::SetLinearDamping(float value) { Set(&RigidBodyState::linear_damping, value); }
void RigidBody::SetAngularDamping(float value) { Set(&RigidBodyState::angular_damping, value); }
void RigidBody::SetCollisionLayer(int32_t value) { Set(&RigidBodyState::collision_layer, value); }

} // namespace qn
