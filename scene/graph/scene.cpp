/*
 * Drives a scene through its frames and applies edits to it at one point of each frame. Update
 * takes the update lock and starts the animation task and the systems; WaitUpdate gives the lock
 * back once they are done. Commit then takes the commit lock, runs the queued edits and commits
 * the systems, and WaitCommit releases it. Edits to nodes, scene components and the camera pass
 * through Defer as small closures, whose commit_ functions change the lists; groups and systems
 * change at once. The queries scan those same lists in order without locking, so they see an edit
 * only after its commit.
 */
#include "scene/graph/scene.h"

#include "engine/render/render_geometry.h"
#include "foundation/core_signals.h"
#include "foundation/format.h"
#include "foundation/future_call_task.h"
#include "foundation/log.h"
#include "foundation/profiler.h"
#include "foundation/task_system.h"
#include "platform/input/input_system.h"
#include "reflection/type_registry.h"
#include "scene/components/camera_system.h"
#include "scene/components/environment.h"
#include "scene/components/instance_system.h"
#include "scene/components/light_system.h"
#include "scene/components/object.h"
#include "scene/components/renderable_system.h"
#include "scene/components/script_system.h"
#include "scene/components/transform.h"
#include "scene/components/transform_system.h"
#include "scene/graph/component.h"
#include "scene/graph/group.h"
#include "scene/graph/mouse_event.h"
#include "scene/graph/node.h"
#include "scene/graph/scene_system.h"

#include <algorithm>
#include <chrono>

