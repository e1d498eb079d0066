#pragma once

#include "foundation/matrix4.h"
#include "foundation/vector3.h"
#include "scene/graph/component.h"

#include <memory>

namespace qn {

class Geometry;
class Node;
class Type;

// A collision shape of a node's body: its mass and its placement relative to the node. The five
// kinds below add their sizes. Every shape answers the aspect "Collision".
//
// The setters follow the deferred-setter rule (ApplyOrQueue); wherever the store runs, it is
// followed by a notice to the physics system that adopted the shape, which puts the rigid body of
// the node on its changed list. A shape no physics system adopted notifies nothing.
class Collision : public Component, public std::enable_shared_from_this<Collision> {
public:
	Collision() = default;
	std::string GetAspect() const override { return "Collision"; }
	QN_COMPONENT_SHARED_PTR

	float GetMass() const { return mass; }
	const Matrix4 &GetMatrix() const { return matrix; }
	void SetMass(const float &value);
	void SetMatrix(const Matrix4 &value);

	// For the engine; the core does not use it.
	void *engine_data = nullptr;

protected:
	// Stores `value` in this shape's `member` at once, or at the owner's commit, then notifies.
	template <typename C, typename V> static void Store(C &shape, V C::*member, const V &value);
	// Tells the adopting physics system that this shape changed.
	void NotifyChanged();
	// The registered type of the concrete class, for its constructor.
	static const Type *LookUpType(const char *name);

private:
	float mass = 1.f;
	Matrix4 matrix = Matrix4::Identity;
};

class BoxCollision : public Collision {
public:
	BoxCollision();
	std::string GetTypeName() const override { return "BoxCollision"; }
	const Vector3 &GetDimensions() const { return dimensions; }
	void SetDimensions(const Vector3 &value);

private:
	Vector3 dimensions{1.f, 1.f, 1.f};
};

class CapsuleCollision : public Collision {
public:
	CapsuleCollision();
	std::string GetTypeName() const override { return "CapsuleCollision"; }
	float GetLength() const { return length; }
	float GetRadius() const { return radius; }
	void SetLength(const float &value);
	void SetRadius(const float &value);

private:
	float length = 1.f;
	float radius = 0.5f;
};

class SphereCollision : public Collision {
public:
	SphereCollision();
	std::string GetTypeName() const override { return "SphereCollision"; }
	float GetRadius() const { return radius; }
	void SetRadius(const float &value);

private:
	float radius = 0.5f;
};

// A convex hull of a geometry asset.
class ConvexCollision : public Collision {
public:
	ConvexCollision();
	std::string GetTypeName() const override { return "ConvexCollision"; }
	const std::shared_ptr<Geometry> &GetGeometry() const { return geometry; }
	void SetGeometry(const std::shared_ptr<Geometry> &value);

private:
	std::shared_ptr<Geometry> geometry;
};

// A triangle mesh of a geometry asset.
class MeshCollision : public Collision {
public:
	MeshCollision();
	std::string GetTypeName() const override { return "MeshCollision"; }
	const std::shared_ptr<Geometry> &GetGeometry() const { return geometry; }
	void SetGeometry(const std::shared_ptr<Geometry> &value);

private:
	std::shared_ptr<Geometry> geometry;
};

// Whether the component is a collision shape (its aspect is "Collision").
bool IsCollision(const Component &component);
// Whether the node holds a collision shape; false for an empty node.
bool NodeHasCollision(const std::shared_ptr<Node> &node);

} // namespace qn
