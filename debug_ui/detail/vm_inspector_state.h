#pragma once

// The VM inspector's module state, for the inspector's own file and its tests.

#include "debug_ui/vm_inspector.h"
#include "foundation/signal.h"
#include "scene/components/vm.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qn {
namespace detail {

// One runtime error a VM reported, with the inspector that evaluates in its environment.
struct RuntimeErrorEntry {
	int frame = 0;
	std::string title;
	ScriptRuntimeError error;
	VMInspectorState inspector;
};

struct VMInspectorModule {
	std::vector<std::unique_ptr<VMInspectorState>> windows;

	// Appended on the VMs' threads under errors_mutex; entries are never removed, so the frame
	// thread draws the entries it listed under the lock after letting it go, and only the frame
	// thread changes an entry once it is listed.
	std::mutex errors_mutex;
	std::vector<std::unique_ptr<RuntimeErrorEntry>> errors;
	size_t selected_error = 0;

	std::mutex vms_mutex; // the known VMs and their connections
	std::vector<VM *> known_vms;
	std::map<VM *, ConnectionId> error_connections;
	ConnectionId created_connection = nullptr;
	ConnectionId destroyed_connection = nullptr;
};

VMInspectorModule &GetVMInspectorModule();
// Drops the windows and the errors (the hooks are left alone).
void ResetVMInspectorModule();

void OnVMCreated(VM *vm);
void OnVMDestroyed(VM *vm);
void OnVMRuntimeError(const ScriptRuntimeError &error);

// Runs one watch: "return " and its expression in the inspector's environment, under the VM's
// mutex; its results become the returned values.
void EvaluateWatch(VM &vm, const std::shared_ptr<VMValue> &environment, VMWatch &watch);

} // namespace detail
} // namespace qn
