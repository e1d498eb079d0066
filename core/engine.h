#pragma once

#include <string>

namespace qn {

class Renderer;
struct Window;

// Brings the engine core up: creates every process-wide singleton in a fixed order, fills the
// type and component registries, connects the core's own listeners and installs the platform
// input, then emits CoreReady. `path` (UTF-8) names a file, normally the host program; its
// folder becomes the first plug-in folder, QUENOR_PLUGINS_PATH (when set) the second. Call
// once, on the thread that will run the frame loop. The task workers are started by the host
// (g_task_system->startup).
void Init(const std::string &path);

// Takes the core down on the same thread, after the host released its scenes, renderers and
// windows: releases the render system on the render thread, unloads the plug-ins, stops the log
// flush, the timer thread and the task workers, and removes the start-up connections. Every
// singleton stays allocated and readable.
void Uninit();

// The plug-in folder: the folder of `path` (an absolute path as it is, a relative one below the
// current folder, the current folder for an empty one), cleaned, ending in "/". A path is
// absolute when it starts with '/' (or is a drive path).
void SetPluginFolder(const std::string &path);
const std::string &GetPluginFolder();

// The start-up listener of the window system's focus signal: logs it and updates the input
// devices at once.
void OnWindowFocus(const Window &window, bool focus_in);

// Called with a step's name after each start-up step that creates a singleton, for tests that
// follow the start-up order; null (the default) calls nothing.
extern void (*g_init_step_observer)(const char *step);

} // namespace qn
