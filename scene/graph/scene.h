#pragma once

#include "foundation/call_queue.h"
#include "foundation/min_max.h"
#include "foundation/signal.h"
#include "scene/animation/bound_anim.h"
#include "scene/documents/scene_type_names.h"
#include "scene/graph/component.h"
#include "scene/graph/scene_system.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qn {

struct AnimTake;
class Component;
class Environment;
class Group;
class Node;
class RenderSystem;
class SceneBoundAnim;
class SceneSystem;
class Type;
class VM;
struct ScriptLogicDlgts;

// A lock that one thread takes and any thread may give back: the frame cycle takes its locks in
// one call (Update, Commit) and releases them in a later one (WaitUpdate, WaitCommit), which the
// host may make from another thread. A std::mutex must be unlocked by its owner; this need not.
class HandOffLock {
public:
	// Waits until the lock is free, then holds it.
	void Lock();
	// Frees it; a thread waiting in Lock takes it.
	void Unlock();
	bool IsHeld() const;

private:
	mutable std::mutex mutex;
	std::condition_variable released;
	bool held = false;
};

// One world: its nodes, the components attached to the scene itself, its systems, groups, takes
// and current camera. Changes to the node, scene-component and camera lists are deferred onto
// the scene's call queue, which also carries the deferred setters of its nodes and scene
// components; they land when the scene commits, on the committing thread. A scene is always
// owned by a std::shared_ptr (NewScene): nodes and components added to it keep a weak link.
//
// The host drives frames: Update, WaitUpdate until true, Commit, WaitCommit until true.
class Scene : public std::enable_shared_from_this<Scene> {
public:
	// Steps of the frame cycle, in `state`.
	enum State : int32_t { NoFrame = 0, Updating = 1, WaitingUpdate = 2, Committing = 3, WaitingCommit = 4 };

	// Emits scene_created_signal last.
	Scene();
	Scene(const Scene &) = delete;
	Scene &operator=(const Scene &) = delete;
	// Emits scene_destroyed_signal first; calls still queued are destroyed unrun. The scene must
	// not be destroyed while a frame is in progress.
	virtual ~Scene();

	// Starts a frame: mouse to the script system, frame context to the renderable system, the
	// animation task, every system's Update. Holds the update lock until a WaitUpdate answers
	// true; a second Update waits for that, from any thread.
	virtual void Update(int64_t dt);
	// Waits for the animation task and the systems' updates (polling: whether they are done).
	virtual bool WaitUpdate(bool blocking);
	// Drains the scene's call queue until it stays empty, then commits every system. Holds the
	// commit lock until a WaitCommit answers true.
	virtual void Commit();
	// Waits for the systems' commits (polling: whether they are done).
	virtual bool WaitCommit(bool blocking);
	// Update with the core's last frame duration.
	void Update();
	// One whole frame: Update(dt), WaitUpdate(true), Commit(), WaitCommit(true).
	void UpdateAndCommitWaitAll(int64_t dt);

	// Systems: not deferred; the list only grows. A renderable system gets the frame hooks
	// connected to its pre- and post-render-frame signals, a script system the collision
	// dispatch.
	void AddSystem(const std::shared_ptr<SceneSystem> &system);

