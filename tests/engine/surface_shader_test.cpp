// Surface shaders against the recording back-end: which passes get programs under each technique
// and shadow setting, program names, the defines each program is assembled with, token search,
// list selection, the count of unfinished compilations and the rebuild on a technique switch.

#include "core/core_archive.h"
#include "engine/render/surface_shader.h"
#include "engine/renderer/gpu_shader.h"
#include "tests/support/render_system_fixture.h"
#include "tests/support/comma_locale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using qn::RenderPass;

std::shared_ptr<qn::Shader> ParseSurface(const std::string &text, const std::string &name = "test.isl") {
	auto shader = std::make_shared<qn::Shader>();
	shader->name = name;
	EXPECT_TRUE(qn::ParseShaderSource(*shader, text));
	return shader;
}

std::string SurfaceText(const std::string &attributes, const std::string &vertex, const std::string &pixel) {
	return "surface { " + attributes + " }\nvariant {\n vertex { source %{\n" + vertex + "\n%} }\n pixel { source %{\n" +
	       pixel + "\n%} }\n}\n";
}

// The passes that have a program, per variant, as "p,p,p|p,p".
std::string BuiltPasses(const qn::SurfaceShader &shader) {
	std::string text;
	for (unsigned variant = 0; variant < 2; ++variant) {
		if (variant)
			text += "|";
		bool first = true;
		for (unsigned pass = 0; pass < RenderPass::PassCount; ++pass)
			if (shader.programs[variant * RenderPass::PassCount + pass]) {
				text += (first ? "" : ",") + std::to_string(pass);
				first = false;
			}
	}
	return text;
}

class SurfaceShaderTest : public testing::Test {
protected:
	void SetUp() override {
		// Stage variables are typed through the registry; the pass template is parsed once per
		// process, so its types must be there before the first build.
		qn::RegisterShaderTypes(env.env.types);
		ASSERT_TRUE(qn::MountCoreResources());
		env.render_system.initialised = 1;
	}

	std::shared_ptr<qn::SurfaceShader> Create(const std::string &text, const std::string &name = "test.isl") {
		auto shader = std::make_shared<qn::SurfaceShader>(name);
		EXPECT_TRUE(shader->Create(env.render_system, ParseSurface(text, name)));
		return shader;
	}

	// The pixel stage global of one assembled program: defines and includes before the template.
	std::string Defines(const std::string &text, uint8_t pass, bool instanced = false) {
		auto surface = ParseSurface(text);
		qn::Shader program;
		surface->CopyVariant(program, 0);
		EXPECT_TRUE(qn::SurfaceShader::AssembleSource(*program.variants[0], pass, surface->surface_kind,
			surface->surface_flags, float(surface->alpha_threshold / 255.0), instanced));
		const std::string &global = program.variants[0]->stages[1].global;
		// The defines end at the first empty line.
		return global.substr(0, global.find("\n\n") + 1);
	}

	// Declared first, so that the surfaces of a test die before the render system is freed.
	qn_test::RenderSystemEnvironment env;
};

TEST_F(SurfaceShaderTest, PassesBuiltPerTechniqueShadowSupportAndSurface) {
	struct Case {
		const char *what;
		int32_t technique;
		bool shadows;
		std::string attributes;
		std::string passes;
	};
	const Case cases[] = {
		{"forward, shadows", qn::TechniqueForward, true, "", "0,2,3,4,5,6,7,8,9,10,11,12,13|0,2,3,4,5,6,7,8,9,10,11,12,13"},
		{"deferred, shadows", qn::TechniqueDeferred, true, "", "0,1,11,12,13|0,1,11,12,13"},
		{"forward, no shadows", qn::TechniqueForward, false, "", "2,3,5,7,9,11,12,13|2,3,5,7,9,11,12,13"},
		{"deferred, no shadows", qn::TechniqueDeferred, false, "", "1,11,12,13|1,11,12,13"},
		{"no-light", qn::TechniqueForward, true, "no-light: true", "0,2,11,12,13|0,2,11,12,13"},
		{"terrain", qn::TechniqueForward, true, "terrain: true", "0,2,3,4,5,6,7,8,9,10,11,12,13|"},
		// Deferred frames draw their transparent sequences with the forward passes.
		{"blended, deferred", qn::TechniqueDeferred, true, "blend: alpha",
			"0,1,2,3,4,5,6,7,8,9,10,11,12,13|0,1,2,3,4,5,6,7,8,9,10,11,12,13"},
		{"additive, deferred, no shadows", qn::TechniqueDeferred, false, "blend: additive",
			"1,2,3,5,7,9,11,12,13|1,2,3,5,7,9,11,12,13"},
	};
	for (const Case &c : cases) {
		env.render_system.technique = c.technique;
		env.render_system.shadow_map_flags = c.shadows ? 1 : 0;
		auto shader = Create(SurfaceText(c.attributes, "", "%diffuse% = vec3(1.0, 0.0, 0.0);"));
		EXPECT_EQ(BuiltPasses(*shader), c.passes) << c.what;
		EXPECT_FALSE(shader->IsDone()) << c.what;
	}
}

