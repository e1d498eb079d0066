/*
 * Gathers a scene's renderables and draws its frame, either on the calling thread or as a task on
 * the render thread. Added renderables are sorted into a static and a dynamic container, and
 * immediate ones go through a queue into one of two buffers. A frame applies the environment to
 * the render system, lists the containers, renders that list from the camera and has the renderer
 * draw. Commit must run between frames: it swaps the buffers and lets the queued calls fill the
 * new one.
 */
#include "scene/components/renderable_system.h"

#include "engine/render/render_system.h"
#include "engine/renderer/renderer.h"
#include "foundation/future_call_task.h"
#include "foundation/profiler.h"
#include "foundation/task_system.h"
#include "scene/components/camera.h"
#include "scene/components/debug_lines.h"
#include "scene/components/environment.h"
#include "scene/components/frame_renderer.h"
#include "scene/components/light_system.h"
#include "scene/components/renderable_containers.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"

#include <imgui.h>

#include <cstdio>
#include <functional>

namespace qn {

namespace {

const Color kOpaqueBlack(0.f, 0.f, 0.f, 1.f);

// The panel's label lines with their counts; one home for the formats the panel draws.
constexpr const char *kDynamicCountFormat = "Dynamic renderable count: %zd";
constexpr const char *kStaticCountFormat = "Static renderable count: %zd";
constexpr const char *kImmediateGeometryFormat = "Immediate geometry count: %zd";
constexpr const char *kImmediatePrimitiveFormat = "Immediate primitive count: %zd";

// The count is cast because %zd takes a signed value. The longest label has 27 characters, so even
// a 19-digit count and the terminator fit in the 64 bytes.
std::string FormatCount(const char *format, size_t count) {
	char text[64];
	std::snprintf(text, sizeof text, format, static_cast<ptrdiff_t>(count));
	return text;
}

} // namespace

// ImGui derives a checkbox's ID from its label, so labels within the panel have to differ from
// each other.
const char *const RenderableSystem::kImmediateOptionLabel = "Enable immediate primitives";
const char *const RenderableSystem::kDynamicOptionLabel = "Draw simple culling system";
const char *const RenderableSystem::kStaticOptionLabel = "Draw octree culling system";

// Both branches write the same seven fields, so nothing of an earlier environment stays behind
// when the scene loses it.
void ApplyEnvironmentValues(RenderSystem &render_system, const Environment *environment) {
	if (!environment) {
		render_system.clear_color_flag = true;
		render_system.clear_depth_flag = true;
		render_system.clear_color = kOpaqueBlack;
		render_system.ambient_color = kOpaqueBlack;
		render_system.fog_color = kOpaqueBlack;
		render_system.fog_near = 0.f;
		render_system.fog_far = 0.f;
		return;
	}
	render_system.clear_color_flag = environment->GetClearColorBuffer();
	render_system.clear_depth_flag = environment->GetClearDepthBuffer();
	render_system.clear_color = environment->GetBackgroundColor();
	const Color &ambient = environment->GetAmbientColor();
	const float intensity = environment->GetAmbientIntensity();
	// The intensity scales alpha too: (0.5, 0.5, 0.5, 1) at intensity 0.5 becomes (0.25, 0.25,
	// 0.25, 0.5).
	render_system.ambient_color =
		Color(ambient.r * intensity, ambient.g * intensity, ambient.b * intensity, ambient.a * intensity);
	render_system.fog_color = environment->GetFogColor();
	render_system.fog_near = environment->GetFogNear();
	render_system.fog_far = environment->GetFogFar();
}

RenderableSystem::RenderableSystem(std::shared_ptr<RenderSystem> render_system, bool update_as_task)
	: render_system(std::move(render_system)),
	  dynamic_container(std::make_shared<SimpleCullingSystem>()),
	  static_container(std::make_shared<OctreeRenderable>()),
	  immediate_buffers{std::make_shared<ImmediateRenderable>(), std::make_shared<ImmediateRenderable>()},
	  default_frame_renderer(std::make_shared<DefaultFrameRenderer>()), frame_renderer(default_frame_renderer),
	  update_as_task(update_as_task) {
	type = FindSystemType("RenderableSystem");
}

RenderableSystem::~RenderableSystem() = default;

const std::string &RenderableSystem::GetAspect() const {
	static const std::string aspect("Renderable");
	return aspect;
}

// Throws std::bad_weak_ptr unless a shared_ptr already owns the system.
std::shared_ptr<SceneSystem> RenderableSystem::GetSharedFromThis() { return shared_from_this(); }

// Frame.

void RenderableSystem::Update(int64_t) {
	if (!update_as_task) {
		UpdateTask(frame_context);
		return;
	}
	// The task works on the context of this call, whatever SetFrameContext does meanwhile.
	RunOnRenderThread([this, env = frame_context] { UpdateTask(env); });
}

// Without a task system the job runs at once on the caller's thread, and is finished when this
// returns.
void RenderableSystem::RunOnRenderThread(std::function<void()> job) {
	task_system *tasks = g_task_system;
	if (!tasks) {
		job();
		return;
	}
	// The task owns the system until it ran. Worker 0 is the render thread.
	std::shared_ptr<SceneSystem> self = weak_from_this().lock();
	// The jobs capture a bare `this`, so `self` is what keeps the system alive. When no shared_ptr
	// owns the system, the lock gives an empty `self` and the job still runs; its owner must then
	// outlast it.
	auto item = std::make_shared<future_call_task<void>>([self, job = std::move(job)] { job(); });
	tasks->run_task(item, update_set, 0, 0);
}

// The order matters: the environment's colours and flags must be set, and the list filled, before
// Render_async uses them. Without a renderer those two steps still happen, but nothing is drawn.
void RenderableSystem::UpdateTask(const RenderEnvironment &env) {
	const ProfileSection section("RenderableSystem.UpdateTask");
	// Without a render system there is nothing to draw with (a scene made for its data only).
	if (!render_system)
		return;
	ApplyEnvironmentValues(*render_system, env.environment.get());
	{
		const ProfileSection push("RenderableSystem.UpdateTask.PushRenderables");
		PushRenderables();
	}
	{
		const ProfileSection render("RenderableSystem.UpdateTask.Render_async");
		Render_async(env);
	}
	{
		const ProfileSection draw("RenderableSystem.UpdateTask.DrawFrame");
		if (render_system->renderer)
			render_system->renderer->DrawFrame();
	}
}

// Lists whole containers, not single renderables. The list survives the frame, and
// RenderFromCamera and DrawPicking reuse it, so both see nothing before the first update. As a
// task, this reads `current_immediate` when it runs, not when Update was called.
void RenderableSystem::PushRenderables() {
	renderables.clear();
	renderables.push_back(dynamic_container);
	renderables.push_back(static_container);
	// Switching this off only leaves the buffer out of the list; commits go on clearing and
	// filling it.
	if (immediate_enabled)
		renderables.push_back(immediate_buffers[current_immediate]);
}

// Works on the calling thread despite its name; RunOnRenderThread is what moves it elsewhere. The
// render system is tested again because RenderFromCamera comes here without passing through
// UpdateTask.
void RenderableSystem::Render_async(const RenderEnvironment &env) {
	// A render system that was never given a renderer has nothing to draw with.
	if (!render_system || !render_system->renderer)
		return;
	RenderSystem &rs = *render_system;
	// Handlers run on the thread that renders. The camera's view is set after this signal, so it
	// replaces a view set by a handler.
	pre_render_frame_signal.Emit(rs);
	std::vector<std::shared_ptr<Component>> post_processes;
	// Without a camera the frame is still drawn, with no post-processes and without a new view
	// being set.
	if (env.camera) {
		const std::shared_ptr<Camera> camera = env.camera->GetCamera();
		const std::shared_ptr<Transform> transform = env.camera->GetTransform();
		if (camera && transform) {
			const Rect viewport = rs.renderer->GetViewport();
			// Width over height: a viewport from (0, 0) to (1920, 1080) gives about 1.78.
			const float aspect = (viewport.ex - viewport.sx) / (viewport.ey - viewport.sy);
			const Matrix44 projection = camera->GetProjection(Vector2(aspect, 1.f));
			rs.SetView(transform->GetWorld(), transform->GetPreviousWorld(), projection, 0);
		}
		post_processes = env.camera->GetComponents("PostProcess");
	}
	// Held for the call: a frame renderer replaced from a callback of the signals stays alive.
	const std::shared_ptr<FrameRenderer> drawer = frame_renderer;
	if (drawer)
		drawer->DrawFrame(rs, env.light_system.get(), renderables, post_processes);
	post_render_frame_signal.Emit(rs);
}

// With buffer 0 current, it is cleared, buffer 1 becomes current and the queued calls fill it; the
// next commit clears buffer 1 in turn. Immediate content therefore lasts from one commit to the
// next. The flip has to precede the base commit, or new calls would land in the buffer just
// emptied. A frame still rendering must have finished first, since its buffer is the one cleared.
void RenderableSystem::Commit() {
	const ProfileSection section("RenderableSystem.Commit");
	immediate_buffers[current_immediate]->Clear();
	current_immediate = 1 - current_immediate;
	SceneSystem::Commit();
}

// Components and renderables.

void RenderableSystem::AddComponent(const std::shared_ptr<Component> &component) {
	if (!component)
		return;
	std::shared_ptr<Renderable> renderable = component->GetRenderable();
	if (!renderable)
		return;
	const std::shared_ptr<Node> node = component->GetNode();
	// The flag is read only here: a node that turns static later does not move its renderable. A
	// component without a node counts as dynamic.
	if (node && node->IsStatic())
		static_container->Add(std::move(renderable));
	else
		dynamic_container->Add(std::move(renderable));
}

void RenderableSystem::RemoveComponent(const std::shared_ptr<Component> &component) {
	if (!component)
		return;
	const std::shared_ptr<Renderable> renderable = component->GetRenderable();
	if (!renderable)
		return;
	// Both containers are tried because the node's static flag may have changed since the add.
	// Each ignores a pointer it does not hold, but the static one rebuilds its tree either way.
	dynamic_container->Remove(renderable);
	static_container->Remove(renderable);
}

void RenderableSystem::AddRenderable(std::shared_ptr<Renderable> renderable) {
	if (renderable)
		dynamic_container->Add(std::move(renderable));
}

// Looks only in the dynamic container, where AddRenderable puts everything. A renderable added
// twice needs two removals.
void RenderableSystem::RemoveRenderable(const std::shared_ptr<Renderable> &renderable) {
	dynamic_container->Remove(renderable);
}

void RenderableSystem::SetFrameContext(std::shared_ptr<Node> camera, std::shared_ptr<LightSystem> light_system,
	std::shared_ptr<Environment> environment) {
	frame_context.camera = std::move(camera);
	frame_context.light_system = std::move(light_system);
	frame_context.environment = std::move(environment);
}

// The camera is stored, so later updates use it too. The environment is not applied again, the
// list is the last update's, and the renderer's DrawFrame is not called.
void RenderableSystem::RenderFromCamera(std::shared_ptr<Node> camera) {
	frame_context.camera = std::move(camera);
	if (!update_as_task) {
		Render_async(frame_context);
		return;
	}
	RunOnRenderThread([this, env = frame_context] { Render_async(env); });
}

// Runs directly on the calling thread, even when updates run as tasks.
void RenderableSystem::DrawPicking(std::shared_ptr<RenderTarget> target) {
	if (render_system)
		render_system->DrawRenderablesPicking(renderables, target);
}

void RenderableSystem::SetFrameRenderer(std::shared_ptr<FrameRenderer> renderer) {
	// Null brings back the default, so `frame_renderer` is not left empty by this call.
	frame_renderer = renderer ? std::move(renderer) : default_frame_renderer;
}

// Reaches the default renderer even while another one is in use, and shows once the default draws
// again.
void RenderableSystem::SetDefaultFrameRendererPass(uint8_t pass) { default_frame_renderer->pass = pass; }

// Immediate primitives: stored by the commit, into the buffer current once it flipped.

void RenderableSystem::AddImmediatePrimitive(uint32_t index_count, std::shared_ptr<GpuBuffer> index_buffer,
	std::shared_ptr<GpuBuffer> vertex_buffer, const VertexLayout &layout, std::shared_ptr<RenderMaterial> material,
	const MinMax &local_bounds, const Matrix4 &world, IndexType index_type, GpuPrimitiveType primitive_type) {
	// The queue is the system's own and dies with it: the call may hold `this`.
	call_queue.push([this, index_count, index_buffer = std::move(index_buffer),
						vertex_buffer = std::move(vertex_buffer), layout, material = std::move(material), local_bounds,
						world, index_type, primitive_type]() mutable {
		// The index is read when the call runs, not when it is queued, which is what picks the
		// buffer after the flip. The captures are moved out, so a queued call can run only once.
		immediate_buffers[current_immediate]->AddPrimitive(index_count, std::move(index_buffer),
			std::move(vertex_buffer), layout, std::move(material), local_bounds, world, index_type, primitive_type);
	});
}

void RenderableSystem::AddImmediateGeometry(std::shared_ptr<RenderGeometry> geometry, const Matrix4 &world) {
	// The matrix is copied because the caller's may be gone by the commit. A null geometry is
	// queued too, and dropped by AddGeometry.
	call_queue.push([this, geometry = std::move(geometry), world]() mutable {
		immediate_buffers[current_immediate]->AddGeometry(std::move(geometry), world);
	});
}

// Debug.

std::vector<std::string> RenderableSystem::GetDebugPanelLines() const {
	// Immediate items still in the queue are not counted until a commit stores them.
	const ImmediateRenderable &immediate = *immediate_buffers[current_immediate];
	return {FormatCount(kDynamicCountFormat, dynamic_container->GetSize()),
		FormatCount(kStaticCountFormat, static_container->GetSize()),
		FormatCount(kImmediateGeometryFormat, immediate.geometries.size()),
		FormatCount(kImmediatePrimitiveFormat, immediate.primitives.size())};
}

void RenderableSystem::DrawDebugPanel(RenderSystem &) {
	// ImGui's widgets need a current context, so a program running without one skips the panel.
	if (!ImGui::GetCurrentContext())
		return;
	const ImmediateRenderable &immediate = *immediate_buffers[current_immediate];
	ImGui::Text(kDynamicCountFormat, static_cast<ptrdiff_t>(dynamic_container->GetSize()));
	ImGui::Text(kStaticCountFormat, static_cast<ptrdiff_t>(static_container->GetSize()));
	ImGui::Separator();
	ImGui::Checkbox(kImmediateOptionLabel, &immediate_enabled);
	ImGui::Text(kImmediateGeometryFormat, static_cast<ptrdiff_t>(immediate.geometries.size()));
	ImGui::Text(kImmediatePrimitiveFormat, static_cast<ptrdiff_t>(immediate.primitives.size()));
	ImGui::Separator();
	ImGui::Checkbox("Draw debug visuals", &draw_debug);
	// Hiding the two options keeps their values. DrawDebug reads only those two, so a caller that
	// wants this switch respected has to test it.
	if (draw_debug) {
		ImGui::Indent();
		ImGui::Checkbox(kDynamicOptionLabel, &draw_dynamic_container);
		ImGui::Checkbox(kStaticOptionLabel, &draw_static_container);
		ImGui::Unindent();
	}
}

void RenderableSystem::DrawDebug(RenderSystem &rs) {
	// The boxes are in world space: the last object drawn must not place them.
	ResetDebugLineSpace(rs);
	if (draw_dynamic_container) {
		// An empty container still gives one zero-sized box here, while the list of single boxes
		// below is skipped.
		const MinMax whole = dynamic_container->GetWorldMinMax();
		DrawMinMaxList(rs, 1, &whole, Color(0.f, 1.f, 0.f, 1.f));
		std::vector<MinMax> boxes;
		for (const auto &renderable : dynamic_container->renderables)
			boxes.push_back(renderable->GetWorldMinMax());
		if (!boxes.empty())
			DrawMinMaxList(rs, unsigned(boxes.size()), boxes.data(), Color(0.f, 0.f, 1.f, 1.f));
	}
	// Shows the tree as last built: static changes made since then appear only after the next
	// rebuild.
	if (draw_static_container)
		static_container->DrawDebug(rs);
}

} // namespace qn
