#include "scene/documents/scene_declarations.h"

namespace qn {

void DeclareEnvironmentType(TypeRegistry &) {}
void DeclareCoreComponentTypes(TypeRegistry &) {}
void DeclareLightTypes(TypeRegistry &) {}
void DeclareMetadataType(TypeRegistry &) {}

} // namespace qn