TEST_F(SurfaceShaderTest, ProgramsAreNamedAfterSurfacePassAndVariant) {
	auto shader = Create(SurfaceText("", "", ""), "@core/surfaces/default.isl");
	ASSERT_TRUE(shader->programs[RenderPass::PassCount + RenderPass::FS_Constant]);
	EXPECT_EQ(shader->programs[RenderPass::PassCount + RenderPass::FS_Constant]->GetName(),
		"@core/surfaces/default.isl_FS_Constant_instanced");
	EXPECT_EQ(shader->programs[RenderPass::Picking]->GetName(), "@core/surfaces/default.isl_Picking");
	// Each program was handed to the renderer after all of them were made.
	const auto calls = env.renderer->GetCallNames();
	size_t last_new = 0;
	for (size_t i = 0; i < calls.size(); ++i)
		if (calls[i].rfind("NewShader ", 0) == 0)
			last_new = i;
	EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string &c) { return c.rfind("NewShader ", 0) == 0; }), 26);
	EXPECT_EQ(std::count_if(calls.begin(), calls.begin() + long(last_new),
				  [](const std::string &c) { return c.rfind("FreeShader ", 0) == 0; }),
		0);
}

TEST_F(SurfaceShaderTest, DefinesFollowTheSurfaceThePassAndTheVariant) {
	const std::string plain = SurfaceText("", "", "");
	// The whole list for a shadowed spot light with a projection map, instanced.
	EXPECT_EQ(Defines(SurfaceText("skinned: true", "%position% = vPosition;", "%out.color0% = vec4(1.0);"),
				  RenderPass::FS_SpotLightProjectionShadowMap, true),
		"#define VERTEX_SHADER_WRITES_TO_POSITION\n"
		"#define PIXEL_SHADER_REQUIRES_VPIXELNORMAL\n"
		"#define PIXEL_SHADER_WRITES_TO_FRAGMENT\n"
		"#define USE_SKINNING\n"
		"#define USE_HW_INSTANCING\n"
		"#define IS_FORWARD_LIGHT_CONTRIBUTION_PASS\n"
		"#define SPOT_LIGHT_MODEL\n"
		"#define LIGHT_CAST_SHADOW\n"
		"#define USE_PROJECTION_MAP\n");
	EXPECT_EQ(Defines(plain, RenderPass::FS_Constant), "#define IS_FORWARD_CONSTANT_PASS\n");
	EXPECT_EQ(Defines(plain, RenderPass::FS_PointLight),
		"#define PIXEL_SHADER_REQUIRES_VPIXELNORMAL\n#define IS_FORWARD_LIGHT_CONTRIBUTION_PASS\n"
		"#define POINT_LIGHT_MODEL\n");
	EXPECT_EQ(Defines(plain, RenderPass::FS_LinearLightShadowMap),
		"#define PIXEL_SHADER_REQUIRES_VPIXELNORMAL\n#define IS_FORWARD_LIGHT_CONTRIBUTION_PASS\n"
		"#define LINEAR_LIGHT_MODEL\n#define LIGHT_CAST_SHADOW\n");
	EXPECT_EQ(Defines(SurfaceText("terrain: true", "", ""), RenderPass::DS),
		"#define PIXEL_SHADER_REQUIRES_VPIXELNORMAL\n#define IS_TERRAIN\n#define IS_DEFERRED_ATTRIBUTE_PASS\n");

	struct Case {
		std::string vertex, pixel;
		uint8_t pass;
		const char *define;
		bool present;
	};
	const Case cases[] = {
		{"", "%out.color0% = vec4(1.0);", RenderPass::FS_Constant, "PIXEL_SHADER_WRITES_TO_FRAGMENT", true},
		{"", "%out.color% =vec4(1.0);", RenderPass::FS_Constant, "PIXEL_SHADER_WRITES_TO_FRAGMENT", true},
		{"", "vec4 c = %out.color1%;", RenderPass::FS_Constant, "PIXEL_SHADER_WRITES_TO_FRAGMENT", false},
		{"", "%diffuse% = %normal%;", RenderPass::FS_Constant, "PIXEL_SHADER_WRITES_TO_NORMAL", false},
		{"", "%normal% = vec3(0.0);", RenderPass::FS_Constant, "PIXEL_SHADER_WRITES_TO_NORMAL", true},
		{"%normal%\t= vNormal;", "", RenderPass::Depth, "VERTEX_SHADER_WRITES_TO_NORMAL", true},
		{"vec3 p = %position%;", "", RenderPass::Depth, "VERTEX_SHADER_WRITES_TO_POSITION", false},
		{"", "%diffuse% = vPixelPos;", RenderPass::Picking, "PIXEL_SHADER_REQUIRES_VPIXELPOS", true},
		{"", "%diffuse% = vPixelPosition;", RenderPass::Picking, "PIXEL_SHADER_REQUIRES_VPIXELPOS", false},
		{"", "", RenderPass::PP_Velocity, "PIXEL_SHADER_REQUIRES_VPIXELNORMAL", true},
		{"", "", RenderPass::PP_NormalDepth, "PIXEL_SHADER_REQUIRES_VPIXELNORMAL", true},
		{"", "", RenderPass::Depth, "PIXEL_SHADER_REQUIRES_VPIXELNORMAL", false},
		{"", "", RenderPass::FS_Constant, "PIXEL_SHADER_REQUIRES_VPIXELNORMAL", false},
		{"", "", RenderPass::Picking, "PIXEL_SHADER_REQUIRES_VPIXELNORMAL", false},
		{"", "%diffuse% = vPixelNormal;", RenderPass::Picking, "PIXEL_SHADER_REQUIRES_VPIXELNORMAL", true},
		// The vertex source is not searched for pixel tokens, nor the other way round.
		{"%out.color% = vec4(1.0);", "", RenderPass::FS_Constant, "PIXEL_SHADER_WRITES_TO_FRAGMENT", false},
	};
	for (const Case &c : cases) {
		const std::string defines = Defines(SurfaceText("", c.vertex, c.pixel), c.pass);
		EXPECT_EQ(defines.find(std::string("#define ") + c.define + "\n") != std::string::npos, c.present)
			<< c.define << " for '" << c.vertex << "' / '" << c.pixel << "' in pass " << int(c.pass);
	}
}