namespace qn {

Signal<void(Scene &)> scene_created_signal;
Signal<void(Scene &)> scene_destroyed_signal;
Signal<void(Scene &)> scene_update_signal;

void HandOffLock::Lock() {
	std::unique_lock<std::mutex> lock(mutex);
	// The predicate is tested before sleeping and after each wake-up, so a free lock is taken at
	// once and a spurious wake-up goes back to waiting.
	released.wait(lock, [this] { return !held; });
	held = true;
}

void HandOffLock::Unlock() {
	{
		const std::lock_guard<std::mutex> lock(mutex);
		held = false;
	}
	// Notified after the inner scope has released the mutex, so the woken thread does not block on
	// it again. One waiter is enough, since only one can take the lock.
	released.notify_one();
}

bool HandOffLock::IsHeld() const {
	const std::lock_guard<std::mutex> lock(mutex);
	return held;
}

// Handlers run before any shared_ptr owns the scene: shared_from_this is not usable in them yet,
// and a call they defer captures an empty weak link and is skipped.
Scene::Scene() { scene_created_signal.Emit(*this); }

Scene::~Scene() {
	// Comes first, while the members are intact and the system hooks still connected. The owning
	// shared_ptr has already expired, so handlers must work with the reference and not keep it.
	scene_destroyed_signal.Emit(*this);
	DisconnectSystemHooks();
}

template <typename F> void Scene::Defer(F step) {
	// The queue is a member of the scene, so a strong pointer in the closure would form a cycle
	// and keep the scene alive until the next drain. The closure is not mutable, so `step` must be
	// callable as const.
	call_queue.push([weak = weak_from_this(), step = std::move(step)] {
		if (const auto scene = weak.lock())
			step(*scene);
	});
}

// Frame cycle.

void Scene::Update(int64_t dt) {
	ProfileSection section("Scene.Update");
	{
		const ProfileSection emit("Scene.Update.EmitUpdateSignal");
		scene_update_signal.Emit(*this);
	}
	// Zero is a valid override: with 0 set, a dt of 16 reaches the systems as 0, while -1 leaves
	// it 16. The value goes to the systems only; the animation task is started without it.
	const int64_t override_dt = dt_override.load();
	if (override_dt >= 0)
		dt = override_dt;
	state.exchange(Updating);
	// Taken before any frame work, so a second Update stops here until the previous frame's
	// WaitUpdate has answered true. Handlers of the update signal have run by now, outside the
	// lock.
	update_lock.Lock();
	ForwardMouse();
	HandFrameContext();
	StartAnimationTask();
	const ProfileSection update_systems("Scene.Update.UpdateSystems");
	for (const auto &system : systems)
		system->Update(dt);
}

void Scene::Update() { Update(GetLastFrameDuration()); }

bool Scene::WaitUpdate(bool blocking) {
	const ProfileSection section("Scene.WaitUpdate");
	state.exchange(WaitingUpdate);
	const ProfileSection wait_systems("Scene.WaitUpdate.WaitUpdateSystems");
	if (blocking) {
		// Without a started task the future has no state: its error reaches the caller.
		animation_task.wait();
	} else if (!animation_task.valid() ||
			   animation_task.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
		// The commit that follows changes the anim players the task advances: not done until
		// the task is.
		return false;
	}
	// When a system answers false the lock stays held and the caller must call again; the loop
	// then restarts, so systems that already answered true are asked once more.
	for (const auto &system : systems)
		if (!system->WaitUpdate(blocking))
			return false;
	update_lock.Unlock();
	return true;
}

void Scene::Commit() {
	const ProfileSection section("Scene.Commit");
	// Set before the queue runs: a queued step that calls AddComponent or RemoveComponent sees
	// IsCommitting and acts at once instead of queueing again.
	state.exchange(Committing);
	commit_lock.Lock();
	// Queued edits land before the systems commit, so the systems commit with the components
	// already offered or withdrawn.
	call_queue.execute();
	const ProfileSection commit_systems("Scene.Commit.CommitSystems");
	for (const auto &system : systems)
		system->Commit();
}

bool Scene::WaitCommit(bool blocking) {
	const ProfileSection section("Scene.WaitCommit");
	state.exchange(WaitingCommit);
	const ProfileSection wait_systems("Scene.WaitCommit.WaitCommitSystems");
	for (const auto &system : systems)
		if (!system->WaitCommit(blocking))
			return false;
	commit_lock.Unlock();
	return true;
}

void Scene::UpdateAndCommitWaitAll(int64_t dt) {
	Update(dt);
	WaitUpdate(true);
	Commit();
	WaitCommit(true);
}

void Scene::ForwardMouse() {
	const auto script = GetSystem<ScriptSystem>();
	if (!script || !g_input_system)
		return;
	const std::shared_ptr<InputDevice> mouse = g_input_system->GetDevice("mouse");
	if (!mouse)
		return;
	MouseEvent event;
	// Packs three button states into one bit each: with buttons 0 and 2 down the result is 1 | 4 =
	// 5. Comparing two such bytes then shows a change in any of the three.
	const auto buttons = [](auto &&down) {
		return uint8_t((down(0) ? 1 : 0) | (down(1) ? 2 : 0) | (down(2) ? 4 : 0));
	};
	event.current = {buttons([&](int b) { return mouse->IsButtonDown(b); }), mouse->GetValue(0), mouse->GetValue(1),
		mouse->GetValue(7)};
	event.previous = {buttons([&](int b) { return mouse->WasButtonDown(b); }), mouse->GetLastValue(0),
		mouse->GetLastValue(1), mouse->GetLastValue(7)};
	// A NaN differs from everything, itself included: != says so.
	if (event.current.x != event.previous.x || event.current.y != event.previous.y ||
		event.current.wheel != event.previous.wheel)
		event.change |= MouseEvent::Moved;
	if (event.current.buttons != event.previous.buttons)
		event.change |= MouseEvent::ButtonsChanged;
	// Sent on every frame that has a script system and a mouse, even when neither change flag was
	// added.
	script->OnMouseEvent(event);
}

void Scene::HandFrameContext() {
	const auto renderables = GetSystem<RenderableSystem>();
	if (!renderables)
		return;
	// Only the first environment counts. If it is disabled the renderables get none; a second,
	// enabled one is not looked for.
	std::shared_ptr<Environment> environment = GetSceneComponent<Environment>();
	if (environment && !environment->IsEnabled())
		environment.reset();
	renderables->SetFrameContext(current_camera, GetSystem<LightSystem>(), std::move(environment));
}

void Scene::StartAnimationTask() {
	// The task holds only a weak link: a scene is not destroyed in mid-frame, but a task left
	// queued past its frame must not reach a freed scene.
	std::function<void()> play = [weak = weak_from_this()] {
		if (const auto scene = weak.lock())
			scene->UpdateAnimPlayers();
	};
	if (task_system *tasks = g_task_system) {
		animation_task = run_async(*tasks, std::move(play), -1, 0);
		return;
	}
	// Without a task system the players advance right here, inside Update. The promise is
	// fulfilled afterwards so that WaitUpdate still finds a valid future that is already ready.
	std::promise<void> done;
	play();
	done.set_value();
	animation_task = done.get_future();
}

// Systems.

void Scene::AddSystem(const std::shared_ptr<SceneSystem> &system) {
	if (!system)
		return;
	// The list order is the order in which systems update, commit and are offered components, and
	// lookups return the first match.
	systems.push_back(system);
	ConnectSystemHooks(system);
}

std::shared_ptr<SceneSystem> Scene::GetSystem(const std::string &aspect) const {
	for (const auto &system : systems)
		if (system->GetAspect() == aspect)
			return system;
	return nullptr;
}

// With a null result the templated lookups fall back to dynamic_cast, which also accepts
// subclasses of the wanted class.
const Type *Scene::FindRegisteredType(const std::string &name) {
	return g_type_registry ? g_type_registry->FindType(name) : nullptr;
}

// The systems are added after make_shared because InstanceSystem is built with a shared_ptr to the
// scene, which the scene's constructor could not supply.
std::shared_ptr<Scene> NewScene(std::shared_ptr<RenderSystem> render_system) {
	auto scene = std::make_shared<Scene>();
	CreateSceneCoreSystems(scene, std::move(render_system));
	return scene;
}

// Each system is added only if its lookup finds none, so a second call adds no duplicates and a
// host may install its own instance beforehand.
void CreateSceneCoreSystems(const std::shared_ptr<Scene> &scene, std::shared_ptr<RenderSystem> render_system) {
	if (!scene)
		return;
	if (!scene->GetSystem<TransformSystem>())
		scene->AddSystem(std::make_shared<TransformSystem>());
	if (!scene->GetSystem<CameraSystem>())
		scene->AddSystem(std::make_shared<CameraSystem>());
	if (!scene->GetSystem<LightSystem>())
		scene->AddSystem(std::make_shared<LightSystem>());
	if (!scene->GetSystem<InstanceSystem>())
		scene->AddSystem(std::make_shared<InstanceSystem>(scene, render_system));
	if (!scene->GetSystem<RenderableSystem>())
		scene->AddSystem(std::make_shared<RenderableSystem>(render_system, true));
}

// Deferred list operations.

void Scene::AddNode(std::shared_ptr<Node> node) {
	// The link is set below before the step is queued, so a second AddNode of the same node in one
	// frame stops here and the list gets it once.
	if (!node || node->GetScene())
		return;
	node->SetScene(shared_from_this());
	Defer([node = std::move(node)](Scene &scene) { scene.commit_AddNode(node); });
}

void Scene::RemoveNode(const std::shared_ptr<Node> &node) {
	if (!node || node->GetScene().get() != this)
		return;
	// The link goes now but the list entry only at the commit: until then queries still return the
	// node although its GetScene no longer names this scene. Clearing the link also lets the node
	// be added again in the same frame, which relies on the queue keeping the order of the calls.
	node->SetScene(nullptr);
	Defer([node](Scene &scene) { scene.commit_RemoveNode(node); });
}

void Scene::AddComponent(std::shared_ptr<Component> component) {
	if (!component)
		return;
	// During a commit the offer is made directly, so a component attached by a system or a queued
	// step reaches the systems within that commit.
	if (IsCommitting())
		commit_AddComponent(component);
	else
		Defer([component = std::move(component)](Scene &scene) { scene.commit_AddComponent(component); });
}

void Scene::RemoveComponent(const std::shared_ptr<Component> &component) {
	if (!component)
		return;
	if (IsCommitting())
		commit_RemoveComponent(component);
	else
		Defer([component](Scene &scene) { scene.commit_RemoveComponent(component); });
}

void Scene::AddSceneComponent(std::shared_ptr<Component> component, int32_t index) {
	if (!component)
		return;
	// Queued ahead of the offer, so that outside a commit the systems receive a component that is
	// already linked to the scene. The pointer is copied here because the next line moves it.
	Defer([component, index](Scene &scene) { scene.commit_AddSceneComponent(component, index); });
	AddComponent(std::move(component));
}

void Scene::RemoveSceneComponent(const std::shared_ptr<Component> &component) {
	if (!component)
		return;
	// The reverse order of adding: the systems let go of the component while it is still attached
	// to the scene.
	RemoveComponent(component);
	Defer([component](Scene &scene) { scene.commit_RemoveSceneComponent(component); });
}

void Scene::SetCurrentCamera(std::shared_ptr<Node> camera) {
	Defer([camera = std::move(camera)](Scene &scene) { scene.commit_SetCurrentCamera(camera); });
}

void Scene::Clear() {
	Defer([](Scene &scene) { scene.commit_Clear(); });
}

void Scene::ClearNow() {
	// The Commit that follows runs everything queued so far, not just this clear. It also takes
	// the commit lock, so calling ClearNow from a commit step would wait forever for the lock its
	// own thread holds.
	Clear();
	Commit();
	WaitCommit(true);
}

void Scene::SetLoading(Scene &scene, bool value) { scene.loading.store(value); }

// Commit steps.

uint32_t Scene::AssignUid(const Node &node) {
	uint32_t uid = node.GetUid();
	// No suggestion: the next value of the counter, which stays at it.
	if (uid == 0)
		return ++uid_counter;
	for (const auto &other : nodes) {
		if (other->GetUid() != uid)
			continue;
		warn(format("Suggested uid for node %1 collision detected").arg(other->GetName()));
		// The replacement is not checked against the list again; it relies on the counter being at
		// or above the uids in use.
		uid = ++uid_counter;
		break;
	}
	// A brought (or repaired) uid moves the counter one past it.
	if (uid >= uid_counter)
		uid_counter = uid + 1;
	return uid;
}

void Scene::commit_AddNode(const std::shared_ptr<Node> &node) {
	const ProfileSection section("Scene.commit_AddNode");
	// Must come before the push: the node may already carry its suggested uid, and once listed it
	// would collide with itself.
	node->SetUid(AssignUid(*node));
	nodes.push_back(node);
	// A disabled node joins the list and gets a uid, but its components are not offered to the
	// systems here.
	if (node->IsEnabled()) {
		// A copy: a system that adopts a component may attach or detach others.
		const auto components = node->GetComponents();
		for (const auto &component : components)
			commit_AddComponent(component);
	}
}

void Scene::commit_RemoveNode(const std::shared_ptr<Node> &node) {
	const ProfileSection section("Scene.commit_RemoveNode");
	const auto components = node->GetComponents();
	for (const auto &component : components)
		commit_RemoveComponent(component);
	const auto it = std::find(nodes.begin(), nodes.end(), node);
	if (it != nodes.end())
		nodes.erase(it);
	// Back to "no suggestion": a node that is added again gets a fresh uid from the counter rather
	// than its old one.
	node->SetUid(0);
}

void Scene::commit_AddComponent(const std::shared_ptr<Component> &component) {
	// Tested when the step runs, not when it was queued, so a component disabled in between is not
	// offered.
	if (!component->IsEnabled())
		return;
	for (const auto &system : systems)
		system->AddComponent(component);
}

void Scene::commit_RemoveComponent(const std::shared_ptr<Component> &component) {
	// There is no enabled test here, unlike in the add: a component disabled after it was adopted
	// must still be withdrawn.
	for (const auto &system : systems)
		system->RemoveComponent(component);
}

void Scene::commit_AddSceneComponent(const std::shared_ptr<Component> &component, int32_t index) {
	// Checked at the commit, so earlier steps of the same drain count. The weak link makes a
	// component whose former scene has died free to attach.
	if (component->scene.lock() || component->GetNode())
		return;
	Component::SetScene(component, shared_from_this());
	// With three components, index 1 inserts before the second, while 3, 8 or -1 append.
	if (index < 0 || size_t(index) >= scene_components.size())
		scene_components.push_back(component);
	else
		scene_components.insert(scene_components.begin() + index, component);
}

void Scene::commit_RemoveSceneComponent(const std::shared_ptr<Component> &component) {
	if (component->scene.lock().get() != this)
		return;
	Component::SetScene(component, nullptr);
	const auto it = std::find(scene_components.begin(), scene_components.end(), component);
	if (it != scene_components.end())
		scene_components.erase(it);
}

// The scene holds the camera node strongly and does not check that it belongs to the scene.
// Removing that node leaves it current until another is set or the scene is cleared; null unsets
// it.
void Scene::commit_SetCurrentCamera(const std::shared_ptr<Node> &camera) { current_camera = camera; }

void Scene::commit_Clear() {
	current_camera.reset();
	// All components are withdrawn from the systems before any is detached, so no system sees a
	// half-emptied scene. The loops walk copies because a system may change the lists while it
	// lets go. Node components are withdrawn again by commit_RemoveNode below.
	for (const auto &component : std::vector(scene_components))
		commit_RemoveComponent(component);
	for (const auto &node : std::vector(nodes))
		for (const auto &component : std::vector(node->GetComponents()))
			commit_RemoveComponent(component);
	while (!scene_components.empty()) {
		const std::shared_ptr<Component> front = scene_components.front();
		commit_RemoveSceneComponent(front);
		// A component whose scene link no longer names this scene would stay at the front.
		if (!scene_components.empty() && scene_components.front() == front)
			scene_components.erase(scene_components.begin());
	}
	while (!nodes.empty()) {
		// A copy: the removal erases the list entry the reference would point to.
		const std::shared_ptr<Node> front = nodes.front();
		commit_RemoveNode(front);
		// Gone from the scene, the node may join one again.
		if (front->GetScene().get() == this)
			front->SetScene(nullptr);
	}
	// Numbering starts over: the next node without a uid of its own gets 1.
	uid_counter = 0;
	// The script system is told last, when the lists are empty and the camera is gone.
	if (const auto script = GetSystem<ScriptSystem>())
		script->OnSceneCleared();
}

// Groups.

void Scene::AddGroup(std::shared_ptr<Group> group) {
	// Duplicates are not filtered: a group added twice is listed twice, and RemoveGroup takes out
	// one entry per call.
	if (group)
		groups.push_back(std::move(group));
}

bool Scene::RemoveGroup(const std::shared_ptr<Group> &group) {
	const auto it = std::find(groups.begin(), groups.end(), group);
	if (it == groups.end())
		return false;
	groups.erase(it);
	return true;
}

bool Scene::DeleteGroup(const std::shared_ptr<Group> &group) {
	if (!group)
		return false;
	// The nodes are queued for removal even if the group turns out not to be listed here; the
	// result tells only whether the group was.
	for (const auto &node : group->GetNodes())
		RemoveNode(node);
	return RemoveGroup(group);
}

std::shared_ptr<Group> Scene::GetGroup(const std::string &name) const {
	for (const auto &group : groups)
		if (group->GetName() == name)
			return group;
	return nullptr;
}

std::vector<std::shared_ptr<Group>> Scene::GetGroupsOfNode(const std::shared_ptr<Node> &node) const {
	std::vector<std::shared_ptr<Group>> found;
	for (const auto &group : groups)
		if (group->HasNode(node.get()))
			found.push_back(group);
	return found;
}

void Scene::RemoveNodeFromGroups(const std::shared_ptr<Node> &node) {
	for (const auto &group : groups)
		while (group->HasNode(node.get()))
			group->RemoveNode(node.get());
}

void SetGroupEnabled(const Group &group, bool enabled) {
	for (const auto &node : group.GetNodes())
		node->SetEnabled(enabled);
}

// Queries.

namespace {

// A root node and a node without a transform both yield a null parent; `has_transform` lets the
// caller tell them apart.
std::shared_ptr<Node> parent_of(const Node &node, bool &has_transform) {
	const std::shared_ptr<Transform> transform = node.GetTransform();
	has_transform = transform != nullptr;
	return transform ? transform->GetParent() : nullptr;
}

} // namespace

std::shared_ptr<Node> Scene::GetNode(const std::string &name) const {
	for (const auto &node : nodes)
		if (node->GetName() == name)
			return node;
	return nullptr;
}

std::shared_ptr<Node> Scene::GetNode(const std::string &name, const std::shared_ptr<Node> &parent) const {
	for (const auto &node : nodes) {
		if (node->GetName() != name)
			continue;
		bool has_transform = false;
		const std::shared_ptr<Node> its_parent = parent_of(*node, has_transform);
		// With a null `parent` this finds a root node of that name; a node without a transform
		// does not match.
		if (has_transform && its_parent == parent)
			return node;
	}
	return nullptr;
}

std::shared_ptr<Node> Scene::GetNode(uint32_t uid) const {
	for (const auto &node : nodes)
		if (node->GetUid() == uid)
			return node;
	return nullptr;
}

std::vector<std::shared_ptr<Node>> Scene::GetNodeChildren(const std::shared_ptr<Node> &parent) const {
	std::vector<std::shared_ptr<Node>> children;
	// Needed because a null parent would equal the result for root nodes and for nodes without a
	// transform, and all of them would be returned as children.
	if (!parent)
		return children;
	for (const auto &node : nodes) {
		bool has_transform = false;
		if (parent_of(*node, has_transform) == parent)
			children.push_back(node);
	}
	return children;
}

std::vector<std::shared_ptr<Node>> Scene::GetNodesStartingWith(const std::string &prefix) const {
	std::vector<std::shared_ptr<Node>> found;
	for (const auto &node : nodes)
		if (node->GetName().compare(0, prefix.size(), prefix) == 0 && node->GetName().size() >= prefix.size())
			found.push_back(node);
	return found;
}

std::vector<std::shared_ptr<Node>> Scene::GetNodesWithAspect(const std::string &aspect) const {
	std::vector<std::shared_ptr<Node>> found;
	for (const auto &node : nodes)
		if (node->GetComponent(aspect))
			found.push_back(node);
	return found;
}

std::vector<std::shared_ptr<Component>> Scene::GetComponents(const std::string &aspect) const {
	std::vector<std::shared_ptr<Component>> found;
	// Covers only components attached to the scene itself, not those of its nodes; HasComponent
	// does the same.
	for (const auto &component : scene_components)
		if (component->GetAspect() == aspect)
			found.push_back(component);
	return found;
}

bool Scene::HasComponent(const std::string &aspect) const {
	for (const auto &component : scene_components)
		if (component->GetAspect() == aspect)
			return true;
	return false;
}

bool Scene::IsReady() const {
	// An empty scene counts as ready unless it is loading.
	for (const auto &component : scene_components)
		if (!component->IsReady())
			return false;
	for (const auto &node : nodes)
		if (!node->IsReady())
			return false;
	return !loading.load();
}

MinMax Scene::GetMinMax() const {
	MinMax result(Vector3(0.f, 0.f, 0.f), Vector3(0.f, 0.f, 0.f));
	bool first = true;
	for (const auto &node : nodes) {
		if (!node->IsReady())
			continue;
		const std::shared_ptr<Object> object = node->GetObject();
		if (!object)
			continue;
		MinMax box = object->GetMinMax();
		if (const std::shared_ptr<Transform> transform = node->GetTransform())
			box = box * transform->GetWorld();
		// The first box replaces the zero box instead of merging with it. Otherwise the origin
		// would always be included: a single box from 5 to 6 on an axis would come out as 0 to 6.
		if (first) {
			result = box;
			first = false;
			continue;
		}
		result.min = Vector3(std::min(result.min.x, box.min.x), std::min(result.min.y, box.min.y),
			std::min(result.min.z, box.min.z));
		result.max = Vector3(std::max(result.max.x, box.max.x), std::max(result.max.y, box.max.y),
			std::max(result.max.z, box.max.z));
	}
	return result;
}

} // namespace qn
