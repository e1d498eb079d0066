#pragma once

// Small pieces for the scene graph tests: the process-wide task system run inline or with
// workers, the scene types in a registry of the test's own, a component kind with one deferred
// value, a scene system that records what it is offered, and a mouse the test moves.

#include "foundation/profiler.h"
#include "foundation/task_system.h"
#include "platform/input/input_system.h"
#include "reflection/type_registry.h"
#include "scene/graph/component.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "scene/graph/scene_system.h"
#include "tests/support/scene_types.h"
#include "tests/support/scoped_global.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qn_test {

// The process's task system while it lives: every task inline (no workers), or `workers` started.
class ScopedTasks {
public:
	explicit ScopedTasks(uint32_t workers = 0) {
		if (workers)
			started = system.startup(workers);
	}
	~ScopedTasks() { system.shutdown(); }
	ScopedTasks(const ScopedTasks &) = delete;
	ScopedTasks &operator=(const ScopedTasks &) = delete;

	qn::task_system system;
	bool started = false;

private:
	const ScopedGlobal<qn::task_system *> swap{qn::g_task_system, &system};
};

// The scene types registered in a registry of the test's own, the process's one meanwhile: the
// node's cached components and the systems' types are found through it.
class ScopedSceneTypes {
public:
	ScopedSceneTypes() { RegisterSceneTypes(registry); }

	qn::TypeRegistry registry;

private:
	const ScopedGlobal<qn::TypeRegistry *> swap{qn::g_type_registry, &registry};
};

// A profiler of the test's own; `Sections` lists the section names opened so far, in order.
class ScopedProfiler {
public:
	std::vector<std::string> Sections() {
		qn::ProfilerFrame frame;
		profiler.Lock();
		profiler.CaptureFrame(frame);
		profiler.Unlock();
		// Events are numbered in the order they opened.
		std::vector<std::pair<uint32_t, std::string>> opened;
		for (const auto &section : frame.sections)
			for (const uint32_t index : section.events)
				opened.emplace_back(index, section.name);
		std::stable_sort(opened.begin(), opened.end(),
			[](const auto &a, const auto &b) { return a.first < b.first; });
		std::vector<std::string> names;
		for (auto &entry : opened)
			names.push_back(std::move(entry.second));
		return names;
	}

	qn::Profiler profiler;

private:
	const ScopedGlobal<qn::Profiler *> swap{qn::g_profiler, &profiler};
};

// A component kind with one deferred value and the aspect it is made with.
class ValueComponent : public qn::Component, public std::enable_shared_from_this<ValueComponent> {
public:
	explicit ValueComponent(std::string aspect = "Value") : aspect(std::move(aspect)) {}
	std::string GetTypeName() const override { return "ValueComponent"; }
	std::string GetAspect() const override { return aspect; }
	QN_COMPONENT_SHARED_PTR

	int GetValue() const { return value; }
	void SetValue(int v) {
		qn::ApplyOrQueue(*this, [v](ValueComponent &self) { self.value = v; });
	}

	std::string aspect;
	int value = 0;
};

// A system of one aspect that adopts the components of that aspect, records every offer, and
// keeps the dt of each update.
class RecordingSystem : public qn::SceneSystem {
public:
	explicit RecordingSystem(std::string aspect = "Value") : aspect(std::move(aspect)) {}

	const std::string &GetAspect() const override { return aspect; }
	void Update(int64_t dt) override {
		const std::lock_guard<std::mutex> lock(mutex);
		dts.push_back(dt);
	}
	void AddComponent(const std::shared_ptr<qn::Component> &component) override {
		{
			const std::lock_guard<std::mutex> lock(mutex);
			offered.push_back(component);
		}
		if (component->GetAspect() == aspect)
			SceneSystem::AddComponent(component);
	}
	void RemoveComponent(const std::shared_ptr<qn::Component> &component) override {
		{
			const std::lock_guard<std::mutex> lock(mutex);
			withdrawn.push_back(component);
		}
		if (component->GetSystem().get() == this)
			SceneSystem::RemoveComponent(component);
	}

	std::string aspect;
	std::mutex mutex;
	std::vector<int64_t> dts;
	std::vector<std::shared_ptr<qn::Component>> offered;
	std::vector<std::shared_ptr<qn::Component>> withdrawn;
};

// A mouse whose current and previous states the test sets.
class TestMouse : public qn::InputDevice {
public:
	int32_t GetType() override { return 2; }
	void Update() override {}
	bool IsButtonDown(int button) override { return button >= 0 && button < 3 && (current.buttons >> button) & 1; }
	bool WasButtonDown(int button) override { return button >= 0 && button < 3 && (previous.buttons >> button) & 1; }
	float GetValue(int axis) override { return axis_of(current, axis); }
	float GetLastValue(int axis) override { return axis_of(previous, axis); }

	struct State {
		uint8_t buttons = 0;
		float x = 0.f, y = 0.f, wheel = 0.f;
	};
	State current, previous;

private:
	static float axis_of(const State &s, int axis) { return axis == 0 ? s.x : axis == 1 ? s.y : axis == 7 ? s.wheel : 0.f; }
};

// A node holding the given components.
inline std::shared_ptr<qn::Node> MakeNode(const std::string &name,
	std::initializer_list<std::shared_ptr<qn::Component>> components = {}) {
	auto node = std::make_shared<qn::Node>(name);
	for (const auto &component : components)
		node->AddComponent(component);
	return node;
}

// Commit and a blocking WaitCommit: what lands the scene's deferred changes in a test.
inline void CommitScene(qn::Scene &scene) {
	scene.Commit();
	scene.WaitCommit(true);
}

} // namespace qn_test
