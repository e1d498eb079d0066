// Cutting geometry assets into display lists: the vertex layout and its values, vertex sharing,
// the split limits of a list, bone palettes, and refusing geometries the upload cannot follow.

#include "engine/assets/asset_files.h"
#include "engine/assets/geometry.h"
#include "engine/assets/geometry_reflection.h"
#include "engine/render/geometry_upload.h"
#include "engine/render/render_geometry.h"
#include "reflection/basic_types.h"
#include "reflection/math_types.h"
#include "tests/support/render_system_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace qn_test;
using qn::Geometry;
using qn::RenderGeometry;
using qn::Vector2;
using qn::Vector3;

namespace {

// Polygons given by their corner lists over `vertices` positions (vertex v at (v, v / 2, -v)).
Geometry Mesh(const std::vector<std::vector<uint32_t>> &corners, uint32_t vertices,
	const std::vector<uint8_t> &slots = {}, uint32_t materials = 1) {
	Geometry g;
	g.name = "mesh.geo";
	g.AllocateVertex(vertices);
	for (uint32_t v = 0; v < vertices; ++v)
		g.SetVertex(v, Vector3(float(v), float(v) / 2.f, -float(v)));
	g.AllocatePolygon(uint32_t(corners.size()));
	for (uint32_t p = 0; p < corners.size(); ++p)
		g.SetPolygon(p, uint8_t(corners[p].size()), slots.empty() ? 0 : slots[p]);
	EXPECT_TRUE(g.AllocatePolygonBinding());
	for (uint32_t p = 0; p < corners.size(); ++p)
		g.SetPolygonBinding(p, corners[p]);
	g.AllocateMaterial(materials);
	return g;
}

qn::Matrix4 At(float x) { return qn::Matrix4::TranslationMatrix(Vector3(x, 0, 0)); }

// `count` separate triangles of slot 0.
Geometry Triangles(uint32_t count) {
	std::vector<std::vector<uint32_t>> corners(count);
	for (uint32_t t = 0; t < count; ++t)
		corners[t] = {3 * t, 3 * t + 1, 3 * t + 2};
	return Mesh(corners, 3 * count);
}

// Gives every binding slot the normal (0, 0, 1) and every slot of channel 0 a UV.
void AddNormalsAndUVs(Geometry &g) {
	const uint32_t slots = g.GetBindingCount();
	g.AllocateVertexNormal(slots);
	for (uint32_t s = 0; s < slots; ++s)
		g.SetVertexNormal(s, Vector3(0, 0, 1));
	g.AllocateUVChannels(1, slots);
	for (uint32_t s = 0; s < slots; ++s)
		g.uv[0][s] = Vector2(float(s) / 8.f, 1.f - float(s) / 8.f);
}

class GeometryUpload : public testing::Test {
protected:
	// The display lists `g` uploads into a fresh render geometry.
	std::vector<qn::DisplayList> Build(const Geometry &g) {
		RenderGeometry target(g.name);
		qn::BuildGeometryDisplayLists(env.render_system, g, target);
		return target.display_lists;
	}
	static const std::vector<uint8_t> &Bytes(const std::shared_ptr<qn::GpuBuffer> &buffer) {
		return static_cast<const RecordingBuffer &>(*buffer).data;
	}
	static std::vector<uint16_t> Indices(const qn::DisplayList &list) {
		const auto &bytes = Bytes(list.index_buffer);
		std::vector<uint16_t> out(bytes.size() / 2);
		std::memcpy(out.data(), bytes.data(), bytes.size());
		return out;
	}
	static uint32_t VertexCount(const qn::DisplayList &list) {
		return uint32_t(Bytes(list.vertex_buffer).size() / list.vertex_layout.stride);
	}
	static const uint8_t *Vertex(const qn::DisplayList &list, uint32_t v) {
		return Bytes(list.vertex_buffer).data() + size_t(v) * list.vertex_layout.stride;
	}
	static Vector3 Position(const qn::DisplayList &list, uint32_t v) {
		Vector3 p;
		std::memcpy(&p, Vertex(list, v), 12);
		return p;
	}
	std::vector<std::string> Errors() {
		std::vector<std::string> errors;
		for (const std::string &line : LogCapture::get().take())
			if (line.rfind("error: ", 0) == 0)
				errors.push_back(line.substr(7));
		return errors;
	}

