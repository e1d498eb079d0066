/*
 * Defines the global render system pointer, initially null, and two empty declaration functions.
 */
#include "engine/render_system.h"

namespace qn {

RenderSystem *g_render_system = nullptr;

void declare_render_system_types(TypeRegistry *) {}

void declare_render_data_serializers(TypeRegistry *) {}

} // namespace qn
