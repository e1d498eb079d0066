/*
 * Applies an obscurance effect as a chain of passes. Apply gets its shaders and textures, then
 * draws the opaque list again into normal_depth, from which the later passes take the surfaces.
 * The estimate reaches obscurance[0] either directly or, with quality 1, through half-size
 * textures and an upsample, so blur and combine are the same for both paths. The type declarations
 * at the end route document values through the setters.
 */
#include "scene/components/sao_post_process.h"

#include "engine/render/post_process_passes.h"
#include "engine/render/render_system.h"
#include "engine/renderer/renderer.h"
#include "foundation/format.h"
#include "foundation/frustum.h"
#include "reflection/declare.h"
#include "scene/documents/scene_declarations.h"
#include "scene/documents/scene_type_names.h"

namespace qn {

namespace {

// Full-size obscurance and normal-depth textures, and their half-size twins: sampled by the
// later passes, drawn into by the earlier ones.
PostProcessTextureSpec ColourTarget(std::string name, uint32_t width, uint32_t height) {
	return {std::move(name), width, height, TextureRGBA32F, TextureNoAA,
		TextureIsRenderTarget | TextureIsShaderResource, true};
}

} // namespace

// Stops at the first failure, so while a shader is still empty Apply gives up for this frame and
// the next call asks again. Quality 1 needs five shaders, any other value three.
bool SAOPostProcess::LoadShaders(Renderer &renderer) {
	if (!LoadPostProcessShaders(renderer, {{&obscurance_shader, obscurance_path}, {&blur_shader, blur_path}}))
		return false;
	if (quality == 1 &&
		!LoadPostProcessShaders(
			renderer, {{&downsample_shader, downsample_path}, {&upsample_shader, upsample_path}}))
		return false;
	return LoadPostProcessShader(renderer, combine_shader, combine_path);
}

// A half side is rounded down: 1281 x 721 gives 640 x 360. With a quality other than 1 the
// half-size textures are neither checked nor released, so ones made earlier stay held.
bool SAOPostProcess::UpdateTargets(Renderer &renderer, uint32_t width, uint32_t height) {
	// Every frame but the first after a size or quality change finds them all made: nothing to
	// name or describe then.
	const uint32_t half_width = width >> 1, half_height = height >> 1;
	if (TextureHasSize(depth, width, height) && TextureHasSize(obscurance[0], width, height) &&
		TextureHasSize(obscurance[1], width, height) && TextureHasSize(normal_depth, width, height) &&
		(quality != 1 ||
			(TextureHasSize(obscurance_half, half_width, half_height) &&
				TextureHasSize(normal_depth_half, half_width, half_height))))
		return true;
	// Not a shader resource: no pass here samples this buffer, it serves the depth test of the
	// geometry pass. Later passes take their depth from normal_depth.
	const PostProcessTextureSpec depth_spec{
		"sao_depth_buffer", width, height, TextureDepthF, TextureNoAA, TextureIsRenderTarget, true};
	if (!UpdatePostProcessTexture(renderer, depth, depth_spec))
		return false;
	for (int i = 0; i < 2; ++i)
		if (!UpdatePostProcessTexture(
				renderer, obscurance[i], ColourTarget(format("sao_obscurance_%1").arg(i).str(), width, height)))
			return false;
	if (!UpdatePostProcessTexture(renderer, normal_depth, ColourTarget("sao_normal_depth", width, height)))
		return false;
	if (quality != 1)
		return true;
	// Halved by shifting, as the downsample pass addresses two full-size texels per half-size one.
	return UpdatePostProcessTexture(
			   renderer, obscurance_half, ColourTarget("sao_obscurance_2", half_width, half_height)) &&
		UpdatePostProcessTexture(
			renderer, normal_depth_half, ColourTarget("sao_normal_depth_half", half_width, half_height));
}

// Returns false before anything is drawn; true means the combine pass has drawn into destination.
// The order is fixed, as every pass after the geometry samples what an earlier one drew.
bool SAOPostProcess::Apply(RenderSystem &render_system, const RenderPrimitiveLists &lists,
	const std::shared_ptr<RenderTarget> &target, const std::shared_ptr<Texture> &source,
	const std::shared_ptr<Texture> &destination) {
	// Quality 0 switches the effect off, and a radius of zero or less leaves no disc to sample.
	// Qualities other than 0 and 1, negative ones included, run at full size.
	if (quality == 0 || radius <= 0.f)
		return false;
	Renderer &renderer = *render_system.renderer;
	if (!LoadShaders(renderer) || !UpdateTargets(renderer, destination->GetWidth(), destination->GetHeight()))
		return false;

	PostProcessPasses passes(render_system, target);
	const Rect vp = passes.GetViewport();
	const Rect half = passes.GetScaledViewport(0.5f);
	const bool half_size = quality == 1;

	// The opaque geometry again, into normals and view depths. Where nothing is drawn the depth
	// is the far plane's and the normal zero (0.5 once packed as the surfaces write normals), so
	// empty background neither hides its neighbours nor darkens itself.
	passes.Output(normal_depth, depth);
	// Both are needed for the nearest surface to win in normal_depth; they go off again after the
	// list, since the later passes bind no depth texture.
	renderer.EnableDepthWrite(true);
	renderer.EnableDepthTest(true);
	float znear = 0.f, zfar = 0.f;
	ExtractZRangeFromProjectionMatrix(render_system.GetViewState().projection, znear, zfar);
	passes.Viewport(vp);
	renderer.Clear(Color(0.5f, 0.5f, 0.5f, zfar), 1.f, 0xffff);
	render_system.DrawPrimitiveList(lists, RenderPass{RenderPass::Opaque, RenderPass::PP_NormalDepth, nullptr});
	renderer.EnableDepthTest(false);
	renderer.EnableDepthWrite(false);

	// With quality 1 the estimate goes to obscurance_half and is brought to obscurance[0] by the
	// upsample below; otherwise it lands in obscurance[0] at once.
	const std::shared_ptr<Texture> &estimate_input = half_size ? normal_depth_half : normal_depth;
	const std::shared_ptr<Texture> &estimate = half_size ? obscurance_half : obscurance[0];
	if (half_size)
		passes.Output(normal_depth_half, nullptr)
			.Viewport(half)
			.Shader(downsample_shader)
			.Sampler("u_normal_depth", *normal_depth)
			.Draw();

	// Pixels per view-space unit at depth 1, which sizes the sample disc on screen.
	const float distance_scale = (vp.ey - vp.sy) / (2.f * renderer.projection_matrix.m[1][1]);
	// u_scale follows the texture drawn into: a 1920 x 1080 destination gives (1/1920, 1/1080) at
	// full size and (1/960, 1/540) with quality 1.
	passes.Output(estimate, nullptr)
		.Viewport(half_size ? half : vp)
		.Shader(obscurance_shader)
		.Sampler("u_normal_depth", *estimate_input)
		.Float("u_bias", bias)
		.Float("u_radius", radius)
		.Float("u_distance_scale", distance_scale)
		.Int("u_sample_count", sample_count)
		.Float2("u_scale", Vector2(1.f / float(estimate->GetWidth()), 1.f / float(estimate->GetHeight())))
		.Draw();

	if (half_size)
		passes.Output(obscurance[0], nullptr)
			.Viewport(vp)
			.Shader(upsample_shader)
			.Sampler("u_normal_depth", *normal_depth)
			.Sampler("u_ao_depth", *obscurance_half)
			.Draw();

	const Vector2 texel(1.f / float(obscurance[0]->GetWidth()), 1.f / float(obscurance[0]->GetHeight()));
	// The blur is split into two one-dimensional passes. This one steps along x, by 1/1920 for a
	// 1920 wide texture, from obscurance[0] into obscurance[1].
	passes.Output(obscurance[1], nullptr)
		.Viewport(vp)
		.Shader(blur_shader)
		.Sampler("u_ao_depth", *obscurance[0])
		.Float("u_sharpness", sharpness)
		.Float2("u_direction", Vector2(texel.x, 0.f))
		.Draw();
	// The y step goes back into obscurance[0], which is why the combine pass reads that one.
	passes.Output(obscurance[0], nullptr)
		.Viewport(vp)
		.Shader(blur_shader)
		.Sampler("u_ao_depth", *obscurance[1])
		.Float("u_sharpness", sharpness)
		.Float2("u_direction", Vector2(0.f, texel.y))
		.Draw();

	// Strength enters here alone, so changing it leaves the estimate and the blur as they are. The
	// frame is read from source and written to destination, which must be two different textures.
	passes.Output(destination, nullptr)
		.Viewport(vp)
		.Shader(combine_shader)
		.Float("u_strength", strength)
		.Sampler("u_ao_depth", *obscurance[0])
		.Sampler("u_source", *source)
		.Draw();
	return true;
}

// The value is captured by copy because the lambda may run later, at the commit, when the
// reference is gone. The other setters work the same way, and none of them checks its range.
void SAOPostProcess::SetBias(const float &value) {
	ApplyOrQueue(*this, [value](SAOPostProcess &self) { self.bias = value; });
}
void SAOPostProcess::SetRadius(const float &value) {
	ApplyOrQueue(*this, [value](SAOPostProcess &self) { self.radius = value; });
}
void SAOPostProcess::SetQuality(const int32_t &value) {
	ApplyOrQueue(*this, [value](SAOPostProcess &self) { self.quality = value; });
}
void SAOPostProcess::SetSampleCount(const int32_t &value) {
	ApplyOrQueue(*this, [value](SAOPostProcess &self) { self.sample_count = value; });
}
void SAOPostProcess::SetSharpness(const float &value) {
	ApplyOrQueue(*this, [value](SAOPostProcess &self) { self.sharpness = value; });
}
void SAOPostProcess::SetStrength(const float &value) {
	ApplyOrQueue(*this, [value](SAOPostProcess &self) { self.strength = value; });
}

// Documents reach the values through the setters, so a value read into an effect already in a
// scene waits for the commit like any other change.
struct SAOPostProcessBiasAccessor {
	static float read(const SAOPostProcess &o) { return o.GetBias(); }
	static void write(SAOPostProcess &o, const float &v) { o.SetBias(v); }
};
struct SAOPostProcessRadiusAccessor {
	static float read(const SAOPostProcess &o) { return o.GetRadius(); }
	static void write(SAOPostProcess &o, const float &v) { o.SetRadius(v); }
};
struct SAOPostProcessQualityAccessor {
	static int32_t read(const SAOPostProcess &o) { return o.GetQuality(); }
	static void write(SAOPostProcess &o, const int32_t &v) { o.SetQuality(v); }
};
struct SAOPostProcessSampleCountAccessor {
	static int32_t read(const SAOPostProcess &o) { return o.GetSampleCount(); }
	static void write(SAOPostProcess &o, const int32_t &v) { o.SetSampleCount(v); }
};
struct SAOPostProcessSharpnessAccessor {
	static float read(const SAOPostProcess &o) { return o.GetSharpness(); }
	static void write(SAOPostProcess &o, const float &v) { o.SetSharpness(v); }
};
struct SAOPostProcessStrengthAccessor {
	static float read(const SAOPostProcess &o) { return o.GetStrength(); }
	static void write(SAOPostProcess &o, const float &v) { o.SetStrength(v); }
};

// Apart from Strength, the defaults repeat the initial values of the members in the header. The
// two places have to change together, or a document that leaves a field out reads a value unlike a
// new effect's.
void DeclareSAOPostProcessType(TypeRegistry &registry) {
	using S = SAOPostProcess;
	// "Strength" is declared 11.0 while a new effect has 0.5: a new one writes its strength, and a
	// document without it reads 11.0.
	registry.GetType<S>()
		->AddBase<S, PostProcessComponent>()
		->AddFieldWithDefault("Bias", new ClassProperty<S, float, SAOPostProcessBiasAccessor>(), 0.012f)
		->AddFieldWithDefault("Radius", new ClassProperty<S, float, SAOPostProcessRadiusAccessor>(), 6.f)
		->AddFieldWithDefault("Quality", new ClassProperty<S, int32_t, SAOPostProcessQualityAccessor>(), int32_t(2))
		->AddFieldWithDefault(
			"SampleCount", new ClassProperty<S, int32_t, SAOPostProcessSampleCountAccessor>(), int32_t(11))
		->AddFieldWithDefault("Sharpness", new ClassProperty<S, float, SAOPostProcessSharpnessAccessor>(), 11.f)
		->AddFieldWithDefault("Strength", new ClassProperty<S, float, SAOPostProcessStrengthAccessor>(), 11.f);
}

void DeclareSAOPostProcessPointerType(TypeRegistry &registry) {
	registry.DeclareType<std::shared_ptr<SAOPostProcess>>()
		->SetNativeName("std::shared_ptr<qn::SAOPostProcess>")
		->SetSharedPtrAccessor<SAOPostProcess>();
}

} // namespace qn
