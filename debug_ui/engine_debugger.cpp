#include "debug_ui/engine_debugger.h"

namespace qn {

void InstallEngineDebugger() {}
void UninstallEngineDebugger() {}
void EngineDebuggerMainMenu() {}
void SetEngineDebuggerVisible(bool) {}
bool IsEngineDebuggerVisible() { return false; }
void SetSceneDebuggerPaused(bool) {}
void DrawLogWindow() {}
void DrawFrameProfilerWindow(bool *) {}
void DrawCapturedFrameWindows() {}
void DrawFrameView(const ProfilerFrame &) {}
void DrawProfilerTree(const ProfilerFrame &) {}
void DrawProfilerTimeline(const ProfilerFrame &) {}
void DrawTaskSystemWindow(bool *) {}
void DrawTaskQueue(const std::vector<task_system::task_info> &) {}
void DrawGeometryCacheWindow(RenderSystem &) {}
void DrawMaterialCacheWindow(RenderSystem &) {}
void DrawTextureTooltip(const std::shared_ptr<Texture> &) {}
void DrawRenderSystemWindow(RenderSystem &) {}
void DrawSceneDebugger(Scene &, RenderSystem &) {}
void DrawComponentList(ScriptSystem *, const std::vector<std::shared_ptr<Component>> &, bool) {}

} // namespace qn
