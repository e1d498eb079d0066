// The scene's frame hooks, by which a scene hears the render system's frame events only while
// its own renderable system draws one of its frames, and the dispatch of physics contacts to
// the collision delegates of its logic scripts.

#include "scene/graph/scene.h"

#include "engine/render/render_system.h"
#include "foundation/profiler.h"
#include "reflection/type_registry.h"
#include "scene/components/renderable_system.h"
#include "scene/components/script.h"
#include "scene/components/script_system.h"
#include "scene/components/vm.h"
#include "scene/graph/node.h"
#include "scene/physics/physic_system.h"
#include "scene/graph/scene_overlay.h"
#include "scene/graph/scene_system.h"

#include <algorithm>

namespace qn {

namespace {

// A handler that reaches the scene only while it lives: a system, or the render system, may
// outlive the scene that connected it.
template <typename Member> auto WeakHandler(std::weak_ptr<Scene> weak, Member member) {
	return [weak = std::move(weak), member](RenderSystem &render_system) {
		if (const std::shared_ptr<Scene> scene = weak.lock())
			((*scene).*member)(render_system);
	};
}

// The scene components of aspect "SceneOverlay", in list order.
template <typename F> void ForEachOverlay(const std::vector<std::shared_ptr<Component>> &components, F &&call) {
	for (const std::shared_ptr<Component> &component : components) {
		if (!component || component->GetAspect() != "SceneOverlay")
			continue;
		if (auto *overlay = dynamic_cast<SceneOverlay *>(component.get()))
			call(*overlay);
	}
}

// The scene's script system, whatever class the engine derives it as.
std::shared_ptr<ScriptSystem> ScriptSystemOf(const Scene &scene) {
	return std::dynamic_pointer_cast<ScriptSystem>(scene.GetSystem("Script"));
}

} // namespace

void Scene::ConnectSystemHooks(const std::shared_ptr<SceneSystem> &system) {
	if (system->GetAspect() == "Renderable") {
		const auto renderable = std::dynamic_pointer_cast<RenderableSystem>(system);
		if (!renderable)
			return;
		const ConnectionId pre = renderable->pre_render_frame_signal.Connect(
			WeakHandler(weak_from_this(), &Scene::OnRenderableSystemPreRenderFrame));
		const ConnectionId post = renderable->post_render_frame_signal.Connect(
			WeakHandler(weak_from_this(), &Scene::OnRenderableSystemPostRenderFrame));
		system_hook_disconnects.push_back([weak = std::weak_ptr<RenderableSystem>(renderable), pre, post] {
			if (const auto alive = weak.lock()) {
				alive->pre_render_frame_signal.Disconnect(pre);
				alive->post_render_frame_signal.Disconnect(post);
			}
		});
	} else if (system->GetAspect() == "Script") {
		const auto scripts = std::dynamic_pointer_cast<ScriptSystem>(system);
		if (!scripts)
			return;
		const ConnectionId dispatch = scripts->logic_delegates_signal.Connect(
			[weak = weak_from_this()](VM &vm, const ScriptLogicDlgts &delegates) {
				if (const std::shared_ptr<Scene> scene = weak.lock())
					scene->DispatchCollisionsToScripts(vm, delegates);
			});
		system_hook_disconnects.push_back([weak = std::weak_ptr<ScriptSystem>(scripts), dispatch] {
			if (const auto alive = weak.lock())
				alive->logic_delegates_signal.Disconnect(dispatch);
		});
	}
}

void Scene::DisconnectSystemHooks() {
	for (const std::function<void()> &disconnect : system_hook_disconnects)
		disconnect();
	system_hook_disconnects.clear();
}

void Scene::OnRenderableSystemPreRenderFrame(RenderSystem &render_system) {
	const ProfileSection section("Scene.Signals.OnRenderableSystemPreRenderFrame");
	if (const std::shared_ptr<ScriptSystem> scripts = ScriptSystemOf(*this))
		scripts->ConnectRenderSystemSignals(render_system);
	frame_cleared_connection = render_system.frame_cleared_signal.Connect(
		WeakHandler(weak_from_this(), &Scene::OnRenderSystemFrameCleared));
	frame_complete_connection = render_system.frame_complete_signal.Connect(
		WeakHandler(weak_from_this(), &Scene::OnRenderSystemFrameComplete));
	renderables_drawn_connection = render_system.renderables_drawn_signal.Connect(
		WeakHandler(weak_from_this(), &Scene::OnRenderSystemRenderablesDrawn));
}

void Scene::OnRenderableSystemPostRenderFrame(RenderSystem &render_system) {
	const ProfileSection section("Scene.Signals.OnRenderableSystemPostRenderFrame");
	ForEachOverlay(scene_components, [&](SceneOverlay &overlay) { overlay.OnPostRenderFrame(render_system); });
	if (const std::shared_ptr<ScriptSystem> scripts = ScriptSystemOf(*this))
		scripts->DisconnectRenderSystemSignals(render_system);
	render_system.frame_cleared_signal.Disconnect(frame_cleared_connection);
	render_system.frame_complete_signal.Disconnect(frame_complete_connection);
	render_system.renderables_drawn_signal.Disconnect(renderables_drawn_connection);
}

void Scene::OnRenderSystemFrameCleared(RenderSystem &render_system) {
	const ProfileSection section("Scene.Signals.OnRenderSystemFrameCleared");
	frame_cleared_signal.Emit(*this, render_system);
}

void Scene::OnRenderSystemFrameComplete(RenderSystem &render_system) {
	const ProfileSection section("Scene.Signals.OnRenderSystemFrameComplete");
	frame_complete_signal.Emit(*this, render_system);
}

void Scene::OnRenderSystemRenderablesDrawn(RenderSystem &render_system) {
	const ProfileSection section("Scene.Signals.OnRenderSystemRenderablesDrawn");
	ForEachOverlay(scene_components, [&](SceneOverlay &overlay) { overlay.DrawAfterRenderables(render_system); });
	for (const std::shared_ptr<SceneSystem> &system : systems)
		if (system->draw_debug)
			system->DrawDebug(render_system);
	renderables_drawn_signal.Emit(*this, render_system);
}

void Scene::DispatchCollisionsToScripts(VM &vm, const ScriptLogicDlgts &delegates) {
	const auto physics = std::dynamic_pointer_cast<PhysicSystem>(GetSystem("Physic"));
	if (!physics)
		return;
	const std::vector<ContactPair> &contacts = physics->GetCurrentContacts();
	// Looked up at each dispatch rather than kept: tests and plug-in hosts replace the process's
	// registry, and a type kept from an earlier one would point into freed memory.
	Type *const node_type = g_type_registry ? g_type_registry->FindType("std::shared_ptr<Node>") : nullptr;
	Type *const vector_type = g_type_registry ? g_type_registry->FindType("Vector3") : nullptr;
	if (!node_type || !vector_type)
		return;
	for (const auto &[script, delegate] : delegates.collision) {
		const std::shared_ptr<Node> node = script ? script->GetNode() : nullptr;
		if (!node)
			continue;
		for (const ContactPair &pair : contacts) {
			if (pair.count == 0)
				continue;
			// A pair of the node with itself is reported once, as A.
			const bool as_a = pair.a == node;
			if (!as_a && pair.b != node)
				continue;
			const std::shared_ptr<Node> &other = as_a ? pair.b : pair.a;
			const VM::Values args = {vm.FromTypeValue(TypeValue(node_type, &other)), vm.NewContainer(), vm.NewContainer()};
			// The record holds four points; a count beyond them names nothing more.
			const int count = std::min<int>(pair.count, int(pair.points.size()));
			for (int i = 0; i < count; ++i) {
				const ContactPoint &point = pair.points[size_t(i)];
				const Vector3 normal = as_a ? point.normal : Vector3(-point.normal.x, -point.normal.y, -point.normal.z);
				vm.SetElement(args[1], TypeValue(vector_type, &point.position), i + 1);
				vm.SetElement(args[2], TypeValue(vector_type, &normal), i + 1);
			}
			vm.Call(delegate, args, nullptr, script->run_context);
		}
	}
}

} // namespace qn
