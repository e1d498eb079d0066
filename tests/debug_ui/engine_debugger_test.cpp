/*
 * Drives the engine debugger's windows through a test UI context and checks what they show and
 * remember. A test hands a draw function to ui.Frame, which returns the text drawn in that frame,
 * or to ui.Click with a position worked out from the layout. The results are compared with that
 * text, with ImGui's window and draw list data, or with the state that the debugger functions
 * share through GetEngineDebuggerState. Colour, hash and time step helpers are called directly,
 * without a frame. Tests that need the debugger to follow scenes use a second fixture, which
 * installs it before any scene is made.
 */
#include "debug_ui/engine_debugger.h"

#include "debug_ui/detail/engine_debugger_state.h"
#include "engine/render/render_material.h"
#include "engine/render/surface_shader.h"
#include "engine/shader/shader.h"
#include "foundation/version.h"
#include "scene/graph/scene.h"
#include "tests/debug_ui/engine_debugger_ui.h"
#include "tests/support/render_system_fixture.h"
#include "tests/support/scene_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qn::detail::GetEngineDebuggerState;
using qn_test::UiContext;

// A frame record of `number` lasting `ns` nanoseconds: one event of each section, one after the
// other on one thread.
qn::ProfilerFrame MakeFrame(int number, int64_t ns, const std::vector<std::pair<std::string, int64_t>> &sections = {}) {
	qn::ProfilerFrame frame;
	frame.frame = number;
	frame.start = 1000;
	frame.end = 1000 + ns;
	int64_t at = frame.start;
	for (const auto &[name, total] : sections) {
		// Sections are laid end to end from the frame's start, and nothing keeps their sum within
		// the frame's length. A first section of 2 ms runs from 1000 to 2001000.
		frame.events.push_back(qn::ProfilerEvent{7, at, at + total, {}});
		// The section refers to its event by index, so the event has to be pushed first: the first
		// section gets index 0, the second index 1.
		frame.sections.push_back(qn::ProfilerSectionTotal{name, total, {uint32_t(frame.events.size() - 1)}});
		at += total;
	}
	return frame;
}

// Keeps the order of the captures, so a comparison with the result checks their order as well as
// which frames were kept.
std::vector<int> CapturedNumbers() {
	std::vector<int> numbers;
	for (const auto &captured : GetEngineDebuggerState().captured_frames)
		numbers.push_back(captured.frame.frame);
	return numbers;
}

// Nanoseconds in one millisecond; frame times are in nanoseconds, the capture threshold in
// milliseconds.
constexpr int64_t kMs = 1000000;

// A pair of floats can be compared and printed by EXPECT_EQ without any operators for ImVec2.
std::pair<float, float> Pair(ImVec2 v) { return {v.x, v.y}; }

class EngineDebugger : public ::testing::Test {
protected:
	UiContext ui;
};

// With a threshold of 32 ms and a count of 3, the frames of 40, 33 and 50 ms are kept and each
// takes one off the count. The 20 ms frame is too fast, and the 60 ms frame comes when the count
// is already 0.
TEST_F(EngineDebugger, SlowFrameCaptureKeepsTheFramesOverTheThresholdWhileTheCountLasts) {
	auto &s = GetEngineDebuggerState();
	s.slow_frame_threshold_ms = 32;
	s.slow_frames_to_capture = 3;
	// The returned function holds the frame by reference, so the frame must live until ui.Frame
	// has run it.
	const auto draw = [](const qn::ProfilerFrame &frame) {
		return [&frame] { qn::detail::DrawFrameProfilerWindow(frame, nullptr); };
	};
	const std::vector<std::pair<int, int64_t>> frames = {{1, 40 * kMs}, {2, 20 * kMs}, {3, 33 * kMs}, {4, 50 * kMs},
		{5, 60 * kMs}};
	for (const auto &[number, ns] : frames) {
		const qn::ProfilerFrame frame = MakeFrame(number, ns);
		// Drawing the profiler window is what captures a slow frame here; the test makes no
		// capture call itself. The window shows every frame's number, captured or not.
		const std::string text = ui.Frame(draw(frame));
		EXPECT_NE(text.find("Frame " + std::to_string(number) + " - duration"), std::string::npos) << text;
	}
	EXPECT_EQ(CapturedNumbers(), (std::vector<int>{1, 3, 4}));
	EXPECT_EQ(s.slow_frames_to_capture, 0);

	// Raised again: exactly the threshold is not slow, a nanosecond more is.
	s.slow_frames_to_capture = 1;
	const qn::ProfilerFrame exact = MakeFrame(6, 32 * kMs), over = MakeFrame(7, 32 * kMs + 1);
	ui.Frame(draw(exact));
	ui.Frame(draw(over));
	EXPECT_EQ(CapturedNumbers(), (std::vector<int>{1, 3, 4, 7}));
	EXPECT_EQ(s.slow_frames_to_capture, 0);
	// Each capture has its window.
	EXPECT_NE(ImGui::FindWindowByName("Frame Profiler (@3)##1"), nullptr);
}

