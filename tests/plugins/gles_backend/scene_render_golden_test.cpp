// Whole scenes drawn on real GL (Mesa llvmpipe) by their own frame cycle: qn::NewScene over a
// render system, nodes with transforms, a camera, lights, objects and an environment, then
// UpdateAndCommitWaitAll. Every scene is drawn with every task inline (SceneRenderGolden) and
// with task workers started, the frame then drawn on worker 0 (SceneRenderGoldenThreads); both
// must give the reference picture under tests/data/scene/, and with workers the same scene
// drawn again inline must give the very same pixels.
//
// To draw the references again after an intended change: QN_UPDATE_GOLDEN=1
// test_plugins_gles_backend --gtest_filter='Scenes/SceneRenderGolden.*', then look at every PNG.

#include "tests/support/scene_gl_fixture.h"

#include "engine/renderer/render_target.h"
#include "scene/components/debug_lines.h"
#include "scene/components/renderable_containers.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

namespace {

using qn::Color;
using qn::Matrix4;
using qn::Vector3;
using qn_test::kGoldenMax;
using qn_test::kGoldenMean;
using qn_test::MatchesGolden;

// Pixels of the 64 x 64 frame seen by the default camera.
constexpr int kBoxX = 32, kBoxY = 36;     // the box's front face
constexpr int kPlaneX = 32, kPlaneY = 58; // the plane in front of the box
constexpr int kSkyX = 32, kSkyY = 2;      // above the plane's far edge

// The default surface's grey, lit, on skinned vertices.
const char *const kSkinnedSurface = R"(
surface { skinned: true }
variant {
	pixel {
		source %{
			%diffuse% = vec3(0.7, 0.7, 0.7);
			%specular% = vec3(0.1, 0.1, 0.1);
		%}
	}
}
)";

int ChannelSum(const uint8_t *p) { return int(p[0]) + int(p[1]) + int(p[2]); }

// A colour as the 8-bit channels the frame holds.
int Byte(float v) { return int(v * 255.f + 0.5f); }

class SceneRender : public qn_test::SceneGlTest {
protected:
	// One scene of the table: builds its content, runs its frames, checks what it must show and
	// answers the picture compared with its reference.
	using Draw = qn::Picture (SceneRender::*)();

	void Run(const char *name, Draw draw) {
		if (!backend)
			return;
		const qn::Picture picture = (this->*draw)();
		EXPECT_TRUE(MatchesGolden(picture, name, kGoldenMax, kGoldenMean, "scene")) << workers << " workers";
	}

	// Made once per test: a scene drawn twice in one test reuses them.
	std::shared_ptr<qn::RenderGeometry> SmallBox() {
		if (!small_box)
			small_box = Upload(qn_test::LitBoxGeometry(0.2f), LitMaterial());
		return small_box;
	}
	std::shared_ptr<qn::RenderMaterial> SkinnedMaterial() {
		if (!skinned_material)
			skinned_material = Material("lit_skinned.isl", kSkinnedSurface);
		return skinned_material;
	}
	void TearDown() override {
		if (backend)
			OnRenderThread([&] {
				small_box.reset();
				skinned_material.reset();
			});
		SceneGlTest::TearDown();
	}
	std::shared_ptr<qn::RenderGeometry> small_box;
	std::shared_ptr<qn::RenderMaterial> skinned_material;

	// The environment most scenes are drawn in: a dark blue background and a grey ambient light.
	void AddDefaultEnvironment() { AddEnvironment(Color(0.1f, 0.1f, 0.2f, 1.f), Color(0.15f, 0.15f, 0.15f, 1.f)); }

public:
	// --- the scenes (public for the table) ---

