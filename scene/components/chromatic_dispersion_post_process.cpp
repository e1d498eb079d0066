/*
 * Supplies the shader, uniforms and off condition of an effect drawn in a single pass.
 */
#include "scene/components/chromatic_dispersion_post_process.h"

#include "engine/render/post_process_passes.h"

namespace qn {

bool ChromaticDispersionPostProcess::Apply(RenderSystem &render_system, const RenderPrimitiveLists &,
	const std::shared_ptr<RenderTarget> &target, const std::shared_ptr<Texture> &source,
	const std::shared_ptr<Texture> &destination) {
	// Only a width of exactly 0 counts as off; a negative one still draws, with the shift
	// reversed.
	return ApplySinglePassEffect(render_system, target, destination, shader, shader_path, width == 0.f,
		[&](PostProcessPasses &passes) { passes.Float("u_width", width).Sampler("u_tex", *source); });
}

void ChromaticDispersionPostProcess::SetWidth(const float &value) {
	ApplyOrQueue(*this, [value](ChromaticDispersionPostProcess &self) { self.width = value; });
}

} // namespace qn
