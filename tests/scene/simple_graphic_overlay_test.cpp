// The simple graphic scene overlay on its own: its names and type, the deferred Is2DOverlay, the
// drawer's operations it forwards, the matrices it draws under and leaves behind, and what
// becomes of it in a scene document.

#include "scene/graph/scene_overlay.h"

#include "engine/renderer/renderer.h"
#include "scene/components/environment.h"
#include "tests/scene/scene_hooks_fixture.h"
#include "tests/support/scene_document_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace qn_test;
using qn::SimpleGraphicSceneOverlay;

namespace {

const qn::Color kRed(1.f, 0.f, 0.f, 1.f);
const qn::Vector3 kO(0.f, 0.f, 0.f);
const qn::Vector3 kX(1.f, 0.f, 0.f);
const qn::Vector3 kY(0.f, 1.f, 0.f);

TEST(SimpleGraphicOverlay, ReportsTheAspectAsItsTypeNameAndHasItsRegisteredType) {
	ScopedSceneTypes types;
	auto overlay = std::make_shared<SimpleGraphicSceneOverlay>(false);
	EXPECT_EQ(overlay->GetTypeName(), "SceneOverlay");
	EXPECT_EQ(overlay->GetAspect(), "SceneOverlay");
	EXPECT_EQ(overlay->type, types.registry.FindType("SimpleGraphicSceneOverlay"));
	EXPECT_EQ(overlay->GetSharedPtr(), overlay);
	EXPECT_FALSE(overlay->GetIs2DOverlay());
	EXPECT_TRUE(overlay->IsEnabled());
	EXPECT_TRUE(overlay->IsShownInEditor());
	EXPECT_FALSE(overlay->GetDoNotSerialize());
	EXPECT_TRUE(SimpleGraphicSceneOverlay().GetIs2DOverlay());
	SimpleGraphicSceneOverlay unowned;
	EXPECT_THROW(unowned.GetSharedPtr(), std::bad_weak_ptr);
}

TEST(SimpleGraphicOverlay, Is2DOverlayWaitsForTheCommitOfItsScene) {
	ScopedTasks tasks;
	ScopedSceneTypes types;
	auto overlay = std::make_shared<SimpleGraphicSceneOverlay>(true);
	overlay->SetIs2DOverlay(false); // no scene yet: at once
	EXPECT_FALSE(overlay->GetIs2DOverlay());
	auto scene = std::make_shared<qn::Scene>();
	scene->AddSceneComponent(overlay);
	CommitScene(*scene);
	overlay->SetIs2DOverlay(true);
	EXPECT_FALSE(overlay->GetIs2DOverlay());
	CommitScene(*scene);
	EXPECT_TRUE(overlay->GetIs2DOverlay());
}

TEST(SimpleGraphicOverlay, ForwardsTheDrawersStateAndPrimitives) {
	SimpleGraphicSceneOverlay overlay;
	overlay.SetBlendMode(2);
	overlay.SetCullingMode(0);
	overlay.SetDepthTest(false);
	overlay.SetDepthWrite(false);
	overlay.SetTextSnapping(false);
	qn::SimpleGraphicEngine &engine = overlay.GetEngine();
	EXPECT_EQ(engine.GetBlendMode(), 2);
	EXPECT_EQ(overlay.GetBlendMode(), 2);
	EXPECT_EQ(engine.GetCullingMode(), 0);
	EXPECT_EQ(overlay.GetCullingMode(), 0);
	EXPECT_FALSE(engine.GetDepthTest());
	EXPECT_FALSE(overlay.GetDepthTest());
	EXPECT_FALSE(engine.GetDepthWrite());
	EXPECT_FALSE(overlay.GetDepthWrite());
	EXPECT_FALSE(engine.GetTextSnapping());
	EXPECT_FALSE(overlay.GetTextSnapping());

	overlay.Line(kO, kX, kRed, kRed);
	overlay.Triangle(kO, kX, kY, kRed, kRed, kRed);
	overlay.Quad(kO, kY, kX, kO, qn::Vector4(0.f, 0.f, 1.f, 1.f), nullptr, kRed, kRed, kRed, kRed);
	overlay.Text(qn::Matrix4::Identity, "a", kRed, nullptr, 1.f);
	overlay.Text(0.f, 0.f, 0.f, "b", kRed, nullptr, 1.f);
	overlay.Geometry(kO, kO, kX, nullptr);
	using E = qn::SimpleGraphicEngine;
	EXPECT_EQ(engine.GetBatchKinds(), (std::vector<int>{E::KindLine, E::KindTriangle, E::KindQuad, E::KindText,
		E::KindGeometry}));
}

class OverlayDrawing : public testing::Test {
protected:
	OverlayDrawing() {
		renderer->Open();
		renderer->SetViewport(qn::Rect(0.f, 0.f, 64.f, 48.f));
		draw.render_system->renderer = renderer;
		camera_view = qn::Matrix4::TranslationMatrix(qn::Vector3(1.f, 2.f, 3.f));
		renderer->SetViewMatrix(camera_view);
		renderer->SetModelMatrix(qn::Matrix4::TranslationMatrix(qn::Vector3(7.f, 0.f, 0.f)));
		camera_projection = renderer->projection_matrix;
		camera_projection.m[0][0] = 3.f;
		renderer->SetProjectionMatrix(camera_projection);
		flat.SetViewport(qn::Rect(0.f, 0.f, 64.f, 48.f));
		flat.Set2DMatrices(true);
	}
	~OverlayDrawing() override { draw.render_system->renderer = draw.renderer; }

