#include "scene/components/metadata.h"

#include "scene/components/member_setter.h"

namespace qn {

void Metadata::SetData(const std::string & value) { SetMemberOrQueue(*this, &Metadata::data, value); }

} // namespace qn
