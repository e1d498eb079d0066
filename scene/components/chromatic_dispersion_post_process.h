#pragma once

#include "scene/components/post_process_component.h"

namespace qn {

// Shifts red and blue sideways against green by Width pixels (red to the right for a positive
// width); 0 turns it off.
class ChromaticDispersionPostProcess : public PostProcessComponent,
									   public std::enable_shared_from_this<ChromaticDispersionPostProcess> {
public:
	static constexpr const char *shader_path = "@core/shaders/chromatic_dispersion.isl";

	std::string GetTypeName() const override { return "ChromaticDispersionPostProcess"; }
	QN_COMPONENT_SHARED_PTR

	bool Apply(RenderSystem &render_system, const RenderPrimitiveLists &lists,
		const std::shared_ptr<RenderTarget> &target, const std::shared_ptr<Texture> &source,
		const std::shared_ptr<Texture> &destination) override;

	float GetWidth() const { return width; }
	void SetWidth(const float &value);

	const std::shared_ptr<GpuShader> &GetShader() const { return shader; }

private:
	float width = 1.f;
	std::shared_ptr<GpuShader> shader;
};

} // namespace qn
