/*
 * Checks how the render system's caches share, refill and drop materials, geometries and surface
 * shaders, and how values and matrices are written into a surface's programs. A typical test
 * writes documents into the "@mem/" folder, starts loads and calls env.wait() so that the jobs
 * finish before it reads the states of the resources. The captured log is the second witness: a
 * failing job leaves an error line, so counting lines tells how many jobs ran. Taking the log also
 * empties it, so each count covers just the steps since the previous take. The last test mounts
 * the real core archive and switches techniques to see which programs a cached surface holds.
 */
#include "core/core_archive.h"
#include "engine/assets/geometry.h"
#include "engine/render/render_geometry.h"
#include "engine/render/surface_shader_values.h"
#include "engine/renderer/gpu_shader.h"
#include "engine/renderer/texture.h"
#include "tests/engine/render_cache_fixture.h"

#include <gtest/gtest.h>

using namespace qn_test;

namespace {

// Text that the material and geometry loaders both reject. A job that reads it ends in one known
// error line, which makes the jobs countable.
const char *kBadDocument = "this is no document";

// Hands over the lines captured so far and starts afresh, so a later count does not include
// earlier failures.
std::vector<std::string> taken_log() { return LogCapture::get().take(); }

} // namespace

// --- loads and the caches ---

TEST(RenderCaches, CachedLoadsShareOneObjectAndOneJobUncachedLoadsEachRunTheirOwn) {
	RenderCacheEnvironment e;
	e.write("@mem/bad.mat", kBadDocument);
	e.write("@mem/bad.geo", kBadDocument);
	const std::string material_failure = "error: Failed to load core material '@mem/bad.mat'";
	const std::string geometry_failure = "error: Failed to load core geometry '@mem/bad.geo'";

	// Both requests come before the wait, so the second may meet a load that is still running. It
	// has to join that load and not start another.
	auto m1 = e.rs().LoadMaterial("@mem/bad.mat", true);
	auto m2 = e.rs().LoadMaterial("@mem/bad.mat", true);
	auto g1 = e.rs().LoadGeometry("@mem/bad.geo", true);
	auto g2 = e.rs().LoadGeometry("@mem/bad.geo", true);
	e.env.wait();
	std::vector<std::string> lines = taken_log();
	ASSERT_TRUE(m1 && g1);
	EXPECT_EQ(m1, m2);
	EXPECT_EQ(g1, g2);
	EXPECT_EQ(e.count_lines(lines, material_failure), 1u); // one job each
	EXPECT_EQ(e.count_lines(lines, geometry_failure), 1u);
	// A failed resource stays cached failed and is not retried.
	EXPECT_TRUE(m1->IsFailed());
	EXPECT_TRUE(g1->IsFailed());
	// Asking again for a failed material must return the same object at once. Had it started a new
	// job, its error line would turn up in the next log taken and raise the material count there
	// from 2 to 3.
	EXPECT_EQ(e.rs().LoadMaterial("@mem/bad.mat", true), m1);
	EXPECT_EQ(e.rs().GetRenderMaterial("@mem/bad.mat"), m1);
	EXPECT_EQ(e.rs().GetRenderGeometry("@mem/bad.geo"), g1);

	// Uncached loads skip the lookup even though a cached object of that name exists, so each
	// reads the file and fails by itself.
	auto u1 = e.rs().LoadMaterial("@mem/bad.mat", false);
	auto u2 = e.rs().LoadMaterial("@mem/bad.mat", false);
	auto v1 = e.rs().LoadGeometry("@mem/bad.geo", false);
	auto v2 = e.rs().LoadGeometry("@mem/bad.geo", false);
	e.env.wait();
	lines = taken_log();
	EXPECT_NE(u1, u2);
	EXPECT_NE(u1, m1);
	EXPECT_NE(v1, v2);
	EXPECT_EQ(e.count_lines(lines, material_failure), 2u);
	EXPECT_EQ(e.count_lines(lines, geometry_failure), 2u);
	// Uncached objects: the material keeps its name, the geometry gets none; the caches hold
	// only the cached loads.
	EXPECT_EQ(u1->name, "@mem/bad.mat");
	EXPECT_EQ(v1->name, "");
	EXPECT_EQ(e.rs().render_materials.Size(), 1u);
	EXPECT_EQ(e.rs().render_geometries.Size(), 1u);
}

