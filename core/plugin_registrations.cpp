// Removal of what a plug-in left in the host. Every object a plug-in registers carries code of
// the plug-in's module: a polymorphic object its virtual table and type record, a callable its
// target's type record (or the function it points to). Whatever the process-wide registries
// and signals hold whose code lies in the module is taken out and destroyed while the module
// is still loaded.

#include "core/plugin_manager.h"

#include "foundation/core_signals.h"
#include "foundation/log.h"
#include "foundation/timer_thread.h"
#include "platform/audio/audio_codec.h"
#include "platform/input/input_system.h"
#include "platform/window/window_system.h"

#include <dlfcn.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <typeinfo>

namespace qn {

namespace {

class Module {
public:
	explicit Module(const void *address) {
		Dl_info info;
		if (address && dladdr(address, &info) != 0)
			base = info.dli_fbase;
	}

	bool valid() const { return base != nullptr; }

	bool owns(const void *address) const {
		Dl_info info;
		return address && dladdr(address, &info) != 0 && info.dli_fbase == base;
	}

	// The dynamic type of a polymorphic object was defined by the module.
	template <typename T>
	bool owns_object(const T *object) const {
		return object && owns(&typeid(*object));
	}

	template <typename R, typename... Args>
	bool owns_callable(const std::function<R(Args...)> &callable) const {
		if (!callable)
			return false;
		if (owns(&callable.target_type()))
			return true;
		auto *function = callable.template target<R (*)(Args...)>();
		return function && *function && owns(reinterpret_cast<const void *>(*function));
	}

private:
	const void *base = nullptr;
};

// Callables taken out of signals. An emission that began before the removal holds its own
// reference to each until it ends, so they are destroyed only once nobody else holds them.
class RemovedCallables {
public:
	~RemovedCallables() {
		for (auto &callable : held) {
			while (callable.use_count() > 1)
				std::this_thread::yield();
			callable.reset();
		}
	}

	template <typename Signal>
	void sweep(Signal &signal, const Module &module) {
		auto removed = signal.DisconnectIf([&module](const auto &callback) { return module.owns_callable(callback); });
		count += removed.size();
		for (auto &callable : removed)
			held.emplace_back(std::move(callable));
	}

	size_t count = 0;

private:
	std::vector<std::shared_ptr<const void>> held;
};

template <typename Map, typename Predicate>
size_t erase_map_if(Map &map, Predicate predicate) {
	size_t count = 0;
	for (auto it = map.begin(); it != map.end();) {
		if (predicate(it->second)) {
			it = map.erase(it);
			++count;
		} else {
			++it;
		}
	}
	return count;
}

size_t sweep_factories(SpareFactoryMap *map, const Module &module) {
	if (!map)
		return 0;
	return erase_map_if(*map, [&module](const SpareFactory &factory) { return module.owns_callable(factory); });
}

} // namespace

size_t RemovePluginRegistrations(const void *module_address) {
	const Module module(module_address);
	if (!module.valid())
		return 0;
	size_t count = 0;

	if (g_audio_codecs) {
		count += erase_map_if(g_audio_codecs->codecs,
			[&module](const std::unique_ptr<AudioCodec> &codec) { return module.owns_object(codec.get()); });
	}

	if (InputSystem *input = g_input_system) {
		// Devices first: the devices a provider handed out stay cached after it is gone.
		auto device_of_module = [&module](const std::shared_ptr<InputDevice> &device) {
			return module.owns_object(device.get());
		};
		count += erase_map_if(input->cache, device_of_module);
		count += erase_map_if(input->devices, device_of_module);
		count += erase_map_if(input->providers,
			[&module](const std::unique_ptr<InputDeviceProvider> &provider) { return module.owns_object(provider.get()); });
	}

	if (g_renderer_factories) {
		count += erase_map_if(*g_renderer_factories,
			[&module](const RendererFactory &factory) { return module.owns_callable(factory); });
	}
	count += sweep_factories(g_spare_factories_a, module);
	count += sweep_factories(g_spare_factories_b, module);
	count += sweep_factories(g_spare_factories_c, module);
	count += sweep_factories(g_spare_factories_d, module);

	if (g_picture_codecs) {
		// The list owns its codecs: a plug-in's codecs are destroyed here, while their code is
		// still loaded.
		auto &list = *g_picture_codecs;
		const auto end = std::remove_if(list.begin(), list.end(),
			[&module](const std::unique_ptr<PictureCodec> &codec) { return module.owns_object(codec.get()); });
		count += static_cast<size_t>(list.end() - end);
		list.erase(end, list.end());
	}

	if (g_component_registry) {
		auto &list = *g_component_registry;
		const auto end = std::remove_if(list.begin(), list.end(), [&module](const std::shared_ptr<ComponentInfo> &info) {
			return info && module.owns_callable(info->factory);
		});
		count += static_cast<size_t>(list.end() - end);
		list.erase(end, list.end());
	}

	if (GpuResourceCallbacks *callbacks = g_gpu_resource_callbacks) {
		std::vector<std::function<void()>> removed; // destroyed after the unlock
		std::lock_guard<std::mutex> lock(callbacks->mutex);
		for (auto it = callbacks->callbacks.begin(); it != callbacks->callbacks.end();) {
			auto &list = it->second;
			auto end = std::stable_partition(list.begin(), list.end(),
				[&module](const std::function<void()> &callback) { return !module.owns_callable(callback); });
			std::move(end, list.end(), std::back_inserter(removed));
			list.erase(end, list.end());
			it = list.empty() ? callbacks->callbacks.erase(it) : std::next(it);
		}
		count += removed.size();
	}

	if (timer_thread *timer = g_timer_thread) {
		count += timer->disarm_timers_if(
			[&module](const std::function<void()> &callback) { return module.owns_callable(callback); });
	}

	{
		RemovedCallables callables;
		if (CoreSignals *signals = g_core_signals) {
			callables.sweep(signals->renderer_created, module);
			callables.sweep(signals->renderer_destroyed, module);
			callables.sweep(signals->frame_end, module);
			callables.sweep(signals->spare_signal_a, module);
			callables.sweep(signals->spare_signal_b, module);
		}
		if (ImGuiSignals *signals = g_imgui_signals) {
			callables.sweep(signals->context_changed, module);
			callables.sweep(signals->font_atlas_changed, module);
		}
		if (WindowSystem *windows = g_window_system) {
			callables.sweep(windows->new_window, module);
			callables.sweep(windows->window_focus, module);
			callables.sweep(windows->close_request, module);
			callables.sweep(windows->window_destroyed, module);
		}
		if (g_input_system)
			callables.sweep(g_input_system->text, module);
		if (g_log_system)
			callables.sweep(g_log_system->listeners, module);
		count += callables.count;
	}
	return count;
}

} // namespace qn
