// The CPU cost of a whole forward frame: begin, 1,000 renderables (10 geometries, 20 materials)
// culled and pushed, one spot light with a shadow map, resolve, end, through the GL back-end
// with its GL table pointed at empty functions (BM_Frame_Quenor). Beside it, the same 1,000
// objects drawn by a hand-written GL sequence through the same table with the same programs:
// frustum test, base pass, shadow pass, light pass, each draw as program, uniforms, buffers and
// draw call (BM_Frame_HandGL). The same engine frame on Mesa's llvmpipe, forward and deferred,
// gives the wall time of a real frame (BM_Frame_Llvmpipe).

#include "bench/quiet_render_system.h"
#include "engine/assets/geometry.h"
#include "engine/render/render_geometry.h"
#include "engine/render/render_material.h"
#include "engine/render/render_system.h"
#include "engine/render/renderable.h"
#include "engine/render/surface_shader.h"
#include "engine/shader/shader.h"
#include "foundation/frustum.h"
#include "foundation/min_max.h"
#include "scene/components/light.h"
#include "scene/components/light_system.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kGeometries = 10;
constexpr int kMaterials = 20;
constexpr int kSize = 128;

// A lit surface with a tint per material.
const char *const kSurface = R"(
in { vec3 tint = vec3(0.7, 0.7, 0.7); }
variant {
	pixel {
		source %{
			%diffuse% = tint;
			%specular% = vec3(0.1, 0.1, 0.1);
		%}
	}
}
)";

// One placed object: culled by its world box, pushed with its own material.
class Object : public qn::Renderable {
public:
	qn::MinMax GetWorldMinMax() override { return world_box; }
	int TestFrustum(const qn::FrustumPlanes &planes) override {
		return qn::TestVisibility(planes, world_box) != qn::Visibility::Outside;
	}
	void GetRenderPrimitives(const qn::FrustumPlanes &, const qn::Matrix4 &, const qn::FrustumPlanes &,
		const qn::Matrix4 &camera_world, qn::RenderPrimitiveLists &lists, int list_kind) override {
		qn::PushRenderGeometryPrimitives(*geometry, world, world, camera_world, 0, lists, list_kind);
	}

	std::shared_ptr<qn::RenderGeometry> geometry;
	qn::Matrix4 world;
	qn::MinMax world_box;
};

struct Frame : qn_bench::QuietRenderSystem {
	Frame() {
		if (!StartRenderSystem(qn::IntVector2(kSize, kSize)))
			return;
		backend->SetViewport(qn::Rect(0.f, 0.f, float(kSize), float(kSize)));
		backend->SetDefaultRenderStates();

		// Object i draws box i % 10 with material i % 20.
		if (!boxes.Make(*render_system, kSurface, kGeometries, kMaterials))
			return;
		// A 40 x 25 grid on the ground, the camera above one end looking across it.
		for (int i = 0; i < 1000; ++i) {
			auto object = std::make_shared<Object>();
			object->geometry = boxes.dressed[size_t(i % kMaterials)];
			object->world = qn::Matrix4::TranslationMatrix(
				qn::Vector3(float(i % 40) - 19.5f, 0.5f, float(i / 40) * 1.2f - 5.f));
			object->world_box = object->geometry->bounds * object->world;
			objects.push_back(object);
			renderables.push_back(object);
		}
		camera = qn::Matrix4::TranslationMatrix(qn::Vector3(0.f, 8.f, -14.f)).LookAt(qn::Vector3(0.f, 0.f, 6.f));
		projection = qn::ComputePerspectiveProjectionMatrix(0.1f, 80.f, qn::FovToZoomFactor(1.0471976f),
			qn::Vector2(1.f, 1.f));
		render_system->SetView(camera, projection, 0);

		// A shadowed spot light over the middle of the grid.
		light_node = std::make_shared<qn::Node>("spot");
		auto transform = std::make_shared<qn::Transform>();
		transform->SetWorld(qn::Matrix4::TranslationMatrix(qn::Vector3(0.f, 10.f, 2.f)).LookAt(qn::Vector3(0.f, 0.f, 6.f)));
		light = std::make_shared<qn::Light>();
		light->model = qn::Light::Spot;
		light->shadow = qn::Light::ShadowMap;
		light->range = 30.f;
		light->cone_angle = 0.6f;
		light_node->AddComponent(transform);
		light_node->AddComponent(light);
		lights->AddLightNode(light_node);
		spot_frustum = qn::FrustumPlanes(qn::ComputeSpotLightFrustum(*transform, *light));
		ready = true;
	}

