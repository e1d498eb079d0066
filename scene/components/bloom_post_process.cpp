#include "scene/documents/scene_declarations.h"

namespace qn {

void DeclareBloomPostProcessType(TypeRegistry &) {}
void DeclareBloomPostProcessPointerType(TypeRegistry &) {}

} // namespace qn
