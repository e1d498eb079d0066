#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qn {

class GpuResource;
class Renderer;

// The process-wide record of the GPU resources, created by start-up and shared with plug-ins
// through their context, so that host and plug-ins see one record:
// - the done-callbacks waiting for pending resources (an entry only while one waits);
// - the open renderer (see g_renderer);
// - how many GPU objects each module made are still alive, so that the plug-in host keeps a
//   plug-in's code loaded while the host still holds objects whose code lies in it.
struct GpuResourceRegistry {
	std::mutex mutex;
	std::map<const GpuResource *, std::vector<std::function<void()>>> callbacks;

	std::atomic<Renderer *> open_renderer{nullptr};

	std::mutex objects_mutex;
	std::map<const void *, size_t> live_objects; // module anchor -> live objects it made
};

// Created by start-up, never freed; a plug-in takes the host's from its context.
extern GpuResourceRegistry *g_gpu_resource_callbacks;

// The registry in use: the process-wide one, or a record of this module's own until start-up
// made one (tests that run without start-up).
GpuResourceRegistry &GetGpuResourceRegistry();

// A GPU object that can be handed out at once and filled later by a task. Its state is 0 pending,
// 1 ready or 2 failed; callers poll it or register a callback that runs once the resource
// leaves the pending state.
class GpuResource : public std::enable_shared_from_this<GpuResource> {
public:
	enum : int32_t { Pending = 0, Ready = 1, Failed = 2 };

	explicit GpuResource(std::string name = {});
	// Drops the callbacks still waiting for this resource without calling them.
	virtual ~GpuResource();
	GpuResource(const GpuResource &) = delete;
	GpuResource &operator=(const GpuResource &) = delete;

	virtual bool IsDone() const { return state.load() != Pending; }
	virtual bool IsFailed() const { return state.load() == Failed; }
	virtual bool IsReady() const { return state.load() == Ready; }

	// State ready (or failed), then the waiting callbacks run on the calling thread.
	void SetReady();
	void SetFailed();
	// Back to pending without waking anybody: later callbacks wait for the next SetReady or
	// SetFailed.
	void SetNotReady();
	// Runs and forgets the callbacks registered so far, in registration order.
	void NotifyDone();
	// Runs `callback` once the resource is done: at once on the calling thread when it is done
	// already, otherwise on the thread that completes it.
	void CallWhenDone(std::function<void()> callback);

	const std::string &GetName() const { return name; }

	std::atomic<int32_t> state{Pending};
	std::string name;
};

// Counts one live GPU object of the module that made it in the process-wide registry, for as
// long as any copy of it lives. Render-thread deleters carry one, and the deletion they post
// holds a copy until it ran, so an object counts until its last byte of code has run.
class GpuObjectTracker {
public:
	GpuObjectTracker();
	GpuObjectTracker(const GpuObjectTracker &other);
	GpuObjectTracker(GpuObjectTracker &&other) noexcept;
	GpuObjectTracker &operator=(const GpuObjectTracker &other);
	GpuObjectTracker &operator=(GpuObjectTracker &&other) noexcept;
	~GpuObjectTracker();

	// The module this tracker was made in, as an address inside it.
	const void *GetModule() const { return module; }

private:
	void add();
	void remove();

	GpuResourceRegistry *registry = nullptr;
	const void *module = nullptr;
};

// An address inside the calling module's copy of the core (each plug-in has its own).
const void *GetModuleAnchor();

// The live GPU objects counted per module anchor.
std::vector<std::pair<const void *, size_t>> GetLiveGpuObjects();

class ModuleCode;

// How many GPU objects made by that module are still alive (held somewhere, or waiting for
// their deletion to run). Its code must stay loaded while any is.
size_t CountModuleGpuObjects(const ModuleCode &module);

// Submits `deletion` to the process-wide task system on the worker of `affinity`, priority 0,
// without a task set (at once when there is no task system).
void PostGpuDeletion(std::function<void()> deletion, int8_t affinity);

// The deleter of every shared pointer a renderer hands out. The last owner may let go on any
// thread; the GPU side may only be freed on the render thread. So the deleter posts its
// deletion function (which frees the GPU side through the renderer when that one still exists
// and is open, then deletes the object) as a task on the worker of `affinity` (0, the render
// thread), priority 0. The task runs at once when the caller is that worker already, or when
// the task system has no workers.
template <typename T>
class RenderThreadDeleter {
public:
	using DeletionFunction = void (*)(T *object, std::weak_ptr<Renderer> renderer);

	RenderThreadDeleter(DeletionFunction deletion, std::weak_ptr<Renderer> renderer, int8_t affinity = 0)
		: deletion(deletion), renderer(std::move(renderer)), affinity(affinity) {}

	void operator()(T *object) const {
		PostGpuDeletion([deletion = deletion, object, renderer = renderer, tracker = tracker] { deletion(object, renderer); },
			affinity);
	}

	DeletionFunction deletion;
	std::weak_ptr<Renderer> renderer;
	int8_t affinity = 0;
	GpuObjectTracker tracker;
};

} // namespace qn
