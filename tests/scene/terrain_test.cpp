// The terrain component: defaults, clamps, which setters reload and when, what a failed reload
// keeps, readiness and the loaded surface.

#include "scene/components/terrain.h"

#include "engine/render/render_system.h"
#include "engine/render/surface_shader.h"
#include "engine/renderer/texture.h"
#include "foundation/call_queue.h"
#include "reflection/type_registry.h"
#include "scene/components/heightmap.h"
#include "scene/components/terrain_renderable.h"
#include "reflection/serialization.h"
#include "tests/support/document_round_trip.h"
#include "tests/support/render_system_fixture.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/scene_types.h"
#include "tests/support/terrain_sources.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using qn::Vector3;

// Compares every component exactly, with no tolerance. That holds for the boxes expected here
// because halving the sizes used gives exact floats, such as 50 to 25.
bool same_box(const qn::MinMax &box, const Vector3 &min, const Vector3 &max) {
	return box.min.x == min.x && box.min.y == min.y && box.min.z == min.z && box.max.x == max.x &&
		box.max.y == max.y && box.max.z == max.z;
}

// A terrain over the recording back-end and a memory file system holding an 8 x 8 heightmap
// and a surface file.
class TerrainComponent : public ::testing::Test {
protected:
	// The members are built before this body runs, so the environment's file system is already
	// there for the two Put calls. The terrain exists by then too, but has no paths and so has not
	// tried to load anything.
	TerrainComponent() {
		renderer->Open();
		render_system.renderer = renderer;
		Put("@mem/height.raw", qn_test::RisingHeightmap(8));
		Put("@mem/ground.isl", "surface { }\n");
	}
	// Runs before any member is destroyed, so the render system is freed while its renderer and
	// the environment are still alive.
	~TerrainComponent() override { render_system.Free(); }

	// The ASSERT needs a function returning void, which is why the constructor goes through this
	// helper. A failed write leaves only Put; the caller carries on.
	void Put(const std::string &path, const std::string &bytes) {
		ASSERT_TRUE(env.files.DataToFile(path, bytes.data(), int32_t(bytes.size())));
	}
	// Both paths and the raw settings of the heightmap above.
	void Point(qn::Terrain &t) {
		// The paths go last so that on a fresh terrain the first load, started by the surface
		// path, already sees the right settings: 8 * 8 * 16 / 8 = 128 bytes, the size of the file.
		// If a surface path was set earlier, SetHeightmap already loads and SetSurfaceShader loads
		// again.
		t.SetHeightmapResolution(qn::IntVector2(8, 8));
		t.SetHeightmapBpp(16);
		t.SetHeightmap("@mem/height.raw");
		t.SetSurfaceShader("@mem/ground.isl");
	}
	// Dereferences the terrain, so it must not be used after a test resets it. Such a test keeps
	// its own pointer to the renderable.
	qn::TerrainRenderable &renderable() { return *terrain->GetTerrainRenderable(); }
	// Each successful reload builds a new pyramid: its address tells reloads apart.
	// The loaded state, held: a test keeps the one it compares with alive, so a later load can't
	// take its freed address and pass for it.
	std::shared_ptr<const qn::HeightPyramid> loaded() { return renderable().pyramid; }
	// Takes the lines logged since the last call, keeps those that start with the six characters
	// "warn: " and returns them without that prefix, in log order. Calling it and ignoring the
	// result discards what earlier steps logged.
	std::vector<std::string> warnings() {
		std::vector<std::string> out;
		for (const std::string &line : qn_test::LogCapture::get().take())
			if (line.rfind("warn: ", 0) == 0)
				out.push_back(line.substr(6));
		return out;
	}

	// Declared first and so destroyed last: the terrain, render system and renderer below all go
	// before the environment they were made in.
	qn_test::RendererEnvironment env;
	std::shared_ptr<qn_test::RenderSystemRenderer> renderer = std::make_shared<qn_test::RenderSystemRenderer>();
	qn::RenderSystem render_system;
	std::shared_ptr<qn::Terrain> terrain = std::make_shared<qn::Terrain>();
};

