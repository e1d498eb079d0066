#include "scene/components/instance.h"

#include "scene/components/member_setter.h"

namespace qn {

void Instance::SetPath(const std::string & value) { SetMemberOrQueue(*this, &Instance::path, value); }

} // namespace qn
