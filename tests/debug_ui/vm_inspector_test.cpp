/*
 * Checks how the VM inspector collects runtime errors, follows VMs as they come and go, evaluates
 * watches and draws its windows. The fixture installs the inspector's hooks before it makes a VM,
 * so that the VM's announcement and its errors reach the module state that GetVMInspectorModule
 * returns. The tests raise errors or open environment windows, draw frames through DrawVMWindows,
 * and compare both the module state and the drawn text. The error list and the VM list are read
 * under their own mutexes.
 */
#include "debug_ui/vm_inspector.h"

#include "debug_ui/detail/vm_inspector_state.h"
#include "reflection/type_registry.h"
#include "tests/debug_ui/engine_debugger_ui.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/test_script_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qn::detail::GetVMInspectorModule;
using qn_test::UiContext;

// Copies the titles under the lock, so the caller can compare them without holding it. It must not
// be called with errors_mutex already held, since std::mutex cannot be locked twice by one thread.
std::vector<std::string> ErrorTitles() {
	auto &m = GetVMInspectorModule();
	const std::lock_guard<std::mutex> lock(m.errors_mutex);
	std::vector<std::string> titles;
	for (const auto &entry : m.errors)
		titles.push_back(entry->title);
	return titles;
}

// The window whose name starts with `title` (VM windows are told apart by a hidden id).
ImGuiWindow *WindowTitled(const std::string &title) {
	// Takes the first window in ImGui's list whose name has the prefix, so two windows with the
	// same title cannot be told apart here. The result is null if none matches.
	for (ImGuiWindow *window : ImGui::GetCurrentContext()->Windows)
		if (std::string(window->Name).rfind(title, 0) == 0)
			return window;
	return nullptr;
}

// The inspector's hooks for the scope's life.
struct ScopedVMInspectorHooks {
	ScopedVMInspectorHooks() { qn::InstallVMInspectorHooks(); }
	~ScopedVMInspectorHooks() { qn::UninstallVMInspectorHooks(); }
};

class VMInspector : public ::testing::Test {
protected:

	// Makes a new environment for each context, so a value set through one is not seen through
	// another. The description becomes the title of the window or error.
	std::shared_ptr<qn_test::TestExecutionContext> Context(const std::string &description) {
		auto environment = vm->NewEnvironment();
		return std::make_shared<qn_test::TestExecutionContext>(description, environment);
	}
	// `text` keeps just the last frame. Callers ask for two frames when a window is new, since its
	// first frame settles its size.
	void DrawFrames(int count = 1) {
		for (int i = 0; i < count; ++i)
			text = ui.Frame([] { qn::DrawVMWindows(nullptr); });
	}

	qn_test::ScopedSceneTypes types; // Int and the other basic types
	UiContext ui{800, 600};
	ScopedVMInspectorHooks hooks; // before the VM, which announces itself
	// Released before `hooks` is destroyed, as members go in reverse order.
	std::shared_ptr<qn_test::TestVM> vm = qn_test::TestVM::Make("main vm");
	std::string text;
};

TEST_F(VMInspector, RuntimeErrorsAreNumberedFromZeroWithTheirContext) {
	// RaiseError is called here without the VM's mutex, so the lock check is off.
	vm->check_lock = false;
	for (int i = 0; i < 3; ++i)
		vm->RaiseError("boom", Context("script " + std::to_string(i) + ".lua"));
	// An error without a context still takes the next number, 3, and a fixed text stands in for
	// the description.
	vm->RaiseError("lost", nullptr);
	EXPECT_EQ(ErrorTitles(), (std::vector<std::string>{"#0: script 0.lua", "#1: script 1.lua", "#2: script 2.lua",
								 "#3: No execution context available"}));
	auto &m = GetVMInspectorModule();
	// Taken only after ErrorTitles has returned, because that function locks the same mutex.
	const std::lock_guard<std::mutex> lock(m.errors_mutex);
	const auto &third = *m.errors[2];
	EXPECT_EQ(third.error.message, "boom");
	EXPECT_EQ(third.inspector.vm, vm);
	EXPECT_NE(third.inspector.environment, nullptr);
	EXPECT_EQ(m.errors[3]->inspector.environment, nullptr) << "no context, no environment";
}