// The second argument asks for a snapshot, and the result tells whether the frame was kept. Frame
// 1 is fast but a snapshot, so it is kept and the count stays at 5. Frame 2 is fast and no
// snapshot, so it is refused. Frame 3 brings the count to 4.
TEST_F(EngineDebugger, SnapshotCapturesAnyFrameOnce) {
	GetEngineDebuggerState().slow_frames_to_capture = 5;
	EXPECT_TRUE(qn::detail::CaptureProfilerFrame(MakeFrame(1, 1 * kMs), true));
	EXPECT_FALSE(qn::detail::CaptureProfilerFrame(MakeFrame(2, 1 * kMs), false));
	// Slow and snapshot at once: one copy, and the count goes down.
	EXPECT_TRUE(qn::detail::CaptureProfilerFrame(MakeFrame(3, 40 * kMs), true));
	EXPECT_EQ(CapturedNumbers(), (std::vector<int>{1, 3}));
	EXPECT_EQ(GetEngineDebuggerState().slow_frames_to_capture, 4);
}

TEST_F(EngineDebugger, ClosingOneCapturedFrameWindowRemovesOnlyThatCapture) {
	for (int number : {7, 8, 9})
		qn::detail::CaptureProfilerFrame(MakeFrame(number, 5 * kMs, {{"Scene.Update", 2 * kMs}}), true);
	const auto draw = [] { qn::DrawCapturedFrameWindows(); };
	// ImGui ignores a position or focus set by name for a window it does not know, so the windows
	// are drawn once before the middle one is moved.
	ui.Frame(draw);
	// The three windows open at one place; the middle one is moved where nothing covers it.
	ui.Frame([&] {
		draw();
		ImGui::SetWindowPos("Frame Profiler (@8)##1", ImVec2(200, 300));
		ImGui::SetWindowFocus("Frame Profiler (@8)##1");
	});
	ui.Frame(draw);
	ui.Click(UiContext::CloseButtonOf("Frame Profiler (@8)##1"), draw);
	EXPECT_EQ(CapturedNumbers(), (std::vector<int>{7, 9}));
	// Another frame shows that the closed window does not come back and that the removal takes no
	// second capture with it.
	ui.Frame(draw);
	EXPECT_EQ(CapturedNumbers(), (std::vector<int>{7, 9}));
}

