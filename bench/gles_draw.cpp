// The GL back-end's CPU cost per draw and its texture upload rate.
//
// Draws: 10,000 small draws (bind the program, set a value, set the vertex source, draw) through
// the renderer interface, as the engine makes them, with the back-end's GL table pointed at empty
// functions, beside the same GL call sequence issued by a hand-written loop through the same
// table: the difference is the back-end's own work. Uploads: textures created and regions
// written through the back-end on Mesa's llvmpipe, beside raw glTexImage2D and glTexSubImage2D
// calls on the same context. Engine values: the transformation built-ins of 10,000 draws (a model
// matrix each) through the back-end, beside the same products and uniform calls written by hand.

#include "bench/gl_empty_table.h"
#include "engine/renderer/renderer.h"
#include "engine/shader/shader.h"
#include "engine/shader/shader_types.h"
#include "foundation/log.h"
#include "plugins/gles_backend/engine_values.h"
#include "plugins/gles_backend/gles_backend.h"
#include "reflection/basic_types.h"
#include "reflection/type_registry.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kDraws = 10000;
constexpr uint32_t kUploadSide = 512;

const char *const kProgram = R"(
in { vec4 u_color; }
variant {
	vertex {
		out { vec2 v_uv; }
		source %{
			v_uv = vUV0;
			%out.position% = vec4(vPosition, 1.0);
		%}
	}
	pixel {
		in { vec2 v_uv; }
		source %{
			%out.color% = u_color * vec4(v_uv, 1.0, 1.0);
		%}
	}
}
)";

// One open back-end for the whole program, with a program and the buffers of a quad.
struct Scene : qn_bench::QuietBackend {
	Scene() {
		if (!backend)
			return;
		auto parsed = std::make_shared<qn::Shader>();
		parsed->name = "bench";
		std::string vertex, pixel;
		if (!qn::ParseShaderSource(*parsed, kProgram) || !backend->ConvertShaderSource(*parsed, vertex, pixel))
			return;
		program = backend->NewShader("bench");
		if (!backend->shader_compiler->Compile(*backend, program, parsed->variables, vertex, pixel))
			return;
		program->SetReady();
		backend->SetShader(program);
		color = backend->GetShaderVariable("u_color");
		const float quad[4][5] = {{-1, -1, 0, 0, 0}, {1, -1, 0, 1, 0}, {1, 1, 0, 1, 1}, {-1, 1, 0, 0, 1}};
		vertices = backend->NewBufferWithData(quad, sizeof(quad), qn::VertexBuffer, qn::BufferStatic);
		const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
		index_buffer = backend->NewBufferWithData(indices, sizeof(indices), qn::IndexBuffer, qn::BufferStatic);
		backend->SetIndexSource(*index_buffer);
		ready = true;
	}

	std::shared_ptr<qn::GpuShader> program;
	std::shared_ptr<qn::GpuBuffer> vertices, index_buffer;
	qn::ShaderVariable color;
	bool ready = false;
};

Scene &GetScene() {
	static Scene *scene = new Scene; // kept: the context lives until the program ends
	return *scene;
}

using qn_bench::EmptyTableScope;

const float kColor[4] = {1.f, 0.5f, 0.25f, 1.f};

void BM_BackendDraws(benchmark::State &state) {
	Scene &scene = GetScene();
	if (!scene.ready)
		return state.SkipWithError("no OpenGL context");
	EmptyTableScope empty(*scene.backend);
	// Through the renderer interface, as the engine calls it (the compiler is kept from seeing
	// which back-end is behind it).
	qn::Renderer *renderer = scene.backend.get();
	benchmark::DoNotOptimize(renderer);
	const qn::VertexLayout &layout = qn::GetPositionUV0VertexLayout();
	for (auto _ : state) {
		for (int i = 0; i < kDraws; ++i) {
			renderer->SetShader(scene.program);
			renderer->SetShaderFloat4(scene.color, kColor, 1);
			renderer->SetVertexSource(*scene.vertices, layout);
			renderer->DrawElements(qn::GpuPrimitiveTriangles, 6, qn::IndexUShort, 0);
		}
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * kDraws);
}

