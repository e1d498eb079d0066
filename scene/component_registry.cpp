/*
 * Defines the global component registry pointer, null at first, and three registration functions
 * with empty bodies.
 */
#include "scene/component_registry.h"

namespace qn {

ComponentRegistry *g_component_registry = nullptr;

void RegisterCoreComponentFactories(ComponentRegistry *) {}

void declare_scene_types(TypeRegistry *) {}

void RegisterSceneSerializers(TypeRegistry *) {}

} // namespace qn