TEST_F(SurfaceShaderTest, AlphaThresholdIsPrintedWithAPointWhateverTheLocale) {
	const std::string text = SurfaceText("alpha-test: true, alpha-threshold: 0.5", "", "");
	EXPECT_EQ(ParseSurface(text)->alpha_threshold, 127);
	EXPECT_NE(Defines(text, RenderPass::FS_Constant).find("#define ALPHA_TEST_THRESHOLD 0.498039\n"), std::string::npos);
	// Without "alpha-test" the threshold is not used.
	EXPECT_EQ(Defines(SurfaceText("alpha-threshold: 0.5", "", ""), RenderPass::FS_Constant).find("ALPHA_TEST"),
		std::string::npos);
	qn_test::CommaLocale locale;
	if (!qn_test::CommaLocale::Active())
		GTEST_SKIP() << "no German locale can be made here (localedef and the locales data are needed)";
	EXPECT_NE(Defines(text, RenderPass::FS_Constant).find("#define ALPHA_TEST_THRESHOLD 0.498039\n"), std::string::npos);
}

TEST_F(SurfaceShaderTest, AssembledStagesWrapTheSurfaceCodeInTheTemplate) {
	auto surface = ParseSurface("variant { vertex { out { vec2 v_uv; } source %{ v_uv = vUV0; %} }"
								" pixel { global %{ float Half(float x) { return x * 0.5; } %} source %{ %opacity% = Half(1.0); %} } }");
	qn::Shader program;
	surface->CopyVariant(program, 0);
	ASSERT_TRUE(qn::SurfaceShader::AssembleSource(*program.variants[0], RenderPass::FS_PointLight, 0, 0, 0.f, false));
	const qn::ShaderVariant &variant = *program.variants[0];
	for (const auto &stage : variant.stages) {
		EXPECT_EQ(stage.source.find("%shader_code%"), std::string::npos);
		EXPECT_NE(stage.global.find("BuildSkinMatrix"), std::string::npos); // common.i in both stages
	}
	EXPECT_NE(variant.stages[0].source.find("v_uv = vUV0;"), std::string::npos);
	EXPECT_NE(variant.stages[1].source.find("%opacity% = Half(1.0);"), std::string::npos);
	const std::string &pixel_global = variant.stages[1].global;
	// The surface's own global comes before the light model, which comes before the template's.
	const size_t own = pixel_global.find("float Half");
	const size_t light_model = pixel_global.find("ComputeLightModel");
	ASSERT_NE(own, std::string::npos);
	ASSERT_NE(light_model, std::string::npos);
	EXPECT_LT(own, light_model);
	EXPECT_EQ(pixel_global.find("ComputeShadowPCF"), std::string::npos); // no shadow in this pass
	// The surface's varying stays, the template's are appended.
	std::set<std::string> names;
	for (const auto &v : variant.stage_variables)
		names.insert(v->name);
	for (const char *name : {"v_uv", "vDepth", "vViewPos", "vPixelPos", "vPixelNormal", "vSkinMatrix",
			 "vSkinNormalMatrix", "vProjPos", "vPrevProjPos", "vPixelPickingId", "vTerrainUV",
			 "vInstanceNormalMatrix", "vInstanceNormalViewMatrix"})
		EXPECT_EQ(names.count(name), 1u) << name;
}

