#pragma once

#include "scene/graph/component.h"

#include <cstdint>
#include <memory>

namespace qn {

class PhysicSystem;

// What a body holds for the physics engine: the values it is created with, and what the physics
// system keeps for it once it adopts the body.
struct RigidBodyState {
	bool is_sleeping = false;
	int32_t axis_lock = 0;
	float static_friction = 0.5f;
	float dynamic_friction = 0.5f;
	float restitution = 0.5f;
	float linear_damping = 0.f;
	float angular_damping = 0.f;
	int32_t collision_layer = 0;
};

// A body the physics engine moves. Its values live in the physics system once the system adopts
// it; before that the body keeps them itself, in a pending state made on first use and handed to
// the system on adoption. Gets ask the system synchronously; sets are queued for its commit.
class RigidBody : public Component, public std::enable_shared_from_this<RigidBody> {
public:
	std::string GetTypeName() const override { return "RigidBody"; }
	QN_COMPONENT_SHARED_PTR

	bool GetIsSleeping() const;
	int32_t GetAxisLock() const;
	float GetStaticFriction() const;
	float GetDynamicFriction() const;
	float GetRestitution() const;
	float GetLinearDamping() const;
	float GetAngularDamping() const;
	int32_t GetCollisionLayer() const;

	void SetIsSleeping(bool value);
	void SetAxisLock(int32_t value);
	void SetStaticFriction(float value);
	void SetDynamicFriction(float value);
	void SetRestitution(float value);
	void SetLinearDamping(float value);
	void SetAngularDamping(float value);
	void SetCollisionLayer(int32_t value);

	// The physics system that adopted the body; empty while none did or it is gone.
	std::shared_ptr<PhysicSystem> GetPhysicSystem() const;

	// Gives up the pending state (made now if it was never used), for the adopting system.
	RigidBodyState TakePendingState();

private:
	RigidBodyState &Pending() const;
	template <typename V> V Get(V RigidBodyState::*member) const;
	template <typename V> void Set(V RigidBodyState::*member, V value);

	mutable std::unique_ptr<RigidBodyState> pending;
};

} // namespace qn
