#include "scene/components/transform.h"

#include "scene/components/member_setter.h"

namespace qn {

void Transform::SetPosition(const Vector3 & value) { SetMemberOrQueue(*this, &Transform::position, value); }
void Transform::SetRotation(const Vector3 & value) { SetMemberOrQueue(*this, &Transform::rotation, value); }
void Transform::SetScale(const Vector3 & value) { SetMemberOrQueue(*this, &Transform::scale, value); }

} // namespace qn
