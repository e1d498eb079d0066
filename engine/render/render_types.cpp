#include "engine/render/render_types.h"

#include "engine/render/render_geometry.h"

namespace qn {

void declare_render_system_types(TypeRegistry *) {}

void declare_render_data_serializers(TypeRegistry *) {}

std::shared_ptr<RenderGeometry> LoadRenderGeometryByPath(const char *) { return nullptr; }

std::shared_ptr<RenderMaterial> LoadRenderMaterialByPath(const char *) { return nullptr; }

std::shared_ptr<SurfaceShader> RenderMaterialShaderAccessor::read(const RenderMaterial &material) {
	return material.surface_shader;
}

void RenderMaterialShaderAccessor::write(RenderMaterial &material, const std::shared_ptr<SurfaceShader> &surface) {
	material.SetSurfaceShader(surface, nullptr);
}

} // namespace qn
