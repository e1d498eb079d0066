// The renderable system and the default frame renderer with every task inline, against the
// recording back-end: what a frame calls, in which order, with which pass, and what the
// immediate buffers and the containers hold from one frame to the next.

#include "engine/render/render_geometry.h"
#include "engine/render/render_material.h"
#include "engine/render/surface_shader.h"
#include "foundation/color.h"
#include "foundation/profiler.h"
#include "scene/components/camera.h"
#include "scene/components/frame_renderer.h"
#include "scene/components/light_system.h"
#include "scene/components/renderable_containers.h"
#include "scene/components/renderable_system.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "tests/scene/renderable_system_fixture.h"
#include "tests/support/scene_fixture.h"

#include <gtest/gtest.h>
#include <imgui/imgui.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace qn_test;
using qn::RenderPass;

namespace {

// The sections of the frame's steps, in the order they opened.
std::vector<std::string> FrameSteps(const std::vector<std::string> &sections) {
	// Sections missing from this set are dropped, so other profiled work inside a frame does not
	// disturb the comparisons. A step that ran twice is kept twice, which lets the tests notice
	// repeats.
	static const std::set<std::string> steps = {"RenderableSystem.UpdateTask",
		"RenderableSystem.UpdateTask.PushRenderables", "RenderableSystem.UpdateTask.Render_async",
		"RenderableSystem.UpdateTask.DrawFrame", "RenderSystem.BeginDrawFrame", "RenderSystem.DrawRenderables",
		"RenderSystem.DrawRenderPassShader", "RenderSystem.ResolveMultisampleTarget",
		"RenderSystem.ApplyPostProcesses", "RenderSystem.EndDrawFrame", "RenderableSystem.Commit"};
	std::vector<std::string> found;
	for (const std::string &s : sections)
		if (steps.count(s))
			found.push_back(s);
	return found;
}

// Only the events naming `what`.
std::vector<std::string> Only(const std::vector<std::string> &events, const std::string &what) {
	// Matches any part of the text, so "drawn in pass" selects the draws of every primitive while
	// "box drawn" selects those of one. The order of the log is kept.
	std::vector<std::string> found;
	for (const std::string &e : events)
		if (e.find(what) != std::string::npos)
			found.push_back(e);
	return found;
}

// A frame renderer that notes what it is handed.
class NotingFrameRenderer : public qn::FrameRenderer {
public:
	// Keeps a reference, so the log must outlive this renderer; the tests pass the fixture's own
	// log.
	explicit NotingFrameRenderer(EventLog &log) : log(log) {}
	void DrawFrame(qn::RenderSystem &, qn::LightSystem *light_system,
		const std::vector<std::shared_ptr<qn::Renderable>> &renderables,
		const std::vector<std::shared_ptr<qn::Component>> &post_processes) override {
		// Only the sizes of the lists are noted and nothing is drawn, so a frame handled here
		// leaves no "drawn in pass" event in the log.
		log.Add("custom frame renderer: " + std::to_string(renderables.size()) + " renderables, " +
			std::to_string(post_processes.size()) + " post-processes, " + (light_system ? "lights" : "no lights"));
		// A plain pointer without ownership, kept so that a test can compare it with the light
		// system it put in the frame context.
		lights = light_system;
	}
	EventLog &log;
	qn::LightSystem *lights = nullptr;
};

// Shared setup for the frame tests: one dynamic renderable named "box", a system drawing through
// the recording environment, and a profiler whose sections reveal the steps. A test sets a frame
// context, runs DrawingEnvironment::Frame, then reads the event log, the sections or the recorded
// calls.
class RenderableSystemFrames : public testing::Test {
protected:
	void SetUp() override {
		// Made here rather than in a member initialiser, so that the signals are connected before
		// the first renderable is added and before any frame runs.
		system = std::make_shared<qn::RenderableSystem>(draw.render_system, true);
		draw.Watch(*system);
		system->AddRenderable(renderable);
	}
	// A camera node 5 units back, with a camera, optionally a transform, and the given effects.
	std::shared_ptr<qn::Node> CameraNode(bool with_transform, std::vector<std::shared_ptr<qn::Component>> effects) {
		// The effects are added in the order given, and the frame tests rely on them being applied
		// in that same order.
		auto node = std::make_shared<qn::Node>("camera");
		node->AddComponent(std::make_shared<qn::Camera>());
		// Without a transform the camera has no placement to offer, which is how a test checks
		// that the earlier view stays in force.
		if (with_transform) {
			auto transform = std::make_shared<qn::Transform>();
			transform->SetPosition(qn::Vector3(0.f, 0.f, -5.f));
			node->AddComponent(transform);
		}
		for (auto &effect : effects)
			node->AddComponent(effect);
		return node;
	}
	std::shared_ptr<qn::Component> Effect(const char *name) { return std::make_shared<NotingEffect>(draw.log, name); }
	// The steps, events and view of one lit frame from `camera`, with effects "first" and "second".
	void ExpectFullFrame(const std::shared_ptr<qn::Node> &camera);