	// Frame hooks. While the scene's renderable system draws one of its frames, the scene
	// listens to the render system's frame events: it draws its overlays and its systems' debug
	// views and re-emits the events as its own signals, so scenes sharing a render system hear
	// only their own frames. They run on the thread that draws the frame.
	void OnRenderableSystemPreRenderFrame(RenderSystem &render_system);
	void OnRenderableSystemPostRenderFrame(RenderSystem &render_system);
	void OnRenderSystemFrameCleared(RenderSystem &render_system);
	void OnRenderSystemFrameComplete(RenderSystem &render_system);
	void OnRenderSystemRenderablesDrawn(RenderSystem &render_system);
	// Connected by AddSystem to a script system's logic_delegates_signal: hands each pair of the
	// physics system's current contact buffer that involves a logic script's node to that
	// script's collision delegate. Runs on the emitting thread, which holds the VM's mutex.
	void DispatchCollisionsToScripts(VM &vm, const ScriptLogicDlgts &delegates);

private:
	// The connections AddSystem made to a system's signals, each undone by its entry; a system
	// may outlive the scene, so the destructor undoes them, and each handler holds the scene
	// weakly meanwhile.
	void ConnectSystemHooks(const std::shared_ptr<SceneSystem> &system);
	void DisconnectSystemHooks();
	std::vector<std::function<void()>> system_hook_disconnects;

public:
	// The first system of that aspect; empty when none.
	std::shared_ptr<SceneSystem> GetSystem(const std::string &aspect) const;
	// The first system of the registered class T: its registered type is T's own (a subclass
	// registered under a name of its own does not count). The type is looked up by T's name in
	// the process's type registry at each call, since tests and plug-in hosts may replace that
	// registry; without a registry, or for a system whose type is unset, the C++ class decides.
	template <typename T> std::shared_ptr<T> GetSystem() const {
		const Type *wanted = FindRegisteredType(GetTypeName<T>());
		for (const auto &system : systems)
			if (IsOfType<T>(*system, system->type, wanted))
				return std::static_pointer_cast<T>(system);
		return nullptr;
	}

	// Deferred list operations: each returns at once and its step lands at the next commit.
	// Links a node that belongs to no live scene to this one at once; a node of a live scene
	// (this one included) is left alone.
	void AddNode(std::shared_ptr<Node> node);
	// Unlinks a node of this scene at once; it leaves the list, and its components the systems,
	// at the commit. A node of another scene is left alone.
	void RemoveNode(const std::shared_ptr<Node> &node);
	// Offers the component to the systems (when it is enabled), or withdraws it from them, at the
	// commit; while the scene commits, at once.
	void AddComponent(std::shared_ptr<Component> component);
	void RemoveComponent(const std::shared_ptr<Component> &component);
	// Attaches a component to the scene itself at `index` (-1 appends) and offers it to the
	// systems. A component still attached to a node or scene is not attached (but still offered).
	void AddSceneComponent(std::shared_ptr<Component> component, int32_t index = -1);
	void RemoveSceneComponent(const std::shared_ptr<Component> &component);
	void SetCurrentCamera(std::shared_ptr<Node> camera);
	// Removes every node and scene component and resets the uid counter; takes, groups, systems
	// and anim players stay.
	void Clear();
	// Clear, then Commit and WaitCommit on the calling thread.
	void ClearNow();

	// Groups: not deferred.
	void AddGroup(std::shared_ptr<Group> group);
	bool RemoveGroup(const std::shared_ptr<Group> &group);
	// Removes the group's nodes of this scene (deferred, like RemoveNode), then the group.
	bool DeleteGroup(const std::shared_ptr<Group> &group);
	std::shared_ptr<Group> GetGroup(const std::string &name) const;
	std::vector<std::shared_ptr<Group>> GetGroupsOfNode(const std::shared_ptr<Node> &node) const;
	void RemoveNodeFromGroups(const std::shared_ptr<Node> &node);

	// Queries: immediate, no lock; they must not overlap a commit of this scene.
	std::shared_ptr<Node> GetNode(const std::string &name) const;
	// The first node of that name whose transform's parent is exactly `parent`.
	std::shared_ptr<Node> GetNode(const std::string &name, const std::shared_ptr<Node> &parent) const;
	std::shared_ptr<Node> GetNode(uint32_t uid) const;
	std::vector<std::shared_ptr<Node>> GetNodeChildren(const std::shared_ptr<Node> &node) const;
	std::vector<std::shared_ptr<Node>> GetNodesStartingWith(const std::string &prefix) const;
	std::vector<std::shared_ptr<Node>> GetNodesWithAspect(const std::string &aspect) const;
	std::vector<std::shared_ptr<Component>> GetComponents(const std::string &aspect) const;
	bool HasComponent(const std::string &aspect) const;
	// The first scene component of the registered class T, matched as GetSystem<T> matches.
	template <typename T> std::shared_ptr<T> GetSceneComponent() const {
		const Type *wanted = FindRegisteredType(GetTypeName<T>());
		for (const auto &component : scene_components)
			if (IsOfType<T>(*component, component->type, wanted))
				return std::static_pointer_cast<T>(component);
		return nullptr;
	}
	// Every scene component and node ready, and no document being read.
	bool IsReady() const;
	// The merged world bounds of the ready nodes that carry an object; the zero box for none.
	MinMax GetMinMax() const;

