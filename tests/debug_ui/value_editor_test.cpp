/*
 * Draws the reflected field editor, the one-line value viewer, the script parameter editor and the
 * component list in ImGui frames, then searches the text those frames return. The first fixture
 * declares its types in a registry of its own, swapped in for the process's one while a test runs,
 * and edits a Sample through it. The second builds a scene with a test script engine, loads values
 * into a script's environment and reads results back from the VM or from the inspector's module
 * state. Clicks are aimed from the cursor position and item width saved while drawing, so a frame
 * must be drawn before a click.
 */
#include "debug_ui/value_editor.h"

#include "foundation/color.h"
#include "foundation/vector3.h"
#include "foundation/vector4.h"
#include "reflection/basic_types.h"
#include "reflection/declare.h"
#include "reflection/math_types.h"
#include "reflection/type_registry.h"
#include "scene/components/script.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "tests/debug_ui/engine_debugger_ui.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/scoped_global.h"
#include "tests/support/test_script_engine.h"
#include "debug_ui/engine_debugger.h"
#include "debug_ui/detail/vm_inspector_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The values have gaps, so a value and its place in the list differ: Slow is 3 but stands at index
// 1. An editor that mixed the two up would show the wrong name.
enum class Mode : int32_t { Off = 0, Slow = 3, Fast = 7 };

// A value type whose registered name has the FNV-1a hash of "Bool" (found by search once): its
// values are no bools.
struct CollidingBool {
	int32_t value = 0;
};

// `b` comes before `a` in memory, so a listing by offset would differ from one by name. The
// fixture registers the first three fields; the test of the widgets adds the others.
struct Sample {
	int32_t b = 0;
	float a = 0;
	bool c = false;
	std::string label;
	qn::Vector3 position;
	qn::Vector4 plane;
	qn::Color tint;
	Mode mode = Mode::Slow;
	std::vector<float> skipped; // no widget for this type
	CollidingBool lookalike;
};

} // namespace

QN_TYPE_NAME(Mode, "TestEditorMode")
QN_TYPE_NAME(Sample, "TestEditorSample")
QN_TYPE_NAME(CollidingBool, "mdxsAACC")

static_assert(qn::HashTypeName("mdxsAACC", 8) == qn::HashTypeName("Bool", 4));

namespace {

using qn_test::UiContext;

class ValueEditor : public ::testing::Test {
protected:
	// Runs after the members are built, so g_type_registry already points at `registry` here. The
	// fields go in as b, a, c, which lets the listing test tell sorting by name from order of
	// registration.
	ValueEditor() {
		qn::RegisterBasicTypes(&registry);
		qn::RegisterBasicVectorTypes(&registry);
		qn::RegisterMathTypes(registry);
		registry.DeclareType<CollidingBool>();
		qn::DeclareEnumType<Mode>(registry, "Mode")->AddEnumValue("Off", 0)->AddEnumValue("Slow", 3)->AddEnumValue("Fast", 7);
		type = registry.DeclareType<Sample>();
		type->AddField("b", new qn::ClassField<Sample, int32_t>(QN_FIELD_OFFSET(Sample, b)));
		type->AddField("a", new qn::ClassField<Sample, float>(QN_FIELD_OFFSET(Sample, a)));
		type->AddField("c", new qn::ClassField<Sample, bool>(QN_FIELD_OFFSET(Sample, c)));
	}

	// One frame of the editor in a window of its own; answers the text it drew.
	std::string Draw(Sample &sample, const char *suffix = nullptr) {
		return ui.Frame([&] {
			ImGui::Begin("Editor");
			EditorFrame(sample, suffix);
			ImGui::End();
		});
	}
	// Must run between Begin and End, since the cursor and item width belong to the current
	// window. Both are saved before the editor moves the cursor, so `start` is the top left corner
	// of the first field's line.
	void EditorFrame(Sample &sample, const char *suffix) {
		start = ImGui::GetCursorScreenPos();
		item_width = ImGui::CalcItemWidth();
		qn::EditReflectedFields(type, &sample, suffix);
	}

