#pragma once

// A small physics engine for the tests: bodies kept as records, a step that takes the physics
// system's lists, creates bodies from their pending blocks, moves them by their velocities and
// fills the contact buffers from the overlaps of their sphere shapes. It drives every rule of the
// physics interface without an outside engine. Use it as any scene system:
//
//   auto physics = std::make_shared<qn_test::TestPhysicSystem>();
//   scene->AddSystem(physics);
//
// Each Update runs one Step as a task of the update set (inline without task workers); the
// queued rigid-body writes and commands land at the system's Commit, as with a real engine.
// Tests that only need contacts (script dispatch) can hand them in with SetContacts.

#include "foundation/future_call_task.h"
#include "foundation/task_system.h"
#include "foundation/vector3.h"
#include "scene/graph/node.h"
#include "scene/physics/collision.h"
#include "scene/physics/joint.h"
#include "scene/physics/physic_system.h"
#include "scene/physics/rigid_body.h"
#include "scene/components/transform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace qn_test {

class TestPhysicSystem : public qn::PhysicSystem {
public:
	// The engine's own record of one body: its values, its position and what it was told.
	struct Body {
		std::weak_ptr<qn::RigidBody> component;
		std::weak_ptr<qn::Node> node;
		qn::RigidBodyPendingState state;
		qn::Vector3 position{0.f, 0.f, 0.f};
		qn::Matrix4 world = qn::Matrix4::Identity;
		std::vector<std::string> commands;
	};

	// What one Step took from the lists, kept for the tests to read.
	struct Taken {
		std::vector<std::shared_ptr<qn::RigidBody>> bodies_added, bodies_removed, bodies_changed;
		std::vector<std::shared_ptr<qn::Collision>> collisions_added, collisions_removed;
		std::vector<std::shared_ptr<qn::Joint>> joints_added, joints_removed, joints_changed;
	};

	TestPhysicSystem() = default;
	// Destroys every body it created: their handles are cleared, so they read their pending
	// values again.
	~TestPhysicSystem() override {
		for (auto &[key, body] : bodies)
			if (const auto component = body->component.lock())
				component->SetEngineHandle(nullptr);
	}

	void Update(int64_t) override {
		qn::task_system *tasks = qn::g_task_system;
		std::shared_ptr<qn::SceneSystem> self = weak_from_this().lock();
		if (!tasks || !self) {
			Step();
			return;
		}
		auto step = std::make_shared<qn::future_call_task<void>>([self, this] { Step(); });
		tasks->run_task(step, update_set, -1, 0);
	}

	// One simulation step: takes the lists (creating and destroying bodies), moves the bodies by
	// one time step and fills the other contact buffer, then makes it the current one.
	void Step() {
		Taken step_taken = TakeLists();
		std::lock_guard lock(mutex);
		for (const auto &body : step_taken.bodies_removed)
			DestroyLocked(*body);
		for (const auto &body : step_taken.bodies_added)
			CreateLocked(body);
		for (auto &[key, body] : bodies) {
			auto &s = body->state;
			s.linear_velocity = s.linear_velocity + s.linear_impulse + s.linear_force * time_step;
			s.linear_impulse = s.linear_force = qn::Vector3{0.f, 0.f, 0.f};
			body->position = body->position + s.linear_velocity * time_step;
		}
		FillContactsLocked();
		taken = std::move(step_taken);
		++steps;
	}

	// Empties the eight lists as an engine does when it takes them, without creating anything.
	Taken TakeLists() {
		Taken t;
		t.bodies_added.swap(bodies_added);
		t.bodies_removed.swap(bodies_removed);
		t.bodies_changed.swap(bodies_changed);
		t.collisions_added.swap(collisions_added);
		t.collisions_removed.swap(collisions_removed);
		t.joints_added.swap(joints_added);
		t.joints_removed.swap(joints_removed);
		t.joints_changed.swap(joints_changed);
		return t;
	}

	// Writes `pairs` into the buffer that is not current and makes it current.
	void SetContacts(std::vector<qn::ContactPair> pairs) {
		const uint8_t next = uint8_t(1 - (contact_selector & 1));
		contacts[next] = std::move(pairs);
		contact_selector = next;
	}
	uint8_t GetContactSelector() const { return contact_selector; }

