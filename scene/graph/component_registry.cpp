/*
 * Keeps component kinds in one list under a shared mutex and makes components from it by name. The
 * free functions forward to the registry behind g_component_registry and give an empty result
 * while that pointer is null. Lookups hold the lock shared, changes hold it alone. The sweeper at
 * the end removes the kinds whose factory belongs to a given module, using the same locked removal
 * as other callers.
 */
#include "scene/graph/component_registry.h"

#include "foundation/registration_sweep.h"

#include <algorithm>
#include <mutex>

namespace qn {

ComponentRegistry *g_component_registry = nullptr;

// Takes no lock itself: std::shared_mutex is not recursive, so the caller must already hold it,
// shared or alone.
std::shared_ptr<ComponentInfo> ComponentRegistry::FindLocked(const std::string &name) const {
	for (const auto &info : entries)
		if (info->name == name)
			return info;
	return nullptr;
}

std::shared_ptr<ComponentInfo> ComponentRegistry::Register(const std::string &name, const std::string &category,
	ComponentFactory factory, int32_t attach_mask, bool flag, const std::vector<std::string> &required) {
	std::unique_lock lock(mutex);
	// Lookup and append share one exclusive lock, so two threads registering the same name cannot
	// both add it.
	if (auto existing = FindLocked(name))
		return existing;
	auto info = std::make_shared<ComponentInfo>();
	info->name = name;
	info->category = category;
	info->factory = std::move(factory);
	info->attach_mask = attach_mask;
	info->flag = flag;
	info->required = required;
	entries.push_back(info);
	return info;
}

std::shared_ptr<ComponentInfo> ComponentRegistry::Find(const std::string &name) const {
	std::shared_lock lock(mutex);
	return FindLocked(name);
}

// The factory runs with the shared lock held, so it must not register or unregister kinds here:
// the exclusive lock would wait for the thread's own shared one. An entry with an empty factory
// gives an empty pointer, not std::bad_function_call.
std::shared_ptr<Component> ComponentRegistry::Create(const std::string &name) const {
	std::shared_lock lock(mutex);
	const auto info = FindLocked(name);
	return info && info->factory ? info->factory() : nullptr;
}

void ComponentRegistry::Unregister(const std::string &name) {
	std::unique_lock lock(mutex);
	const auto it = std::find_if(entries.begin(), entries.end(),
		[&name](const std::shared_ptr<ComponentInfo> &info) { return info->name == name; });
	if (it != entries.end())
		entries.erase(it);
}

size_t ComponentRegistry::RemoveIf(const std::function<bool(const ComponentInfo &)> &pick) {
	std::unique_lock lock(mutex);
	// Unlike remove_if, stable_partition keeps the picked pointers intact at the tail, where the
	// loop below needs them. With A, B, C, D and B and D picked, the list becomes A, C, B, D,
	// `end` points at B and the count is 2.
	const auto end = std::stable_partition(entries.begin(), entries.end(),
		[&pick](const std::shared_ptr<ComponentInfo> &info) { return !pick(*info); });
	const size_t count = static_cast<size_t>(entries.end() - end);
	// An entry someone still holds must not keep a factory whose code may leave the process.
	for (auto it = end; it != entries.end(); ++it)
		(*it)->factory = nullptr;
	entries.erase(end, entries.end());
	return count;
}

// Only the list is copied. The ComponentInfo objects are shared, so a later RemoveIf empties the
// factory of a picked entry in this copy too.
std::vector<std::shared_ptr<ComponentInfo>> ComponentRegistry::GetEntries() const {
	std::shared_lock lock(mutex);
	return entries;
}

size_t ComponentRegistry::size() const {
	std::shared_lock lock(mutex);
	return entries.size();
}

std::shared_ptr<ComponentInfo> RegisterComponent(const std::string &name, const std::string &category,
	ComponentFactory factory, int32_t attach_mask, bool flag, const std::vector<std::string> &required) {
	if (!g_component_registry)
		return nullptr;
	return g_component_registry->Register(name, category, std::move(factory), attach_mask, flag, required);
}

std::shared_ptr<ComponentInfo> GetComponentInfo(const std::string &name) {
	return g_component_registry ? g_component_registry->Find(name) : nullptr;
}

std::shared_ptr<Component> CreateComponent(const std::string &name) {
	return g_component_registry ? g_component_registry->Create(name) : nullptr;
}

void UnregisterComponent(const std::string &name) {
	if (g_component_registry)
		g_component_registry->Unregister(name);
}

namespace {

// Component kinds whose factory is a module's.
size_t sweep_components(const ModuleCode &module, RemovedCallables &) {
	if (!g_component_registry)
		return 0;
	return g_component_registry->RemoveIf(
		[&module](const ComponentInfo &info) { return module.owns_callable(info.factory); });
}
const SweeperRegistration component_sweeper(&sweep_components);

} // namespace

} // namespace qn
