// The cost of the simple graphic drawer on the way to GL: 100,000 lines queued in runs of four
// colours and two blend modes, then drawn and cleared, through the GL back-end with its GL
// table pointed at empty functions (BM_SimpleLines_Quenor), beside the same lines handed to the
// render system's immediate DrawLines directly in runs of 32,767 (BM_SimpleLines_Direct); the
// same for 30,000 textured quads against DrawTriangles in runs of 10,922
// (BM_SimpleQuads_Quenor, BM_SimpleQuads_Direct). The quad rows count quads per millisecond;
// every row reports the lines or quads the render system drew per iteration.

#include "bench/quiet_render_system.h"
#include "engine/render/simple_graphic_engine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kSize = 64;
constexpr int kRuns = 8; // four colours, each under two blend modes
constexpr unsigned kLinesPerDraw = 32767;
constexpr unsigned kQuadsPerDraw = 10922;

const qn::Color kColours[4] = {{1.f, 0.f, 0.f, 1.f}, {0.f, 1.f, 0.f, 1.f}, {0.f, 0.f, 1.f, 1.f}, {1.f, 1.f, 0.f, 1.f}};

struct Drawer : qn_bench::QuietRenderSystem {
	Drawer() {
		if (!StartRenderSystem(qn::IntVector2(kSize, kSize)))
			return;
		backend->SetViewport(qn::Rect(0.f, 0.f, float(kSize), float(kSize)));
		const std::vector<uint8_t> white(4 * 4 * 4, 255);
		texture = backend->NewTexture("bench_quad");
		ready = backend->CreateTexture(*texture, white.data(), uint32_t(white.size()), 4, 4, qn::TextureRGBA8,
			qn::TextureNoAA, qn::TextureIsShaderResource, false);
		// One full run drawn with the real GL first: the render system's immediate buffers are made
		// at the size the rows need, as after an application's first frame. Under the empty table
		// no buffer can be created and every draw would stop before writing a vertex.
		const std::vector<qn::Vector3> positions(size_t(kLinesPerDraw) * 2, qn::Vector3(0.f, 0.f, 0.5f));
		const std::vector<qn::Color> colours(positions.size(), kColours[0]);
		render_system->DrawLines(kLinesPerDraw, positions.data(), colours.data(), nullptr, nullptr, nullptr, 0);
		ready = ready && render_system->stats.lines_drawn == kLinesPerDraw;
	}

	// Line i of n: a short segment somewhere in the view, in the colour of its run.
	static qn::Vector3 Start(int i) { return qn::Vector3(float(i % 64) / 32.f - 1.f, float(i % 48) / 24.f - 1.f, 0.5f); }
	static qn::Vector3 End(int i) { return Start(i) + qn::Vector3(0.05f, 0.03f, 0.f); }

	std::shared_ptr<qn::Texture> texture;
	bool ready = false;
};

Drawer &GetDrawer() {
	static Drawer *drawer = new Drawer; // kept: the context lives until the program ends
	return *drawer;
}

// Lines per second, and the lines the render system reports drawn per iteration: a row whose
// draws fell through before reaching the back-end shows fewer than it queued.
void CountLinesDrawn(benchmark::State &state, uint32_t drawn) {
	state.SetItemsProcessed(state.iterations() * state.range(0));
	if (state.iterations() > 0)
		state.counters["lines_drawn"] = double(drawn) / double(state.iterations());
}

void BM_SimpleLines_Quenor(benchmark::State &state) {
	Drawer &d = GetDrawer();
	if (!d.ready)
		return state.SkipWithError("no OpenGL context");
	const int n = int(state.range(0));
	const int run = n / kRuns;
	qn_bench::EmptyTableScope empty(*d.backend);
	qn::SimpleGraphicEngine engine;
	const uint32_t drawn_before = d.render_system->stats.lines_drawn;
	for (auto _ : state) {
		for (int r = 0; r < kRuns; ++r) {
			engine.SetBlendMode(r / 4);
			const qn::Color &colour = kColours[r % 4];
			for (int i = r * run; i < (r + 1) * run; ++i)
				engine.Line(Drawer::Start(i), Drawer::End(i), colour, colour);
		}
		engine.Draw(*d.render_system);
		engine.Clear();
		benchmark::ClobberMemory();
	}
	CountLinesDrawn(state, d.render_system->stats.lines_drawn - drawn_before);
}

