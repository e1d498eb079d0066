#pragma once

#include "scene/components/post_process_component.h"

namespace qn {

// Turns the hue of every pixel (1.0 is a full turn) and scales its saturation and lightness; all
// three at 1.0 leave the frame as it is and the effect draws nothing.
class HSLPostProcess : public PostProcessComponent, public std::enable_shared_from_this<HSLPostProcess> {
public:
	static constexpr const char *shader_path = "@core/shaders/hsl.isl";

	std::string GetTypeName() const override { return "HSLPostProcess"; }
	QN_COMPONENT_SHARED_PTR

	bool Apply(RenderSystem &render_system, const RenderPrimitiveLists &lists,
		const std::shared_ptr<RenderTarget> &target, const std::shared_ptr<Texture> &source,
		const std::shared_ptr<Texture> &destination) override;

	float GetHue() const { return hue; }
	void SetHue(const float &value);
	float GetSaturation() const { return saturation; }
	void SetSaturation(const float &value);
	float GetLuminance() const { return luminance; }
	void SetLuminance(const float &value);

	const std::shared_ptr<GpuShader> &GetShader() const { return shader; }

private:
	float hue = 1.f;
	// A new effect halves the saturation; a document without the property reads its declared
	// default, 1.0.
	float saturation = 0.5f;
	float luminance = 1.f;
	std::shared_ptr<GpuShader> shader;
};

} // namespace qn
