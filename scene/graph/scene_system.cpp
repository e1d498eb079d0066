/*
 * Supplies the default behaviour of a scene system: deferred calls are drained by Commit, and each
 * phase is waited for through its own task set. Commit queues the drain into the commit set, and
 * WaitCommit then waits on that set, so the deferred calls are known to have run only after a
 * blocking wait.
 */
#include "scene/graph/scene_system.h"

#include "foundation/future_call_task.h"
#include "foundation/profiler.h"
#include "foundation/task_system.h"
#include "reflection/type_registry.h"
#include "scene/graph/component.h"

#include <optional>

namespace qn {

SceneSystem::SceneSystem()
	: update_set(std::make_shared<task_set>()), commit_set(std::make_shared<task_set>()) {}

SceneSystem::~SceneSystem() = default;

// The string is static because a reference to it is returned.
const std::string &SceneSystem::GetAspect() const {
	static const std::string none;
	return none;
}

void SceneSystem::Update(int64_t) {}

bool SceneSystem::WaitUpdate(bool blocking) { return WaitSet(update_set, blocking, "WaitUpdate"); }

void SceneSystem::Commit() {
	// The task owns the system until it ran: a scene dropped meanwhile does not free the queue
	// under the drain.
	std::shared_ptr<SceneSystem> self = weak_from_this().lock();
	task_system *tasks = g_task_system;
	// Without an owning shared pointer or a task system the queue drains on the calling thread
	// before Commit returns, and the commit set gains no task.
	if (!self || !tasks) {
		call_queue.execute();
		return;
	}
	auto drain = std::make_shared<future_call_task<void>>([self] { self->call_queue.execute(); });
	tasks->run_task(drain, commit_set, -1, 0);
}

bool SceneSystem::WaitCommit(bool blocking) { return WaitSet(commit_set, blocking, "WaitCommit"); }

// Adopting needs a system already owned by a shared pointer, since GetSharedFromThis throws
// otherwise; it cannot be done from a constructor.
void SceneSystem::AddComponent(const std::shared_ptr<Component> &component) {
	if (component)
		Component::SetSystem(component, GetSharedFromThis());
}

void SceneSystem::RemoveComponent(const std::shared_ptr<Component> &component) {
	if (component)
		Component::SetSystem(component, nullptr);
}

void SceneSystem::EmptyHook() {}

void SceneSystem::DrawDebugPanel(RenderSystem &) {}

void SceneSystem::DrawDebug(RenderSystem &) {}

std::shared_ptr<SceneSystem> SceneSystem::GetSharedFromThis() { return shared_from_this(); }

const Type *SceneSystem::FindSystemType(const std::string &name) {
	return g_type_registry ? g_type_registry->FindType(name) : nullptr;
}

bool SceneSystem::WaitSet(const std::shared_ptr<task_set> &set, bool blocking, const char *step) {
	// The section's name is made only while a profiler runs: a wait happens every frame.
	std::optional<ProfileSection> section;
	// The optional is declared outside this branch so that the section lasts through the wait
	// below. For aspect "Light" and step "WaitCommit" it is named "LightSystem.WaitCommit".
	if (g_profiler)
		section.emplace(GetAspect() + "System." + step);
	return task_system::wait_set(set, blocking);
}

} // namespace qn
