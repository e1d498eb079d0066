/*
 * Draws a glow over the frame through two chains of textures. Apply sends the source through a
 * threshold pass into half-size level 1 of the down chain, shrinks that level by level, walks back
 * up into the up chain and combines the result with the source in the destination. LoadShaders and
 * UpdatePyramids must succeed first, because the passes dereference the levels they prepare. The
 * setters hand their writes to ApplyOrQueue, and the reflected properties declared at the end use
 * the same getters and setters.
 */
#include "scene/components/bloom_post_process.h"

#include "engine/render/post_process_passes.h"
#include "engine/render/render_system.h"
#include "engine/renderer/gpu_shader.h"
#include "engine/renderer/renderer.h"
#include "foundation/format.h"
#include "reflection/declare.h"
#include "scene/documents/scene_declarations.h"
#include "scene/documents/scene_type_names.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qn {

namespace {

const char *const variant_names[BloomPostProcess::VariantCount] = {"lo", "hi"};

// The share of the frame's viewport that level `level` covers (exact: a power of two).
float LevelScale(int32_t level) {
	// Level 1 gives 0.5 and level 3 gives 0.125. The level must lie in 0 to 31, or the shift is
	// undefined.
	return 1.f / float(1u << level);
}

} // namespace

BloomPostProcess::BloomPostProcess() {
	// The registry pointer can be null, and type is then left as the base class set it.
	if (g_type_registry)
		type = g_type_registry->GetType<BloomPostProcess>();
}

BloomPostProcess::~BloomPostProcess() = default;

int32_t BloomPostProcess::GetLevelCount(uint32_t width, uint32_t height) {
	const uint32_t side = std::max(width, height);
	int32_t levels = 0;
	// Stops at the highest set bit. For 1920 x 1080 the side is 1920: 1920 >> 10 is 1 and 1920 >>
	// 11 is 0, so the count is 10. A side of 0 or 1 gives 0.
	while ((side >> (levels + 1)) != 0)
		++levels;
	return levels;
}

uint32_t BloomPostProcess::GetLevelSide(uint32_t side, int32_t level) {
	// 1080 at level 3 gives 135, while 5 at level 3 shifts to 0 and is raised to 1, since a
	// texture cannot have an empty side.
	return std::max(side >> level, 1u);
}

int32_t BloomPostProcess::GetLevelsUsed(int32_t levels, float blur) {
	// Kept in float until the clamp, so that no Blur (huge, negative or NaN) converts out of
	// range; for every Blur from 0 to 1 this is floor(levels x Blur) limited to 1 .. levels.
	const float used = std::floor(float(levels) * blur);
	// With 10 levels a Blur of 0.55 gives floor(5.5) = 5, and 0.05 gives 0, which the last line
	// raises to 1. NaN fails both comparisons and so also yields 1.
	if (used >= float(levels))
		return levels;
	return used >= 1.f ? int32_t(used) : 1;
}

bool BloomPostProcess::LoadShaders(Renderer &renderer) {
	// Apply asks at every frame, so the paths are made once and nothing is copied per call.
	static const std::array<std::array<std::string, 4>, VariantCount> paths = [] {
		std::array<std::array<std::string, 4>, VariantCount> made;
		// The order must match slots in the loop below, because one index picks both the path and
		// the shader it fills. Pass 0 of set 0 becomes @core/shaders/bloom_threshold_lo.isl.
		const char *const passes[4] = {"threshold", "downsample", "upsample", "combine"};
		for (int32_t v = 0; v < VariantCount; ++v)
			for (size_t i = 0; i < 4; ++i)
				made[size_t(v)][i] = format("@core/shaders/bloom_%1_%2.isl").arg(passes[i]).arg(variant_names[v]).str();
		return made;
	}();
	for (int32_t v = 0; v < VariantCount; ++v) {
		std::shared_ptr<GpuShader> *const slots[4] = {&threshold_shaders[v], &downsample_shaders[v],
			&upsample_shaders[v], &combine_shaders[v]};
		// The first shader that is not ready ends the call, so Apply draws nothing until a later
		// call gets through both sets.
		for (size_t i = 0; i < 4; ++i)
			if (!LoadPostProcessShader(renderer, *slots[i], paths[size_t(v)][i]))
				return false;
	}
	return true;
}

