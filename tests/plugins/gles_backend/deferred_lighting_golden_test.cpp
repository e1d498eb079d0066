// Deferred lighting on real GL (Mesa llvmpipe): the core light programs compile, and a box on a
// plane lit through the G-buffer matches the same scene lit forward. Reference pictures are
// under tests/data/lighting/.

#include "tests/plugins/gles_backend/gl_render_system_test.h"

#include "core/core_archive.h"
#include "engine/assets/geometry.h"
#include "engine/render/primitive_drawing.h"
#include "engine/render/render_geometry.h"
#include "engine/render/render_material.h"
#include "engine/render/render_system.h"
#include "engine/render/scene_access.h"
#include "engine/render/surface_shader.h"
#include "foundation/frustum.h"
#include "scene/graph/node.h"
#include "tests/support/scoped_global.h"

#include <algorithm>
#include <map>

namespace {

using qn::RenderPass;
using qn::Vector3;
using qn_test::kGoldenMax;
using qn_test::kGoldenMean;
using qn_test::MatchesGolden;

// A matte orange surface with a little shine and a faint constant glow.
const char *const kLitSurface = R"(
variant {
	pixel {
		source %{
			%diffuse% = vec3(0.8, 0.55, 0.3);
			%specular% = vec3(0.4, 0.4, 0.4);
			%glossiness% = 0.3;
			%constant% = vec3(0.02, 0.02, 0.05);
		%}
	}
}
)";

// The lights of the test by node: what the scene's light component would answer.
std::map<const qn::Node *, qn::LightReading> &TestLights() {
	static std::map<const qn::Node *, qn::LightReading> lights;
	return lights;
}

bool ReadTestLight(const qn::Node &node, qn::LightReading &out) {
	const auto found = TestLights().find(&node);
	if (found == TestLights().end())
		return false;
	out = found->second;
	return true;
}

// Polygons wound clockwise seen from the side their normal faces.
void AddQuad(qn::Geometry &g, uint32_t polygon, const Vector3 (&corners)[4], const Vector3 &normal,
	std::vector<uint32_t> &binding, std::vector<Vector3> &normals) {
	const uint32_t first = uint32_t(binding.size());
	for (uint32_t i = 0; i < 4; ++i) {
		g.SetVertex(first + i, corners[i]);
		binding.push_back(first + i);
		normals.push_back(normal);
	}
	g.SetPolygon(polygon, 4, 0);
}

// A 1 x 1 x 1 box standing on a 8 x 8 plane at y = 0.
qn::Geometry BoxOnPlane() {
	qn::Geometry g;
	g.name = "box_on_plane.geo";
	g.AllocateVertex(28);
	g.AllocatePolygon(7);
	std::vector<uint32_t> binding;
	std::vector<Vector3> normals;
	const auto corner = [](int i) {
		return Vector3(i & 1 ? 0.5f : -0.5f, i & 2 ? 1.f : 0.f, i & 4 ? 0.5f : -0.5f);
	};
	struct Face {
		int c[4];
		Vector3 normal;
	};
	const Face faces[6] = {
		{{0, 2, 3, 1}, Vector3(0, 0, -1)},
		{{5, 7, 6, 4}, Vector3(0, 0, 1)},
		{{4, 6, 2, 0}, Vector3(-1, 0, 0)},
		{{1, 3, 7, 5}, Vector3(1, 0, 0)},
		{{2, 6, 7, 3}, Vector3(0, 1, 0)},
		{{4, 0, 1, 5}, Vector3(0, -1, 0)},
	};
	for (uint32_t f = 0; f < 6; ++f) {
		const Vector3 quad[4] = {corner(faces[f].c[0]), corner(faces[f].c[1]), corner(faces[f].c[2]),
			corner(faces[f].c[3])};
		AddQuad(g, f, quad, faces[f].normal, binding, normals);
	}
	const Vector3 plane[4] = {Vector3(-4, 0, -4), Vector3(-4, 0, 4), Vector3(4, 0, 4), Vector3(4, 0, -4)};
	AddQuad(g, 6, plane, Vector3(0, 1, 0), binding, normals);
	EXPECT_TRUE(g.AllocatePolygonBinding());
	for (uint32_t p = 0; p < 7; ++p)
		g.SetPolygonBinding(p, std::vector<uint32_t>(binding.begin() + 4 * p, binding.begin() + 4 * p + 4));
	g.AllocateVertexNormal(uint32_t(normals.size()));
	for (uint32_t s = 0; s < normals.size(); ++s)
		g.SetVertexNormal(s, normals[s]);
	g.AllocateMaterial(1);
	return g;
}