TEST_F(TerrainComponent, StartsUnloadedWithItsDefaults) {
	EXPECT_EQ(terrain->GetTypeName(), "Terrain");
	EXPECT_EQ(terrain->GetAspect(), "Terrain");
	EXPECT_EQ(terrain->GetHeightmap(), "");
	EXPECT_EQ(terrain->GetHeightmapResolution(), qn::IntVector2(1024, 1024));
	EXPECT_EQ(terrain->GetHeightmapBpp(), 16u);
	EXPECT_EQ(terrain->GetSize(), Vector3(1024.f, 128.f, 1024.f));
	EXPECT_EQ(terrain->GetSurfaceShader(), "");
	EXPECT_EQ(terrain->GetSubdivisionThreshold(), 16);
	EXPECT_EQ(terrain->GetMaxRecursion(), 24);
	EXPECT_EQ(terrain->GetMinPrecision(), 1.f);
	EXPECT_FALSE(terrain->GetWireframe());
	EXPECT_EQ(terrain->GetRenderable(), std::static_pointer_cast<qn::Renderable>(terrain->GetTerrainRenderable()));
	EXPECT_EQ(renderable().terrain, terrain.get());
	EXPECT_EQ(terrain->GetSharedPtr(), terrain);
	EXPECT_TRUE(terrain->IsReady()) << "no heightmap texture: nothing to wait for";
	EXPECT_FALSE(terrain->GetLoadedSurfaceShader());
}

