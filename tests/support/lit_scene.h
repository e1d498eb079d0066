#pragma once

// A small lit scene on real GL for the frame and lighting golden tests: a box standing on a
// plane, seen by a camera from above and in front, with helpers that add point, spot and
// linear lights to a light system. The objects reach the render system as renderables that push
// render-geometry draw records, as the scene's object components do.
//
// World axes: x right, y up, z away from the camera. The plane spans -4..4 in x and z at y = 0;
// the box is the cube -0.75..0.75 lifted to stand on it, at the origin.

#include "tests/plugins/gles_backend/gl_render_system_test.h"

#include "core/core_archive.h"
#include "engine/assets/geometry.h"
#include "engine/render/render_geometry.h"
#include "engine/render/render_material.h"
#include "engine/render/render_system.h"
#include "engine/render/renderable.h"
#include "engine/render/surface_shader.h"
#include "foundation/frustum.h"
#include "foundation/min_max.h"
#include "scene/components/light.h"
#include "scene/components/light_system.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "scene/graph/scene_render_hooks.h"

#include <memory>
#include <string>
#include <vector>

namespace qn_test {

// A render geometry placed in the world: culled by its world box, pushed with the camera's world
// matrix as the eye.
class GeometryRenderable : public qn::Renderable {
public:
	GeometryRenderable(std::shared_ptr<qn::RenderGeometry> geometry, const qn::Matrix4 &world, uint32_t picking_id = 0)
		: geometry(std::move(geometry)), world(world), picking_id(picking_id) {}

	qn::MinMax GetWorldMinMax() override { return WorldBounds(); }
	int TestFrustum(const qn::FrustumPlanes &planes) override {
		return qn::TestVisibility(planes, WorldBounds()) != qn::Visibility::Outside;
	}
	void GetRenderPrimitives(const qn::FrustumPlanes &, const qn::Matrix4 &, const qn::FrustumPlanes &,
		const qn::Matrix4 &camera_world, qn::RenderPrimitiveLists &lists, int list_kind) override {
		qn::PushRenderGeometryPrimitives(*geometry, world, world, camera_world, picking_id, lists, list_kind);
	}
	qn::MinMax WorldBounds() const { return geometry->bounds * world; }