	// Declared first, so it is built first and destroyed last: the renderable below refers to its
	// log, and the system is created from its render system.
	DrawingEnvironment draw;
	ScopedProfiler profiler;
	std::shared_ptr<NotingRenderable> renderable = std::make_shared<NotingRenderable>(draw.log, "box");
	std::shared_ptr<qn::LightSystem> lights = std::make_shared<qn::LightSystem>();
	std::shared_ptr<qn::RenderableSystem> system;
};

TEST_F(RenderableSystemFrames, NewSystemDrawsTheWholeFrameWithTheDefaultRenderer) {
	EXPECT_EQ(system->GetAspect(), "Renderable");
	ASSERT_TRUE(system->GetDefaultFrameRenderer());
	// 14 is one past Picking (13), the value the draws report for that pass. It therefore selects
	// the full frame and not a single pass.
	EXPECT_EQ(system->GetDefaultFrameRenderer()->pass, 14);
	EXPECT_EQ(system->GetFrameRenderer(), system->GetDefaultFrameRenderer());
	EXPECT_TRUE(system->immediate_enabled);
	EXPECT_FALSE(system->draw_dynamic_container);
	EXPECT_FALSE(system->draw_static_container);
	EXPECT_FALSE(system->draw_debug);
	// The one entry is the "box" added by SetUp. It is counted before any frame has run, while the
	// top-level list below stays empty until an update builds it.
	EXPECT_EQ(system->GetDynamicContainer()->GetSize(), 1u);
	EXPECT_EQ(system->GetStaticContainer()->GetSize(), 0u);
	EXPECT_TRUE(system->GetRenderables().empty());
}

TEST_F(RenderableSystemFrames, FullFrameRunsTheStepsInOrderAndAppliesTheCameraPostProcesses) {
	// Two effects rather than one, so that the order in which they are applied can be checked as
	// well as their presence.
	const auto camera = CameraNode(true, {Effect("first"), Effect("second")});
	system->SetFrameContext(camera, lights, nullptr);
	DrawingEnvironment::Frame(*system);
	ExpectFullFrame(camera);
}

// A pass value that names no render pass would have the pass's programs looked up past their
// table: it draws the full frame instead.
TEST_F(RenderableSystemFrames, PassBeyondTheLastDrawsTheFullFrame) {
	const auto camera = CameraNode(true, {Effect("first"), Effect("second")});
	system->SetFrameContext(camera, lights, nullptr);
	// 200 still fits the 8-bit pass value but lies beyond both Picking (13) and the full-frame
	// value (14). The expectations are exactly those of the normal full frame.
	system->SetDefaultFrameRendererPass(200);
	DrawingEnvironment::Frame(*system);
	ExpectFullFrame(camera);
}

void RenderableSystemFrames::ExpectFullFrame(const std::shared_ptr<qn::Node> &camera) {
	// UpdateTask.DrawFrame follows EndDrawFrame because the renderer draws its frame only after
	// the render system has finished its own. The commit comes last, since Frame waits for the
	// update before it commits.
	EXPECT_EQ(FrameSteps(profiler.Sections()),
		(std::vector<std::string>{"RenderableSystem.UpdateTask", "RenderableSystem.UpdateTask.PushRenderables",
			"RenderableSystem.UpdateTask.Render_async", "RenderSystem.BeginDrawFrame", "RenderSystem.DrawRenderables",
			"RenderSystem.ResolveMultisampleTarget", "RenderSystem.ApplyPostProcesses", "RenderSystem.EndDrawFrame",
			"RenderableSystem.UpdateTask.DrawFrame", "RenderableSystem.Commit"}));
	// Take empties the log, so it is called once and the copy serves all the checks below.
	const std::vector<std::string> events = draw.log.Take();
	std::vector<std::string> outline;
	// The lit path may draw the box in more than one pass. Those draws are left out here so that
	// the outline depends only on signals, effects and the renderer's frame draw.
	for (const std::string &e : events)
		if (e.find("drawn in pass") == std::string::npos)
			outline.push_back(e);
	EXPECT_EQ(outline, (std::vector<std::string>{"pre render frame", "frame started", "renderables drawn",
						   "first applied", "second applied", "frame complete", "post render frame",
						   "renderer frame draw"}));
	// The lit path drew the renderable, never with the Picking pass.
	EXPECT_FALSE(Only(events, "box drawn").empty());
	EXPECT_TRUE(Only(events, "drawn in pass 13").empty());
	// The top-level renderables: the dynamic container, the static one, the immediate buffer.
	ASSERT_EQ(system->GetRenderables().size(), 3u);
	// The order matters: containers are drawn in list order, so dynamic renderables come before
	// static ones.
	EXPECT_EQ(system->GetRenderables()[0], system->GetDynamicContainer());
	EXPECT_EQ(system->GetRenderables()[1], system->GetStaticContainer());

	// The view is the camera's: its world matrix and its projection for the viewport's aspect.
	const qn::ViewState view = draw.render_system->GetViewState();
	EXPECT_EQ(view.view, camera->GetTransform()->GetWorld());
	// The viewport is 64 x 48, so the aspect handed to the projection is (64 / 48, 1), about
	// (1.33, 1).
	EXPECT_EQ(view.projection, camera->GetCamera()->GetProjection(qn::Vector2(64.f / 48.f, 1.f)));
}

// A single pass replaces DrawRenderables with DrawRenderPassShader and leaves out
// ApplyPostProcesses, even though the camera carries an effect. Two passes are tried, so that the
// behaviour is not tied to Picking.
TEST_F(RenderableSystemFrames, AnyOtherPassDrawsEveryRenderableWithItAndAppliesNoPostProcess) {
	const auto camera = CameraNode(true, {Effect("effect")});
	system->SetFrameContext(camera, lights, nullptr);
	for (const uint8_t pass : {uint8_t(RenderPass::Picking), uint8_t(RenderPass::PP_NormalDepth)}) {
		SCOPED_TRACE(int(pass));
		system->SetDefaultFrameRendererPass(pass);
		// Drops whatever the previous round logged, so the events read below belong to this pass
		// alone.
		draw.log.Take();
		// The profiler keeps the sections of earlier frames. Remembering the count lets the
		// comparison start at the first section opened by this frame.
		const size_t before = profiler.Sections().size();
		DrawingEnvironment::Frame(*system);
		const std::vector<std::string> sections = profiler.Sections();
		EXPECT_EQ(FrameSteps({sections.begin() + ptrdiff_t(before), sections.end()}),
			(std::vector<std::string>{"RenderableSystem.UpdateTask", "RenderableSystem.UpdateTask.PushRenderables",
				"RenderableSystem.UpdateTask.Render_async", "RenderSystem.BeginDrawFrame",
				"RenderSystem.DrawRenderPassShader", "RenderSystem.ResolveMultisampleTarget",
				"RenderSystem.EndDrawFrame", "RenderableSystem.UpdateTask.DrawFrame", "RenderableSystem.Commit"}));
		const std::vector<std::string> events = draw.log.Take();
		// Comparing the whole list also proves that the box was drawn exactly once.
		EXPECT_EQ(Only(events, "drawn in pass"), std::vector<std::string>{"box drawn in pass " + std::to_string(pass)});
		EXPECT_TRUE(Only(events, "applied").empty());
	}
}

TEST_F(RenderableSystemFrames, CameraWithoutTransformKeepsTheViewAndStillGetsItsPostProcesses) {
	const qn::Matrix4 earlier = qn::Matrix4::TranslationMatrix(qn::Vector3(3.f, 2.f, 1.f));
	// A recognisable view is set beforehand; finding it unchanged after the frame shows that
	// nothing replaced it.
	draw.render_system->SetView(earlier, earlier, qn::Matrix44::Identity, 0);
	// The camera's effects do not depend on its transform: the view is left alone, yet the
	// post-process list is still collected from the node.
	system->SetFrameContext(CameraNode(false, {Effect("effect")}), lights, nullptr);
	DrawingEnvironment::Frame(*system);
	EXPECT_EQ(draw.render_system->GetViewState().view, earlier);
	EXPECT_EQ(Only(draw.log.Take(), "applied"), std::vector<std::string>{"effect applied"});
}

TEST_F(RenderableSystemFrames, FrameWithoutCameraHasNoPostProcessesAndKeepsTheView) {
	const qn::Matrix4 earlier = qn::Matrix4::TranslationMatrix(qn::Vector3(3.f, 2.f, 1.f));
	draw.render_system->SetView(earlier, earlier, qn::Matrix44::Identity, 0);
	// The custom renderer reports the sizes of its lists, which makes an empty post-process list
	// visible directly instead of through the absence of effects.
	const auto custom = std::make_shared<NotingFrameRenderer>(draw.log);
	system->SetFrameRenderer(custom);
	system->SetFrameContext(nullptr, nullptr, nullptr);
	DrawingEnvironment::Frame(*system);
	EXPECT_EQ(draw.render_system->GetViewState().view, earlier);
	// Three renderables are the top-level entries (dynamic container, static container, immediate
	// buffer), not the objects inside them. The count is therefore 3 with or without a camera.
	EXPECT_EQ(Only(draw.log.Take(), "custom"),
		std::vector<std::string>{"custom frame renderer: 3 renderables, 0 post-processes, no lights"});
	EXPECT_EQ(custom->lights, nullptr);

	// The same system then gets a full context, showing that the empty one left nothing behind:
	// two effects and the light system arrive in the next frame.
	system->SetFrameContext(CameraNode(true, {Effect("a"), Effect("b")}), lights, nullptr);
	DrawingEnvironment::Frame(*system);
	EXPECT_EQ(Only(draw.log.Take(), "custom"),
		std::vector<std::string>{"custom frame renderer: 3 renderables, 2 post-processes, lights"});
	EXPECT_EQ(custom->lights, lights.get());
}

TEST_F(RenderableSystemFrames, DefaultRendererWithoutLightSystemDrawsTheLitFrame) {
	// The missing light system must not send the frame down the single-pass path. The "renderables
	// drawn" signal, expected once, belongs to the full frame.
	system->SetFrameContext(CameraNode(true, {}), nullptr, nullptr);
	DrawingEnvironment::Frame(*system);
	const std::vector<std::string> events = draw.log.Take();
	EXPECT_FALSE(Only(events, "box drawn").empty());
	EXPECT_EQ(Only(events, "renderables drawn").size(), 1u);
}

TEST_F(RenderableSystemFrames, EmptyFrameRendererGoesBackToTheDefaultWithItsPass) {
	system->SetFrameContext(CameraNode(true, {Effect("effect")}), lights, nullptr);
	// The pass is set on the default renderer while it is still active. It must survive the time
	// the custom renderer spends in its place.
	system->SetDefaultFrameRendererPass(RenderPass::Picking);
	const auto custom = std::make_shared<NotingFrameRenderer>(draw.log);
	system->SetFrameRenderer(custom);
	EXPECT_EQ(system->GetFrameRenderer(), custom);
	DrawingEnvironment::Frame(*system);
	const std::vector<std::string> with_custom = draw.log.Take();
	EXPECT_EQ(Only(with_custom, "custom").size(), 1u);
	// The custom renderer draws nothing, so any draw event here would mean that the default
	// renderer had run too.
	EXPECT_TRUE(Only(with_custom, "drawn in pass").empty());

	// Null does not leave the system without a renderer; it selects the default one again. The
	// next frame draws with pass 13, the value set before the switch, and so applies no effect.
	system->SetFrameRenderer(nullptr);
	EXPECT_EQ(system->GetFrameRenderer(), system->GetDefaultFrameRenderer());
	DrawingEnvironment::Frame(*system);
	const std::vector<std::string> with_default = draw.log.Take();
	EXPECT_TRUE(Only(with_default, "custom").empty());
	EXPECT_EQ(Only(with_default, "drawn in pass"), std::vector<std::string>{"box drawn in pass 13"});
	EXPECT_TRUE(Only(with_default, "applied").empty());
}

TEST_F(RenderableSystemFrames, FrameRendererBaseAnswersItsDefaults) {
	NotingFrameRenderer custom(draw.log);
	EXPECT_TRUE(custom.Prepare(*draw.render_system));
	custom.Release(*draw.render_system);
	// False means the parameter was not taken. The default renderer answers the same for "pass",
	// and its field stays at kFullFrame: the pass is changed through the system's own setter, not
	// by name.
	EXPECT_FALSE(custom.SetParameter("pass", "13"));
	EXPECT_EQ(custom.GetParameter("pass"), "");
	qn::DefaultFrameRenderer default_renderer;
	EXPECT_EQ(default_renderer.pass, qn::DefaultFrameRenderer::kFullFrame);
	EXPECT_TRUE(default_renderer.Prepare(*draw.render_system));
	EXPECT_FALSE(default_renderer.SetParameter("pass", "13"));
	EXPECT_EQ(default_renderer.pass, qn::DefaultFrameRenderer::kFullFrame);
	EXPECT_EQ(default_renderer.GetParameter("pass"), "");
}

TEST_F(RenderableSystemFrames, RenderFromCameraRedrawsTheLastRenderablesFromTheNewCameraOnly) {
	// The first camera has no effects and the second has one, so an "applied" event after the
	// redraw can only come from the new camera.
	const auto first = CameraNode(true, {});
	system->SetFrameContext(first, lights, nullptr);
	DrawingEnvironment::Frame(*system);
	draw.log.Take();

	// The list of the last update is drawn again as it is: not rebuilt without the immediate buffer.
	system->immediate_enabled = false;
	// A marker value: copying environment values into the render system would be expected to
	// overwrite it, so finding it intact below shows that the redraw skipped that step.
	draw.render_system->clear_color = qn::Color(0.25f, 0.5f, 0.75f, 1.f);
	const auto second = CameraNode(true, {Effect("effect")});
	second->GetTransform()->SetPosition(qn::Vector3(1.f, 2.f, 3.f));
	// Sections of the first full frame are still held by the profiler and include a push. Only
	// those from this index on may be searched for one.
	const size_t before = profiler.Sections().size();
	system->RenderFromCamera(second);
	// The redraw must be complete before the log, the view and the sections are read.
	system->WaitUpdate(true);

	// The new camera replaces the old one in the stored frame context, while the light system from
	// the earlier context is kept.
	EXPECT_EQ(system->GetFrameContext().camera, second);
	EXPECT_EQ(system->GetFrameContext().light_system, lights);
	const std::vector<std::string> events = draw.log.Take();
	EXPECT_EQ(events.front(), "pre render frame");
	EXPECT_EQ(events.back(), "post render frame");
	// The redraw stops after the post-render signal: unlike an ordinary update, it does not ask
	// the renderer to draw its frame.
	EXPECT_TRUE(Only(events, "renderer frame draw").empty());
	// Still three entries although the immediate buffer is now disabled; a rebuilt list would have
	// had two.
	EXPECT_EQ(system->GetRenderables().size(), 3u);
	EXPECT_EQ(Only(events, "applied"), std::vector<std::string>{"effect applied"});
	EXPECT_EQ(draw.render_system->GetViewState().view, second->GetTransform()->GetWorld());
	// No environment values were copied, no push happened.
	EXPECT_EQ(draw.render_system->clear_color, qn::Color(0.25f, 0.5f, 0.75f, 1.f));
	const std::vector<std::string> sections = profiler.Sections();
	const std::vector<std::string> steps = FrameSteps({sections.begin() + ptrdiff_t(before), sections.end()});
	EXPECT_EQ(std::count(steps.begin(), steps.end(), "RenderableSystem.UpdateTask.PushRenderables"), 0);
	EXPECT_EQ(std::count(steps.begin(), steps.end(), "RenderSystem.DrawRenderables"), 1);
}

// Picking needs an earlier update, because it draws the list that update built. It uses pass 13
// whatever the default renderer is set to, which here is still the full frame.
TEST_F(RenderableSystemFrames, PickingDrawsTheRenderablesOfTheLastUpdateIntoTheTarget) {
	system->SetFrameContext(CameraNode(true, {}), lights, nullptr);
	DrawingEnvironment::Frame(*system);
	draw.log.Take();
	const auto target = draw.renderer->NewRenderTarget();
	// Cleared after the target is made, so the single CheckRenderTarget call counted below comes
	// from DrawPicking and not from the setup.
	draw.renderer->ClearCalls();
	system->DrawPicking(target);
	EXPECT_EQ(Only(draw.log.Take(), "drawn in pass"), std::vector<std::string>{"box drawn in pass 13"});
	EXPECT_EQ(draw.renderer->CountCalls("CheckRenderTarget"), 1u);
}

TEST_F(RenderableSystemFrames, AddedAndRemovedRenderablesChangeTheDynamicContainerAtOnce) {
	auto other = std::make_shared<NotingRenderable>(draw.log, "other");
	// No commit or update lies between these calls and the counts: additions and removals act on
	// the container directly, unlike immediate primitives, which wait in a queue.
	system->AddRenderable(other);
	EXPECT_EQ(system->GetDynamicContainer()->GetSize(), 2u);
	system->RemoveRenderable(renderable);
	EXPECT_EQ(system->GetDynamicContainer()->GetSize(), 1u);
	system->RemoveRenderable(renderable); // absent: nothing changes
	EXPECT_EQ(system->GetDynamicContainer()->GetSize(), 1u);
	system->SetDefaultFrameRendererPass(RenderPass::Picking);
	DrawingEnvironment::Frame(*system);
	EXPECT_EQ(Only(draw.log.Take(), "drawn in pass"), std::vector<std::string>{"other drawn in pass 13"});
}

TEST(RenderableSystem, SystemWithoutRendererCopiesTheEnvironmentAndDrawsNothing) {
	ScopedTasks tasks;
	auto bare = std::make_shared<qn::RenderSystem>();
	EventLog log;
	// Two cases: no render system at all, and one that was never initialised. Both must let
	// update, commit and redraw finish without raising the pre-render signal or drawing the box.
	for (const auto &render_system : {std::shared_ptr<qn::RenderSystem>(), bare}) {
		auto system = std::make_shared<qn::RenderableSystem>(render_system, true);
		system->pre_render_frame_signal.Connect([&log](qn::RenderSystem &) { log.Add("pre render frame"); });
		system->AddRenderable(std::make_shared<NotingRenderable>(log, "box"));
		system->SetFrameContext(nullptr, nullptr, nullptr);
		DrawingEnvironment::Frame(*system);
		system->RenderFromCamera(nullptr);
		// The wait must still succeed when there was nothing to draw, or a caller waiting for the
		// redraw would be stuck.
		EXPECT_TRUE(system->WaitUpdate(true));
		EXPECT_TRUE(log.Take().empty());
	}
	// The bare render system is created outside the loop, so its flag can be read after the frame.
	// The null case has nothing to inspect.
	EXPECT_TRUE(bare->clear_color_flag);
}

// --- components ---

TEST_F(RenderableSystemFrames, ComponentsAreFiledByTheirNodesStaticFlagWhenAddedAndNeverAdopted) {
	const auto component = [this](const char *name) {
		return std::make_shared<RenderableComponent>(std::make_shared<NotingRenderable>(draw.log, name));
	};
	auto on_static = component("static");
	auto static_node = MakeNode("static node", {on_static});
	// The flag has to be set before AddComponent below, because the container is chosen at that
	// moment and not looked up again.
	static_node->SetIsStatic(true);
	auto on_dynamic = component("dynamic");
	auto dynamic_node = MakeNode("dynamic node", {on_dynamic});
	auto without_node = component("no node");
	// A component may hand out no renderable. Adding it must leave both containers unchanged, and
	// removing it later must do the same.
	auto without_renderable = std::make_shared<RenderableComponent>(nullptr);
	// Added while its node is not static: it stays dynamic when the node is flagged afterwards.
	auto early = component("early");
	auto later_static = MakeNode("later static", {early});

	// Takes out the fixture's box so that the container contents can be compared as complete
	// lists.
	system->RemoveRenderable(renderable);
	for (const auto &c : {on_static, on_dynamic, without_node, without_renderable, early})
		system->AddComponent(c);
	later_static->SetIsStatic(true);
	EXPECT_EQ(system->GetStaticContainer()->renderables,
		std::vector<std::shared_ptr<qn::Renderable>>{on_static->renderable});
	EXPECT_EQ(system->GetDynamicContainer()->renderables,
		(std::vector<std::shared_ptr<qn::Renderable>>{on_dynamic->renderable, without_node->renderable,
			early->renderable}));
	// Filing takes only the renderable. The component gets neither a system nor a commit queue
	// from this system, so it stays free to belong to another one.
	for (const auto &c : {on_static, on_dynamic, without_node, without_renderable, early}) {
		EXPECT_FALSE(c->GetSystem());
		EXPECT_EQ(c->commit_queue, nullptr);
	}

	system->SetDefaultFrameRendererPass(RenderPass::Picking);
	DrawingEnvironment::Frame(*system);
	std::vector<std::string> drawn = Only(draw.log.Take(), "drawn in pass");
	// "static" was added first but is drawn last, because the dynamic container precedes the
	// static one in the top-level list.
	EXPECT_EQ(drawn, (std::vector<std::string>{"dynamic drawn in pass 13", "no node drawn in pass 13",
						 "early drawn in pass 13", "static drawn in pass 13"}));

	// Removal takes the renderable out of whichever container holds it.
	for (const auto &c : {on_static, early, without_renderable})
		system->RemoveComponent(c);
	EXPECT_TRUE(system->GetStaticContainer()->renderables.empty());
	EXPECT_EQ(system->GetDynamicContainer()->GetSize(), 2u);
}

// --- immediate primitives ---

class ImmediateFrames : public RenderableSystemFrames {
protected:
	void SetUp() override {
		// The base setup must run first, since it creates the system that the following lines
		// change.
		RenderableSystemFrames::SetUp();
		// Without the box, the frames contain no renderable but the immediate primitives.
		system->RemoveRenderable(renderable);
		// The pass shader draws the primitives' records: their draw calls show what was pushed.
		system->SetDefaultFrameRendererPass(RenderPass::Picking);
		system->SetFrameContext(CameraNode(true, {}), lights, nullptr);
		material = std::make_shared<qn::RenderMaterial>("material");
		material->surface_shader = std::make_shared<qn::SurfaceShader>("surface");
		auto program = draw.renderer->NewShader("picking");
		program->SetReady();
		// Stored under Picking, the pass selected above, so that the frame's lookup for that pass
		// finds a program.
		material->surface_shader->programs[RenderPass::Picking] = program;
		indices = draw.renderer->NewBufferWithSize(64, qn::IndexBuffer, qn::BufferStatic);
		vertices = draw.renderer->NewBufferWithSize(64, qn::VertexBuffer, qn::BufferStatic);
	}
	// Queues a triangle list of `index_count` indices in front of the camera.
	void Queue(uint32_t index_count) {
		// The box surrounds the origin, and the camera node stands at z = -5, so culling does not
		// hide the primitive.
		system->AddImmediatePrimitive(index_count, indices, vertices, qn::GetPositionVertexLayout(), material,
			qn::MinMax(qn::Vector3(-1.f, -1.f, -1.f), qn::Vector3(1.f, 1.f, 1.f)), qn::Matrix4::Identity,
			qn::IndexUShort, qn::GpuPrimitiveTriangles);
	}
	// The frame's draws of the immediate primitives (told apart by their index counts).
	std::vector<std::string> Frame() {
		// Forgets the calls of earlier frames, so the returned list describes one frame only.
		draw.renderer->ClearCalls();
		DrawingEnvironment::Frame(*system);
		// Told apart from the output quad of the frame's end (6 indices).
		return draw.renderer->GetCallNames({"DrawElements 1 9 "});
	}

