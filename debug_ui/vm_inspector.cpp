/*
 * Lets a user watch expressions in script VMs and browse the runtime errors those VMs raise. Once
 * the hooks are installed, each new VM's error signal is connected, and every error becomes an
 * entry with its own inspector state. Drawing starts in DrawVMWindows, which shows the errors and
 * then the opened windows, both through DrawInspector, and that re-evaluates the watches as it
 * draws. All of it shares one module object, whose VM list and error list each have their own
 * mutex.
 */
#include "debug_ui/vm_inspector.h"

#include "debug_ui/detail/vm_inspector_state.h"
#include "debug_ui/value_editor.h"
#include "foundation/format.h"
#include "reflection/type.h"
#include "scene/components/vm.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace qn {
namespace detail {

// The function-local static is built on first use, so hooks and drawing can reach it in any order.
VMInspectorModule &GetVMInspectorModule() {
	static VMInspectorModule module;
	return module;
}

// Clears windows, errors and the selection but leaves the signal connections and the known VMs as
// they are.
void ResetVMInspectorModule() {
	VMInspectorModule &m = GetVMInspectorModule();
	m.windows.clear();
	std::vector<std::unique_ptr<RuntimeErrorEntry>> dropped;
	{
		const std::lock_guard<std::mutex> lock(m.errors_mutex);
		// The entries are swapped out under the lock and destroyed when the function returns,
		// after the lock is released. They hold references to VMs and environments, whose
		// destructors therefore do not run under errors_mutex.
		dropped.swap(m.errors);
	}
	m.selected_error = 0;
}

void OnVMCreated(VM *vm) {
	if (!vm)
		return;
	VMInspectorModule &m = GetVMInspectorModule();
	const std::lock_guard<std::mutex> lock(m.vms_mutex);
	// The connection is stored by VM so that OnVMDestroyed or UninstallVMInspectorHooks can undo
	// exactly this one.
	m.error_connections[vm] = vm->runtime_error_signal.Connect(&OnVMRuntimeError);
	m.known_vms.push_back(vm);
}

// Undoes OnVMCreated while the VM object is still there to disconnect from. A VM created before
// the hooks were installed has no entry, and both removals then do nothing.
void OnVMDestroyed(VM *vm) {
	if (!vm)
		return;
	VMInspectorModule &m = GetVMInspectorModule();
	const std::lock_guard<std::mutex> lock(m.vms_mutex);
	const auto found = m.error_connections.find(vm);
	if (found != m.error_connections.end()) {
		vm->runtime_error_signal.Disconnect(found->second);
		m.error_connections.erase(found);
	}
	m.known_vms.erase(std::remove(m.known_vms.begin(), m.known_vms.end(), vm), m.known_vms.end());
}

// Turns a raised error into a listed entry. Its inspector takes the failing VM and environment, so
// watches can still be evaluated there after the error; that reference also keeps the VM alive as
// long as the entry exists.
void OnVMRuntimeError(const ScriptRuntimeError &error) {
	auto entry = std::make_unique<RuntimeErrorEntry>();
	entry->error = error;
	const std::string context_text =
		error.context ? error.context->GetDescription() : std::string("No execution context available");
	entry->inspector.vm = error.vm;
	entry->inspector.environment = error.context ? error.context->GetEnvironment() : nullptr;
	entry->inspector.title = context_text;
	VMInspectorModule &m = GetVMInspectorModule();
	const std::lock_guard<std::mutex> lock(m.errors_mutex);
	// The number is the list size before the append, so the first error is "#0: ..." and matches
	// its index. Reading the size and appending under one lock keeps two errors from getting the
	// same number.
	entry->title = format("#%1: %2").arg(uint32_t(m.errors.size())).arg(context_text).str();
	m.errors.push_back(std::move(entry));
}

// Runs the expression as a chunk that returns it: "a + 1" is executed as "return a + 1". The VM's
// mutex is held through the conversion as well, because the returned values still belong to the
// VM.
void EvaluateWatch(VM &vm, const std::shared_ptr<VMValue> &environment, VMWatch &watch) {
	const std::lock_guard<std::mutex> lock(vm.mutex);
	VM::Values values;
	vm.Execute("return " + watch.expression, "Evaluation source", environment, &values, nullptr);
	// The old results go even when execution gave nothing, so the row shows an empty result
	// instead of a stale one.
	watch.results.clear();
	for (const std::shared_ptr<VMValue> &value : values)
		watch.results.push_back(vm.ToTypeValue(value, std::string()));
}

} // namespace detail

