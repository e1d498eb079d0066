#include "engine/render/surface_shader.h"

#include "engine/renderer/gpu_shader.h"

namespace qn {

const std::shared_ptr<GpuShader> &SurfaceShader::GetProgram(RenderPass::Pass pass, bool instanced) const {
	static const std::shared_ptr<GpuShader> none;
	if (pass >= RenderPass::PassCount)
		return none;
	return programs[(instanced ? RenderPass::PassCount : 0) + pass];
}

uint8_t SelectRenderPrimitiveList(const SurfaceShader &surface, int list_kind) {
	const bool blended = (surface.surface_flags & (SurfaceBlendAlpha | SurfaceBlendAdditive)) != 0;
	if (list_kind == 1)
		return !blended && (surface.surface_flags & SurfaceCastShadow) ? RenderPass::Shadow : RenderPass::SequenceCount;
	return blended ? RenderPass::Transparent : RenderPass::Opaque;
}

} // namespace qn