	std::shared_ptr<qn::RenderGeometry> geometry;
	qn::Matrix4 world;
	uint32_t picking_id;
};

// A cube of half-size `half` around the origin, faces wound clockwise seen from outside (the
// engine's front faces), each corner with its face's normal.
inline qn::Geometry LitBoxGeometry(float half) {
	qn::Geometry g;
	g.name = "lit_box.geo";
	g.AllocateVertex(8);
	for (uint32_t v = 0; v < 8; ++v)
		g.SetVertex(v, qn::Vector3(v & 1 ? half : -half, v & 2 ? half : -half, v & 4 ? half : -half));
	struct Face {
		std::vector<uint32_t> corners;
		qn::Vector3 normal;
	};
	const Face faces[6] = {
		{{0, 2, 3, 1}, qn::Vector3(0, 0, -1)},
		{{5, 7, 6, 4}, qn::Vector3(0, 0, 1)},
		{{4, 6, 2, 0}, qn::Vector3(-1, 0, 0)},
		{{1, 3, 7, 5}, qn::Vector3(1, 0, 0)},
		{{2, 6, 7, 3}, qn::Vector3(0, 1, 0)},
		{{4, 0, 1, 5}, qn::Vector3(0, -1, 0)},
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

// A quad over `corners`, bound 0, 3, 2, 1 (clockwise seen from where they run anticlockwise),
// every corner with `normal`.
inline qn::Geometry QuadGeometry(const std::string &name, const qn::Vector3 (&corners)[4], const qn::Vector3 &normal) {
	qn::Geometry g;
	g.name = name;
	g.AllocateVertex(4);
	for (uint32_t v = 0; v < 4; ++v)
		g.SetVertex(v, corners[v]);
	g.AllocatePolygon(1);
	g.SetPolygon(0, 4, 0);
	EXPECT_TRUE(g.AllocatePolygonBinding());
	g.SetPolygonBinding(0, {0, 3, 2, 1});
	g.AllocateVertexNormal(4);
	for (uint32_t s = 0; s < 4; ++s)
		g.SetVertexNormal(s, normal);
	g.AllocateMaterial(1);
	return g;
}

// A square of half-size `half` in the plane y = 0, facing up (clockwise seen from above).
inline qn::Geometry LitPlaneGeometry(float half) {
	const qn::Vector3 corners[4] = {qn::Vector3(-half, 0.f, -half), qn::Vector3(half, 0.f, -half),
		qn::Vector3(half, 0.f, half), qn::Vector3(-half, 0.f, half)};
	return QuadGeometry("lit_plane.geo", corners, qn::Vector3(0.f, 1.f, 0.f));
}

// A back-end test with a 3D render system, the box on the plane, a camera and a light system.
class LitSceneTest : public GlRenderSystemTest {
protected:
	static constexpr float kBoxHalf = 0.75f;
	static constexpr float kPlaneHalf = 4.f;
	// Every byte different, alpha opaque, so that a read-back shows any channel mix-up.
	static constexpr uint32_t kBoxPickingId = 0xff2050a0u;
	static constexpr uint32_t kPlanePickingId = 0xff804010u;

	void SetUp() override {
		GlBackendTest::SetUp();
		if (!backend)
			return;
		ASSERT_TRUE(qn::MountCoreResources());
		qn::InstallSceneRenderHooks();
		render_system = std::make_unique<qn::RenderSystem>();
		render_system->SetInternalResolution(qn::IntVector2(kSize, kSize));
		render_system->Initialize(backend, true);
		backend->SetDefaultRenderStates();
		render_system->clear_color = qn::Color(0.1f, 0.1f, 0.2f, 1.f);
		render_system->ambient_color = qn::Color(0.15f, 0.15f, 0.15f, 1.f);
		SetCamera(qn::Vector3(0.f, 3.5f, -5.f), qn::Vector3(0.f, 0.5f, 0.f));

		material = Material("lit_default.isl", ReadSourceFile("resources/core/surfaces/default.isl"));
		box = Place(Upload(LitBoxGeometry(kBoxHalf), material), qn::Vector3(0.f, kBoxHalf, 0.f), kBoxPickingId);
		plane = Place(Upload(LitPlaneGeometry(kPlaneHalf), material), qn::Vector3(0.f, 0.f, 0.f), kPlanePickingId);
	}
	void TearDown() override {
		renderables.clear();
		box.reset();
		plane.reset();
		material.reset();
		light_nodes.clear();
		light_system.reset();
		render_system.reset();
		GlBackendTest::TearDown();
	}

	// Looks from `eye` at `target` with a 60 degree field of view, depth 0.1 to 50.
	void SetCamera(const qn::Vector3 &eye, const qn::Vector3 &target) {
		camera = LookingAt(eye, target);
		projection = qn::ComputePerspectiveProjectionMatrix(0.1f, 50.f, qn::FovToZoomFactor(1.0471976f),
			qn::Vector2(1.f, 1.f));
		render_system->SetView(camera, projection, 0);
	}

	// Adds the geometry to the drawn renderables at `position`.
	std::shared_ptr<GeometryRenderable> Place(const std::shared_ptr<qn::RenderGeometry> &geometry,
		const qn::Vector3 &position, uint32_t picking_id = 0) {
		auto r = std::make_shared<GeometryRenderable>(geometry, qn::Matrix4::TranslationMatrix(position), picking_id);
		renderables.push_back(r);
		return r;
	}

	// A light node (Transform + Light) registered with the light system; the light comes back
	// for the test to set its shadow and other values.
	std::shared_ptr<qn::Light> AddLight(qn::Light::Model model, const qn::Matrix4 &world, const qn::Color &colour,
		float range) {
		auto node = std::make_shared<qn::Node>("light" + std::to_string(light_nodes.size()));
		auto transform = std::make_shared<qn::Transform>();
		transform->SetWorld(world);
		auto light = std::make_shared<qn::Light>();
		light->model = model;
		light->diffuse_color = colour;
		light->range = range;
		node->AddComponent(transform);
		node->AddComponent(light);
		light_system->AddLightNode(node);
		light_nodes.push_back(node);
		return light;
	}
	std::shared_ptr<qn::Light> AddPointLight(const qn::Vector3 &position, const qn::Color &colour, float range) {
		return AddLight(qn::Light::Point, qn::Matrix4::TranslationMatrix(position), colour, range);
	}
	// Shines from `position` towards `target` (the light looks along its z axis).
	std::shared_ptr<qn::Light> AddSpotLight(const qn::Vector3 &position, const qn::Vector3 &target,
		const qn::Color &colour, float range) {
		return AddLight(qn::Light::Spot, LookingAt(position, target), colour, range);
	}
	// Parallel rays along the direction from `from` to `to`.
	std::shared_ptr<qn::Light> AddLinearLight(const qn::Vector3 &from, const qn::Vector3 &to, const qn::Color &colour) {
		return AddLight(qn::Light::Linear, LookingAt(from, to), colour, 0.f);
	}
	// Placed at `position` with z towards `target` and x level (an orthonormal basis; the
	// look-at with an up vector keeps that vector as y even when it is not perpendicular).
	static qn::Matrix4 LookingAt(const qn::Vector3 &position, const qn::Vector3 &target) {
		return qn::Matrix4::TranslationMatrix(position).LookAt(target);
	}

	// One whole frame onto the output surface: begin, lit renderables, resolve, end.
	void DrawFrame() { DrawFrameWith({}); }

	// The same with `effects` (a camera node's components) applied after the resolve; true when
	// one of them drew, so the frame's colour moved to the other compose texture.
	bool DrawFrameWith(const std::vector<std::shared_ptr<qn::Component>> &effects) {
		render_system->BeginDrawFrame();
		render_system->DrawRenderables(renderables, *light_system);
		render_system->ResolveMultisampleTarget();
		render_system->ApplyPostProcesses(effects);
		const bool drew = render_system->color_source != render_system->t_compose[0];
		render_system->EndDrawFrame();
		return drew;
	}

	qn::Picture Capture() {
		qn::Picture picture;
		EXPECT_TRUE(backend->CaptureFramebuffer(picture));
		return picture;
	}

	std::shared_ptr<qn::LightSystem> light_system = std::make_shared<qn::LightSystem>();
	std::vector<std::shared_ptr<qn::Node>> light_nodes;
	std::vector<std::shared_ptr<qn::Renderable>> renderables;
	std::shared_ptr<qn::RenderMaterial> material;
	std::shared_ptr<GeometryRenderable> box, plane;
	qn::Matrix4 camera;
	qn::Matrix44 projection;
};

} // namespace qn_test
