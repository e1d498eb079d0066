// Render geometries and materials drawn on real GL: a closed box under the renderer's default
// states, which pins down the winding the engine's polygons follow, and a skinned quad deformed
// by its bones. Reference pictures are under tests/data/render/.

#include "tests/plugins/gles_backend/gl_render_system_test.h"

#include "codecs/stb_picture_codec.h"
#include "core/core_archive.h"
#include "engine/assets/asset_files.h"
#include "engine/assets/geometry.h"
#include "engine/assets/geometry_reflection.h"
#include "engine/assets/material.h"
#include "engine/render/primitive_drawing.h"
#include "engine/render/render_geometry.h"
#include "engine/render/render_material.h"
#include "engine/render/render_system.h"
#include "engine/render/skeleton.h"
#include "engine/render/surface_shader.h"
#include "foundation/frustum.h"
#include "picture/picture_codec.h"
#include "reflection/math_types.h"

#include <algorithm>

namespace {

using qn::RenderPass;
using qn::Vector3;
using qn_test::kGoldenMax;
using qn_test::kGoldenMean;
using qn_test::MatchesGolden;

// Colours a face by its vertex normal: (n + 1) / 2, unlit, in the constant pass.
const char *const kNormalColourSurface = R"(
surface { skinned: %SKINNED% }
variant {
	vertex {
		out { vec3 v_face; }
		source %{
			v_face = vNormal;
		%}
	}
	pixel {
		in { vec3 v_face; }
		source %{
			%diffuse% = vec3(0.0, 0.0, 0.0);
			%constant% = v_face * 0.5 + 0.5;
		%}
	}
}
)";

class AssetRender : public qn_test::GlRenderSystemTest {
protected:
	void SetUp() override {
		GlRenderSystemTest::SetUp();
		if (!render_system)
			return;
		backend->SetDefaultRenderStates();
		backend->Clear(qn::Color(0.1f, 0.1f, 0.2f, 1.f), 1.f, qn::ClearColor | qn::ClearDepth);
		// A camera at (0, 0, -4) looking along +z with a 60 degree field of view.
		const qn::Matrix44 projection = qn::ComputePerspectiveProjectionMatrix(0.5f, 20.f,
			qn::FovToZoomFactor(1.0471976f), qn::Vector2(1.f, 1.f));
		camera = qn::Matrix4::TranslationMatrix(Vector3(0.f, 0.f, -4.f));
		render_system->SetView(camera, projection, 0);
	}

	void Draw(const qn::RenderPrimitiveLists &lists) {
		const RenderPass pass{RenderPass::Opaque, RenderPass::FS_Constant, nullptr};
		const auto &opaque = lists.primitives[RenderPass::Opaque];
		ASSERT_FALSE(opaque.empty());
		qn::DrawRenderPrimitives(*render_system, opaque.data(), unsigned(opaque.size()), pass);
	}

	qn::Picture Capture() {
		qn::Picture picture;
		EXPECT_TRUE(backend->CaptureFramebuffer(picture));
		return picture;
	}

	qn::Matrix4 camera;
};

const uint8_t *Pixel(const qn::Picture &picture, int x, int y) { return picture.GetPixelAddress(x, y); }

// A unit cube around the origin whose faces list their corners clockwise as seen from outside
// (x right, y up, z away from the viewer), each face with its outward normal.
qn::Geometry ClockwiseBox() {
	qn::Geometry g;
	g.name = "box.geo";
	g.AllocateVertex(8);
	for (uint32_t v = 0; v < 8; ++v)
		g.SetVertex(v, Vector3(v & 1 ? 1.f : -1.f, v & 2 ? 1.f : -1.f, v & 4 ? 1.f : -1.f));
	struct Face {
		std::vector<uint32_t> corners;
		Vector3 normal;
	};
	const Face faces[6] = {
		{{0, 2, 3, 1}, Vector3(0, 0, -1)}, // near, seen from -z
		{{5, 7, 6, 4}, Vector3(0, 0, 1)},  // far, seen from +z
		{{4, 6, 2, 0}, Vector3(-1, 0, 0)}, // left
		{{1, 3, 7, 5}, Vector3(1, 0, 0)},  // right
		{{2, 6, 7, 3}, Vector3(0, 1, 0)},  // top
		{{4, 0, 1, 5}, Vector3(0, -1, 0)}, // bottom
	};
	g.AllocatePolygon(6);
	for (uint32_t p = 0; p < 6; ++p)
		g.SetPolygon(p, 4, 0);
	EXPECT_TRUE(g.AllocatePolygonBinding());
	for (uint32_t p = 0; p < 6; ++p)
		g.SetPolygonBinding(p, faces[p].corners);
	g.AllocateVertexNormal(24);
	for (uint32_t s = 0; s < 24; ++s)
		g.SetVertexNormal(s, faces[s / 4].normal);
	g.AllocateMaterial(1);
	return g;
}

