// Loading a 100,000-triangle geometry (positions, per-corner normals, one UV channel, bindings)
// from its binary document beside reading the file's bytes, and from its JSON document beside
// parsing and walking the same text with RapidJSON; and the derived tables of that mesh in
// triangles per microsecond.

#include "engine/assets/asset_files.h"
#include "engine/assets/geometry_reflection.h"
#include "files/file_system.h"
#include "files/std_file_driver.h"
#include "foundation/log.h"
#include "reflection/basic_types.h"
#include "reflection/detail/rapidjson.h"
#include "reflection/math_types.h"
#include "tests/support/asset_types.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kGrid = 225; // 224 x 224 quads, two triangles each: 100,352 triangles

// Builds a wavy height field from formulas alone, so each run gets the same mesh. The order of
// calls matters: AllocatePolygonBinding takes no count, so the polygons must have their three
// corners set first, and the normals and UVs are sized from the binding count that follows from
// it.
qn::Geometry MakeMesh() {
	qn::Geometry g;
	g.AllocateVertex(kGrid * kGrid);
	for (uint32_t y = 0; y < kGrid; ++y)
		for (uint32_t x = 0; x < kGrid; ++x)
			g.SetVertex(y * kGrid + x, qn::Vector3(static_cast<float>(x) * 0.1f, std::sin(static_cast<float>(x + y) * 0.05f),
										   static_cast<float>(y) * 0.1f));
	// A grid of 225 x 225 vertices has one quad fewer than vertices along each side: 224 * 224 =
	// 50,176 quads, hence 100,352 polygons.
	const uint32_t quads = (kGrid - 1) * (kGrid - 1);
	g.AllocatePolygon(quads * 2);
	for (uint32_t p = 0; p < quads * 2; ++p)
		g.SetPolygon(p, 3, 0);
	g.AllocatePolygonBinding();
	uint32_t p = 0;
	for (uint32_t y = 0; y + 1 < kGrid; ++y)
		for (uint32_t x = 0; x + 1 < kGrid; ++x) {
			// The quad's corners, a and b in row y, c and d in the row after. For x = y = 0 they
			// are 0, 1, 225 and 226, giving triangles (0, 225, 1) and (1, 225, 226). Both share
			// the diagonal b-c and wind the same way, facing +y like the normals below.
			const uint32_t a = y * kGrid + x, b = a + 1, c = a + kGrid, d = c + 1;
			const uint32_t first[] = {a, c, b}, second[] = {b, c, d};
			g.SetPolygonBinding(p++, 3, first);
			g.SetPolygonBinding(p++, 3, second);
		}
	// There is one slot for each polygon corner, not for each vertex: 100,352 * 3 = 301,056.
	// Corners that meet at a vertex each store their own normal and UV, found back through
	// PrimitiveBinding.
	const uint32_t slots = g.GetBindingCount();
	g.AllocateVertexNormal(slots);
	g.AllocateUVChannels(1, slots);
	for (uint32_t s = 0; s < slots; ++s) {
		const qn::Vector3 v = g.Vertex[g.PrimitiveBinding[s]];
		// The tilt depends only on the vertex's height, so all corners of one vertex agree. The y
		// component of 1 keeps the length above zero before normalizing.
		g.VertexNormal[s] = qn::Vector3(0.1f * v.y, 1.0f, 0.0f).Normalized();
		g.uv[0][s] = qn::Vector2(v.x, v.z);
	}
	g.materials = {"materials/ground.mat"};
	return g;
}

// Points the process-wide registry and file system at its own members, so it has to outlive every
// load. The constructor sets those pointers and registers the types before it mounts the folder
// and saves the two documents; the process id in the folder name keeps concurrent runs apart.
struct Environment {
	Environment() {
		qn::set_log_level(0);
		qn::g_type_registry = &registry;
		qn::g_file_system = &files;
		qn_test::RegisterAssetTypes(registry);
		folder = std::filesystem::temp_directory_path() / ("quenor_bench_assets_" + std::to_string(::getpid()));
		std::filesystem::create_directories(folder);
		files.Mount(std::make_shared<qn::StdFileDriver>(folder.string()));
		mesh = MakeMesh();
		qn::SaveGeometryToFile("mesh.bin", mesh, qn::DocumentFormatBinary, nullptr);
		qn::SaveGeometryToFile("mesh.json", mesh, qn::DocumentFormatJSON, nullptr);
	}
	~Environment() { std::filesystem::remove_all(folder); }
	// The real path on disk, for the readers that use stdio. The engine's loads take the bare
	// name, which is relative to the mounted folder.
	std::string Path(const char *name) const { return (folder / name).string(); }

	qn::TypeRegistry registry;
	qn::FileSystem files;
	std::filesystem::path folder;
	qn::Geometry mesh;
};

// Built on first use. Each benchmark calls this before its loop, so making the mesh and writing
// the files is never timed.
Environment &environment() {
	static Environment instance;
	return instance;
}

