#pragma once

namespace qn {

// Hooks the engine debugger (main menu, log listener, scene listeners, script inspector) into
// the core signals; start-up calls it after its own connections. There is no debugger window
// yet, so it connects nothing.
void InstallEngineDebugger();

// Removes what InstallEngineDebugger connected, in reverse order; shut-down calls it before the
// render system is released.
void UninstallEngineDebugger();

} // namespace qn
