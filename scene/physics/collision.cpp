#include "scene/physics/collision.h"

#include "scene/components/member_setter.h"

namespace qn {

void Collision::SetMass(float value) { SetMemberOrQueue(*this, &Collision::mass, value); }
void Collision::SetMatrix(const Matrix4 &value) { SetMemberOrQueue(*this, &Collision::matrix, value); }
void BoxCollision::SetDimensions(const Vector3 &value) { SetMemberOrQueue(*this, &BoxCollision::dimensions, value); }
void CapsuleCollision::SetLength(float value) { SetMemberOrQueue(*this, &CapsuleCollision::length, value); }
void CapsuleCollision::SetRadius(float value) { SetMemberOrQueue(*this, &CapsuleCollision::radius, value); }
void SphereCollision::SetRadius(float value) { SetMemberOrQueue(*this, &SphereCollision::radius, value); }
void ConvexCollision::SetGeometry(const std::shared_ptr<Geometry> &value) { SetMemberOrQueue(*this, &ConvexCollision::geometry, value); }
void MeshCollision::SetGeometry(const std::shared_ptr<Geometry> &value) { SetMemberOrQueue(*this, &MeshCollision::geometry, value); }

} // namespace qn
