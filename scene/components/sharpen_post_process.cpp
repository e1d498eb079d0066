/*
 * Runs the sharpening as a single-pass effect, feeding the shader the strength and the source
 * texture.
 */
#include "scene/components/sharpen_post_process.h"

#include "engine/render/post_process_passes.h"

namespace qn {

bool SharpenPostProcess::Apply(RenderSystem &render_system, const RenderPrimitiveLists &,
	const std::shared_ptr<RenderTarget> &target, const std::shared_ptr<Texture> &source,
	const std::shared_ptr<Texture> &destination) {
	return ApplySinglePassEffect(render_system, target, destination, shader, shader_path, strength == 0.f,
		[&](PostProcessPasses &passes) { passes.Float("u_strength", strength).Sampler("u_tex", *source); });
}

// The lambda holds a copy of the value, since it may run after the caller's reference is gone.
void SharpenPostProcess::SetStrength(const float &value) {
	ApplyOrQueue(*this, [value](SharpenPostProcess &self) { self.strength = value; });
}

} // namespace qn