TEST(RenderCaches, FromStringLoadsAreCachedByNameAndSayWhichNameFailed) {
	RenderCacheEnvironment e;
	// There is no file behind these loads; the given name is the cache key and is also what the
	// error lines quote.
	auto a = e.rs().LoadMaterialFromString("inline", kBadDocument, qn::DocumentFormatJSON, true);
	auto b = e.rs().LoadMaterialFromString("inline", kBadDocument, qn::DocumentFormatJSON, true);
	auto g = e.rs().LoadGeometryFromString("shape", kBadDocument, qn::DocumentFormatJSON, true);
	auto s = e.rs().LoadSurfaceShaderFromSource("broken", "surface { ", true);
	e.env.wait();
	const std::vector<std::string> lines = taken_log();
	EXPECT_EQ(a, b);
	// Two requests for "inline" leave one line, so the second was served from the cache.
	EXPECT_EQ(e.count_lines(lines, "error: Failed to load core material 'inline'"), 1u);
	EXPECT_EQ(e.count_lines(lines, "error: Failed to load core geometry 'shape' from string"), 1u);
	EXPECT_EQ(e.count_lines(lines, "error: Failed to load surface shader 'broken'"), 1u);
	EXPECT_TRUE(a->IsFailed());
	EXPECT_TRUE(g->IsFailed());
	EXPECT_TRUE(s->IsFailed());
	// Has... answers whether an entry exists, not whether it is usable: the failed surface still
	// counts.
	EXPECT_TRUE(e.rs().HasSurfaceShader("broken"));
	EXPECT_TRUE(e.rs().HasRenderGeometry("shape"));
	// Each kind of resource has a cache of its own, so a material's name is unknown among the
	// geometries.
	EXPECT_FALSE(e.rs().HasRenderGeometry("inline"));
}

TEST(RenderCaches, MissingFilesAndEmptyAssetsGiveNothingAndLeaveTheCachesAlone) {
	RenderCacheEnvironment e;
	// No wait is needed here: a missing file is settled within the call, which returns null and
	// starts nothing that could fail later.
	EXPECT_FALSE(e.rs().LoadGeometry("@mem/none.geo"));
	EXPECT_FALSE(e.rs().LoadMaterial("@mem/none.mat"));
	EXPECT_FALSE(e.rs().LoadSurfaceShader("@mem/none.isl"));
	EXPECT_FALSE(e.rs().CreateRenderGeometry(nullptr));
	EXPECT_FALSE(e.rs().CreateRenderMaterial(nullptr));
	// The file system says what it could not open; the caches add no error of their own.
	for (const std::string &line : taken_log())
		EXPECT_NE(line.rfind("error:", 0), 0u) << line;

	// An empty file does exist, but it is treated like a missing one: null result, an error line
	// and no cache entry.
	e.write("@mem/empty.isl", "");
	EXPECT_FALSE(e.rs().LoadSurfaceShader("@mem/empty.isl"));
	EXPECT_TRUE(contains(taken_log(), "error: Surface shader file not found '@mem/empty.isl'"));

	EXPECT_EQ(e.rs().render_geometries.Size(), 0u);
	EXPECT_EQ(e.rs().render_materials.Size(), 0u);
	EXPECT_EQ(e.rs().surface_shaders.Size(), 0u);
}