TEST_F(EngineDebugger, ProfilerTreeGroupsSectionsUnderTheirDottedPrefixes) {
	// A row shows the section's own recorded total, not a sum over its children: Scene stays at
	// 12.00 ms although Scene.Update and Scene.Update.Anim come to 12.5 ms together.
	const qn::ProfilerFrame frame = MakeFrame(1, 30 * kMs,
		{{"Render.Draw", 1 * kMs}, {"Render.Shadows", 2 * kMs}, {"Scene", 12 * kMs}, {"Scene.Update", 3 * kMs},
			{"Scene.Update.Anim", 9500000}, {"Tasks", 250000}});
	const std::string text = ui.Frame([&] {
		ImGui::Begin("Tree");
		qn::DrawProfilerTree(frame);
		ImGui::End();
	});
	// One row per path part, in record order: a prefix without a section of its own shows its part
	// alone; a section's row its last part and total.
	const std::vector<std::string> rows = {"Render\n", "Draw 1.00 ms", "Shadows 2.00 ms", "Scene 12.00 ms",
		"Update 3.00 ms", "Anim 9.50 ms", "Tasks 0.25 ms"};
	// Each search starts where the previous match ended, so the rows must appear in this order and
	// not merely somewhere in the text.
	size_t at = 0;
	for (const std::string &row : rows) {
		const size_t found = text.find(row, at);
		ASSERT_NE(found, std::string::npos) << row << " after " << at << " in\n" << text;
		at = found + row.size();
	}
	EXPECT_EQ(text.find("Render 0"), std::string::npos) << "a prefix row has no duration";
}

TEST_F(EngineDebugger, TimelineGoesOnInANewDrawListEvery512Events) {
	// The frame lasts 1100 microseconds and one event starts in each, lasting half of it. The 1100
	// events split into runs of 512, 512 and 76.
	qn::ProfilerFrame frame = MakeFrame(1, 1100 * 1000);
	frame.sections.push_back(qn::ProfilerSectionTotal{"Task", 0, {}});
	for (uint32_t i = 0; i < 1100; ++i) {
		frame.events.push_back(qn::ProfilerEvent{7, frame.start + i * 1000, frame.start + i * 1000 + 500, {}});
		frame.sections[0].events.push_back(i);
	}
	const auto draw = [&] {
		ImGui::SetNextWindowSize(ImVec2(600, 300), ImGuiCond_Always);
		ImGui::Begin("Timeline");
		qn::DrawProfilerTimeline(frame);
		ImGui::End();
	};
	ui.Frame(draw);
	ui.Frame(draw);
	// The first 512 events need no split window, so three runs give two of them. Only active
	// windows count, as ImGui also keeps windows that are no longer drawn.
	int splits = 0;
	for (const ImGuiWindow *window : ui.context->Windows)
		if (window->Active && std::string(window->Name).find("/split_") != std::string::npos)
			++splits;
	EXPECT_EQ(splits, 2) << "events 512 to 1023 and 1024 to 1099";
	const ImDrawData *data = ImGui::GetDrawData();
	// This adds up vertices, not bars. A filled box takes four, so 1100 events give at least 4400;
	// the window's own decoration adds more, hence the lower bound below and the 64 spare vertices
	// in the limit for one list.
	int bars = 0;
	for (int i = 0; i < data->CmdListsCount; ++i) {
		EXPECT_LE(data->CmdLists[i]->VtxBuffer.Size, 512 * 4 + 64) << "one list holds at most 512 bars";
		bars += data->CmdLists[i]->VtxBuffer.Size;
	}
	EXPECT_GE(bars, 1100 * 4);
}

TEST_F(EngineDebugger, TimelineColoursComeFromTheSectionNameHash) {
	EXPECT_EQ(qn::detail::SectionNameHash(""), 0x811c9dc5u);
	// This is the 32-bit FNV-1a hash of the name, so a section keeps its colour from run to run.
	EXPECT_EQ(qn::detail::SectionNameHash("a"), 0xe40c292cu);
	// The fill takes the low 24 bits of the hash as colour and replaces the top byte by an alpha
	// of 0x7f, about half transparent.
	EXPECT_EQ(qn::detail::SectionFillColor(0xe40c292cu), 0x7f0c292cu);
	// Alpha 0x7f, blue (h >> 18) & 0x3f = 3, green 0x29 * 3 / 8 = 15, red 0x2c / 2 = 22.
	EXPECT_EQ(qn::detail::SectionEdgeColor(0xe40c292cu), 0x7f030f16u);
}

