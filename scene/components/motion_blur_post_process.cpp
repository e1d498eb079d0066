/*
 * Blurs a frame in five passes: two draw the opaque geometry for motion and for normals with
 * depth, two reduce the motion to tiles and their neighbourhoods, and the last gathers the source
 * colour into the destination. Apply prepares shaders and textures first and gives up before any
 * pass if one is not ready. The blur radius doubles as the tile size, so a new radius also resizes
 * both tile textures at the next Apply. The declaration functions expose the three settings to
 * reflection through their getters and setters.
 */
#include "scene/components/motion_blur_post_process.h"

#include "engine/render/post_process_passes.h"
#include "engine/render/render_pass.h"
#include "engine/render/render_primitive.h"
#include "engine/render/render_system.h"
#include "engine/renderer/gpu_shader.h"
#include "engine/renderer/renderer.h"
#include "foundation/frustum.h"
#include "foundation/random.h"
#include "reflection/declare.h"
#include "scene/documents/scene_declarations.h"
#include "scene/documents/scene_type_names.h"

#include <cmath>
#include <vector>

namespace qn {

namespace {

constexpr const char *kTypeName = "MotionBlurPostProcess";

// Two random bytes per texel, 0 to 254 each, texel by texel.
std::vector<uint8_t> RandomTexels() {
	const uint32_t size = MotionBlurPostProcess::kRandomTextureSize;
	std::vector<uint8_t> bytes(size_t(size) * size * 2);
	for (uint8_t &byte : bytes)
		byte = uint8_t(RandomUInt(255));
	return bytes;
}

// The motion-blur texture `name` of the given size: float colour drawn into and sampled, or the
// float depth of the geometry passes.
PostProcessTextureSpec TextureSpec(const char *name, uint32_t width, uint32_t height,
	TextureFormat format = TextureRGBA32F) {
	// The depth texture alone is not a shader resource: no pass here samples it, and the blur
	// reads view depth from the alpha of normal_depth.
	const TextureUsage usage =
		format == TextureDepthF ? TextureIsRenderTarget : TextureIsRenderTarget | TextureIsShaderResource;
	return PostProcessTextureSpec{name, width, height, format, TextureNoAA, usage, true};
}

} // namespace

uint32_t MotionBlurTileCount(uint32_t size, int32_t tile) {
	if (tile <= 0)
		return 0;
	// Rounding up gives a partly filled last tile its own texel: 1080 pixels in tiles of 16 are
	// 67.5, so 68. The test above keeps a zero divisor and negative quotients out of the unsigned
	// cast.
	return uint32_t(std::ceil(float(size) / float(tile)));
}

MotionBlurPostProcess::MotionBlurPostProcess() {
	if (g_type_registry)
		type = g_type_registry->GetType(kTypeName);
}

MotionBlurPostProcess::~MotionBlurPostProcess() = default;

std::string MotionBlurPostProcess::GetTypeName() const { return kTypeName; }

void MotionBlurPostProcess::SetBlurRadius(const int32_t &value) {
	// The value is captured by copy, since a queued call can run after the caller's reference has
	// ended.
	ApplyOrQueue(*this, [value](MotionBlurPostProcess &effect) { effect.blur_radius = value; });
}

void MotionBlurPostProcess::SetSampleCount(const int32_t &value) {
	ApplyOrQueue(*this, [value](MotionBlurPostProcess &effect) { effect.sample_count = value; });
}

void MotionBlurPostProcess::SetExposure(const float &value) {
	ApplyOrQueue(*this, [value](MotionBlurPostProcess &effect) { effect.exposure = value; });
}

bool MotionBlurPostProcess::LoadShaders(Renderer &renderer) {
	return LoadPostProcessShaders(renderer, {
		{&tile_max_shader, "@core/shaders/velocity_tile_max.isl"},
		{&neighbour_max_shader, "@core/shaders/velocity_neighbour_max.isl"},
		{&motion_blur_shader, "@core/shaders/motion_blur.isl"},
	});
}

bool MotionBlurPostProcess::UpdateTargets(Renderer &renderer, uint32_t width, uint32_t height) {
	// The normal and depth texture is only asked to exist; the others must not have failed either.
	if (!UpdatePostProcessTexture(renderer, normal_depth_texture, TextureSpec("normal_depth", width, height)))
		return false;
	if (!UpdatePostProcessTexture(renderer, velocity_texture, TextureSpec("motion_blur_velocity", width, height),
			true))
		return false;
	if (!UpdatePostProcessTexture(renderer, depth_texture,
			TextureSpec("motion_blur_depth", width, height, TextureDepthF), true))
		return false;
	// A 1280 x 720 destination with radius 8 gives 160 x 90 tiles. A destination side of 0 gives 0
	// tiles and stops here, before a texture without area is asked for.
	const uint32_t tiles_x = MotionBlurTileCount(width, blur_radius);
	const uint32_t tiles_y = MotionBlurTileCount(height, blur_radius);
	if (tiles_x == 0 || tiles_y == 0)
		return false;
	if (!UpdatePostProcessTexture(renderer, tile_max_texture, TextureSpec("tile_max", tiles_x, tiles_y), true))
		return false;
	if (!UpdatePostProcessTexture(renderer, neighbour_max_texture, TextureSpec("neighbour_max", tiles_x, tiles_y),
			true))
		return false;
	// The noise only decorrelates neighbouring pixels, so it is drawn once and kept.
	if (!TextureHasSize(random_texture, kRandomTextureSize, kRandomTextureSize)) {
		random_texture.reset();
		const std::vector<uint8_t> texels = RandomTexels();
		random_texture = renderer.NewTextureWithData("halton 2,3", texels.data(), uint32_t(texels.size()),
			kRandomTextureSize, kRandomTextureSize, TextureRG8, TextureNoAA, TextureIsShaderResource, false);
	}
	return random_texture && !random_texture->IsFailed();
}

bool MotionBlurPostProcess::Apply(RenderSystem &render_system, const RenderPrimitiveLists &lists,
	const std::shared_ptr<RenderTarget> &target, const std::shared_ptr<Texture> &source,
	const std::shared_ptr<Texture> &destination) {
	// A negative radius would ask for textures of negative tile counts: it is off, as 0 is.
	if (blur_radius <= 0 || !render_system.renderer)
		return false;
	Renderer &renderer = *render_system.renderer;
	if (!LoadShaders(renderer))
		return false;
	if (!UpdateTargets(renderer, destination->GetWidth(), destination->GetHeight()))
		return false;

	PostProcessPasses passes(render_system, target);
	const Rect frame = passes.GetViewport();

	// Each pixel's motion since the previous frame; uncovered pixels keep no motion.
	passes.Output(velocity_texture, depth_texture);
	// Depth writes go on before the clear, because graphics APIs such as OpenGL leave depth
	// uncleared while writes are off.
	renderer.EnableDepthWrite(true);
	renderer.EnableDepthTest(true);
	passes.Viewport(frame);
	renderer.Clear(Color(0.f, 0.f, 0.f, 1.f), 1.f, ClearFlags(0xffff));
	// Only opaque geometry is drawn, so a pixel seen through a transparent surface carries the
	// motion of the opaque surface behind it.
	render_system.DrawPrimitiveList(lists, RenderPass{RenderPass::Opaque, RenderPass::PP_Velocity, nullptr});

	// Normals and view depth; uncovered pixels lie at the far distance, behind everything.
	float z_near = 0.f, z_far = 0.f;
	// The far distance comes from the current projection, so the clear below follows the camera:
	// with a far plane at 1000, an uncovered pixel holds alpha 1000. Only z_far is used.
	ExtractZRangeFromProjectionMatrix(render_system.GetViewState().projection, z_near, z_far);
	passes.Output(normal_depth_texture, depth_texture);
	// Both geometry passes share one depth texture. Clearing it again lets this pass start empty
	// instead of testing against depths the same geometry has just written.
	renderer.Clear(Color(0.f, 0.f, 0.f, z_far), 1.f, ClearFlags(0xffff));
	passes.Viewport(frame);
	render_system.DrawPrimitiveList(lists, RenderPass{RenderPass::Opaque, RenderPass::PP_NormalDepth, nullptr});
	renderer.EnableDepthTest(false);
	renderer.EnableDepthWrite(false);

	// The tile passes draw one pixel per tile over the whole tile texture.
	const Vector2 whole(1.f, 1.f);
	passes.Output(tile_max_texture).Viewport(tile_max_texture->GetRect()).Shader(tile_max_shader);
	// With radius 8, each output texel stands for a block of 8 x 8 velocity pixels.
	passes.Int("u_tile_size", blur_radius).Sampler("u_velocity", *velocity_texture).Draw(whole);
	// Has to follow the tile pass, whose output it samples. It lets a pixel in a still tile take
	// part in the blur of a fast object in the next tile.
	passes.Output(neighbour_max_texture).Viewport(neighbour_max_texture->GetRect()).Shader(neighbour_max_shader);
	passes.Sampler("u_tile_max", *tile_max_texture).Draw(whole);

	// The tile passes left a tile-sized viewport, so the frame's own is set again.
	passes.Output(destination).Viewport(frame).Shader(motion_blur_shader);
	passes.Sampler("u_source", *source)
		.Sampler("u_normal_depth", *normal_depth_texture)
		.Sampler("u_velocity", *velocity_texture)
		.Sampler("u_neighbour_max", *neighbour_max_texture)
		.Sampler("u_random", *random_texture)
		.Float("u_exposure", exposure)
		.Int("u_sample_count", sample_count)
		.Int("u_tile_size", blur_radius)
		.Draw();
	return true;
}

void DeclareMotionBlurPostProcessType(TypeRegistry &registry) {
	using C = MotionBlurPostProcess;
	Type *type = registry.GetType<C>();
	type->AddBase<C, PostProcessComponent>();
	// The defaults 8, 15 and 1 repeat the member initialisers in the header; change both together,
	// or a new effect no longer matches its declared defaults.
	type->AddFieldWithDefault<int32_t>("BlurRadius",
		new ClassProperty<C, int32_t, MotionBlurPostProcessBlurRadiusAccessor>(), 8, true, false);
	type->AddFieldWithDefault<int32_t>("SampleCount",
		new ClassProperty<C, int32_t, MotionBlurPostProcessSampleCountAccessor>(), 15, true, false);
	type->AddFieldWithDefault<float>("Exposure", new ClassProperty<C, float, MotionBlurPostProcessExposureAccessor>(),
		1.f, true, false);
}

void DeclareMotionBlurPostProcessPointerType(TypeRegistry &registry) {
	registry.DeclareType<std::shared_ptr<MotionBlurPostProcess>>()
		->SetNativeName("std::shared_ptr<qn::MotionBlurPostProcess>")
		->SetSharedPtrAccessor<MotionBlurPostProcess>();
}

} // namespace qn
