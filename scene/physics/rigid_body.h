#pragma once

#include "foundation/matrix4.h"
#include "foundation/vector3.h"
#include "scene/graph/component.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace qn {

class PhysicSystem;

// The kind of a body (dynamic, kinematic ...). Its values belong to the physics engine: the core
// only stores and passes them, 0 for a new body. No enumerators, so any 32-bit value fits.
enum class RigidBodyType : int32_t {};

// What a body holds before the physics engine created it: its settings, its velocities and the
// forces, impulses and torques pushed on it so far (summed). The engine takes it when it
// creates the body.
struct RigidBodyPendingState {
	Vector3 angular_velocity{0.f, 0.f, 0.f};
	Vector3 linear_velocity{0.f, 0.f, 0.f};
	Vector3 linear_force{0.f, 0.f, 0.f};
	Vector3 linear_impulse{0.f, 0.f, 0.f};
	Vector3 torque{0.f, 0.f, 0.f};
	float static_friction = 0.5f;
	float dynamic_friction = 0.5f;
	float linear_damping = 0.f;
	float angular_damping = 0.f;
	float restitution = 0.5f;
	RigidBodyType type{};
	bool is_sleeping = false;
	uint8_t axis_lock = 0;
	uint8_t collision_layer = 0;
};

// A body the physics engine moves. It lives in two phases, switched by its engine handle:
// - before the engine created it (handle null), every value sits in a pending block the body
//   owns, made on first use, and linear forces, linear impulses and torques add up there;
// - once created (handle set), reads ask the engine at once through the physics system, and
//   writes and commands are queued on the physics system's call queue, reaching the engine when
//   the system commits. They never use the body's own commit queue.
// The engine sets the handle after taking the pending block (TakePendingState) and clears it
// when it destroys the body. The system lets go of a removed body at once (its removed list)
// while the engine destroys it only at its next pass: in between, and whenever the system is
// gone, the body takes the pending path although its handle is still set.
class RigidBody : public Component, public std::enable_shared_from_this<RigidBody> {
public:
	RigidBody();
	~RigidBody() override;

	std::string GetTypeName() const override { return "RigidBody"; }
	std::string GetAspect() const override { return "RigidBody"; }
	QN_COMPONENT_SHARED_PTR

	bool GetIsSleeping() const;
	Vector3 GetAngularVelocity() const;
	Vector3 GetLinearVelocity() const;
	float GetLinearDamping() const;
	float GetAngularDamping() const;
	float GetStaticFriction() const;
	float GetDynamicFriction() const;
	float GetRestitution() const;
	RigidBodyType GetType() const;
	uint8_t GetAxisLock() const;
	uint8_t GetCollisionLayer() const;

	void SetIsSleeping(const bool &value);
	void SetAngularVelocity(const Vector3 &value);
	void SetLinearVelocity(const Vector3 &value);
	void SetLinearDamping(const float &value);
	void SetAngularDamping(const float &value);
	void SetStaticFriction(const float &value);
	void SetDynamicFriction(const float &value);
	void SetRestitution(const float &value);
	void SetType(const RigidBodyType &value);
	void SetAxisLock(const uint8_t &value);
	void SetCollisionLayer(const uint8_t &value);

	// Before creation the three summed commands add up in the pending block; the two at a world
	// position are refused with a warning and ResetWorld does nothing.
	void ApplyLinearForce(const Vector3 &force);
	void ApplyLinearImpulse(const Vector3 &impulse);
	void ApplyTorque(const Vector3 &torque);
	void ApplyForce(const Vector3 &force, const Vector3 &world_position);
	void ApplyImpulse(const Vector3 &impulse, const Vector3 &world_position);
	void ResetWorld(const Matrix4 &world);

	// A copy of the pending block (the initial values when there is none), which is freed: a
	// later read before the handle is set starts from the initial values again.
	RigidBodyPendingState TakePendingState();
	bool HasPendingState() const { return pending != nullptr; }

	// The engine's own record of the body; null until the engine created it.
	void *GetEngineHandle() const { return engine_handle.load(std::memory_order_acquire); }
	void SetEngineHandle(void *handle) { engine_handle.store(handle, std::memory_order_release); }

	// The physics system that adopted the body; empty while none did or it is gone.
	std::shared_ptr<PhysicSystem> GetPhysicSystem() const;

	// For the engine; the core does not use it.
	uint16_t engine_word = 0;

private:
	RigidBodyPendingState &Pending() const;
	// The system to call on the engine path: set only while the engine holds the body.
	std::shared_ptr<PhysicSystem> EngineSystem() const;
	template <typename V> V Read(V RigidBodyPendingState::*field, V (PhysicSystem::*engine)(RigidBody *)) const;
	template <typename V>
	void Write(V RigidBodyPendingState::*field, void (PhysicSystem::*engine)(RigidBody *, const V &), const V &value);
	void Sum(Vector3 RigidBodyPendingState::*field, void (PhysicSystem::*engine)(RigidBody *, const Vector3 &),
		const Vector3 &value);
	template <typename F> void Queue(PhysicSystem &system, F call);

	std::atomic<void *> engine_handle{nullptr};
	mutable std::unique_ptr<RigidBodyPendingState> pending;
};

} // namespace qn