// The file's bytes; with `terminate`, followed by a NUL (in-situ parsing needs one) whose room is
// part of the same allocation, so that the text is never moved to make room for it.
std::vector<char> ReadBytes(const std::string &path, bool terminate = false) {
	std::vector<char> bytes;
	if (FILE *file = std::fopen(path.c_str(), "rb")) {
		std::fseek(file, 0, SEEK_END);
		const size_t size = static_cast<size_t>(std::ftell(file));
		bytes.resize(terminate ? size + 1 : size);
		std::fseek(file, 0, SEEK_SET);
		// A short read empties the result, which is also what a file that cannot be opened gives,
		// so callers have one failure to test for.
		if (std::fread(bytes.data(), 1, size, file) != size)
			bytes.clear();
		else if (terminate)
			bytes[size] = '\0';
		std::fclose(file);
	}
	return bytes;
}

// Shared by the binary and JSON runs: the format is passed as unknown, so only the name differs
// between them. The geometry is local to the iteration, so its allocation and destruction are part
// of the measured time.
void LoadEngine(benchmark::State &state, const char *name) {
	Environment &env = environment();
	for (auto _ : state) {
		qn::Geometry g;
		if (!qn::LoadGeometryFromFile(name, &g, qn::DocumentFormatUnknown, nullptr) ||
			g.polygons.size() != env.mesh.polygons.size())
			state.SkipWithError("load failed");
		benchmark::DoNotOptimize(g.Vertex.data());
	}
	state.counters["bytes"] = static_cast<double>(ReadBytes(env.Path(name)).size());
}

void BM_LoadGeometryBinary_Quenor(benchmark::State &state) { LoadEngine(state, "mesh.bin"); }

void BM_LoadGeometryBinary_RawRead(benchmark::State &state) {
	const std::string path = environment().Path("mesh.bin");
	for (auto _ : state) {
		// The vector is allocated afresh in each iteration, as the geometry is in the engine's
		// load.
		std::vector<char> bytes = ReadBytes(path);
		benchmark::DoNotOptimize(bytes.data());
	}
}

void BM_LoadGeometryJson_Quenor(benchmark::State &state) { LoadEngine(state, "mesh.json"); }

// Every number of the document added up, walking objects member by member.
double Walk(const rapidjson::Value &value, uint32_t depth) {
	// Strings add their length, so their values are visited too. An object at depth 64 adds 0
	// instead of being entered, which bounds the recursion.
	double sum = 0;
	if (value.IsObject() && depth < 64) {
		for (auto m = value.MemberBegin(); m != value.MemberEnd(); ++m)
			sum += Walk(m->value, depth + 1);
	} else if (value.IsNumber()) {
		sum += value.GetDouble();
	} else if (value.IsString()) {
		sum += value.GetStringLength();
	}
	return sum;
}

void BM_LoadGeometryJson_RapidJson(benchmark::State &state) {
	const std::string path = environment().Path("mesh.json");
	for (auto _ : state) {
		// In-situ parsing overwrites the text and leaves the document's strings pointing into it.
		// The file is therefore read again for each parse, and the buffer is declared before the
		// document so that it is destroyed after it.
		std::vector<char> bytes = ReadBytes(path, true);
		if (bytes.empty())
			state.SkipWithError("read failed");
		rapidjson::Document doc;
		doc.ParseInsitu(bytes.data());
		if (doc.HasParseError())
			state.SkipWithError("parse failed");
		benchmark::DoNotOptimize(Walk(doc, 0));
	}
}

void BM_GeometryTables(benchmark::State &state) {
	const qn::Geometry &g = environment().mesh;
	for (auto _ : state) {
		// The tables build on each other: the neighbour table needs vtp, and the merge mask needs
		// both polygon_index and vtp. All four are timed together.
		const std::vector<uint32_t> polygon_index = g.ComputePolygonIndex();
		const std::vector<qn::VertexToPolygon> vtp = g.ComputeVertexToPolygon();
		const std::vector<qn::VertexToVertex> vtv = g.ComputeVertexToVertex(vtp);
		std::vector<uint8_t> mask;
		g.ComputeVertexMergeMask(mask, polygon_index, vtp, -1);
		benchmark::DoNotOptimize(mask.data());
		benchmark::DoNotOptimize(vtv.data());
	}
	// kIsRate divides by the elapsed seconds, and the 1e6 turns that into microseconds. At 2 ms an
	// iteration, 100,352 * 500 / 1e6 gives about 50.
	state.counters["triangles_per_us"] = benchmark::Counter(
		static_cast<double>(g.polygons.size()) * static_cast<double>(state.iterations()) / 1e6,
		benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_LoadGeometryBinary_Quenor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGeometryBinary_RawRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGeometryJson_Quenor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGeometryJson_RapidJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeometryTables)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
