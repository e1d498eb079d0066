// The scene's frame hooks: how a scene hears the render system's frame events only while its
// own renderable system draws one of its frames.

#include "scene/graph/scene.h"

#include "engine/render/render_system.h"
#include "foundation/profiler.h"
#include "scene/components/renderable_system.h"
#include "scene/graph/scene_overlay.h"
#include "scene/graph/scene_system.h"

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
	}
}

void Scene::DisconnectSystemHooks() {
	for (const std::function<void()> &disconnect : system_hook_disconnects)
		disconnect();
	system_hook_disconnects.clear();
}

void Scene::OnRenderableSystemPreRenderFrame(RenderSystem &render_system) {
	const ProfileSection section("Scene.Signals.OnRenderableSystemPreRenderFrame");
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

} // namespace qn