	DrawingEnvironment draw;
	std::shared_ptr<MatrixNotingRenderer> renderer = std::make_shared<MatrixNotingRenderer>();
	MatrixNotingRenderer flat; // the 2D matrices over the same viewport
	qn::Matrix4 camera_view;
	qn::Matrix44 camera_projection;
};

TEST_F(OverlayDrawing, A2DOverlayDrawsInPixelsFromTheBottomLeftAndPutsTheProjectionBack) {
	SimpleGraphicSceneOverlay overlay(true);
	overlay.SetTextSnapping(false);
	overlay.Line(kO, qn::Vector3(100.f, 100.f, 0.f), kRed, kRed);
	overlay.DrawAfterRenderables(*draw.render_system);
	ASSERT_EQ(renderer->projections.size(), 1u);
	EXPECT_TRUE(renderer->projections[0] == flat.projection_matrix);
	EXPECT_TRUE(renderer->views[0] == qn::Matrix4::Identity);
	EXPECT_TRUE(renderer->models[0] == qn::Matrix4::Identity);
	// Only the projection comes back; the view and model matrices stay as the 2D drawing left them.
	EXPECT_TRUE(renderer->projection_matrix == camera_projection);
	EXPECT_TRUE(renderer->view_matrix == qn::Matrix4::Identity);
	// Text made from now on snaps in 2D.
	EXPECT_TRUE(overlay.GetTextSnapping());
	// Drawing keeps the primitives; the frame's completion drops them.
	EXPECT_EQ(overlay.GetEngine().GetBatchCount(), 1u);
	overlay.OnPostRenderFrame(*draw.render_system);
	EXPECT_EQ(overlay.GetEngine().GetBatchCount(), 0u);
}

TEST_F(OverlayDrawing, A3DOverlayDrawsUnderTheCamerasViewAndProjection) {
	SimpleGraphicSceneOverlay overlay(false);
	overlay.Line(kO, kX, kRed, kRed);
	overlay.DrawAfterRenderables(*draw.render_system);
	ASSERT_EQ(renderer->projections.size(), 1u);
	EXPECT_TRUE(renderer->projections[0] == camera_projection);
	EXPECT_TRUE(renderer->views[0] == camera_view);
	EXPECT_TRUE(renderer->models[0] == qn::Matrix4::Identity);
	EXPECT_FALSE(overlay.GetTextSnapping());
}

// The scene document's reader makes components through the component registry, which has no
// kind for overlays: a scene saved with one loads everything else, and no overlay.
class OverlayDocument : public testing::TestWithParam<Form>, public SceneDocumentFixture {};

TEST_P(OverlayDocument, ASceneSavedWithAnOverlayLoadsEverythingElse) {
	const std::string path = "scenes/overlay" + DocumentExtension(GetParam().format);
	auto scene = NewScene();
	auto environment = std::make_shared<qn::Environment>();
	environment->SetFogNear(4.f);
	scene->AddSceneComponent(std::make_shared<SimpleGraphicSceneOverlay>(false));
	scene->AddSceneComponent(environment);
	scene->AddNode(MakeNode("kept"));
	CommitScene(*scene);
	ASSERT_TRUE(Save(*scene, path));
	// The writer names a component's scope by the type name it reports, the aspect text here: the
	// overlay goes out as an empty "SceneOverlay" scope, without its own fields.
	if (GetParam().format != qn::DocumentFormatBinary) {
		const std::string text = FileBytes(path);
		EXPECT_NE(text.find("SceneOverlay"), std::string::npos);
		EXPECT_EQ(text.find("Is2DOverlay"), std::string::npos);
	}

	auto loaded = NewScene();
	ASSERT_TRUE(Load(*loaded, path));
	EXPECT_FALSE(loaded->HasComponent("SceneOverlay"));
	ASSERT_EQ(loaded->GetSceneComponents().size(), 1u);
	const auto read = std::dynamic_pointer_cast<qn::Environment>(loaded->GetSceneComponents()[0]);
	ASSERT_TRUE(read);
	EXPECT_EQ(read->GetFogNear(), 4.f);
	ASSERT_EQ(loaded->GetNodes().size(), 1u);
	EXPECT_EQ(loaded->GetNodes()[0]->GetName(), "kept");
}

INSTANTIATE_TEST_SUITE_P(Forms, OverlayDocument, testing::ValuesIn(kDocumentForms),
	[](const testing::TestParamInfo<Form> &info) { return std::string(info.param.name); });

} // namespace
