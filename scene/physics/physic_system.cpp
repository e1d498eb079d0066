#include "scene/physics/physic_system.h"

#include "scene/graph/scene.h"

namespace qn {

void PhysicSystem::AddBody(const std::shared_ptr<RigidBody> &body) {
	if (!body)
		return;
	const RigidBodyState state = body->TakePendingState();
	{
		const std::lock_guard lock(mutex);
		bodies[body.get()] = state;
	}
	Component::SetSystem(body, shared_from_this());
}

void PhysicSystem::RemoveBody(const std::shared_ptr<RigidBody> &body) {
	if (!body || body->GetSystem().get() != this)
		return;
	const RigidBodyState state = GetBodyState(*body);
	{
		const std::lock_guard lock(mutex);
		bodies.erase(body.get());
	}
	// Withdrawn, the body has no queue: the values go back to it at once, and it keeps them until
	// another system adopts it.
	Component::SetSystem(body, nullptr);
	body->SetIsSleeping(state.is_sleeping);
	body->SetAxisLock(state.axis_lock);
	body->SetStaticFriction(state.static_friction);
	body->SetDynamicFriction(state.dynamic_friction);
	body->SetRestitution(state.restitution);
	body->SetLinearDamping(state.linear_damping);
	body->SetAngularDamping(state.angular_damping);
	body->SetCollisionLayer(state.collision_layer);
}

void PhysicSystem::AddComponent(const std::shared_ptr<Component> &component) {
	AddBody(std::dynamic_pointer_cast<RigidBody>(component));
}

void PhysicSystem::RemoveComponent(const std::shared_ptr<Component> &component) {
	RemoveBody(std::dynamic_pointer_cast<RigidBody>(component));
}

RigidBodyState PhysicSystem::GetBodyState(const RigidBody &body) const {
	const std::lock_guard lock(mutex);
	const auto it = bodies.find(&body);
	return it != bodies.end() ? it->second : RigidBodyState{};
}

} // namespace qn
