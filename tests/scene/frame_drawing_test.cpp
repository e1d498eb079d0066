// The frame operations of the render system against the recording back-end: what each binds,
// clears, blits and draws, in order, and which signals it emits.

#include "engine/render/render_geometry.h"
#include "engine/render/render_system.h"
#include "engine/render/renderable.h"
#include "engine/render/scene_access.h"
#include "engine/renderer/render_target.h"
#include "foundation/profiler.h"
#include "scene/components/light_system.h"
#include "scene/components/post_process_component.h"
#include "scene/graph/scene_render_hooks.h"
#include "tests/support/render_system_fixture.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

using namespace qn_test;
using qn::RenderPass;

namespace {

// The recording back-end, with render targets named in the calls and blits written out with
// their rectangles, and a switch for the completeness check.
class FrameRenderer : public RenderSystemRenderer {
public:
	// Replaces the base version without calling it, so it has to keep bound_render_target up to
	// date itself, as the tests read it. A null target is recorded as "none".
	void SetRenderTarget(const std::shared_ptr<qn::RenderTarget> &target) override {
		record("SetRenderTarget " + name_of(target.get()));
		bound_render_target = target;
	}
	// Nothing is copied, only described: source, destination, both rectangles, then one word for
	// each buffer included. A blit without depth simply lacks the word "depth".
	void BlitRenderTarget(const std::shared_ptr<qn::RenderTarget> &source,
		const std::shared_ptr<qn::RenderTarget> &destination, const qn::Rect &from, const qn::Rect &to, bool color,
		bool depth) override {
		record("Blit " + name_of(source.get()) + " " + name_of(destination.get()) + " " + rect_text(from) + " " +
			rect_text(to) + (color ? " colour" : "") + (depth ? " depth" : ""));
	}
	// The base version still does the attaching, because the tests also look at the target's
	// color_textures afterwards.
	void SetRenderTargetColorTexture(qn::RenderTarget &target, const std::shared_ptr<qn::Texture> &texture) override {
		record("ColorTexture " + name_of(&target) + " " + (texture ? texture->name : "none"));
		RenderSystemRenderer::SetRenderTargetColorTexture(target, texture);
	}
	// The comma operator records the call first and then answers with the switch.
	bool CheckRenderTarget() override { return record("CheckRenderTarget"), complete; }

	static std::string rect_text(const qn::Rect &r) {
		const auto n = [](float v) {
			std::string s = std::to_string(v);
			// std::to_string writes six decimals. Trimming zeros turns "50.000000" into "50.",
			// where the point stops it from eating the zero of 50, and the next step drops the
			// point. A value of 2.5 stays "2.5".
			s.erase(s.find_last_not_of('0') + 1);
			if (s.back() == '.')
				s.pop_back();
			return s;
		};
		return "(" + n(r.sx) + "," + n(r.sy) + "," + n(r.ex) + "," + n(r.ey) + ")";
	}
	// Targets are told apart by address. Null reads as "none", and a target that name_targets did
	// not register reads as "other".
	std::string name_of(const qn::RenderTarget *target) const {
		if (!target)
			return "none";
		auto found = names.find(target);
		return found == names.end() ? "other" : found->second;
	}

	// The keys are only compared, never followed, and do not keep their targets alive.
	std::map<const qn::RenderTarget *, std::string> names;
	// The answer of CheckRenderTarget. Setting it to false plays a target that cannot be drawn
	// into.
	bool complete = true;
};

// A custom primitive that notes each pass it is drawn in.
class NotingPrimitive : public qn::CustomRenderPrimitive {
public:
	explicit NotingPrimitive(std::vector<std::string> &log, std::string name) : log(log), name(std::move(name)) {}
	// Draws nothing, but writes down its name with the display name of the pass, such as "custom
	// Opaque-Picking".
	void Draw(qn::RenderSystem &, qn::RenderStateCache &, RenderPass pass) override {
		log.push_back(name + " " + qn::GetRenderPassDisplayName(pass));
	}
	qn::MinMax GetWorldMinMax() override { return {}; }

	// Held by reference, so the vector must outlive the primitive. Several primitives can share
	// one log, which then shows the order in which they were drawn.
	std::vector<std::string> &log;
	std::string name;
};

// A renderable that is visible or not, and when asked pushes the primitives and custom
// primitives it was given, each into its own sequence.
class FixedRenderable : public qn::Renderable {
public:
	qn::MinMax GetWorldMinMax() override { return {}; }
	// The planes are ignored: the stored answer alone decides whether the renderable counts as
	// inside the view.
	int TestFrustum(const qn::FrustumPlanes &) override { return visible; }
	// Each request leaves its list kind in `kinds`, so an empty `kinds` proves that the renderable
	// was never asked for its primitives.
	void GetRenderPrimitives(const qn::FrustumPlanes &, const qn::Matrix4 &, const qn::FrustumPlanes &,
		const qn::Matrix4 &, qn::RenderPrimitiveLists &lists, int list_kind) override {
		kinds.push_back(list_kind);
		for (const auto &[sequence, primitive] : primitives)
			lists.primitives[sequence].push_back(primitive);
		for (const auto &[sequence, custom] : customs)
			lists.custom[sequence].push_back(custom);
	}