TEST(SurfaceShaderToken, WholeTokensAndAssignments) {
	struct Case {
		const char *text;
		const char *token;
		bool assignment;
		bool found;
	};
	const Case cases[] = {
		{"%normal% = n;", "%normal%", true, true},
		{"%normal%=n;", "%normal%", true, true},
		{"%normal%\n\t = n;", "%normal%", true, true},
		{"x = %normal%;", "%normal%", true, false},
		{"x = %normal%;", "%normal%", false, true},
		{"x = %normal%.x; %normal% = y;", "%normal%", true, true},
		{"vPixelNormalized", "vPixelNormal", false, false},
		{"myvPixelNormal", "vPixelNormal", false, false},
		{"f(vPixelNormal)", "vPixelNormal", false, true},
		{"a*vPixelNormal+b", "vPixelNormal", false, true},
		{"//vPixelNormal", "vPixelNormal", false, true},
		{"[vPixelNormal]", "vPixelNormal", false, true},
		{"vPixelNormal.x", "vPixelNormal", false, false},
		{"%out.color0%", "%out.color%", true, false},
		{"", "%normal%", false, false},
		{"%position% += 1.0;", "%position%", true, false},
	};
	for (const Case &c : cases)
		EXPECT_EQ(qn::ShaderSourceHasToken(c.text, c.token, c.assignment), c.found)
			<< "'" << c.token << "' in '" << c.text << "' assignment " << c.assignment;
}

TEST(SurfaceShaderLists, BlendedSurfacesNeverCastShadows) {
	struct Case {
		uint16_t flags;
		int kind;
		uint8_t list;
	};
	const Case cases[] = {
		{qn::SurfaceBlendAlpha | qn::SurfaceCastShadow, 1, RenderPass::SequenceCount},
		{qn::SurfaceBlendAdditive | qn::SurfaceCastShadow, 1, RenderPass::SequenceCount},
		{0, 1, RenderPass::SequenceCount},
		{qn::SurfaceCastShadow, 1, RenderPass::Shadow},
		{qn::SurfaceBlendAlpha, 0, RenderPass::Transparent},
		{qn::SurfaceBlendAdditive | qn::SurfaceCastShadow, 2, RenderPass::Transparent},
		{qn::SurfaceCastShadow, 0, RenderPass::Opaque},
		{0, 7, RenderPass::Opaque},
	};
	for (const Case &c : cases) {
		qn::SurfaceShader shader;
		shader.surface_flags = c.flags;
		EXPECT_EQ(qn::SelectRenderPrimitiveList(shader, c.kind), c.list) << c.flags << " kind " << c.kind;
	}
}

