// The render system's primitive path for 10,000 primitives (random depths, 50 materials over 5
// surface programs, 20 vertex buffers).
//
// Sort: the 16-byte sort records filled and byte-sorted, beside the same records filled and
// sorted with std::sort by the same 96-bit key. Draw: DrawRenderPrimitives through the GL
// back-end with its GL table pointed at empty functions, beside a hand-written loop over the
// same primitives, sorted by material beforehand, that issues through the same table only what
// a draw needs (the program and the buffers when they change, the model matrix, the draw).

#include "bench/gl_empty_table.h"
#include "engine/render/primitive_drawing.h"
#include "engine/render/render_material.h"
#include "engine/render/render_primitive.h"
#include "engine/render/render_system.h"
#include "engine/render/surface_shader.h"
#include "engine/shader/shader.h"
#include "engine/shader/shader_builtins.h"
#include "engine/shader/shader_types.h"
#include "foundation/log.h"
#include "plugins/gles_backend/engine_values.h"
#include "plugins/gles_backend/gles_backend.h"
#include "reflection/basic_types.h"
#include "reflection/type_registry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

namespace {

constexpr unsigned kMaterials = 50;
constexpr unsigned kPrograms = 5;
constexpr unsigned kVertexBuffers = 20;

const char *const kSurfaceProgram = R"(
variant {
	vertex {
		source %{
			%out.position% = vModelViewProjectionMatrix * vec4(vPosition, 1.0);
		%}
	}
	pixel {
		source %{ %out.color% = vec4(1.0, 0.5, 0.25, 1.0); %}
	}
}
)";

uint8_t UniformIndex(const char *name) {
	for (uint8_t i = 0; i < qn::kBuiltinUniformCount; ++i)
		if (qn::GetBuiltinUniformName(i) == name)
			return i;
	return 0;
}

