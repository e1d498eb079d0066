#include "scene/components/radial_blur_post_process.h"

#include "engine/render/post_process_passes.h"

#include <algorithm>

namespace qn {

bool RadialBlurPostProcess::Apply(RenderSystem &render_system, const RenderPrimitiveLists &,
	const std::shared_ptr<RenderTarget> &target, const std::shared_ptr<Texture> &source,
	const std::shared_ptr<Texture> &destination) {
	return ApplySinglePassEffect(render_system, target, destination, shader, shader_path, strength == 0.f,
		[&](PostProcessPasses &passes) {
			// The shader works in the quad's UV space, which covers only the viewport's share of
			// the frame textures: the centre is scaled the same way to stay on the viewport.
			const Vector2 &uv = passes.GetUVScale();
			passes.Float("u_strength", strength)
				.Float2("u_center", Vector2(center.x * uv.x, center.y * uv.y))
				.Sampler("u_in_map", *source);
		});
}

void RadialBlurPostProcess::SetStrength(const float &value) {
	ApplyOrQueue(*this, [value](RadialBlurPostProcess &self) { self.strength = std::max(value, 0.f); });
}

void RadialBlurPostProcess::SetCenter(const Vector2 &value) {
	ApplyOrQueue(*this, [value](RadialBlurPostProcess &self) { self.center = value; });
}

} // namespace qn