	RenderSystemEnvironment env;
};

// The upload's own case: a quad with normals and one UV channel whose vertices all merge.
TEST_F(GeometryUpload, QuadBecomesOneListOfFourVerticesAndTwoFannedTriangles) {
	Geometry g = Mesh({{0, 1, 2, 3}}, 4);
	AddNormalsAndUVs(g);
	const auto lists = Build(g);
	ASSERT_EQ(lists.size(), 1u);
	const qn::DisplayList &list = lists[0];
	EXPECT_EQ(list.vertex_layout.stride, 24);
	EXPECT_EQ(list.index_count, 6u);
	EXPECT_EQ(list.index_type, 1);
	EXPECT_EQ(list.material, 0u);
	EXPECT_EQ(Indices(list), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
	ASSERT_EQ(VertexCount(list), 4u);
	for (uint32_t v = 0; v < 4; ++v) {
		EXPECT_EQ(Position(list, v), g.Vertex[v]);
		const auto *normal = reinterpret_cast<const int8_t *>(Vertex(list, v) + 12);
		EXPECT_EQ(normal[0], 0);
		EXPECT_EQ(normal[2], 127);
		EXPECT_EQ(normal[3], 0);
		Vector2 uv;
		std::memcpy(&uv, Vertex(list, v) + 16, 8);
		EXPECT_EQ(uv, g.uv[0][v]);
	}
	EXPECT_EQ(list.bounds, qn::MinMax(Vector3(0, 0, -3), Vector3(3, 1.5f, 0)));
	EXPECT_FALSE(list.bone_palette);
	// Static buffers of exactly the written sizes: indices first, then vertices.
	EXPECT_EQ(env.renderer->GetCallNames(),
		(std::vector<std::string>{"NewBuffer", "CreateBuffer 12 0 0", "NewBuffer", "CreateBuffer 96 1 0"}));
}

TEST_F(GeometryUpload, VertexWhoseSlotsDifferIsWrittenOncePerUse) {
	// Two triangles share the edge 1-2; vertex 2's normal differs between them.
	Geometry g = Mesh({{0, 1, 2}, {2, 1, 3}}, 4);
	AddNormalsAndUVs(g);
	for (uint32_t s = 0; s < 6; ++s)
		g.uv[0][s] = Vector2(0, 0);
	g.SetVertexNormal(3, Vector3(1, 0, 0)); // slot 3: vertex 2 in the second triangle
	const auto lists = Build(g);
	ASSERT_EQ(lists.size(), 1u);
	// 0, 1, 2 written by the first triangle; 2 again and 3 by the second, 1 shared.
	EXPECT_EQ(VertexCount(lists[0]), 5u);
	EXPECT_EQ(Indices(lists[0]), (std::vector<uint16_t>{0, 1, 2, 3, 1, 4}));
	EXPECT_EQ(Position(lists[0], 3), g.Vertex[2]);
}

TEST_F(GeometryUpload, ListsFollowMaterialSlotsAndSkipLinesAndPoints) {
	// Lines only: nothing to draw.
	EXPECT_TRUE(Build(Mesh({{0, 1}, {1, 2}}, 3)).empty());
	// Two material names, polygons only in slot 1: one list, of material 1.
	const auto lists = Build(Mesh({{0, 1, 2}, {1, 2}, {2, 1, 3}}, 4, {1, 1, 1}, 2));
	ASSERT_EQ(lists.size(), 1u);
	EXPECT_EQ(lists[0].material, 1u);
	EXPECT_EQ(lists[0].index_count, 6u);
	// Slots in order, polygons of a slot in order.
	const auto mixed = Build(Mesh({{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}, 9, {1, 0, 1}, 2));
	ASSERT_EQ(mixed.size(), 2u);
	EXPECT_EQ(mixed[0].material, 0u);
	EXPECT_EQ(Position(mixed[0], 0), Vector3(3, 1.5f, -3));
	EXPECT_EQ(mixed[1].material, 1u);
	EXPECT_EQ(Position(mixed[1], 3), Vector3(6, 3, -6));
}

// Position, normal, colour, four UV channels, tangent and bitangent, skin: at most eight fit.
TEST_F(GeometryUpload, LayoutOfMoreThanEightAttributesIsRefusedNamingTheFirstThatFails) {
	struct Case {
		uint8_t uv_channels;
		bool skin;
		const char *failing;
	};
	for (const Case &c : {Case{4, false, "VertexAttribute::Bitangent"}, Case{3, true, "VertexAttribute::BoneIndex"}}) {
		Geometry g = Mesh({{0, 1, 2}}, 3);
		g.AllocateVertexNormal(3);
		g.AllocateVertexColor(3);
		g.AllocateUVChannels(c.uv_channels, 3);
		g.AllocateVertexTangentFrame(3);
		if (c.skin) {
			g.AllocateBone(1);
			g.VertexSkin.resize(3);
		}
		LogCapture::get().take();
		EXPECT_TRUE(Build(g).empty()) << c.failing;
		EXPECT_EQ(Errors(), std::vector<std::string>{std::string("Too many attributes in vertex layout for 'mesh.geo' "
														   "(failed to declare ") + c.failing + ")"});
	}
}

TEST_F(GeometryUpload, EveryChannelIsPackedClampedAndTruncatedInLayoutOrder) {
	Geometry g = Mesh({{0, 1, 2}}, 3);
	g.AllocateVertexNormal(3);
	g.AllocateVertexColor(3);
	g.AllocateUVChannels(1, 3);
	g.AllocateVertexTangentFrame(3);
	g.AllocateBone(3);
	g.VertexSkin.resize(3);
	const float nan = std::numeric_limits<float>::quiet_NaN();
	g.VertexNormal[0] = Vector3(2.f, -1.f, 0.5f);
	g.VertexColor[0] = qn::Color(0.999f, -0.5f, 1.5f, nan);
	g.uv[0][0] = Vector2(0.25f, 4.f);
	g.VertexTangentFrame[0] = {Vector3(nan, 0.f, -3.f), Vector3(0.f, 1.f, 0.f)};
	g.VertexSkin[0] = {{200, 55, 0, 0}, {2, 0, 1, 1}};
	g.VertexSkin[1] = {{255, 0, 0, 0}, {1, 1, 1, 1}};
	g.VertexSkin[2] = {{255, 0, 0, 0}, {0, 0, 0, 0}};
	const auto lists = Build(g);
	ASSERT_EQ(lists.size(), 1u);
	const qn::DisplayList &list = lists[0];
	// 12 + 4 + 4 + 8 + 4 + 4 + 4 + 4.
	EXPECT_EQ(list.vertex_layout.stride, 44);
	EXPECT_EQ(list.vertex_layout.GetAttributeCount(), 8);
	const uint8_t semantics[] = {0, 1, 6, 2, 10, 11, 12, 13};
	for (uint8_t i = 0; i < 8; ++i)
		EXPECT_EQ(list.vertex_layout.attributes[i].semantic, semantics[i]);
	const uint8_t *v = Vertex(list, 0);
	const auto *s = reinterpret_cast<const int8_t *>(v);
	EXPECT_EQ((std::vector<int>{s[12], s[13], s[14], s[15]}), (std::vector<int>{127, -127, 63, 0}));
	EXPECT_EQ((std::vector<int>{v[16], v[17], v[18], v[19]}), (std::vector<int>{254, 0, 255, 0}));
	Vector2 uv;
	std::memcpy(&uv, v + 20, 8);
	EXPECT_EQ(uv, Vector2(0.25f, 4.f));
	EXPECT_EQ((std::vector<int>{s[28], s[29], s[30], s[31]}), (std::vector<int>{-127, 0, -127, 0}));
	EXPECT_EQ((std::vector<int>{s[32], s[33], s[34], s[35]}), (std::vector<int>{0, 127, 0, 0}));
	// Bones by first use: 2, 0, 1. Vertex 0 names bones 2, 0, 1, 1 -> palette places 0, 1, 2, 2.
	ASSERT_TRUE(list.bone_palette);
	EXPECT_EQ(*list.bone_palette, (qn::BonePalette{2, 0, 1}));
	EXPECT_EQ((std::vector<int>{v[36], v[37], v[38], v[39]}), (std::vector<int>{0, 1, 2, 2}));
	EXPECT_EQ((std::vector<int>{v[40], v[41], v[42], v[43]}), (std::vector<int>{200, 55, 0, 0}));
}

TEST_F(GeometryUpload, ListHoldsAtMost16383Triangles) {
	const auto lists = Build(Triangles(20000));
	ASSERT_EQ(lists.size(), 2u);
	EXPECT_EQ(lists[0].index_count, 16383u * 3);
	EXPECT_EQ(lists[1].index_count, 3617u * 3);
	EXPECT_EQ(VertexCount(lists[0]), 49149u);
	EXPECT_EQ(Position(lists[1], 0), Vector3(3 * 16383.f, 3 * 16383.f / 2.f, -3 * 16383.f));
	// Every list's indices stay inside its own vertices.
	for (const auto &list : lists)
		for (uint16_t i : Indices(list))
			ASSERT_LT(i, VertexCount(list));
}

TEST_F(GeometryUpload, PolygonsOfUpTo255CornersFanCompletely) {
	for (uint32_t size : {129u, 200u, 255u}) {
		std::vector<uint32_t> corners(size);
		for (uint32_t c = 0; c < size; ++c)
			corners[c] = c;
		const auto lists = Build(Mesh({corners}, size));
		ASSERT_EQ(lists.size(), 1u);
		const std::vector<uint16_t> indices = Indices(lists[0]);
		ASSERT_EQ(indices.size(), size_t(size - 2) * 3);
		for (uint32_t m = 1; m + 1 < size; ++m) {
			ASSERT_EQ(indices[3 * (m - 1)], 0) << size;
			ASSERT_EQ(indices[3 * (m - 1) + 1], m) << size;
			ASSERT_EQ(indices[3 * (m - 1) + 2], m + 1) << size;
		}
	}
}

// 50 triangles, each skinned to its own bone (other influences weightless on bone 0): runs
// close once their palette holds 44 bones, and every vertex names its bone through the
// palette of its own list.
TEST_F(GeometryUpload, SkinnedMeshSplitsWhenThePaletteFills) {
	Geometry g = Triangles(50);
	g.AllocateBone(50);
	g.VertexSkin.resize(150);
	for (uint32_t v = 0; v < 150; ++v)
		g.VertexSkin[v] = {{255, 0, 0, 0}, {uint16_t(v / 3), 0, 0, 0}};
	LogCapture::get().take();
	const auto lists = Build(g);
	EXPECT_TRUE(Errors().empty());
	ASSERT_EQ(lists.size(), 2u);
	// Bone 0 first, then one bone per triangle: 44 after triangle 43, so triangle 44 opens run 2.
	EXPECT_EQ(lists[0].index_count, 44u * 3);
	EXPECT_EQ(lists[1].index_count, 6u * 3);
	std::set<uint16_t> seen;
	for (const auto &list : lists) {
		ASSERT_TRUE(list.bone_palette);
		EXPECT_LE(list.bone_palette->size(), 48u);
		for (uint32_t v = 0; v < VertexCount(list); ++v) {
			const uint8_t *bytes = Vertex(list, v) + 12;
			ASSERT_LT(bytes[0], list.bone_palette->size());
			const uint16_t bone = (*list.bone_palette)[bytes[0]];
			// Triangle t's vertices lie at 3t .. 3t + 2 along x.
			EXPECT_EQ(bone, uint16_t(Position(list, v).x / 3.f));
			EXPECT_EQ(bytes[4], 255);
			seen.insert(bone);
		}
	}
	EXPECT_EQ(seen.size(), 50u);
}

TEST_F(GeometryUpload, PaletteOverflowDropsTheInfluencesThatFindNoPlace) {
	// Triangles 0-3 bring bones 0..42 (43); triangle 4 six new bones 43..48: the 49th is refused.
	Geometry g = Triangles(5);
	g.AllocateBone(60);
	g.VertexSkin.resize(15);
	uint16_t next = 0;
	for (uint32_t v = 0; v < 12; ++v) {
		for (int i = 0; i < 4; ++i)
			g.VertexSkin[v].bone_index[i] = next < 43 ? next++ : 42;
		g.VertexSkin[v].weight[0] = 255;
	}
	g.VertexSkin[12] = {{100, 100, 55, 0}, {43, 44, 45, 0}};
	g.VertexSkin[13] = {{100, 100, 55, 0}, {46, 47, 48, 0}};
	g.VertexSkin[14] = {{255, 0, 0, 0}, {0, 0, 0, 0}};
	LogCapture::get().take();
	const auto lists = Build(g);
	EXPECT_EQ(Errors(), std::vector<std::string>{"Bone array safeguard exceeded"});
	ASSERT_EQ(lists.size(), 1u);
	ASSERT_EQ(lists[0].bone_palette->size(), 48u);
	// Vertex 13 keeps bones 46 and 47; its bone 48 goes to place 0 weightless.
	const uint8_t *skin = Vertex(lists[0], 13) + 12;
	EXPECT_EQ((*lists[0].bone_palette)[skin[0]], 46);
	EXPECT_EQ((*lists[0].bone_palette)[skin[1]], 47);
	EXPECT_EQ(skin[2], 0);
	EXPECT_EQ(skin[6], 0);
	EXPECT_EQ(skin[4], 100);
}

// A geometry whose indices or array lengths do not hold together would make the upload read
// outside its arrays: it is refused whole, with an error naming it.
TEST_F(GeometryUpload, GeometryThatFailsItsChecksGetsNoDisplayList) {
	struct Case {
		const char *what;
		void (*spoil)(Geometry &);
	};
	const Case cases[] = {
		{"vertex index past the vertices", [](Geometry &g) { g.PrimitiveBinding[4] = 9; }},
		{"normals of another length", [](Geometry &g) { g.VertexNormal.resize(5); }},
		{"UVs of another length", [](Geometry &g) { g.uv[0].resize(2); }},
		{"polygon of a slot without material", [](Geometry &g) { g.polygons[1].material = 2; }},
		{"skins of another count", [](Geometry &g) { g.VertexSkin.resize(3); }},
		{"weighted bone past the skeleton", [](Geometry &g) { g.VertexSkin[2] = {{1, 0, 0, 0}, {7, 0, 0, 0}}; }},
		{"binding array shorter than the polygons",
			[](Geometry &g) {
				g.PrimitiveBinding.resize(4);
				g.RepointPolygonBindings();
			}},
	};
	for (const Case &c : cases) {
		Geometry g = Mesh({{0, 1, 2}, {2, 1, 3}}, 4, {}, 2);
		AddNormalsAndUVs(g);
		g.AllocateBone(2);
		g.VertexSkin.resize(4);
		ASSERT_EQ(Build(g).size(), 1u) << c.what;
		c.spoil(g);
		LogCapture::get().take();
		EXPECT_TRUE(Build(g).empty()) << c.what;
		const auto errors = Errors();
		EXPECT_TRUE(contains(errors, "Geometry 'mesh.geo' is not uploaded: it failed validation")) << c.what;
	}
	// A weightless influence on a bone the skeleton lacks is no influence: it takes no place.
	Geometry g = Mesh({{0, 1, 2}}, 3);
	g.AllocateBone(1);
	g.VertexSkin.resize(3);
	g.VertexSkin[0] = {{255, 0, 0, 0}, {0, 900, 0, 0}};
	const auto lists = Build(g);
	ASSERT_EQ(lists.size(), 1u);
	EXPECT_EQ(*lists[0].bone_palette, qn::BonePalette{0});
}

TEST_F(GeometryUpload, GeometryWithoutVerticesOrPolygonsKeepsTheListsItHad) {
	RenderGeometry target("target.geo");
	qn::BuildGeometryDisplayLists(env.render_system, Triangles(2), target);
	ASSERT_EQ(target.display_lists.size(), 1u);
	Geometry empty;
	qn::BuildGeometryDisplayLists(env.render_system, empty, target);
	EXPECT_EQ(target.display_lists.size(), 1u);
}

} // namespace

namespace {

// Geometry documents loaded through the render system's caches, uploaded by Create's task.
class GeometryUploadTask : public testing::Test {
protected:
	explicit GeometryUploadTask(uint32_t workers = 0) : env(workers) {
		qn::RegisterBasicVectorTypes(&env.types);
		qn::RegisterMathTypes(env.types);
		qn::RegisterGeometryReflection(&env.types);
		qn::RegisterGeometryMaterialSerializers(&env.types);
		renderer->Open();
		render_system.renderer = renderer;
		renderer->ClearCalls();
	}
	~GeometryUploadTask() override {
		env.wait();
		render_system.ClearCaches();
		render_system.Free();
	}

	// Saves a quad of slot 0 naming `materials`, with the given proxies, as "@mem/<name>".
	std::string Save(const std::string &name, const std::string &lod_proxy, const std::string &shadow_proxy = {},
		std::vector<std::string> materials = {""}) {
		Geometry g = Mesh({{0, 1, 2, 3}}, 4);
		g.materials = std::move(materials);
		g.LodProxy = lod_proxy;
		g.ShadowProxy = shadow_proxy;
		g.LodDistance = 7.f;
		g.flags = 4;
		g.AllocateBone(1);
		g.BoneBindPose[0] = qn::Matrix4::TranslationMatrix(Vector3(1, 2, 3));
		const std::string path = "@mem/" + name;
		EXPECT_TRUE(qn::SaveGeometryToFile(path, g, qn::DocumentFormatUnknown, nullptr));
		return path;
	}

	RendererEnvironment env;
	std::shared_ptr<RenderSystemRenderer> renderer = std::make_shared<RenderSystemRenderer>();
	qn::RenderSystem render_system;
};

TEST_F(GeometryUploadTask, UploadFillsListsMaterialsSkeletonProxiesAndBounds) {
	const std::string far = Save("far.geo", "");
	const std::string near = Save("near.geo", far, far, {"@mem/missing.mat", ""});
	auto g = render_system.LoadGeometry(near);
	env.wait();
	ASSERT_TRUE(g);
	EXPECT_TRUE(g->IsReady());
	EXPECT_EQ(g->flag, 4u);
	EXPECT_EQ(g->lod_distance, 7.f);
	ASSERT_EQ(g->display_lists.size(), 1u);
	EXPECT_EQ(g->bounds, g->display_lists[0].bounds);
	EXPECT_EQ(g->bounds, qn::MinMax(Vector3(0, 0, -3), Vector3(3, 1.5f, 0)));
	// One entry per material name, empty where no file has the path.
	EXPECT_EQ(g->materials.size(), 2u);
	EXPECT_FALSE(g->materials[0]);
	ASSERT_EQ(g->bind_poses.size(), 1u);
	EXPECT_EQ(g->bind_poses[0], qn::Matrix4::TranslationMatrix(Vector3(1, 2, 3)));
	// Both proxies name one file: one cached object.
	ASSERT_TRUE(g->lod_proxy);
	EXPECT_EQ(g->lod_proxy->GetName(), far);
	EXPECT_EQ(g->lod_proxy, g->shadow_proxy);
	EXPECT_EQ(g->lod_proxy, render_system.GetRenderGeometry(far));
}

// A proxy chain that leads back to a geometry is refused where it would close the loop, so
// that neither the level choice nor the cache's references go round for ever.
TEST_F(GeometryUploadTask, ProxyThatClosesACycleIsRefusedWithAWarningNamingItsPath) {
	const std::string self = Save("self.geo", "@mem/self.geo");
	LogCapture::get().take();
	auto g = render_system.LoadGeometry(self);
	env.wait();
	ASSERT_TRUE(g && g->IsReady());
	EXPECT_FALSE(g->lod_proxy);
	EXPECT_TRUE(contains(LogCapture::get().take(),
		"warn: LodProxy '@mem/self.geo' of geometry '@mem/self.geo' leads back to it and is not used"));

	Save("a.geo", "@mem/b.geo");
	Save("b.geo", "@mem/a.geo");
	auto a = render_system.LoadGeometry("@mem/a.geo");
	env.wait();
	auto b = render_system.GetRenderGeometry("@mem/b.geo");
	ASSERT_TRUE(a && b);
	// Exactly one of the two links was refused, whichever upload came second.
	EXPECT_NE(a->lod_proxy == b, b->lod_proxy == a);
	EXPECT_TRUE(contains_text(LogCapture::get().take(), "leads back to it and is not used"));
	EXPECT_TRUE(qn::SelectRenderGeometryLod(a, At(0), At(1000), 0) != nullptr);
}

class GeometryUploadOnWorkers : public GeometryUploadTask {
protected:
	GeometryUploadOnWorkers() : GeometryUploadTask(2) {}
};

TEST_F(GeometryUploadOnWorkers, BuffersAreMadeOnTheRenderThreadAndTheGeometryKeptAliveMeanwhile) {
	auto asset = std::make_shared<Geometry>(Triangles(4));
	std::weak_ptr<RenderGeometry> watched;
	{
		auto g = std::make_shared<RenderGeometry>("dropped.geo");
		watched = g;
		g->Create(render_system, asset);
		// The caller lets go at once; the task still holds the object.
	}
	env.wait();
	EXPECT_TRUE(watched.expired());
	const auto creates = renderer->GetCalls("CreateBuffer");
	ASSERT_EQ(creates.size(), 2u);
	for (const auto &call : creates)
		EXPECT_EQ(call.thread, worker_name(0));
}

} // namespace
