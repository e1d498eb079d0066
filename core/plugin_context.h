#pragma once

#include "engine/renderer/renderer_registry.h"
#include "picture/picture_codec.h"
#include "platform/crash/assert.h"
#include "scene/graph/component_registry.h"

#include <cstddef>
#include <cstdint>

namespace qn {

class PluginManager;
class TypeRegistry;
class LogSystem;
class task_system;
class timer_thread;
class FileSystem;
class InputSystem;
class Plus;
struct WindowSystem;
class Profiler;
struct CoreSignals;
class AudioCodecRegistry;
struct ImGuiSignals;

// What a plug-in reports about itself. The layout crosses module boundaries and is fixed.
struct PluginDescription {
	int32_t api_version = 0;             // 1
	const char *name = nullptr;          // UTF-8, shown in logs
	const char *version = nullptr;       // shown in logs
	const char *description = nullptr;   // shown in logs
	int32_t host_version = 0;            // 1
	const char *build_environment = nullptr; // the compiler's name; the host ignores it
	uint32_t flags = 0;                  // kPluginSameBuildEnvironment set
};

static_assert(offsetof(PluginDescription, name) == sizeof(void *) && offsetof(PluginDescription, flags) == 6 * sizeof(void *),
	"the description's fields follow each other, pointer-sized fields aligned");

// Flag bit of PluginDescription::flags: the plug-in was built with the host's compiler and
// object layout, so objects with virtual tables may cross the boundary.
constexpr uint32_t kPluginSameBuildEnvironment = 2;
constexpr int32_t kPluginApiVersion = 1;
constexpr int32_t kPluginHostVersion = 1;

// The build-environment text of every plug-in's description: the name of the compiler.
#if defined(__clang__)
inline constexpr const char kPluginBuildEnvironment[] = "Clang";
#else
inline constexpr const char kPluginBuildEnvironment[] = "GCC";
#endif

// Fills a plug-in's description: its own name, version and description text, and the API,
// host version, build environment and flag that every plug-in built with this core reports.
// Answers null when the host passes no record.
inline PluginDescription *DescribePlugin(PluginDescription *description, const char *name, const char *version,
	const char *text) {
	if (!description)
		return nullptr;
	description->api_version = kPluginApiVersion;
	description->name = name;
	description->version = version;
	description->description = text;
	description->host_version = kPluginHostVersion;
	description->build_environment = kPluginBuildEnvironment;
	description->flags = kPluginSameBuildEnvironment;
	return description;
}

// The host's core singletons, handed to each plug-in's PluginLoad. The order is fixed across
// modules. The host keeps ownership of everything here; a plug-in never frees any of it.
struct PluginContext {
	PluginManager *plugin_manager = nullptr;
	TypeRegistry *type_registry = nullptr;
	LogSystem *log_system = nullptr;
	qn::task_system *task_system = nullptr;
	qn::timer_thread *timer_thread = nullptr;
	FileSystem *file_system = nullptr;
	InputSystem *input_system = nullptr;
	Plus *plus = nullptr;
	WindowSystem *window_system = nullptr;
	Profiler *profiler = nullptr;
	CoreSignals *core_signals = nullptr;
	ComponentRegistry *component_registry = nullptr;
	SpareFactoryMap *spare_factories_a = nullptr;
	RendererFactoryMap *renderer_factories = nullptr;
	SpareFactoryMap *spare_factories_b = nullptr;
	SpareFactoryMap *spare_factories_c = nullptr;
	SpareFactoryMap *spare_factories_d = nullptr;
	AudioCodecRegistry *audio_codecs = nullptr;
	PictureCodecList *picture_codecs = nullptr;
	ImGuiSignals *imgui_signals = nullptr;
	GpuResourceCallbacks *gpu_resource_callbacks = nullptr;
	AssertionHandler assertion_handler = nullptr;
};

static_assert(sizeof(PluginContext) == 22 * sizeof(void *), "the plug-in context is 22 pointers");

// The three exports of every plug-in, with C linkage (mark them with QN_PLUGIN_EXPORT).
// PluginGetDescription fills the description it is given and returns it. PluginLoad starts with
// SetPluginContext(context) and returns 0 when the plug-in is ready; any other value makes the
// host refuse it: PluginUnload is then not called, and what the plug-in registered is removed.
// PluginUnload undoes PluginLoad before the library is released.
extern "C" {
using PluginGetDescriptionFunction = PluginDescription *(*)(PluginDescription *description);
using PluginLoadFunction = int32_t (*)(const PluginContext *context);
using PluginUnloadFunction = void (*)();
}

// Fills `context` with this module's singleton pointers, in the record's order; returns it.
PluginContext *GetPluginContext(PluginContext *context);

// Plug-in side, the first call of every PluginLoad: points this module's copies of the core
// singletons at the host's (the assertion handler first, then the others in the record's order)
// and makes this module's UI library follow the host's current UI context.
void SetPluginContext(const PluginContext *context);

} // namespace qn

// Marks a plug-in's entry points: C linkage and visible outside the module (the plug-in's
// version script then exports exactly these three).
#define QN_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