TEST(RenderCaches, PurgeRemovesOnlyWhatNobodyElseHolds) {
	RenderCacheEnvironment e;
	e.write("@mem/bad.mat", kBadDocument);
	e.write("@mem/bad.geo", kBadDocument);
	auto material = e.rs().LoadMaterial("@mem/bad.mat");
	auto geometry = e.rs().LoadGeometry("@mem/bad.geo");
	auto surface = e.surface("@mem/s.isl", {});
	// A load job still running holds its resource as well. Without the wait the later counts would
	// depend on timing.
	e.env.wait();

	// The three local pointers are second holders, so nothing may go yet.
	EXPECT_EQ(e.rs().PurgeCaches(), 0u);
	EXPECT_TRUE(e.rs().HasRenderMaterial("@mem/bad.mat"));

	material.reset();
	geometry.reset();
	surface.reset();
	// One material, one geometry and one surface, now held by their caches alone, make 3. The next
	// purge finds nothing left.
	EXPECT_EQ(e.rs().PurgeCaches(), 3u);
	EXPECT_EQ(e.rs().PurgeCaches(), 0u);
	EXPECT_FALSE(e.rs().HasRenderMaterial("@mem/bad.mat"));
	EXPECT_FALSE(e.rs().HasRenderGeometry("@mem/bad.geo"));
	EXPECT_FALSE(e.rs().HasSurfaceShader("@mem/s.isl"));
}

TEST(RenderCaches, PurgeKeepsTheOrderOfWhatStays) {
	qn::ResourceCache<qn::GpuResource> cache;
	std::vector<std::shared_ptr<qn::GpuResource>> held;
	for (const char *name : {"a", "b", "c", "d", "e"}) {
		bool from_cache = false;
		auto r = cache.GetOrCreate(name, [](const std::string &n) { return std::make_shared<qn::GpuResource>(n); },
			from_cache);
		EXPECT_FALSE(from_cache);
		// The local pointer ends with each round, so "a", "c" and "e" are left to the cache alone,
		// while "b" and "d" have a second holder.
		if (std::string(name) == "b" || std::string(name) == "d")
			held.push_back(r);
	}
	EXPECT_EQ(cache.Purge(), 3u);
	std::vector<std::string> names;
	for (const auto &r : cache.Snapshot())
		names.push_back(r->name);
	EXPECT_EQ(names, (std::vector<std::string>{"b", "d"}));
	bool from_cache = false;
	// Before the purge "d" was fourth, now it is second, and the lookup by name must follow it
	// there. The null factory shows that a hit does not need one.
	EXPECT_EQ(cache.GetOrCreate("d", nullptr, from_cache), held[1]);
	EXPECT_TRUE(from_cache);
}

TEST(RenderCaches, ReloadOfAnUnknownNameDoesNothing) {
	RenderCacheEnvironment e;
	e.write("@mem/bad.mat", kBadDocument);
	auto material = e.rs().LoadMaterial("@mem/bad.mat");
	e.env.wait();
	// Throws away the error line of the first load, so a line found after the reload could come
	// only from the reload.
	taken_log();
	e.rs().ReloadResource("@mem/other.mat");
	e.env.wait();
	EXPECT_TRUE(taken_log().empty());
	EXPECT_TRUE(material->IsFailed());
	EXPECT_EQ(e.rs().render_materials.Size(), 1u);
}

TEST(RenderCaches, ReloadOfAMaterialReadsItsDocumentAgain) {
	RenderCacheEnvironment e;
	// The surface declares a default of 1 and the document says 2, so reading 2 shows that the
	// document's value wins.
	e.surface("@mem/s.isl", {{"gain", qn::ShaderType::float_, 1.f}});
	e.material_file("@mem/m.mat", "@mem/s.isl", {{"gain", 2.f}});
	auto material = e.rs().LoadMaterial("@mem/m.mat");
	e.env.wait();
	ASSERT_TRUE(material->IsReady());
	ASSERT_TRUE(material->GetValue("gain"));
	EXPECT_EQ(material->GetValue("gain")->data[0].f, 2.f);

	e.material_file("@mem/m.mat", "@mem/s.isl", {{"gain", 5.f}});
	e.rs().ReloadResource("@mem/m.mat");
	e.env.wait();
	EXPECT_EQ(e.rs().GetRenderMaterial("@mem/m.mat"), material); // same object, filled again
	ASSERT_TRUE(material->IsReady());
	EXPECT_EQ(material->GetValue("gain")->data[0].f, 5.f);

	// A document gone bad on reload leaves the material failed, not half-filled.
	e.write("@mem/m.mat", kBadDocument);
	// Values and surface from the earlier good load must go as well, or the failed material would
	// still carry the gain of 5.
	e.rs().ReloadResource("@mem/m.mat");
	e.env.wait();
	EXPECT_TRUE(material->IsFailed());
	EXPECT_TRUE(material->values.empty());
	EXPECT_FALSE(material->surface_shader);
}

