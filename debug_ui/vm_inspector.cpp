#include "debug_ui/vm_inspector.h"

namespace qn {

void InstallVMInspectorHooks() {}
void UninstallVMInspectorHooks() {}
void OpenVMEnvironmentWindow(const std::shared_ptr<VM> &, const std::shared_ptr<ScriptExecutionContext> &) {}
void DrawVMWindows(RenderSystem *) {}

} // namespace qn