class DeferredLighting : public qn_test::GlRenderSystemTest {
protected:
	DeferredLighting() { support_3d = true; }

	void SetUp() override {
		GlRenderSystemTest::SetUp();
		if (!render_system)
			return;
		backend->SetDefaultRenderStates();
		// Above and in front of the box, looking down at it.
		const qn::Matrix44 projection = qn::ComputePerspectiveProjectionMatrix(0.5f, 30.f,
			qn::FovToZoomFactor(1.0471976f), qn::Vector2(1.f, 1.f));
		camera = qn::Matrix4::FromEuler(Vector3(0.38f, 0.28f, 0.f), qn::RotationOrder::YXZ);
		camera.SetTranslation(Vector3(-1.6f, 2.4f, -4.2f));
		render_system->SetView(camera, projection, 0);
		render_system->ambient_color = qn::Color(0.15f, 0.15f, 0.2f, 1.f);
		TestLights().clear();
	}
	void TearDown() override {
		render_system.reset();
		TestLights().clear();
		GlRenderSystemTest::TearDown();
	}

	// The scene's primitives with a ready material built for the current technique.
	qn::RenderPrimitiveLists Scene() {
		material = Material("lit.isl", kLitSurface);
		geometry = Upload(BoxOnPlane(), material);
		qn::RenderPrimitiveLists lists;
		qn::PushRenderGeometryPrimitives(*geometry, qn::Matrix4::Identity, qn::Matrix4::Identity, camera, 0, lists, 0);
		EXPECT_FALSE(lists.primitives[RenderPass::Opaque].empty());
		return lists;
	}

	void DrawSequence(const qn::RenderPrimitiveLists &lists, RenderPass::Pass pass,
		const std::shared_ptr<qn::Node> &light = {}) {
		const RenderPass context{RenderPass::Opaque, pass, light};
		const auto &opaque = lists.primitives[RenderPass::Opaque];
		qn::DrawRenderPrimitives(*render_system, opaque.data(), unsigned(opaque.size()), context);
	}

	// The compose target cleared to the frame's background.
	void BeginCompose() {
		backend->SetRenderTarget(render_system->compose_target);
		backend->SetViewport(qn::Rect{0.f, 0.f, float(kSize), float(kSize)});
		backend->Clear(kBackground, 1.f, qn::ClearColor | qn::ClearDepth);
	}

	// The reference: the constant pass, then each light's forward pass added on top.
	qn::Picture DrawForward(const std::vector<std::shared_ptr<qn::Node>> &lights) {
		qn::RenderSystem &rs = *render_system;
		rs.SetRenderTechnique(qn::TechniqueForward, false);
		const qn::RenderPrimitiveLists lists = Scene();
		BeginCompose();
		rs.state_cache.Reset();
		rs.state_cache.dirty = qn::RenderStateCache::DirtyAll;
		DrawSequence(lists, RenderPass::FS_Constant);
		for (const auto &light : lights)
			DrawSequence(lists, RenderPass::FS_PointLight, light);
		backend->SetDefaultRenderStates();
		backend->EnableDepthWrite(true); // the light passes leave it off
		return Capture();
	}

	// The G-buffer, then the ambient and light passes into the compose target.
	qn::Picture DrawDeferred(const std::vector<std::shared_ptr<qn::Node>> &lights) {
		qn::RenderSystem &rs = *render_system;
		rs.SetRenderTechnique(qn::TechniqueDeferred, false);
		const qn::RenderPrimitiveLists lists = Scene();
		BeginCompose();
		backend->SetRenderTarget(rs.multisample_target);
		backend->Clear(qn::Color(0.f, 0.f, 0.f, 0.f), 1.f, 0xffff);
		rs.state_cache.Reset();
		rs.state_cache.dirty = qn::RenderStateCache::DirtyAll;
		DrawSequence(lists, RenderPass::DS);
		backend->SetRenderTarget(rs.compose_target);
		rs.DrawAmbientDeferred();
		backend->SetBlendFunc(qn::BlendOne, qn::BlendOne);
		for (const auto &light : lights) {
			backend->EnableBlending(true);
			backend->EnableDepthWrite(false);
			rs.DrawPointLightDeferred(light, false);
			backend->EnableDepthWrite(true);
			backend->EnableBlending(false);
		}
		backend->SetBlendFunc(qn::BlendSrcAlpha, qn::BlendOneMinusSrcAlpha);
		return Capture();
	}

