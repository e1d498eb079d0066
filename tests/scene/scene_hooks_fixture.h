#pragma once

// Scenes drawn through their frame cycle into one render system over the recording back-end,
// for the tests of the scene's frame hooks: the scene's own three frame signals, overlays and
// systems' debug views noted in the drawing environment's event log.

#include "scene/graph/scene.h"
#include "scene/graph/scene_overlay.h"
#include "scene/graph/scene_system.h"
#include "tests/scene/renderable_system_fixture.h"
#include "tests/support/scene_fixture.h"

#include <memory>
#include <string>
#include <vector>

namespace qn_test {

// An overlay that notes its two calls.
class NotingOverlay : public qn::SceneOverlay {
public:
	NotingOverlay(EventLog &log, std::string name) : log(log), name(std::move(name)) {}
	std::string GetTypeName() const override { return "SceneOverlay"; }
	std::string GetAspect() const override { return "SceneOverlay"; }
	std::shared_ptr<qn::Component> GetSharedPtr() override { return shared_from_this(); }
	void DrawAfterRenderables(qn::RenderSystem &) override { log.Add(name + " drawn"); }
	void OnPostRenderFrame(qn::RenderSystem &) override { log.Add(name + " told"); }

	EventLog &log;
	std::string name;
};

// A system whose debug view notes that it was drawn.
class DebugNotingSystem : public qn::SceneSystem {
public:
	DebugNotingSystem(EventLog &log, std::string name) : log(log), name(std::move(name)) {}
	const std::string &GetAspect() const override { return name; }
	void DrawDebug(qn::RenderSystem &) override { log.Add(name + " debug"); }

	EventLog &log;
	std::string name;
};

// Notes the view, model and projection matrices at each line draw.
class MatrixNotingRenderer : public ClearNotingRenderer {
public:
	void DrawElements(qn::GpuPrimitiveType primitive, uint32_t count, qn::IndexType type, uint32_t first) override {
		ClearNotingRenderer::DrawElements(primitive, count, type, first);
		if (primitive != qn::GpuPrimitiveLines)
			return;
		views.push_back(view_matrix);
		models.push_back(model_matrix);
		projections.push_back(projection_matrix);
	}
	std::vector<qn::Matrix4> views, models;
	std::vector<qn::Matrix44> projections;
};

struct SceneHookEnvironment {
	explicit SceneHookEnvironment(uint32_t workers = 0) : draw(workers) {}

	// A scene with the core systems drawing into the environment's render system, its three
	// frame signals noted as "<name> cleared", "<name> drawn" and "<name> complete".
	std::shared_ptr<qn::Scene> MakeScene(const std::string &name) {
		auto scene = qn::NewScene(draw.render_system);
		EventLog &log = draw.log;
		scene->frame_cleared_signal.Connect([&log, name](qn::Scene &, qn::RenderSystem &) { log.Add(name + " cleared"); });
		scene->renderables_drawn_signal.Connect(
			[&log, name](qn::Scene &, qn::RenderSystem &) { log.Add(name + " drawn"); });
		scene->frame_complete_signal.Connect([&log, name](qn::Scene &, qn::RenderSystem &) { log.Add(name + " complete"); });
		return scene;
	}
	// One frame of the scene as a host drives it.
	static void Frame(qn::Scene &scene) {
		scene.Update(0);
		scene.WaitUpdate(true);
		CommitScene(scene);
	}

	DrawingEnvironment draw;
};

} // namespace qn_test