TEST(RenderCaches, ReloadOfAGeometryUploadsItsDocumentAgainIntoTheSameObject) {
	RenderCacheEnvironment e;
	// Quads over slots 0 .. slots - 1, one display list per slot.
	const auto save = [&](uint32_t slots) {
		qn::Geometry g;
		g.AllocateVertex(4);
		// The low bit of v gives x and the high bit y, so vertices 0 to 3 are (0,0), (1,0), (0,1)
		// and (1,1). Walking round the square therefore takes the order 0, 1, 3, 2 used for the
		// bindings below.
		for (uint32_t v = 0; v < 4; ++v)
			g.SetVertex(v, qn::Vector3(float(v & 1), float(v >> 1), 0.f));
		g.AllocatePolygon(slots);
		for (uint32_t p = 0; p < slots; ++p)
			g.SetPolygon(p, 4, uint8_t(p));
		ASSERT_TRUE(g.AllocatePolygonBinding());
		for (uint32_t p = 0; p < slots; ++p)
			g.SetPolygonBinding(p, {0, 1, 3, 2});
		g.AllocateMaterial(slots);
		ASSERT_TRUE(qn::SaveGeometryToFile("@mem/q.geo", g, qn::DocumentFormatUnknown, nullptr));
	};
	save(1);
	auto geometry = e.rs().LoadGeometry("@mem/q.geo");
	e.env.wait();
	ASSERT_TRUE(geometry->IsReady());
	EXPECT_EQ(geometry->display_lists.size(), 1u);

	save(2);
	e.rs().ReloadResource("@mem/q.geo");
	e.env.wait();
	EXPECT_EQ(e.rs().GetRenderGeometry("@mem/q.geo"), geometry);
	EXPECT_TRUE(geometry->IsReady());
	// The reload replaces the old list: one before and two now, where appending would give three.
	EXPECT_EQ(geometry->display_lists.size(), 2u);
	EXPECT_EQ(geometry->materials.size(), 2u);
}

TEST(RenderCaches, ClearAndFreeEmptyEveryCache) {
	RenderCacheEnvironment e;
	e.write("@mem/bad.mat", kBadDocument);
	auto material = e.rs().LoadMaterial("@mem/bad.mat");
	e.surface("@mem/s.isl", {});
	e.env.wait();
	// Unlike a purge, clearing drops entries that others still hold: the material goes from the
	// cache although the test keeps a pointer to it.
	e.rs().ClearCaches();
	EXPECT_EQ(e.rs().render_materials.Size(), 0u);
	EXPECT_EQ(e.rs().surface_shaders.Size(), 0u);
	EXPECT_TRUE(material); // holders keep their object

	// Fills the cache again, so that Free has an entry to remove.
	e.surface("@mem/s.isl", {});
	e.rs().Free();
	EXPECT_EQ(e.rs().surface_shaders.Size(), 0u);
}

// --- surface values ---

namespace {

// A program as a compiler leaves it: the table of its variables and one value each.
std::shared_ptr<qn::GpuShader> compiled_program(RenderCacheEnvironment &e, const std::vector<SurfaceInput> &inputs) {
	auto program = e.program("p");
	auto table = std::make_shared<qn::ShaderVariableTable>();
	for (const SurfaceInput &in : inputs) {
		auto input = std::make_unique<qn::ShaderInput>();
		input->name = in.name;
		input->type = in.type;
		table->inputs.push_back(std::move(input));
	}
	// One value per declared input, all starting at zero. The tests below rely on that zero to
	// tell an untouched value from a written one.
	program->SetCompiledValues(table, std::vector<qn::ShaderValue>(inputs.size()));
	return program;
}

} // namespace

