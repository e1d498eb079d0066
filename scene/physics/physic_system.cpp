#include "scene/physics/physic_system.h"

#include "reflection/type_registry.h"
#include "scene/graph/node.h"
#include "scene/physics/collision.h"
#include "scene/physics/joint.h"

#include <algorithm>

namespace qn {

namespace {

template <typename T> bool Contains(const std::vector<std::shared_ptr<T>> &list, const T *object) {
	return std::any_of(list.begin(), list.end(), [object](const auto &entry) { return entry.get() == object; });
}

// Appends unless the object is listed already: each list holds an object at most once.
template <typename T> void Append(std::vector<std::shared_ptr<T>> &list, const std::shared_ptr<T> &object) {
	if (object && !Contains(list, object.get()))
		list.push_back(object);
}

// Erases the object, keeping the order of the rest; whether it was there.
template <typename T> bool Erase(std::vector<std::shared_ptr<T>> &list, const T *object) {
	const auto it = std::find_if(list.begin(), list.end(), [object](const auto &entry) { return entry.get() == object; });
	if (it == list.end())
		return false;
	list.erase(it);
	return true;
}

// An added list still holding the object means the engine never saw it: it just leaves. Otherwise
// the engine has it and must hear that it went.
template <typename T>
void Withdraw(std::vector<std::shared_ptr<T>> &added, std::vector<std::shared_ptr<T>> &removed,
	const std::shared_ptr<T> &object) {
	if (!Erase(added, object.get()))
		Append(removed, object);
}

bool IsJointKind(const std::string &type_name) { return type_name == "SphericalJoint" || type_name == "D6Joint"; }

bool InLayerRange(uint16_t a, uint16_t b) { return a < PhysicSystem::kCollisionLayers && b < PhysicSystem::kCollisionLayers; }

bool Involves(const ContactPair &pair, const Node *node) { return pair.a.get() == node || pair.b.get() == node; }

} // namespace

PhysicSystem::PhysicSystem() {
	type = FindSystemType("PhysicSystem");
	// Every layer collides with itself only. Each step calls the hook, which during construction
	// is this class's own: an engine's override is not reached yet.
	layer_matrix.fill(0);
	for (uint16_t i = 0; i < kCollisionLayers; ++i) {
		layer_matrix[i] = uint8_t(1u << i);
		PhysicSystem::CollisionLayersChanged();
	}
}

PhysicSystem::~PhysicSystem() = default;

const std::string &PhysicSystem::GetAspect() const {
	static const std::string aspect = "Physic";
	return aspect;
}

void PhysicSystem::CollisionLayersChanged() {}

std::shared_ptr<RigidBody> PhysicSystem::GetRigidBody(const std::shared_ptr<Node> &node) {
	if (!node)
		return nullptr;
	// By registered type when the process has one (a class registered under a name of its own is
	// not a rigid body); by class otherwise.
	const Type *wanted = g_type_registry ? g_type_registry->FindType("RigidBody") : nullptr;
	for (const auto &component : node->GetComponents()) {
		if (!component)
			continue;
		const bool match = wanted && component->type ? component->type == wanted
		                                             : dynamic_cast<RigidBody *>(component.get()) != nullptr;
		if (match)
			return std::dynamic_pointer_cast<RigidBody>(component);
	}
	return nullptr;
}

void PhysicSystem::AddComponent(const std::shared_ptr<Component> &component) {
	if (!component || component->GetSystem())
		return;
	const std::string type_name = component->GetTypeName();
	if (type_name == "RigidBody") {
		const auto body = std::dynamic_pointer_cast<RigidBody>(component);
		if (!body)
			return;
		Append(bodies_added, body);
		Append(bodies_changed, body);
	} else if (IsCollision(*component)) {
		const auto collision = std::dynamic_pointer_cast<Collision>(component);
		if (!collision)
			return;
		Append(collisions_added, collision);
		Append(bodies_changed, GetRigidBody(component->GetNode()));
	} else if (IsJointKind(type_name)) {
		const auto joint = std::dynamic_pointer_cast<Joint>(component);
		if (!joint)
			return;
		Append(joints_added, joint);
		Append(joints_changed, joint);
	} else {
		return;
	}
	SceneSystem::AddComponent(component);
}

void PhysicSystem::RemoveComponent(const std::shared_ptr<Component> &component) {
	if (!component || component->GetSystem().get() != this)
		return;
	const std::string type_name = component->GetTypeName();
	if (type_name == "RigidBody") {
		if (const auto body = std::dynamic_pointer_cast<RigidBody>(component))
			Withdraw(bodies_added, bodies_removed, body);
	} else if (IsCollision(*component)) {
		if (const auto collision = std::dynamic_pointer_cast<Collision>(component))
			Withdraw(collisions_added, collisions_removed, collision);
		Append(bodies_changed, GetRigidBody(component->GetNode()));
	} else if (IsJointKind(type_name)) {
		if (const auto joint = std::dynamic_pointer_cast<Joint>(component))
			Withdraw(joints_added, joints_removed, joint);
	} else {
		return;
	}
	SceneSystem::RemoveComponent(component);
}

void PhysicSystem::NotifyCollisionChanged(const std::shared_ptr<Collision> &collision) {
	if (collision)
		Append(bodies_changed, GetRigidBody(collision->GetNode()));
}

void PhysicSystem::NotifyJointChanged(const std::shared_ptr<Joint> &joint) { Append(joints_changed, joint); }

bool PhysicSystem::GetCollisionLayerPair(uint16_t a, uint16_t b) const {
	return InLayerRange(a, b) && (layer_matrix[a] & (1u << b)) != 0;
}

void PhysicSystem::SetCollisionLayerPair(uint16_t a, uint16_t b, bool enable) {
	// Rows and bits exist for layers 0 to 7 only: anything else would write past the matrix.
	if (!InLayerRange(a, b))
		return;
	if (enable) {
		layer_matrix[a] = uint8_t(layer_matrix[a] | (1u << b));
		layer_matrix[b] = uint8_t(layer_matrix[b] | (1u << a));
	} else {
		layer_matrix[a] = uint8_t(layer_matrix[a] & ~(1u << b));
		layer_matrix[b] = uint8_t(layer_matrix[b] & ~(1u << a));
	}
	CollisionLayersChanged();
}

std::vector<ContactPair> PhysicSystem::GetContacts(const std::shared_ptr<Node> &node) const {
	std::vector<ContactPair> found;
	found.reserve(256);
	for (const ContactPair &pair : GetCurrentContacts())
		if (Involves(pair, node.get()))
			found.push_back(pair);
	return found;
}

bool PhysicSystem::HasContact(const std::shared_ptr<Node> &a, const std::shared_ptr<Node> &b) const {
	const auto &current = GetCurrentContacts();
	return std::any_of(current.begin(), current.end(), [&](const ContactPair &pair) {
		return (pair.a == a && pair.b == b) || (pair.a == b && pair.b == a);
	});
}

bool PhysicSystem::HasContact(const std::shared_ptr<Node> &node) const {
	const auto &current = GetCurrentContacts();
	return std::any_of(current.begin(), current.end(), [&](const ContactPair &pair) { return Involves(pair, node.get()); });
}

} // namespace qn
