/*
 * Keeps the process-wide bookkeeping of GPU objects: callbacks waiting for pending resources, and
 * live object counts per module. A resource changes its state first, then NotifyDone takes its
 * callbacks out of the registry and runs them; CallWhenDone either queues a callback or runs it
 * directly. Trackers adjust the counts under a mutex of their own, apart from the one for
 * callbacks.
 */
#include "engine/renderer/gpu_resource.h"

#include "foundation/future_call_task.h"
#include "foundation/registration_sweep.h"

namespace qn {

GpuResourceRegistry *g_gpu_resource_callbacks = nullptr;

GpuResourceRegistry &GetGpuResourceRegistry() {
	if (GpuResourceRegistry *registry = g_gpu_resource_callbacks)
		return *registry;
	static GpuResourceRegistry local;
	return local;
}

// --- GpuResource ---

GpuResource::GpuResource(std::string name) : name(std::move(name)) {}

GpuResource::~GpuResource() {
	// Destroying a callback can destroy what it captured, perhaps another GpuResource, whose
	// destructor takes the same non-recursive mutex.
	std::vector<std::function<void()>> dropped; // destroyed after the unlock
	GpuResourceRegistry &registry = GetGpuResourceRegistry();
	std::lock_guard<std::mutex> lock(registry.mutex);
	auto it = registry.callbacks.find(this);
	if (it != registry.callbacks.end()) {
		dropped.swap(it->second);
		registry.callbacks.erase(it);
	}
}

void GpuResource::SetReady() {
	state.exchange(Ready);
	NotifyDone();
}

void GpuResource::SetFailed() {
	state.exchange(Failed);
	NotifyDone();
}

void GpuResource::SetNotReady() { state.exchange(Pending); }

void GpuResource::NotifyDone() {
	// The callbacks are moved out under the lock and run after it, because one may call
	// CallWhenDone or release a resource, and both lock this mutex. Erasing the entry first also
	// means that each registration runs only once.
	std::vector<std::function<void()>> callbacks;
	{
		GpuResourceRegistry &registry = GetGpuResourceRegistry();
		std::lock_guard<std::mutex> lock(registry.mutex);
		auto it = registry.callbacks.find(this);
		if (it == registry.callbacks.end())
			return;
		callbacks.swap(it->second);
		registry.callbacks.erase(it);
	}
	for (auto &callback : callbacks)
		callback();
}

void GpuResource::CallWhenDone(std::function<void()> callback) {
	{
		// The state is tested under the registry's lock: a resource completed by another thread
		// either is seen done here, or finds the callback registered when it notifies (its
		// NotifyDone takes this lock after changing the state).
		GpuResourceRegistry &registry = GetGpuResourceRegistry();
		std::lock_guard<std::mutex> lock(registry.mutex);
		if (!IsDone()) {
			registry.callbacks[this].push_back(std::move(callback));
			return;
		}
	}
	callback();
}

// --- live object counts ---

const void *GetModuleAnchor() {
	// Only the address matters: each module with its own copy of this code has its own variable.
	static const char anchor = 0;
	return &anchor;
}

// The registry is remembered, so the count is later lowered in the record where it was raised,
// even if the global pointer has changed since.
GpuObjectTracker::GpuObjectTracker() : registry(&GetGpuResourceRegistry()), module(GetModuleAnchor()) { add(); }

GpuObjectTracker::GpuObjectTracker(const GpuObjectTracker &other) : registry(other.registry), module(other.module) {
	add();
}

// The count passes to the new tracker unchanged; the emptied one has no registry, so its
// destructor subtracts nothing.
GpuObjectTracker::GpuObjectTracker(GpuObjectTracker &&other) noexcept : registry(other.registry), module(other.module) {
	other.registry = nullptr;
	other.module = nullptr;
}

GpuObjectTracker &GpuObjectTracker::operator=(const GpuObjectTracker &other) {
	if (this != &other) {
		// Must come before the fields are overwritten, since it lowers the count of the old
		// module.
		remove();
		registry = other.registry;
		module = other.module;
		add();
	}
	return *this;
}

GpuObjectTracker &GpuObjectTracker::operator=(GpuObjectTracker &&other) noexcept {
	if (this != &other) {
		remove();
		registry = other.registry;
		module = other.module;
		other.registry = nullptr;
		other.module = nullptr;
	}
	return *this;
}

GpuObjectTracker::~GpuObjectTracker() { remove(); }

void GpuObjectTracker::add() {
	if (!registry)
		return;
	std::lock_guard<std::mutex> lock(registry->objects_mutex);
	++registry->live_objects[module];
}

void GpuObjectTracker::remove() {
	if (!registry)
		return;
	std::lock_guard<std::mutex> lock(registry->objects_mutex);
	auto it = registry->live_objects.find(module);
	// An entry disappears when its count falls to 0, so the map lists only modules with live
	// objects.
	if (it != registry->live_objects.end() && --it->second == 0)
		registry->live_objects.erase(it);
	registry = nullptr;
}

std::vector<std::pair<const void *, size_t>> GetLiveGpuObjects() {
	GpuResourceRegistry &registry = GetGpuResourceRegistry();
	std::lock_guard<std::mutex> lock(registry.objects_mutex);
	return {registry.live_objects.begin(), registry.live_objects.end()};
}

size_t CountModuleGpuObjects(const ModuleCode &module) {
	size_t count = 0;
	// Works on a copy of the counts, so owns() is called without the lock held.
	for (const auto &[anchor, live] : GetLiveGpuObjects())
		if (module.owns(anchor))
			count += live;
	return count;
}

void PostGpuDeletion(std::function<void()> deletion, int8_t affinity) {
	run_detached(std::move(deletion), affinity, 0);
}

} // namespace qn
