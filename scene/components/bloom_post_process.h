#pragma once

#include "scene/components/post_process_component.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class GpuShader;
class Renderer;

// A glow around the bright parts of the frame: what lies above a luminance threshold (with a soft
// knee) is taken at half resolution, blurred down a pyramid of halved textures and back up, and
// added to the frame.
class BloomPostProcess : public PostProcessComponent, public std::enable_shared_from_this<BloomPostProcess> {
public:
	// The two shader sets, indexed by Quality - 1.
	enum Variant : int32_t { Lo = 0, Hi = 1, VariantCount = 2 };

	BloomPostProcess();
	~BloomPostProcess() override;

	std::string GetTypeName() const override { return "BloomPostProcess"; }
	QN_COMPONENT_SHARED_PTR

	bool Apply(RenderSystem &render_system, const RenderPrimitiveLists &lists,
		const std::shared_ptr<RenderTarget> &target, const std::shared_ptr<Texture> &source,
		const std::shared_ptr<Texture> &destination) override;

	// "lo" then "hi", threshold, downsample, upsample and combine of each; true once all eight are
	// done. Both sets are loaded whatever the Quality, so switching it never waits.
	bool LoadShaders(Renderer &renderer);
	// Sizes both pyramids to the level count of a width x height frame and makes every level
	// from 1 on that is missing or of another size; false when one cannot be made.
	bool UpdatePyramids(Renderer &renderer, uint32_t width, uint32_t height);

	// floor(log2) of the larger side: the number of pyramid entries, entry 0 being the frame.
	static int32_t GetLevelCount(uint32_t width, uint32_t height);
	// The size of pyramid level `level` of a width x height frame. A side that would halve to 0
	// before the other reaches its last level stays 1.
	static uint32_t GetLevelSide(uint32_t side, int32_t level);
	// How many of `levels` entries Blur makes the passes use: at least 1, at most all.
	static int32_t GetLevelsUsed(int32_t levels, float blur);

	float GetThreshold() const { return threshold; }
	float GetSmoothness() const { return smoothness; }
	float GetBlur() const { return blur; }
	float GetRadius() const { return radius; }
	float GetIntensity() const { return intensity; }
	int32_t GetQuality() const { return quality; }

	void SetThreshold(const float &value);
	void SetSmoothness(const float &value);
	void SetBlur(const float &value);
	void SetRadius(const float &value);
	void SetIntensity(const float &value);
	// Stored as given; Apply turns the effect off at 0 or less and draws above 2 as 2.
	void SetQuality(const int32_t &value);

	const std::vector<std::shared_ptr<Texture>> &GetDownPyramid() const { return pyramids[0]; }
	const std::vector<std::shared_ptr<Texture>> &GetUpPyramid() const { return pyramids[1]; }

private:
	float threshold = 1.f;
	float smoothness = 0.5f;
	float blur = 1.f;
	float radius = 1.f;
	float intensity = 1.f;
	int32_t quality = 2;

	std::shared_ptr<GpuShader> threshold_shaders[VariantCount];
	std::shared_ptr<GpuShader> downsample_shaders[VariantCount];
	std::shared_ptr<GpuShader> upsample_shaders[VariantCount];
	std::shared_ptr<GpuShader> combine_shaders[VariantCount];
	// Down (0) and up (1): entry 0 the Apply source and destination, the rest owned levels.
	std::vector<std::shared_ptr<Texture>> pyramids[2];
};

} // namespace qn
