/*
 * Routes each property and command of a body either to the body's own pending block or to the
 * physics system that runs it. EngineSystem makes the choice on each call. Getters go through
 * Read, setters through Write and the three summed commands through Sum, which take the pending
 * field and the matching engine function as member pointers; the remaining commands use
 * EngineSystem and Queue directly. On the engine path a write takes effect when the system's call
 * queue runs, so a read before that still returns the engine's old value.
 */
#include "scene/physics/rigid_body.h"

#include "foundation/log.h"
#include "reflection/type_registry.h"
#include "scene/physics/physic_system.h"

namespace qn {

RigidBody::RigidBody() {
	// A body made before the type registry exists skips the lookup of its type.
	if (g_type_registry)
		type = g_type_registry->GetType("RigidBody");
}

RigidBody::~RigidBody() = default;

std::shared_ptr<PhysicSystem> RigidBody::GetPhysicSystem() const {
	// The cast gives null both without a system and for a system of another class, so callers need
	// one check.
	return std::dynamic_pointer_cast<PhysicSystem>(GetSystem());
}

// Const because the getters use it too: even a read makes the block, after which HasPendingState
// returns true.
RigidBodyPendingState &RigidBody::Pending() const {
	if (!pending)
		pending = std::make_unique<RigidBodyPendingState>();
	return *pending;
}

RigidBodyPendingState RigidBody::TakePendingState() {
	// Copied out before the block is freed. With no block made, the caller gets the initial
	// values, such as 0.5 for both frictions.
	RigidBodyPendingState state = pending ? *pending : RigidBodyPendingState{};
	pending.reset();
	return state;
}

std::shared_ptr<PhysicSystem> RigidBody::EngineSystem() const {
	if (!GetEngineHandle())
		return nullptr;
	// A handle still set on a body its system let go of (removed, not yet destroyed by the
	// engine) or that lost its system falls back to the pending values rather than calling
	// nobody.
	return GetPhysicSystem();
}

// The const_cast is there because the engine functions take a plain pointer. The shared pointer in
// the condition keeps the system alive for the length of the call.
template <typename V>
V RigidBody::Read(V RigidBodyPendingState::*field, V (PhysicSystem::*engine)(RigidBody *)) const {
	if (const auto system = EngineSystem())
		return ((*system).*engine)(const_cast<RigidBody *>(this));
	return Pending().*field;
}

template <typename F> void RigidBody::Queue(PhysicSystem &system, F call) {
	// The queued call holds the body weakly: a body removed and dropped before the drain is
	// skipped instead of being handed to the engine after it died. The system owns the queue, so
	// it outlives every call in it.
	system.call_queue.push([&system, weak = weak_from_this(), call = std::move(call)] {
		// The lock also keeps the body alive while the call runs. A body that no shared pointer
		// owns has an empty weak pointer, so its queued calls do nothing.
		if (const auto body = weak.lock())
			call(system, body.get());
	});
}

// The queued lambda copies the value, since the caller's reference may be gone by the time the
// queue runs. On the pending path a later write replaces an earlier one.
template <typename V>
void RigidBody::Write(V RigidBodyPendingState::*field, void (PhysicSystem::*engine)(RigidBody *, const V &),
	const V &value) {
	if (const auto system = EngineSystem())
		Queue(*system, [engine, value](PhysicSystem &s, RigidBody *body) { (s.*engine)(body, value); });
	else
		Pending().*field = value;
}

void RigidBody::Sum(Vector3 RigidBodyPendingState::*field,
	void (PhysicSystem::*engine)(RigidBody *, const Vector3 &), const Vector3 &value) {
	if (const auto system = EngineSystem()) {
		Queue(*system, [engine, value](PhysicSystem &s, RigidBody *body) { (s.*engine)(body, value); });
		return;
	}
	// Pushes before creation add up: forces (1, 0, 0) and (2, 0, 3) leave (3, 0, 3) in the block.
	// On the engine path above, each push is queued as a call of its own.
	Vector3 &sum = Pending().*field;
	sum.x += value.x;
	sum.y += value.y;
	sum.z += value.z;
}

// Each getter pairs a pending field with an engine function. The compiler checks only that their
// types agree, so a mismatched pair of floats would build and read the wrong value.
bool RigidBody::GetIsSleeping() const { return Read(&RigidBodyPendingState::is_sleeping, &PhysicSystem::GetIsSleeping); }
Vector3 RigidBody::GetAngularVelocity() const {
	return Read(&RigidBodyPendingState::angular_velocity, &PhysicSystem::GetAngularVelocity);
}
Vector3 RigidBody::GetLinearVelocity() const {
	return Read(&RigidBodyPendingState::linear_velocity, &PhysicSystem::GetLinearVelocity);
}
float RigidBody::GetLinearDamping() const {
	return Read(&RigidBodyPendingState::linear_damping, &PhysicSystem::GetLinearDamping);
}
float RigidBody::GetAngularDamping() const {
	return Read(&RigidBodyPendingState::angular_damping, &PhysicSystem::GetAngularDamping);
}
float RigidBody::GetStaticFriction() const {
	return Read(&RigidBodyPendingState::static_friction, &PhysicSystem::GetStaticFriction);
}
float RigidBody::GetDynamicFriction() const {
	return Read(&RigidBodyPendingState::dynamic_friction, &PhysicSystem::GetDynamicFriction);
}
float RigidBody::GetRestitution() const { return Read(&RigidBodyPendingState::restitution, &PhysicSystem::GetRestitution); }
RigidBodyType RigidBody::GetType() const { return Read(&RigidBodyPendingState::type, &PhysicSystem::GetType); }
uint8_t RigidBody::GetAxisLock() const { return Read(&RigidBodyPendingState::axis_lock, &PhysicSystem::GetAxisLock); }
uint8_t RigidBody::GetCollisionLayer() const {
	return Read(&RigidBodyPendingState::collision_layer, &PhysicSystem::GetCollisionLayer);
}

void RigidBody::SetIsSleeping(const bool &value) {
	Write(&RigidBodyPendingState::is_sleeping, &PhysicSystem::SetIsSleeping, value);
}
void RigidBody::SetAngularVelocity(const Vector3 &value) {
	Write(&RigidBodyPendingState::angular_velocity, &PhysicSystem::SetAngularVelocity, value);
}
void RigidBody::SetLinearVelocity(const Vector3 &value) {
	Write(&RigidBodyPendingState::linear_velocity, &PhysicSystem::SetLinearVelocity, value);
}
void RigidBody::SetLinearDamping(const float &value) {
	Write(&RigidBodyPendingState::linear_damping, &PhysicSystem::SetLinearDamping, value);
}
void RigidBody::SetAngularDamping(const float &value) {
	Write(&RigidBodyPendingState::angular_damping, &PhysicSystem::SetAngularDamping, value);
}
void RigidBody::SetStaticFriction(const float &value) {
	Write(&RigidBodyPendingState::static_friction, &PhysicSystem::SetStaticFriction, value);
}
void RigidBody::SetDynamicFriction(const float &value) {
	Write(&RigidBodyPendingState::dynamic_friction, &PhysicSystem::SetDynamicFriction, value);
}
void RigidBody::SetRestitution(const float &value) {
	Write(&RigidBodyPendingState::restitution, &PhysicSystem::SetRestitution, value);
}
void RigidBody::SetType(const RigidBodyType &value) { Write(&RigidBodyPendingState::type, &PhysicSystem::SetType, value); }
void RigidBody::SetAxisLock(const uint8_t &value) {
	Write(&RigidBodyPendingState::axis_lock, &PhysicSystem::SetAxisLock, value);
}
void RigidBody::SetCollisionLayer(const uint8_t &value) {
	Write(&RigidBodyPendingState::collision_layer, &PhysicSystem::SetCollisionLayer, value);
}

void RigidBody::ApplyLinearForce(const Vector3 &force) {
	Sum(&RigidBodyPendingState::linear_force, &PhysicSystem::ApplyLinearForce, force);
}
void RigidBody::ApplyLinearImpulse(const Vector3 &impulse) {
	Sum(&RigidBodyPendingState::linear_impulse, &PhysicSystem::ApplyLinearImpulse, impulse);
}
void RigidBody::ApplyTorque(const Vector3 &torque) {
	Sum(&RigidBodyPendingState::torque, &PhysicSystem::ApplyTorque, torque);
}

// The pending block has no place for the point of application, and adding the force to
// linear_force would lose its turning effect, so the call is dropped with a warning. The same
// happens when a created body's system is gone.
void RigidBody::ApplyForce(const Vector3 &force, const Vector3 &world_position) {
	const auto system = EngineSystem();
	if (!system) {
		warn("Cannot apply non-linear force before the rigid body is in a physic system");
		return;
	}
	Queue(*system, [force, world_position](PhysicSystem &s, RigidBody *body) {
		s.ApplyForce(body, force, world_position);
	});
}

void RigidBody::ApplyImpulse(const Vector3 &impulse, const Vector3 &world_position) {
	const auto system = EngineSystem();
	if (!system) {
		warn("Cannot apply non-linear impulse before the rigid body is in a physic system");
		return;
	}
	Queue(*system, [impulse, world_position](PhysicSystem &s, RigidBody *body) {
		s.ApplyImpulse(body, impulse, world_position);
	});
}

// The matrix is copied into the call. Without a system the request is dropped silently, as the
// pending block holds no transform.
void RigidBody::ResetWorld(const Matrix4 &world) {
	if (const auto system = EngineSystem())
		Queue(*system, [world](PhysicSystem &s, RigidBody *body) { s.ResetWorld(body, world); });
}

} // namespace qn