using detail::GetVMInspectorModule;
using detail::RuntimeErrorEntry;
using detail::VMInspectorModule;

namespace {

const ImVec4 &DisabledText() { return ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]; }

// Draws the input line and the table of watches for one state. Every watch is evaluated again on
// each draw, so the values follow the VM and an expression with side effects repeats them every
// frame.
void DrawInspector(VMInspectorState &state) {
	bool add = ImGui::InputText("Evaluate##VMInspector", state.expression, sizeof state.expression,
		ImGuiInputTextFlags_EnterReturnsTrue);
	// Enter and the button both add the typed text; in the frame Enter is pressed the button is
	// not drawn.
	if (!add) {
		ImGui::SameLine();
		add = ImGui::Button("+##VMInspector");
	}
	if (add)
		state.watches.push_back(VMWatch{state.expression, {}});

	// Columns start at fractions of the available width: with 400 pixels, the value begins at 100
	// and the type at 300.
	const float width = ImGui::GetContentRegionAvail().x;
	const float x0 = ImGui::GetCursorPosX();
	ImGui::TextUnformatted("Expression");
	ImGui::SameLine(x0 + width / 4);
	ImGui::TextUnformatted("Value");
	ImGui::SameLine(x0 + width * 3 / 4);
	ImGui::TextUnformatted("Type");
	ImGui::Separator();

	if (state.watches.empty()) {
		ImGui::TextColored(DisabledText(), "No watches to display");
		return;
	}
	// The list size stands for "nothing to remove". The row is erased after the loop, since
	// erasing inside it would shift the entries still to be drawn.
	size_t remove = state.watches.size();
	for (size_t i = 0; i < state.watches.size(); ++i) {
		VMWatch &watch = state.watches[i];
		if (state.vm)
			detail::EvaluateWatch(*state.vm, state.environment, watch);
		char label[32];
		// The text after ## is not shown but enters the id, so each row's "-" button is distinct.
		std::snprintf(label, sizeof label, "-##%zu", i);
		if (ImGui::Button(label))
			remove = i;
		ImGui::SameLine(x0 + 32);
		const ImVec2 start = ImGui::GetCursorScreenPos();
		// The expression starts 32 pixels in and must end before the value column: at a width of
		// 400 it gets 100 - 34 = 66 pixels. The minimum of 1 keeps the clip rectangle valid in a
		// very narrow window.
		const float column = std::max(width / 4 - 34, 1.f);
		ImGui::PushClipRect(start, ImVec2(start.x + column, start.y + ImGui::GetTextLineHeightWithSpacing()), true);
		ImGui::TextUnformatted(watch.expression.c_str());
		ImGui::PopClipRect();
		// Refers to the text just drawn, so the tooltip gives the whole expression when the column
		// cuts it.
		if (ImGui::IsItemHovered())
			ImGui::SetTooltip("%s", watch.expression.c_str());
		ImGui::SameLine(x0 + width / 4);
		if (watch.results.empty()) {
			ImGui::TextColored(DisabledText(), "No results to display");
			continue;
		}
		for (size_t r = 0; r < watch.results.size(); ++r) {
			// Results after the first begin on a new line and must be moved to the value column by
			// hand.
			if (r > 0)
				ImGui::SetCursorPosX(x0 + width / 4);
			// A colour result draws a button with a fixed id; the index keeps several results of
			// one watch apart.
			ImGui::PushID(int(r));
			ViewTypeValue(watch.results[r]);
			ImGui::PopID();
			ImGui::SameLine(x0 + width * 3 / 4);
			const Type *type = watch.results[r].GetType();
			ImGui::TextUnformatted(type ? type->name.c_str() : "Invalid");
		}
	}
	if (remove < state.watches.size())
		state.watches.erase(state.watches.begin() + std::ptrdiff_t(remove));
}