	// The box on the plane under a spot light with a shadow map: the box's shadow falls behind
	// it, away from the light, onto the lit plane.
	qn::Picture SpotLightWithShadow() {
		AddDefaultEnvironment();
		AddDefaultCamera();
		AddBoxOnPlane();
		auto spot = AddLight("spot", qn::Light::Spot, LookingAt(Vector3(-2.5f, 4.f, -1.5f), Vector3(0.f, 0.f, 0.f)),
			Color(1.f, 0.9f, 0.8f, 1.f), 12.f);
		spot->SetShadow(qn::Light::ShadowMap);
		RunFrames(2);
		const qn::Picture picture = Capture();
		// Right of the box and behind it the plane lies in the box's shadow; left of the box in
		// front it is lit.
		const uint8_t *shadowed = picture.GetPixelAddress(kShadowX, kShadowY);
		const uint8_t *lit = picture.GetPixelAddress(kLitX, kLitY);
		EXPECT_GT(ChannelSum(lit), ChannelSum(shadowed) + 60);
		// Without its shadow the light reaches that part of the plane. The light belongs to the
		// light system now: the change lands at the next commit.
		spot->SetShadow(qn::Light::None);
		RunFrames(2);
		const qn::Picture unshadowed = Capture();
		EXPECT_GT(ChannelSum(unshadowed.GetPixelAddress(kShadowX, kShadowY)), ChannelSum(shadowed) + 60);
		return picture;
	}
	static constexpr int kShadowX = 48, kShadowY = 32;
	static constexpr int kLitX = 14, kLitY = 40;

	// A warm point light low at the front left and a blue linear light from the right: the
	// plane is warm around the point light only and blue elsewhere.
	qn::Picture PointAndLinearLights() {
		AddDefaultEnvironment();
		AddDefaultCamera();
		AddBoxOnPlane();
		AddLight("point", qn::Light::Point, Matrix4::TranslationMatrix(Vector3(-1.8f, 0.8f, -1.6f)),
			Color(1.f, 0.6f, 0.2f, 1.f), 3.f);
		AddLight("linear", qn::Light::Linear, LookingAt(Vector3(4.f, 3.f, 1.f), Vector3(0.f, 0.f, 0.f)),
			Color(0.2f, 0.35f, 0.9f, 1.f), 0.f);
		RunFrames(2);
		const qn::Picture picture = Capture();
		const uint8_t *warm = picture.GetPixelAddress(kWarmX, kWarmY);
		const uint8_t *blue = picture.GetPixelAddress(kBlueX, kBlueY);
		EXPECT_GT(int(warm[0]), int(blue[0]) + 60) << "the point light reaches the front left only";
		EXPECT_GT(int(blue[2]), int(blue[0]) + 60) << "the linear light is blue";
		return picture;
	}
	static constexpr int kWarmX = 12, kWarmY = 50;
	static constexpr int kBlueX = 56, kBlueY = 40;

	// No light: the background colour where nothing is drawn, the box in the ambient light only,
	// and the far part of the plane faded to the fog colour.
	qn::Picture EnvironmentBackgroundAmbientAndFog() {
		auto environment = AddEnvironment(Color(0.3f, 0.5f, 0.8f, 1.f), Color(1.f, 0.9f, 0.8f, 1.f));
		environment->SetAmbientIntensity(0.5f);
		environment->SetFogColor(Color(0.9f, 0.9f, 0.9f, 1.f));
		environment->SetFogNear(6.f);
		environment->SetFogFar(9.5f);
		AddDefaultCamera();
		AddBoxOnPlane();
		RunFrames(2);
		const qn::Picture picture = Capture();
		const uint8_t *sky = picture.GetPixelAddress(kSkyX, kSkyY);
		EXPECT_NEAR(sky[0], Byte(0.3f), 1);
		EXPECT_NEAR(sky[1], Byte(0.5f), 1);
		EXPECT_NEAR(sky[2], Byte(0.8f), 1);
		// The default surface's diffuse 0.7 under ambient (1, 0.9, 0.8) x 0.5, nearer than the fog.
		const uint8_t *face = picture.GetPixelAddress(kBoxX, kBoxY);
		EXPECT_NEAR(face[0], Byte(0.35f), 3);
		EXPECT_NEAR(face[1], Byte(0.315f), 3);
		EXPECT_NEAR(face[2], Byte(0.28f), 3);
		// The far edge of the plane is much closer to the fog's grey than its near part.
		int far_row = -1;
		for (int y = 0; y < kSize && far_row < 0; ++y)
			if (std::memcmp(picture.GetPixelAddress(4, y), sky, 3) != 0)
				far_row = y;
		EXPECT_GE(far_row, 0);
		if (far_row >= 0) {
			const uint8_t *far = picture.GetPixelAddress(4, far_row + 1);
			const uint8_t *near = picture.GetPixelAddress(kPlaneX, kPlaneY);
			EXPECT_GT(ChannelSum(far), ChannelSum(near) + 150);
		}
		return picture;
	}

