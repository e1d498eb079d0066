// Surface programs on real GL: every program the pass template makes of the core surfaces and of
// a surface that uses every output compiles and links, and a surface shader built by the render
// system becomes ready under either technique.

#include "tests/plugins/gles_backend/gl_test_support.h"

#include "core/core_archive.h"
#include "engine/render/render_system.h"
#include "engine/render/surface_shader.h"
#include "engine/renderer/gpu_shader.h"
#include "engine/shader/shader_include.h"

namespace {

struct SurfaceCase {
	const char *name;
	std::string text;
};

class SurfacePrograms : public qn_test::GlBackendTest {
protected:
	void SetUp() override {
		GlBackendTest::SetUp();
		if (!backend)
			return;
		ASSERT_TRUE(qn::MountCoreResources());
		render_system = std::make_unique<qn::RenderSystem>();
		render_system->Initialize(backend, false);
	}
	void TearDown() override {
		render_system.reset();
		GlBackendTest::TearDown();
	}

	std::vector<SurfaceCase> Surfaces() {
		return {{"@core/surfaces/default.isl", qn_test::ReadSourceFile("resources/core/surfaces/default.isl")},
			{"every_output.isl", qn_test::ReadSourceFile("tests/data/surfaces/every_output.isl")},
			{"terrain.isl", "surface { terrain: true }\n"
							"variant { pixel { source %{ %diffuse% = vec3(vTerrainUV, 0.5); %} } }\n"}};
	}

	std::shared_ptr<qn::Shader> Parse(const SurfaceCase &c) {
		auto surface = std::make_shared<qn::Shader>();
		surface->name = c.name;
		EXPECT_TRUE(qn::ParseShaderSource(*surface, c.text)) << c.name;
		return surface;
	}

	std::unique_ptr<qn::RenderSystem> render_system;
};

// Each pass and variant, whichever technique would build it, straight through the compiler so
// that a failure shows the driver's message and both GLSL texts.
TEST_F(SurfacePrograms, EveryPassAndVariantCompilesAndLinks) {
	if (!backend)
		return;
	for (const SurfaceCase &c : Surfaces()) {
		auto surface = Parse(c);
		ASSERT_FALSE(surface->variants.empty()) << c.name;
		for (uint8_t variant = 0; variant < 2; ++variant)
			for (uint8_t pass = 0; pass < qn::RenderPass::PassCount; ++pass) {
				qn::Shader program;
				surface->CopyVariant(program, 0);
				program.name += "_" + qn::GetRenderPassName(qn::RenderPass::Pass(pass));
				ASSERT_TRUE(qn::SurfaceShader::AssembleSource(*program.variants[0], pass, surface->surface_kind | 4,
					surface->surface_flags, float(surface->alpha_threshold / 255.0), variant == 1));
				for (auto &stage : program.variants[0]->stages) {
					EXPECT_TRUE(qn::ExpandIncludeCalls(stage.global));
					EXPECT_TRUE(qn::ExpandIncludeCalls(stage.source));
				}
				std::string vertex, pixel;
				ASSERT_TRUE(backend->ConvertShaderSource(program, vertex, pixel));
				auto shader = backend->NewShader(program.name);
				const bool compiled =
					backend->shader_compiler->Compile(*backend, shader, program.variables, vertex, pixel);
				std::string messages;
				for (const std::string &line : env.TakeLog())
					messages += line + "\n";
				EXPECT_TRUE(compiled) << program.name << (variant ? " instanced" : "") << "\n"
									  << messages << "\n"
									  << vertex << "\n"
									  << pixel;
			}
	}
}

// Through Create and a technique switch: every program built is compiled, none failed, and the
// surface shader is ready with the program set of the technique now in force.
TEST_F(SurfacePrograms, SurfaceShadersBecomeReadyUnderBothTechniques) {
	if (!backend)
		return;
	for (const SurfaceCase &c : Surfaces()) {
		render_system->technique = qn::TechniqueForward;
		auto shader = std::make_shared<qn::SurfaceShader>(c.name);
		ASSERT_TRUE(shader->Create(*render_system, Parse(c)));
		for (int technique : {qn::TechniqueForward, qn::TechniqueDeferred}) {
			if (technique != render_system->technique) {
				render_system->technique = technique;
				shader->RebuildPrograms(*render_system);
			}
			EXPECT_TRUE(shader->IsReady()) << c.name << " technique " << technique;
			int built = 0;
			for (const auto &program : shader->programs) {
				if (!program)
					continue;
				++built;
				EXPECT_TRUE(program->IsReady()) << program->GetName();
			}
			// Lit, shadowed surfaces: 13 passes per variant forward, 5 deferred; a terrain has no
			// instanced variant.
			const int variants = shader->GetSource()->surface_kind & 2 ? 1 : 2;
			EXPECT_EQ(built, variants * (technique == qn::TechniqueForward ? 13 : 5)) << c.name;
			EXPECT_EQ(render_system->pending_compilations.load(), 0);
		}
	}
}

} // namespace
