#include "engine/render/render_material.h"

#include "engine/assets/material.h"
#include "engine/render/render_system.h"
#include "engine/render/surface_shader.h"

namespace qn {

bool RenderMaterial::IsDone() const { return GpuResource::IsDone(); }

int RenderMaterial::Create(RenderSystem &, const std::shared_ptr<Material> &) { return 0; }

void RenderMaterial::SetSurfaceShader(std::shared_ptr<SurfaceShader> surface, std::shared_ptr<Material>) {
	surface_shader = std::move(surface);
}

void RenderMaterial::UpdateValues(const std::shared_ptr<Material> &) { SetReady(); }

ShaderValue *RenderMaterial::GetValue(const std::string &) { return nullptr; }

void RenderMaterial::Free() {
	SetNotReady();
	surface_shader.reset();
	values.clear();
}

std::shared_ptr<RenderMaterial> RenderMaterial::Clone() const { return nullptr; }

void RenderMaterial::ToMaterial(Material &) const {}

bool SaveRenderMaterial(const RenderMaterial &, const std::string &) { return false; }

} // namespace qn
