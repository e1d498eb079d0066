// DrawSceneSimple against the recording back-end: which nodes of a scene it draws, in which
// order, and under which model matrices.

#include "engine/render/render_geometry.h"
#include "engine/render/render_system.h"
#include "engine/render/scene_access.h"
#include "foundation/profiler.h"
#include "scene/components/object.h"
#include "scene/components/transform.h"
#include "scene/components/transform_system.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "scene/graph/scene_render_hooks.h"
#include "tests/support/render_system_fixture.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <set>

using namespace qn_test;

namespace {

// Writes each draw out with the x of the model and previous model translations bound at that
// moment, which the tests give every node apart.
class ModelNotingRenderer : public RenderSystemRenderer {
public:
	// The base records the draw first, so each draw gives two neighbouring entries: its
	// "DrawElements" line, then the "Model" line with its matrices.
	void DrawElements(qn::GpuPrimitiveType primitive, uint32_t count, qn::IndexType type, uint32_t first) override {
		RenderSystemRenderer::DrawElements(primitive, count, type, first);
		record("Model " + number(model_matrix.GetTranslation().x) + " previous " +
			number(previous_model_matrix.GetTranslation().x));
	}
	// The cast cuts off any fraction, so positions need to be whole numbers to be told apart in
	// the record.
	static std::string number(float v) { return std::to_string(int(v)); }
};

// Tests build nodes with add(), which commits after each one, then call move() once to give every
// transform a different previous and current position. They draw and read the record back through
// draws().
class SceneSimpleDrawing : public testing::Test {
protected:
	void SetUp() override {
		renderer->Open();
		rs.SetInternalResolution(qn::IntVector2(64, 48));
		rs.Initialize(renderer, true);
		// DrawSceneSimple draws with whatever shader is already bound, so one has to be ready and
		// set before any test draws.
		auto shader = renderer->NewShader("bound");
		shader->SetReady();
		ASSERT_TRUE(renderer->SetShader(shader));
		// Changes a global. The restore_hooks member took its copy before SetUp ran and puts it
		// back afterwards.
		qn::InstallSceneRenderHooks();
		scene->AddSystem(std::make_shared<qn::TransformSystem>());
		// Forgets the calls made by the set-up, so the counts in the tests cover drawing only.
		renderer->ClearCalls();
	}
	void TearDown() override { rs.Free(); }

	// A geometry with one display list per index count.
	std::shared_ptr<qn::RenderGeometry> geometry(const std::vector<uint32_t> &index_counts) {
		auto g = std::make_shared<qn::RenderGeometry>("node.geo");
		// The counts serve to tell the draws apart in the record; both buffers are 64 bytes
		// whatever the count.
		for (uint32_t count : index_counts) {
			qn::DisplayList list;
			list.index_count = count;
			list.index_buffer = renderer->NewBufferWithSize(64, qn::IndexBuffer, qn::BufferStatic);
			list.vertex_buffer = renderer->NewBufferWithSize(64, qn::VertexBuffer, qn::BufferStatic);
			list.vertex_layout = qn::GetPositionVertexLayout();
			g->display_lists.push_back(list);
		}
		return g;
	}
	// A transform at `previous_x` that `move` takes to `x`, so that after it its world matrix
	// was `previous_x` last frame and is `x` now (translations along x).
	std::shared_ptr<qn::Transform> transform(float x, float previous_x) {
		auto t = std::make_shared<qn::Transform>();
		t->SetPosition(qn::Vector3(previous_x, 0.f, 0.f));
		// Remembers the target, so that move() can shift all transforms together before a single
		// commit.
		moves.emplace_back(t, x);
		return t;
	}
	void commit() {
		scene->Commit();
		ASSERT_TRUE(scene->WaitCommit(true));
	}
	void move() {
		for (const auto &[t, x] : moves)
			t->SetPosition(qn::Vector3(x, 0.f, 0.f));
		// For transform(1, 10) the commits made by add() leave the world matrix at x 10 and this
		// one takes it to 1, so the draw is recorded as "Model 1 previous 10".
		commit();
	}
	// A null geometry is accepted and gives an Object with nothing to draw.
	static std::shared_ptr<qn::Object> object(std::shared_ptr<qn::RenderGeometry> g) {
		auto o = std::make_shared<qn::Object>();
		o->SetGeometry(g);
		return o;
	}
	void add(std::initializer_list<std::shared_ptr<qn::Component>> components) {
		auto node = std::make_shared<qn::Node>("node");
		// Components are attached in the order given, which lets a test put the Object ahead of
		// the Transform.
		for (const auto &c : components)
			node->AddComponent(c);
		scene->AddNode(node);
		commit();
	}
	std::vector<std::string> draws() { return renderer->GetCallNames({"DrawElements", "Model"}); }