	// The engine's record of the body; null while it has not created it.
	const Body *Find(const qn::RigidBody &body) const {
		std::lock_guard lock(mutex);
		return Record(const_cast<qn::RigidBody *>(&body));
	}
	std::vector<std::string> Commands(const qn::RigidBody &body) const {
		std::lock_guard lock(mutex);
		const Body *record = Record(const_cast<qn::RigidBody *>(&body));
		return record ? record->commands : std::vector<std::string>{};
	}
	size_t BodyCount() const {
		std::lock_guard lock(mutex);
		return bodies.size();
	}

	void CollisionLayersChanged() override { ++layer_hook_calls; }

	void EngineOperation0() override {}
	void EngineOperation1() override {}
	void EngineOperation2() override {}
	void EngineOperation3() override {}
	void EngineOperation4() override {}
	void EngineOperation5() override {}

	bool GetIsSleeping(qn::RigidBody *b) override { return Get(b, &State::is_sleeping); }
	void SetIsSleeping(qn::RigidBody *b, const bool &v) override { Set(b, &State::is_sleeping, v); }
	qn::Vector3 GetAngularVelocity(qn::RigidBody *b) override { return Get(b, &State::angular_velocity); }
	void SetAngularVelocity(qn::RigidBody *b, const qn::Vector3 &v) override { Set(b, &State::angular_velocity, v); }
	qn::Vector3 GetLinearVelocity(qn::RigidBody *b) override { return Get(b, &State::linear_velocity); }
	void SetLinearVelocity(qn::RigidBody *b, const qn::Vector3 &v) override { Set(b, &State::linear_velocity, v); }
	float GetLinearDamping(qn::RigidBody *b) override { return Get(b, &State::linear_damping); }
	void SetLinearDamping(qn::RigidBody *b, const float &v) override { Set(b, &State::linear_damping, v); }
	float GetAngularDamping(qn::RigidBody *b) override { return Get(b, &State::angular_damping); }
	void SetAngularDamping(qn::RigidBody *b, const float &v) override { Set(b, &State::angular_damping, v); }
	float GetStaticFriction(qn::RigidBody *b) override { return Get(b, &State::static_friction); }
	void SetStaticFriction(qn::RigidBody *b, const float &v) override { Set(b, &State::static_friction, v); }
	float GetDynamicFriction(qn::RigidBody *b) override { return Get(b, &State::dynamic_friction); }
	void SetDynamicFriction(qn::RigidBody *b, const float &v) override { Set(b, &State::dynamic_friction, v); }
	float GetRestitution(qn::RigidBody *b) override { return Get(b, &State::restitution); }
	void SetRestitution(qn::RigidBody *b, const float &v) override { Set(b, &State::restitution, v); }
	qn::RigidBodyType GetType(qn::RigidBody *b) override { return Get(b, &State::type); }
	void SetType(qn::RigidBody *b, const qn::RigidBodyType &v) override { Set(b, &State::type, v); }
	uint8_t GetAxisLock(qn::RigidBody *b) override { return Get(b, &State::axis_lock); }
	void SetAxisLock(qn::RigidBody *b, const uint8_t &v) override { Set(b, &State::axis_lock, v); }
	uint8_t GetCollisionLayer(qn::RigidBody *b) override { return Get(b, &State::collision_layer); }
	void SetCollisionLayer(qn::RigidBody *b, const uint8_t &v) override { Set(b, &State::collision_layer, v); }

	void ApplyLinearImpulse(qn::RigidBody *b, const qn::Vector3 &v) override {
		Command(b, "ApplyLinearImpulse", v, [&](Body &r) { r.state.linear_impulse = r.state.linear_impulse + v; });
	}
	void ApplyLinearForce(qn::RigidBody *b, const qn::Vector3 &v) override {
		Command(b, "ApplyLinearForce", v, [&](Body &r) { r.state.linear_force = r.state.linear_force + v; });
	}
	void ApplyTorque(qn::RigidBody *b, const qn::Vector3 &v) override {
		Command(b, "ApplyTorque", v, [&](Body &r) { r.state.torque = r.state.torque + v; });
	}
	void ApplyImpulse(qn::RigidBody *b, const qn::Vector3 &v, const qn::Vector3 &at) override {
		Command(b, "ApplyImpulse", v, [&](Body &r) { r.commands.back() += " at " + Text(at); });
	}
	void ApplyForce(qn::RigidBody *b, const qn::Vector3 &v, const qn::Vector3 &at) override {
		Command(b, "ApplyForce", v, [&](Body &r) { r.commands.back() += " at " + Text(at); });
	}
	void ResetWorld(qn::RigidBody *b, const qn::Matrix4 &world) override {
		Command(b, "ResetWorld", world.GetTranslation(), [&](Body &r) {
			r.world = world;
			r.position = world.GetTranslation();
		});
	}