	// A field of 100 small static boxes over a wide area, filed into the tree, beside three
	// dynamic boxes of another size, under one linear light.
	qn::Picture StaticFieldBesideDynamicObjects() {
		AddDefaultEnvironment();
		AddCamera(Vector3(0.f, 6.f, -9.f), Vector3(0.f, 0.f, 0.f));
		AddObject("ground", Upload(qn_test::LitPlaneGeometry(9.f), LitMaterial()), Matrix4::Identity);
		auto small = SmallBox();
		for (int i = 0; i < 100; ++i)
			AddObject("static" + std::to_string(i), small,
				Matrix4::TranslationMatrix(Vector3(float(i % 10) * 1.6f - 7.2f, 0.2f, float(i / 10) * 1.6f - 7.2f)), true);
		for (int i = 0; i < 3; ++i)
			AddObject("dynamic" + std::to_string(i), Box(),
				Matrix4::TranslationMatrix(Vector3(float(i) * 2.4f - 2.4f, kBoxHalf, 1.5f)));
		AddLight("sun", qn::Light::Linear, LookingAt(Vector3(-2.f, 6.f, -3.f), Vector3(0.f, 0.f, 0.f)),
			Color(0.9f, 0.9f, 0.8f, 1.f), 0.f);
		RunFrames(2);
		const auto renderables = Renderables();
		EXPECT_EQ(renderables->GetStaticContainer()->GetSize(), 100u);
		EXPECT_EQ(renderables->GetDynamicContainer()->GetSize(), 4u) << "the ground and three boxes";
		return Capture();
	}

	// A box given to the renderable system as an immediate geometry: queued before frame N, stored
	// by its commit, drawn by frame N + 1 only.
	qn::Picture ImmediateGeometryForOneFrame() {
		AddDefaultEnvironment();
		AddDefaultCamera();
		AddObject("plane", Plane(), Matrix4::Identity);
		AddLight("sun", qn::Light::Linear, LookingAt(Vector3(-2.f, 6.f, -3.f), Vector3(0.f, 0.f, 0.f)),
			Color(0.9f, 0.9f, 0.8f, 1.f), 0.f);
		RunFrames(2);
		const qn::Picture without = Capture();
		Renderables()->AddImmediateGeometry(Box(), Matrix4::TranslationMatrix(Vector3(0.f, kBoxHalf, 0.f)));
		RunFrames(1);
		EXPECT_EQ(qn_test::ChannelDifference(without, Capture()).max, 0) << "frame N: only stored";
		RunFrames(1);
		const qn::Picture with = Capture();
		EXPECT_GT(qn_test::ChannelDifference(without, with).max, 40) << "frame N + 1: drawn";
		EXPECT_NE(std::memcmp(with.GetPixelAddress(kBoxX, kBoxY), without.GetPixelAddress(kBoxX, kBoxY), 3), 0);
		RunFrames(1);
		EXPECT_EQ(qn_test::ChannelDifference(without, Capture()).max, 0) << "frame N + 2: gone";
		return with;
	}

