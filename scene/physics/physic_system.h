#pragma once

#include "foundation/matrix4.h"
#include "foundation/vector3.h"
#include "scene/graph/scene_system.h"
#include "scene/physics/rigid_body.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class Collision;
class Component;
class Joint;
class Node;

// One point of a contact: where it is in the world, and the normal as seen from body A (a reader
// that reports the contact to B's side negates it).
struct ContactPoint {
	Vector3 position{0.f, 0.f, 0.f};
	Vector3 normal{0.f, 0.f, 0.f};
};

// One contact between two bodies as the physics engine reports it, by the bodies' nodes. Only the
// first `count` points (0 to 4) are valid.
struct ContactPair {
	std::shared_ptr<Node> a;
	std::shared_ptr<Node> b;
	uint8_t count = 0;
	std::array<ContactPoint, 4> points{};
};

// The scene system through which a scene talks to a physics engine. The engine is a class derived
// from this one that implements the pure operations; whoever supplies it adds it to a scene like
// any other system (the core never makes one). This part does what every engine needs:
// - it adopts the physics components the scene offers (rigid bodies, the five collision shapes,
//   the two joints) and keeps, per kind, what was added, removed and changed since the engine
//   last took the lists;
// - it holds the contacts of the last step in two buffers and the index of the current one;
// - it holds the 8 x 8 collision-layer matrix;
// - it is the target of the rigid bodies' engine reads (answered at once) and of their engine
//   writes and commands (queued on the system's call queue, run by the base Commit).
//
// The engine reads and empties the lists, fills the contact buffers and flips the selector in its
// own update or commit work, at a time when neither the scene's queue nor this one is drained;
// the core only appends to and erases from the lists and reads the current buffer.
//
// The order of the virtual operations is part of the contract with the engines: keep it.
class PhysicSystem : public SceneSystem {
public:
	~PhysicSystem() override;

	const std::string &GetAspect() const override;
	// Adopts a rigid body, a collision shape or a joint that belongs to no system yet and files it
	// in its lists; anything else is ignored. The scene calls it while it drains its own queue.
	void AddComponent(const std::shared_ptr<Component> &component) override;
	// Lets go of one of this system's components: erased from its added list while the engine
	// has not taken it, appended to its removed list otherwise.
	void RemoveComponent(const std::shared_ptr<Component> &component) override;

	// Slots whose meaning belongs to the engine; the core never calls them.
	virtual void EngineOperation0() = 0;
	virtual void EngineOperation1() = 0;
	virtual void EngineOperation2() = 0;
	virtual void EngineOperation3() = 0;

	// A body's values in the engine. Reads answer on the caller's thread, whatever it is; writes
	// run from this system's call queue while it commits.
	virtual bool GetIsSleeping(RigidBody *body) = 0;
	virtual void SetIsSleeping(RigidBody *body, const bool &value) = 0;
	virtual Vector3 GetAngularVelocity(RigidBody *body) = 0;
	virtual void SetAngularVelocity(RigidBody *body, const Vector3 &value) = 0;
	virtual Vector3 GetLinearVelocity(RigidBody *body) = 0;
	virtual void SetLinearVelocity(RigidBody *body, const Vector3 &value) = 0;
	virtual float GetLinearDamping(RigidBody *body) = 0;
	virtual void SetLinearDamping(RigidBody *body, const float &value) = 0;
	virtual float GetAngularDamping(RigidBody *body) = 0;
	virtual void SetAngularDamping(RigidBody *body, const float &value) = 0;
	virtual float GetStaticFriction(RigidBody *body) = 0;
	virtual void SetStaticFriction(RigidBody *body, const float &value) = 0;
	virtual float GetDynamicFriction(RigidBody *body) = 0;
	virtual void SetDynamicFriction(RigidBody *body, const float &value) = 0;
	virtual float GetRestitution(RigidBody *body) = 0;
	virtual void SetRestitution(RigidBody *body, const float &value) = 0;
	virtual RigidBodyType GetType(RigidBody *body) = 0;
	virtual void SetType(RigidBody *body, const RigidBodyType &value) = 0;
	virtual uint8_t GetAxisLock(RigidBody *body) = 0;
	virtual void SetAxisLock(RigidBody *body, const uint8_t &value) = 0;
	virtual uint8_t GetCollisionLayer(RigidBody *body) = 0;
	virtual void SetCollisionLayer(RigidBody *body, const uint8_t &value) = 0;

	// Two more slots of the engine's; the core never calls them.
	virtual void EngineOperation4() = 0;
	virtual void EngineOperation5() = 0;

