#pragma once

#include "engine/renderer/gpu_resource.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qn {

class Renderer;
class TypeRegistry;

// Renderer factories by name; the renderer back-end plug-in adds "OpenGL" while it is loaded.
using RendererFactory = std::function<std::shared_ptr<Renderer>()>;
using RendererFactoryMap = std::map<std::string, RendererFactory>;

// Factories of kinds that the core does not know, carried between plug-ins (the four spare
// maps of the plug-in context). A factory makes any object and hands it out type-erased.
using SpareFactory = std::function<std::shared_ptr<void>()>;
using SpareFactoryMap = std::map<std::string, SpareFactory>;

// The context field's name for the GPU resource registry.
using GpuResourceCallbacks = GpuResourceRegistry;

// Created empty by start-up; shared with plug-ins.
extern RendererFactoryMap *g_renderer_factories;
extern SpareFactoryMap *g_spare_factories_a;
extern SpareFactoryMap *g_spare_factories_b;
extern SpareFactoryMap *g_spare_factories_c;
extern SpareFactoryMap *g_spare_factories_d;

// Declares the renderer and its GPU object types, with their shared-pointer types, to the type
// registry.
void declare_renderer_types(TypeRegistry *registry);

// Attaches the serializers that store a shared texture or shader as its resource name (and
// load it back through the open renderer), replacing any attached before.
void RegisterRendererSerializers(TypeRegistry *registry);

} // namespace qn