	// Debug lines drawn into the frame after its renderables: the renderable system's views of
	// its containers (the dynamic container's box in green, each dynamic renderable's in blue,
	// the static tree's inner boxes in yellow and leaves in green), the light system's spot
	// frustum, and the line shapes an application draws: spheres, capsules, crosses, a frustum.
	qn::Picture DebugLinesOfContainersAndLights() {
		AddEnvironment(Color(0.f, 0.f, 0.f, 1.f), Color(0.3f, 0.3f, 0.3f, 1.f));
		AddDefaultCamera();
		AddObject("box", Box(), Matrix4::TranslationMatrix(Vector3(-1.2f, kBoxHalf, 0.5f)));
		AddObject("box2", Box(), Matrix4::TranslationMatrix(Vector3(-2.2f, kBoxHalf, 2.5f)));
		auto small = SmallBox();
		for (int i = 0; i < 6; ++i)
			AddObject("static" + std::to_string(i), small,
				Matrix4::TranslationMatrix(Vector3(0.6f + float(i % 3) * 0.7f, 0.2f, float(i / 3) * 1.2f - 1.f)), true);
		AddLight("spot", qn::Light::Spot, LookingAt(Vector3(-2.f, 2.5f, -2.f), Vector3(-1.f, 0.f, 0.f)),
			Color(1.f, 1.f, 1.f, 1.f), 3.f);
		auto renderables = Renderables();
		auto lights = Lights();
		renderables->draw_dynamic_container = true;
		renderables->draw_static_container = true;
		const qn::Frustum frustum = qn::MakePerspectiveFrustum(0.3f, 1.5f, 0.8f, qn::Vector2(1.f, 1.f),
			LookingAt(Vector3(1.5f, 2.2f, -2.f), Vector3(2.f, 1.5f, 0.f)));
		const qn::ConnectionId drawn = render_system->renderables_drawn_signal.Connect([&](qn::RenderSystem &rs) {
			// The lines are in world space: the model matrix the last object left goes first.
			rs.renderer->SetModelMatrix(Matrix4::Identity);
			renderables->DrawDebug(rs);
			lights->DrawDebug(rs);
			const Vector3 centres[2] = {Vector3(-2.f, 2.3f, 0.5f), Vector3(0.f, 2.6f, 1.f)};
			const float radii[2] = {0.4f, 0.25f};
			qn::DrawSphereList(rs, 2, centres, radii, Color(1.f, 0.f, 1.f, 1.f));
			const Vector3 capsule(1.4f, 2.1f, 0.5f);
			const float capsule_radius = 0.3f, half_length = 0.9f;
			qn::DrawCapsuleList(rs, 1, &capsule, &capsule_radius, &half_length, Color(0.f, 1.f, 1.f, 1.f));
			const Vector3 crosses[3] = {Vector3(-2.4f, 0.f, -1.5f), Vector3(0.f, 0.f, -2.f), Vector3(2.4f, 0.f, -1.5f)};
			qn::DrawCrossList(rs, 3, crosses, 0.3f, Color(1.f, 0.5f, 0.f, 1.f));
			qn::DrawFrustum(rs, frustum, Color(1.f, 0.2f, 0.2f, 1.f));
		});
		RunFrames(2);
		render_system->renderables_drawn_signal.Disconnect(drawn);
		const qn::Picture picture = Capture();
		// Pure line colours the lit scene has none of show the shapes were drawn.
		const auto has = [&](int r, int g, int b) {
			for (int y = 0; y < kSize; ++y)
				for (int x = 0; x < kSize; ++x) {
					const uint8_t *p = picture.GetPixelAddress(x, y);
					if (std::abs(p[0] - r) < 8 && std::abs(p[1] - g) < 8 && std::abs(p[2] - b) < 8)
						return true;
				}
			return false;
		};
		EXPECT_TRUE(has(0, 255, 0)) << "container box or tree leaf";
		EXPECT_TRUE(has(0, 0, 255)) << "dynamic renderable box";
		EXPECT_TRUE(has(255, 255, 0)) << "inner tree box";
		EXPECT_TRUE(has(255, 0, 255)) << "sphere";
		EXPECT_TRUE(has(0, 255, 255)) << "capsule";
		EXPECT_TRUE(has(255, 128, 0)) << "cross";
		EXPECT_TRUE(has(255, 51, 51)) << "frustum";
		return picture;
	}