// Recursion is held to 0..32, the subdivision threshold to at least 1 and the precision to at
// least 0.01. Values on or inside a limit, such as 32, 2 and 0.5, must come back unchanged, which
// a clamp that is off by one would break.
TEST_F(TerrainComponent, SettersClampWhatTheyStore) {
	struct Case {
		const char *what;
		std::function<void(qn::Terrain &)> set;
		std::function<bool(const qn::Terrain &)> holds;
	};
	const Case cases[] = {
		{"MaxRecursion 40", [](qn::Terrain &t) { t.SetMaxRecursion(40); },
			[](const qn::Terrain &t) { return t.GetMaxRecursion() == 32; }},
		{"MaxRecursion -3", [](qn::Terrain &t) { t.SetMaxRecursion(-3); },
			[](const qn::Terrain &t) { return t.GetMaxRecursion() == 0; }},
		{"MaxRecursion 32", [](qn::Terrain &t) { t.SetMaxRecursion(32); },
			[](const qn::Terrain &t) { return t.GetMaxRecursion() == 32; }},
		{"SubdivisionThreshold 0", [](qn::Terrain &t) { t.SetSubdivisionThreshold(0); },
			[](const qn::Terrain &t) { return t.GetSubdivisionThreshold() == 1; }},
		{"SubdivisionThreshold -7", [](qn::Terrain &t) { t.SetSubdivisionThreshold(-7); },
			[](const qn::Terrain &t) { return t.GetSubdivisionThreshold() == 1; }},
		{"SubdivisionThreshold 2", [](qn::Terrain &t) { t.SetSubdivisionThreshold(2); },
			[](const qn::Terrain &t) { return t.GetSubdivisionThreshold() == 2; }},
		{"MinPrecision 0", [](qn::Terrain &t) { t.SetMinPrecision(0.f); },
			[](const qn::Terrain &t) { return t.GetMinPrecision() == 0.01f; }},
		{"MinPrecision -1", [](qn::Terrain &t) { t.SetMinPrecision(-1.f); },
			[](const qn::Terrain &t) { return t.GetMinPrecision() == 0.01f; }},
		{"MinPrecision 0.5", [](qn::Terrain &t) { t.SetMinPrecision(0.5f); },
			[](const qn::Terrain &t) { return t.GetMinPrecision() == 0.5f; }},
		{"wireframe", [](qn::Terrain &t) { t.SetWireframe(true); }, [](const qn::Terrain &t) { return t.GetWireframe(); }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// A new terrain for each case, so no result can come from a value an earlier case stored.
		// It has no commit queue, so the setter has stored its value by the time it returns.
		qn::Terrain t;
		c.set(t);
		EXPECT_TRUE(c.holds(t));
	}
}

// Nothing loads before both paths are known; from then on exactly the five reloading setters
// reload, each with the values stored before it.
TEST_F(TerrainComponent, ReloadingSettersReloadOnceBothPathsAreSet) {
	// Stored before anything can load, so the first load must pick it up. The depth is left at its
	// default of 16, which fits the 128 bytes of the 8 x 8 file.
	terrain->SetSize(Vector3(100.f, 10.f, 50.f));
	terrain->SetHeightmapResolution(qn::IntVector2(8, 8));
	terrain->SetHeightmap("@mem/height.raw");
	EXPECT_FALSE(loaded()) << "no surface path yet";
	EXPECT_TRUE(same_box(renderable().GetWorldMinMax(), Vector3(0.f, 0.f, 0.f), Vector3(0.f, 0.f, 0.f)));

	terrain->SetSurfaceShader("@mem/ground.isl");
	ASSERT_TRUE(loaded());
	// The box is centred on x and z and rises from zero in y: a size of 100 x 10 x 50 gives
	// -50..50, 0..10 and -25..25.
	EXPECT_TRUE(same_box(renderable().bounds, Vector3(-50.f, 0.f, -25.f), Vector3(50.f, 10.f, 25.f)));
	// Asking for the whole unit square gives the lowest and highest raw samples, here the full
	// 16-bit range.
	EXPECT_EQ(renderable().pyramid->GetRange({0.f, 0.f}, {1.f, 1.f}), (qn::HeightPyramid::Cell{0, 65535}));

	struct Case {
		const char *what;
		std::function<void(qn::Terrain &)> set;
		bool reloads;
	};
	// The first four cases store the value already held, so a reload must not depend on a change.
	// The last four store new values, so their lack of a reload can't be put down to an unchanged
	// value. Size is the last case that reloads, which is why the box checked after the loop comes
	// from it.
	const Case cases[] = {
		{"Heightmap", [](qn::Terrain &t) { t.SetHeightmap("@mem/height.raw"); }, true},
		{"HeightmapResolution", [](qn::Terrain &t) { t.SetHeightmapResolution(qn::IntVector2(8, 8)); }, true},
		{"HeightmapBpp", [](qn::Terrain &t) { t.SetHeightmapBpp(16); }, true},
		{"SurfaceShader", [](qn::Terrain &t) { t.SetSurfaceShader("@mem/ground.isl"); }, true},
		{"Size", [](qn::Terrain &t) { t.SetSize(Vector3(1024.f, 128.f, 1024.f)); }, true},
		{"SubdivisionThreshold", [](qn::Terrain &t) { t.SetSubdivisionThreshold(4); }, false},
		{"MaxRecursion", [](qn::Terrain &t) { t.SetMaxRecursion(3); }, false},
		{"MinPrecision", [](qn::Terrain &t) { t.SetMinPrecision(2.f); }, false},
		{"Wireframe", [](qn::Terrain &t) { t.SetWireframe(true); }, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const auto before = loaded();
		c.set(*terrain);
		EXPECT_EQ(loaded() != before, c.reloads);
	}
	EXPECT_TRUE(same_box(renderable().bounds, Vector3(-512.f, 0.f, -512.f), Vector3(512.f, 128.f, 512.f)))
		<< "the size stored before the reload";
}

// With a commit queue the value and its reload land at the owner's commit, in push order.
TEST_F(TerrainComponent, QueuedSettersStoreAndReloadAtTheCommit) {
	// Loaded before the queue is attached, so these setters still act at once and give a state to
	// compare with.
	Point(*terrain);
	const auto first = loaded();
	ASSERT_TRUE(first);

	auto queue = std::make_shared<qn::call_queue_mt>();
	terrain->commit_queue = queue;
	// Two sizes around another setter: the later one must win, which shows that the calls run in
	// the order they were pushed. The 99 must end as 32, so the clamp applies to queued values
	// too.
	terrain->SetSize(Vector3(8.f, 4.f, 8.f));
	terrain->SetMaxRecursion(99);
	terrain->SetSize(Vector3(2.f, 1.f, 2.f));
	EXPECT_EQ(terrain->GetSize(), Vector3(1024.f, 128.f, 1024.f));
	EXPECT_EQ(terrain->GetMaxRecursion(), 24);
	EXPECT_EQ(loaded(), first) << "nothing reloads before the commit";

	queue->execute();
	EXPECT_EQ(terrain->GetSize(), Vector3(2.f, 1.f, 2.f));
	EXPECT_EQ(terrain->GetMaxRecursion(), 32);
	EXPECT_NE(loaded(), first);
	// Half of the last queued size, 2 x 1 x 2. The earlier 8 x 4 x 8 would have given -4..4.
	EXPECT_TRUE(same_box(renderable().bounds, Vector3(-1.f, 0.f, -1.f), Vector3(1.f, 1.f, 1.f)));

	// A terrain destroyed before the commit is skipped.
	terrain->SetHeightmap("@mem/other.raw");
	// The queued call must not keep the terrain alive. The weak pointer has to expire while the
	// call is still waiting, and running the queue afterwards must not touch the destroyed
	// terrain.
	std::weak_ptr<qn::Terrain> gone = terrain;
	terrain.reset();
	EXPECT_TRUE(gone.expired());
	queue->execute();
}

// A heightmap that cannot be read keeps the loaded state; the settings are still stored. Each
// step reloads with what the steps before it stored, and every reload fails.
TEST_F(TerrainComponent, FailedReloadsKeepWhatWasLoaded) {
	Point(*terrain);
	const auto good = loaded();
	ASSERT_TRUE(good);
	const std::shared_ptr<qn::Texture> texture = renderable().heightmap_texture;
	ASSERT_TRUE(texture);
	// The lengths are chosen to pass the size check, so that a later check is the one that fails:
	// 70000 * 1 * 8 / 8 = 70000 bytes here and 4 * 4 * 24 / 8 = 48 bytes in the next file.
	Put("@mem/wide.raw", std::string(70000, '\0'));
	Put("@mem/bpp24.raw", std::string(48, '\0'));
	// Drops whatever the successful load logged, so the first step sees only its own warnings.
	warnings();

	struct Step {
		const char *what;
		std::function<void(qn::Terrain &)> set;
		std::string warning; // the last one logged; empty: none about the heightmap
	};
	// The order matters, since settings carry over. In the first step -8 * -8 * 16 / 8 is 128,
	// equal to the file size, so the negative sides have to be refused by their sign and not by
	// the product. In the second, 64 * 24 / 8 = 192 no longer matches 128.
	const Step steps[] = {
		{"negative sides", [](qn::Terrain &t) { t.SetHeightmapResolution(qn::IntVector2(-8, -8)); },
			"Invalid terrain heightmap size: width(-8) * height(-8) * bpp(16) / 8 != size(128)"},
		{"another depth", [](qn::Terrain &t) { t.SetHeightmapBpp(24); },
			"Invalid terrain heightmap size: width(-8) * height(-8) * bpp(24) / 8 != size(128)"},
		{"a side past 16 bits",
			[](qn::Terrain &t) {
				// Each of these three setters reloads and fails. The first two still have the -8
				// sides; only the last passes the size check and reaches the allocation, with a
				// side above 65535. That is why only the last warning is compared.
				t.SetHeightmap("@mem/wide.raw");
				t.SetHeightmapBpp(8);
				t.SetHeightmapResolution(qn::IntVector2(70000, 1));
			},
			"Failed to allocate terrain heightmap"},
		{"a missing file", [](qn::Terrain &t) { t.SetHeightmap("@mem/missing.raw"); }, ""},
		{"a depth without format",
			[](qn::Terrain &t) {
				// The missing file is still selected during the first two setters, so those
				// reloads fail on reading. The last one finds 48 bytes that match the settings,
				// which leaves the depth itself as the reason to refuse.
				t.SetHeightmapResolution(qn::IntVector2(4, 4));
				t.SetHeightmapBpp(24);
				t.SetHeightmap("@mem/bpp24.raw");
			},
			"Invalid terrain heightmap bpp (24)"},
	};
	for (const Step &step : steps) {
		SCOPED_TRACE(step.what);
		step.set(*terrain);
		const std::vector<std::string> logged = warnings();
		// Other warnings may be logged for the missing file, but none may mention the heightmap,
		// as its size was never checked.
		if (step.warning.empty()) {
			for (const std::string &line : logged)
				EXPECT_EQ(line.find("heightmap"), std::string::npos) << line;
		} else {
			ASSERT_FALSE(logged.empty());
			EXPECT_EQ(logged.back(), step.warning);
		}
		EXPECT_EQ(loaded(), good) << "the old pyramid stays";
		EXPECT_EQ(renderable().heightmap_texture, texture) << "and the old texture";
		EXPECT_TRUE(same_box(renderable().bounds, Vector3(-512.f, 0.f, -512.f), Vector3(512.f, 128.f, 512.f)));
	}
	// The settings of the last step remain although no load accepted them, so the getters can
	// describe a heightmap other than the one still drawn.
	EXPECT_EQ(terrain->GetHeightmap(), "@mem/bpp24.raw");
	EXPECT_EQ(terrain->GetHeightmapResolution(), qn::IntVector2(4, 4));
	EXPECT_EQ(terrain->GetHeightmapBpp(), 24u);
}

TEST_F(TerrainComponent, ReadyFollowsTheHeightmapTexture) {
	Point(*terrain);
	ASSERT_TRUE(renderable().heightmap_texture);
	EXPECT_TRUE(renderable().heightmap_texture->IsReady()) << "no workers: the upload ran at once";
	EXPECT_TRUE(terrain->IsReady());

	// Put straight into the renderable in place of the loaded texture, so the test can move it
	// through its states by hand. A new texture starts out pending.
	auto texture = renderer->NewTexture("heightmap");
	renderable().heightmap_texture = texture;
	EXPECT_FALSE(terrain->IsReady()) << "pending";
	texture->SetFailed();
	EXPECT_TRUE(terrain->IsReady()) << "failed: nothing more to wait for";
	texture->SetNotReady();
	texture->SetReady();
	EXPECT_TRUE(terrain->IsReady());
}

TEST_F(TerrainComponent, LoadedSurfaceIsTheRenderablesFromTheLastReload) {
	terrain->SetSurfaceShader("@mem/ground.isl");
	EXPECT_FALSE(terrain->GetLoadedSurfaceShader()) << "no heightmap: no reload";
	// The surface path is already known, so setting the heightmap path inside Point is enough to
	// load; its surface setter then loads once more.
	Point(*terrain);
	const std::shared_ptr<qn::SurfaceShader> surface = terrain->GetLoadedSurfaceShader();
	ASSERT_TRUE(surface);
	EXPECT_EQ(surface, renderable().surface_shader);

	// Unlike a heightmap that can't be read, a missing surface does not leave the previous one in
	// place.
	terrain->SetSurfaceShader("@mem/missing.isl");
	EXPECT_FALSE(terrain->GetLoadedSurfaceShader()) << "a missing surface file replaces it with none";
}

// Neither path set: never loads, a zero box, nothing pushed for any list kind.
TEST_F(TerrainComponent, WithoutPathsNothingIsPushed) {
	// Size and depth are both reloading setters, yet with no paths they only store. The box stays
	// zero instead of taking the 10 x 10 x 10 size.
	terrain->SetSize(Vector3(10.f, 10.f, 10.f));
	terrain->SetHeightmapBpp(8);
	EXPECT_TRUE(same_box(renderable().GetWorldMinMax(), Vector3(0.f, 0.f, 0.f), Vector3(0.f, 0.f, 0.f)));
	qn::RenderPrimitiveLists lists;
	const qn::FrustumPlanes planes;
	for (int kind : {0, 1}) {
		renderable().GetRenderPrimitives(planes, qn::Matrix4::Identity, planes, qn::Matrix4::Identity, lists, kind);
		for (const auto &custom : lists.custom)
			EXPECT_TRUE(custom.empty());
	}
}

// A terrain read from a document gets its properties one by one in registration order: it
// reloads for each reloading property read once both paths are known (the surface path, then
// the size), and ends up loaded.
TEST_F(TerrainComponent, ADocumentReloadsForEachSettingReadAfterBothPaths) {
	qn::TypeRegistry scene_types;
	qn_test::RegisterSceneTypes(scene_types);
	// The registry is swapped only for this test. It is declared after the registry it points to,
	// so the global is restored before that registry is destroyed.
	const qn_test::ScopedGlobal types_swap(qn::g_type_registry, &scene_types);
	qn::Type *type = scene_types.FindType("Terrain");
	ASSERT_TRUE(type);
	Point(*terrain);
	terrain->SetSize(Vector3(64.f, 8.f, 32.f));

	for (const qn_test::Form &form : qn_test::kDocumentForms) {
		SCOPED_TRACE(form.name);
		auto writer = qn_test::make_writer(form.format);
		ASSERT_TRUE(qn::Serialize(*writer, terrain.get(), type));
		auto reader = qn_test::reopen(form.format, *writer);
		ASSERT_TRUE(reader);
		// Forgets the textures made so far, so the count below covers only the terrain being read.
		renderer->ClearCalls();
		qn::Terrain read;
		ASSERT_TRUE(qn::Deserialize(*reader, &read, type));
		// One texture for each reload. The first uses the default size, as the size is read after
		// the surface path; the second uses the stored 64 x 8 x 32, which the box below confirms.
		EXPECT_EQ(renderer->GetCallNames({"NewTexture"}),
			(std::vector<std::string>{"NewTexture heightmap", "NewTexture heightmap"}));
		ASSERT_TRUE(read.GetTerrainRenderable()->pyramid);
		EXPECT_TRUE(same_box(read.GetTerrainRenderable()->bounds, Vector3(-32.f, 0.f, -16.f), Vector3(32.f, 8.f, 16.f)));
		EXPECT_TRUE(read.GetLoadedSurfaceShader());
	}
}

// The renderable may outlive its terrain (a container or a frame still holds it): it is
// unlinked and draws nothing.
TEST_F(TerrainComponent, ARenderableOutlivingItsTerrainIsUnlinked) {
	Point(*terrain);
	std::shared_ptr<qn::TerrainRenderable> kept = terrain->GetTerrainRenderable();
	terrain.reset();
	EXPECT_EQ(kept->terrain, nullptr);
	// With its terrain gone the renderable has no settings to read, so a late load must return
	// without doing anything.
	kept->LoadHeightmap();
	qn::RenderPrimitiveLists lists;
	const qn::FrustumPlanes planes;
	kept->GetRenderPrimitives(planes, qn::Matrix4::Identity, planes, qn::Matrix4::Identity, lists, 0);
	for (const auto &custom : lists.custom)
		EXPECT_TRUE(custom.empty());
}

// Reflected writes (documents, the value editor) go through the setters and their clamps.
TEST(TerrainReflection, WritesGoThroughTheSetters) {
	// Declared before the terrain so that the types are registered when it is made and outlive it.
	qn_test::ScopedSceneTypes types;
	qn::Terrain terrain;
	ASSERT_TRUE(terrain.type);
	// The type of the value comes from the argument and its address is handed on, so each call has
	// to pass the property's own type: 0.f and not 0 for MinPrecision. A failed ASSERT leaves only
	// the lambda.
	auto set = [&](const char *name, const auto &value) {
		qn::TypeField *field = terrain.type->FindField(name);
		ASSERT_TRUE(field) << name;
		field->Set(&terrain, &value);
	};
	set("MaxRecursion", 40);
	set("SubdivisionThreshold", 0);
	set("MinPrecision", 0.f);
	set("HeightmapResolution", qn::IntVector2(-1024, -1024));
	EXPECT_EQ(terrain.GetMaxRecursion(), 32);
	EXPECT_EQ(terrain.GetSubdivisionThreshold(), 1);
	EXPECT_EQ(terrain.GetMinPrecision(), 0.01f);
	EXPECT_EQ(terrain.GetHeightmapResolution(), qn::IntVector2(-1024, -1024)) << "stored as given; the reader refuses it";
}

} // namespace