void DrawRuntimeErrorWindow(VMInspectorModule &m) {
	// Listed under the lock, drawn after it: entries are never removed and their storage does not
	// move when the list grows.
	std::vector<RuntimeErrorEntry *> entries;
	{
		const std::lock_guard<std::mutex> lock(m.errors_mutex);
		entries.reserve(m.errors.size());
		for (const auto &entry : m.errors)
			entries.push_back(entry.get());
	}
	if (entries.empty())
		return;
	// The list may have become shorter since the last frame, as after a reset. It is not empty
	// here, so the subtraction cannot wrap.
	m.selected_error = std::min(m.selected_error, entries.size() - 1);
	if (!ImGui::Begin("Runtime error")) {
		// ImGui requires End after every Begin, even when Begin returns false for a collapsed
		// window.
		ImGui::End();
		return;
	}
	RuntimeErrorEntry *entry = entries[m.selected_error];
	if (ImGui::BeginCombo("Id", entry->title.c_str())) {
		for (size_t i = 0; i < entries.size(); ++i)
			if (ImGui::Selectable(entries[i]->title.c_str(), i == m.selected_error))
				m.selected_error = i;
		ImGui::EndCombo();
	}
	// Read again because the combo may just have changed the selection.
	entry = entries[m.selected_error];
	if (ImGui::IsItemHovered()) {
		// The context's text as the entry was made with it.
		const ScriptRuntimeError &error = entry->error;
		ImGui::SetTooltip("On VM %s:\n%s", error.vm ? error.vm->name.c_str() : "", entry->inspector.title.c_str());
	}
	if (ImGui::CollapsingHeader("Callstack")) {
		const std::vector<ScriptRuntimeError::Frame> &frames = entry->error.callstack;
		if (ImGui::BeginListBox("##empty",
				ImVec2(-FLT_MIN, 4 * ImGui::GetTextLineHeightWithSpacing() + ImGui::GetStyle().FramePadding.y * 2))) {
			for (size_t i = 0; i < frames.size(); ++i) {
				// Recursion can put the same function name in the list several times, so the index
				// supplies the id.
				ImGui::PushID(int(i));
				if (ImGui::Selectable(frames[i].function.c_str(), int(i) == entry->frame))
					entry->frame = int(i);
				ImGui::PopID();
			}
			ImGui::EndListBox();
		}
		const float width = ImGui::GetContentRegionAvail().x;
		const float x0 = ImGui::GetCursorPosX();
		ImGui::TextUnformatted("Variable");
		ImGui::SameLine(x0 + width / 5);
		ImGui::TextUnformatted("Value");
		ImGui::SameLine(x0 + width * 4 / 5);
		ImGui::TextUnformatted("Type");
		ImGui::Separator();
		// The remembered frame is checked against this callstack before it is used as an index;
		// without a valid frame the table shows its placeholder.
		const bool has_frame = entry->frame >= 0 && size_t(entry->frame) < frames.size();
		if (!has_frame || frames[size_t(entry->frame)].locals.empty()) {
			ImGui::TextColored(DisabledText(), "No local variables to display");
		} else {
			const std::vector<ScriptRuntimeError::Local> &locals = frames[size_t(entry->frame)].locals;
			for (size_t i = 0; i < locals.size(); ++i) {
				ImGui::PushID(int(i));
				ImGui::TextUnformatted(locals[i].name.c_str());
				ImGui::SameLine(x0 + width / 5);
				ViewTypeValue(locals[i].value);
				ImGui::SameLine(x0 + width * 4 / 5);
				const Type *type = locals[i].value.GetType();
				ImGui::TextUnformatted(type ? type->name.c_str() : "Invalid");
				ImGui::PopID();
			}
		}
	}
	if (ImGui::CollapsingHeader("VM inspector")) {
		// The entry's address as id keeps the widget state of one error, such as text being typed,
		// from carrying over to another.
		ImGui::PushID(entry);
		DrawInspector(entry->inspector);
		ImGui::PopID();
	}
	ImGui::End();
}

} // namespace