	// The picking pass of the default frame renderer (pass 13) draws every object with its
	// node's uid as colour; the renderable system's DrawPicking gives the same ids in a target of
	// its own, cleared to opaque black where nothing is.
	qn::Picture PickingPassReadBack() {
		AddDefaultEnvironment();
		AddDefaultCamera();
		auto plane_node = AddObject("plane", Plane(), Matrix4::Identity);
		auto box_node = AddObject("box", Box(), Matrix4::TranslationMatrix(Vector3(0.f, kBoxHalf, 0.f)));
		auto renderables = Renderables();
		renderables->SetDefaultFrameRendererPass(qn::RenderPass::Picking);
		RunFrames(2);
		const qn::Picture picture = Capture();
		const auto uid_at = [&](int x, int y) {
			const uint8_t *p = picture.GetPixelAddress(x, y);
			return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
		};
		EXPECT_NE(box_node->GetUid(), plane_node->GetUid());
		EXPECT_EQ(uid_at(kBoxX, kBoxY), box_node->GetUid());
		EXPECT_EQ(uid_at(kPlaneX, kPlaneY), plane_node->GetUid());

		std::vector<uint8_t> bgra(size_t(kSize) * kSize * 4);
		OnRenderThread([&] {
			auto colour = backend->NewTextureWithSize("picking_colour", kSize, kSize, qn::TextureRGBA8,
				qn::TextureNoAA, qn::TextureIsRenderTarget, false);
			auto depth = backend->NewTextureWithSize("picking_depth", kSize, kSize, qn::TextureDepth,
				qn::TextureNoAA, qn::TextureIsRenderTarget, false);
			std::shared_ptr<qn::RenderTarget> target = backend->NewRenderTarget();
			ASSERT_TRUE(backend->CreateRenderTarget(*target));
			backend->SetRenderTargetColorTexture(*target, colour);
			backend->SetRenderTargetDepthTexture(*target, depth);
			renderables->DrawPicking(target);
			backend->ReadRenderTargetPixels(target, bgra.data(), qn::Rect(0.f, 0.f, float(kSize), float(kSize)));
		});
		// Rows come bottom first from GL.
		const auto id_at = [&](int x, int y) {
			const uint8_t *p = &bgra[(size_t(kSize - 1 - y) * kSize + size_t(x)) * 4];
			return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16 | uint32_t(p[3]) << 24;
		};
		EXPECT_EQ(id_at(kBoxX, kBoxY), box_node->GetUid());
		EXPECT_EQ(id_at(kPlaneX, kPlaneY), plane_node->GetUid());
		EXPECT_EQ(id_at(kSkyX, kSkyY), 0xff000000u) << "cleared to opaque black: no object";
		return picture;
	}

	// A 2 x 2 quad standing upright facing the camera, its lower row of vertices on bone 0 and
	// its upper row on bone 1 (identity bind poses). Bone 0's node sits on the object's node;
	// bone 1's node is moved right and turned, so the quad's upper edge leans over to the right
	// while its lower edge stays.
	qn::Picture SkinnedQuadBentByTwoBones() {
		AddDefaultEnvironment();
		AddCamera(Vector3(0.f, 1.f, -4.f), Vector3(0.f, 1.f, 0.f));
		AddLight("sun", qn::Light::Linear, LookingAt(Vector3(1.f, 2.f, -4.f), Vector3(0.f, 1.f, 0.f)),
			Color(1.f, 1.f, 1.f, 1.f), 0.f);
		auto geometry = Upload(SkinnedQuadGeometry(), SkinnedMaterial());
		EXPECT_EQ(geometry->bind_poses.size(), 2u);
		const Matrix4 at = Matrix4::TranslationMatrix(Vector3(0.f, 1.f, 0.f));
		auto object = std::make_shared<qn::Object>();
		object->SetGeometry(geometry);
		auto quad = AddNode("quad", at, {object});
		auto lower = AddNode("bone0", at);
		auto upper = AddNode("bone1", at * Matrix4::TranslationMatrix(Vector3(0.7f, 0.f, 0.f)) *
			Matrix4::FromEuler(Vector3(0.f, 0.f, 0.3f), qn::RotationOrder::YXZ));
		object->SetBoneCount(2);
		EXPECT_TRUE(object->SetBone(0, lower));
		EXPECT_TRUE(object->SetBone(1, upper));
		// The nodes land and their world matrices are worked out by the first frame's commit; the
		// program driving the scene computes the skin between frames.
		RunFrames(1);
		EXPECT_TRUE(object->IsSkeletonValid());
		object->ComputeSkinMatrices(*quad->GetTransform());
		RunFrames(1);
		const qn::Picture picture = Capture();
		const uint8_t *background = picture.GetPixelAddress(0, 0);
		const auto is_background = [&](int x, int y) {
			return std::memcmp(picture.GetPixelAddress(x, y), background, 3) == 0;
		};
		// Unbent the quad would cover columns 18 to 46 from row 18 to 46. Its lower edge stays;
		// near the top the left part is uncovered and the right beyond the old edge covered.
		EXPECT_FALSE(is_background(22, 44));
		EXPECT_TRUE(is_background(50, 44));
		EXPECT_TRUE(is_background(20, 22));
		EXPECT_FALSE(is_background(48, 20));
		return picture;
	}

