/*
 * Carries the core singleton pointers across the module boundary through one flat record. The host
 * fills the record from its own globals just before it calls a plug-in's load function, and the
 * plug-in, running its own copy of this code, writes them into its globals. Both sides then work
 * on the same objects, which stay the host's.
 */
#include "core/plugin_context.h"

#include "core/core_archive.h"
#include "debug_ui/imgui_integration.h"
#include "debug_ui/plus.h"
#include "engine/renderer/renderer.h"
#include "foundation/core_signals.h"
#include "foundation/log.h"
#include "foundation/profiler.h"
#include "foundation/task_system.h"
#include "foundation/timer_thread.h"
#include "platform/audio/audio_codec.h"
#include "files/file_system.h"
#include "platform/input/input_system.h"
#include "core/plugin_manager.h"
#include "platform/window/window_system.h"
#include "reflection/type_registry.h"

namespace qn {

// Copies the pointers as they are at this moment, so a singleton that doesn't exist yet goes out
// as null. `context` must not be null.
PluginContext *GetPluginContext(PluginContext *context) {
	context->plugin_manager = g_plugin_manager;
	context->type_registry = g_type_registry;
	context->log_system = g_log_system;
	context->task_system = g_task_system;
	context->timer_thread = g_timer_thread;
	context->file_system = g_file_system;
	context->input_system = g_input_system;
	context->plus = g_plus;
	context->window_system = g_window_system;
	context->profiler = g_profiler;
	context->core_signals = g_core_signals;
	context->component_registry = g_component_registry;
	// The four spare maps share one type, so swapping two of them here or in SetPluginContext
	// would still compile.
	context->spare_factories_a = g_spare_factories_a;
	context->renderer_factories = g_renderer_factories;
	context->spare_factories_b = g_spare_factories_b;
	context->spare_factories_c = g_spare_factories_c;
	context->spare_factories_d = g_spare_factories_d;
	context->audio_codecs = g_audio_codecs;
	context->picture_codecs = g_picture_codecs;
	context->imgui_signals = g_imgui_signals;
	context->gpu_resource_callbacks = g_gpu_resource_callbacks;
	context->assertion_handler = g_assertion_handler;
	return context;
}

// Only pointer values are taken, so the record may be a local of the host that ends after the load
// call.
void SetPluginContext(const PluginContext *context) {
	// A null handler is replaced, so this module's handler is never null after this line.
	g_assertion_handler = context->assertion_handler ? context->assertion_handler : &IgnoreAssertionFailure;
	g_plugin_manager = context->plugin_manager;
	g_type_registry = context->type_registry;
	g_log_system = context->log_system;
	g_task_system = context->task_system;
	g_timer_thread = context->timer_thread;
	g_file_system = context->file_system;
	g_input_system = context->input_system;
	g_plus = context->plus;
	g_window_system = context->window_system;
	g_profiler = context->profiler;
	g_core_signals = context->core_signals;
	g_component_registry = context->component_registry;
	g_spare_factories_a = context->spare_factories_a;
	g_renderer_factories = context->renderer_factories;
	g_spare_factories_b = context->spare_factories_b;
	g_spare_factories_c = context->spare_factories_c;
	g_spare_factories_d = context->spare_factories_d;
	g_audio_codecs = context->audio_codecs;
	g_picture_codecs = context->picture_codecs;
	// Must be set before the check below, which connects to the host's signal through it.
	g_imgui_signals = context->imgui_signals;
	g_gpu_resource_callbacks = context->gpu_resource_callbacks;
	g_core_resource_mounter = &MountCoreResources; // this module's copy mounts on the host's file system

	// The plug-in host removes this connection before the plug-in's code leaves the process.
	if (g_imgui_signals)
		g_imgui_signals->context_changed.Connect(&ImGuiSetCurrentContext);
}

} // namespace qn
