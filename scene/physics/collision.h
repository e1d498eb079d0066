#pragma once

#include "foundation/matrix4.h"
#include "foundation/vector3.h"
#include "scene/graph/component.h"

#include <memory>

namespace qn {

class Geometry;

// A collision shape of a node's body: its mass and its placement relative to the node. The five
// kinds below add their sizes.
class Collision : public Component, public std::enable_shared_from_this<Collision> {
public:
	QN_COMPONENT_SHARED_PTR

	float GetMass() const { return mass; }
	const Matrix4 &GetMatrix() const { return matrix; }
	void SetMass(float value);
	void SetMatrix(const Matrix4 &value);

private:
	float mass = 1.f;
	Matrix4 matrix = Matrix4::Identity;
};

class BoxCollision : public Collision {
public:
	std::string GetTypeName() const override { return "BoxCollision"; }
	const Vector3 &GetDimensions() const { return dimensions; }
	void SetDimensions(const Vector3 &value);

private:
	Vector3 dimensions{1.f, 1.f, 1.f};
};

class CapsuleCollision : public Collision {
public:
	std::string GetTypeName() const override { return "CapsuleCollision"; }
	float GetLength() const { return length; }
	float GetRadius() const { return radius; }
	void SetLength(float value);
	void SetRadius(float value);

private:
	float length = 1.f;
	float radius = 0.5f;
};

class SphereCollision : public Collision {
public:
	std::string GetTypeName() const override { return "SphereCollision"; }
	float GetRadius() const { return radius; }
	void SetRadius(float value);

private:
	float radius = 0.5f;
};

// A convex hull of a geometry asset.
class ConvexCollision : public Collision {
public:
	std::string GetTypeName() const override { return "ConvexCollision"; }
	const std::shared_ptr<Geometry> &GetGeometry() const { return geometry; }
	void SetGeometry(const std::shared_ptr<Geometry> &value);

private:
	std::shared_ptr<Geometry> geometry;
};

// A triangle mesh of a geometry asset.
class MeshCollision : public Collision {
public:
	std::string GetTypeName() const override { return "MeshCollision"; }
	const std::shared_ptr<Geometry> &GetGeometry() const { return geometry; }
	void SetGeometry(const std::shared_ptr<Geometry> &value);

private:
	std::shared_ptr<Geometry> geometry;
};

} // namespace qn
