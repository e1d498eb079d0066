#pragma once

#include "reflection/type_value.h"

#include <memory>
#include <string>
#include <vector>

namespace qn {

class RenderSystem;
class ScriptExecutionContext;
class VM;
class VMValue;

// A watched expression and the values its last evaluation returned.
struct VMWatch {
	std::string expression;
	std::vector<TypeValue> results;
};

// What one VM window (or the inspector of a runtime error) evaluates in.
struct VMInspectorState {
	std::string title;
	std::shared_ptr<VM> vm;
	std::shared_ptr<VMValue> environment;
	char expression[512] = {};
	std::vector<VMWatch> watches;
};

// Follows every VM through the process-wide VM signals and collects their runtime errors.
void InstallVMInspectorHooks();
void UninstallVMInspectorHooks();

// Opens a window evaluating watches in the environment of `context` on `vm`.
void OpenVMEnvironmentWindow(const std::shared_ptr<VM> &vm, const std::shared_ptr<ScriptExecutionContext> &context);

// The runtime error window, then every VM window; the debugger's main menu calls it once per
// frame under the UI lock. `render_system` may be null.
void DrawVMWindows(RenderSystem *render_system);

} // namespace qn
