#include "engine/render/surface_shader.h"

#include "engine/renderer/gpu_shader.h"

namespace qn {

std::mutex SurfaceTemplateCache::mutex;
std::map<std::string, std::shared_ptr<Shader>> SurfaceTemplateCache::templates;

const std::shared_ptr<GpuShader> &SurfaceShader::GetProgram(RenderPass::Pass pass, bool instanced) const {
	static const std::shared_ptr<GpuShader> none;
	if (pass >= RenderPass::PassCount)
		return none;
	return programs[(instanced ? RenderPass::PassCount : 0) + pass];
}

bool SurfaceShader::Create(RenderSystem &, const std::shared_ptr<Shader> &shader) {
	std::lock_guard lock(source_mutex);
	source = shader;
	return true;
}

std::pair<std::shared_ptr<Shader>, std::shared_ptr<GpuShader>> SurfaceShader::BuildPassProgram(
	RenderSystem &, const Shader &, SurfaceShader &, uint8_t, uint8_t) {
	return {};
}

bool SurfaceShader::AssembleSource(ShaderVariant &, uint8_t, uint8_t, uint16_t, float, bool) { return false; }

void SurfaceShader::RebuildPrograms(RenderSystem &) {}

void SurfaceShader::OnProgramDone() {}

void SurfaceShader::Free() {}

std::shared_ptr<Shader> SurfaceShader::GetSource() const {
	std::lock_guard lock(source_mutex);
	return source;
}

bool ShaderSourceHasToken(const std::string &, const std::string &, bool) { return false; }

uint8_t SelectRenderPrimitiveList(const SurfaceShader &surface, int list_kind) {
	const bool blended = (surface.surface_flags & (SurfaceBlendAlpha | SurfaceBlendAdditive)) != 0;
	if (list_kind == 1)
		return !blended && (surface.surface_flags & SurfaceCastShadow) ? RenderPass::Shadow : RenderPass::SequenceCount;
	return blended ? RenderPass::Transparent : RenderPass::Opaque;
}

std::shared_ptr<Shader> SurfaceTemplateCache::Get(const std::string &) { return {}; }

} // namespace qn
