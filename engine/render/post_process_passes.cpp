/*
 * Issues the drawing passes of post-processing effects through chained calls, and keeps the
 * shaders and textures they need. An effect loads its shaders and sizes its textures with the free
 * functions, then sets output, viewport, shader and uniforms before each draw. State carries over
 * between passes: the viewport and shader set last stay in force until replaced. Uniforms go to
 * the shader set last, so the shader must come before them.
 */
#include "engine/render/post_process_passes.h"

#include "engine/render/render_system.h"
#include "engine/renderer/gpu_shader.h"
#include "engine/renderer/render_target.h"
#include "engine/renderer/renderer.h"

namespace qn {

bool TextureHasSize(const std::shared_ptr<Texture> &texture, uint32_t width, uint32_t height) {
	return texture && texture->GetWidth() == width && texture->GetHeight() == height;
}

bool LoadPostProcessShader(Renderer &renderer, std::shared_ptr<GpuShader> &shader, const std::string &path) {
	if (!shader)
		shader = renderer.LoadShader(path, true);
	return shader && shader->IsDone();
}

bool LoadPostProcessShaders(Renderer &renderer, std::initializer_list<PostProcessShaderSlot> slots) {
	for (const PostProcessShaderSlot &slot : slots)
		if (!LoadPostProcessShader(renderer, *slot.shader, slot.path))
			return false;
	return true;
}

bool UpdatePostProcessTexture(Renderer &renderer, std::shared_ptr<Texture> &texture,
	const PostProcessTextureSpec &spec, bool refuse_failed) {
	// Only the size decides: a spec that differs in format, antialiasing, usage or mipmap at the
	// same size keeps the old texture.
	if (!TextureHasSize(texture, spec.width, spec.height)) {
		texture.reset();
		texture = renderer.NewTextureWithSize(spec.name, spec.width, spec.height, spec.format, spec.aa, spec.usage,
			spec.mipmap);
	}
	return texture && !(refuse_failed && texture->IsFailed());
}

PostProcessPasses::PostProcessPasses(RenderSystem &render_system_, const std::shared_ptr<RenderTarget> &target_)
	: render_system(render_system_), renderer(*render_system_.renderer), target(target_),
	  viewport(renderer.GetViewport()), current_viewport(viewport), uv_scale(render_system_.GetViewportUVScale()) {}

Rect PostProcessPasses::GetScaledViewport(float factor) const {
	// The origin scales along with the far corner: 100, 50, 900, 650 at factor 0.5 becomes 50, 25,
	// 450, 325.
	return Rect(viewport.sx * factor, viewport.sy * factor, viewport.ex * factor, viewport.ey * factor);
}

PostProcessPasses &PostProcessPasses::Output(const std::shared_ptr<Texture> &output) {
	// The depth attachment is not touched here, so one set by an earlier pass stays on the target.
	renderer.SetRenderTargetColorTexture(*target, output);
	renderer.SetRenderTarget(target);
	return *this;
}

PostProcessPasses &PostProcessPasses::Output(const std::shared_ptr<Texture> &output,
	const std::shared_ptr<Texture> &depth) {
	renderer.SetRenderTargetColorTexture(*target, output);
	renderer.SetRenderTargetDepthTexture(*target, depth);
	renderer.SetRenderTarget(target);
	return *this;
}

PostProcessPasses &PostProcessPasses::Viewport(const Rect &rect) {
	// The comparison knows only what was set through this object, so the viewport must not be
	// changed on the renderer directly between passes.
	if (rect != current_viewport) {
		renderer.SetViewport(rect);
		current_viewport = rect;
	}
	return *this;
}

PostProcessPasses &PostProcessPasses::Shader(const std::shared_ptr<GpuShader> &shader_) {
	renderer.SetShader(shader_);
	// Only a raw pointer is kept, so the caller's shared pointer must live until the last uniform
	// is set.
	shader = shader_.get();
	return *this;
}

ShaderVariable PostProcessPasses::Variable(const char *name) {
	// A few names per shader: a look along the list beats any index.
	constexpr size_t kMaxNamedVariables = 16;
	if (!shader)
		return renderer.GetShaderVariable(name);
	for (const auto &[known, variable] : shader->named_variables)
		if (known == name)
			return variable;
	const ShaderVariable variable = renderer.GetShaderVariable(name);
	// Once the list is full, further names are asked of the renderer on every call.
	if (shader->named_variables.size() < kMaxNamedVariables)
		shader->named_variables.emplace_back(name, variable);
	return variable;
}

PostProcessPasses &PostProcessPasses::Float(const char *name, float value) {
	renderer.SetShaderFloat(Variable(name), &value, 1);
	return *this;
}

PostProcessPasses &PostProcessPasses::Float2(const char *name, const Vector2 &value) {
	const float values[2] = {value.x, value.y};
	renderer.SetShaderFloat2(Variable(name), values, 1);
	return *this;
}

PostProcessPasses &PostProcessPasses::Int(const char *name, int32_t value) {
	renderer.SetShaderInt(Variable(name), &value, 1);
	return *this;
}

PostProcessPasses &PostProcessPasses::Sampler(const char *name, const Texture &texture) {
	renderer.SetShaderTexture(Variable(name), texture);
	return *this;
}

void PostProcessPasses::Draw() { render_system.DrawFullscreenQuad(uv_scale); }

void PostProcessPasses::Draw(const Vector2 &scale) { render_system.DrawFullscreenQuad(scale); }

} // namespace qn
