// Building the default surface's programs: each pass and variant the forward technique with
// shadow maps builds (26) assembled from the core pass template and turned into GLSL 3.30, in
// programs per second (divide by 1000 for programs per millisecond). Beside it, the GLSL
// generation alone over the same 26 programs assembled once: what the assembly adds.

#include "core/core_archive.h"
#include "engine/render/render_pass.h"
#include "engine/render/surface_shader.h"
#include "engine/shader/shader.h"
#include "engine/shader/shader_include.h"
#include "files/file_system.h"
#include "foundation/log.h"
#include "plugins/gles_backend/glsl_generator.h"
#include "reflection/type_registry.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Environment {
	Environment() {
		qn::set_log_level(0);
		qn::RegisterShaderTypes(registry);
		qn::g_type_registry = &registry;
		qn::g_file_system = &files;
		qn::MountCoreResources();
		surface->name = "@core/surfaces/default.isl";
		ok = qn::ParseShaderSource(*surface, files.FileToString(surface->name)) && !surface->variants.empty();
		// Forward with shadow maps, a lit surface: every pass but the deferred attribute pass.
		for (uint8_t pass = 0; pass < qn::RenderPass::PassCount; ++pass)
			if (pass != qn::RenderPass::DS)
				passes.push_back(pass);
	}

	bool Assemble(qn::Shader &program, uint8_t pass, bool instanced) const {
		surface->CopyVariant(program, 0);
		if (!qn::SurfaceShader::AssembleSource(*program.variants[0], pass, surface->surface_kind | 4,
				surface->surface_flags, float(surface->alpha_threshold / 255.0), instanced))
			return false;
		for (auto &stage : program.variants[0]->stages) {
			qn::ExpandIncludeCalls(stage.global);
			qn::ExpandIncludeCalls(stage.source);
		}
		return true;
	}

	qn::TypeRegistry registry;
	qn::FileSystem files;
	std::shared_ptr<qn::Shader> surface = std::make_shared<qn::Shader>();
	std::vector<uint8_t> passes;
	bool ok = false;
};

Environment &Env() {
	static Environment environment;
	return environment;
}

void BM_SurfacePrograms_AssembleAndGenerate(benchmark::State &state) {
	const Environment &env = Env();
	if (!env.ok) {
		state.SkipWithError("the default surface does not load");
		return;
	}
	for (auto _ : state) {
		for (int variant = 0; variant < 2; ++variant)
			for (uint8_t pass : env.passes) {
				qn::Shader program;
				if (!env.Assemble(program, pass, variant == 1)) {
					state.SkipWithError("the pass template does not load");
					return;
				}
				std::string vertex, pixel;
				qn::ConvertShaderToGLSL(program, vertex, pixel, qn::GlslLevel330);
				benchmark::DoNotOptimize(pixel.data());
			}
	}
	state.SetItemsProcessed(state.iterations() * int64_t(env.passes.size() * 2));
}
BENCHMARK(BM_SurfacePrograms_AssembleAndGenerate)->Unit(benchmark::kMicrosecond);

void BM_SurfacePrograms_GenerateOnly(benchmark::State &state) {
	const Environment &env = Env();
	std::vector<std::unique_ptr<qn::Shader>> programs;
	for (int variant = 0; variant < 2; ++variant)
		for (uint8_t pass : env.passes) {
			programs.push_back(std::make_unique<qn::Shader>());
			if (!env.ok || !env.Assemble(*programs.back(), pass, variant == 1)) {
				state.SkipWithError("the default surface or the pass template does not load");
				return;
			}
		}
	for (auto _ : state) {
		for (const auto &program : programs) {
			std::string vertex, pixel;
			qn::ConvertShaderToGLSL(*program, vertex, pixel, qn::GlslLevel330);
			benchmark::DoNotOptimize(pixel.data());
		}
	}
	state.SetItemsProcessed(state.iterations() * int64_t(programs.size()));
}
BENCHMARK(BM_SurfacePrograms_GenerateOnly)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