	// Declared first and so destroyed last: the hooks stay in place until the scene and the render
	// system are gone.
	ScopedGlobal<qn::SceneRenderHooks> restore_hooks{qn::g_scene_render_hooks, qn::g_scene_render_hooks};
	RendererEnvironment env;
	std::shared_ptr<ModelNotingRenderer> renderer = std::make_shared<ModelNotingRenderer>();
	qn::RenderSystem rs;
	std::shared_ptr<qn::Scene> scene = std::make_shared<qn::Scene>();
	std::vector<std::pair<std::shared_ptr<qn::Transform>, float>> moves;
};

TEST_F(SceneSimpleDrawing, DrawsTheGeometryOfEachCompleteNodeInOrderUnderItsMatrices) {
	add({transform(1.f, 10.f), object(geometry({6}))});
	add({object(geometry({3}))});                        // no Transform
	add({transform(4.f, 40.f)});                         // no Object
	add({transform(5.f, 50.f), object(nullptr)});         // an Object without geometry
	add({object(geometry({9, 12})), transform(2.f, 20.f)}); // the Object first
	add({transform(3.f, 30.f), object(geometry({15}))});
	// All six nodes are in the scene, so the three missing from the record were passed over by the
	// drawing.
	ASSERT_EQ(scene->GetNodes().size(), 6u);
	move();

	rs.DrawSceneSimple(*scene);
	// Nodes come in the order they were added, not by x. The node with counts 9 and 12 draws both
	// lists under the same matrices, 2 and 20.
	EXPECT_EQ(draws(), (std::vector<std::string>{"DrawElements 1 6 1 0", "Model 1 previous 10",
						   "DrawElements 1 9 1 0", "Model 2 previous 20", "DrawElements 1 12 1 0",
						   "Model 2 previous 20", "DrawElements 1 15 1 0", "Model 3 previous 30"}));
	EXPECT_EQ(renderer->CountCalls("SetShaderValues"), 4u) << "each list with the bound shader's values";
}

TEST_F(SceneSimpleDrawing, DrawsNothingForAnEmptySceneOrWithoutTheSceneHooks) {
	rs.DrawSceneSimple(*scene);
	EXPECT_TRUE(draws().empty());

	// A node that would be drawn with the hooks in place, so the empty record below is due to the
	// hooks alone.
	add({transform(1.f, 10.f), object(geometry({6}))});
	qn::g_scene_render_hooks = qn::SceneRenderHooks();
	rs.DrawSceneSimple(*scene);
	EXPECT_TRUE(draws().empty()) << "without the scene layer's hooks a scene reads as holding nothing";
}

TEST_F(SceneSimpleDrawing, OpensItsProfilerSection) {
	qn::Profiler profiler;
	ScopedGlobal<qn::Profiler *> installed{qn::g_profiler, &profiler};
	add({transform(1.f, 10.f), object(geometry({6}))});
	rs.DrawSceneSimple(*scene);
	// Closes the profiler's frame, so that GetLastFrame answers the sections opened by the drawing
	// above.
	profiler.EndFrame();
	// A set folds repeated sections into one, so the counts below test presence, not how often a
	// section was opened.
	std::set<std::string> names;
	for (const auto &section : profiler.GetLastFrame().sections)
		names.insert(section.name);
	EXPECT_EQ(names.count("RenderSystem.DrawSceneSimple"), 1u);
	EXPECT_EQ(names.count("RenderSystem.DrawGeometrySimple"), 1u);
}

} // namespace