TEST(SurfaceShaderValues, EveryProgramWithTheVariableTakesItOthersAreLeftAlone) {
	RenderCacheEnvironment e;
	qn::SurfaceShader surface("s");
	auto with = compiled_program(e, {{"other"}, {"tint", qn::ShaderType::vec4}});
	auto instanced = compiled_program(e, {{"tint", qn::ShaderType::vec4}});
	auto without = compiled_program(e, {{"other"}});
	surface.programs[qn::RenderPass::FS_Constant] = with;
	// Entries from PassCount on belong to the instanced programs of the same passes, and they must
	// take the value too.
	surface.programs[qn::RenderPass::PassCount + qn::RenderPass::Picking] = instanced;
	surface.programs[qn::RenderPass::Depth] = without;

	qn::SetSurfaceShaderValue(surface, "tint", qn::Vector4(1.f, 2.f, 3.f, 4.f));
	for (const auto &p : {with, instanced}) {
		const qn::ShaderValue *v = p->FindValue("tint");
		ASSERT_TRUE(v);
		EXPECT_EQ(v->data[0].f, 1.f);
		EXPECT_EQ(v->data[3].f, 4.f);
	}
	EXPECT_EQ(without->FindValue("other")->data[0].i, 0);
	EXPECT_FALSE(without->FindValue("tint"));

	// A name no program has changes nothing.
	qn::SetSurfaceShaderValue(surface, "missing", 7);
	EXPECT_EQ(with->FindValue("other")->data[0].i, 0);

	// "other" is declared as a float, yet the integers are stored as they are: nothing is
	// converted to the declared type, and the words read back as 5, 6 and 7.
	qn::SetSurfaceShaderValue(surface, "other", std::array<int32_t, 3>{5, 6, 7});
	EXPECT_EQ(with->FindValue("other")->data[2].i, 7);
	EXPECT_EQ(without->FindValue("other")->data[0].i, 5);
	qn::SetSurfaceShaderValue(surface, "other", std::array<uint32_t, 2>{8u, 9u});
	EXPECT_EQ(uint32_t(without->FindValue("other")->data[1].i), 9u);

	auto texture = std::make_shared<RecordingTexture>("t.png");
	qn::SetSurfaceShaderValue(surface, "tint", std::shared_ptr<qn::Texture>(texture));
	EXPECT_EQ(with->FindValue("tint")->texture, texture);
	EXPECT_EQ(with->FindValue("tint")->data[0].f, 1.f); // the numbers stay
}

TEST(SurfaceShaderValues, MatricesAreStoredAsTheRendererSendsThemColumnAfterColumn) {
	RenderCacheEnvironment e;
	qn::SurfaceShader surface("s");
	auto program = compiled_program(e, {{"m3", qn::ShaderType::mat3}, {"m4", qn::ShaderType::mat4},
		{"m44", qn::ShaderType::mat4}});
	surface.programs[0] = program;

	qn::Matrix3 m3;
	qn::Matrix4 m4;
	qn::Matrix44 m44;
	// Each cell holds ten times its row plus its column, so row 2, column 1 is 21 and a transposed
	// copy would show 12 in its place.
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 3; ++c)
			m3.m[r][c] = float(10 * r + c);
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 4; ++c)
			m4.m[r][c] = float(10 * r + c);
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			m44.m[r][c] = float(10 * r + c);
	qn::SetSurfaceShaderValue(surface, "m3", m3);
	qn::SetSurfaceShaderValue(surface, "m4", m4);
	qn::SetSurfaceShaderValue(surface, "m44", m44);

	const float *v3 = &program->FindValue("m3")->data[0].f;
	const float *v4 = &program->FindValue("m4")->data[0].f;
	const float *v44 = &program->FindValue("m44")->data[0].f;
	// A 3x3 matrix is packed without padding, three floats to a column: row 1 of column 2 lies at
	// 2 * 3 + 1 = 7 and holds 12.
	for (int c = 0; c < 3; ++c)
		for (int r = 0; r < 3; ++r)
			EXPECT_EQ(v3[c * 3 + r], float(10 * r + c)) << r << "," << c;
	// The 3x4 matrix takes four floats per column. The row it lacks is filled with 0, 0, 0, 1, so
	// index 15 is 1 and indices 3, 7 and 11 are 0.
	for (int c = 0; c < 4; ++c) {
		for (int r = 0; r < 3; ++r)
			EXPECT_EQ(v4[c * 4 + r], float(10 * r + c)) << r << "," << c;
		EXPECT_EQ(v4[c * 4 + 3], c == 3 ? 1.f : 0.f) << c; // the 3x4 matrix completed
	}
	// A full 4x4 matrix keeps its own last row: index 3 holds 30 here, where the completed 3x4
	// matrix has 0.
	for (int c = 0; c < 4; ++c)
		for (int r = 0; r < 4; ++r)
			EXPECT_EQ(v44[c * 4 + r], float(10 * r + c)) << r << "," << c;
}

