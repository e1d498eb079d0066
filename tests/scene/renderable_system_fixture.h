#pragma once

// A renderable system drawing into a render system over the recording back-end, for the
// renderable system's and the environment's tests: renderables that note what they are asked,
// a custom primitive that notes the pass it is drawn in, a post-process that notes that it ran,
// and a log of the frame's events in the order they happened, whichever thread they ran on.

#include "engine/render/render_pass.h"
#include "engine/render/render_primitive.h"
#include "engine/render/render_system.h"
#include "engine/render/renderable.h"
#include "engine/render/scene_access.h"
#include "foundation/task_system.h"
#include "scene/components/post_process_component.h"
#include "scene/components/renderable_system.h"
#include "scene/graph/scene_render_hooks.h"
#include "tests/support/render_system_fixture.h"
#include "tests/support/scoped_global.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qn_test {

// The frame's events, from any thread, in the order they happened.
class EventLog {
public:
	void Add(std::string event) {
		std::lock_guard<std::mutex> lock(mutex);
		events.push_back(std::move(event));
	}
	std::vector<std::string> Take() {
		std::lock_guard<std::mutex> lock(mutex);
		std::vector<std::string> taken;
		taken.swap(events);
		return taken;
	}

private:
	std::mutex mutex;
	std::vector<std::string> events;
};

// The recording back-end with the clear's colour and depth written out and the frame draw logged.
class ClearNotingRenderer : public RenderSystemRenderer {
public:
	void Clear(qn::Color color, float depth, qn::ClearFlags flags) override {
		char text[96];
		std::snprintf(text, sizeof text, "Clear %u (%g,%g,%g,%g) %g", unsigned(flags), color.r, color.g, color.b,
			color.a, depth);
		record(text);
	}
	void DrawFrame() override {
		record("DrawFrame");
		if (log)
			log->Add("renderer frame draw");
	}
	EventLog *log = nullptr;
};

// Drawn as a custom primitive of the opaque sequence: notes the pass of each draw.
class PassNotingPrimitive : public qn::CustomRenderPrimitive {
public:
	PassNotingPrimitive(EventLog &log, std::string name) : log(log), name(std::move(name)) {}
	void Draw(qn::RenderSystem &, qn::RenderStateCache &, qn::RenderPass pass) override {
		log.Add(name + " drawn in pass " + std::to_string(int(pass.pass)));
	}
	qn::MinMax GetWorldMinMax() override { return {}; }

	EventLog &log;
	std::string name;
};

// A renderable at a fixed box, always visible, that pushes one noting primitive per call and
// counts the calls.
class NotingRenderable : public qn::Renderable {
public:
	NotingRenderable(EventLog &log, std::string name, const qn::MinMax &box = qn::MinMax(qn::Vector3(-1.f, -1.f, -1.f),
		qn::Vector3(1.f, 1.f, 1.f)))
		: box(box), primitive(std::make_shared<PassNotingPrimitive>(log, std::move(name))) {}
	qn::MinMax GetWorldMinMax() override { return box; }
	int TestFrustum(const qn::FrustumPlanes &) override { return 1; }
	void GetRenderPrimitives(const qn::FrustumPlanes &, const qn::Matrix4 &, const qn::FrustumPlanes &,
		const qn::Matrix4 &, qn::RenderPrimitiveLists &lists, int list_kind) override {
		++pushes;
		if (list_kind == 0)
			lists.custom[qn::RenderPass::Opaque].push_back(primitive);
	}

	qn::MinMax box;
	std::shared_ptr<PassNotingPrimitive> primitive;
	std::atomic<int> pushes{0};
};

// A component that hands out a renderable, as objects, terrains and decorators do.
class RenderableComponent : public qn::Component, public std::enable_shared_from_this<RenderableComponent> {
public:
	explicit RenderableComponent(std::shared_ptr<qn::Renderable> renderable) : renderable(std::move(renderable)) {}
	QN_COMPONENT_SHARED_PTR
	std::string GetTypeName() const override { return "TestRenderable"; }
	std::shared_ptr<qn::Renderable> GetRenderable() override { return renderable; }

	std::shared_ptr<qn::Renderable> renderable;
};

// A post-process effect that notes that it ran and draws nothing.
class NotingEffect : public qn::PostProcessComponent, public std::enable_shared_from_this<NotingEffect> {
public:
	NotingEffect(EventLog &log, std::string name) : log(log), name(std::move(name)) {}
	QN_COMPONENT_SHARED_PTR
	std::string GetTypeName() const override { return "NotingEffect"; }
	bool Apply(qn::RenderSystem &, const qn::RenderPrimitiveLists &, const std::shared_ptr<qn::RenderTarget> &,
		const std::shared_ptr<qn::Texture> &, const std::shared_ptr<qn::Texture> &) override {
		log.Add(name + " applied");
		return false;
	}

	EventLog &log;
	std::string name;
};

// An initialised render system over the recording back-end with the scene's render hooks, a
// 64 x 48 viewport, and the frame signals of the render system and the renderer noted in `log`.
// The task system is the back-end environment's: `workers` workers, or every task inline.
struct DrawingEnvironment {
	explicit DrawingEnvironment(uint32_t workers = 0) : env(workers) {
		renderer->log = &log;
		renderer->Open();
		render_system->SetInternalResolution(qn::IntVector2(64, 48));
		render_system->Initialize(renderer, true);
		renderer->SetViewport(qn::Rect(0.f, 0.f, 64.f, 48.f));
		qn::InstallSceneRenderHooks();
		render_system->frame_started_signal.Connect([this](qn::RenderSystem &) { log.Add("frame started"); });
		render_system->renderables_drawn_signal.Connect([this](qn::RenderSystem &) { log.Add("renderables drawn"); });
		render_system->frame_complete_signal.Connect([this](qn::RenderSystem &) { log.Add("frame complete"); });
		renderer->ClearCalls();
	}
	~DrawingEnvironment() { render_system->Free(); }

	// Notes the renderable system's two signals.
	void Watch(qn::RenderableSystem &system) {
		system.pre_render_frame_signal.Connect([this](qn::RenderSystem &) { log.Add("pre render frame"); });
		system.post_render_frame_signal.Connect([this](qn::RenderSystem &) { log.Add("post render frame"); });
	}
	// One frame of the system as its scene drives it: update, wait, commit, wait.
	static void Frame(qn::RenderableSystem &system) {
		system.Update(0);
		system.WaitUpdate(true);
		system.Commit();
		system.WaitCommit(true);
	}

	EventLog log;
	RendererEnvironment env;
	ScopedGlobal<qn::SceneRenderHooks> hooks{qn::g_scene_render_hooks, qn::g_scene_render_hooks};
	std::shared_ptr<ClearNotingRenderer> renderer = std::make_shared<ClearNotingRenderer>();
	std::shared_ptr<qn::RenderSystem> render_system = std::make_shared<qn::RenderSystem>();
};

} // namespace qn_test