// The GL calls the back-end sends for one such draw, written out by hand, one for one: the
// back-end passes the program, the buffer, the attribute pointers and the values to GL on every
// draw and caches only which attribute arrays are on, which this loop never switches either.
void BM_HandWrittenDraws(benchmark::State &state) {
	Scene &scene = GetScene();
	if (!scene.ready)
		return state.SkipWithError("no OpenGL context");
	qn::GlesBackend &backend = *scene.backend;
	EmptyTableScope empty(backend);
	const qn::GlFunctions &gl = backend.gl;
	const auto &program = static_cast<const qn::EglShader &>(*scene.program);
	const GLuint buffer = static_cast<const qn::EglBuffer &>(*scene.vertices).gl_name;
	const GLint location = scene.color.location;
	const GLuint position = GLuint(program.attribute_locations[0]);
	const GLuint uv = GLuint(program.attribute_locations[2]);
	for (auto _ : state) {
		for (int i = 0; i < kDraws; ++i) {
			gl.UseProgram(program.program);
			gl.Uniform4fv(location, 1, kColor);
			gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
			gl.VertexAttribPointer(position, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
			gl.VertexAttribPointer(uv, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void *>(12));
			gl.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
		}
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * kDraws);
}

std::vector<uint8_t> &UploadBytes() {
	static std::vector<uint8_t> bytes(size_t(kUploadSide) * kUploadSide * 4, 0x5a);
	return bytes;
}

void BM_BackendCreateTexture(benchmark::State &state) {
	Scene &scene = GetScene();
	if (!scene.ready)
		return state.SkipWithError("no OpenGL context");
	qn::GlesBackend &backend = *scene.backend;
	std::shared_ptr<qn::Texture> texture = backend.NewTexture("upload");
	const std::vector<uint8_t> &bytes = UploadBytes();
	for (auto _ : state) {
		backend.CreateTexture(*texture, bytes.data(), uint32_t(bytes.size()), kUploadSide, kUploadSide,
			qn::TextureRGBA8, qn::TextureNoAA, qn::TextureIsShaderResource, false);
		backend.gl.Finish();
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// A GL texture bound on unit 0 for the raw anchors, made and bound behind the back-end's back:
// its unit cache forgets unit 0 when the texture goes.
struct RawTexture {
	explicit RawTexture(Scene &scene) : scene(scene), gl(scene.backend->gl) {
		gl.GenTextures(1, &name);
		gl.ActiveTexture(GL_TEXTURE0);
		gl.BindTexture(GL_TEXTURE_2D, name);
	}
	~RawTexture() {
		gl.DeleteTextures(1, &name);
		scene.backend->ResetTextureUnits(1);
	}
	Scene &scene;
	const qn::GlFunctions &gl;
	GLuint name = 0;
};

void BM_RawTexImage2D(benchmark::State &state) {
	Scene &scene = GetScene();
	if (!scene.ready)
		return state.SkipWithError("no OpenGL context");
	RawTexture texture(scene);
	const qn::GlFunctions &gl = texture.gl;
	const std::vector<uint8_t> &bytes = UploadBytes();
	for (auto _ : state) {
		gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kUploadSide, kUploadSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
		gl.Finish();
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_BackendBlitTexture(benchmark::State &state) {
	Scene &scene = GetScene();
	if (!scene.ready)
		return state.SkipWithError("no OpenGL context");
	qn::GlesBackend &backend = *scene.backend;
	const std::vector<uint8_t> &bytes = UploadBytes();
	std::shared_ptr<qn::Texture> texture = backend.NewTextureWithSize("blit", kUploadSide, kUploadSide,
		qn::TextureRGBA8, qn::TextureNoAA, qn::TextureIsShaderResource, false);
	for (auto _ : state) {
		backend.BlitTexture(*texture, bytes.data(), uint32_t(bytes.size()), kUploadSide, kUploadSide, 0, 0);
		backend.gl.Finish();
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_RawTexSubImage2D(benchmark::State &state) {
	Scene &scene = GetScene();
	if (!scene.ready)
		return state.SkipWithError("no OpenGL context");
	RawTexture texture(scene);
	const qn::GlFunctions &gl = texture.gl;
	const std::vector<uint8_t> &bytes = UploadBytes();
	gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kUploadSide, kUploadSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
	for (auto _ : state) {
		gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kUploadSide, kUploadSide, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
		gl.Finish();
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

} // namespace

// --- engine values ---

const char *const kTransformProgram = R"(
variant {
	vertex {
		out { vec3 v_normal; }
		source %{
			vec4 p = vec4(vPosition, 1.0);
			v_normal = vNormalViewMatrix * vNormal + vNormalMatrix * vNormal;
			%out.position% = vModelViewProjectionMatrix * p + vModelViewMatrix * p + vViewProjectionMatrix * p +
				vModelMatrix * p;
		%}
	}
	pixel {
		in { vec3 v_normal; }
		source %{ %out.color% = vec4(v_normal, 1.0); %}
	}
}
)";

// The program above, compiled once on the scene's context.
std::shared_ptr<qn::GpuShader> TransformProgram(Scene &scene) {
	static std::shared_ptr<qn::GpuShader> program = [&] {
		auto parsed = std::make_shared<qn::Shader>();
		parsed->name = "transform";
		std::string vertex, pixel;
		std::shared_ptr<qn::GpuShader> shader = scene.backend->NewShader("transform");
		if (!qn::ParseShaderSource(*parsed, kTransformProgram) ||
			!scene.backend->ConvertShaderSource(*parsed, vertex, pixel) ||
			!scene.backend->shader_compiler->Compile(*scene.backend, shader, parsed->variables, vertex, pixel))
			return std::shared_ptr<qn::GpuShader>();
		shader->SetReady();
		return shader;
	}();
	return program;
}

struct Camera {
	qn::Matrix44 projection;
	qn::Matrix4 view, inverse_view;
	std::vector<qn::Matrix4> models, inverse_models;
	Camera() {
		projection.m[0][0] = 1.5f;
		projection.m[1][1] = 2.f;
		projection.m[2][2] = -1.01f;
		projection.m[2][3] = -0.2f;
		projection.m[3][2] = -1.f;
		projection.m[3][3] = 0.f;
		view.SetTranslation({0.f, -1.f, -10.f});
		inverse_view = view.InverseOrthogonal();
		for (int i = 0; i < kDraws; ++i) {
			qn::Matrix4 model;
			model.m[0][0] = model.m[1][1] = model.m[2][2] = 1.f + float(i % 7) * 0.1f;
			model.SetTranslation({float(i % 100), float(i / 100), 0.f});
			models.push_back(model);
			inverse_models.push_back(model.InverseOrthogonal());
		}
	}
};

void BM_BackendTransformationBuiltins(benchmark::State &state) {
	Scene &scene = GetScene();
	std::shared_ptr<qn::GpuShader> program = scene.ready ? TransformProgram(scene) : nullptr;
	if (!program)
		return state.SkipWithError("no OpenGL context");
	qn::GlesBackend &backend = *scene.backend;
	backend.SetShader(program);
	EmptyTableScope empty(backend);
	static const Camera camera;
	for (auto _ : state) {
		for (int i = 0; i < kDraws; ++i)
			backend.SetShaderTransformationBuiltins(camera.projection, camera.inverse_view, camera.view,
				&camera.models[size_t(i)], &camera.inverse_models[size_t(i)], camera.inverse_view, camera.view,
				&camera.models[size_t(i)], 1);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * kDraws);
}

// The same values and calls for that program, written out by hand.
void BM_HandWrittenTransformationBuiltins(benchmark::State &state) {
	Scene &scene = GetScene();
	std::shared_ptr<qn::GpuShader> program = scene.ready ? TransformProgram(scene) : nullptr;
	if (!program)
		return state.SkipWithError("no OpenGL context");
	qn::GlesBackend &backend = *scene.backend;
	EmptyTableScope empty(backend);
	const qn::GlFunctions &gl = backend.gl;
	const int16_t *at = static_cast<const qn::EglShader &>(*program).uniform_locations;
	static const Camera camera;
	for (auto _ : state) {
		for (int i = 0; i < kDraws; ++i) {
			const qn::Matrix4 &model = camera.models[size_t(i)];
			float m[16];
			qn::ToGlMatrix(model, m);
			gl.UniformMatrix4fv(at[18], 1, GL_FALSE, m);
			const qn::Matrix3 normal = qn::Matrix3(model).Orthonormalize();
			float n[9];
			qn::ToGlMatrix(normal, n);
			gl.UniformMatrix3fv(at[20], 1, GL_FALSE, n);
			const qn::Matrix4 model_view = camera.view * model;
			qn::ToGlMatrix(model_view, m);
			gl.UniformMatrix4fv(at[24], 1, GL_FALSE, m);
			qn::Matrix3 r;
			r.Transposed(qn::Matrix3(camera.inverse_view).Orthonormalize());
			qn::ToGlMatrix(r * normal, n);
			gl.UniformMatrix3fv(at[25], 1, GL_FALSE, n);
			qn::ToGlMatrix(camera.projection * camera.view, m);
			gl.UniformMatrix4fv(at[27], 1, GL_FALSE, m);
			qn::ToGlMatrix(camera.projection * model_view, m);
			gl.UniformMatrix4fv(at[28], 1, GL_FALSE, m);
		}
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * kDraws);
}

BENCHMARK(BM_BackendDraws)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandWrittenDraws)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BackendCreateTexture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawTexImage2D)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BackendBlitTexture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawTexSubImage2D)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BackendTransformationBuiltins)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandWrittenTransformationBuiltins)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