// Follows only VMs created from now on. Calls must be paired with UninstallVMInspectorHooks, since
// the module stores a single connection for each signal.
void InstallVMInspectorHooks() {
	VMInspectorModule &m = GetVMInspectorModule();
	m.created_connection = vm_created_signal.Connect(&detail::OnVMCreated);
	m.destroyed_connection = vm_destroyed_signal.Connect(&detail::OnVMDestroyed);
}

void UninstallVMInspectorHooks() {
	VMInspectorModule &m = GetVMInspectorModule();
	// New VMs are cut off first, so none is added once the per-VM connections below are cleared.
	// Open windows and collected errors stay.
	vm_created_signal.Disconnect(m.created_connection);
	vm_destroyed_signal.Disconnect(m.destroyed_connection);
	m.created_connection = m.destroyed_connection = nullptr;
	// The VMs still alive stop calling into this module too: its code may leave the process
	// (a plug-in's copy of the core) before they die.
	const std::lock_guard<std::mutex> lock(m.vms_mutex);
	// OnVMDestroyed removes a VM's entry when it dies, so the keys left here are VMs still alive.
	for (const auto &[vm, connection] : m.error_connections)
		vm->runtime_error_signal.Disconnect(connection);
	m.error_connections.clear();
	m.known_vms.clear();
}

// Without a context the window has no title text and its watches run with a null environment.
// Without a VM the window still opens, but its watches are never evaluated.
void OpenVMEnvironmentWindow(const std::shared_ptr<VM> &vm, const std::shared_ptr<ScriptExecutionContext> &context) {
	auto state = std::make_unique<VMInspectorState>();
	state->vm = vm;
	if (context) {
		state->environment = context->GetEnvironment();
		state->title = context->GetDescription();
	}
	GetVMInspectorModule().windows.push_back(std::move(state));
}

void DrawVMWindows(RenderSystem *) {
	VMInspectorModule &m = GetVMInspectorModule();
	DrawRuntimeErrorWindow(m);
	// As in DrawInspector, the size means "none", and the erase waits until the loop has finished.
	size_t closed = m.windows.size();
	for (size_t i = 0; i < m.windows.size(); ++i) {
		VMInspectorState &state = *m.windows[i];
		ImGui::PushID(int(i));
		ImGui::SetNextWindowSize(ImVec2(400, 220), ImGuiCond_FirstUseEver);
		// The window's id is its entry's address: windows with one title stay apart.
		char title[64];
		// ImGui takes the id only from "###" onward, so the visible title in front of it plays no
		// part in identifying the window.
		std::snprintf(title, sizeof title, "###vm%p", static_cast<void *>(&state));
		const std::string name = state.title + title;
		if (ImGui::Begin(name.c_str(), nullptr, ImGuiWindowFlags_NoSavedSettings)) {
			DrawInspector(state);
			if (ImGui::Button("Close"))
				closed = i;
		}
		// Called whether or not Begin returned true, as ImGui requires.
		ImGui::End();
		ImGui::PopID();
	}
	if (closed < m.windows.size())
		m.windows.erase(m.windows.begin() + std::ptrdiff_t(closed));
}

} // namespace qn
