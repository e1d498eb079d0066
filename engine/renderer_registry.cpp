/*
 * Defines the shared factory-map pointers, which hold null until start-up code assigns them.
 */
#include "engine/renderer_registry.h"

namespace qn {

RendererFactoryMap *g_renderer_factories = nullptr;
SpareFactoryMap *g_spare_factories_a = nullptr;
SpareFactoryMap *g_spare_factories_b = nullptr;
SpareFactoryMap *g_spare_factories_c = nullptr;
SpareFactoryMap *g_spare_factories_d = nullptr;

} // namespace qn