	// 0 places the renderable outside the view, and 1 inside it.
	int visible = 1;
	std::vector<int> kinds;
	// The sequence travels with each primitive, so one renderable can feed both the Opaque and the
	// Transparent list.
	std::vector<std::pair<RenderPass::Sequence, qn::RenderPrimitive>> primitives;
	std::vector<std::pair<RenderPass::Sequence, std::shared_ptr<qn::CustomRenderPrimitive>>> customs;
};

class FrameDrawing : public testing::Test {
protected:
	void SetUp() override {
		renderer->Open();
		// Every target of the render system is 64 by 48, the size that the full-target blits below
		// show.
		rs.SetInternalResolution(qn::IntVector2(64, 48));
		rs.Initialize(renderer, true);
		// Runs after Initialize, because the names are tied to the addresses the targets have at
		// that point.
		name_targets();
		renderer->SetViewport(qn::Rect(0.f, 0.f, 64.f, 48.f));
		// Start-up makes calls of its own. Dropping them lets a test compare the record from its
		// first operation on.
		renderer->ClearCalls();
	}
	// Frees the render system while the renderer and the environment, which are destroyed after
	// this, still exist.
	void TearDown() override { rs.Free(); }

	void name_targets() {
		renderer->names = {{rs.compose_target.get(), "compose"}, {rs.multisample_target.get(), "multisample"},
			{rs.post_process_target.get(), "post_process"}, {rs.feedback_target.get(), "feedback"},
			{output.get(), "output"}};
	}
	// The calls of interest, in order.
	std::vector<std::string> calls(const std::vector<std::string> &prefixes) { return renderer->GetCallNames(prefixes); }
	// Notes the emissions of the frame signals.
	void watch_signals() {
		// All four slots append to one list, so `emitted` shows the order between the signals as
		// well as how often each one came. Connecting a second time would double the entries.
		rs.frame_started_signal.Connect([this](qn::RenderSystem &) { emitted.push_back("started"); });
		rs.frame_cleared_signal.Connect([this](qn::RenderSystem &) { emitted.push_back("cleared"); });
		rs.renderables_drawn_signal.Connect([this](qn::RenderSystem &) { emitted.push_back("drawn"); });
		rs.frame_complete_signal.Connect([this](qn::RenderSystem &) { emitted.push_back("complete"); });
	}
	// A ready program, and a material whose surface draws `pass` with it.
	std::shared_ptr<qn::RenderMaterial> material(RenderPass::Pass pass) {
		// The program has to be marked ready by hand before it can be used for drawing.
		auto program = renderer->NewShader("plain");
		program->SetReady();
		auto surface = std::make_shared<qn::SurfaceShader>("surface");
		// Only this pass gets a program, so the material has none of its own to offer when a list
		// is drawn with another pass.
		surface->programs[pass] = program;
		auto m = std::make_shared<qn::RenderMaterial>("material");
		m->surface_shader = surface;
		return m;
	}
	// The index count also serves as an identity. It appears in the recorded call, so
	// "DrawElements 1 12 1 0" tells this primitive from one with 24 indices. The buffers only need
	// to exist.
	qn::RenderPrimitive primitive(const std::shared_ptr<qn::RenderMaterial> &m, uint32_t index_count) {
		qn::RenderPrimitive p;
		p.index_count = index_count;
		p.index_buffer = renderer->NewBufferWithSize(64, qn::IndexBuffer, qn::BufferStatic);
		p.vertex_buffer = renderer->NewBufferWithSize(64, qn::VertexBuffer, qn::BufferStatic);
		p.vertex_layout = qn::GetPositionVertexLayout();
		p.material = m;
		return p;
	}

