#include "scene/documents/scene_declarations.h"

namespace qn {

void DeclareMotionBlurPostProcessType(TypeRegistry &) {}
void DeclareMotionBlurPostProcessPointerType(TypeRegistry &) {}

} // namespace qn
