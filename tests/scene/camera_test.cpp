/*
 * Exercises a camera alone, then its projections and screen mappings, its saved form, and its life
 * inside a scene system, with lights as a second kind of component. A setter stores its value at
 * once while no system holds the component; once AddComponent has adopted it, the setter queues a
 * call on that system's queue, and the value lands, clamped at that point, when the system
 * commits. RemoveComponent or the end of the system brings back direct storing. The system tests
 * install a task system as the global before any commit, and the document test does the same with
 * a type registry.
 */
#include "foundation/matrix4.h"
#include "foundation/task_system.h"
#include "foundation/vector4.h"
#include "reflection/serialization.h"
#include "scene/components/camera.h"
#include "scene/components/camera_system.h"
#include "scene/components/light.h"
#include "scene/components/light_system.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "tests/support/document_round_trip.h"
#include "tests/support/scene_types.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace qn_test;

namespace {

// Compares false with every number, so a clamp written with plain comparisons can let it through;
// the cases below pin down what is stored instead.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

bool all_finite(const qn::Matrix44 &m) {
	for (const auto &row : m.m)
		for (float v : row)
			if (!std::isfinite(v))
				return false;
	return true;
}

// Clip-space depth of the view point (0, 0, z) after the division by w.
float depth_of(const qn::Matrix44 &projection, float z) {
	// The x slot carries clip z, since only depth and w matter here. With x and y at 0 just the
	// last two columns count. w is 0 at the eye of a perspective view, so callers have to leave
	// that point out.
	const qn::Vector4 clip(projection.m[2][2] * z + projection.m[2][3], 0.f, 0.f,
		projection.m[3][2] * z + projection.m[3][3]);
	return clip.x / clip.w;
}

void expect_near(const qn::Vector3 &actual, const qn::Vector3 &expected, float tolerance = 1e-5f) {
	EXPECT_NEAR(actual.x, expected.x, tolerance);
	EXPECT_NEAR(actual.y, expected.y, tolerance);
	EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace

// A camera that no system holds stores each value at once, clamped against the other fields as
// they are at that moment.
TEST(Camera, SettersClampAgainstTheCurrentValues) {
	// Steps run in order and each clamp sees the fields as they stand: far 50 and then near 100
	// stores 50. Fields the steps leave alone are expected at their constructor values.
	const struct Case {
		const char *name;
		std::function<void(qn::Camera &)> steps;
		float z_near, z_far, zoom, size;
	} cases[] = {
		{"near past the far plane stops at it", [](qn::Camera &c) { c.SetZFar(50.f); c.SetZNear(100.f); },
			50.f, 50.f, 3.2f, 1.f},
		{"far before the near plane stops at it", [](qn::Camera &c) { c.SetZNear(20.f); c.SetZFar(10.f); },
			20.f, 20.f, 3.2f, 1.f},
		{"negative zoom and size become 0", [](qn::Camera &c) { c.SetZoomFactor(-2.f); c.SetOrthographicSize(-1.f); },
			0.099999994f, 50000.f, 0.f, 0.f},
		{"values in range are kept", [](qn::Camera &c) {
			 c.SetZNear(0.2f); c.SetZFar(1000.f); c.SetZoomFactor(1.5f); c.SetOrthographicSize(8.f); },
			0.2f, 1000.f, 1.5f, 8.f},
		{"a NaN zoom and size give way to 0", [](qn::Camera &c) { c.SetZoomFactor(kNaN); c.SetOrthographicSize(kNaN); },
			0.099999994f, 50000.f, 0.f, 0.f},
		{"a NaN near plane becomes the far plane", [](qn::Camera &c) { c.SetZFar(30.f); c.SetZNear(kNaN); },
			30.f, 30.f, 3.2f, 1.f},
		{"a NaN far plane becomes the near plane", [](qn::Camera &c) { c.SetZNear(4.f); c.SetZFar(kNaN); },
			4.f, 4.f, 3.2f, 1.f},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		auto camera = std::make_shared<qn::Camera>();
		c.steps(*camera);
		EXPECT_EQ(camera->GetZNear(), c.z_near);
		EXPECT_EQ(camera->GetZFar(), c.z_far);
		EXPECT_EQ(camera->GetZoomFactor(), c.zoom);
		EXPECT_EQ(camera->GetOrthographicSize(), c.size);
	}
}

TEST(Camera, NewCameraHoldsItsConstructorValues) {
	const qn::Camera camera;
	// The float one step below the one nearest to 0.1.
	EXPECT_EQ(camera.GetZNear(), std::nextafter(0.1f, 0.f));
	EXPECT_EQ(camera.GetZFar(), 50000.f);
	EXPECT_EQ(camera.GetZoomFactor(), 3.2f);
	EXPECT_FALSE(camera.GetIsOrthographic());
	EXPECT_EQ(camera.GetOrthographicSize(), 1.f);
	EXPECT_EQ(camera.GetTypeName(), "Camera");
	EXPECT_EQ(camera.GetAspect(), "Camera");
}

TEST(Camera, ProjectionsMapTheNearPlaneTo0AndTheFarOneTo1) {
	auto camera = std::make_shared<qn::Camera>();
	camera->SetZNear(1.f);
	camera->SetZFar(101.f);
	camera->SetZoomFactor(2.f);
	camera->SetOrthographicSize(4.f);
	const qn::Vector2 aspect(2.f, 1.f);

	const qn::Matrix44 perspective = camera->GetProjection(aspect);
	qn::Matrix44 expected;
	// Zoom 2 over aspect (2, 1) gives 1 and 2. With near 1 and far 101 the depth row is far / 100
	// and -near * far / 100, and the 1 in the last row makes w the view depth, so m[3][3] has to
	// be cleared.
	expected.m[0][0] = 1.f;
	expected.m[1][1] = 2.f;
	expected.m[2][2] = 101.f / 100.f;
	expected.m[2][3] = -101.f / 100.f;
	expected.m[3][2] = 1.f;
	expected.m[3][3] = 0.f;
	EXPECT_EQ(perspective, expected);
	EXPECT_NEAR(depth_of(perspective, 1.f), 0.f, 1e-6f);
	EXPECT_NEAR(depth_of(perspective, 101.f), 1.f, 1e-6f);

	camera->SetIsOrthographic(true);
	const qn::Matrix44 orthographic = camera->GetProjection(aspect);
	expected = qn::Matrix44();
	// A size of 4 spans the view's height: 2 / 4 = 0.5 vertically and, over the aspect of 2, 0.25
	// horizontally. Depth is linear, (z - 1) / 100, and w stays 1.
	expected.m[0][0] = 0.25f;
	expected.m[1][1] = 0.5f;
	expected.m[2][2] = 1.f / 100.f;
	expected.m[2][3] = -(1.f / 100.f);
	EXPECT_EQ(orthographic, expected);
	EXPECT_NEAR(depth_of(orthographic, 1.f), 0.f, 1e-6f);
	EXPECT_NEAR(depth_of(orthographic, 101.f), 1.f, 1e-6f);
}

// The clamps let the planes meet (near 100 on far 50 stores 50), and a negative size is stored
// as 0: neither projection divides by the empty range or the empty size.
TEST(Camera, ProjectionsStayFiniteWhenThePlanesMeet) {
	const struct Case {
		const char *name;
		// The planes at 1e30 have a product of 1e60, beyond what a float holds, so that case also
		// fails if near and far are multiplied in float before the division.
		std::function<void(qn::Camera &)> steps;
	} cases[] = {
		{"both at 50", [](qn::Camera &c) { c.SetZFar(50.f); c.SetZNear(100.f); }},
		{"both at 0", [](qn::Camera &c) { c.SetZNear(0.f); c.SetZFar(-5.f); }},
		{"both at 1e30", [](qn::Camera &c) { c.SetZFar(1e30f); c.SetZNear(1e30f); }},
		{"both at -3", [](qn::Camera &c) { c.SetZNear(-3.f); c.SetZFar(-3.f); }},
		{"size 0", [](qn::Camera &c) { c.SetOrthographicSize(-1.f); }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		auto camera = std::make_shared<qn::Camera>();
		c.steps(*camera);
		for (bool orthographic : {false, true}) {
			camera->SetIsOrthographic(orthographic);
			const qn::Matrix44 projection = camera->GetProjection(qn::Vector2(1.5f, 1.f));
			EXPECT_TRUE(all_finite(projection)) << (orthographic ? "orthographic" : "perspective");
			// A perspective view has no depth at its eye (w = 0).
			if (orthographic || camera->GetZNear() != 0.f) {
				EXPECT_NEAR(depth_of(projection, camera->GetZNear()), 0.f, 1e-3f);
			}
		}
	}
}

TEST(Camera, PointsProjectToTheScreenAndBack) {
	const qn::Vector2 square(1.f, 1.f);
	qn::Vector3 screen;
	// The camera sits at the origin and looks along +z, so a point on that axis lands in the
	// screen's middle, (0.5, 0.5), and the third component comes back as 0.
	ASSERT_TRUE(qn::ProjectToScreenSpace(qn::Matrix4::Identity, 1.f, square, qn::Vector3(0.f, 0.f, 5.f), screen));
	expect_near(screen, qn::Vector3(0.5f, 0.5f, 0.f));
	qn::Vector3 world;
	ASSERT_TRUE(qn::UnprojectFromScreenSpace(qn::Matrix4::Identity, 1.f, square, qn::Vector3(0.5f, 0.5f, 5.f), world));
	expect_near(world, qn::Vector3(0.f, 0.f, 5.f));

	// The view's edges: right and up at the screen's right and top.
	ASSERT_TRUE(qn::ProjectToScreenSpace(qn::Matrix4::Identity, 2.f, qn::Vector2(2.f, 1.f),
		qn::Vector3(5.f, 2.5f, 5.f), screen));
	// 5 * 2 / 2 / 5 = 1 reaches the right edge, x = 1. 2.5 * 2 / 5 = 1 reaches the top, which is y
	// = 0, so screen y grows downwards.
	expect_near(screen, qn::Vector3(1.f, 0.f, 0.f));

	// A placed and turned camera: a point goes to the screen and comes back at its view depth.
	const qn::Matrix4 camera_world = qn::Matrix4::TransformationMatrix(qn::Vector3(3.f, -2.f, 7.f),
		qn::Vector3(0.3f, -1.1f, 0.2f), qn::Vector3(1.f, 1.f, 1.f));
	const qn::Vector2 wide(16.f / 9.f, 1.f);
	for (const qn::Vector3 &point : {qn::Vector3(1.f, 2.f, 3.f), qn::Vector3(-4.f, 0.5f, -2.f), qn::Vector3(10.f, 1.f, 0.f)}) {
		// The orthogonal inverse fits because this camera has unit scale. The depth has to be
		// taken here, since the projected point does not carry it, and points at or behind the eye
		// are passed over because the projection refuses them.
		const float depth = (camera_world.InverseOrthogonal() * point).z;
		if (depth <= 0.f)
			continue;
		ASSERT_TRUE(qn::ProjectToScreenSpace(camera_world, 2.5f, wide, point, screen));
		ASSERT_TRUE(qn::UnprojectFromScreenSpace(camera_world, 2.5f, wide, qn::Vector3(screen.x, screen.y, depth), world));
		expect_near(world, point, 1e-4f);
	}
}

TEST(Camera, PointsBehindTheCameraOrInItsEyePlaneAreRefused) {
	// Placed at z = 10, it has the point at z = 5 behind it, though the same point is in front of
	// the identity camera.
	const qn::Matrix4 moved = qn::Matrix4::TransformationMatrix(qn::Vector3(0.f, 0.f, 10.f), qn::Vector3(0.f, 0.f, 0.f),
		qn::Vector3(1.f, 1.f, 1.f));
	// A camera whose world matrix collapsed every axis (a parent scaled to 0) sees nothing.
	const qn::Matrix4 collapsed = qn::Matrix4::TransformationMatrix(qn::Vector3(1.f, 2.f, 3.f),
		qn::Vector3(0.f, 0.f, 0.f), qn::Vector3(0.f, 0.f, 0.f));
	// The collapsed case puts its point 5 ahead of the camera along z, so position alone would
	// accept it; the zero scale has to cause the refusal.
	const struct Case {
		const char *name;
		qn::Matrix4 world;
		qn::Vector3 point;
	} cases[] = {
		{"behind", qn::Matrix4::Identity, qn::Vector3(0.f, 0.f, -1.f)},
		{"in the eye plane", qn::Matrix4::Identity, qn::Vector3(3.f, 1.f, 0.f)},
		{"at the eye", qn::Matrix4::Identity, qn::Vector3(0.f, 0.f, 0.f)},
		{"behind a moved camera", moved, qn::Vector3(0.f, 0.f, 5.f)},
		{"a collapsed camera", collapsed, qn::Vector3(1.f, 2.f, 8.f)},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		qn::Vector3 screen(7.f, 7.f, 7.f);
		EXPECT_FALSE(qn::ProjectToScreenSpace(c.world, 1.f, qn::Vector2(1.f, 1.f), c.point, screen));
		EXPECT_EQ(screen, qn::Vector3(7.f, 7.f, 7.f)) << "left untouched";
	}
}

// A new camera's planes differ from the declared defaults (0.2 and 1000) and are written; a
// camera whose every value is its declared default writes none and reads back the same.
TEST(Camera, DocumentsCarryOnlyValuesOffTheDeclaredDefaults) {
	qn::TypeRegistry types;
	RegisterSceneTypes(types);
	// Swapped in before the cameras are made, and declared after types so that the global is
	// released before the registry is destroyed.
	const ScopedGlobal<qn::TypeRegistry *> global{qn::g_type_registry, &types};
	qn::Type *camera_type = types.FindType("Camera");
	ASSERT_TRUE(camera_type);

	auto fresh = std::make_shared<qn::Camera>();
	auto declared = std::make_shared<qn::Camera>();
	declared->SetZNear(0.2f);
	declared->SetZFar(1000.f);
	const struct Case {
		const char *name;
		const qn::Camera &camera;
		std::vector<std::string> written;
	} cases[] = {
		{"new camera", *fresh, {"ZNear", "ZFar"}},
		{"near 0.2, far 1000", *declared, {}},
	};
	for (const Form &form : kDocumentForms) {
		for (const Case &c : cases) {
			SCOPED_TRACE(std::string(form.name) + ": " + c.name);
			auto writer = make_writer(form.format);
			ASSERT_TRUE(qn::Serialize(*writer, &c.camera, camera_type));
			auto reader = reopen(form.format, *writer);
			ASSERT_TRUE(reader);
			// Collected in the order the names are tried, which the written lists have to follow
			// because vectors compare by position.
			std::vector<std::string> present;
			for (const char *name : {"ZoomFactor", "ZNear", "ZFar", "OrthographicSize"}) {
				float value = 0.f;
				if (reader->ReadFloat(name, value))
					present.push_back(name);
			}
			bool orthographic = false;
			if (reader->ReadBool("IsOrthographic", orthographic))
				present.push_back("IsOrthographic");
			EXPECT_EQ(present, c.written);

			// A new camera has near 0.099999994 and far 50000, so for the second case, where
			// nothing was written, reading has to set the absent fields to the declared 0.2 and
			// 1000.
			auto read = std::make_shared<qn::Camera>();
			// The reader was already probed by name above and is used again here, so those reads
			// must not use anything up.
			ASSERT_TRUE(qn::Deserialize(*reader, read.get(), camera_type));
			EXPECT_EQ(read->GetZNear(), c.camera.GetZNear());
			EXPECT_EQ(read->GetZFar(), c.camera.GetZFar());
			EXPECT_EQ(read->GetZoomFactor(), c.camera.GetZoomFactor());
			EXPECT_EQ(read->GetIsOrthographic(), c.camera.GetIsOrthographic());
			EXPECT_EQ(read->GetOrthographicSize(), c.camera.GetOrthographicSize());
		}
	}
}

namespace {

// Task system with no workers: a system's commit task runs inline on the committing thread.
class SceneSystems : public ::testing::Test {
public:
	// Lands what the system queued, as its commit does.
	static void commit(qn::SceneSystem &system) {
		// Commit sets the work going, and WaitCommit(true) has to report it finished before any
		// getter is read.
		system.Commit();
		EXPECT_TRUE(system.WaitCommit(true));
	}
	static bool holds(const qn::SceneSystem &system, const qn::Component &component) {
		// The system pointer and the queue have to agree: a component with the right system but
		// another queue would send its setters elsewhere.
		return component.GetSystem().get() == &system && component.commit_queue.Is(system.call_queue);
	}
	static bool detached(const qn::Component &component) {
		return !component.GetSystem() && !component.commit_queue;
	}

	// Has to stand before task_global: members are destroyed in reverse, so the global lets go of
	// the task system while it is still alive.
	qn::task_system tasks;
	const ScopedGlobal<qn::task_system *> task_global{qn::g_task_system, &tasks};
};

// A node carrying the component, as the scene offers node components to its systems.
std::shared_ptr<qn::Node> carry(const std::shared_ptr<qn::Component> &component) {
	// The light system lists nodes, not lights, so a light must be on its node before it is
	// offered to the system.
	auto node = std::make_shared<qn::Node>("carrier");
	node->AddComponent(component);
	return node;
}

} // namespace

TEST_F(SceneSystems, TheCameraSystemAdoptsOnlyCamerasNoSystemHolds) {
	const auto system = std::make_shared<qn::CameraSystem>();
	const auto other = std::make_shared<qn::CameraSystem>();
	EXPECT_EQ(system->GetAspect(), "Camera");

	const auto camera = std::make_shared<qn::Camera>();
	const auto held = std::make_shared<qn::Camera>();
	const auto transform = std::make_shared<qn::Transform>();
	const auto light = std::make_shared<qn::Light>();
	other->AddComponent(held);
	ASSERT_TRUE(holds(*other, *held));

	for (const auto &component : std::vector<std::shared_ptr<qn::Component>>{camera, held, transform, light, nullptr})
		system->AddComponent(component);
	EXPECT_TRUE(holds(*system, *camera));
	EXPECT_TRUE(holds(*other, *held)) << "a camera another system holds stays there";
	EXPECT_TRUE(detached(*transform)) << "another aspect stays detached";
	EXPECT_TRUE(detached(*light));

	// Releasing: a camera of another system is left alone; its own one goes back to storing at once.
	system->RemoveComponent(held);
	EXPECT_TRUE(holds(*other, *held));
	system->RemoveComponent(camera);
	EXPECT_TRUE(detached(*camera));
	camera->SetZoomFactor(2.f);
	EXPECT_EQ(camera->GetZoomFactor(), 2.f);
}

// An adopted camera's setters wait for its system's commit; each clamp then sees the planes as
// the calls queued before it left them.
TEST_F(SceneSystems, AnAdoptedCameraTakesItsValuesAtTheCommitInOrder) {
	const auto system = std::make_shared<qn::CameraSystem>();
	const auto camera = std::make_shared<qn::Camera>();
	const auto node = carry(camera);
	system->AddComponent(camera);
	ASSERT_TRUE(holds(*system, *camera));

	// Order decides the result: far 10 and then near 20 clamps near to 10. Run the other way
	// round, far would stop at 20 and both would be 20.
	camera->SetZFar(10.f);
	camera->SetZNear(20.f);
	camera->SetZoomFactor(2.f);
	camera->SetZoomFactor(-1.f);
	camera->SetIsOrthographic(true);
	EXPECT_EQ(camera->GetZFar(), 50000.f) << "the old values until the commit";
	EXPECT_EQ(camera->GetZNear(), 0.099999994f);
	EXPECT_EQ(camera->GetZoomFactor(), 3.2f);

	commit(*system);
	EXPECT_EQ(camera->GetZFar(), 10.f);
	EXPECT_EQ(camera->GetZNear(), 10.f);
	EXPECT_EQ(camera->GetZoomFactor(), 0.f) << "the second value wins, clamped";
	EXPECT_TRUE(camera->GetIsOrthographic());
}

// A camera that outlives its system: the system's queue died with it, so the setters store at once.
TEST_F(SceneSystems, ACameraThatOutlivesItsSystemStoresAtOnce) {
	const auto camera = std::make_shared<qn::Camera>();
	{
		// A component does not keep its system alive: the system ends with this block, and the
		// queued 700 is never committed.
		const auto system = std::make_shared<qn::CameraSystem>();
		system->AddComponent(camera);
		camera->SetZFar(700.f);
	}
	EXPECT_FALSE(camera->GetSystem());
	// Nothing commits after this, so 900 can only have been stored directly.
	camera->SetZFar(900.f);
	EXPECT_EQ(camera->GetZFar(), 900.f);
}

TEST_F(SceneSystems, TheLightSystemAdoptsLightsAndListsTheirNodes) {
	const auto system = std::make_shared<qn::LightSystem>();
	const auto other = std::make_shared<qn::LightSystem>();
	EXPECT_EQ(system->GetAspect(), "Light");

	const auto first = std::make_shared<qn::Light>();
	const auto second = std::make_shared<qn::Light>();
	const auto held = std::make_shared<qn::Light>();
	const auto camera = std::make_shared<qn::Camera>();
	const auto first_node = carry(first), second_node = carry(second), held_node = carry(held),
			   camera_node = carry(camera);
	other->AddComponent(held);

	for (const auto &component : std::vector<std::shared_ptr<qn::Component>>{first, camera, held, second, nullptr})
		system->AddComponent(component);
	// Adoption order, with the camera, the held light and the null leaving no gap.
	EXPECT_EQ(system->lights, (std::vector<std::shared_ptr<qn::Node>>{first_node, second_node}));
	EXPECT_TRUE(holds(*system, *first));
	EXPECT_TRUE(holds(*system, *second));
	EXPECT_TRUE(holds(*other, *held));
	EXPECT_TRUE(detached(*camera));

	// A light of another system leaves both lists as they are.
	system->RemoveComponent(held);
	EXPECT_EQ(other->lights, std::vector<std::shared_ptr<qn::Node>>{held_node});
	EXPECT_EQ(system->lights.size(), 2u);

	system->RemoveComponent(first);
	EXPECT_EQ(system->lights, std::vector<std::shared_ptr<qn::Node>>{second_node});
	EXPECT_TRUE(detached(*first));
	first->SetRange(5.f);
	EXPECT_EQ(first->GetRange(), 5.f) << "released: at once";

	second->SetRange(8.f);
	// Still the value of a new light, since this one remains adopted; first, released above,
	// stored 5 without a commit.
	EXPECT_EQ(second->GetRange(), 0.f);
	commit(*system);
	EXPECT_EQ(second->GetRange(), 8.f);
}

// Two lights on one node list it twice; releasing one of them drops one entry.
TEST_F(SceneSystems, TheLightSystemDropsOneEntryPerReleasedLight) {
	const auto system = std::make_shared<qn::LightSystem>();
	const auto a = std::make_shared<qn::Light>();
	const auto b = std::make_shared<qn::Light>();
	const auto node = carry(a);
	node->AddComponent(b);
	system->AddComponent(a);
	system->AddComponent(b);
	EXPECT_EQ(system->lights, (std::vector<std::shared_ptr<qn::Node>>{node, node}));
	system->RemoveComponent(b);
	EXPECT_EQ(system->lights, std::vector<std::shared_ptr<qn::Node>>{node});
	// A second release must see that b is already detached. Searching the list for its node alone
	// would find the entry that still belongs to a.
	system->RemoveComponent(b);
	EXPECT_EQ(system->lights, std::vector<std::shared_ptr<qn::Node>>{node}) << "released once";
}