	RendererEnvironment env;
	// `output` is made by this renderer, so the renderer must be declared before it.
	std::shared_ptr<FrameRenderer> renderer = std::make_shared<FrameRenderer>();
	qn::RenderSystem rs;
	std::shared_ptr<qn::RenderTarget> output = renderer->NewRenderTarget();
	std::vector<std::string> emitted;
};

TEST_F(FrameDrawing, EachFrameStepsTheClockBySixteenMillisecondsAndResetsTheStatistics) {
	// Leftovers from an earlier frame: the clock must carry on from its value, while the
	// statistics and counters must start again from 0.
	rs.frame_clock = 5;
	rs.stats.primitives_drawn = 7;
	rs.stats.triangles_drawn = 9;
	rs.state_cache.counters[0] = 3;
	rs.BeginDrawFrame();
	rs.EndDrawFrame();
	// Read after EndDrawFrame, which may draw a quad of its own to show the frame. That draw does
	// not show in these counts.
	EXPECT_EQ(rs.stats.primitives_drawn, 0u);
	EXPECT_EQ(rs.stats.triangles_drawn, 0u);
	EXPECT_EQ(rs.state_cache.counters[0], 0u);
	EXPECT_GT(rs.stats.frame_start, 0);
	rs.BeginDrawFrame();
	rs.EndDrawFrame();
	// The step is fixed, not measured: two frames add 2 times 16,000,000 to the starting 5,
	// however long they really took.
	EXPECT_EQ(rs.frame_clock, 5 + 32000000);
}

// Both signals work as vetoes: a slot that answers true says it has done the binding or the
// clearing itself, and BeginDrawFrame then leaves that step out. The two steps are decided
// independently.
TEST_F(FrameDrawing, ForwardBeginBindsAndClearsUnlessASlotOrTheFlagsSayOtherwise) {
	const struct Case {
		const char *name;
		// One slot is connected for each entry, answering with it. An empty list means that no
		// slot is connected.
		std::vector<bool> bind_answers, clear_answers;
		bool clear_colour, clear_depth;
		std::vector<std::string> expected;
	} cases[] = {
		{"nobody objects", {}, {}, true, true, {"SetRenderTarget compose", "Clear 3"}},
		{"colour only", {false}, {false}, true, false, {"SetRenderTarget compose", "Clear 1"}},
		{"depth only", {}, {}, false, true, {"SetRenderTarget compose", "Clear 2"}},
		// One true among false answers is enough; the target bound before is cleared.
		{"binding vetoed", {false, true}, {}, true, true, {"Clear 3"}},
		{"clearing vetoed", {}, {true, false}, true, true, {"SetRenderTarget compose"}},
		{"no clear flags", {}, {}, false, false, {"SetRenderTarget compose"}},
	};
	for (const Case &c : cases) {
		// The cases share one render system, so the slots of the case before must go or their
		// answers would still count.
		rs.bind_frame_target_signal.DisconnectAll();
		rs.clear_frame_signal.DisconnectAll();
		for (bool answer : c.bind_answers)
			rs.bind_frame_target_signal.Connect([answer](qn::RenderSystem &) { return answer; });
		for (bool answer : c.clear_answers)
			rs.clear_frame_signal.Connect([answer](qn::RenderSystem &) { return answer; });
		rs.clear_color_flag = c.clear_colour;
		rs.clear_depth_flag = c.clear_depth;
		rs.frame_cleared_signal.DisconnectAll();
		// The count starts again for each case. The signal also comes when the clear was vetoed or
		// both flags are off, so a listener cannot take it as proof that anything was cleared.
		int cleared = 0;
		rs.frame_cleared_signal.Connect([&cleared](qn::RenderSystem &) { ++cleared; });
		renderer->ClearCalls();
		EXPECT_TRUE(rs.BeginDrawFrame());
		EXPECT_EQ(calls({"SetRenderTarget", "Clear"}), c.expected) << c.name;
		EXPECT_EQ(cleared, 1) << c.name << ": frame_cleared_signal is emitted in any case";
		// The colour source starts at the first compose texture even when a slot vetoed the
		// binding.
		EXPECT_EQ(rs.color_source, rs.t_compose[0]) << c.name;
		rs.EndDrawFrame();
	}
}

// In the deferred technique BeginDrawFrame neither binds nor clears and does not emit the two veto
// signals, so slots connected to them are not consulted at this point.
TEST_F(FrameDrawing, DeferredBeginOnlyStartsTheFrame) {
	rs.SetRenderTechnique(qn::TechniqueDeferred, false);
	watch_signals();
	int asked = 0;
	// Counts the question and answers false, so the slot itself would not stand in the way of a
	// bind.
	rs.bind_frame_target_signal.Connect([&asked](qn::RenderSystem &) { return ++asked, false; });
	rs.clear_frame_signal.Connect([&asked](qn::RenderSystem &) { return ++asked, false; });
	// Emptied after the technique was changed, so that only the calls of BeginDrawFrame are left
	// to check.
	renderer->ClearCalls();
	rs.BeginDrawFrame();
	EXPECT_EQ(emitted, std::vector<std::string>{"started"});
	EXPECT_EQ(asked, 0);
	EXPECT_TRUE(calls({"SetRenderTarget", "Clear"}).empty());
	EXPECT_EQ(rs.color_source, rs.t_compose[0]);
}

// Which target a frame draws into and what the resolve copies, by sample count and by whether
// the renderer can blit and keep multisample buffers.
TEST_F(FrameDrawing, SampleCountAndBlitCapabilityChooseTheFrameTargetAndTheResolve) {
	// TypeValue is handed the address of this variable, so it lives outside the loop for the whole
	// test.
	bool no = false;
	const struct Case {
		const char *name;
		int samples;
		bool capability_2;
		int32_t technique;
		std::string target;
		std::vector<std::string> resolve;
	} cases[] = {
		{"one sample", 1, true, qn::TechniqueForward, "compose", {}},
		{"four samples", 4, true, qn::TechniqueForward, "multisample",
			{"ColorTexture compose t_compose0", "Blit multisample compose (0,0,64,48) (0,0,64,48) colour depth"}},
		// Without capability 2 the multisample target has nothing attached: the frame goes
		// straight into the compose target and there is nothing to resolve.
		{"four samples, no capability 2", 4, false, qn::TechniqueForward, "compose", {}},
		{"deferred", 4, true, qn::TechniqueDeferred, "multisample", {}},
	};
	for (const Case &c : cases) {
		// An empty answer leaves the capability on and an explicit false turns it off.
		renderer->capability_answers[2] = c.capability_2 ? qn::TypeValue() : qn::TypeValue("Bool", &no);
		// Both low bits start set, and CacheCapabilities then brings bit 1 in line with the answer
		// to capability 2, as the check below confirms.
		renderer->capability_flags = 3;
		renderer->CacheCapabilities();
		EXPECT_EQ((renderer->capability_flags & 1) != 0, c.capability_2) << c.name;
		// The sample count is set after the capabilities are cached, so whatever the render system
		// sets up for it already follows this case's answer.
		rs.SetAASampleCount(c.samples);
		rs.SetRenderTechnique(c.technique, false);
		renderer->ClearCalls();
		rs.BeginDrawFrame();
		EXPECT_EQ(renderer->name_of(rs.frame_target.get()), c.target) << c.name;
		// A deferred BeginDrawFrame binds no target, so there is no bind to compare. Its choice of
		// frame target is still checked above.
		if (c.technique == qn::TechniqueForward) {
			EXPECT_EQ(calls({"SetRenderTarget"}), std::vector<std::string>{"SetRenderTarget " + c.target}) << c.name;
		}
		renderer->ClearCalls();
		rs.ResolveMultisampleTarget();
		// With four samples the first compose texture is attached before the blit, so the resolved
		// colour lands there. The copy covers the full 64 by 48 and takes depth along. The
		// deferred case draws into the multisample target too, yet this call resolves nothing for
		// it.
		EXPECT_EQ(calls({"Blit", "ColorTexture"}), c.resolve) << c.name;
		rs.EndDrawFrame();
		// EndDrawFrame puts the frame target back to compose, whatever the frame was drawn into.
		EXPECT_EQ(renderer->name_of(rs.frame_target.get()), "compose") << c.name;
	}
}

TEST_F(FrameDrawing, FrameForAnOffscreenOutputEndsWithABlitOfTheViewportAndLeavesItBound) {
	// The target bound when BeginDrawFrame runs becomes the output of the frame, so this has to
	// come first.
	renderer->SetRenderTarget(output);
	// Fractional edges show the rounding: the blit cuts the fractions off, so 2.7 becomes 2 and
	// 50.9 becomes 50.
	renderer->SetViewport(qn::Rect(2.7f, 3.2f, 50.9f, 40.1f));
	watch_signals();
	rs.BeginDrawFrame();
	EXPECT_EQ(rs.frame_output_target, output);
	rs.color_source = rs.t_compose[1]; // as a post-process would leave it
	renderer->ClearCalls();
	rs.EndDrawFrame();
	// The colour source has to be attached to the compose target before the blit, or the blit
	// would copy the other texture. There is no DrawElements, as the blit takes the place of the
	// quad. At the end the first compose texture is attached again for the next frame.
	EXPECT_EQ(calls({"SetRenderTarget", "Blit", "ColorTexture", "Enable", "DrawElements"}),
		(std::vector<std::string>{"ColorTexture compose t_compose1", "SetRenderTarget compose", "EnableBlending 0",
			"EnableCulling 0", "ColorTexture compose t_compose1",
			"Blit compose output (2,3,50,40) (2,3,50,40) colour depth", "SetRenderTarget output",
			"EnableDepthTest 0", "EnableDepthWrite 0", "EnableDepthWrite 1", "EnableDepthTest 1",
			"ColorTexture compose t_compose0"}));
	// The caller gets back the binding it had before the frame.
	EXPECT_EQ(renderer->bound_render_target, output);
	EXPECT_EQ(emitted.back(), "complete");
	// The colour source and the attachment return to the first texture together. If only one of
	// them did, the next frame would draw into one texture and read the other.
	EXPECT_EQ(rs.color_source, rs.t_compose[0]);
	EXPECT_EQ(rs.compose_target->color_textures[0], rs.t_compose[0]);
}

TEST_F(FrameDrawing, FrameForTheOutputSurfaceDrawsItsColourWithTheFirstCoreShader) {
	// No target is bound here, so the frame goes to the output surface.
	rs.BeginDrawFrame();
	// Moved to the second texture to show that the quad samples the current colour source and not
	// always the first one.
	rs.color_source = rs.t_compose[1];
	renderer->ClearCalls();
	rs.EndDrawFrame();
	// The surface is reached by drawing and not by a blit: 6 indices make the two triangles of one
	// quad.
	EXPECT_EQ(calls({"UnsetRenderTarget", "Blit", "SetShaderTexture", "DrawElements"}),
		(std::vector<std::string>{"UnsetRenderTarget", "SetShaderTexture t_compose1", "DrawElements 1 6 1 0"}));
	EXPECT_EQ(renderer->GetShader(), rs.core_shaders[qn::CoreShaderSingleTexture2D]);
	EXPECT_FALSE(renderer->bound_render_target);

	// A first core shader that is not ready leaves the output undrawn, quietly.
	rs.core_shaders[qn::CoreShaderSingleTexture2D]->SetNotReady();
	rs.BeginDrawFrame();
	renderer->ClearCalls();
	rs.EndDrawFrame();
	EXPECT_EQ(calls({"SetShaderTexture", "DrawElements"}), std::vector<std::string>{});
	// The depth states are switched off and back on even when the quad is skipped, so the next
	// user finds them as usual.
	EXPECT_EQ(calls({"EnableDepth"}), (std::vector<std::string>{"EnableDepthTest 0", "EnableDepthWrite 0",
		"EnableDepthWrite 1", "EnableDepthTest 1"}));
}

// Picking binds the target and checks it before anything else. An incomplete target ends the call
// there with false: no clear, no question to the renderables and no signal.
TEST_F(FrameDrawing, PickingIntoAnIncompleteTargetDrawsNothing) {
	std::vector<std::string> log;
	auto renderable = std::make_shared<FixedRenderable>();
	renderable->customs.push_back({RenderPass::Opaque, std::make_shared<NotingPrimitive>(log, "custom")});
	const std::vector<std::shared_ptr<qn::Renderable>> renderables{renderable};
	watch_signals();

	renderer->complete = false;
	EXPECT_FALSE(rs.DrawRenderablesPicking(renderables, output));
	EXPECT_EQ(calls({"SetRenderTarget", "CheckRenderTarget", "Clear", "UnsetRenderTarget"}),
		(std::vector<std::string>{"SetRenderTarget output", "CheckRenderTarget"}));
	EXPECT_TRUE(log.empty());
	EXPECT_TRUE(renderable->kinds.empty());
	EXPECT_TRUE(emitted.empty());
	EXPECT_EQ(renderer->bound_render_target, output) << "the target stays bound";

	// The same renderable and target are used again, which shows that the failed attempt does not
	// stand in the way of a later one.
	renderer->complete = true;
	renderer->ClearCalls();
	EXPECT_TRUE(rs.DrawRenderablesPicking(renderables, output));
	// A successful run unbinds the target at the end, unlike the failed one, which left it bound.
	// Callers must be ready for both.
	EXPECT_EQ(calls({"SetRenderTarget", "CheckRenderTarget", "Clear", "UnsetRenderTarget"}),
		(std::vector<std::string>{"SetRenderTarget output", "CheckRenderTarget", "Clear 65535", "UnsetRenderTarget"}));
	EXPECT_EQ(log, std::vector<std::string>{"custom Opaque-Picking"});
	EXPECT_EQ(emitted, std::vector<std::string>{"drawn"});
}

TEST_F(FrameDrawing, RenderPassShaderDrawsTheVisibleOpaquePrimitivesWithThatPass) {
	std::vector<std::string> log;
	auto visible = std::make_shared<FixedRenderable>();
	// The counts 12 and 24 tell the opaque record from the transparent one in the recorded draws.
	// Both materials have a program for the pass, so a missing program cannot be why the
	// transparent one is left out.
	visible->primitives.push_back({RenderPass::Opaque, primitive(material(RenderPass::PP_NormalDepth), 12)});
	visible->primitives.push_back({RenderPass::Transparent, primitive(material(RenderPass::PP_NormalDepth), 24)});
	visible->customs.push_back({RenderPass::Opaque, std::make_shared<NotingPrimitive>(log, "opaque")});
	visible->customs.push_back({RenderPass::Transparent, std::make_shared<NotingPrimitive>(log, "transparent")});
	auto hidden = std::make_shared<FixedRenderable>();
	hidden->visible = 0;
	hidden->customs.push_back({RenderPass::Opaque, std::make_shared<NotingPrimitive>(log, "hidden")});
	watch_signals();

	rs.DrawRenderPassShader({hidden, visible}, RenderPass::PP_NormalDepth);
	// Only the opaque record of 12 indices is drawn, although the transparent one was collected
	// from the same renderable.
	EXPECT_EQ(calls({"Clear", "DrawElements"}), (std::vector<std::string>{"Clear 65535", "DrawElements 1 12 1 0"}));
	EXPECT_EQ(log, std::vector<std::string>{"opaque Opaque-PP_NormalDepth"});
	EXPECT_EQ(visible->kinds, std::vector<int>{0}) << "camera lists";
	EXPECT_TRUE(hidden->kinds.empty()) << "a renderable outside the view is not asked";
	EXPECT_EQ(emitted, std::vector<std::string>{"drawn"});
	EXPECT_TRUE(rs.primitive_lists.primitives[RenderPass::Opaque].empty()) << "the frame's lists are left alone";
}

// The sequence in the second argument picks both the records and the custom primitives. The Opaque
// entries in the same lists, the record of 3 indices and the custom one, must stay undrawn.
TEST_F(FrameDrawing, PrimitiveListDrawsRecordsThenCustomPrimitivesOfItsSequenceOnly) {
	std::vector<std::string> log;
	qn::RenderPrimitiveLists lists;
	lists.primitives[RenderPass::Transparent].push_back(primitive(material(RenderPass::FS_Constant), 9));
	lists.primitives[RenderPass::Opaque].push_back(primitive(material(RenderPass::FS_Constant), 3));
	// The custom primitives must be drawn in the order they were pushed.
	for (const char *name : {"first", "second"})
		lists.custom[RenderPass::Transparent].push_back(std::make_shared<NotingPrimitive>(log, name));
	lists.custom[RenderPass::Opaque].push_back(std::make_shared<NotingPrimitive>(log, "opaque"));

	rs.state_cache.picking_id = 42; // stale: the custom primitives start from a reset cache
	rs.DrawPrimitiveList(lists, {RenderPass::Transparent, RenderPass::FS_Constant, nullptr});
	EXPECT_EQ(calls({"DrawElements"}), std::vector<std::string>{"DrawElements 1 9 1 0"});
	EXPECT_EQ(log, (std::vector<std::string>{"first Transparent-FS_Constant", "second Transparent-FS_Constant"}));
	EXPECT_EQ(rs.state_cache.picking_id, 0u);

	log.clear();
	// Called directly, the function takes a plain array and a count and passes the given sequence
	// and pass on unchanged. A primitive taken from the Opaque list is therefore drawn as
	// Shadow-Depth.
	rs.DrawCustomPrimitives(lists.custom[RenderPass::Opaque].data(), 1, {RenderPass::Shadow, RenderPass::Depth, nullptr});
	EXPECT_EQ(log, std::vector<std::string>{"opaque Shadow-Depth"});
}

// The caller chooses the shader: it must be bound before the call, since DrawGeometrySimple draws
// with whatever is current.
TEST_F(FrameDrawing, GeometrySimpleDrawsEveryDisplayListAsTrianglesWithTheBoundShader) {
	qn::RenderGeometry geometry("simple.geo");
	for (uint32_t count : {6u, 30u}) {
		qn::DisplayList list;
		list.index_count = count;
		list.index_buffer = renderer->NewBufferWithSize(64, qn::IndexBuffer, qn::BufferStatic);
		list.vertex_buffer = renderer->NewBufferWithSize(64, qn::VertexBuffer, qn::BufferStatic);
		list.vertex_layout = qn::GetPositionVertexLayout();
		geometry.display_lists.push_back(list);
	}
	auto shader = renderer->NewShader("bound");
	shader->SetReady();
	ASSERT_TRUE(renderer->SetShader(shader));
	// A stale value that the call has to wipe. It binds buffers for itself, so what the cache
	// remembers could no longer be relied on afterwards.
	rs.state_cache.picking_id = 42;
	renderer->ClearCalls();
	rs.DrawGeometrySimple(geometry);
	// The shader values are set again before each display list, not once for the whole geometry.
	EXPECT_EQ(calls({"SetShaderValues", "DrawElements"}),
		(std::vector<std::string>{"SetShaderValues defaults", "DrawElements 1 6 1 0", "SetShaderValues defaults",
			"DrawElements 1 30 1 0"}));
	EXPECT_EQ(rs.state_cache.picking_id, 0u) << "the cache forgets what it thought was bound";
}

TEST_F(FrameDrawing, EndRenderPassSignalCarriesThePass) {
	std::vector<int> passes;
	rs.end_render_pass_signal.Connect([&passes](qn::RenderSystem &, RenderPass::Pass pass) { passes.push_back(pass); });
	rs.EmitEndRenderPassSignal(RenderPass::Depth);
	rs.EmitEndRenderPassSignal(RenderPass::FS_Constant);
	// The passes are stored as plain numbers: Depth is 0 and FS_Constant is 2.
	EXPECT_EQ(passes, (std::vector<int>{0, 2}));
}

// The lit paths are the lighting tests' subject; here only what DrawRenderables does around them.
TEST_F(FrameDrawing, DrawRenderablesCullsIntoTheFrameListsThenHandsThemToTheTechniquesPath) {
	// Puts the current hooks over themselves, which changes nothing yet but has them restored when
	// the test ends. Installing the scene's hooks on the next line alters the global.
	ScopedGlobal<qn::SceneRenderHooks> restore{qn::g_scene_render_hooks, qn::g_scene_render_hooks};
	qn::InstallSceneRenderHooks();
	qn::LightSystem lights;
	auto visible = std::make_shared<FixedRenderable>();
	visible->primitives.push_back({RenderPass::Opaque, primitive(material(RenderPass::FS_Constant), 12)});
	auto hidden = std::make_shared<FixedRenderable>();
	hidden->visible = 0;
	rs.renderables_drawn_signal.Connect([this](qn::RenderSystem &) { emitted.push_back("drawn"); });
	rs.end_render_pass_signal.Connect(
		[this](qn::RenderSystem &, RenderPass::Pass pass) { emitted.push_back("end " + std::to_string(pass)); });

	for (int32_t technique : {qn::TechniqueForward, qn::TechniqueDeferred}) {
		rs.SetRenderTechnique(technique, false);
		emitted.clear();
		visible->kinds.clear();
		// A leftover from an earlier frame. If the lists were not emptied first, this record would
		// still be in the Transparent list below.
		rs.primitive_lists.primitives[RenderPass::Transparent].push_back(primitive(material(RenderPass::FS_Constant), 6));
		rs.BeginDrawFrame();
		rs.DrawRenderables({hidden, visible}, lights);
		EXPECT_EQ(visible->kinds, std::vector<int>{0}) << technique;
		EXPECT_TRUE(hidden->kinds.empty()) << technique;
		// The frame's lists were emptied first and hold this frame's records.
		EXPECT_EQ(rs.primitive_lists.primitives[RenderPass::Opaque].size(), 1u) << technique;
		EXPECT_TRUE(rs.primitive_lists.primitives[RenderPass::Transparent].empty()) << technique;
		// The technique's path ran (each ends its sequences with the signal), then the frame's.
		ASSERT_FALSE(emitted.empty()) << technique;
		// The signal for the whole frame comes last, after the ends of the single passes.
		EXPECT_EQ(emitted.back(), "drawn") << technique;
		// Pass 0 is Depth, whose end both techniques signal.
		EXPECT_NE(std::find(emitted.begin(), emitted.end(), "end 0"), emitted.end()) << technique;
		rs.EndDrawFrame();
	}
}

TEST_F(FrameDrawing, EveryOperationOpensItsProfilerSection) {
	qn::Profiler profiler;
	// Declared after the profiler, so the global pointer is put back before the profiler it points
	// to is destroyed.
	ScopedGlobal<qn::Profiler *> installed{qn::g_profiler, &profiler};
	ScopedGlobal<qn::SceneRenderHooks> restore{qn::g_scene_render_hooks, qn::g_scene_render_hooks};
	qn::InstallSceneRenderHooks();
	qn::LightSystem lights;
	auto renderable = std::make_shared<FixedRenderable>();
	rs.BeginDrawFrame();
	rs.DrawRenderables({renderable}, lights);
	rs.EmitEndRenderPassSignal(RenderPass::FS_Constant);
	rs.ResolveMultisampleTarget();
	rs.ApplyPostProcesses({});
	rs.EndDrawFrame();
	rs.DrawRenderPassShader({renderable}, RenderPass::PP_NormalDepth);
	rs.DrawRenderablesPicking({renderable}, output);
	// With a count of 0 the null array is not read, but the section is opened all the same. The
	// empty geometry on the next line likewise has nothing to draw.
	rs.DrawCustomPrimitives(nullptr, 0, {RenderPass::Opaque, RenderPass::FS_Constant, nullptr});
	rs.DrawGeometrySimple(qn::RenderGeometry("empty.geo"));
	// The sections are read from the last finished frame, so it has to be closed before they are
	// collected.
	profiler.EndFrame();
	// A set, because some sections open more than once. The check is that each name is present,
	// not how often it occurs.
	std::set<std::string> names;
	for (const auto &section : profiler.GetLastFrame().sections)
		names.insert(section.name);
	for (const char *name : {"RenderSystem.BeginDrawFrame", "RenderSystem.DrawRenderables",
			 "RenderSystem.DrawRenderables.BuildFrustumPrimitiveLists",
			 "RenderSystem.DrawRenderables.DrawPrimitiveListsForward",
			 "RenderSystem.DrawRenderables.renderables_drawn_signal", "RenderSystem.EmitEndRenderPassSignal",
			 "RenderSystem.ResolveMultisampleTarget", "RenderSystem.ApplyPostProcesses", "RenderSystem.EndDrawFrame",
			 "RenderSystem.DrawRenderPassShader", "RenderSystem.DrawRenderablesPicking", "DrawRenderPrimitives",
			 "RenderSystem.DrawCustomPrimitives", "RenderSystem.DrawGeometrySimple"})
		EXPECT_EQ(names.count(name), 1u) << name;
}

// --- post-processes ---

// An effect written for the test: notes the textures it was handed and answers as told.
class TestEffect : public qn::PostProcessComponent, public std::enable_shared_from_this<TestEffect> {
public:
	QN_COMPONENT_SHARED_PTR
	TestEffect(std::vector<std::string> &log, std::string name, bool answer, std::string aspect = "PostProcess")
		: log(log), name(std::move(name)), answer(answer), aspect(std::move(aspect)) {}
	std::string GetTypeName() const override { return "TestEffect"; }
	std::string GetAspect() const override { return aspect; }
	// Draws nothing and only claims to: answering true says that the destination now holds the
	// picture, and false that the source still does. A null target would be marked in the log.
	bool Apply(qn::RenderSystem &, const qn::RenderPrimitiveLists &, const std::shared_ptr<qn::RenderTarget> &target,
		const std::shared_ptr<qn::Texture> &source, const std::shared_ptr<qn::Texture> &destination) override {
		log.push_back(name + " " + source->name + ">" + destination->name + (target ? "" : " no target"));
		return answer;
	}

