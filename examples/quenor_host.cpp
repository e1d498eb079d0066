// The example host: starts the engine core and its task workers, runs a few tasks, loads the
// plug-ins found beside the program (and in QUENOR_PLUGINS_PATH), lists them and the audio files
// their codecs open, then opens the "OpenGL" renderer (on a window when an X display is present,
// headless otherwise) and plays a scene document: a box on a ground plane under a spot light with
// a shadow map, seen by a camera with two post-processes, and a take that turns the box and
// pulses the light. The scene runs through its frame cycle on the task workers for a fixed number
// of frames of a fixed step, so every run draws the same frames; a simple graphic overlay writes
// the frame number over each frame, and the engine debugger's scene windows (the node tree with
// the box's components open) are drawn over that. The last frame goes to quenor_frame.png.
//
// The document and the files it names (geometries, material, surface, texture) are read from
// the folder quenor_host_data beside the program, mounted as "@host/".
#include "codecs/stb_picture_codec.h"
#include "core/engine.h"
#include "core/plugin_manager.h"
#include "debug_ui/engine_debugger.h"
#include "debug_ui/imgui_integration.h"
#include "engine/render/render_geometry.h"
#include "engine/render/raster_font.h"
#include "engine/render/render_material.h"
#include "engine/render/render_system.h"
#include "engine/render/scene_access.h"
#include "engine/renderer/render_target.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/renderer_registry.h"
#include "engine/renderer/texture.h"
#include "files/file_system.h"
#include "files/std_file_driver.h"
#include "foundation/core_signals.h"
#include "foundation/format.h"
#include "foundation/future_call_task.h"
#include "foundation/log.h"
#include "foundation/task_system.h"
#include "picture/picture.h"
#include "picture/picture_codec.h"
#include "platform/audio/audio_codec.h"
#include "platform/window/window_system.h"
#include "reflection/json_document.h"
#include "reflection/serialization.h"
#include "reflection/type_registry.h"
#include "scene/animation/bound_anim.h"
#include "scene/components/light.h"
#include "scene/components/object.h"
#include "scene/documents/scene_serializer.h"
#include "scene/graph/component_registry.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "scene/graph/scene_overlay.h"

#include <imgui.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr uint16_t kFrameWidth = 880;
constexpr uint16_t kFrameHeight = 400;

// The frames of the take that are drawn, each of one fixed step.
constexpr int kFrames = 30;
constexpr int64_t kFrameStep = 16666667; // nanoseconds
// Frames drawn at most, before those, while the scene's files and shaders load.
constexpr int kMostLoadingFrames = 600;

const char *const kDataFolderName = "quenor_host_data";
const char *const kDataPrefix = "@host/";
const char *const kSceneDocument = "@host/scene.json";
const char *const kTakeName = "show";
const char *const kBoxNodeName = "box";
const char *const kComponentsFile = "quenor_scene_components.json";
const char *const kFrameFile = "quenor_frame.png";

// The host's render system: shut-down frees it on the render thread (qn::Uninit), and as the
// renderer's owner it then closes the renderer there too, once every GPU object the frames used,
// the raster font's pages among them, is gone.
class HostRenderSystem : public qn::RenderSystem {
public:
	void Free() override {
		std::shared_ptr<qn::Renderer> open = renderer;
		// The same font without its glyph pages, which are textures of the renderer.
		const qn::RasterFont &font = *default_font;
		default_font = std::make_shared<qn::RasterFont>(font.path, font.size, font.page_size, font.margin, font.hinting);
		RenderSystem::Free();
		if (open)
			open->Close();
	}
};

// Runs `function` on the render thread (task worker 0) and waits for it.
template <typename F> auto OnRenderThread(F function) {
	using R = decltype(function());
	auto result = std::make_shared<std::promise<R>>();
	std::future<R> future = result->get_future();
	qn::run_async(*qn::g_task_system, [result, function]() mutable {
		if constexpr (std::is_void_v<R>) {
			function();
			result->set_value();
		} else {
			result->set_value(function());
		}
	}, 0, 0);
	return future.get();
}

// The folder of the host's files: beside the program itself, wherever it is started from.
std::string DataFolder() {
	std::error_code error;
	const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
	const std::filesystem::path beside = error ? std::filesystem::path(qn::GetPluginFolder()) : program.parent_path();
	return (beside / kDataFolderName).string();
}

// The host runs on a fixed step: the scene, its take and the UI each see frames of kFrameStep,
// whatever the wall clock says, so that every run draws the same pictures.
int64_t g_ui_time = 0;
int64_t FixedStepUiClock() { return g_ui_time += kFrameStep; }

