#pragma once

#include "scene/components/post_process_component.h"

#include <cstdint>
#include <memory>

namespace qn {

class Renderer;

// Scalable ambient obscurance: darkens creases and contact areas of the opaque geometry. The
// frame's opaque list is drawn again into a normal and depth texture; a spiral of samples around
// each pixel estimates how much of the surrounding sphere the surface hides, a depth-aware blur
// smooths the estimate, and the frame's colour is multiplied by it. Quality 1 estimates at half
// resolution and upsamples.
class SAOPostProcess : public PostProcessComponent, public std::enable_shared_from_this<SAOPostProcess> {
public:
	static constexpr const char *obscurance_path = "@core/shaders/sao.isl";
	static constexpr const char *blur_path = "@core/shaders/sao_blur.isl";
	static constexpr const char *downsample_path = "@core/shaders/sao_downsample.isl";
	static constexpr const char *upsample_path = "@core/shaders/sao_upsample.isl";
	static constexpr const char *combine_path = "@core/shaders/sao_combine.isl";

	std::string GetTypeName() const override { return "SAOPostProcess"; }
	QN_COMPONENT_SHARED_PTR

	bool Apply(RenderSystem &render_system, const RenderPrimitiveLists &lists,
		const std::shared_ptr<RenderTarget> &target, const std::shared_ptr<Texture> &source,
		const std::shared_ptr<Texture> &destination) override;

	// The shaders this Quality needs, each asked for while still empty; false at the first that
	// is missing or still building.
	bool LoadShaders(Renderer &renderer);
	// The textures for a width x height destination (the half-size ones with Quality 1 only),
	// each made anew when missing or of another size; false at the first that cannot be made.
	bool UpdateTargets(Renderer &renderer, uint32_t width, uint32_t height);

	float GetBias() const { return bias; }
	float GetRadius() const { return radius; }
	int32_t GetQuality() const { return quality; }
	int32_t GetSampleCount() const { return sample_count; }
	float GetSharpness() const { return sharpness; }
	float GetStrength() const { return strength; }
	void SetBias(const float &value);
	void SetRadius(const float &value);
	void SetQuality(const int32_t &value);
	void SetSampleCount(const int32_t &value);
	void SetSharpness(const float &value);
	void SetStrength(const float &value);

	// What the passes draw into, for tests and tools; empty until the first Apply that made them.
	const std::shared_ptr<Texture> &GetDepthTexture() const { return depth; }
	const std::shared_ptr<Texture> &GetNormalDepthTexture() const { return normal_depth; }
	const std::shared_ptr<Texture> &GetHalfNormalDepthTexture() const { return normal_depth_half; }
	const std::shared_ptr<Texture> &GetObscuranceTexture(int index) const { return obscurance[index]; }
	const std::shared_ptr<Texture> &GetHalfObscuranceTexture() const { return obscurance_half; }

private:
	float bias = 0.012f;
	float radius = 6.f;
	int32_t quality = 2;
	int32_t sample_count = 11;
	float sharpness = 11.f;
	float strength = 0.5f;

	std::shared_ptr<GpuShader> downsample_shader;
	std::shared_ptr<GpuShader> obscurance_shader;
	std::shared_ptr<GpuShader> upsample_shader;
	std::shared_ptr<GpuShader> blur_shader;
	std::shared_ptr<GpuShader> combine_shader;

	std::shared_ptr<Texture> depth;
	std::shared_ptr<Texture> normal_depth;
	std::shared_ptr<Texture> normal_depth_half;
	std::shared_ptr<Texture> obscurance[2];
	std::shared_ptr<Texture> obscurance_half;
};

} // namespace qn