	// Stands before `swap`, which takes its address. Members are destroyed in reverse order, so
	// the swap ends while the registry still exists.
	qn::TypeRegistry registry;
	const qn_test::ScopedGlobal<qn::TypeRegistry *> swap{qn::g_type_registry, &registry};
	qn::Type *type = nullptr;
	UiContext ui{800, 600};
	ImVec2 start;
	float item_width = 0;
};

TEST_F(ValueEditor, FieldsAreListedByName) {
	Sample sample;
	const std::string text = Draw(sample);
	// The leading space finds the label that follows a widget instead of a letter inside some
	// other word.
	const size_t a = text.find(" a"), b = text.find(" b"), c = text.find(" c");
	ASSERT_NE(a, std::string::npos) << text;
	ASSERT_NE(b, std::string::npos) << text;
	ASSERT_NE(c, std::string::npos) << text;
	EXPECT_LT(a, b) << text;
	EXPECT_LT(b, c) << text;
}

TEST_F(ValueEditor, IntFastStepMovesByAHundredAndFloatsShowFourDecimals) {
	Sample sample;
	sample.a = 1.234567f;
	const auto draw = [&] {
		ImGui::Begin("Editor");
		EditorFrame(sample, nullptr);
		ImGui::End();
	};
	ui.Frame(draw); // a new window takes its size in its first frame
	std::string text = ui.Frame(draw);
	// Four decimals turn 1.234567 into 1.2346. The next check catches a format with five decimals,
	// or six significant digits, which would give 1.23457.
	EXPECT_NE(text.find("1.2346"), std::string::npos) << text;
	EXPECT_EQ(text.find("1.23457"), std::string::npos) << text;

	// "b" is the second line: the float "a" comes first. Its "+" button ends the line.
	const float line = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
	// The item width of an integer input includes its "-" and "+" buttons, which are squares of
	// one frame height. Half a frame height back from the right end is therefore the middle of
	// "+", and adding `line` moves down past the field "a".
	const ImVec2 plus(start.x + item_width - ImGui::GetFrameHeight() / 2, start.y + line + ImGui::GetFrameHeight() / 2);
	ImGui::GetIO().KeyCtrl = true;
	ui.Click(plus, draw);
	EXPECT_EQ(sample.b, 100) << "Ctrl takes the fast step";
	ImGui::GetIO().KeyCtrl = false;
	// Without Ctrl the step is 1, so the value goes from 100 to 101.
	ui.Click(plus, draw);
	EXPECT_EQ(sample.b, 101);
	// Had the editor written back the number it shows, `a` would now be 1.2346.
	EXPECT_FLOAT_EQ(sample.a, 1.234567f) << "an untouched field is not written";
}

TEST_F(ValueEditor, EachKnownTypeHasItsWidgetAndOthersAreSkipped) {
	type->AddField("label", new qn::ClassField<Sample, std::string>(QN_FIELD_OFFSET(Sample, label)));
	type->AddField("position", new qn::ClassField<Sample, qn::Vector3>(QN_FIELD_OFFSET(Sample, position)));
	type->AddField("plane", new qn::ClassField<Sample, qn::Vector4>(QN_FIELD_OFFSET(Sample, plane)));
	type->AddField("tint", new qn::ClassField<Sample, qn::Color>(QN_FIELD_OFFSET(Sample, tint)));
	type->AddField("mode", new qn::ClassField<Sample, Mode>(QN_FIELD_OFFSET(Sample, mode)));
	type->AddField("skipped", new qn::ClassField<Sample, std::vector<float>>(QN_FIELD_OFFSET(Sample, skipped)));
	type->AddField("lookalike", new qn::ClassField<Sample, CollidingBool>(QN_FIELD_OFFSET(Sample, lookalike)));
	Sample sample;
	// Each of the four bytes is 1, so whichever one were read as a bool would be true and draw a
	// ticked box named "lookalike".
	sample.lookalike.value = 0x01010101;
	sample.label = "crate";
	sample.position = {1.5f, 2.f, 3.f};
	sample.plane = {0.f, 1.f, 0.f, 4.25f};
	sample.c = true;
	const std::string text = Draw(sample, "##7");
	// A vector draws one box per component and its name after the last. That is why 1.5000, the
	// first component of `position`, is searched without a name, while 4.2500, the last of
	// `plane`, is followed by one. Slow is the name of the value 3, which `mode` has by default.
	for (const char *expected : {"{ crate } label", "{ 1.5000 }", "{ 4.2500 } plane", "[x] c", "{ Slow } mode", "} tint"})
		EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
	EXPECT_EQ(text.find("##7"), std::string::npos) << "the suffix only makes the ids";
	EXPECT_EQ(text.find("skipped"), std::string::npos) << text;
	EXPECT_EQ(text.find("lookalike"), std::string::npos) << "a name hashing like Bool is no Bool: " << text;
}

TEST_F(ValueEditor, ViewTypeValueShowsEachKindOnOneLine) {
	struct Case {
		qn::TypeValue value;
		std::string text;
	};
	// Viewed floats have two decimals, where the editor uses four. 2.345f is stored slightly above
	// 2.345, so it rounds up to 2.35. A type with no view, a type whose name merely hashes like
	// "Bool" and an empty value share the placeholder "(X)".
	const Case cases[] = {
		{qn::MakeTypeValue(true), "true"},
		{qn::MakeTypeValue(false), "false"},
		{qn::MakeTypeValue(int32_t(-42)), "-42"},
		{qn::MakeTypeValue(2.345f), "2.35"},
		{qn::MakeTypeValue(qn::Vector3{1.f, 2.5f, -3.f}), "{1.00, 2.50, -3.00}"},
		{qn::MakeTypeValue(qn::Vector4{1.f, 2.f, 3.f, 4.f}), "{1.00, 2.00, 3.00, 4.00}"},
		{qn::MakeTypeValue(qn::Color{0.5f, 0.25f, 1.f, 1.f}), "{0.50, 0.25, 1.00, 1.00}"},
		{qn::MakeTypeValue(std::string("hello")), "hello"},
		{qn::MakeTypeValue(std::vector<float>{1.f}), "(X)"},
		{qn::MakeTypeValue(CollidingBool{1}), "(X)"},
		{qn::TypeValue(), "(X)"},
	};
	for (const Case &c : cases) {
		const std::string text = ui.Frame([&] {
			ImGui::Begin("Value");
			qn::ViewTypeValue(c.value);
			ImGui::End();
		});
		// Looks for a part of the frame's text, because the window's title is in it too.
		EXPECT_NE(text.find(c.text), std::string::npos) << c.text << " in " << text;
	}
}

// Script parameters through the test script engine: a logic script adopted by its system.
class ScriptParameterEditor : public ::testing::Test {
protected:
	// The script has to be attached and the scene committed before Load, which puts the values
	// into the script's environment. The parameters are declared last, with types of their own
	// that need not match the loaded values.
	ScriptParameterEditor() {
		scene->AddSystem(engine);
		node->AddComponent(script);
		scene->AddNode(node);
		Commit();
		engine->Load(*script, {{"speed", qn::MakeTypeValue(2.5f)}, {"count", qn::MakeTypeValue(int32_t(7))},
								  {"ratio", qn::MakeTypeValue(int32_t(3))}, {"name", qn::MakeTypeValue(std::string("x"))}});
		// "ratio" is declared float but holds the Int 3, and "missing" is declared but has no
		// value in the environment. They cover the conversion and the absent value.
		for (const auto &[name, declared] : std::vector<std::pair<std::string, std::string>>{
				 {"count", "int"}, {"speed", "float"}, {"ratio", "float"}, {"name", "String"}, {"missing", "int"}})
			script->parameters.params.push_back(std::make_shared<qn::ScriptParam>(qn::ScriptParam{name, declared, {}}));
		// The tests below read the VM without holding its mutex, so its lock check is turned off.
		engine->vm->check_lock = false;
	}
	// Used after building the scene and again after an edit, since an edited parameter reaches the
	// VM at a commit.
	void Commit() {
		scene->Commit();
		scene->WaitCommit(true);
	}