// One open back-end and render system for the whole program, with the primitives.
struct Scene : qn_bench::QuietBackend {
	Scene() {
		if (!backend)
			return;
		render_system.renderer = backend;

		std::vector<std::shared_ptr<qn::SurfaceShader>> surfaces;
		for (unsigned i = 0; i < kPrograms; ++i) {
			auto parsed = std::make_shared<qn::Shader>();
			parsed->name = "surface";
			std::string vertex, pixel;
			auto program = backend->NewShader("surface" + std::to_string(i));
			if (!qn::ParseShaderSource(*parsed, kSurfaceProgram) ||
				!backend->ConvertShaderSource(*parsed, vertex, pixel) ||
				!backend->shader_compiler->Compile(*backend, program, parsed->variables, vertex, pixel))
				return;
			program->SetReady();
			auto surface = std::make_shared<qn::SurfaceShader>("surface");
			surface->programs[qn::RenderPass::FS_Constant] = program;
			surfaces.push_back(surface);
		}
		for (unsigned i = 0; i < kMaterials; ++i) {
			auto material = std::make_shared<qn::RenderMaterial>("material");
			material->surface_shader = surfaces[i % kPrograms];
			materials.push_back(material);
		}
		const float triangle[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
		for (unsigned i = 0; i < kVertexBuffers; ++i)
			vertex_buffers.push_back(
				backend->NewBufferWithData(triangle, sizeof(triangle), qn::VertexBuffer, qn::BufferStatic));
		const uint16_t indices[3] = {0, 1, 2};
		index_buffer = backend->NewBufferWithData(indices, sizeof(indices), qn::IndexBuffer, qn::BufferStatic);

		std::mt19937 random(12345);
		std::uniform_real_distribution<float> depth(-100.f, 1000.f);
		for (int i = 0; i < 10000; ++i) {
			qn::RenderPrimitive p;
			p.index_count = 3;
			p.index_buffer = index_buffer;
			p.vertex_buffer = vertex_buffers[random() % kVertexBuffers];
			p.vertex_layout = qn::GetPositionVertexLayout();
			p.model = qn::Matrix4::TranslationMatrix(qn::Vector3(float(i % 100), float(i / 100), depth(random)));
			p.previous_model = p.model;
			p.material = materials[random() % kMaterials];
			primitives.push_back(p);
		}
		backend->SetViewMatrix(qn::Matrix4::Identity);
		backend->SetProjectionMatrix(qn::ComputePerspectiveProjectionMatrix(0.1f, 2000.f, 1.f, {1.f, 1.f}));
		ready = true;
	}

	qn::RenderSystem render_system;
	std::vector<std::shared_ptr<qn::RenderMaterial>> materials;
	std::vector<std::shared_ptr<qn::GpuBuffer>> vertex_buffers;
	std::shared_ptr<qn::GpuBuffer> index_buffer;
	std::vector<qn::RenderPrimitive> primitives;
	bool ready = false;
};

Scene &GetScene() {
	static Scene *scene = new Scene; // kept: the context lives until the program ends
	return *scene;
}

void BM_SortPrimitives_Quenor(benchmark::State &state) {
	Scene &scene = GetScene();
	if (!scene.ready)
		return state.SkipWithError("no OpenGL context");
	const unsigned count = unsigned(state.range(0));
	std::vector<qn::SortRecord> a(count), b(count);
	for (auto _ : state) {
		qn::FillSortRecords(scene.backend->view_matrix, scene.primitives.data(), count, false, a.data());
		benchmark::DoNotOptimize(qn::ByteRadixSort(count, a.data(), b.data()));
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void BM_SortPrimitives_StdSort(benchmark::State &state) {
	Scene &scene = GetScene();
	if (!scene.ready)
		return state.SkipWithError("no OpenGL context");
	const unsigned count = unsigned(state.range(0));
	std::vector<qn::SortRecord> a(count);
	for (auto _ : state) {
		qn::FillSortRecords(scene.backend->view_matrix, scene.primitives.data(), count, false, a.data());
		std::sort(a.begin(), a.end(), [](const qn::SortRecord &x, const qn::SortRecord &y) {
			return std::tie(x.depth_key, x.material_id, x.vertex_buffer_id) <
				std::tie(y.depth_key, y.material_id, y.vertex_buffer_id);
		});
		benchmark::DoNotOptimize(a.data());
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void BM_DrawPrimitives_Quenor(benchmark::State &state) {
	Scene &scene = GetScene();
	if (!scene.ready)
		return state.SkipWithError("no OpenGL context");
	const unsigned count = unsigned(state.range(0));
	qn_bench::EmptyTableScope empty(*scene.backend);
	const qn::RenderPass pass{qn::RenderPass::Opaque, qn::RenderPass::FS_Constant, nullptr};
	const uint32_t *counters = scene.render_system.state_cache.counters;
	const uint32_t programs_before = counters[qn::RenderStateCache::CountShader];
	const uint32_t materials_before = counters[qn::RenderStateCache::CountMaterial];
	for (auto _ : state) {
		qn::DrawRenderPrimitives(scene.render_system, scene.primitives.data(), count, pass);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * count);
	// Per frame: how often depth order changes the program and the material, to set beside the
	// hand-written loop's 5 programs and 50 materials in material order.
	const double frames = double(state.iterations());
	state.counters["program_switches"] =
		double(counters[qn::RenderStateCache::CountShader] - programs_before) / frames;
	state.counters["material_changes"] =
		double(counters[qn::RenderStateCache::CountMaterial] - materials_before) / frames;
}

// What a draw needs, written by hand over the primitives sorted by material beforehand: the
// program when it changes, the vertex buffer and its attribute when it changes, the index
// buffer once, the model-view-projection matrix and the draw.
void BM_DrawPrimitives_HandGL(benchmark::State &state) {
	Scene &scene = GetScene();
	if (!scene.ready)
		return state.SkipWithError("no OpenGL context");
	const unsigned count = unsigned(state.range(0));
	std::vector<const qn::RenderPrimitive *> sorted;
	for (unsigned i = 0; i < count; ++i)
		sorted.push_back(&scene.primitives[i]);
	std::sort(sorted.begin(), sorted.end(), [](const qn::RenderPrimitive *x, const qn::RenderPrimitive *y) {
		return x->material->id < y->material->id;
	});
	qn::GlesBackend &backend = *scene.backend;
	qn_bench::EmptyTableScope empty(backend);
	const qn::GlFunctions &gl = backend.gl;
	const uint8_t mvp_index = UniformIndex("vModelViewProjectionMatrix");
	const qn::Matrix44 view_projection = backend.projection_matrix * backend.inverse_view_matrix;
	for (auto _ : state) {
		const qn::GpuShader *bound_program = nullptr;
		const qn::GpuBuffer *bound_vertices = nullptr;
		GLint mvp = -1;
		GLuint position = 0;
		gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<const qn::EglBuffer &>(*scene.index_buffer).gl_name);
		for (const qn::RenderPrimitive *p : sorted) {
			const qn::GpuShader *program =
				p->material->surface_shader->programs[qn::RenderPass::FS_Constant].get();
			if (program != bound_program) {
				const auto &egl = static_cast<const qn::EglShader &>(*program);
				gl.UseProgram(egl.program);
				mvp = egl.uniform_locations[mvp_index];
				position = GLuint(egl.attribute_locations[0]);
				bound_program = program;
				bound_vertices = nullptr;
			}
			if (p->vertex_buffer.get() != bound_vertices) {
				gl.BindBuffer(GL_ARRAY_BUFFER, static_cast<const qn::EglBuffer &>(*p->vertex_buffer).gl_name);
				gl.VertexAttribPointer(position, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
				bound_vertices = p->vertex_buffer.get();
			}
			float m[16];
			qn::ToGlMatrix(view_projection * p->model, m);
			gl.UniformMatrix4fv(mvp, 1, GL_FALSE, m);
			gl.DrawElements(GL_TRIANGLES, GLsizei(p->index_count), GL_UNSIGNED_SHORT, nullptr);
		}
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

} // namespace

BENCHMARK(BM_SortPrimitives_Quenor)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortPrimitives_StdSort)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawPrimitives_Quenor)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawPrimitives_HandGL)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