void EndFixedStepFrame() {
	qn::EndFrame();
	qn::g_core_signals->last_frame_duration.store(kFrameStep);
}

// How many post-processes drew so far: the render system's hook, counted.
std::atomic<uint32_t> g_post_processes_applied{0};
bool (*g_apply_post_process)(qn::Component &, qn::RenderSystem &, const qn::RenderPrimitiveLists &,
	const std::shared_ptr<qn::RenderTarget> &, const std::shared_ptr<qn::Texture> &,
	const std::shared_ptr<qn::Texture> &) = nullptr;

void CountAppliedPostProcesses() {
	g_apply_post_process = qn::g_scene_render_hooks.apply_post_process;
	qn::g_scene_render_hooks.apply_post_process = [](qn::Component &component, qn::RenderSystem &render_system,
		const qn::RenderPrimitiveLists &lists, const std::shared_ptr<qn::RenderTarget> &target,
		const std::shared_ptr<qn::Texture> &source, const std::shared_ptr<qn::Texture> &destination) {
		const bool drawn = g_apply_post_process(component, render_system, lists, target, source, destination);
		if (drawn)
			++g_post_processes_applied;
		return drawn;
	};
}

// The components the frames are drawn with: the current camera's (its post-processes among them),
// the lights' and the scene's environment.
std::vector<std::shared_ptr<qn::Component>> DescribedComponents(const qn::Scene &scene) {
	std::vector<std::shared_ptr<qn::Component>> all;
	if (const std::shared_ptr<qn::Node> &camera = scene.GetCurrentCamera())
		for (const auto &component : camera->GetComponents())
			if (component->GetAspect() != "Transform")
				all.push_back(component);
	for (const auto &node : scene.GetNodes())
		if (node->GetLight())
			all.push_back(node->GetLight());
	for (const auto &component : scene.GetSceneComponents())
		if (component->GetAspect() == "Environment")
			all.push_back(component);
	return all;
}

// Each component in a scope named after its kind, written through its type's declarations.
bool SaveComponents(const std::vector<std::shared_ptr<qn::Component>> &components, const std::string &path) {
	qn::JSONDocumentWriter writer;
	qn::Type *component_type = qn::g_type_registry->GetType("Component");
	for (const auto &component : components) {
		qn::Type *type = qn::g_type_registry->GetType(component->GetTypeName());
		if (!type || !component_type)
			return false;
		writer.EnterScope(component->GetTypeName());
		const bool written = qn::Serialize(writer, type->DownCast(component.get(), component_type), type);
		writer.ExitScope();
		if (!written)
			return false;
	}
	return writer.Save(path);
}

// A new component of the kind each scope names, made by the component registry and read through
// its type's declarations; how many, or -1 when a scope names no kind or does not read.
int LoadComponents(const std::string &path) {
	qn::JSONDocumentReader reader;
	if (!reader.Load(path))
		return -1;
	qn::Type *component_type = qn::g_type_registry->GetType("Component");
	int count = 0;
	for (bool scope = reader.EnterFirstChildScope(); scope; scope = reader.EnterNextSiblingScope()) {
		const std::string kind = reader.GetScopeName();
		std::shared_ptr<qn::Component> component = qn::CreateComponent(kind);
		qn::Type *type = qn::g_type_registry->GetType(kind);
		if (!component || !type || !component_type ||
			!qn::Deserialize(reader, type->DownCast(component.get(), component_type), type))
			return -1;
		++count;
	}
	return count;
}

// Every geometry of the scene's objects is loaded with its materials and their textures.
bool SceneFilesLoaded(const qn::Scene &scene) {
	if (!scene.IsReady())
		return false;
	for (const auto &node : scene.GetNodes()) {
		const std::shared_ptr<qn::Object> object = node->GetObject();
		const std::shared_ptr<qn::RenderGeometry> geometry = object ? object->GetGeometry() : nullptr;
		if (!object)
			continue;
		if (!geometry || !geometry->IsDone())
			return false;
		for (const auto &material : geometry->materials)
			if (!material || !material->IsDone())
				return false;
	}
	return true;
}

// The UI context of an output surface (made when there is none yet) current for the scope's code,
// under the UI lock. It leaves no window places in a settings file of the working folder.
class UiContextScope {
public:
	explicit UiContextScope(const qn::Surface &surface) {
		qn::ImGuiLock();
		callers = ImGui::GetCurrentContext();
		ImGui::SetCurrentContext(qn::ImGuiGetSurfaceContext(surface).context);
		ImGui::GetIO().IniFilename = nullptr;
	}
	~UiContextScope() {
		ImGui::SetCurrentContext(callers);
		qn::ImGuiUnlock();
	}
	UiContextScope(const UiContextScope &) = delete;
	UiContextScope &operator=(const UiContextScope &) = delete;

private:
	ImGuiContext *callers = nullptr;
};

