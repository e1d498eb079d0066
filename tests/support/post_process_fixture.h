#pragma once

// The post-process effects against the recording back-end. The renderer writes out the steps of
// the pass protocol: the textures attached to the post-process target, the viewports set, the
// shader bound (by its path), each uniform with its name and value, and each full-screen quad
// with its UV scale. Effects are applied between a "source" and a "destination" texture of the
// chosen size, the frame's viewport covering them.

#include "engine/render/render_primitive.h"
#include "engine/render/render_system.h"
#include "engine/renderer/render_target.h"
#include "tests/support/render_system_fixture.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qn_test {

// A number as the protocol lines write it: at most six decimals, no trailing zeros.
inline std::string protocol_number(float v) {
	std::string s = std::to_string(v);
	s.erase(s.find_last_not_of('0') + 1);
	if (s.back() == '.')
		s.pop_back();
	return s == "-0" ? "0" : s;
}

inline std::string protocol_rect(const qn::Rect &r) {
	return protocol_number(r.sx) + "," + protocol_number(r.sy) + "," + protocol_number(r.ex) + "," +
		protocol_number(r.ey);
}

class PostProcessRenderer : public RenderSystemRenderer {
public:
	// Paths in `pending` give a shader still being built, kept in `building` for the test to
	// finish (SetReady) or fail (SetFailed); the others a ready one, or none when `missing`.
	std::shared_ptr<qn::GpuShader> LoadShader(const std::string &path, bool cached) override {
		for (const std::string &p : pending)
			if (p == path) {
				loaded_shaders.push_back(path);
				auto shader = NewShader(path);
				building.push_back(shader);
				return shader;
			}
		return RenderSystemRenderer::LoadShader(path, cached);
	}
	void SetRenderTargetColorTexture(qn::RenderTarget &target, const std::shared_ptr<qn::Texture> &texture) override {
		record("ColorTexture " + (texture ? texture->name : std::string("none")));
		RenderSystemRenderer::SetRenderTargetColorTexture(target, texture);
	}
	void SetRenderTargetDepthTexture(qn::RenderTarget &target, std::shared_ptr<qn::Texture> texture) override {
		record("DepthTexture " + (texture ? texture->name : std::string("none")));
		RenderSystemRenderer::SetRenderTargetDepthTexture(target, std::move(texture));
	}
	void SetViewport(const qn::Rect &rect) override {
		record("SetViewport " + protocol_rect(rect));
		RenderSystemRenderer::SetViewport(rect);
	}
	bool SetShader(const std::shared_ptr<qn::GpuShader> &shader) override {
		record("SetShader " + (shader ? shader->name : std::string("none")));
		bound_shader = shader;
		return shader && shader->IsReady();
	}
	// The variable carries the position of its name in `variable_names`, so that the setters
	// can write the name out.
	qn::ShaderVariable GetShaderVariable(const std::string &name) override {
		variable_names.push_back(name);
		qn::ShaderVariable v;
		v.kind = qn::ShaderVariable::ProgramVariable;
		v.index = int16_t(variable_names.size() - 1);
		return v;
	}
	void SetShaderFloat(const qn::ShaderVariable &v, const float *values, uint32_t count) override {
		uniform(v, values, count, 1);
	}
	void SetShaderFloat2(const qn::ShaderVariable &v, const float *values, uint32_t count) override {
		uniform(v, values, count, 2);
	}
	void SetShaderInt(const qn::ShaderVariable &v, const int32_t *values, uint32_t count) override {
		std::string text = "Uniform " + name_of(v) + " =";
		for (uint32_t i = 0; i < count; ++i)
			text += " " + std::to_string(values[i]);
		record(text);
	}
	void SetShaderTexture(const qn::ShaderVariable &v, const qn::Texture &texture) override {
		record("Uniform " + name_of(v) + " = " + texture.name);
	}
	// A texture the back-end could not make is marked failed, as the GL back-end does.
	bool CreateTexture(qn::Texture &texture, const void *data, uint32_t size, uint32_t width, uint32_t height,
		qn::TextureFormat format, qn::TextureAA aa, qn::TextureUsage usage, bool mipmap) override {
		const bool made = RenderSystemRenderer::CreateTexture(texture, data, size, width, height, format, aa, usage,
			mipmap);
		if (!made)
			texture.SetFailed();
		return made;
	}
	// The full-screen quad writes its four corners (position, UV) into the quad buffer: the UV of
	// the far corner is the scale it was drawn with.
	bool UpdateBuffer(qn::GpuBuffer &buffer, const void *data, uint32_t offset, uint32_t size) override {
		if (size == 20 * sizeof(float)) {
			float corners[20];
			std::memcpy(corners, data, sizeof(corners));
			record("Quad " + protocol_number(corners[13]) + "," + protocol_number(corners[14]));
		}
		return RenderSystemRenderer::UpdateBuffer(buffer, data, offset, size);
	}

	std::vector<std::string> pending;
	std::vector<std::shared_ptr<qn::GpuShader>> building;
	std::vector<std::string> variable_names;

private:
	std::string name_of(const qn::ShaderVariable &v) const {
		return v.index >= 0 && size_t(v.index) < variable_names.size() ? variable_names[size_t(v.index)] : "?";
	}
	void uniform(const qn::ShaderVariable &v, const float *values, uint32_t count, uint32_t width) {
		std::string text = "Uniform " + name_of(v) + " =";
		for (uint32_t i = 0; i < count * width; ++i)
			text += " " + protocol_number(values[i]);
		record(text);
	}
};

// A render system over PostProcessRenderer with its internal resolution, frame viewport and the
// two compose-sized textures an effect reads and writes.
struct PostProcessEnvironment {
	explicit PostProcessEnvironment(uint32_t width = 64, uint32_t height = 48) {
		renderer->Open();
		render_system.SetInternalResolution(qn::IntVector2(int32_t(width), int32_t(height)));
		render_system.Initialize(renderer, true);
		renderer->loaded_shaders.clear(); // the core shaders
		Resize(width, height);
	}
	~PostProcessEnvironment() { render_system.Free(); }

	// New source and destination textures of that size; the viewport covers them.
	void Resize(uint32_t width, uint32_t height) {
		source = texture("source", width, height);
		destination = texture("destination", width, height);
		renderer->SetViewport(qn::Rect(0.f, 0.f, float(width), float(height)));
		renderer->ClearCalls();
	}
	std::shared_ptr<qn::Texture> texture(const std::string &name, uint32_t width, uint32_t height) {
		return renderer->NewTextureWithSize(name, width, height, qn::TextureRGBA8, qn::TextureNoAA,
			qn::TextureIsRenderTarget | qn::TextureIsShaderResource, false);
	}

	// Any post-process component (a template, so that this header stays in the engine's tests too).
	template <typename Effect> bool Apply(Effect &effect) {
		return effect.Apply(render_system, render_system.primitive_lists, render_system.post_process_target, source,
			destination);
	}

	// The recorded lines that start with one of `prefixes`, in order (by default the steps of the
	// pass protocol).
	std::vector<std::string> Calls(const std::vector<std::string> &prefixes = {"ColorTexture", "DepthTexture",
									   "SetRenderTarget", "SetViewport", "SetShader ", "Uniform", "Quad"}) {
		return renderer->GetCallNames(prefixes);
	}

	RendererEnvironment env;
	std::shared_ptr<PostProcessRenderer> renderer = std::make_shared<PostProcessRenderer>();
	qn::RenderSystem render_system;
	std::shared_ptr<qn::Texture> source;
	std::shared_ptr<qn::Texture> destination;
};

} // namespace qn_test