TEST_F(VMInspector, VMsAreFollowedThroughTheirSignals) {
	auto &m = GetVMInspectorModule();
	{
		// The lock ends with this block, since making the next VM changes the list through the
		// hooks.
		const std::lock_guard<std::mutex> lock(m.vms_mutex);
		EXPECT_EQ(m.known_vms, (std::vector<qn::VM *>{vm.get()}));
	}
	auto other = qn_test::TestVM::Make("other vm");
	{
		const std::lock_guard<std::mutex> lock(m.vms_mutex);
		EXPECT_EQ(m.known_vms, (std::vector<qn::VM *>{vm.get(), other.get()}));
	}
	// Kept as a key for the lookup below and never dereferenced, because the VM is gone by then.
	const qn::VM *gone = other.get();
	other.reset();
	{
		const std::lock_guard<std::mutex> lock(m.vms_mutex);
		EXPECT_EQ(m.known_vms, (std::vector<qn::VM *>{vm.get()}));
		// The connection to a VM's errors must go along with the VM; a stale entry would be keyed
		// by a dead address.
		EXPECT_EQ(m.error_connections.count(const_cast<qn::VM *>(gone)), 0u);
	}
	vm->check_lock = false;
	vm->RaiseError("one", nullptr);
	EXPECT_EQ(ErrorTitles().size(), 1u);
	// Out of the hooks, neither a known VM nor a new one reaches the error list.
	qn::UninstallVMInspectorHooks();
	auto unseen = qn_test::TestVM::Make("unseen");
	unseen->check_lock = false;
	unseen->RaiseError("two", nullptr);
	vm->RaiseError("three", nullptr);
	EXPECT_EQ(ErrorTitles().size(), 1u);
	// Puts the hooks back, so that the fixture's destructor has something to uninstall.
	qn::InstallVMInspectorHooks();
}

TEST_F(VMInspector, RuntimeErrorWindowShowsTheCallstackAndTheLocalsOfTheSelectedFrame) {
	vm->check_lock = false;
	DrawFrames();
	EXPECT_EQ(WindowTitled("Runtime error"), nullptr) << "no error, no window";

	// The innermost call comes first, so frame 0 is Update with two locals and frame 1 is main
	// with none.
	qn::ScriptRuntimeError::Frame inner{"Update", "logic.lua", 12, {{"speed", qn::MakeTypeValue(2.5f)}, {"count", qn::MakeTypeValue(int32_t(4))}}};
	qn::ScriptRuntimeError::Frame outer{"main", "logic.lua", 3, {}};
	vm->RaiseError("boom", Context("logic.lua"), {inner, outer});
	DrawFrames(2);
	EXPECT_NE(text.find("#0: logic.lua"), std::string::npos) << text;
	ImGuiWindow *window = WindowTitled("Runtime error");
	ASSERT_NE(window, nullptr);
	// Opens the "Callstack" section by setting its stored state, as a click on it would. It takes
	// effect in the next frame.
	window->StateStorage.SetInt(window->GetID("Callstack"), 1);
	DrawFrames();
	for (const char *expected : {"Update", "main", "Variable", "speed", "2.50", "Float", "count", "4", "Int"})
		EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;

	auto &m = GetVMInspectorModule();
	// Selects `outer`. Until now the selection was frame 0, which is why the locals of Update were
	// shown.
	m.errors[0]->frame = 1;
	DrawFrames();
	EXPECT_NE(text.find("No local variables to display"), std::string::npos) << text;
	EXPECT_EQ(text.find("speed"), std::string::npos) << text;
}