// The engine debugger's scene windows, in the UI context of the offscreen frames (the one of no
// surface): the node tree at the left with the box's transform open, the scene's properties and
// systems folded at the right. Drawn between two frames of the scene, not during one.
void DrawSceneWindows(qn::Scene &scene, qn::RenderSystem &render_system, const qn::Node *box) {
	const UiContextScope ui{qn::Surface()};

	ImGui::SetNextWindowPos(ImVec2(8.f, 8.f), ImGuiCond_Always);
	ImGui::SetNextWindowSize(ImVec2(360.f, 236.f), ImGuiCond_Always);
	ImGui::Begin("Scene graph");
	if (box && box->GetTransform()) {
		// The tree nodes the scene graph window draws for the box and its transform, open.
		ImGuiStorage *open = ImGui::GetStateStorage();
		open->SetInt(ImGui::GetID(box), 1);
		ImGui::PushID(box);
		open->SetInt(ImGui::GetID(box->GetTransform().get()), 1);
		ImGui::PopID();
	}
	ImGui::End();
	float y = 8.f;
	for (const char *folded : {"Scene properties", "Scene systems"}) {
		ImGui::SetNextWindowPos(ImVec2(float(kFrameWidth) - 208.f, y), ImGuiCond_Always);
		ImGui::SetNextWindowSize(ImVec2(200.f, 120.f), ImGuiCond_Always);
		ImGui::SetNextWindowCollapsed(true, ImGuiCond_Always);
		ImGui::Begin(folded);
		ImGui::End();
		y += 24.f;
	}

	qn::DrawSceneDebugger(scene, render_system);
}

// The frames are drawn into a texture of the frame's size, the UI over them; with a window each
// is also shown there.
struct FrameTarget {
	std::shared_ptr<qn::Texture> color;
	std::shared_ptr<qn::RenderTarget> target;
};

void ShowOnWindow(qn::RenderSystem &render_system, const FrameTarget &frame) {
	qn::Renderer &r = *render_system.renderer;
	r.UnsetRenderTarget();
	r.SetViewport(qn::Rect{0.f, 0.f, float(kFrameWidth), float(kFrameHeight)});
	r.Clear(qn::Color(0.f, 0.f, 0.f, 1.f), 1.f, qn::ClearColor);
	if (render_system.BindImmediateTextureShader(false, *frame.color))
		render_system.DrawQuad(0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 1.f, 1.f);
	r.ShowFrame();
	r.SetRenderTarget(frame.target);
}

// One frame of the scene through its cycle: the overlay's text queued first, drawn over the
// renderables on the render thread during the update; then the debugger's windows, drawn into the
// target over the frame. True when the UI could be drawn (its shader is built on the render
// thread after the renderer opened).
bool RunFrame(qn::Scene &scene, qn::RenderSystem &render_system, const FrameTarget &frame, int64_t dt,
	const std::string &text, qn::SimpleGraphicSceneOverlay &overlay, const qn::Node *box, bool show) {
	if (!text.empty()) {
		// Flat over the scene, glyphs blended by their alpha; drawn before the camera's
		// post-processes, in a colour too dim for the bloom to spread.
		overlay.SetDepthTest(false);
		overlay.SetBlendMode(1);
		overlay.Text(float(kFrameWidth) - 150.f, 12.f, 0.f, text, qn::Color(0.55f, 0.55f, 0.5f, 1.f),
			render_system.default_font, 1.5f);
	}
	scene.Update(dt);
	scene.WaitUpdate(true);
	scene.Commit();
	scene.WaitCommit(true);
	if (box)
		DrawSceneWindows(scene, render_system, box);
	const bool ui_drawn = OnRenderThread([&] {
		const bool drawn = qn::ImGuiRenderToTarget(*render_system.renderer, qn::Surface(), frame.target,
			qn::IntVector2(kFrameWidth, kFrameHeight));
		if (show)
			ShowOnWindow(render_system, frame);
		return drawn;
	});
	EndFixedStepFrame();
	return ui_drawn;
}

