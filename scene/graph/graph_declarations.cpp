#include "scene/documents/scene_declarations.h"

namespace qn {

void DeclareComponentType(TypeRegistry &) {}
void DeclareNodeType(TypeRegistry &) {}
void DeclareSceneOverlayTypes(TypeRegistry &) {}
void DeclareSceneSystemTypes(TypeRegistry &) {}
void DeclareSceneType(TypeRegistry &) {}
void DeclareMouseEventType(TypeRegistry &) {}

} // namespace qn