	void SetTechnique(int32_t technique) {
		render_system->SetRenderTechnique(technique, false);
		backend->SetViewport(qn::Rect(0.f, 0.f, float(kSize), float(kSize)));
	}

	void DrawFrame() {
		render_system->BeginDrawFrame();
		render_system->DrawRenderables(renderables, *lights);
		render_system->ResolveMultisampleTarget();
		render_system->EndDrawFrame();
	}

	qn_bench::DressedBoxes boxes;
	std::vector<std::shared_ptr<Object>> objects;
	std::vector<std::shared_ptr<qn::Renderable>> renderables;
	std::shared_ptr<qn::LightSystem> lights = std::make_shared<qn::LightSystem>();
	std::shared_ptr<qn::Node> light_node;
	std::shared_ptr<qn::Light> light;
	qn::FrustumPlanes spot_frustum;
	qn::Matrix4 camera;
	qn::Matrix44 projection;
	bool ready = false;
};

Frame &GetFrame() {
	static Frame *frame = new Frame; // kept: the context lives until the program ends
	return *frame;
}

void BM_Frame_Quenor(benchmark::State &state) {
	Frame &frame = GetFrame();
	if (!frame.ready)
		return state.SkipWithError("no OpenGL context or the scene does not build");
	frame.SetTechnique(qn::TechniqueForward);
	// One frame through the real GL first, as a running engine has drawn one before: what a frame
	// makes once (the instance buffer) exists then. The empty table creates no GL objects, so
	// without it every frame would remake the buffer and fail to fill it.
	frame.DrawFrame();
	qn_bench::EmptyTableScope empty(*frame.backend);
	for (auto _ : state) {
		frame.DrawFrame();
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
	// What one frame drew, to set beside the hand-written loop's draws.
	state.counters["primitives"] = double(frame.render_system->stats.primitives_drawn);
	state.counters["instanced_batches"] = double(frame.render_system->stats.instanced_batch_count);
}

// What a hand-written forward renderer sends for the same frame: per object a view test, and
// for the visible ones a base draw; per object a test against the spot light's frustum, and for
// those inside a shadow draw and a light draw. Each draw binds the pass's program, sends the
// matrices it reads (computed here), binds the buffers, points the attributes and draws.
void BM_Frame_HandGL(benchmark::State &state) {
	Frame &frame = GetFrame();
	if (!frame.ready)
		return state.SkipWithError("no OpenGL context or the scene does not build");
	qn::GlesBackend &backend = *frame.backend;
	qn_bench::EmptyTableScope empty(backend);
	const qn::GlFunctions &gl = backend.gl;
	const auto program_of = [&](qn::RenderPass::Pass pass) {
		return static_cast<const qn::EglShader *>(frame.boxes.surface->programs[pass].get());
	};
	const qn::EglShader *base = program_of(qn::RenderPass::FS_Constant);
	const qn::EglShader *shadow = program_of(qn::RenderPass::Depth);
	const qn::EglShader *lit = program_of(qn::RenderPass::FS_SpotLightShadowMap);
	if (!base || !shadow || !lit)
		return state.SkipWithError("the surface lacks a pass");
	const qn::FrustumPlanes view_planes = frame.render_system->frustum;
	const qn::Matrix4 inverse_view = frame.camera.InverseOrthogonal();
	const qn::Matrix44 view_projection = frame.projection * inverse_view;
	const qn::Matrix44 light_projection = qn::ComputePerspectiveProjectionMatrix(0.01f, 30.f,
		qn::FovToZoomFactor(1.5f), qn::Vector2(1.f, 1.f));
	size_t draws = 0;
	const qn::Matrix44 light_view_projection = light_projection * frame.light_node->GetTransform()->GetWorld().InverseOrthogonal();
	const float light_values[4][4] = {{1, 1, 1, 1}, {0, 0, 0, 1}, {30, 0.6f, 0.17f, 0}, {0, 10, 2, 1}};
	float cells[16];
	const auto draw = [&](const qn::EglShader &program, const qn::Matrix44 &mvp,
		const qn::Matrix4 &model, const qn::DisplayList &list) {
		gl.UseProgram(program.program);
		mvp.ToColumnMajor(cells);
		gl.UniformMatrix4fv(0, 1, GL_FALSE, cells);
		model.ToColumnMajor(cells);
		gl.UniformMatrix4fv(1, 1, GL_FALSE, cells);
		++draws;
		gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<const qn::EglBuffer &>(*list.index_buffer).gl_name);
		gl.BindBuffer(GL_ARRAY_BUFFER, static_cast<const qn::EglBuffer &>(*list.vertex_buffer).gl_name);
		gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, GLsizei(list.vertex_layout.stride), nullptr);
		gl.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, GLsizei(list.vertex_layout.stride),
			reinterpret_cast<const void *>(12));
		gl.DrawElements(GL_TRIANGLES, GLsizei(list.index_count), GL_UNSIGNED_SHORT, nullptr);
	};
	std::vector<const Object *> in_light;
	in_light.reserve(frame.objects.size());
	for (auto _ : state) {
		draws = 0;
		in_light.clear();
		// Base pass over the visible objects.
		gl.BindFramebuffer(GL_FRAMEBUFFER, 1);
		gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
		for (const auto &object : frame.objects) {
			if (qn::TestVisibility(view_planes, object->world_box) == qn::Visibility::Outside)
				continue;
			const qn::DisplayList &list = object->geometry->display_lists[0];
			draw(*base, view_projection * object->world, object->world, list);
			if (qn::TestVisibility(frame.spot_frustum, object->world_box) != qn::Visibility::Outside)
				in_light.push_back(object.get());
		}
		// Shadow pass into the shadow map.
		gl.BindFramebuffer(GL_FRAMEBUFFER, 2);
		gl.Clear(GL_DEPTH_BUFFER_BIT);
		for (const Object *object : in_light)
			draw(*shadow, light_view_projection * object->world, object->world,
				object->geometry->display_lists[0]);
		// Light pass, added on top.
		gl.BindFramebuffer(GL_FRAMEBUFFER, 1);
		gl.Enable(GL_BLEND);
		gl.BlendFunc(GL_ONE, GL_ONE);
		for (const Object *object : in_light) {
			gl.UseProgram(lit->program);
			for (int v = 0; v < 4; ++v)
				gl.Uniform4fv(2 + v, 1, light_values[v]);
			(light_view_projection * object->world).ToColumnMajor(cells);
			gl.UniformMatrix4fv(6, 1, GL_FALSE, cells);
			gl.ActiveTexture(GL_TEXTURE0);
			gl.BindTexture(GL_TEXTURE_2D, 3);
			gl.Uniform1i(7, 0);
			draw(*lit, view_projection * object->world, object->world, object->geometry->display_lists[0]);
		}
		gl.Disable(GL_BLEND);
		// Resolve and present the frame.
		gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 1);
		gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
		gl.BlitFramebuffer(0, 0, kSize, kSize, 0, 0, kSize, kSize, GL_COLOR_BUFFER_BIT, GL_NEAREST);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
	state.counters["draws"] = double(draws);
	state.counters["lit"] = double(in_light.size());
}

// The engine's frame drawn for real by llvmpipe, waited for: forward (0) or deferred (1).
void BM_Frame_Llvmpipe(benchmark::State &state) {
	Frame &frame = GetFrame();
	if (!frame.ready)
		return state.SkipWithError("no OpenGL context or the scene does not build");
	frame.SetTechnique(int32_t(state.range(0)));
	for (auto _ : state) {
		frame.DrawFrame();
		frame.backend->gl.Finish();
	}
	frame.SetTechnique(qn::TechniqueForward);
	state.SetLabel(state.range(0) ? "deferred" : "forward");
}

BENCHMARK(BM_Frame_Quenor)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame_HandGL)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame_Llvmpipe)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
