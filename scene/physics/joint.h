#pragma once

#include "foundation/vector3.h"
#include "scene/graph/component.h"

#include <cstdint>
#include <memory>

namespace qn {

class Node;
class Type;

// The range a joint allows along or about one axis.
struct JointLimit {
	float min = 0.f;
	float max = 0.f;

	bool operator==(const JointLimit &) const = default;
};

// A joint between this node's body and another node's body, each at its pivot. The other body is
// held by its node, taken as given (even from another scene); an empty one is a valid value.
// Every joint answers the aspect "Joint".
//
// The setters follow the deferred-setter rule (ApplyOrQueue); wherever the store runs, it is
// followed by a notice to the physics system that adopted the joint, which puts it on its changed
// list. A joint no physics system adopted notifies nothing.
class Joint : public Component, public std::enable_shared_from_this<Joint> {
public:
	Joint() = default;
	std::string GetAspect() const override { return "Joint"; }
	QN_COMPONENT_SHARED_PTR

	const Vector3 &GetPivot() const { return pivot; }
	const std::shared_ptr<Node> &GetOtherBody() const { return other_body; }
	const Vector3 &GetOtherPivot() const { return other_pivot; }
	void SetPivot(const Vector3 &value);
	void SetOtherBody(const std::shared_ptr<Node> &value);
	void SetOtherPivot(const Vector3 &value);

	// For the engine; the core does not use it.
	void *engine_data = nullptr;

protected:
	// Stores `value` in this joint's `member` at once, or at the owner's commit, then notifies.
	template <typename C, typename V> static void Store(C &joint, V C::*member, const V &value);
	// Tells the adopting physics system that this joint changed.
	void NotifyChanged();
	// The registered type of the concrete class, for its constructor.
	static const Type *LookUpType(const char *name);

private:
	Vector3 pivot{};
	std::shared_ptr<Node> other_body;
	Vector3 other_pivot{};
};

// A ball joint: no settings beyond the joint's own.
class SphericalJoint : public Joint {
public:
	SphericalJoint();
	std::string GetTypeName() const override { return "SphericalJoint"; }
};

// A joint free or limited along each of the six axes of motion.
class D6Joint : public Joint {
public:
	D6Joint();
	std::string GetTypeName() const override { return "D6Joint"; }

	uint8_t GetAxisLock() const { return axis_lock; }
	const JointLimit &GetXAxisLimit() const { return x_axis_limit; }
	const JointLimit &GetYAxisLimit() const { return y_axis_limit; }
	const JointLimit &GetZAxisLimit() const { return z_axis_limit; }
	const JointLimit &GetRotXAxisLimit() const { return rot_x_axis_limit; }
	const JointLimit &GetRotYAxisLimit() const { return rot_y_axis_limit; }
	const JointLimit &GetRotZAxisLimit() const { return rot_z_axis_limit; }
	void SetAxisLock(const uint8_t &value);
	void SetXAxisLimit(const JointLimit &value);
	void SetYAxisLimit(const JointLimit &value);
	void SetZAxisLimit(const JointLimit &value);
	void SetRotXAxisLimit(const JointLimit &value);
	void SetRotYAxisLimit(const JointLimit &value);
	void SetRotZAxisLimit(const JointLimit &value);

private:
	uint8_t axis_lock = 0;
	JointLimit x_axis_limit;
	JointLimit y_axis_limit;
	JointLimit z_axis_limit;
	JointLimit rot_x_axis_limit;
	JointLimit rot_y_axis_limit;
	JointLimit rot_z_axis_limit;
};

} // namespace qn