// Loads the scene document into a new scene on the render system, runs the frames until its files
// and shaders are loaded, plays the take for kFrames frames and writes the last frame; false when
// anything failed. The scene goes on the render thread before the call returns.
bool PlayScene(const std::shared_ptr<qn::RenderSystem> &render_system, const FrameTarget &frame, bool show) {
	std::shared_ptr<qn::Scene> scene = qn::NewScene(render_system);
	std::vector<std::shared_ptr<qn::Node>> nodes;
	bool ok = qn::LoadScene(*scene, kSceneDocument, render_system, &nodes);
	if (!ok)
		qn::error(qn::format("The scene document %1 did not load").arg(kSceneDocument));
	auto overlay = std::make_shared<qn::SimpleGraphicSceneOverlay>(true);
	scene->AddSceneComponent(overlay);

	// The first frame commits what the document holds; then its files and shaders load.
	int loading_frames = 0;
	size_t post_processes = 0;
	bool loaded = false;
	while (ok && !loaded && loading_frames < kMostLoadingFrames) {
		const uint32_t applied_before = g_post_processes_applied;
		const bool ui_ready = RunFrame(*scene, *render_system, frame, 0, {}, *overlay, nullptr, false);
		if (loading_frames++ == 0 && scene->GetCurrentCamera())
			post_processes = scene->GetCurrentCamera()->GetComponents("PostProcess").size();
		loaded = ui_ready && SceneFilesLoaded(*scene) && g_post_processes_applied - applied_before == post_processes;
	}
	if (ok && !loaded) {
		qn::error(qn::format("The scene's files or shaders did not load in %1 frames").arg(kMostLoadingFrames));
		ok = false;
	}

	// The components the frames are drawn with, through their document and back.
	const std::vector<std::shared_ptr<qn::Component>> described = DescribedComponents(*scene);
	if (ok && (!SaveComponents(described, kComponentsFile) || LoadComponents(kComponentsFile) != int(described.size()))) {
		qn::error(qn::format("The scene's components did not go through %1").arg(kComponentsFile));
		ok = false;
	}
	if (ok)
		qn::log(qn::format("Scene components written to %1 and read back")
				.arg(std::filesystem::absolute(kComponentsFile).string()));

	const std::shared_ptr<qn::Node> box = scene->GetNode(kBoxNodeName);
	if (ok && !(box && scene->PlayTake(kTakeName, nodes, qn::AnimLoopRepeat))) {
		qn::error(qn::format("The scene has no node %1 or no take %2").arg(kBoxNodeName).arg(kTakeName));
		ok = false;
	}
	for (int number = 1; ok && number <= kFrames; ++number)
		RunFrame(*scene, *render_system, frame, kFrameStep, qn::format("Frame %1 of %2").arg(number).arg(kFrames),
			*overlay, box.get(), show);
	if (ok)
		qn::log(qn::format("Played %1 frames of take %2 at %3 ns each").arg(kFrames).arg(kTakeName).arg(uint32_t(kFrameStep)));
	if (ok && show)
		qn::log("Frames shown in a window");

	bool written = ok && OnRenderThread([&] {
		qn::Picture picture;
		if (!render_system->renderer->CaptureTexture(*frame.color, picture))
			return false;
		picture.Flip(false, true); // textures read bottom row first
		return qn::SavePicture(picture, kFrameFile, "STB");
	});
	// The scene's GPU objects go on the render thread.
	OnRenderThread([&] {
		nodes.clear();
		overlay.reset();
		scene.reset();
	});
	OnRenderThread([] {});
	return written;
}