	const std::vector<std::shared_ptr<Node>> &GetNodes() const { return nodes; }
	const std::vector<std::shared_ptr<Component>> &GetSceneComponents() const { return scene_components; }
	const std::vector<std::shared_ptr<SceneSystem>> &GetSystems() const { return systems; }
	const std::vector<std::shared_ptr<Group>> &GetGroups() const { return groups; }
	std::vector<std::shared_ptr<AnimTake>> &GetTakes() { return takes; }
	const std::vector<std::shared_ptr<AnimTake>> &GetTakes() const { return takes; }
	const std::shared_ptr<Node> &GetCurrentCamera() const { return current_camera; }
	uint32_t GetUidCounter() const { return uid_counter; }

	State GetState() const { return State(state.load()); }
	bool IsCommitting() const { return state.load() == Committing; }
	bool IsLoading() const { return loading.load(); }
	static void SetLoading(Scene &scene, bool loading);
	// Whether a frame holds the update lock (from Update to the WaitUpdate that answered true)
	// or the commit lock (from Commit to the WaitCommit that answered true).
	bool IsUpdateLocked() const { return update_lock.IsHeld(); }
	bool IsCommitLocked() const { return commit_lock.IsHeld(); }

	// Takes and their players. BindTake reads the graph at once; the play operations return the
	// player at once and it joins the players at the next commit; the player controls are
	// deferred as well. A take name that no take has gives an empty result and queues nothing.
	// Times are nanoseconds, `speed` 1.0 for normal pace.
	std::vector<std::shared_ptr<BoundAnim>> BindTake(const std::string &name) const;
	// Plays the take over start..end on the given nodes (its anims are bound to them at the commit).
	std::shared_ptr<SceneBoundAnim> PlayTake(std::shared_ptr<AnimTake> take, std::vector<std::shared_ptr<Node>> nodes,
		int64_t start, int64_t end, AnimLoopMode mode = AnimLoopOnce, int64_t time = AnimTimeUnset,
		float speed = 1.0f);
	// Plays the take over its own range.
	std::shared_ptr<SceneBoundAnim> PlayTake(std::shared_ptr<AnimTake> take, std::vector<std::shared_ptr<Node>> nodes,
		AnimLoopMode mode = AnimLoopOnce, int64_t time = AnimTimeUnset, float speed = 1.0f);
	// The first scene take of that name, over its own range or over start..end.
	std::shared_ptr<SceneBoundAnim> PlayTake(const std::string &name, std::vector<std::shared_ptr<Node>> nodes,
		AnimLoopMode mode = AnimLoopOnce, int64_t time = AnimTimeUnset, float speed = 1.0f);
	std::shared_ptr<SceneBoundAnim> PlayTake(const std::string &name, std::vector<std::shared_ptr<Node>> nodes,
		int64_t start, int64_t end, AnimLoopMode mode = AnimLoopOnce, int64_t time = AnimTimeUnset,
		float speed = 1.0f);
	// The group's take of that name on the group's nodes, over its own range or over start..end.
	std::shared_ptr<SceneBoundAnim> PlayTake(const std::shared_ptr<Group> &group, const std::string &name,
		AnimLoopMode mode = AnimLoopOnce, int64_t time = AnimTimeUnset, float speed = 1.0f);
	std::shared_ptr<SceneBoundAnim> PlayTake(const std::shared_ptr<Group> &group, const std::string &name,
		int64_t start, int64_t end, AnimLoopMode mode = AnimLoopOnce, int64_t time = AnimTimeUnset,
		float speed = 1.0f);
	// Plays anims bound already, over the key range of all their tracks; empty when no track
	// has a key.
	std::shared_ptr<SceneBoundAnim> PlayAnims(std::vector<std::shared_ptr<BoundAnim>> anims,
		AnimLoopMode mode = AnimLoopOnce, int64_t time = AnimTimeUnset, float speed = 1.0f);
	void SetAnimPlayerTime(std::shared_ptr<SceneBoundAnim> player, int64_t time);
	void SetAnimPlayerSpeed(std::shared_ptr<SceneBoundAnim> player, float speed);
	// Removes the player from the list; nothing when it is not there.
	void StopAnimPlayer(std::shared_ptr<SceneBoundAnim> player);
	// Advances the players by the core's last frame duration and applies them; once-mode
	// players that ran out of their range leave. The animation task of each frame runs it.
	void UpdateAnimPlayers();
	// The players in the order they started. Like the other queries, not during a frame.
	const std::vector<std::shared_ptr<SceneBoundAnim>> &GetAnimPlayers() const { return anim_players; }

