#pragma once

#include "scene/components/post_process_component.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qn {

class GpuShader;
class Renderer;

// Blurs each pixel along the screen-space motion of what it shows. The frame's opaque geometry
// is drawn twice more (motion since the previous frame, then normal and view depth), the motion
// is reduced to the largest per square tile and per 3 x 3 tiles, and the colour is gathered along
// the dominant motion with weights that keep nearer surfaces in front.
class MotionBlurPostProcess : public PostProcessComponent,
							  public std::enable_shared_from_this<MotionBlurPostProcess> {
public:
	QN_COMPONENT_SHARED_PTR

	// Side of the random texture that jitters the samples.
	static constexpr uint32_t kRandomTextureSize = 128;

	MotionBlurPostProcess();
	~MotionBlurPostProcess() override;

	std::string GetTypeName() const override;

	bool Apply(RenderSystem &render_system, const RenderPrimitiveLists &lists,
		const std::shared_ptr<RenderTarget> &target, const std::shared_ptr<Texture> &source,
		const std::shared_ptr<Texture> &destination) override;

	// The three shaders in their order, each asked for while it is empty; true once all are done.
	bool LoadShaders(Renderer &renderer);
	// The frame-sized, tile-sized and random textures for a width x height destination, each made
	// anew when missing or of another size; false, before any pass, when one cannot be had.
	bool UpdateTargets(Renderer &renderer, uint32_t width, uint32_t height);

	// Tile size in pixels and largest blur radius; 0 or less turns the effect off.
	int32_t GetBlurRadius() const { return blur_radius; }
	// Colour samples per blurred pixel, the pixel itself included.
	int32_t GetSampleCount() const { return sample_count; }
	// Share of the frame's motion the blur covers.
	float GetExposure() const { return exposure; }
	void SetBlurRadius(const int32_t &value);
	void SetSampleCount(const int32_t &value);
	void SetExposure(const float &value);

	// GPU resources, made lazily by Apply.
	std::shared_ptr<GpuShader> tile_max_shader;
	std::shared_ptr<GpuShader> neighbour_max_shader;
	std::shared_ptr<GpuShader> motion_blur_shader;
	std::shared_ptr<Texture> depth_texture;        // W x H, depth of the two geometry passes
	std::shared_ptr<Texture> normal_depth_texture; // W x H, normal in RGB, view depth in A
	std::shared_ptr<Texture> velocity_texture;     // W x H, screen-space motion in RG
	std::shared_ptr<Texture> tile_max_texture;     // tiles: largest motion, smallest squared length
	std::shared_ptr<Texture> neighbour_max_texture;
	std::shared_ptr<Texture> random_texture;       // 128 x 128, two random bytes per texel

private:
	int32_t blur_radius = 8;
	int32_t sample_count = 15;
	float exposure = 1.f;
};

// The tile count along a side of `size` pixels with tiles of `tile` pixels (rounded up, in float
// as the shaders see it); 0 for a tile size that is not positive.
uint32_t MotionBlurTileCount(uint32_t size, int32_t tile);

// The reflected property accessors.
struct MotionBlurPostProcessBlurRadiusAccessor {
	static int32_t read(const MotionBlurPostProcess &effect) { return effect.GetBlurRadius(); }
	static void write(MotionBlurPostProcess &effect, const int32_t &value) { effect.SetBlurRadius(value); }
};
struct MotionBlurPostProcessSampleCountAccessor {
	static int32_t read(const MotionBlurPostProcess &effect) { return effect.GetSampleCount(); }
	static void write(MotionBlurPostProcess &effect, const int32_t &value) { effect.SetSampleCount(value); }
};
struct MotionBlurPostProcessExposureAccessor {
	static float read(const MotionBlurPostProcess &effect) { return effect.GetExposure(); }
	static void write(MotionBlurPostProcess &effect, const float &value) { effect.SetExposure(value); }
};

} // namespace qn