// --- technique switch ---

TEST(RenderCaches, CachedSurfacesGetTheProgramsOfANewTechnique) {
	// False leaves "@core/" free for the real archive, from which the surface's programs are
	// built.
	RenderCacheEnvironment e(false);
	qn::RegisterShaderTypes(e.env.types); // the pass template's stage variables are typed
	ASSERT_TRUE(qn::MountCoreResources());
	e.rs().initialised = 1;
	// The recording back-end compiles nothing: its programs are finished here.
	const auto finish = [](qn::SurfaceShader &surface) {
		// Slots without a program are null and are passed over, as are programs already done.
		for (auto &program : surface.programs)
			if (program && !program->IsDone())
				program->SetReady();
	};
	const std::string text =
		"surface { }\nvariant {\n vertex { source %{\n%} }\n pixel { source %{\n%diffuse% = vec3(1.0, 0.0, 0.0);\n%} }\n}\n";
	auto surface = e.rs().LoadSurfaceShaderFromSource("red.isl", text);
	e.env.wait();
	// The programs exist once the load job has run, so they can be finished only after the wait.
	finish(*surface);
	ASSERT_TRUE(surface->IsReady());
	const auto constant = surface->GetProgram(qn::RenderPass::FS_Constant, false);
	ASSERT_TRUE(constant);
	EXPECT_FALSE(surface->GetProgram(qn::RenderPass::DS, false));

	// Same technique (a new resolution): the programs stay.
	e.rs().SetInternalResolution(qn::IntVector2(64, 64));
	// The same pointer, not just some program: a rebuild would have put a new object in the slot.
	EXPECT_EQ(surface->GetProgram(qn::RenderPass::FS_Constant, false), constant);

	e.rs().SetRenderTechnique(qn::TechniqueDeferred, false);
	// There is no wait after the switch, so the new programs must be in their slots when the call
	// returns. The second argument picks the plain or the instanced one.
	EXPECT_TRUE(surface->GetProgram(qn::RenderPass::DS, false));
	EXPECT_TRUE(surface->GetProgram(qn::RenderPass::DS, true));
	EXPECT_FALSE(surface->GetProgram(qn::RenderPass::FS_Constant, false)); // an opaque surface
	// Programs built for the new technique start unfinished, so they need finishing before the
	// surface is checked for readiness.
	finish(*surface);
	EXPECT_TRUE(surface->IsReady());

	e.rs().SetRenderTechnique(qn::TechniqueForward, false);
	EXPECT_TRUE(surface->GetProgram(qn::RenderPass::FS_Constant, false));
	EXPECT_FALSE(surface->GetProgram(qn::RenderPass::DS, false));
	finish(*surface);
	// Finishing the programs of each round must also bring the count of open compilations back to
	// zero.
	EXPECT_EQ(e.rs().pending_compilations.load(), 0);
}