	std::shared_ptr<qn::RenderMaterial> material;
	std::shared_ptr<qn::GpuBuffer> indices, vertices;
};

// The life of one primitive over three frames: the first frame updates before it commits, so it
// draws nothing and then stores the primitive; the second draws it, and its commit clears it; the
// third has nothing left.
TEST_F(ImmediateFrames, QueuedPrimitiveIsStoredByTheCommitDrawnByTheNextUpdateOnly) {
	Queue(9);
	// Queued, not stored: the queue is drained by the commit.
	EXPECT_TRUE(system->GetCurrentImmediateBuffer()->primitives.empty());
	EXPECT_TRUE(Frame().empty());
	// Read after the first commit has flipped the buffers, so this is the buffer that received the
	// primitive. The pointer is kept because the next commit makes the other buffer current.
	const std::shared_ptr<qn::ImmediateRenderable> holding = system->GetCurrentImmediateBuffer();
	EXPECT_EQ(holding->primitives.size(), 1u);
	EXPECT_EQ(Frame(), std::vector<std::string>{"DrawElements 1 9 1 0"});
	// The commit after the draw cleared that buffer and flipped to the other one.
	EXPECT_TRUE(holding->primitives.empty());
	EXPECT_NE(system->GetCurrentImmediateBuffer(), holding);
	EXPECT_TRUE(Frame().empty());
}

TEST_F(ImmediateFrames, PrimitiveQueuedTwiceIsDrawnTwiceInTheNextFrame) {
	// Equal entries are not merged: the queue, the buffer and the draw all keep both, and one
	// commit clears both.
	Queue(9);
	Queue(9);
	EXPECT_TRUE(Frame().empty());
	EXPECT_EQ(Frame(), (std::vector<std::string>{"DrawElements 1 9 1 0", "DrawElements 1 9 1 0"}));
	EXPECT_TRUE(Frame().empty());
}

TEST_F(ImmediateFrames, DisabledImmediatePrimitivesAreStoredAndClearedButNotPushed) {
	// The switch affects only whether the buffer joins the top-level list. Commits go on draining
	// the queue and clearing the old buffer, so primitives do not pile up while it is off.
	system->immediate_enabled = false;
	Queue(9);
	Frame();
	const std::shared_ptr<qn::ImmediateRenderable> holding = system->GetCurrentImmediateBuffer();
	EXPECT_EQ(holding->primitives.size(), 1u);
	EXPECT_TRUE(Frame().empty());
	// Two entries instead of three: the containers stay and the immediate buffer is left out.
	EXPECT_EQ(system->GetRenderables().size(), 2u);
	EXPECT_TRUE(holding->primitives.empty());
}

TEST_F(ImmediateFrames, QueuedGeometryLandsInTheBufferCurrentAfterTheFlip) {
	auto geometry = std::make_shared<qn::RenderGeometry>("immediate.geo");
	const qn::Matrix4 world = qn::Matrix4::TranslationMatrix(qn::Vector3(1.f, 2.f, 3.f));
	system->AddImmediateGeometry(geometry, world);
	// Taken before the commit, while the geometry is still queued. After the flip this buffer must
	// be empty, which shows that the commit switches buffers first and fills the new one
	// afterwards.
	const std::shared_ptr<qn::ImmediateRenderable> before = system->GetCurrentImmediateBuffer();
	system->Commit();
	system->WaitCommit(true);
	EXPECT_TRUE(before->geometries.empty());
	const std::shared_ptr<qn::ImmediateRenderable> after = system->GetCurrentImmediateBuffer();
	EXPECT_NE(after, before);
	ASSERT_EQ(after->geometries.size(), 1u);
	EXPECT_EQ(after->geometries[0].geometry, geometry);
	EXPECT_EQ(after->geometries[0].world, world);
}

// --- debug ---

TEST_F(RenderableSystemFrames, DebugPanelCountsAndLabels) {
	auto on_static = std::make_shared<RenderableComponent>(std::make_shared<NotingRenderable>(draw.log, "s"));
	const auto node = MakeNode("static", {on_static});
	// Set before AddComponent, so the component is counted as static; the dynamic count of 1 is
	// the fixture's box.
	node->SetIsStatic(true);
	system->AddComponent(on_static);
	system->AddImmediateGeometry(std::make_shared<qn::RenderGeometry>("g.geo"), qn::Matrix4::Identity);
	system->AddImmediateGeometry(std::make_shared<qn::RenderGeometry>("h.geo"), qn::Matrix4::Identity);
	// A commit alone is enough here: it moves both queued geometries into the current buffer,
	// whose sizes the panel reports. No frame has to be drawn.
	system->Commit();
	system->WaitCommit(true);
	EXPECT_EQ(system->GetDebugPanelLines(),
		(std::vector<std::string>{"Dynamic renderable count: 1", "Static renderable count: 1",
			"Immediate geometry count: 2", "Immediate primitive count: 0"}));
	EXPECT_STREQ(qn::RenderableSystem::kImmediateOptionLabel, "Enable immediate primitives");
	EXPECT_STREQ(qn::RenderableSystem::kDynamicOptionLabel, "Draw simple culling system");
	EXPECT_STREQ(qn::RenderableSystem::kStaticOptionLabel, "Draw octree culling system");
}

TEST_F(RenderableSystemFrames, DebugPanelDrawsInAnImGuiWindowAndNothingWithoutAContext) {
	system->DrawDebugPanel(*draw.render_system); // no context: nothing
	ImGuiContext *context = ImGui::CreateContext();
	ImGuiIO &io = ImGui::GetIO();
	io.IniFilename = nullptr; // no settings file left in the working folder
	// No platform back-end supplies a window size, so the display size is given by hand before the
	// first ImGui frame.
	io.DisplaySize = ImVec2(640.f, 480.f);
	unsigned char *pixels = nullptr;
	int width = 0, height = 0;
	// The pixels are not used. The call is made because it builds the font atlas, which ImGui
	// needs before NewFrame when no renderer back-end does it.
	io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
	int vertices[2] = {0, 0};
	for (const bool debug : {false, true}) {
		system->draw_debug = debug;
		// A new window shows from its second frame.
		for (int frame = 0; frame < 2; ++frame) {
			ImGui::NewFrame();
			ImGui::Begin("Renderable system");
			system->DrawDebugPanel(*draw.render_system);
			ImGui::End();
			ImGui::Render();
		}
		// The flag serves as the index: 0 for debug off, 1 for on. The draw data is read after the
		// second Render, before another NewFrame makes it invalid.
		vertices[debug] = ImGui::GetDrawData()->TotalVtxCount;
	}
	// Two more checkboxes while the debug visuals are on: more vertices drawn.
	EXPECT_GT(vertices[0], 0);
	EXPECT_GT(vertices[1], vertices[0]);
	ImGui::DestroyContext(context);
	// Drawing the checkbox without any input must not change the option bound to it.
	EXPECT_TRUE(system->immediate_enabled);
}

TEST_F(RenderableSystemFrames, DebugVisualsDrawTheDynamicBoxesAndTheStaticTree) {
	// A second dynamic renderable with a box of its own, apart from the first, so that the dynamic
	// container has two boxes to draw.
	system->AddRenderable(std::make_shared<NotingRenderable>(draw.log, "second",
		qn::MinMax(qn::Vector3(2.f, 2.f, 2.f), qn::Vector3(3.f, 3.f, 3.f))));
	// Holds the static nodes beyond the loop that creates them, through the frame and the draws
	// below.
	std::vector<std::shared_ptr<qn::Node>> nodes;
	for (int i = 0; i < 2; ++i) {
		auto c = std::make_shared<RenderableComponent>(std::make_shared<NotingRenderable>(draw.log, "s"));
		nodes.push_back(MakeNode("static", {c}));
		nodes.back()->SetIsStatic(true);
		system->AddComponent(c);
	}
	system->SetFrameContext(CameraNode(true, {}), lights, nullptr);
	DrawingEnvironment::Frame(*system); // builds the tree
	// The two dynamic boxes are expected as two line draws and the static tree as one, whatever
	// its number of renderables. With both switches on the counts add up: 2 + 1 = 3.
	const struct Case {
		bool dynamic, tree;
		size_t line_draws;
	} cases[] = {{false, false, 0}, {true, false, 2}, {false, true, 1}, {true, true, 3}};
	for (const Case &c : cases) {
		system->draw_dynamic_container = c.dynamic;
		system->draw_static_container = c.tree;
		draw.renderer->ClearCalls();
		// The last object drawn left its placement: the world-space boxes must not take it.
		draw.renderer->SetModelMatrix(qn::Matrix4::TranslationMatrix(qn::Vector3(5.f, 0.f, 0.f)));
		system->DrawDebug(*draw.render_system);
		EXPECT_EQ(draw.renderer->GetCallNames({"DrawElements 0"}).size(), c.line_draws) << c.dynamic << c.tree;
		// With both switches off nothing is drawn, so nothing is required of the model matrix.
		// Otherwise it must have been reset to the identity, or the boxes would appear shifted by
		// 5 along x.
		if (c.line_draws) {
			EXPECT_EQ(draw.renderer->model_matrix, qn::Matrix4::Identity) << c.dynamic << c.tree;
		}
	}
}

} // namespace
