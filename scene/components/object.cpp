#include "scene/components/object.h"

#include "scene/components/member_setter.h"

namespace qn {

void Object::SetGeometry(const std::shared_ptr<RenderGeometry> & value) { SetMemberOrQueue(*this, &Object::geometry, value); }

} // namespace qn
