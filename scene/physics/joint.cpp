#include "scene/physics/joint.h"

namespace qn {

void Joint::SetPivot(const Vector3 &value) {
	ApplyOrQueue(*this, [value](Joint &j) { j.pivot = value; });
}

void Joint::SetOtherBody(const std::shared_ptr<Node> &value) {
	ApplyOrQueue(*this, [value](Joint &j) { j.other_body = value; });
}

void Joint::SetOtherPivot(const Vector3 &value) {
	ApplyOrQueue(*this, [value](Joint &j) { j.other_pivot = value; });
}

void D6Joint::SetAxisLock(uint8_t value) {
	ApplyOrQueue(*this, [value](D6Joint &j) { j.axis_lock = value; });
}

void D6Joint::SetXAxisLimit(const JointLimit &value) {
	ApplyOrQueue(*this, [value](D6Joint &j) { j.x_axis_limit = value; });
}

void D6Joint::SetYAxisLimit(const JointLimit &value) {
	ApplyOrQueue(*this, [value](D6Joint &j) { j.y_axis_limit = value; });
}

void D6Joint::SetZAxisLimit(const JointLimit &value) {
	ApplyOrQueue(*this, [value](D6Joint &j) { j.z_axis_limit = value; });
}

void D6Joint::SetRotXAxisLimit(const JointLimit &value) {
	ApplyOrQueue(*this, [value](D6Joint &j) { j.rot_x_axis_limit = value; });
}

void D6Joint::SetRotYAxisLimit(const JointLimit &value) {
	ApplyOrQueue(*this, [value](D6Joint &j) { j.rot_y_axis_limit = value; });
}

void D6Joint::SetRotZAxisLimit(const JointLimit &value) {
	ApplyOrQueue(*this, [value](D6Joint &j) { j.rot_z_axis_limit = value; });
}

} // namespace qn