// The default states cull front faces (cull face 0) with counter-clockwise triangles as the
// front: what shows of a closed box must be its outer faces, so that polygons wound clockwise
// seen from outside are the engine's convention.
TEST_F(AssetRender, ClosedBoxShowsItsOuterFacesUnderTheDefaultStates) {
	if (!backend)
		return;
	std::string text = kNormalColourSurface;
	text.replace(text.find("%SKINNED%"), 9, "false");
	auto geometry = Upload(ClockwiseBox(), Material("normal_colour.isl", text));
	qn::RenderPrimitiveLists lists;
	// Turned so that the near, left and bottom faces face the camera.
	const qn::Matrix4 world = qn::Matrix4::FromEuler(Vector3(-0.5f, 0.6f, 0.f), qn::RotationOrder::YXZ);
	qn::PushRenderGeometryPrimitives(*geometry, world, world, camera, 0, lists, 0);
	Draw(lists);
	const qn::Picture picture = Capture();
	// The middle of the picture shows the near face, coloured by its model-space normal
	// (0, 0, -1): green one half, blue 0. Seen from inside, the far face (blue 1) would show.
	const uint8_t *centre = Pixel(picture, 32, 32);
	EXPECT_GT(centre[1], 100) << int(centre[0]) << " " << int(centre[1]) << " " << int(centre[2]);
	EXPECT_LT(centre[2], 100) << int(centre[0]) << " " << int(centre[1]) << " " << int(centre[2]);
	EXPECT_TRUE(MatchesGolden(picture, "closed_box", kGoldenMax, kGoldenMean, "render"));
}

// A surface that takes its diffuse colour from a texture through the first UV channel.
const char *const kTexturedSurface = R"(
in { tex2D diffuse_map; }
variant {
	vertex {
		out { vec2 v_uv; }
		source %{
			v_uv = vUV0;
		%}
	}
	pixel {
		in { vec2 v_uv; }
		source %{
			%diffuse% = texture2D(diffuse_map, v_uv).rgb;
		%}
	}
}
)";

// Documents written into the memory file system and read back through the render system's
// loaders: a surface, a material naming it with a texture, and a geometry naming the material.
class AssetDocumentRender : public AssetRender {
protected:
	void SetUp() override {
		AssetRender::SetUp();
		if (!backend)
			return;
		saved_codecs = qn::g_picture_codecs;
		qn::g_picture_codecs = &codecs;
		qn::RegisterStbPictureCodec();
		qn::RegisterBasicVectorTypes(&env.registry);
		qn::RegisterMathTypes(env.registry);
		qn::RegisterGeometryReflection(&env.registry);
		qn::RegisterGeometryMaterialSerializers(&env.registry);
		render_system->ambient_color = qn::Color(1.f, 1.f, 1.f, 1.f);
	}
	void TearDown() override {
		AssetRender::TearDown();
		qn::g_picture_codecs = saved_codecs;
	}