bool BloomPostProcess::UpdatePyramids(Renderer &renderer, uint32_t width, uint32_t height) {
	const int32_t levels = GetLevelCount(width, height);
	for (int32_t p = 0; p < 2; ++p) {
		std::vector<std::shared_ptr<Texture>> &pyramid = pyramids[p];
		// Slot 0 is made here but gets no texture; Apply fills it with the frame. Shrinking drops
		// the levels past the new count, and the size check below decides which of the rest can
		// stay.
		pyramid.resize(size_t(levels));
		for (int32_t j = 1; j < levels; ++j) {
			std::shared_ptr<Texture> &level = pyramid[size_t(j)];
			const uint32_t level_width = GetLevelSide(width, j);
			const uint32_t level_height = GetLevelSide(height, j);
			if (TextureHasSize(level, level_width, level_height) && !level->IsFailed())
				continue; // every frame but the first after a size change
			PostProcessTextureSpec spec;
			spec.name = format("pyramid %1 %2").arg(p).arg(j).str();
			spec.width = level_width;
			spec.height = level_height;
			// A level the GPU could not make is as good as none: drawing into it would only
			// hide the failure.
			if (!UpdatePostProcessTexture(renderer, level, spec, true))
				return false;
		}
	}
	return true;
}

bool BloomPostProcess::Apply(RenderSystem &render_system, const RenderPrimitiveLists &,
	const std::shared_ptr<RenderTarget> &target, const std::shared_ptr<Texture> &source,
	const std::shared_ptr<Texture> &destination) {
	if (quality <= 0)
		return false;
	// The limit is written to the member itself, so GetQuality returns 2 from then on and the
	// index below stays inside the two shader sets.
	if (quality > 2)
		quality = 2;
	const int32_t v = quality - 1;
	Renderer &renderer = *render_system.renderer;
	if (!LoadShaders(renderer))
		return false;

	const uint32_t width = destination->GetWidth();
	const uint32_t height = destination->GetHeight();
	// Below 4 pixels on the larger side there is no level 1 for the threshold pass to write.
	if (GetLevelCount(width, height) < 2)
		return false;
	if (!UpdatePyramids(renderer, width, height))
		return false;

	std::vector<std::shared_ptr<Texture>> &down = pyramids[0];
	std::vector<std::shared_ptr<Texture>> &up = pyramids[1];
	// Without blending a pass replaces what its output held. The levels live on from frame to
	// frame, so blending would mix in the previous frame's glow.
	renderer.EnableBlending(false);
	// Slot 0 of each chain borrows the caller's texture, so the passes can index the frame like
	// any other level. This has to follow UpdatePyramids, which gives the vectors their size, and
	// is repeated at each call because the textures may differ.
	down[0] = source;
	up[0] = destination;

	const int32_t levels_used = GetLevelsUsed(int32_t(down.size()), blur);
	// The small constant keeps the knee above zero when smoothness or threshold is 0; the defaults
	// give 0.5 x 1 + 0.000001.
	const float knee = smoothness * threshold + 0.000001f;
	PostProcessPasses passes(render_system, target);

	// down[1] exists whatever Blur says, because the check above turned away frames with fewer
	// than two entries.
	passes.Output(down[1]).Viewport(passes.GetScaledViewport(LevelScale(1))).Shader(threshold_shaders[v]);
	passes.Float("u_threshold", threshold).Float("u_knee", knee).Sampler("u_source", *down[0]).Draw();

	// With 10 levels in use this writes levels 2 to 9, each from the level before it, so the order
	// cannot be changed.
	for (int32_t i = 2; i < levels_used; ++i) {
		passes.Output(down[size_t(i)]).Viewport(passes.GetScaledViewport(LevelScale(i)));
		passes.Shader(downsample_shaders[v]);
		passes.Sampler("u_source", *down[size_t(i - 1)]).Draw();
	}

	// With a single level the threshold pass's output is all the glow there is. The pyramids own
	// every level: the passes only point at them.
	const Texture *previous = levels_used > 1 ? down[size_t(levels_used - 1)].get() : down[1].get();
	// With 10 levels in use, previous starts as down[9] and i runs from 8 to 1, each step reading
	// the smaller result and the down level of its own size. With 1 or 2 in use the loop does not
	// run and previous stays down[1].
	for (int32_t i = levels_used - 2; i >= 1; --i) {
		passes.Output(up[size_t(i)]).Viewport(passes.GetScaledViewport(LevelScale(i))).Shader(upsample_shaders[v]);
		passes.Float("u_radius", radius).Sampler("u_previous", *previous).Sampler("u_source", *down[size_t(i)]).Draw();
		previous = up[size_t(i)].get();
	}

	// The source is read again here, since the glow alone does not hold the frame. The output is
	// the destination, set as up[0] above.
	passes.Output(up[0]).Viewport(passes.GetViewport()).Shader(combine_shaders[v]);
	passes.Float("u_intensity", intensity).Float("u_radius", radius);
	passes.Sampler("u_previous", *previous).Sampler("u_source", *down[0]).Draw();
	return true;
}