	std::shared_ptr<qn::Node> PointLight(const Vector3 &at, float range) {
		auto node = std::make_shared<qn::Node>();
		qn::LightReading light;
		light.model = 0;
		light.world = qn::Matrix4::TranslationMatrix(at);
		light.diffuse = qn::Color(1.f, 0.95f, 0.9f, 1.f);
		light.specular = qn::Color(0.6f, 0.6f, 0.6f, 1.f);
		light.range = range;
		light.effective_range = range;
		light.clip_distance = 30.f; // no fading with the camera's distance
		TestLights()[node.get()] = light;
		return node;
	}

	qn::Picture Capture() {
		qn::Picture picture;
		EXPECT_TRUE(backend->CaptureFramebuffer(picture));
		return picture;
	}

	static constexpr qn::Color kBackground{0.1f, 0.1f, 0.2f, 1.f};
	std::shared_ptr<qn::RenderMaterial> material;
	std::shared_ptr<qn::RenderGeometry> geometry;
	qn::Matrix4 camera;
	qn::SceneRenderHooks hooks_with_lights{&ReadTestLight, nullptr};
};

const uint8_t *Pixel(const qn::Picture &picture, int x, int y) { return picture.GetPixelAddress(x, y); }

TEST_F(DeferredLighting, CoreLightProgramsCompile) {
	if (!backend)
		return;
	for (uint32_t i = qn::CoreShaderAmbient; i <= qn::CoreShaderFog; ++i)
		EXPECT_TRUE(render_system->core_shaders[i] && render_system->core_shaders[i]->IsReady())
			<< qn::GetCoreShaderPath(i);
}

TEST_F(DeferredLighting, AmbientOnlyEqualsTheForwardConstantPass) {
	if (!backend)
		return;
	const qn::Picture forward = DrawForward({});
	const qn::Picture deferred = DrawDeferred({});
	const qn_test::PictureDifference d = qn_test::ChannelDifference(forward, deferred);
	EXPECT_LE(d.max, kGoldenMax);
	EXPECT_LE(d.mean, kGoldenMean);
	// The background stays where the G-buffer is empty (the top left corner sees no geometry).
	EXPECT_NEAR(Pixel(deferred, 1, 1)[2], 51, 2);
	EXPECT_TRUE(MatchesGolden(deferred, "deferred_ambient", kGoldenMax, kGoldenMean, "lighting"));
}

// One point light, its volume seen from outside (range 2.5 around a light 3+ units from the eye
// on some axis) and from inside (range 12): both add the light as the forward pass does.
TEST_F(DeferredLighting, PointLightMatchesForwardFromOutsideAndInsideItsVolume) {
	if (!backend)
		return;
	const qn_test::ScopedGlobal hooks(qn::g_scene_render_hooks, hooks_with_lights);
	struct Case {
		const char *name;
		float range;
		bool eye_inside;
	};
	const Case cases[] = {{"deferred_point_outside", 2.5f, false}, {"deferred_point_inside", 12.f, true}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const Vector3 at(-0.9f, 1.4f, -0.9f);
		const Vector3 eye = camera.GetColumn(3);
		const float reach = 1.05f * c.range;
		ASSERT_EQ(std::abs(eye.x - at.x) <= reach && std::abs(eye.y - at.y) <= reach && std::abs(eye.z - at.z) <= reach,
			c.eye_inside);
		const auto light = PointLight(at, c.range);
		const qn::Picture forward = DrawForward({light});
		const qn::Picture deferred = DrawDeferred({light});
		const qn_test::PictureDifference d = qn_test::ChannelDifference(forward, deferred);
		EXPECT_LE(d.max, kGoldenMax);
		EXPECT_LE(d.mean, kGoldenMean);
		EXPECT_TRUE(MatchesGolden(deferred, c.name, kGoldenMax, kGoldenMean, "lighting"));
	}
}

} // namespace