	static std::string Text(const qn::Vector3 &v) {
		std::ostringstream out;
		out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
		return out.str();
	}

	// Read by the tests between frames.
	Taken taken;
	int steps = 0;
	int layer_hook_calls = 0;
	// Calls that reached the engine for a body it does not hold (created by no step, or
	// destroyed since); a sound core never sends any.
	int stray_calls = 0;

private:
	using State = qn::RigidBodyPendingState;

	Body *Record(qn::RigidBody *body) const {
		void *handle = body ? body->GetEngineHandle() : nullptr;
		const auto it = bodies.find(body);
		return handle && it != bodies.end() && it->second.get() == handle ? it->second.get() : nullptr;
	}

	template <typename V> V Get(qn::RigidBody *body, V State::*field) {
		std::lock_guard lock(mutex);
		const Body *record = Record(body);
		if (!record) {
			++stray_calls;
			return V{};
		}
		return record->state.*field;
	}

	template <typename V> void Set(qn::RigidBody *body, V State::*field, const V &value) {
		std::lock_guard lock(mutex);
		if (Body *record = Record(body))
			record->state.*field = value;
		else
			++stray_calls;
	}

	template <typename F> void Command(qn::RigidBody *body, const char *name, const qn::Vector3 &value, F apply) {
		std::lock_guard lock(mutex);
		Body *record = Record(body);
		if (!record) {
			++stray_calls;
			return;
		}
		record->commands.push_back(std::string(name) + " " + Text(value));
		apply(*record);
	}

	void CreateLocked(const std::shared_ptr<qn::RigidBody> &component) {
		auto body = std::make_unique<Body>();
		body->component = component;
		body->node = component->GetNode();
		body->state = component->TakePendingState();
		if (const auto node = component->GetNode())
			if (const auto transform = node->GetTransform())
				body->position = transform->GetPosition();
		component->SetEngineHandle(body.get());
		bodies[component.get()] = std::move(body);
	}

	void DestroyLocked(qn::RigidBody &component) {
		component.SetEngineHandle(nullptr);
		bodies.erase(&component);
	}

	// The radius of the node's first sphere shape; negative for none.
	static float SphereRadius(const std::shared_ptr<qn::Node> &node) {
		if (node)
			for (const auto &component : node->GetComponents("Collision"))
				if (const auto *sphere = dynamic_cast<const qn::SphereCollision *>(component.get()))
					return sphere->GetRadius();
		return -1.f;
	}

	void FillContactsLocked() {
		const uint8_t next = uint8_t(1 - (contact_selector & 1));
		std::vector<qn::ContactPair> &out = contacts[next];
		out.clear();
		std::vector<const Body *> order;
		for (const auto &[key, body] : bodies)
			order.push_back(body.get());
		// Creation order does not matter for the tests, but the buffer order should not depend
		// on addresses: sort by node name.
		std::sort(order.begin(), order.end(), [](const Body *x, const Body *y) {
			const auto a = x->node.lock(), b = y->node.lock();
			return (a ? a->GetName() : "") < (b ? b->GetName() : "");
		});
		for (size_t i = 0; i < order.size(); ++i)
			for (size_t j = i + 1; j < order.size(); ++j)
				Touch(*order[i], *order[j], out);
		contact_selector = next;
	}

	void Touch(const Body &x, const Body &y, std::vector<qn::ContactPair> &out) const {
		const auto a = x.node.lock(), b = y.node.lock();
		const float ra = SphereRadius(a), rb = SphereRadius(b);
		if (ra < 0.f || rb < 0.f || !GetCollisionLayerPair(x.state.collision_layer, y.state.collision_layer))
			return;
		const qn::Vector3 d = y.position - x.position;
		const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
		if (distance > ra + rb)
			return;
		qn::ContactPair pair;
		pair.a = a;
		pair.b = b;
		pair.count = 1;
		const qn::Vector3 normal = distance > 0.f ? d * (1.f / distance) : qn::Vector3{0.f, 1.f, 0.f};
		pair.points[0].normal = normal;
		pair.points[0].position = x.position + normal * ra;
		out.push_back(std::move(pair));
	}

	mutable std::mutex mutex;
	std::map<const qn::RigidBody *, std::unique_ptr<Body>> bodies;
};

} // namespace qn_test