	// Declared first and so destroyed last, after the scene and the script system.
	qn_test::ScopedTasks tasks;
	qn_test::ScopedSceneTypes types;
	UiContext ui{800, 600};
	std::shared_ptr<qn::Scene> scene = std::make_shared<qn::Scene>();
	std::shared_ptr<qn_test::TestScriptSystem> engine = std::make_shared<qn_test::TestScriptSystem>();
	std::shared_ptr<qn::Node> node = std::make_shared<qn::Node>("scripted");
	std::shared_ptr<qn::LogicScript> script = std::make_shared<qn::LogicScript>("logic.lua");
};

TEST_F(ScriptParameterEditor, IntAndFloatParametersAreEditedOthersAreNotShown) {
	ImVec2 start;
	float width = 0;
	const auto draw = [&] {
		ImGui::Begin("Parameters");
		start = ImGui::GetCursorScreenPos();
		width = ImGui::CalcItemWidth();
		qn::EditScriptParameters(*script);
		ImGui::End();
	};
	ui.Frame(draw); // a new window takes its size in its first frame
	const std::string text = ui.Frame(draw);
	EXPECT_NE(text.find("{ 7 }"), std::string::npos) << text;
	EXPECT_NE(text.find("{ 2.500 } speed"), std::string::npos) << text;
	EXPECT_NE(text.find("{ 3.000 } ratio"), std::string::npos) << "an Int value shown as a float: " << text;
	EXPECT_EQ(text.find("name"), std::string::npos) << text;
	EXPECT_EQ(text.find("missing"), std::string::npos) << "no value, no widget: " << text;

	// "count" first: its "+" with Ctrl sets the global through the script, at the commit.
	ImGui::GetIO().KeyCtrl = true;
	// "count" is on the first line, so half a frame height down and half a frame height back from
	// the right end hits its "+" button.
	ui.Click(ImVec2(start.x + width - ImGui::GetFrameHeight() / 2, start.y + ImGui::GetFrameHeight() / 2), draw);
	ImGui::GetIO().KeyCtrl = false;
	Commit();
	const qn::TypeValue count = engine->vm->GetValue(script->env, "count");
	ASSERT_FALSE(count.IsEmpty());
	// The loaded 7 plus the Ctrl step of 100.
	EXPECT_EQ(*count.Get<int32_t>(), 107);
}

TEST_F(ScriptParameterEditor, ComponentListOpensTheEnvironmentInspectorOfAScript) {
	const std::vector<std::shared_ptr<qn::Component>> components = {script};
	ImVec2 header;
	const auto draw = [&] {
		// Position and size are set again in each frame, so the header stays where the click is
		// aimed.
		ImGui::SetNextWindowPos(ImVec2(20, 20), ImGuiCond_Always);
		ImGui::SetNextWindowSize(ImVec2(400, 300), ImGuiCond_Always);
		ImGui::Begin("Components");
		header = ImGui::GetCursorScreenPos();
		qn::DrawComponentList(engine.get(), components, false);
		ImGui::End();
	};
	ui.Frame(draw);
	const std::string text = ui.Frame(draw);
	EXPECT_NE(text.find("LogicScript"), std::string::npos) << text;

	// A right click on the header opens the menu where the mouse is; its item is the first line.
	ImGuiIO &io = ImGui::GetIO();
	const ImVec2 at(header.x + 40, header.y + ImGui::GetFrameHeight() / 2);
	// ImGui works from changes of the mouse state between frames, so the move, the press and the
	// release each get a frame. One more frame lets the menu settle before its item is clicked.
	io.MousePos = at;
	ui.Frame(draw);
	io.MouseDown[1] = true;
	ui.Frame(draw);
	io.MouseDown[1] = false;
	ui.Frame(draw);
	ui.Frame(draw);
	const ImGuiStyle &style = ImGui::GetStyle();
	// The menu's corner is at the mouse. Its padding leads to the first item, and half the font
	// size down is the middle of that line.
	ui.Click(ImVec2(at.x + style.WindowPadding.x + 10, at.y + style.WindowPadding.y + ImGui::GetFontSize() / 2), draw);

	// The menu item adds its window to the inspector's module state, so it can be checked there
	// without drawing the window.
	const auto &windows = qn::detail::GetVMInspectorModule().windows;
	ASSERT_EQ(windows.size(), 1u);
	EXPECT_EQ(windows[0]->title, "script logic.lua");
	EXPECT_EQ(windows[0]->vm, engine->vm);
	// The window must look into the script's own environment, not just into the same VM.
	EXPECT_EQ(windows[0]->environment, script->env);
}

} // namespace
