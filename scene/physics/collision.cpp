#include "scene/physics/collision.h"

namespace qn {

void Collision::SetMass(float value) {
	ApplyOrQueue(*this, [value](Collision &c) { c.mass = value; });
}

void Collision::SetMatrix(const Matrix4 &value) {
	ApplyOrQueue(*this, [value](Collision &c) { c.matrix = value; });
}

void BoxCollision::SetDimensions(const Vector3 &value) {
	ApplyOrQueue(*this, [value](BoxCollision &c) { c.dimensions = value; });
}

void CapsuleCollision::SetLength(float value) {
	ApplyOrQueue(*this, [value](CapsuleCollision &c) { c.length = value; });
}

void CapsuleCollision::SetRadius(float value) {
	ApplyOrQueue(*this, [value](CapsuleCollision &c) { c.radius = value; });
}

void SphereCollision::SetRadius(float value) {
	ApplyOrQueue(*this, [value](SphereCollision &c) { c.radius = value; });
}

void ConvexCollision::SetGeometry(const std::shared_ptr<Geometry> &value) {
	ApplyOrQueue(*this, [value](ConvexCollision &c) { c.geometry = value; });
}

void MeshCollision::SetGeometry(const std::shared_ptr<Geometry> &value) {
	ApplyOrQueue(*this, [value](MeshCollision &c) { c.geometry = value; });
}

} // namespace qn