TEST_F(VMInspector, WatchesEvaluateInTheEnvironmentUnderTheVMMutex) {
	// The lock check stays on here, where the other tests of this fixture turn it off, because the
	// end of the test counts the operations made without the mutex.
	const auto context = Context("logic.lua");
	vm->SetValue(context->environment, "two", qn::MakeTypeValue(int32_t(2)));
	qn::OpenVMEnvironmentWindow(vm, context);
	auto &m = GetVMInspectorModule();
	ASSERT_EQ(m.windows.size(), 1u);
	EXPECT_EQ(m.windows[0]->title, "logic.lua");
	EXPECT_EQ(m.windows[0]->environment, context->environment);
	DrawFrames(2);
	EXPECT_NE(text.find("No watches to display"), std::string::npos) << text;

	// "+" after the expression input and its label.
	ImGuiWindow *window = WindowTitled("logic.lua");
	ASSERT_NE(window, nullptr);
	const ImGuiStyle &style = ImGui::GetStyle();
	const float input = window->ItemWidthDefault;
	const ImVec2 start = window->DC.CursorStartPos;
	// Walks along the first line: the input, the gap to its label, the label "Evaluate", the gap
	// to the button, then two pixels past the button's padding to land on the "+".
	const ImVec2 plus(start.x + input + style.ItemInnerSpacing.x + ImGui::CalcTextSize("Evaluate").x + style.ItemSpacing.x +
						  style.FramePadding.x + 2,
		start.y + ImGui::GetFrameHeight() / 2);
	for (const char *expression : {"two", "missing"}) {
		// Fills the input's buffer directly instead of typing. The click then makes a watch from
		// whatever the buffer holds, so two rounds give two watches.
		std::snprintf(m.windows[0]->expression, sizeof m.windows[0]->expression, "%s", expression);
		ui.Click(plus, [] { qn::DrawVMWindows(nullptr); });
	}
	ASSERT_EQ(m.windows[0]->watches.size(), 2u);
	EXPECT_EQ(m.windows[0]->watches[0].expression, "two");
	DrawFrames();
	const auto &two = m.windows[0]->watches[0].results;
	ASSERT_EQ(two.size(), 1u);
	EXPECT_EQ(two[0].GetType()->name, "Int");
	EXPECT_EQ(*two[0].Get<int32_t>(), 2);
	// An undefined name gives an empty result list, which is drawn as "No results to display".
	EXPECT_TRUE(m.windows[0]->watches[1].results.empty());
	EXPECT_NE(text.find("2"), std::string::npos) << text;
	EXPECT_NE(text.find("Int"), std::string::npos) << text;
	EXPECT_NE(text.find("No results to display"), std::string::npos) << text;

	// Taken after the last frame, because drawing evaluates the watches under this same mutex and
	// would wait forever.
	const std::lock_guard<std::mutex> lock(vm->mutex);
	EXPECT_EQ(vm->unlocked_operations.load(), 0) << "every evaluation holds the VM's mutex";
	ASSERT_FALSE(vm->executed.empty());
	// Watches are evaluated in order, so the last chunk belongs to "missing". The expression is
	// wrapped in a return statement so that its value comes back.
	EXPECT_EQ(vm->executed.back().source, "return missing");
	EXPECT_EQ(vm->executed.back().chunk_name, "Evaluation source");
	EXPECT_EQ(vm->executed.back().context, nullptr);
}

TEST_F(VMInspector, ClosingOneVMWindowKeepsTheOthersAndTheirWatches) {
	vm->check_lock = false;
	qn::OpenVMEnvironmentWindow(vm, Context("first.lua"));
	qn::OpenVMEnvironmentWindow(vm, Context("second.lua"));
	auto &m = GetVMInspectorModule();
	// Put straight into the second window's state, to show later that closing the first leaves it
	// untouched.
	m.windows[1]->watches.push_back(qn::VMWatch{"speed", {}});
	DrawFrames(2);
	// The first window goes on top, away from the second.
	ui.Frame([&] {
		// Both windows have to be drawn first, so that the lookups by title find them. The move
		// keeps the second window from covering the button and taking the click.
		qn::DrawVMWindows(nullptr);
		ImGui::SetWindowPos(WindowTitled("first.lua"), ImVec2(350, 300));
		ImGui::FocusWindow(WindowTitled("first.lua"));
	});
	// One more frame lays the window out at its new place; the positions read below come from it.
	DrawFrames();
	const ImGuiWindow *first = WindowTitled("first.lua");
	ASSERT_NE(first, nullptr);
	// "Close" is the window's last widget.
	const ImVec2 close(first->DC.CursorStartPos.x + 10, first->DC.CursorMaxPos.y - ImGui::GetFrameHeight() / 2);
	ui.Click(close, [] { qn::DrawVMWindows(nullptr); });
	// The closed window leaves the list, so the second one moves from index 1 to index 0.
	ASSERT_EQ(m.windows.size(), 1u);
	EXPECT_EQ(m.windows[0]->title, "second.lua");
	ASSERT_EQ(m.windows[0]->watches.size(), 1u);
	EXPECT_EQ(m.windows[0]->watches[0].expression, "speed");
}

} // namespace
