#pragma once

#include "engine/render/render_system.h"
#include "engine/renderer/gpu_shader.h"
#include "engine/renderer/texture.h"
#include "foundation/rect.h"
#include "foundation/vector2.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

namespace qn {

class RenderSystem;
class Renderer;
struct RenderTarget;

// Whether the texture exists and is exactly width x height.
bool TextureHasSize(const std::shared_ptr<Texture> &texture, uint32_t width, uint32_t height);

// One lazily loaded shader of an effect: the pointer the effect keeps and the file it comes from.
struct PostProcessShaderSlot {
	std::shared_ptr<GpuShader> *shader;
	std::string path;
};

// Fills the slot from the renderer's shader cache while it is empty. True once the shader is
// there and no longer pending; a shader whose build failed counts as done (its passes still run).
bool LoadPostProcessShader(Renderer &renderer, std::shared_ptr<GpuShader> &shader, const std::string &path);
// The slots in order, stopping at the first that is not ready: a frame asks no further than the
// shader it still waits for, and the next frame continues there.
bool LoadPostProcessShaders(Renderer &renderer, std::initializer_list<PostProcessShaderSlot> slots);

// How an effect's render-target texture is made.
struct PostProcessTextureSpec {
	std::string name;
	uint32_t width = 0;
	uint32_t height = 0;
	TextureFormat format = TextureRGBA32F;
	TextureAA aa = TextureNoAA;
	TextureUsage usage = TextureIsRenderTarget | TextureIsShaderResource;
	bool mipmap = false;
};

// Makes `texture` anew when it is missing or of another size, releasing the old one first so that
// two frame-sized textures never live at once. True when the texture exists afterwards and, with
// `refuse_failed`, the renderer has not reported it failed.
bool UpdatePostProcessTexture(Renderer &renderer, std::shared_ptr<Texture> &texture,
	const PostProcessTextureSpec &spec, bool refuse_failed = false);

// The passes of one Apply, issued in the order every effect shares: output texture (and the depth
// texture of passes that draw geometry), bind the target, viewport only when it differs from the
// pass before, shader, uniforms by name, full-screen quad. The viewport and the UV scale are taken
// once, when the object is made at the start of Apply.
class PostProcessPasses {
public:
	PostProcessPasses(RenderSystem &render_system, const std::shared_ptr<RenderTarget> &target);
	PostProcessPasses(const PostProcessPasses &) = delete;
	PostProcessPasses &operator=(const PostProcessPasses &) = delete;

	Renderer &GetRenderer() const { return renderer; }
	RenderSystem &GetRenderSystem() const { return render_system; }
	// The viewport at the start of Apply, from which every pass rect derives.
	const Rect &GetViewport() const { return viewport; }
	// The start viewport with each of its four values multiplied by `factor`.
	Rect GetScaledViewport(float factor) const;
	const Vector2 &GetUVScale() const { return uv_scale; }

	// Attaches `output` as the target's only colour texture and binds the target.
	PostProcessPasses &Output(const std::shared_ptr<Texture> &output);
	// The same with `depth` attached too (an empty pointer detaches the depth texture).
	PostProcessPasses &Output(const std::shared_ptr<Texture> &output, const std::shared_ptr<Texture> &depth);
	// Sets the viewport unless the previous pass already drew at `rect`.
	PostProcessPasses &Viewport(const Rect &rect);
	PostProcessPasses &Shader(const std::shared_ptr<GpuShader> &shader);

	// Uniforms of the shader set last, looked up by name; a name it does not declare changes nothing.
	// Names are string literals: each shader keeps what its names gave the first time, by the
	// name's address, so that the renderer is not asked again at every frame.
	PostProcessPasses &Float(const char *name, float value);
	PostProcessPasses &Float2(const char *name, const Vector2 &value);
	PostProcessPasses &Int(const char *name, int32_t value);
	PostProcessPasses &Sampler(const char *name, const Texture &texture);

	// The full-screen quad with the UV scale of this Apply, or an explicit one (passes that draw
	// into a texture of their own size, such as tiles).
	void Draw();
	void Draw(const Vector2 &scale);

private:
	// The variable of that name in the shader set last, from the shader's own record of the names
	// asked before.
	ShaderVariable Variable(const char *name);

	RenderSystem &render_system;
	Renderer &renderer;
	const std::shared_ptr<RenderTarget> &target; // the Apply's own, which outlives its passes
	Rect viewport;
	Rect current_viewport; // what the renderer has now, as far as the passes know
	Vector2 uv_scale;
	GpuShader *shader = nullptr; // the shader set last
};

// The whole Apply of a one-pass effect: the shader is asked for while it is empty, then nothing is
// drawn while the effect is neutral or its shader is not ready; otherwise one pass writes
// `destination` at the frame's viewport with the uniforms `set_uniforms(passes)` gives.
template <typename SetUniforms>
bool ApplySinglePassEffect(RenderSystem &render_system, const std::shared_ptr<RenderTarget> &target,
	const std::shared_ptr<Texture> &destination, std::shared_ptr<GpuShader> &shader, const char *path,
	bool neutral, SetUniforms set_uniforms) {
	const bool ready = LoadPostProcessShader(*render_system.renderer, shader, path);
	if (neutral || !ready)
		return false;
	PostProcessPasses passes(render_system, target);
	passes.Output(destination).Shader(shader);
	set_uniforms(passes);
	passes.Draw();
	return true;
}

} // namespace qn

