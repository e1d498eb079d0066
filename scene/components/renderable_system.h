#pragma once

#include "engine/render/render_primitive.h"
#include "engine/renderer/vertex_layout.h"
#include "foundation/matrix4.h"
#include "foundation/min_max.h"
#include "foundation/signal.h"
#include "scene/graph/scene_system.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class Component;
class DefaultFrameRenderer;
class Environment;
class FrameRenderer;
class ImmediateRenderable;
class LightSystem;
class Node;
class OctreeRenderable;
class Renderable;
class RenderGeometry;
class RenderMaterial;
class RenderSystem;
class SimpleCullingSystem;
struct GpuBuffer;
struct RenderTarget;

// What one frame is drawn with: the camera node (may be empty), the scene's light system and its
// enabled environment (may be empty).
struct RenderEnvironment {
	std::shared_ptr<Node> camera;
	std::shared_ptr<LightSystem> light_system;
	std::shared_ptr<Environment> environment;
};

// Writes the environment's values into the render system as a frame starts: the clear flags,
// the background, the ambient colour times its intensity (all four channels), the fog. Without an
// environment: both flags set, opaque black for the three colours, fog distances 0.
void ApplyEnvironmentValues(RenderSystem &render_system, const Environment *environment);

// The scene's drawing. It files the renderables of its scene into a dynamic container (culled in
// parallel) and a static one (a bounding-volume tree), keeps a double buffer of immediate
// primitives, and draws each frame as one task on the render thread (task worker 0): the
// environment's values, the three containers, the frame renderer, the renderer's frame draw.
class RenderableSystem : public SceneSystem {
public:
	RenderableSystem(std::shared_ptr<RenderSystem> render_system, bool update_as_task);
	~RenderableSystem() override;

	const std::string &GetAspect() const override;
	// Starts the frame: UpdateTask on a copy of the frame context, as a task on worker 0 in the
	// update set with `update_as_task`, else at once. `dt` is not read.
	void Update(int64_t dt) override;
	// Clears the current immediate buffer and flips to the other one, then drains the call queue
	// (base): the immediate primitives queued since the last commit land in the buffer the next
	// update draws.
	void Commit() override;
	// Renderables are filed without adopting their components: a component offered here keeps
	// its commit queue (a node's renderable component has none, and its setters act at once). A
	// renderable of a node flagged IsStatic goes to the static container, any other to the
	// dynamic one; the choice is not revisited when the flag changes later.
	void AddComponent(const std::shared_ptr<Component> &component) override;
	// Takes the component's renderable out of both containers.
	void RemoveComponent(const std::shared_ptr<Component> &component) override;
	// The counts, the immediate switch and the debug visual switches (Dear ImGui).
	void DrawDebugPanel(RenderSystem &render_system) override;
	// The dynamic container's box (green) and its renderables' boxes (blue), the static tree.
	void DrawDebug(RenderSystem &render_system) override;
	std::shared_ptr<SceneSystem> GetSharedFromThis() override;

	// Stores the context of the next frame at once; it keeps the three alive until the next call.
	void SetFrameContext(std::shared_ptr<Node> camera, std::shared_ptr<LightSystem> light_system,
		std::shared_ptr<Environment> environment);
	const RenderEnvironment &GetFrameContext() const { return frame_context; }

	// One frame: environment values, the renderables pushed, Render_async, the renderer's frame
	// draw; in the profiler section "RenderableSystem.UpdateTask" and its three sub-sections.
	void UpdateTask(const RenderEnvironment &env);
	// The frame renderer's part of a frame, between the two signals: the camera's view and its
	// post-processes, then the frame renderer's DrawFrame with the renderables of the last push.
	void Render_async(const RenderEnvironment &env);

	// These act at once; keep them out of a running update task.
	// Draws the renderables of the last update again from `camera` (the frame context's camera
	// is replaced): as a task like Update's, or at once. No push, no environment values, no
	// frame draw of the renderer.
	void RenderFromCamera(std::shared_ptr<Node> camera);
	// The renderables of the last update into `target` with the Picking pass.
	void DrawPicking(std::shared_ptr<RenderTarget> target);
	// Installs `frame_renderer`; an empty pointer installs the default one again.
	void SetFrameRenderer(std::shared_ptr<FrameRenderer> frame_renderer);
	// The default frame renderer's pass (a render pass or DefaultFrameRenderer::kFullFrame).
	void SetDefaultFrameRendererPass(uint8_t pass);
	void AddRenderable(std::shared_ptr<Renderable> renderable);
	void RemoveRenderable(const std::shared_ptr<Renderable> &renderable);

	// Any thread, any time: the primitive is queued on the system's call queue and stored into
	// the immediate buffer current at the next commit; the update after it draws it once.
	void AddImmediatePrimitive(uint32_t index_count, std::shared_ptr<GpuBuffer> index_buffer,
		std::shared_ptr<GpuBuffer> vertex_buffer, const VertexLayout &layout, std::shared_ptr<RenderMaterial> material,
		const MinMax &local_bounds, const Matrix4 &world, IndexType index_type, GpuPrimitiveType primitive_type);
	void AddImmediateGeometry(std::shared_ptr<RenderGeometry> geometry, const Matrix4 &world);

	// Readers for hosts, the debug panel and tests; call them between frames.
	const std::shared_ptr<SimpleCullingSystem> &GetDynamicContainer() const { return dynamic_container; }
	const std::shared_ptr<OctreeRenderable> &GetStaticContainer() const { return static_container; }
	const std::shared_ptr<ImmediateRenderable> &GetCurrentImmediateBuffer() const {
		return immediate_buffers[current_immediate];
	}
	const std::vector<std::shared_ptr<Renderable>> &GetRenderables() const { return renderables; }
	const std::shared_ptr<DefaultFrameRenderer> &GetDefaultFrameRenderer() const { return default_frame_renderer; }
	const std::shared_ptr<FrameRenderer> &GetFrameRenderer() const { return frame_renderer; }

	// The debug panel's label lines, as drawn (the counts filled in).
	std::vector<std::string> GetDebugPanelLines() const;
	// The labels of the panel's three own checkboxes, in panel order.
	static const char *const kImmediateOptionLabel;
	static const char *const kDynamicOptionLabel;
	static const char *const kStaticOptionLabel;

	Signal<void(RenderSystem &)> pre_render_frame_signal;
	Signal<void(RenderSystem &)> post_render_frame_signal;

	std::shared_ptr<RenderSystem> render_system;

private:
	// Runs `job` as Update does: a task on worker 0 in the update set, or at once.
	void RunOnRenderThread(std::function<void()> job);
	// The top-level renderables of the frame: dynamic, static and, when enabled, immediate.
	void PushRenderables();

	std::shared_ptr<SimpleCullingSystem> dynamic_container;
	std::shared_ptr<OctreeRenderable> static_container;
	std::shared_ptr<ImmediateRenderable> immediate_buffers[2];
	int current_immediate = 0;
	std::vector<std::shared_ptr<Renderable>> renderables;
	std::shared_ptr<DefaultFrameRenderer> default_frame_renderer;
	std::shared_ptr<FrameRenderer> frame_renderer;
	RenderEnvironment frame_context;

public:
	bool update_as_task;
	// Debug options of the panel.
	bool immediate_enabled = true;      // "Enable immediate primitives"
	bool draw_dynamic_container = false; // "Draw simple culling system"
	bool draw_static_container = false;  // "Draw octree culling system"
};

} // namespace qn