// The render system's Free waits for this count: it must last until every program compiled, not
// only while the programs are being assembled.
TEST_F(SurfaceShaderTest, PendingCompilationsLastUntilEachProgramIsDone) {
	env.render_system.technique = qn::TechniqueDeferred;
	auto shader = Create(SurfaceText("", "", ""));
	std::vector<std::shared_ptr<qn::GpuShader>> built;
	for (const auto &program : shader->programs)
		if (program)
			built.push_back(program);
	ASSERT_EQ(built.size(), 10u);
	EXPECT_EQ(env.render_system.pending_compilations.load(), 10);
	for (size_t i = 0; i < built.size(); ++i) {
		EXPECT_FALSE(shader->IsDone()) << i;
		// A failed compile counts as done.
		if (i == 3)
			built[i]->SetFailed();
		else
			built[i]->SetReady();
		EXPECT_EQ(env.render_system.pending_compilations.load(), int(built.size() - i - 1));
	}
	EXPECT_TRUE(shader->IsReady());
}

TEST_F(SurfaceShaderTest, ProgramsDroppedUnfinishedReleaseTheirCount) {
	auto shader = Create(SurfaceText("", "", ""));
	EXPECT_EQ(env.render_system.pending_compilations.load(), 26);
	shader->Free();
	EXPECT_EQ(env.render_system.pending_compilations.load(), 0);
	EXPECT_FALSE(shader->IsDone());
	EXPECT_EQ(BuiltPasses(*shader), "|");
	EXPECT_FALSE(shader->variables);
	EXPECT_FALSE(shader->GetSource());
}

TEST_F(SurfaceShaderTest, TechniqueSwitchRebuildsForTheNewPasses) {
	auto shader = Create(SurfaceText("", "", ""));
	for (auto &program : shader->programs)
		if (program)
			program->SetReady();
	ASSERT_TRUE(shader->IsReady());
	ASSERT_FALSE(shader->programs[RenderPass::DS]);

	env.render_system.technique = qn::TechniqueDeferred;
	shader->RebuildPrograms(env.render_system);
	EXPECT_EQ(BuiltPasses(*shader), "0,1,11,12,13|0,1,11,12,13");
	EXPECT_FALSE(shader->IsDone());
	for (auto &program : shader->programs)
		if (program)
			program->SetReady();
	EXPECT_TRUE(shader->IsReady());
	EXPECT_EQ(env.render_system.pending_compilations.load(), 0);

	// A shader never created has nothing to rebuild.
	auto empty = std::make_shared<qn::SurfaceShader>("empty");
	empty->RebuildPrograms(env.render_system);
	EXPECT_EQ(BuiltPasses(*empty), "|");
}

TEST_F(SurfaceShaderTest, FailuresAndShutDown) {
	// No variant: failed, nothing built.
	auto none = Create("surface { blend: alpha }");
	EXPECT_TRUE(none->IsFailed());
	EXPECT_EQ(BuiltPasses(*none), "|");
	EXPECT_EQ(none->surface_flags & qn::SurfaceBlendAlpha, qn::SurfaceBlendAlpha);

	// A render system shutting down builds nothing; the shader stays pending.
	env.render_system.initialised = 0;
	auto late = Create(SurfaceText("", "", ""));
	EXPECT_FALSE(late->IsDone());
	EXPECT_EQ(BuiltPasses(*late), "|");
	EXPECT_EQ(env.render_system.pending_compilations.load(), 0);
}

// A program that finishes after its surface shader died does not reach it.
TEST_F(SurfaceShaderTest, ProgramFinishingAfterItsSurfaceDiedIsHarmless) {
	std::shared_ptr<qn::GpuShader> kept;
	{
		auto shader = Create(SurfaceText("", "", ""));
		kept = shader->programs[RenderPass::FS_Constant];
	}
	ASSERT_TRUE(kept);
	EXPECT_EQ(env.render_system.pending_compilations.load(), 1);
	kept->SetReady();
	EXPECT_EQ(env.render_system.pending_compilations.load(), 0);
}

} // namespace

