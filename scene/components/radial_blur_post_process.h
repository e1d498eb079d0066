#pragma once

#include "foundation/vector2.h"
#include "scene/components/post_process_component.h"

namespace qn {

// A zoom blur: the frame blurred along rays from Center (0 to 1 over the frame).
class RadialBlurPostProcess : public PostProcessComponent,
							  public std::enable_shared_from_this<RadialBlurPostProcess> {
public:
	static constexpr const char *shader_path = "@core/shaders/radial_blur.isl";

	std::string GetTypeName() const override { return "RadialBlurPostProcess"; }
	QN_COMPONENT_SHARED_PTR

	bool Apply(RenderSystem &render_system, const RenderPrimitiveLists &lists,
		const std::shared_ptr<RenderTarget> &target, const std::shared_ptr<Texture> &source,
		const std::shared_ptr<Texture> &destination) override;

	float GetStrength() const { return strength; }
	// Negative lengths are stored as 0, which turns the effect off.
	void SetStrength(const float &value);
	const Vector2 &GetCenter() const { return center; }
	void SetCenter(const Vector2 &value);

	const std::shared_ptr<GpuShader> &GetShader() const { return shader; }

private:
	float strength = 0.5f;
	Vector2 center{0.5f, 0.5f};
	std::shared_ptr<GpuShader> shader;
};

} // namespace qn
