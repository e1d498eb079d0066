/*
 * Applies the hue, saturation and luminance factors in a single shader pass from the source
 * texture to the destination. The setters go through ApplyOrQueue, so a queued value affects the
 * picture only once it has been stored.
 */
#include "scene/components/hsl_post_process.h"

#include "engine/render/post_process_passes.h"

namespace qn {

bool HSLPostProcess::Apply(RenderSystem &render_system, const RenderPrimitiveLists &,
	const std::shared_ptr<RenderTarget> &target, const std::shared_ptr<Texture> &source,
	const std::shared_ptr<Texture> &destination) {
	// Exact comparison works because 1.0 is representable as a float; 0.999 still draws the pass.
	const bool neutral = hue == 1.f && saturation == 1.f && luminance == 1.f;
	return ApplySinglePassEffect(render_system, target, destination, shader, shader_path, neutral,
		[&](PostProcessPasses &passes) {
			passes.Float("u_H", hue).Float("u_S", saturation).Float("u_L", luminance).Sampler("u_tex", *source);
		});
}

void HSLPostProcess::SetHue(const float &value) {
	ApplyOrQueue(*this, [value](HSLPostProcess &self) { self.hue = value; });
}

void HSLPostProcess::SetSaturation(const float &value) {
	ApplyOrQueue(*this, [value](HSLPostProcess &self) { self.saturation = value; });
}

void HSLPostProcess::SetLuminance(const float &value) {
	ApplyOrQueue(*this, [value](HSLPostProcess &self) { self.luminance = value; });
}

} // namespace qn
