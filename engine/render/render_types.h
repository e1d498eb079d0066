#pragma once

// The render system's types as the type registry knows them. A render geometry or material
// field is stored in a document as the resource's path and read back through the render
// system's caches, so two values naming one path share one resource.

#include "engine/render/render_material.h"
#include "engine/render/render_pass.h"
#include "engine/render/render_system.h"
#include "engine/render/renderable.h"
#include "engine/render/surface_shader.h"
#include "engine/renderer/renderer_types.h"
#include "reflection/type_registry.h"

#include <memory>
#include <vector>

namespace qn {

class RenderGeometry;

// Named by the registrations only; no code of the engine defines it.
class RenderSystemAsync;

// The cached (or newly loading) resource of that path through the render system; empty when
// no file has that path, and empty with a warning while there is no render system. For
// callers that only hold a C string (a host's bindings).
std::shared_ptr<RenderGeometry> LoadRenderGeometryByPath(const char *path);
std::shared_ptr<RenderMaterial> LoadRenderMaterialByPath(const char *path);

// The "Shader" property of "RenderMaterial": reads the surface shader, writes it through
// SetSurfaceShader without an asset.
struct RenderMaterialShaderAccessor {
	static std::shared_ptr<SurfaceShader> read(const RenderMaterial &material);
	static void write(RenderMaterial &material, const std::shared_ptr<SurfaceShader> &surface);
};

} // namespace qn

QN_TYPE_NAME(qn::Renderable, "Renderable")
QN_TYPE_NAME(qn::RenderSystem, "RenderSystem")
QN_TYPE_NAME(std::shared_ptr<qn::RenderSystem>, "std::shared_ptr<RenderSystem>")
QN_TYPE_NAME(qn::RenderSystemAsync, "RenderSystemAsync")
QN_TYPE_NAME(std::shared_ptr<qn::RenderSystemAsync>, "std::shared_ptr<RenderSystemAsync>")
QN_TYPE_NAME(qn::RenderPass, "RenderPass")
QN_TYPE_NAME(qn::SurfaceShader, "SurfaceShader")
QN_TYPE_NAME(std::shared_ptr<qn::RenderGeometry>, "std::shared_ptr<RenderGeometry>")
QN_TYPE_NAME(std::shared_ptr<qn::RenderMaterial>, "std::shared_ptr<RenderMaterial>")
QN_TYPE_NAME(std::shared_ptr<qn::SurfaceShader>, "std::shared_ptr<SurfaceShader>")
QN_TYPE_NAME(qn::RenderMaterial, "RenderMaterial")
QN_TYPE_NAME(std::vector<std::shared_ptr<qn::RenderMaterial>>, "sRenderMaterialVector")
QN_TYPE_NAME(qn::RenderGeometry, "RenderGeometry")