TEST_F(EngineDebugger, TaskQueueBoxesAndTheCursorBelowThem) {
	qn_test::ScopedTasks tasks;
	const std::vector<qn::task_system::task_info> three = {{"a", 0, 0, 0}, {"b", 0, 0, 0}, {"c", 0, 0, 0}};
	// An empty queue has to take up the same row as a full one, or the layout below would jump as
	// tasks come and go: the cursor goes down 16 pixels and back to the same x for 0 and for 3
	// tasks.
	for (const size_t count : {size_t(0), size_t(3)}) {
		const std::vector<qn::task_system::task_info> queue(three.begin(), three.begin() + std::ptrdiff_t(count));
		ImVec2 before, after;
		int vertices_before = 0, vertices_after = 0;
		ui.Frame([&] {
			ImGui::Begin("Queue");
			before = ImGui::GetCursorScreenPos();
			// Counting right before and after the call leaves the window's own background and
			// title out of the difference: 0 vertices for no task, 12 for three.
			vertices_before = ImGui::GetWindowDrawList()->VtxBuffer.Size;
			qn::DrawTaskQueue(queue);
			after = ImGui::GetCursorScreenPos();
			vertices_after = ImGui::GetWindowDrawList()->VtxBuffer.Size;
			ImGui::End();
		});
		EXPECT_FLOAT_EQ(after.y - before.y, 16.f) << count << " task(s)";
		EXPECT_FLOAT_EQ(after.x, before.x);
		EXPECT_EQ(vertices_after - vertices_before, int(count) * 4) << "one filled box per task";
	}
}

TEST_F(EngineDebugger, TaskBoxesTurnFromGreenToRedAndFlashWhiteWhenAged) {
	struct Case {
		// The current frame, the frame in which the task was submitted, and the frame in which it
		// was last aged, with 0 for a task that never was.
		uint32_t frame, submitted, aged;
		ImVec4 colour;
	};
	const Case cases[] = {
		{100, 100, 0, {0.55f, 1.f, 0.f, 1.f}},        // new
		{130, 100, 0, {1.f, 0.f, 0.2f, 1.f}},         // 30 frames old
		{200, 100, 0, {1.f, 0.f, 0.2f, 1.f}},         // older stays red
		{130, 100, 130, {1.f, 1.f, 1.f, 1.f}},        // just aged
		{132, 100, 130, {1.f, 0.5f, 0.6f, 1.f}},      // half way back
		{134, 100, 130, {1.f, 0.f, 0.2f, 1.f}},       // back after 4 frames
	};
	for (const Case &c : cases) {
		// The age, frame minus submitted, moves the colour from green to red over 30 frames. White
		// is then mixed in, fading out over 4 frames from the aging. At frame 132, two frames
		// after it, the mix is half: green goes from 0 to 0.5 and blue from 0.2 to 0.6.
		const ImVec4 got = ImGui::ColorConvertU32ToFloat4(qn::detail::TaskQueueBoxColor(c.frame, c.submitted, c.aged));
		// The colour comes back from 8 bits a channel, so it may be off by a rounding step of
		// 1/255.
		EXPECT_NEAR(got.x, c.colour.x, 1.f / 255) << c.frame << " " << c.aged;
		EXPECT_NEAR(got.y, c.colour.y, 1.f / 255) << c.frame << " " << c.aged;
		EXPECT_NEAR(got.z, c.colour.z, 1.f / 255) << c.frame << " " << c.aged;
	}
}