	// The commands, run from this system's call queue while it commits.
	virtual void ApplyLinearImpulse(RigidBody *body, const Vector3 &impulse) = 0;
	virtual void ApplyLinearForce(RigidBody *body, const Vector3 &force) = 0;
	virtual void ApplyTorque(RigidBody *body, const Vector3 &torque) = 0;
	virtual void ApplyImpulse(RigidBody *body, const Vector3 &impulse, const Vector3 &world_position) = 0;
	virtual void ApplyForce(RigidBody *body, const Vector3 &force, const Vector3 &world_position) = 0;
	virtual void ResetWorld(RigidBody *body, const Matrix4 &world) = 0;

	// Called after every change of the collision-layer matrix; nothing here.
	virtual void CollisionLayersChanged();

	// A collision shape stored a property: the rigid body of its node joins the changed list.
	void NotifyCollisionChanged(const std::shared_ptr<Collision> &collision);
	// A joint stored a property: it joins the changed list.
	void NotifyJointChanged(const std::shared_ptr<Joint> &joint);

	// Whether layers a and b collide. Layers are 0 to 7; a pair outside answers false.
	bool GetCollisionLayerPair(uint16_t a, uint16_t b) const;
	// Sets or clears both (a, b) and (b, a), then calls CollisionLayersChanged. A pair outside 0
	// to 7 changes nothing and calls nothing.
	void SetCollisionLayerPair(uint16_t a, uint16_t b, bool enable);

	// The pairs of the current contact buffer in which the node is A or B, in buffer order (those
	// with no point included).
	std::vector<ContactPair> GetContacts(const std::shared_ptr<Node> &node) const;
	// Whether the current buffer holds a pair of the two nodes, in either order.
	bool HasContact(const std::shared_ptr<Node> &a, const std::shared_ptr<Node> &b) const;
	// Whether the current buffer holds a pair in which the node is A or B.
	bool HasContact(const std::shared_ptr<Node> &node) const;
	// The current contact buffer, as the engine's last step left it.
	const std::vector<ContactPair> &GetCurrentContacts() const { return contacts[contact_selector & 1]; }

	// The rigid body of a node: its first component of the registered type "RigidBody"; none for
	// an empty node.
	static std::shared_ptr<RigidBody> GetRigidBody(const std::shared_ptr<Node> &node);

	// What the engine has not taken yet.
	const std::vector<std::shared_ptr<RigidBody>> &GetBodiesAdded() const { return bodies_added; }
	const std::vector<std::shared_ptr<RigidBody>> &GetBodiesRemoved() const { return bodies_removed; }
	const std::vector<std::shared_ptr<RigidBody>> &GetBodiesChanged() const { return bodies_changed; }
	const std::vector<std::shared_ptr<Collision>> &GetCollisionsAdded() const { return collisions_added; }
	const std::vector<std::shared_ptr<Collision>> &GetCollisionsRemoved() const { return collisions_removed; }
	const std::vector<std::shared_ptr<Joint>> &GetJointsAdded() const { return joints_added; }
	const std::vector<std::shared_ptr<Joint>> &GetJointsRemoved() const { return joints_removed; }
	const std::vector<std::shared_ptr<Joint>> &GetJointsChanged() const { return joints_changed; }

	static constexpr uint16_t kCollisionLayers = 8;

protected:
	PhysicSystem();

	// For the engine; the core does not read them.
	float time_step = 1.f / 60.f;
	bool engine_flag = false;
	uint32_t engine_value = 0;

	// Each list holds an object at most once. The engine empties them.
	std::vector<std::shared_ptr<RigidBody>> bodies_added;
	std::vector<std::shared_ptr<RigidBody>> bodies_removed;
	std::vector<std::shared_ptr<RigidBody>> bodies_changed;
	std::vector<std::shared_ptr<Collision>> collisions_added;
	std::vector<std::shared_ptr<Collision>> collisions_removed;
	std::vector<std::shared_ptr<Joint>> joints_added;
	std::vector<std::shared_ptr<Joint>> joints_removed;
	std::vector<std::shared_ptr<Joint>> joints_changed;

	// The engine fills one buffer while the other stays readable, then flips the selector.
	std::array<std::vector<ContactPair>, 2> contacts;
	uint8_t contact_selector = 0;

	// Bit b of row a: layers a and b collide. Symmetric.
	std::array<uint8_t, kCollisionLayers> layer_matrix{};
};

} // namespace qn