// Opens the "OpenGL" renderer, makes the render system on it and plays the scene into an offscreen
// target; false when no frame was written. The render system stays for qn::Uninit, which frees it
// on the render thread.
bool DrawFrames() {
	if (!qn::g_renderer_factories || !qn::g_renderer_factories->count("OpenGL")) {
		qn::error("No \"OpenGL\" renderer: no frame drawn");
		return false;
	}
	std::shared_ptr<qn::Renderer> renderer = (*qn::g_renderer_factories)["OpenGL"]();
	// With an X display the frames are also shown in a window; without one the renderer draws
	// headless.
	const char *display = std::getenv("DISPLAY");
	qn::Window window;
	if (display && *display && qn::g_window_system)
		window = qn::NewWindow(kFrameWidth, kFrameHeight, 32, qn::WindowVisibilityWindowed);
	qn::Surface surface;
	const bool opened = OnRenderThread([&] {
		if (!renderer->Open(false))
			return false;
		surface = window.handle ? renderer->NewOutputSurface(window) : qn::Surface();
		if (!surface.window)
			surface = renderer->NewOffscreenOutputSurface(kFrameWidth, kFrameHeight);
		renderer->SetOutputSurface(surface);
		return true;
	});
	if (!opened) {
		qn::error("The \"OpenGL\" renderer did not open: no frame drawn");
		if (window.handle)
			qn::DestroyWindow(window);
		return false;
	}
	// The one render system of the process, on the open renderer; its core shaders compile on
	// the render thread. Shut-down deletes it: the scenes only share it meanwhile.
	qn::RenderSystem *render_system = new HostRenderSystem();
	const std::shared_ptr<qn::RenderSystem> shared_render_system(render_system, [](qn::RenderSystem *) {});
	FrameTarget frame;
	const bool target_made = OnRenderThread([&] {
		render_system->SetInternalResolution(qn::IntVector2(kFrameWidth, kFrameHeight));
		render_system->Initialize(renderer, true);
		renderer->SetDefaultRenderStates();
		frame.color = renderer->NewTextureWithSize("frame", kFrameWidth, kFrameHeight, qn::TextureRGBA8,
			qn::TextureNoAA, qn::TextureIsRenderTarget | qn::TextureIsShaderResource, false);
		frame.target = renderer->NewRenderTarget();
		const bool created = renderer->CreateRenderTarget(*frame.target);
		renderer->SetRenderTargetColorTexture(*frame.target, frame.color);
		renderer->SetRenderTarget(frame.target);
		renderer->SetViewport(qn::Rect{0.f, 0.f, float(kFrameWidth), float(kFrameHeight)});
		return created && renderer->CheckRenderTarget();
	});
	renderer.reset(); // the render system owns it from here
	if (surface.window) {
		// The window's own UI context, made before its first present.
		const UiContextScope window_ui{surface};
	}

	const bool written = target_made && PlayScene(shared_render_system, frame, window.handle != 0);
	OnRenderThread([&] {
		render_system->renderer->UnsetRenderTarget();
		frame = FrameTarget();
		if (surface.window)
			render_system->renderer->DestroyOutputSurface(surface);
	});
	if (window.handle)
		qn::DestroyWindow(window);
	if (written)
		qn::log(qn::format("Frame written to %1").arg(std::filesystem::absolute(kFrameFile).string()));
	else
		qn::error("The frame could not be drawn or written");
	return written;
}

} // namespace

int main(int argc, char **argv) {
	qn::Init(argc > 0 ? argv[0] : "");
	qn::RegisterStbPictureCodec(); // pictures load and save through "STB"
	qn::g_task_system->startup(0);
	CountAppliedPostProcesses();
	qn::g_imgui_clock = &FixedStepUiClock;

	// A few tasks: sums of disjoint ranges on any worker, one on the render thread.
	std::atomic<uint64_t> total{0};
	std::vector<std::future<void>> done;
	for (uint64_t part = 0; part < 8; ++part) {
		done.push_back(qn::run_async(*qn::g_task_system, [part, &total] {
			uint64_t sum = 0;
			for (uint64_t i = part * 1000; i < (part + 1) * 1000; ++i)
				sum += i;
			total += sum;
		}, -1, 0));
	}
	done.push_back(qn::run_async(*qn::g_task_system, [] { qn::log("Hello from the render thread"); }, 0, 0));
	for (auto &f : done)
		f.get();
	qn::log(qn::format("Tasks done: the sum of 0..7999 is %1").arg(static_cast<uint32_t>(total.load())));

	const uint32_t count = qn::LoadPlugins();
	for (const auto &plugin : qn::g_plugin_manager->loaded) {
		qn::log(qn::format("Loaded: %1 %2 (%3)")
				.arg(plugin->description.name)
				.arg(plugin->description.version)
				.arg(plugin->path));
	}
	qn::log(qn::format("%1 plug-in(s) in use; audio file extensions: '%2'")
			.arg(count)
			.arg(qn::g_audio_codecs->GetAudioCodecExtensions()));
	for (const auto &[name, codec] : qn::g_audio_codecs->codecs)
		qn::log(qn::format("Audio codec %1 opens: %2").arg(name).arg(codec->GetFileExtension()));

	// Files without a prefix are those of the working folder, where the host writes; its own
	// files are read, and only read, from its data folder.
	qn::g_file_system->Mount(std::make_shared<qn::StdFileDriver>());
	const std::string data_folder = DataFolder();
	bool drawn = false;
	if (!std::filesystem::is_directory(data_folder))
		qn::error(qn::format("The host's data folder %1 is missing: no frame drawn").arg(data_folder));
	else if (qn::g_file_system->MountPrefix(std::make_shared<qn::StdFileDriver>(data_folder, true), kDataPrefix))
		drawn = DrawFrames();

	qn::Uninit();
	delete qn::g_render_system;
	return drawn ? 0 : 1;
}
