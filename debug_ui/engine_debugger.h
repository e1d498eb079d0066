#pragma once

#include "foundation/profiler.h"
#include "foundation/task_system.h"

#include <memory>
#include <vector>

namespace qn {

class Component;
class RenderSystem;
class Scene;
class ScriptSystem;
class Texture;

// Hooks the engine debugger into the core: the main menu to the end-of-frame signal, the log
// listener, the scene-created, scene-destroyed and scene-update listeners, then the VM inspector
// hooks. Start-up calls it.
void InstallEngineDebugger();

// Removes the VM inspector hooks, then the five connections of InstallEngineDebugger in reverse
// order. Shut-down calls it.
void UninstallEngineDebugger();

// The end-of-frame handler: the main menu bar and every open debugger window, drawn into the
// current UI context under the UI lock while the debugger is visible.
void EngineDebuggerMainMenu();

void SetEngineDebuggerVisible(bool visible);
bool IsEngineDebuggerVisible();
// Pausing also shows the debugger and enables the scene debugger.
void SetSceneDebuggerPaused(bool paused);

// The windows. The main menu draws them under the UI lock; a host that draws the profiler or the
// task system window itself takes that lock around the call.
void DrawLogWindow();
void DrawFrameProfilerWindow(bool *open);
void DrawCapturedFrameWindows();
void DrawFrameView(const ProfilerFrame &frame);
void DrawProfilerTree(const ProfilerFrame &frame);
void DrawProfilerTimeline(const ProfilerFrame &frame);
void DrawTaskSystemWindow(bool *open);
void DrawTaskQueue(const std::vector<task_system::task_info> &tasks);
void DrawGeometryCacheWindow(RenderSystem &render_system);
void DrawMaterialCacheWindow(RenderSystem &render_system);
void DrawTextureTooltip(const std::shared_ptr<Texture> &texture);
void DrawRenderSystemWindow(RenderSystem &render_system);
// Draws the scene graph, properties and systems windows of `scene` and writes its dt override.
void DrawSceneDebugger(Scene &scene, RenderSystem &render_system);
// `script_system` may be null; in tree mode each component is a tree node, else a collapsing
// header.
void DrawComponentList(ScriptSystem *script_system, const std::vector<std::shared_ptr<Component>> &components,
	bool tree_mode);

} // namespace qn