TEST_F(EngineDebugger, LogWindowShowsEveryMessageAndClearEmptiesIt) {
	// The entries come in two batches, and the window must list them in order of arrival, one
	// message a line, across the batch border.
	qn::detail::OnDebuggerLogEntries({{"first", "warn", "details"}, {"second", "", ""}});
	qn::detail::OnDebuggerLogEntries({{"third", "error", ""}});
	const auto draw = [] { qn::DrawLogWindow(); };
	ui.Frame(draw);
	std::string text = ui.Frame(draw);
	EXPECT_NE(text.find("first\nsecond\nthird"), std::string::npos) << text;
	EXPECT_EQ(text.find("details"), std::string::npos) << "levels and details are not shown";
	EXPECT_EQ(text.find("warn"), std::string::npos);

	// "Clear" is the window's first widget.
	const ImVec2 start = UiContext::ContentStartOf("Log window");
	const ImGuiStyle &style = ImGui::GetStyle();
	// Aims just inside the button's left edge, past its padding, and at half its height, so the
	// click does not depend on the label's width.
	ui.Click(ImVec2(start.x + style.FramePadding.x + 4, start.y + ImGui::GetFrameHeight() / 2), draw);
	text = ui.Frame(draw);
	EXPECT_EQ(text.find("first"), std::string::npos) << text;
	// Clearing drops only what was there: later entries still arrive, and the old ones do not come
	// back with them.
	qn::detail::OnDebuggerLogEntries({{"fourth", "", ""}});
	text = ui.Frame(draw);
	EXPECT_NE(text.find("fourth"), std::string::npos) << text;
	EXPECT_EQ(text.find("third"), std::string::npos) << text;
}

TEST_F(EngineDebugger, MainMenuIsDrawnOnlyWhileVisible) {
	// The same call is made whether the debugger is visible or not, because the menu function
	// looks at the visibility itself.
	const auto draw = [] { qn::EngineDebuggerMainMenu(); };
	EXPECT_FALSE(qn::IsEngineDebuggerVisible());
	EXPECT_EQ(ui.Frame(draw).find("Engine"), std::string::npos);
	qn::SetEngineDebuggerVisible(true);
	const std::string text = ui.Frame(draw);
	EXPECT_NE(text.find("Engine debugger"), std::string::npos) << text;
	EXPECT_NE(text.find("Engine profiler"), std::string::npos) << text;
	EXPECT_NE(text.find(std::string("Quenor ") + qn::engine_version() + " (build " + qn::engine_build_sha() + ")"),
		std::string::npos)
		<< text;
	EXPECT_EQ(text.find("Scene debugger"), std::string::npos) << "no scene is known";
	qn::SetEngineDebuggerVisible(false);
	EXPECT_FALSE(qn::IsEngineDebuggerVisible());
}

TEST_F(EngineDebugger, PausingTheSceneDebuggerShowsIt) {
	// Pausing also turns on the debugger and its scene part, so a scene never stands still without
	// the controls that set it going again.
	qn::SetSceneDebuggerPaused(true);
	auto &s = GetEngineDebuggerState();
	EXPECT_TRUE(s.paused);
	EXPECT_TRUE(s.visible);
	EXPECT_TRUE(s.scene_debugger);
	qn::SetSceneDebuggerPaused(false);
	EXPECT_FALSE(s.paused);
	EXPECT_TRUE(s.visible) << "unpausing leaves the debugger shown";
}

// The arguments are whether the debugger is paused, whether a step is asked for, and the step rate
// per second. The result -1 leaves the scene its own time and 0 holds it still. A step is one
// second in nanoseconds divided by the rate, rounded down: 1000000000 / 60 = 16666666 and
// 1000000000 / 7 = 142857142.
TEST_F(EngineDebugger, TimeStepOfTheSceneDebugger) {
	EXPECT_EQ(qn::detail::SceneDebuggerTimeStep(false, false, 60), -1);
	EXPECT_EQ(qn::detail::SceneDebuggerTimeStep(true, false, 60), 0);
	EXPECT_EQ(qn::detail::SceneDebuggerTimeStep(true, true, 60), 16666666);
	EXPECT_EQ(qn::detail::SceneDebuggerTimeStep(true, true, 7), 142857142);
}

class EngineDebuggerScenes : public EngineDebugger {
protected:
	// The members are built before this body runs and destroyed after the destructor's body, so
	// the task system and scene types exist for as long as the debugger is installed.
	EngineDebuggerScenes() { qn::InstallEngineDebugger(); }
	~EngineDebuggerScenes() override { qn::UninstallEngineDebugger(); }

	qn_test::ScopedTasks tasks;
	qn_test::ScopedSceneTypes types;
};

