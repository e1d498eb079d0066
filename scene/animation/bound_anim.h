#pragma once

// Anims bound to the components of nodes, and the take players a scene advances each frame.

#include "scene/animation/anim.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace qn {

class Camera;
class Light;
class Node;
class Transform;
class TypeField;

// One track bound to one property of one component.
class BoundAnimTrack {
public:
	virtual ~BoundAnimTrack() = default;
	// Writes the track's value at `t` into the property; nothing when the track has no key.
	virtual void Apply(int64_t t) = 0;
	// The object Apply writes to (as the address its setters see), null when there is none;
	// with `owner`, also a pointer that keeps that object alive. The take players use it to
	// hold a player's components for the sets a frame queues, rather than each set holding its
	// component.
	virtual const void *GetTarget(std::shared_ptr<const void> *owner = nullptr) const {
		(void)owner;
		return nullptr;
	}

	std::shared_ptr<AnimTrack> track;
};

// A track driving the property `field` (of value type V) of a component of class C through the
// field's set operation: a property's setter defers like any other call of it. Instances: C of
// Transform, Light or Camera with V of float or Vector3.
template <typename C, typename V> class ComponentBoundAnimTrack : public BoundAnimTrack {
public:
	void Apply(int64_t t) override;
	const void *GetTarget(std::shared_ptr<const void> *owner = nullptr) const override;

	std::shared_ptr<C> component;
	TypeField *field = nullptr; // owned by the type registry
};

extern template class ComponentBoundAnimTrack<Transform, float>;
extern template class ComponentBoundAnimTrack<Transform, Vector3>;
extern template class ComponentBoundAnimTrack<Light, float>;
extern template class ComponentBoundAnimTrack<Light, Vector3>;
extern template class ComponentBoundAnimTrack<Camera, float>;
extern template class ComponentBoundAnimTrack<Camera, Vector3>;

// The tracks of one anim that could be bound to a node, in the anim's order.
class BoundAnim {
public:
	void Apply(int64_t t);
	// Merges the bound tracks' key range into start and end (start only lowered, end only
	// raised), so that one pair runs over several bound anims; false when no track has a key.
	bool GetTimeRange(int64_t &start, int64_t &end) const;

	std::vector<std::unique_ptr<BoundAnimTrack>> tracks;
};

enum AnimLoopMode : int32_t {
	AnimLoopOnce = 0, // any value but 1 and 2 plays once too
	AnimLoopRepeat = 1,
	AnimLoopPingPong = 2,
};

// As an initial time: start the clock at the start of the played range.
constexpr int64_t AnimTimeUnset = std::numeric_limits<int64_t>::min();

// A take player of a scene: a clock running at `speed` (fixed point, 1.0 = 256) over the range
// from `start` to `end`, and the bound anims it drives.
class SceneBoundAnim {
public:
	int64_t time = 0;
	int32_t speed = 0;
	int64_t start = 0;
	int64_t end = 0;
	int32_t mode = AnimLoopOnce;
	std::vector<std::shared_ptr<BoundAnim>> anims;

	// Kept by the scene's animation task: the objects the tracks of `anims` write, track by
	// track in order, as the task found them last. Made again when a track's object changes.
	std::shared_ptr<const std::vector<std::shared_ptr<const void>>> targets;
};

// A float speed in the player's fixed point (x 256, truncated toward zero); clamped to the
// int32 range, NaN giving 0.
int32_t AnimSpeedToFixed(float speed);

// Binds each track of `anim` whose target names a float or Vector3 property of the node's
// transform, light or camera ("Transform.", "Light.", "Camera." and the property name). Never
// empty; tracks that cannot be bound are left out.
std::shared_ptr<BoundAnim> BindAnim(const std::shared_ptr<Node> &node, const std::shared_ptr<Anim> &anim);
// For each node in order, the first anim whose target is the node's name, bound to it.
std::vector<std::shared_ptr<BoundAnim>> BindAnims(const std::vector<std::shared_ptr<Node>> &nodes,
	const std::vector<std::shared_ptr<Anim>> &anims);

// The time `t` folded into the range: repeating, and going forth and back. A range of zero
// length gives `start`.
int64_t LoopTime(int64_t t, int64_t start, int64_t end);
int64_t PingPongTime(int64_t t, int64_t start, int64_t end);

} // namespace qn
