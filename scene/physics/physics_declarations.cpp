#include "scene/documents/scene_declarations.h"

namespace qn {

void DeclareRigidBodyType(TypeRegistry &) {}
void DeclareCollisionTypes(TypeRegistry &) {}
void DeclareJointTypes(TypeRegistry &) {}
void DeclareScriptTypes(TypeRegistry &) {}
void DeclareNavigationTypes(TypeRegistry &) {}

} // namespace qn
