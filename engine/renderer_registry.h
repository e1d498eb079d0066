#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

// The GPU resources' pending done-callbacks, by resource.
struct GpuResourceCallbacks {
	std::mutex mutex;
	std::map<const void *, std::vector<std::function<void()>>> callbacks;
};

// Created empty by start-up; shared with plug-ins.
extern RendererFactoryMap *g_renderer_factories;
extern SpareFactoryMap *g_spare_factories_a;
extern SpareFactoryMap *g_spare_factories_b;
extern SpareFactoryMap *g_spare_factories_c;
extern SpareFactoryMap *g_spare_factories_d;
extern GpuResourceCallbacks *g_gpu_resource_callbacks;

// Declares the GPU resource and renderer types to the type registry (none yet).
void declare_renderer_types(TypeRegistry *registry);

// Attaches the render-data serializers of shared textures and shaders (none yet).
void RegisterRendererSerializers(TypeRegistry *registry);

} // namespace qn