	std::vector<std::string> &log;
	std::string name;
	bool answer;
	// Can be set to something else, to show that a real effect under another aspect is passed
	// over.
	std::string aspect;
};

// A component of another aspect that must never be taken for an effect.
class PlainComponent : public qn::Component, public std::enable_shared_from_this<PlainComponent> {
public:
	QN_COMPONENT_SHARED_PTR
	std::string GetTypeName() const override { return "Plain"; }
	// Has the aspect of an effect without deriving from PostProcessComponent, so the aspect alone
	// must not be enough for a component to be applied.
	std::string GetAspect() const override { return "PostProcess"; }
};

TEST_F(FrameDrawing, PostProcessesPingPongBetweenTheComposeTextures) {
	ScopedGlobal<qn::SceneRenderHooks> restore{qn::g_scene_render_hooks, qn::g_scene_render_hooks};
	qn::InstallSceneRenderHooks();
	std::vector<std::string> log;
	const auto effect = [&log](const char *name, bool answer, const char *aspect = "PostProcess") {
		return std::make_shared<TestEffect>(log, name, answer, aspect);
	};
	auto disabled = effect("disabled", true);
	// Clears the bit directly in the flags. The complement is computed as an int, hence the cast
	// back to the width of the field.
	disabled->flags &= uint8_t(~qn::Component::Enabled);
	const struct Case {
		const char *name;
		std::vector<std::shared_ptr<qn::Component>> components;
		// The texture that holds the picture at the end. Each effect that draws flips it once, so
		// one leaves it in t_compose1 and two bring it back to t_compose0.
		std::string colour;
		std::vector<std::string> applied;
	} cases[] = {
		{"none", {}, "t_compose0", {}},
		{"one drawing", {effect("a", true)}, "t_compose1", {"a t_compose0>t_compose1"}},
		{"two drawing", {effect("a", true), effect("b", true)}, "t_compose0",
			{"a t_compose0>t_compose1", "b t_compose1>t_compose0"}},
		// A declining effect leaves the colour where it was for the next one.
		{"first declines", {effect("a", false), effect("b", true)}, "t_compose1",
			{"a t_compose0>t_compose1", "b t_compose0>t_compose1"}},
		{"disabled", {disabled}, "t_compose0", {}},
		{"other aspect", {effect("a", true, "Decoration")}, "t_compose0", {}},
		{"not an effect", {std::make_shared<PlainComponent>()}, "t_compose0", {}},
	};
	for (const Case &c : cases) {
		log.clear();
		// Starts the colour source at t_compose0 again, so no case depends on where the one before
		// ended.
		rs.BeginDrawFrame();
		renderer->ClearCalls();
		rs.ApplyPostProcesses(c.components);
		EXPECT_EQ(log, c.applied) << c.name;
		ASSERT_TRUE(rs.color_source) << c.name;
		EXPECT_EQ(rs.color_source->name, c.colour) << c.name;
		// The depth states are switched off and on again even when no effect is applied.
		EXPECT_EQ(calls({"EnableDepth"}), (std::vector<std::string>{"EnableDepthTest 0", "EnableDepthWrite 0",
			"EnableDepthWrite 1", "EnableDepthTest 1"})) << c.name;
		rs.EndDrawFrame();
	}
}

TEST_F(FrameDrawing, PostProcessSignalSlotsFlipBeforeTheComponents) {
	ScopedGlobal<qn::SceneRenderHooks> restore{qn::g_scene_render_hooks, qn::g_scene_render_hooks};
	qn::InstallSceneRenderHooks();
	std::vector<std::string> log;
	// Every slot gets the same arguments, whatever the answers before it.
	for (bool answer : {true, true, true})
		rs.post_process_signal.Connect([&log, answer](qn::RenderSystem &, const qn::RenderPrimitiveLists &,
											   const std::shared_ptr<qn::RenderTarget> &,
											   const std::shared_ptr<qn::Texture> &source,
											   const std::shared_ptr<qn::Texture> &destination) {
			log.push_back("slot " + source->name + ">" + destination->name);
			return answer;
		});
	rs.BeginDrawFrame();
	rs.ApplyPostProcesses({std::make_shared<TestEffect>(log, "a", false)});
	// Three true answers cause one flip, not three: every slot still sees t_compose0 as its
	// source, and only the component after them starts from t_compose1.
	EXPECT_EQ(log, (std::vector<std::string>{"slot t_compose0>t_compose1", "slot t_compose0>t_compose1",
		"slot t_compose0>t_compose1", "a t_compose1>t_compose0"}));
	// The effect declined, so the flip made for the slots is the last one and the picture stays in
	// the second texture.
	EXPECT_EQ(rs.color_source, rs.t_compose[1]);
}

} // namespace