	call_queue_mt call_queue;
	// Replaces the dt of every Update when 0 or more; -1 for none. The debugger writes it.
	std::atomic<int64_t> dt_override{-1};

private:
	// The registered type of that name; null without a type registry or such a type.
	static const Type *FindRegisteredType(const std::string &name);
	template <typename T, typename Base> static bool IsOfType(Base &object, const Type *type, const Type *wanted) {
		if (wanted && type)
			return type == wanted;
		return dynamic_cast<T *>(&object) != nullptr;
	}

	void commit_AddNode(const std::shared_ptr<Node> &node);
	void commit_RemoveNode(const std::shared_ptr<Node> &node);
	void commit_AddComponent(const std::shared_ptr<Component> &component);
	void commit_RemoveComponent(const std::shared_ptr<Component> &component);
	void commit_AddSceneComponent(const std::shared_ptr<Component> &component, int32_t index);
	void commit_RemoveSceneComponent(const std::shared_ptr<Component> &component);
	void commit_SetCurrentCamera(const std::shared_ptr<Node> &camera);
	void commit_Clear();

	// Queues `step` to run with this scene at the next drain, unless the scene died first.
	template <typename F> void Defer(F step);
	void ForwardMouse();
	void HandFrameContext();
	void StartAnimationTask();
	uint32_t AssignUid(const Node &node);

	std::vector<std::shared_ptr<AnimTake>> takes;
	HandOffLock update_lock;
	HandOffLock commit_lock;
	std::atomic<int32_t> state{NoFrame};
	std::atomic<bool> loading{false};

public:
	// Emitted by the scene document writer and reader as they enter the root scope; a handler
	// may write or read scopes of its own there and must leave the document in that scope.
	Signal<void(DocumentWriter &, SerializationContext *, Scene &)> serialization_signal;
	Signal<void(DocumentReader &, DeserializationContext *, Scene &)> deserialization_signal;

private:
	std::vector<std::shared_ptr<SceneSystem>> systems;
	std::vector<std::shared_ptr<Group>> groups;
	uint32_t uid_counter = 0;
	std::vector<std::shared_ptr<Node>> nodes;
	std::vector<std::shared_ptr<Component>> scene_components;
	std::shared_ptr<Node> current_camera;

public:
	// The scene's own frame events, re-emitted from the render system's while the scene's
	// renderable system draws one of its frames.
	Signal<void(Scene &, RenderSystem &)> frame_cleared_signal;
	Signal<void(Scene &, RenderSystem &)> frame_complete_signal;
	Signal<void(Scene &, RenderSystem &)> renderables_drawn_signal;

private:
	ConnectionId frame_cleared_connection = nullptr;
	ConnectionId frame_complete_connection = nullptr;
	ConnectionId renderables_drawn_connection = nullptr;
	std::future<void> animation_task;
	std::vector<std::shared_ptr<SceneBoundAnim>> anim_players;
};

// Emitted with a scene at the end of its construction, at the start of its destruction and at
// the start of each of its updates, on the thread that does it.
extern Signal<void(Scene &)> scene_created_signal;
extern Signal<void(Scene &)> scene_destroyed_signal;
extern Signal<void(Scene &)> scene_update_signal;

// Enables or disables every node of the group through the node's deferred setter.
void SetGroupEnabled(const Group &group, bool enabled);

// A new scene with the core systems.
std::shared_ptr<Scene> NewScene(std::shared_ptr<RenderSystem> render_system);
// Adds, in this order, each of the transform, camera, light, instance and renderable systems
// that the scene does not have yet.
void CreateSceneCoreSystems(const std::shared_ptr<Scene> &scene, std::shared_ptr<RenderSystem> render_system);

} // namespace qn