namespace {

// Through the render system: a cached surface loaded under the forward technique has the
// deferred passes once the technique switches, and is ready again when they compiled.
TEST_F(SurfaceShaderTest, CachedSurfacesFollowTheRenderTechnique) {
	auto shader = env.render_system.LoadSurfaceShaderFromSource("cached.isl", SurfaceText("", "", ""));
	ASSERT_TRUE(shader);
	EXPECT_EQ(BuiltPasses(*shader), "0,2,3,4,5,6,7,8,9,10,11,12,13|0,2,3,4,5,6,7,8,9,10,11,12,13");
	env.render_system.SetRenderTechnique(qn::TechniqueDeferred, false);
	EXPECT_EQ(BuiltPasses(*shader), "0,1,11,12,13|0,1,11,12,13");
	for (auto &program : shader->programs)
		if (program)
			program->SetReady();
	EXPECT_TRUE(shader->IsReady());
	// Setting the same technique again keeps the programs.
	const auto ds = shader->programs[RenderPass::DS];
	env.render_system.SetRenderTechnique(qn::TechniqueDeferred, false);
	EXPECT_EQ(shader->programs[RenderPass::DS], ds);
}

} // namespace

namespace {

class SurfaceShaderThreads : public SurfaceShaderTest {};

// A (re)load stores the flags on a task worker while a frame on another thread pushes the
// surface's primitives: the push sees the old flags or the new ones, and under the thread
// sanitizer the two sides must not race.
TEST_F(SurfaceShaderThreads, FlagsStoredByALoadWhileAFramePushesAreReadWhole) {
	qn::SurfaceShader shader;
	constexpr uint16_t kOpaque = qn::SurfaceCastShadow | qn::SurfaceReceiveShadow;
	constexpr uint16_t kBlended = qn::SurfaceBlendAlpha | qn::SurfaceReceiveShadow;
	std::atomic<bool> done{false};
	std::thread loads([&] {
		for (int i = 0; i < 20000; ++i)
			shader.SetSurfaceFlags(i % 2 ? kBlended : kOpaque);
		done = true;
	});
	int other = 0;
	while (!done) {
		const uint8_t list = qn::SelectRenderPrimitiveList(shader, 0);
		const uint8_t shadow = qn::SelectRenderPrimitiveList(shader, 1);
		if (list != qn::RenderPass::Opaque && list != qn::RenderPass::Transparent)
			++other;
		if (shadow != qn::RenderPass::Shadow && shadow != qn::RenderPass::SequenceCount)
			++other;
	}
	loads.join();
	EXPECT_EQ(other, 0);
	EXPECT_EQ(shader.GetSurfaceFlags(), kBlended);
	EXPECT_EQ(qn::SelectRenderPrimitiveList(shader, 0), qn::RenderPass::Transparent);
}

// Programs finish on whichever thread compiled them; however their completions interleave, the
// surface becomes ready once, after the last, and its waiters run once.
TEST_F(SurfaceShaderThreads, ProgramsFinishingOnSeveralThreadsWakeWaitersOnce) {
	for (int round = 0; round < 20; ++round) {
		auto shader = Create(SurfaceText("", "", ""));
		std::vector<std::shared_ptr<qn::GpuShader>> built;
		for (const auto &program : shader->programs)
			if (program)
				built.push_back(program);
		ASSERT_EQ(built.size(), 26u);
		std::atomic<int> woken{0};
		shader->CallWhenDone([&woken] { ++woken; });
		std::vector<std::thread> threads;
		for (size_t t = 0; t < 4; ++t)
			threads.emplace_back([&built, t] {
				for (size_t i = t; i < built.size(); i += 4)
					built[i]->SetReady();
			});
		for (auto &thread : threads)
			thread.join();
		EXPECT_TRUE(shader->IsReady());
		EXPECT_EQ(woken.load(), 1);
		EXPECT_EQ(env.render_system.pending_compilations.load(), 0);
	}
}

} // namespace
