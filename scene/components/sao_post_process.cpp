#include "scene/documents/scene_declarations.h"

namespace qn {

void DeclareSAOPostProcessType(TypeRegistry &) {}
void DeclareSAOPostProcessPointerType(TypeRegistry &) {}

} // namespace qn
