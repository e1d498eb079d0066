#pragma once

#include "scene/graph/scene_system.h"
#include "scene/physics/rigid_body.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace qn {

// The scene system that stands for the physics engine. This first form keeps the values of the
// bodies it adopted: gets read them at once, sets are queued on its call queue and applied by
// Commit.
class PhysicSystem : public SceneSystem {
public:
	// Takes the body's pending state over and becomes its system.
	void AddBody(const std::shared_ptr<RigidBody> &body);
	// Hands the current values back to the body as its pending state and lets it go.
	void RemoveBody(const std::shared_ptr<RigidBody> &body);
	// The scene's offers: the rigid bodies are adopted and let go, other kinds ignored.
	void AddComponent(const std::shared_ptr<Component> &component) override;
	void RemoveComponent(const std::shared_ptr<Component> &component) override;

	// The current value of an adopted body; the initial values for a body it does not hold.
	RigidBodyState GetBodyState(const RigidBody &body) const;
	// Queues the write of one value of the body for the next Commit.
	template <typename V> void QueueSet(RigidBody &body, V RigidBodyState::*member, V value) {
		call_queue.push([this, weak = body.weak_from_this(), member, value] {
			if (const auto owner = weak.lock())
				WriteBodyState(*owner, member, value);
		});
	}

	// Applies the queued writes.
	void Commit() override { call_queue.execute(); }

private:
	template <typename V> void WriteBodyState(const RigidBody &body, V RigidBodyState::*member, V value) {
		const std::lock_guard lock(mutex);
		const auto it = bodies.find(&body);
		if (it != bodies.end())
			it->second.*member = value;
	}

	mutable std::mutex mutex;
	std::unordered_map<const RigidBody *, RigidBodyState> bodies;
};

} // namespace qn