// The value is captured by copy because the lambda may run after the caller's reference has gone.
// Nothing is clamped here or in the setters below; Apply copes with the stored values.
void BloomPostProcess::SetThreshold(const float &value) {
	ApplyOrQueue(*this, [value](BloomPostProcess &bloom) { bloom.threshold = value; });
}

void BloomPostProcess::SetSmoothness(const float &value) {
	ApplyOrQueue(*this, [value](BloomPostProcess &bloom) { bloom.smoothness = value; });
}

void BloomPostProcess::SetBlur(const float &value) {
	ApplyOrQueue(*this, [value](BloomPostProcess &bloom) { bloom.blur = value; });
}

void BloomPostProcess::SetRadius(const float &value) {
	ApplyOrQueue(*this, [value](BloomPostProcess &bloom) { bloom.radius = value; });
}

void BloomPostProcess::SetIntensity(const float &value) {
	ApplyOrQueue(*this, [value](BloomPostProcess &bloom) { bloom.intensity = value; });
}

void BloomPostProcess::SetQuality(const int32_t &value) {
	ApplyOrQueue(*this, [value](BloomPostProcess &bloom) { bloom.quality = value; });
}

// The reflected properties read the members and write through the deferred setters.
#define QN_BLOOM_ACCESSOR(Name, V, getter, setter)                                                 \
	struct BloomPostProcess##Name##Accessor {                                                      \
		static V read(const BloomPostProcess &bloom) { return bloom.getter(); }                    \
		static void write(BloomPostProcess &bloom, const V &value) { bloom.setter(value); }        \
	};
// Each line makes a struct, here BloomPostProcessThresholdAccessor, which the matching
// ClassProperty below takes as its accessor.
QN_BLOOM_ACCESSOR(Threshold, float, GetThreshold, SetThreshold)
QN_BLOOM_ACCESSOR(Smoothness, float, GetSmoothness, SetSmoothness)
QN_BLOOM_ACCESSOR(Blur, float, GetBlur, SetBlur)
QN_BLOOM_ACCESSOR(Radius, float, GetRadius, SetRadius)
QN_BLOOM_ACCESSOR(Intensity, float, GetIntensity, SetIntensity)
QN_BLOOM_ACCESSOR(Quality, int32_t, GetQuality, SetQuality)
#undef QN_BLOOM_ACCESSOR

void DeclareBloomPostProcessType(TypeRegistry &registry) {
	using B = BloomPostProcess;
	Type *type = registry.GetType<B>();
	type->SetNativeName(GetTypeName<B>());
	type->AddBase<B, PostProcessComponent>();
	// The defaults repeat the initial values of the members in the class, so the two must be
	// changed together.
	type->AddFieldWithDefault("Threshold", new ClassProperty<B, float, BloomPostProcessThresholdAccessor>(), 1.f);
	type->AddFieldWithDefault("Smoothness", new ClassProperty<B, float, BloomPostProcessSmoothnessAccessor>(), 0.5f);
	type->AddFieldWithDefault("Blur", new ClassProperty<B, float, BloomPostProcessBlurAccessor>(), 1.f);
	type->AddFieldWithDefault("Radius", new ClassProperty<B, float, BloomPostProcessRadiusAccessor>(), 1.f);
	type->AddFieldWithDefault("Intensity", new ClassProperty<B, float, BloomPostProcessIntensityAccessor>(), 1.f);
	type->AddFieldWithDefault("Quality", new ClassProperty<B, int32_t, BloomPostProcessQualityAccessor>(), int32_t(2));
}

void DeclareBloomPostProcessPointerType(TypeRegistry &registry) {
	registry.DeclareType<std::shared_ptr<BloomPostProcess>>()
		->SetNativeName("std::shared_ptr<qn::BloomPostProcess>")
		->SetSharedPtrAccessor<BloomPostProcess>();
}

} // namespace qn
