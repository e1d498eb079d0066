/*
 * Gives the two registration hooks empty bodies, so calling them changes nothing.
 */
#include "engine/renderer_registry.h"

namespace qn {

void declare_renderer_types(TypeRegistry *) {}

void RegisterRendererSerializers(TypeRegistry *) {}

} // namespace qn
