#pragma once

// A host environment for the plug-in tests: the core singletons a plug-in reaches through its
// context, made by the test, and a log output that keeps every line.

#include "debug_ui/plus.h"
#include "engine/renderer/renderer_registry.h"
#include "foundation/core_signals.h"
#include "foundation/log.h"
#include "foundation/timer_thread.h"
#include "picture/picture_codec.h"
#include "platform/audio/audio_codec.h"
#include "platform/input/input_system.h"
#include "core/plugin_manager.h"
#include "platform/services/shared_library.h"
#include "platform/window/window_system.h"
#include "reflection/type_registry.h"
#include "scene/graph/component_registry.h"
#include "tests/support/log_capture.h"

#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qn_test {

const std::string plugin_dir = QN_TEST_PLUGIN_DIR;

inline std::string plugin_path(const std::string &name) { return plugin_dir + "/" + name + ".so"; }

// Whether the module of that file is in the process now (without loading it).
inline bool module_loaded(const std::string &path) {
	void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
	if (handle)
		dlclose(handle);
	return handle != nullptr;
}

// Owns one set of host singletons and installs them into the process-wide pointers.
class HostEnvironment {
public:
	HostEnvironment() {
		// A timer thread that is not started: the tests run its passes themselves. A test that
		// wants a running one installs it first.
		if (!qn::g_timer_thread) {
			qn::g_timer_thread = &timer;
			own_timer = true;
		}
		log_system = std::make_unique<qn::LogSystem>();
		log_system->SetOutput(&LogCapture::output);
		type_registry = std::make_unique<qn::TypeRegistry>();
		type_registry->GetType("TestHostMarker");
		qn::g_log_system = log_system.get();
		qn::g_type_registry = type_registry.get();
		qn::g_audio_codecs = &audio_codecs;
		qn::g_input_system = &input_system;
		qn::g_window_system = &window_system;
		qn::g_plus = &plus;
		qn::g_renderer_factories = &renderer_factories;
		qn::g_spare_factories_a = &spare[0];
		qn::g_spare_factories_b = &spare[1];
		qn::g_spare_factories_c = &spare[2];
		qn::g_spare_factories_d = &spare[3];
		qn::g_picture_codecs = &picture_codecs;
		qn::g_component_registry = &component_registry;
		qn::g_gpu_resource_callbacks = &gpu_callbacks;
		qn::g_core_signals = &core_signals;
		qn::g_imgui_signals = &imgui_signals;
		manager = std::make_unique<qn::PluginManager>();
		qn::g_plugin_manager = manager.get();
		LogCapture::get().take();
	}

	~HostEnvironment() {
		manager.reset(); // unloads what is still loaded
		qn::g_plugin_manager = nullptr;
		qn::g_log_system = nullptr;
		qn::g_type_registry = nullptr;
		qn::g_audio_codecs = nullptr;
		qn::g_input_system = nullptr;
		qn::g_window_system = nullptr;
		qn::g_plus = nullptr;
		qn::g_renderer_factories = nullptr;
		qn::g_spare_factories_a = qn::g_spare_factories_b = qn::g_spare_factories_c = qn::g_spare_factories_d = nullptr;
		qn::g_picture_codecs = nullptr;
		qn::g_component_registry = nullptr;
		qn::g_gpu_resource_callbacks = nullptr;
		qn::g_core_signals = nullptr;
		qn::g_imgui_signals = nullptr;
		if (own_timer)
			qn::g_timer_thread = nullptr;
		qn::SetSharedLibraryFolder("");
		LogCapture::get().take();
	}

	qn::timer_thread timer{"Timer"};
	bool own_timer = false;
	std::unique_ptr<qn::LogSystem> log_system;
	std::unique_ptr<qn::TypeRegistry> type_registry;
	qn::AudioCodecRegistry audio_codecs;
	qn::InputSystem input_system;
	qn::WindowSystem window_system;
	qn::Plus plus;
	qn::RendererFactoryMap renderer_factories;
	qn::SpareFactoryMap spare[4];
	qn::PictureCodecList picture_codecs;
	qn::ComponentRegistry component_registry;
	qn::GpuResourceCallbacks gpu_callbacks;
	qn::CoreSignals core_signals;
	qn::ImGuiSignals imgui_signals;
	std::unique_ptr<qn::PluginManager> manager;
};

} // namespace qn_test