	// The quad of SkinnedQuadBentByTwoBones, clockwise seen from -z, facing it.
	static qn::Geometry SkinnedQuadGeometry() {
		const Vector3 corners[4] = {Vector3(-1.f, -1.f, 0.f), Vector3(1.f, -1.f, 0.f), Vector3(1.f, 1.f, 0.f),
			Vector3(-1.f, 1.f, 0.f)};
		qn::Geometry g = qn_test::QuadGeometry("skinned_quad.geo", corners, Vector3(0.f, 0.f, -1.f));
		g.AllocateBone(2);
		g.BoneBindPose[0] = Matrix4::Identity;
		g.BoneBindPose[1] = Matrix4::Identity;
		g.VertexSkin.resize(4);
		g.VertexSkin[0] = {{255, 0, 0, 0}, {0, 0, 0, 0}};
		g.VertexSkin[1] = {{255, 0, 0, 0}, {0, 0, 0, 0}};
		g.VertexSkin[2] = {{255, 0, 0, 0}, {1, 0, 0, 0}};
		g.VertexSkin[3] = {{255, 0, 0, 0}, {1, 0, 0, 0}};
		return g;
	}
};

struct SceneCase {
	const char *name;
	qn::Picture (SceneRender::*draw)();
};

const SceneCase kScenes[] = {
	{"spot_light_shadow", &SceneRender::SpotLightWithShadow},
	{"point_and_linear_lights", &SceneRender::PointAndLinearLights},
	{"environment_background_ambient_fog", &SceneRender::EnvironmentBackgroundAmbientAndFog},
	{"static_field_beside_dynamic", &SceneRender::StaticFieldBesideDynamicObjects},
	{"immediate_geometry_one_frame", &SceneRender::ImmediateGeometryForOneFrame},
	{"debug_lines", &SceneRender::DebugLinesOfContainersAndLights},
	{"skinned_quad_two_bones", &SceneRender::SkinnedQuadBentByTwoBones},
	{"picking_pass", &SceneRender::PickingPassReadBack},
};

void PrintTo(const SceneCase &c, std::ostream *out) { *out << c.name; }

std::string CaseName(const testing::TestParamInfo<SceneCase> &info) { return info.param.name; }

class SceneRenderGolden : public SceneRender, public testing::WithParamInterface<SceneCase> {};

class SceneRenderGoldenThreads : public qn_test::WithTaskWorkers<SceneRenderGolden> {};

TEST_P(SceneRenderGolden, DrawsItsReference) { Run(GetParam().name, GetParam().draw); }

// The frame drawn on worker 0 while the other workers cull gives the reference, and the very
// pixels of the same scene drawn again with every task inline.
TEST_P(SceneRenderGoldenThreads, DrawsItsReference) {
	if (!backend)
		return;
	const qn::Picture threaded = (this->*GetParam().draw)();
	EXPECT_TRUE(MatchesGolden(threaded, GetParam().name, kGoldenMax, kGoldenMean, "scene"));
	ExpectSameDrawnInline(threaded, [&] { return (this->*GetParam().draw)(); });
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneRenderGolden, testing::ValuesIn(kScenes), CaseName);
INSTANTIATE_TEST_SUITE_P(Scenes, SceneRenderGoldenThreads, testing::ValuesIn(kScenes), CaseName);

} // namespace
