#pragma once

// A render system over the recording back-end, for the render system's tests: the renderer
// notes the shaders asked for and the AA level of each texture, and hands out ready programs.
// Surfaces and materials for drawn primitives are made here too.

#include "engine/render/render_material.h"
#include "engine/render/render_primitive.h"
#include "engine/render/render_system.h"
#include "engine/render/surface_shader.h"
#include "tests/engine/renderer_test_util.h"
#include "tests/support/recording_renderer.h"

#include <memory>
#include <string>
#include <vector>

namespace qn_test {

class RenderSystemRenderer : public RecordingRenderer {
public:
	// Every path asked for, in order; a ready program for each unless the path is in `missing`.
	std::shared_ptr<qn::GpuShader> LoadShader(const std::string &path, bool) override {
		loaded_shaders.push_back(path);
		for (const std::string &m : missing)
			if (m == path)
				return nullptr;
		auto shader = NewShader(path);
		shader->SetReady();
		return shader;
	}
	bool CreateTexture(qn::Texture &texture, const void *data, uint32_t size, uint32_t width, uint32_t height,
		qn::TextureFormat format, qn::TextureAA aa, qn::TextureUsage usage, bool mipmap) override {
		aa_levels.push_back(texture.name + " " + std::to_string(aa));
		return RecordingRenderer::CreateTexture(texture, data, size, width, height, format, aa, usage, mipmap);
	}
	qn::IntVector2 GetOutputSurfaceSize() override { return output_size; }

	std::vector<std::string> loaded_shaders;
	std::vector<std::string> missing;
	std::vector<std::string> aa_levels; // "name level" per created texture
	qn::IntVector2 output_size{0, 0};
};

struct RenderSystemEnvironment {
	RenderSystemEnvironment() {
		renderer->Open();
		render_system.renderer = renderer;
		renderer->ClearCalls();
		renderer->loaded_shaders.clear(); // Open's own
	}
	~RenderSystemEnvironment() { render_system.Free(); }

	// A ready program named after `name`.
	std::shared_ptr<qn::GpuShader> program(const std::string &name) {
		auto shader = renderer->NewShader(name);
		shader->SetReady();
		return shader;
	}
	// A material whose surface has a plain program for `pass` and, with `instanced`, an
	// instanced one.
	std::shared_ptr<qn::RenderMaterial> material(qn::RenderPass::Pass pass, bool instanced, uint16_t flags = 0) {
		auto surface = std::make_shared<qn::SurfaceShader>("surface");
		surface->surface_flags = flags;
		surface->programs[pass] = program("plain");
		if (instanced)
			surface->programs[qn::RenderPass::PassCount + pass] = program("instanced");
		auto m = std::make_shared<qn::RenderMaterial>("material");
		m->surface_shader = surface;
		return m;
	}
	std::shared_ptr<qn::GpuBuffer> buffer(uint32_t size, qn::BufferType type) {
		auto b = renderer->NewBuffer();
		renderer->CreateBuffer(*b, nullptr, size, type, qn::BufferStatic);
		return b;
	}
	// A triangle-list primitive at `position`.
	qn::RenderPrimitive primitive(const std::shared_ptr<qn::RenderMaterial> &m,
		const std::shared_ptr<qn::GpuBuffer> &vertices, const qn::Vector3 &position) {
		qn::RenderPrimitive p;
		p.index_count = 6;
		p.index_buffer = indices;
		p.vertex_buffer = vertices;
		p.vertex_layout = qn::GetPositionVertexLayout();
		p.model = qn::Matrix4::TranslationMatrix(position);
		p.previous_model = p.model;
		p.material = m;
		return p;
	}
	uint32_t handle(const std::shared_ptr<qn::GpuBuffer> &b) const {
		return static_cast<const RecordingBuffer &>(*b).handle;
	}

	RendererEnvironment env;
	std::shared_ptr<RenderSystemRenderer> renderer = std::make_shared<RenderSystemRenderer>();
	qn::RenderSystem render_system;
	std::shared_ptr<qn::GpuBuffer> indices = buffer(12, qn::IndexBuffer);
};

} // namespace qn_test