void BM_SimpleLines_Direct(benchmark::State &state) {
	Drawer &d = GetDrawer();
	if (!d.ready)
		return state.SkipWithError("no OpenGL context");
	const int n = int(state.range(0));
	const int run = n / kRuns;
	qn_bench::EmptyTableScope empty(*d.backend);
	std::vector<qn::Vector3> positions;
	std::vector<qn::Color> colours;
	const uint32_t drawn_before = d.render_system->stats.lines_drawn;
	for (auto _ : state) {
		// The same lines written out by the caller, then drawn in runs of what 16-bit indices reach.
		positions.clear();
		colours.clear();
		for (int r = 0; r < kRuns; ++r)
			for (int i = r * run; i < (r + 1) * run; ++i) {
				positions.push_back(Drawer::Start(i));
				positions.push_back(Drawer::End(i));
				colours.push_back(kColours[r % 4]);
				colours.push_back(kColours[r % 4]);
			}
		const unsigned lines = unsigned(positions.size() / 2);
		for (unsigned first = 0; first < lines; first += kLinesPerDraw)
			d.render_system->DrawLines(std::min(kLinesPerDraw, lines - first), &positions[size_t(first) * 2],
				&colours[size_t(first) * 2], nullptr, nullptr, nullptr, 0);
		benchmark::ClobberMemory();
	}
	CountLinesDrawn(state, d.render_system->stats.lines_drawn - drawn_before);
}

// Quad q of n: a small square somewhere in the view.
void QuadCorners(int q, qn::Vector3 (&corners)[4]) {
	const qn::Vector3 o(float(q % 64) / 32.f - 1.f, float(q % 48) / 24.f - 1.f, 0.5f);
	corners[0] = o;
	corners[1] = o + qn::Vector3(0.f, 0.04f, 0.f);
	corners[2] = o + qn::Vector3(0.04f, 0.04f, 0.f);
	corners[3] = o + qn::Vector3(0.04f, 0.f, 0.f);
}

// Quads per millisecond, and the quads the render system reports drawn per iteration (two
// triangles each).
void SetQuadsPerMillisecond(benchmark::State &state, uint32_t triangles_drawn) {
	state.SetItemsProcessed(state.iterations() * state.range(0));
	state.counters["quads_per_ms"] =
		benchmark::Counter(double(state.iterations() * state.range(0)) / 1000.0, benchmark::Counter::kIsRate);
	if (state.iterations() > 0)
		state.counters["quads_drawn"] = double(triangles_drawn) / 2.0 / double(state.iterations());
}

void BM_SimpleQuads_Quenor(benchmark::State &state) {
	Drawer &d = GetDrawer();
	if (!d.ready)
		return state.SkipWithError("no OpenGL context");
	const int n = int(state.range(0));
	qn_bench::EmptyTableScope empty(*d.backend);
	qn::SimpleGraphicEngine engine;
	const qn::Color white(1.f, 1.f, 1.f, 1.f);
	qn::Vector3 c[4];
	const uint32_t drawn_before = d.render_system->stats.triangles_drawn;
	for (auto _ : state) {
		for (int q = 0; q < n; ++q) {
			QuadCorners(q, c);
			engine.Quad(c[0], c[1], c[2], c[3], qn::Vector4(0.f, 0.f, 1.f, 1.f), d.texture, white, white, white, white);
		}
		engine.Draw(*d.render_system);
		engine.Clear();
		benchmark::ClobberMemory();
	}
	SetQuadsPerMillisecond(state, d.render_system->stats.triangles_drawn - drawn_before);
}

void BM_SimpleQuads_Direct(benchmark::State &state) {
	Drawer &d = GetDrawer();
	if (!d.ready)
		return state.SkipWithError("no OpenGL context");
	const int n = int(state.range(0));
	qn_bench::EmptyTableScope empty(*d.backend);
	const qn::Color white(1.f, 1.f, 1.f, 1.f);
	std::vector<qn::Vector3> positions;
	std::vector<qn::Vector2> uvs;
	std::vector<qn::Color> colours;
	std::vector<uint16_t> indices;
	qn::Vector3 c[4];
	const uint32_t drawn_before = d.render_system->stats.triangles_drawn;
	for (auto _ : state) {
		for (int first = 0; first < n; first += int(kQuadsPerDraw)) {
			const int count = std::min(int(kQuadsPerDraw), n - first);
			positions.clear();
			uvs.clear();
			colours.clear();
			indices.clear();
			for (int q = first; q < first + count; ++q) {
				QuadCorners(q, c);
				const auto base = uint16_t(positions.size());
				positions.insert(positions.end(), {c[0], c[1], c[2], c[3]});
				uvs.insert(uvs.end(), {qn::Vector2(0.f, 1.f), qn::Vector2(0.f, 0.f), qn::Vector2(1.f, 0.f), qn::Vector2(1.f, 1.f)});
				colours.insert(colours.end(), {white, white, white, white});
				indices.insert(indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2),
					uint16_t(base + 3)});
			}
			d.render_system->DrawTriangles(unsigned(indices.size() / 3), positions.data(), colours.data(), uvs.data(),
				d.texture.get(), indices.data(), unsigned(positions.size()));
		}
		benchmark::ClobberMemory();
	}
	SetQuadsPerMillisecond(state, d.render_system->stats.triangles_drawn - drawn_before);
}

BENCHMARK(BM_SimpleLines_Quenor)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimpleLines_Direct)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimpleQuads_Quenor)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimpleQuads_Direct)->Arg(30000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
