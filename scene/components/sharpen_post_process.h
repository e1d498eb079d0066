#pragma once

#include "scene/components/post_process_component.h"

namespace qn {

// Sharpens the frame with a 3 x 3 kernel, blended from the source (Strength 0) to the fully
// sharpened image (1); above 1 it over-sharpens.
class SharpenPostProcess : public PostProcessComponent, public std::enable_shared_from_this<SharpenPostProcess> {
public:
	static constexpr const char *shader_path = "@core/shaders/sharpen.isl";

	std::string GetTypeName() const override { return "SharpenPostProcess"; }
	QN_COMPONENT_SHARED_PTR

	bool Apply(RenderSystem &render_system, const RenderPrimitiveLists &lists,
		const std::shared_ptr<RenderTarget> &target, const std::shared_ptr<Texture> &source,
		const std::shared_ptr<Texture> &destination) override;

	float GetStrength() const { return strength; }
	void SetStrength(const float &value);

	const std::shared_ptr<GpuShader> &GetShader() const { return shader; }

private:
	float strength = 0.5f;
	std::shared_ptr<GpuShader> shader;
};

} // namespace qn
