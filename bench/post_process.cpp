// The CPU cost of a post-process chain on a 1280 x 720 frame: bloom ("hi", all ten levels),
// ambient obscurance (Quality 2) and sharpen applied by the render system through the GL back-end
// with its GL table pointed at empty functions (BM_PostProcessChain_Quenor). Beside it, the GL
// calls of the same 23 full-screen passes and the obscurance's geometry pass written by hand, every
// uniform location looked up once before the loop (BM_PostProcessChain_HandGL). Then each of the
// seven effects drawn for real by llvmpipe on a 640 x 360 frame (BM_PostProcess_Llvmpipe).
//
// The frame's primitive lists are empty: the obscurance and motion-blur geometry passes clear
// their targets and draw nothing, so the figures are those of the effects' own passes.

#include "bench/quiet_render_system.h"
#include "scene/components/bloom_post_process.h"
#include "scene/components/chromatic_dispersion_post_process.h"
#include "scene/components/hsl_post_process.h"
#include "scene/components/motion_blur_post_process.h"
#include "scene/components/radial_blur_post_process.h"
#include "scene/components/sao_post_process.h"
#include "scene/components/sharpen_post_process.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Effects = std::vector<std::shared_ptr<qn::Component>>;

struct Chain : qn_bench::QuietRenderSystem {
	Chain() {
		if (!StartRenderSystem())
			return;
		backend->SetDefaultRenderStates();
		ready = true;
	}

	// The frame targets at `width` x `height`, the viewport covering them.
	void Resize(int32_t width, int32_t height) {
		render_system->SetInternalResolution(qn::IntVector2(width, height));
		render_system->SetRenderTechnique(qn::TechniqueForward, false);
		backend->SetViewport(qn::Rect(0.f, 0.f, float(width), float(height)));
		qn::Matrix44 projection = qn::ComputePerspectiveProjectionMatrix(0.1f, 100.f,
			qn::FovToZoomFactor(1.0471976f), qn::Vector2(float(height) / float(width), 1.f));
		render_system->SetView(qn::Matrix4(), projection, 0);
	}

	// Applies until every effect has its shaders and textures (they load on the first frames).
	bool Warm(const Effects &effects) {
		for (int frame = 0; frame < 8; ++frame) {
			size_t drawn = 0;
			for (const auto &effect : effects)
				drawn += static_cast<qn::PostProcessComponent &>(*effect).Apply(*render_system,
					render_system->primitive_lists, render_system->post_process_target, render_system->t_compose[0],
					render_system->t_compose[1]);
			backend->gl.Finish();
			if (drawn == effects.size())
				return true;
		}
		return false;
	}

	bool ready = false;
};

Chain &GetChain() {
	static Chain *chain = new Chain; // kept: the context lives until the program ends
	return *chain;
}

Effects MakeChain() {
	auto bloom = std::make_shared<qn::BloomPostProcess>();
	bloom->SetQuality(2);
	auto sao = std::make_shared<qn::SAOPostProcess>();
	sao->SetQuality(2);
	auto sharpen = std::make_shared<qn::SharpenPostProcess>();
	return {bloom, sao, sharpen};
}

void BM_PostProcessChain_Quenor(benchmark::State &state) {
	Chain &chain = GetChain();
	if (!chain.ready)
		return state.SkipWithError("no OpenGL context or no core resources");
	chain.Resize(1280, 720);
	const Effects effects = MakeChain();
	if (!chain.Warm(effects))
		return state.SkipWithError("an effect does not draw");
	qn_bench::EmptyTableScope empty(*chain.backend);
	for (auto _ : state) {
		chain.render_system->ApplyPostProcesses(effects);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations());
}

