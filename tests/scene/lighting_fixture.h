#pragma once

// A render system over the recording back-end whose programs are named after their pass, with
// light nodes, a light system and test renderables: what the forward lighting and shadow map
// tests draw. The recorded "Program <pass>" lines tell which pass each draw used.

#include "engine/render/render_material.h"
#include "engine/render/render_system.h"
#include "engine/render/renderable.h"
#include "engine/render/scene_access.h"
#include "engine/render/surface_shader.h"
#include "foundation/math_functions.h"
#include "scene/components/light.h"
#include "scene/components/light_system.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "scene/graph/scene_render_hooks.h"
#include "tests/engine/renderer_test_util.h"
#include "tests/support/render_system_fixture.h"
#include "tests/support/scoped_global.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace qn_test {

class PassNamingRenderer : public RenderSystemRenderer {
public:
	bool SetShader(const std::shared_ptr<qn::GpuShader> &shader) override {
		if (shader)
			record("Program " + shader->GetName());
		return RenderSystemRenderer::SetShader(shader);
	}
};

// Something to draw: records (each with its own vertex buffer, so none are instanced) that it
// pushes whenever it is asked, into the camera's lists or a shadow split's.
class TestRenderable : public qn::Renderable {
public:
	qn::MinMax GetWorldMinMax() override { return {}; }
	int TestFrustum(const qn::FrustumPlanes &) override { return 1; }
	void GetRenderPrimitives(const qn::FrustumPlanes &, const qn::Matrix4 &, const qn::FrustumPlanes &,
		const qn::Matrix4 &, qn::RenderPrimitiveLists &lists, int list_kind) override {
		++asked;
		for (const qn::RenderPrimitive &p : primitives)
			lists.Push(p, list_kind);
	}
	std::vector<qn::RenderPrimitive> primitives;
	std::atomic<int> asked{0};
};

struct LightingEnvironment {
	explicit LightingEnvironment(uint32_t workers = 0) : env(workers) {
		qn::InstallSceneRenderHooks();
		renderer->Open();
		render_system.renderer = renderer;
		render_system.frame_target = renderer->NewRenderTarget();
		render_system.feedback_target = renderer->NewRenderTarget();
		render_system.shadow_map_target = renderer->NewRenderTarget();
		render_system.internal_resolution = {640, 480};
		renderer->SetViewport(qn::Rect(0.f, 0.f, 640.f, 480.f));
		look_from(qn::Vector3(0.f, 0.f, -20.f));
		renderables.push_back(scene);
		renderer->ClearCalls();
	}
	~LightingEnvironment() { render_system.Free(); }

	// The camera at `eye` looking along +z, 60 degrees, 1 to 1000.
	void look_from(const qn::Vector3 &eye) {
		render_system.SetView(qn::Matrix4::TranslationMatrix(eye),
			qn::ComputePerspectiveProjectionMatrix(1.f, 1000.f, qn::FovToZoomFactor(1.0471976f),
				qn::Vector2(1.f, 640.f / 480.f)),
			0);
	}

	// A material whose surface has a program for every pass, named after the pass.
	std::shared_ptr<qn::RenderMaterial> material(uint16_t surface_flags) {
		auto surface = std::make_shared<qn::SurfaceShader>("surface");
		surface->surface_flags = surface_flags;
		for (uint8_t pass = 0; pass < qn::RenderPass::PassCount; ++pass) {
			auto program = renderer->NewShader(qn::GetRenderPassName(qn::RenderPass::Pass(pass)));
			program->SetReady();
			surface->programs[pass] = program;
		}
		auto m = std::make_shared<qn::RenderMaterial>("material");
		m->surface_shader = surface;
		return m;
	}

	// A unit box at `at` drawn with the material.
	void add_box(const qn::Vector3 &at, const std::shared_ptr<qn::RenderMaterial> &m) {
		auto vertices = renderer->NewBuffer();
		renderer->CreateBuffer(*vertices, nullptr, 96, qn::VertexBuffer, qn::BufferStatic);
		qn::RenderPrimitive p;
		p.index_count = 36;
		p.index_buffer = indices;
		p.vertex_buffer = vertices;
		p.vertex_layout = qn::GetPositionVertexLayout();
		p.model = qn::Matrix4::TranslationMatrix(at);
		p.previous_model = p.model;
		p.world_bounds = qn::MinMax(at - qn::Vector3(0.5f, 0.5f, 0.5f), at + qn::Vector3(0.5f, 0.5f, 0.5f));
		p.material = m;
		scene->primitives.push_back(p);
	}

	std::shared_ptr<qn::Node> add_light(qn::Light::Model model, const qn::Matrix4 &world, float range = 0.f) {
		auto node = std::make_shared<qn::Node>("light");
		auto light = std::make_shared<qn::Light>();
		light->model = model;
		light->range = range;
		node->AddComponent(light);
		auto transform = std::make_shared<qn::Transform>();
		transform->SetWorld(world);
		node->AddComponent(transform);
		lights.AddLightNode(node);
		return node;
	}

	// The camera lists of the frame, then forward drawing of them.
	void draw_forward() {
		render_system.primitive_lists.Clear();
		for (const auto &r : renderables)
			r->GetRenderPrimitives(render_system.frustum, renderer->view_matrix, render_system.frustum,
				renderer->view_matrix, render_system.primitive_lists, 0);
		render_system.DrawPrimitiveListsForward(renderables, lights, render_system.primitive_lists);
	}

	// The recorded calls that tell what was drawn: programs, draws, targets, clears and the
	// state changes of the light passes.
	std::vector<std::string> drawing() {
		std::vector<std::string> out;
		for (const std::string &call : renderer->GetCallNames())
			for (const char *prefix : {"Program ", "DrawElements", "SetRenderTarget", "UnsetRenderTarget",
					 "BlitRenderTarget", "Clear"})
				if (call.rfind(prefix, 0) == 0)
					out.push_back(call);
		return out;
	}
	std::vector<std::string> programs() {
		std::vector<std::string> out;
		for (const std::string &call : renderer->GetCallNames())
			if (call.rfind("Program ", 0) == 0)
				out.push_back(call.substr(8));
		return out;
	}

	ScopedGlobal<qn::SceneRenderHooks> restore_hooks{qn::g_scene_render_hooks, qn::g_scene_render_hooks};
	RendererEnvironment env;
	std::shared_ptr<PassNamingRenderer> renderer = std::make_shared<PassNamingRenderer>();
	qn::RenderSystem render_system;
	qn::LightSystem lights;
	std::shared_ptr<TestRenderable> scene = std::make_shared<TestRenderable>();
	std::vector<std::shared_ptr<qn::Renderable>> renderables;
	std::shared_ptr<qn::GpuBuffer> indices = [this] {
		auto b = renderer->NewBuffer();
		renderer->CreateBuffer(*b, nullptr, 72, qn::IndexBuffer, qn::BufferStatic);
		return b;
	}();
};

} // namespace qn_test
