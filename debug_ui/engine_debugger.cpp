#include "debug_ui/engine_debugger.h"

namespace qn {

void InstallEngineDebugger() {}

void UninstallEngineDebugger() {}

} // namespace qn
