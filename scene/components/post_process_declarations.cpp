#include "scene/documents/scene_declarations.h"

namespace qn {

void DeclarePostProcessTypes(TypeRegistry &) {}

} // namespace qn