TEST_F(EngineDebuggerScenes, StepGivesOneFrameOfTheStepRateThenPausedUncheckingPauseRunsFree) {
	qn_test::RenderSystemEnvironment environment;
	auto scene = std::make_shared<qn::Scene>();
	const auto draw = [&] { qn::DrawSceneDebugger(*scene, environment.render_system); };
	ui.Frame(draw);
	EXPECT_EQ(scene->dt_override.load(), -1);

	// "Pause" then "Step" on the first line of the properties window.
	const ImVec2 start = UiContext::ContentStartOf("Scene properties");
	const ImGuiStyle &style = ImGui::GetStyle();
	const float line = ImGui::GetFrameHeight();
	const ImVec2 pause(start.x + line / 2, start.y + line / 2);
	// A checkbox is a square of one frame height followed by the inner spacing and its label; the
	// button starts one item spacing later. The click then goes to the middle of the button's
	// label.
	const float step_x = start.x + line + style.ItemInnerSpacing.x + ImGui::CalcTextSize("Pause").x + style.ItemSpacing.x;
	const ImVec2 step(step_x + style.FramePadding.x + ImGui::CalcTextSize("Step").x / 2, start.y + line / 2);

	ui.Click(step, draw);
	// Read right after the click, because the next draw already replaces the step by 0.
	EXPECT_EQ(scene->dt_override.load(), 16666666) << "one step at 60 frames a second";
	EXPECT_TRUE(GetEngineDebuggerState().paused) << "Step pauses";
	ui.Frame(draw);
	EXPECT_EQ(scene->dt_override.load(), 0);
	ui.Frame(draw);
	EXPECT_EQ(scene->dt_override.load(), 0);

	// Step left the box ticked, so this click unticks it and the scene gets its own time back.
	ui.Click(pause, draw);
	EXPECT_FALSE(GetEngineDebuggerState().paused);
	EXPECT_EQ(scene->dt_override.load(), -1);
}

TEST_F(EngineDebugger, MaterialCacheShowsEachValueByItsShaderType) {
	qn_test::RenderSystemEnvironment environment;
	auto surface = std::make_shared<qn::SurfaceShader>("surfaces/crate.sur");
	surface->variables = std::make_shared<qn::ShaderVariableTable>();
	const std::pair<const char *, qn::ShaderType> inputs[] = {{"u_gloss", qn::ShaderType::float_},
		{"u_count", qn::ShaderType::int_}, {"u_offset", qn::ShaderType::vec3}, {"u_map", qn::ShaderType::tex2D}};
	for (const auto &[name, type] : inputs) {
		auto input = std::make_unique<qn::ShaderInput>();
		input->name = name;
		input->type = type;
		surface->variables->inputs.push_back(std::move(input));
	}
	auto material = std::make_shared<qn::RenderMaterial>("materials/crate.mat");
	material->surface_shader = surface;
	// One value for each shader input, matched by position: values[0] belongs to u_gloss and
	// values[3] to u_map. Within a value, data holds the components, so data[1] of the vec3 is its
	// y and the row reads 0, 2, 0.
	material->values.resize(4);
	material->values[0].data[0].f = 0.5f;
	material->values[1].data[0].i = 3;
	material->values[2].data[1].f = 2.f;
	bool from_cache = false;
	environment.render_system.render_materials.GetOrCreate(
		material->GetName(), [&](const std::string &) { return material; }, from_cache);
	const auto draw = [&] { qn::DrawMaterialCacheWindow(environment.render_system); };
	ui.Frame(draw);
	ImGuiWindow *window = ImGui::FindWindowByName("Material cache");
	ASSERT_NE(window, nullptr);
	// Opens the material's tree node without a click. ImGui keeps the open state in the window's
	// storage under the item's id, here the name hashed on top of the material's pointer, so this
	// must match how the window builds its ids. The window has to be drawn once before, or there
	// is no storage to write to.
	window->StateStorage.SetInt(ImHashStr(material->GetName().c_str(), 0, window->GetID(material.get())), 1);
	const std::string text = ui.Frame(draw);
	for (const char *expected : {"1 entries", "Ref. count: 2" /* the cache and the test */, "{ surfaces/crate.sur } Surface shader", "{ 0.500 } u_gloss",
			 "{ 3 } [ - ] [ + ] u_count", "{ 0.000 } { 2.000 } { 0.000 } u_offset", "{ null } u_map KO"})
		EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
}

