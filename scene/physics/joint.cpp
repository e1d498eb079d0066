#include "scene/physics/joint.h"

#include "scene/components/member_setter.h"

namespace qn {

void Joint::SetPivot(const Vector3 &value) { SetMemberOrQueue(*this, &Joint::pivot, value); }
void Joint::SetOtherBody(const std::shared_ptr<Node> &value) { SetMemberOrQueue(*this, &Joint::other_body, value); }
void Joint::SetOtherPivot(const Vector3 &value) { SetMemberOrQueue(*this, &Joint::other_pivot, value); }
void D6Joint::SetAxisLock(uint8_t value) { SetMemberOrQueue(*this, &D6Joint::axis_lock, value); }
void D6Joint::SetXAxisLimit(const JointLimit &value) { SetMemberOrQueue(*this, &D6Joint::x_axis_limit, value); }
void D6Joint::SetYAxisLimit(const JointLimit &value) { SetMemberOrQueue(*this, &D6Joint::y_axis_limit, value); }
void D6Joint::SetZAxisLimit(const JointLimit &value) { SetMemberOrQueue(*this, &D6Joint::z_axis_limit, value); }
void D6Joint::SetRotXAxisLimit(const JointLimit &value) { SetMemberOrQueue(*this, &D6Joint::rot_x_axis_limit, value); }
void D6Joint::SetRotYAxisLimit(const JointLimit &value) { SetMemberOrQueue(*this, &D6Joint::rot_y_axis_limit, value); }
void D6Joint::SetRotZAxisLimit(const JointLimit &value) { SetMemberOrQueue(*this, &D6Joint::rot_z_axis_limit, value); }

} // namespace qn