	// A 4 x 4 checker of red, green, blue and white cells as a PNG file.
	void PutChecker(const std::string &path) {
		std::vector<uint8_t> rgba;
		const uint8_t cells[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
		for (int y = 0; y < 4; ++y)
			for (int x = 0; x < 4; ++x)
				rgba.insert(rgba.end(), cells[(x + y) % 4], cells[(x + y) % 4] + 4);
		std::string png;
		stbi_write_png_to_func(
			[](void *context, void *data, int size) {
				static_cast<std::string *>(context)->append(static_cast<const char *>(data), size_t(size));
			},
			&png, 4, 4, 4, rgba.data(), 16);
		env.Put(path, png);
	}

	// "textured.isl", "checker.png" and "checker.mat" (the surface with the checker, sampled
	// nearest).
	void PutMaterialDocuments() {
		env.Put("textured.isl", kTexturedSurface);
		PutChecker("checker.png");
		auto material = std::make_shared<qn::Material>();
		material->name = "checker.mat";
		material->shader = "textured.isl";
		qn::Material::Value *map = material->AddValue("diffuse_map", qn::ShaderType::tex2D);
		map->texture_path = "checker.png";
		map->config.SetMinFilter(qn::TextureFilter::Nearest);
		map->config.SetMagFilter(qn::TextureFilter::Nearest);
		ASSERT_TRUE(qn::SaveMaterial(material, "checker.mat", qn::DocumentFormatJSON));
	}

	qn::PictureCodecList codecs;
	qn::PictureCodecList *saved_codecs = nullptr;
};

TEST_F(AssetDocumentRender, MaterialWithATextureIsDoneWithItsTexture) {
	if (!backend)
		return;
	PutMaterialDocuments();
	auto material = render_system->LoadMaterial("checker.mat");
	ASSERT_TRUE(material);
	ASSERT_TRUE(material->IsDone());
	EXPECT_TRUE(material->IsReady());
	ASSERT_TRUE(material->surface_shader);
	EXPECT_TRUE(material->surface_shader->IsReady());
	qn::ShaderValue *map = material->GetValue("diffuse_map");
	ASSERT_TRUE(map);
	ASSERT_TRUE(map->texture);
	EXPECT_EQ(map->texture->GetName(), "checker.png");
	EXPECT_TRUE(map->texture->IsReady());
	// While its texture is pending again the material is not done, whatever its own state.
	map->texture->SetNotReady();
	EXPECT_TRUE(material->GpuResource::IsReady());
	EXPECT_FALSE(material->IsDone());
	map->texture->SetReady();
	EXPECT_TRUE(material->IsDone());
}

// A geometry document naming the material, loaded, uploaded and drawn in the constant pass:
// the checker on a quad facing the camera, lit by a white ambient colour.
TEST_F(AssetDocumentRender, GeometryDocumentAndItsMaterialDrawTheirReference) {
	if (!backend)
		return;
	PutMaterialDocuments();
	auto asset = std::make_shared<qn::Geometry>();
	asset->name = "quad.geo";
	asset->AllocateVertex(4);
	asset->SetVertex(0, Vector3(-1.f, -1.f, 0.f));
	asset->SetVertex(1, Vector3(1.f, -1.f, 0.f));
	asset->SetVertex(2, Vector3(1.f, 1.f, 0.f));
	asset->SetVertex(3, Vector3(-1.f, 1.f, 0.f));
	asset->AllocatePolygon(1);
	asset->SetPolygon(0, 4, 0);
	ASSERT_TRUE(asset->AllocatePolygonBinding());
	asset->SetPolygonBinding(0, {0, 3, 2, 1}); // clockwise seen from the camera
	asset->AllocateVertexNormal(4);
	asset->AllocateUVChannels(1, 4);
	const qn::Vector2 uvs[4] = {{0.f, 1.f}, {0.f, 0.f}, {1.f, 0.f}, {1.f, 1.f}};
	for (uint32_t s = 0; s < 4; ++s) {
		asset->SetVertexNormal(s, Vector3(0, 0, -1));
		asset->uv[0][s] = uvs[s];
	}
	asset->AllocateMaterial(1);
	asset->materials[0] = "checker.mat";
	ASSERT_TRUE(qn::SaveGeometry(asset, "quad.geo", qn::DocumentFormatJSON));

	auto geometry = render_system->LoadGeometry("quad.geo");
	ASSERT_TRUE(geometry);
	auto material = render_system->LoadMaterial("checker.mat");
	ASSERT_TRUE(material);
	ASSERT_TRUE(geometry->IsDone());
	ASSERT_EQ(geometry->display_lists.size(), 1u);
	ASSERT_EQ(geometry->materials.size(), 1u);
	EXPECT_EQ(geometry->materials[0], material); // one cached object for the path
	EXPECT_TRUE(material->IsReady());

	qn::RenderPrimitiveLists lists;
	qn::PushRenderGeometryPrimitives(*geometry, qn::Matrix4::Identity, qn::Matrix4::Identity, camera, 0, lists, 0);
	Draw(lists);
	const qn::Picture picture = Capture();
	// The upper left cell is red, the one right of it green.
	const uint8_t *red = Pixel(picture, 21, 21);
	const uint8_t *green = Pixel(picture, 28, 21);
	EXPECT_GT(red[0], 200);
	EXPECT_LT(red[1], 50);
	EXPECT_GT(green[1], 200);
	EXPECT_LT(green[0], 50);
	EXPECT_TRUE(MatchesGolden(picture, "checker_quad", kGoldenMax, kGoldenMean, "render"));
}

// Two rows of two vertices: the lower row on bone 0, the upper on bone 1, which is moved right.
TEST_F(AssetRender, SkinnedQuadIsDeformedByItsBones) {
	if (!backend)
		return;
	qn::Geometry g;
	g.name = "skinned_quad.geo";
	g.AllocateVertex(4);
	g.SetVertex(0, Vector3(-1.f, -1.f, 0.f));
	g.SetVertex(1, Vector3(1.f, -1.f, 0.f));
	g.SetVertex(2, Vector3(1.f, 1.f, 0.f));
	g.SetVertex(3, Vector3(-1.f, 1.f, 0.f));
	g.AllocatePolygon(1);
	g.SetPolygon(0, 4, 0);
	ASSERT_TRUE(g.AllocatePolygonBinding());
	g.SetPolygonBinding(0, {0, 3, 2, 1}); // clockwise seen from -z
	g.AllocateVertexNormal(4);
	for (uint32_t s = 0; s < 4; ++s)
		g.SetVertexNormal(s, Vector3(0, 0, -1));
	g.AllocateBone(2);
	g.VertexSkin.resize(4);
	g.VertexSkin[0] = {{255, 0, 0, 0}, {0, 0, 0, 0}};
	g.VertexSkin[1] = {{255, 0, 0, 0}, {0, 0, 0, 0}};
	g.VertexSkin[2] = {{255, 0, 0, 0}, {1, 0, 0, 0}};
	g.VertexSkin[3] = {{255, 0, 0, 0}, {1, 0, 0, 0}};
	g.AllocateMaterial(1);

	std::string text = kNormalColourSurface;
	text.replace(text.find("%SKINNED%"), 9, "true");
	auto geometry = Upload(g, Material("normal_colour_skinned.isl", text));
	ASSERT_EQ(geometry->display_lists.size(), 1u);
	ASSERT_TRUE(geometry->display_lists[0].bone_palette);

	auto skeleton = std::make_shared<qn::Skeleton>();
	skeleton->bones = {qn::Matrix4::Identity, qn::Matrix4::TranslationMatrix(Vector3(1.f, 0.f, 0.f))};
	skeleton->previous_bones = skeleton->bones;
	qn::RenderPrimitiveLists lists;
	qn::PushSkinnedRenderGeometryPrimitives(*geometry, qn::Matrix4::Identity, qn::Matrix4::Identity, camera, 0,
		skeleton, lists, 0);
	Draw(lists);
	const qn::Picture picture = Capture();
	const auto is_background = [&](int x, int y) { return Pixel(picture, x, y)[2] == uint8_t(0.2f * 255.f + 0.5f); };
	// The quad spans rows 18 to 46; its upper edge moved right by half its width, the lower one
	// stayed: near the top the left part is uncovered and the right beyond the old edge covered,
	// near the bottom the other way round.
	EXPECT_TRUE(is_background(20, 22));
	EXPECT_FALSE(is_background(55, 22));
	EXPECT_FALSE(is_background(22, 42));
	EXPECT_TRUE(is_background(54, 42));
	EXPECT_TRUE(MatchesGolden(picture, "skinned_quad", kGoldenMax, kGoldenMean, "render"));
}

} // namespace