// What the same chain sends when written by hand: per pass the framebuffer's colour attachment,
// the viewport where it changes, the program, its uniforms at locations found once, its
// textures, the quad's corners and the draw. The obscurance's geometry pass binds its two
// attachments, switches depth on and clears.
void BM_PostProcessChain_HandGL(benchmark::State &state) {
	Chain &chain = GetChain();
	if (!chain.ready)
		return state.SkipWithError("no OpenGL context or no core resources");
	struct Uniform {
		GLint location;
		int kind; // 0 float, 1 vec2, 2 int, 3 texture
		float x, y;
		GLuint texture;
	};
	struct Pass {
		GLuint output;
		int width, height;
		GLuint program;
		std::vector<Uniform> uniforms;
	};
	std::vector<Pass> passes;
	GLint next_location = 0;
	const auto f = [&](float v) { return Uniform{next_location++, 0, v, 0.f, 0}; };
	const auto v2 = [&](float x, float y) { return Uniform{next_location++, 1, x, y, 0}; };
	const auto i = [&](int v) { return Uniform{next_location++, 2, float(v), 0.f, 0}; };
	const auto t = [&](GLuint texture) { return Uniform{next_location++, 3, 0.f, 0.f, texture}; };
	const GLuint source = 1, destination = 2;
	// Bloom "hi": ten levels, threshold into level 1, down to 9, up to 1, combine.
	const int levels = int(std::floor(std::log2(1280.f)));
	passes.push_back({100 + 1, 640, 360, 11, {f(1.f), f(0.5f), t(source)}});
	for (int level = 2; level < levels; ++level)
		passes.push_back({GLuint(100 + level), 1280 >> level, 720 >> level, 12, {t(GLuint(100 + level - 1))}});
	GLuint previous = GLuint(100 + levels - 1);
	for (int level = levels - 2; level >= 1; --level) {
		passes.push_back({GLuint(200 + level), 1280 >> level, 720 >> level, 13, {f(1.f), t(previous), t(GLuint(100 + level))}});
		previous = GLuint(200 + level);
	}
	passes.push_back({destination, 1280, 720, 14, {f(1.f), f(1.f), t(previous), t(source)}});
	// Obscurance at full size: obscurance, two blurs, combine (back into the first texture).
	passes.push_back({301, 1280, 720, 21, {t(300), f(0.012f), f(6.f), f(360.f), i(11), v2(1.f / 1280.f, 1.f / 720.f)}});
	passes.push_back({302, 1280, 720, 22, {t(301), f(11.f), v2(1.f / 1280.f, 0.f)}});
	passes.push_back({301, 1280, 720, 22, {t(302), f(11.f), v2(0.f, 1.f / 720.f)}});
	passes.push_back({source, 1280, 720, 23, {f(0.5f), t(301), t(destination)}});
	// Sharpen.
	passes.push_back({destination, 1280, 720, 31, {f(0.5f), t(source)}});

	qn_bench::EmptyTableScope empty(*chain.backend);
	const qn::GlFunctions &gl = chain.backend->gl;
	const float inverse_resolution[4] = {1.f / 1280.f, 1.f / 720.f, 0.f, 0.f};
	float quad[20];
	for (auto _ : state) {
		int viewport_width = 1280, viewport_height = 720;
		for (size_t p = 0; p < passes.size(); ++p) {
			const Pass &pass = passes[p];
			if (p == passes.size() - 5) {
				// The obscurance's normal and depth pass: both attachments, depth on, cleared.
				gl.BindFramebuffer(GL_FRAMEBUFFER, 1);
				gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 300, 0);
				gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 303, 0);
				gl.Enable(GL_DEPTH_TEST);
				gl.DepthMask(GL_TRUE);
				gl.ClearColor(0.f, 0.f, 0.f, 100.f);
				gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
				gl.Disable(GL_DEPTH_TEST);
				gl.DepthMask(GL_FALSE);
				gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
			}
			gl.BindFramebuffer(GL_FRAMEBUFFER, 1);
			gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pass.output, 0);
			if (pass.width != viewport_width || pass.height != viewport_height) {
				gl.Viewport(0, 0, pass.width, pass.height);
				viewport_width = pass.width;
				viewport_height = pass.height;
			}
			gl.UseProgram(pass.program);
			gl.Uniform4fv(0, 1, inverse_resolution);
			GLint unit = 0;
			for (const Uniform &u : pass.uniforms) {
				switch (u.kind) {
				case 0: gl.Uniform1f(u.location, u.x); break;
				case 1: {
					const float pair[2] = {u.x, u.y};
					gl.Uniform2fv(u.location, 1, pair);
					break;
				}
				case 2: gl.Uniform1i(u.location, GLint(u.x)); break;
				default:
					gl.ActiveTexture(GLenum(GL_TEXTURE0 + unit));
					gl.BindTexture(GL_TEXTURE_2D, u.texture);
					gl.Uniform1i(u.location, unit++);
					break;
				}
			}
			// The quad's corners: clip-space position at the far plane and UV.
			const float corners[4][2] = {{0.f, 0.f}, {1.f, 0.f}, {1.f, 1.f}, {0.f, 1.f}};
			for (int c = 0; c < 4; ++c) {
				quad[c * 5 + 0] = corners[c][0] * 2.f - 1.f;
				quad[c * 5 + 1] = corners[c][1] * 2.f - 1.f;
				quad[c * 5 + 2] = 1.f;
				quad[c * 5 + 3] = corners[c][0];
				quad[c * 5 + 4] = corners[c][1];
			}
			gl.BindBuffer(GL_ARRAY_BUFFER, 5);
			gl.BufferSubData(GL_ARRAY_BUFFER, 0, sizeof(quad), quad);
			gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 6);
			gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
			gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void *>(12));
			gl.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
		}
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations());
	state.counters["passes"] = double(passes.size());
}

// One effect drawn for real at 640 x 360, waited for.
void BM_PostProcess_Llvmpipe(benchmark::State &state) {
	Chain &chain = GetChain();
	if (!chain.ready)
		return state.SkipWithError("no OpenGL context or no core resources");
	chain.Resize(640, 360);
	const struct {
		const char *name;
		std::function<std::shared_ptr<qn::Component>()> make;
	} effects[] = {
		{"bloom hi", [] { return std::make_shared<qn::BloomPostProcess>(); }},
		{"motion blur", [] { return std::make_shared<qn::MotionBlurPostProcess>(); }},
		{"obscurance", [] { return std::make_shared<qn::SAOPostProcess>(); }},
		{"chromatic dispersion", [] { return std::make_shared<qn::ChromaticDispersionPostProcess>(); }},
		{"HSL", [] { return std::make_shared<qn::HSLPostProcess>(); }},
		{"radial blur", [] { return std::make_shared<qn::RadialBlurPostProcess>(); }},
		{"sharpen", [] { return std::make_shared<qn::SharpenPostProcess>(); }},
	};
	const auto &entry = effects[state.range(0)];
	const Effects one{entry.make()};
	if (!chain.Warm(one))
		return state.SkipWithError("the effect does not draw");
	for (auto _ : state) {
		chain.render_system->ApplyPostProcesses(one);
		chain.backend->gl.Finish();
	}
	state.SetLabel(entry.name);
}

BENCHMARK(BM_PostProcessChain_Quenor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PostProcessChain_HandGL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PostProcess_Llvmpipe)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
