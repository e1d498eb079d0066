#include "scene/components/camera.h"

#include "scene/components/member_setter.h"

namespace qn {

void Camera::SetZoomFactor(float value) { SetMemberOrQueue(*this, &Camera::zoom_factor, value); }
void Camera::SetZNear(float value) { SetMemberOrQueue(*this, &Camera::z_near, value); }
void Camera::SetZFar(float value) { SetMemberOrQueue(*this, &Camera::z_far, value); }
void Camera::SetIsOrthographic(bool value) { SetMemberOrQueue(*this, &Camera::is_orthographic, value); }
void Camera::SetOrthographicSize(float value) { SetMemberOrQueue(*this, &Camera::orthographic_size, value); }

} // namespace qn