TEST_F(EngineDebuggerScenes, SceneGraphListsTheNodesAndTheSceneWindowsSitOnTheDisplay) {
	qn_test::RenderSystemEnvironment environment;
	auto scene = std::make_shared<qn::Scene>();
	auto node = std::make_shared<qn::Node>("box");
	scene->AddNode(node);
	scene->Commit();
	// The node is looked for in the drawn graph, so the commit has to be finished before the first
	// draw.
	scene->WaitCommit(true);
	const auto draw = [&] { qn::DrawSceneDebugger(*scene, environment.render_system); };
	ui.Frame(draw);
	const std::string text = ui.Frame(draw);
	EXPECT_NE(text.find("1 nodes"), std::string::npos) << text;
	EXPECT_NE(text.find("box (uid " + std::to_string(node->GetUid()) + ")"), std::string::npos) << text;
	const ImGuiWindow *graph = ImGui::FindWindowByName("Scene graph");
	const ImGuiWindow *properties = ImGui::FindWindowByName("Scene properties");
	const ImGuiWindow *systems = ImGui::FindWindowByName("Scene systems");
	ASSERT_TRUE(graph && properties && systems);
	// The display is 1024 by 768 and the windows keep 16 pixels from its sides and bottom. The
	// graph ends at 32 + 720 = 752, as does the systems window at 448 + 304; the latter's right
	// edge is 608 + 400 = 1008.
	EXPECT_EQ(Pair(graph->Pos), Pair(ImVec2(16, 32)));
	EXPECT_EQ(Pair(graph->Size), Pair(ImVec2(512, 768 - 48)));
	EXPECT_EQ(Pair(properties->Pos), Pair(ImVec2(1024 - 416, 32)));
	EXPECT_EQ(Pair(systems->Pos), Pair(ImVec2(1024 - 416, 448)));
	EXPECT_EQ(Pair(systems->Size), Pair(ImVec2(400, 768 - 464)));
}

TEST_F(EngineDebuggerScenes, DestroyingTheSelectedSceneReturnsTheMenuToAutomatic) {
	auto &s = GetEngineDebuggerState();
	auto first = std::make_shared<qn::Scene>();
	auto second = std::make_shared<qn::Scene>();
	{
		// These fields are shared, so they are read and set under the mutex. The block ends before
		// the scene is updated or destroyed, since both change the same fields and would wait for
		// ever if they took the mutex on this thread.
		const std::lock_guard<std::mutex> lock(s.scene_mutex);
		EXPECT_EQ(s.known_scenes, (std::vector<qn::Scene *>{first.get(), second.get()}));
		s.selected_scene = second.get();
	}
	second->Update(0);
	// The update has to be over before the last updated scene is looked at.
	second->WaitUpdate(true);
	{
		const std::lock_guard<std::mutex> lock(s.scene_mutex);
		EXPECT_EQ(s.last_updated_scene, second.get());
	}
	qn::SetEngineDebuggerVisible(true);
	EXPECT_NE(ui.Frame([] { qn::EngineDebuggerMainMenu(); }).find("Scene debugger"), std::string::npos);

	// The state holds plain pointers that keep no scene alive, so the destruction must clear the
	// scene from the selection, the last updated scene and the known list, or the menu would be
	// left with a dangling pointer.
	second.reset();
	{
		const std::lock_guard<std::mutex> lock(s.scene_mutex);
		EXPECT_EQ(s.selected_scene, nullptr) << "Automatic";
		EXPECT_EQ(s.last_updated_scene, nullptr);
		EXPECT_EQ(s.known_scenes, (std::vector<qn::Scene *>{first.get()}));
	}
	first.reset();
	EXPECT_EQ(ui.Frame([] { qn::EngineDebuggerMainMenu(); }).find("Scene debugger"), std::string::npos)
		<< "the menu is hidden without a known scene";
}

} // namespace
