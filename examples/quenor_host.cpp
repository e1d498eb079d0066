// The example host: starts the engine core, runs a few tasks on the task workers, loads the
// plug-ins found beside the program (and in QUENOR_PLUGINS_PATH), lists them and the audio files
// their codecs open, then opens the "OpenGL" renderer (on a window when an X display is present,
// headless otherwise) and draws one frame of a small 3D scene: a box on a ground plane, both
// saved as geometry files with a material naming a checker PNG and loaded back through the render
// system's caches, lit by a spot light with a shadow map over an ambient colour, with a few lines
// of text in the default raster font on top. It captures the frame, writes quenor_frame.png and
// shuts down. Ends with status 1 when it drew no frame.
#include "codecs/stb_picture_codec.h"
#include "engine/assets/asset_files.h"
#include "engine/assets/geometry.h"
#include "engine/assets/material.h"
#include "engine/render/raster_font.h"
#include "engine/render/render_geometry.h"
#include "engine/render/render_material.h"
#include "engine/render/render_system.h"
#include "engine/render/renderable.h"
#include "engine/renderer/gpu_shader.h"
#include "engine/renderer/render_target.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/renderer_registry.h"
#include "engine/renderer/texture.h"
#include "engine/render/textured_quad_batcher.h"
#include "files/file_system.h"
#include "files/std_file_driver.h"
#include "foundation/format.h"
#include "foundation/frustum.h"
#include "foundation/future_call_task.h"
#include "foundation/log.h"
#include "foundation/min_max.h"
#include "foundation/task_system.h"
#include "picture/picture.h"
#include "picture/picture_codec.h"
#include "platform/audio/audio_codec.h"
#include "platform/window/window_system.h"
#include "engine/render/scene_access.h"
#include "reflection/json_document.h"
#include "reflection/serialization.h"
#include "reflection/type_registry.h"
#include "scene/components/bloom_post_process.h"
#include "scene/components/camera.h"
#include "scene/components/environment.h"
#include "scene/components/light.h"
#include "scene/components/light_system.h"
#include "scene/components/sharpen_post_process.h"
#include "scene/components/transform.h"
#include "scene/graph/component_registry.h"
#include "scene/graph/node.h"
#include "core/engine.h"
#include "core/plugin_manager.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint16_t kFrameSize = 256;

// The files the host writes into the working folder and reads back.
const char *const kCheckerPng = "quenor_host_checker.png";
const char *const kSurfaceFile = "quenor_host_surface.isl";
const char *const kMaterialFile = "quenor_host_checker.mat";
const char *const kBoxFile = "quenor_host_box.geo";
const char *const kGroundFile = "quenor_host_ground.geo";
const char *const kComponentsFile = "quenor_scene_components.json";

// Frames drawn at most while the post-processes still load their shaders.
constexpr int kMostFrames = 300;

// Lit like the engine's default surface, its diffuse colour taken from a texture.
const char *const kTexturedSurface = R"(// The example host's surface: a texture's colour, matte, lit.
in { tex2D diffuse_map; }
variant {
	vertex {
		out { vec2 v_uv; }
		source %{
			v_uv = vUV0;
		%}
	}
	pixel {
		in { vec2 v_uv; }
		source %{
			%diffuse% = texture2D(diffuse_map, v_uv).rgb;
			%specular% = vec3(0.1, 0.1, 0.1);
		%}
	}
}
)";

// A checker board of 8 x 8 squares, written as a PNG: the material's texture.
bool SaveCheckerPng(const std::string &path) {
	qn::Picture checker(64, 64, qn::PictureFormat::RGBA32);
	for (uint16_t y = 0; y < 64; ++y)
		for (uint16_t x = 0; x < 64; ++x) {
			uint8_t *p = checker.GetData() + (size_t(y) * 64 + x) * 4;
			const bool dark = ((x / 8) + (y / 8)) % 2 == 0;
			p[0] = dark ? 40 : 240;
			p[1] = dark ? 60 : 200;
			p[2] = dark ? 160 : 40;
			p[3] = 255;
		}
	return qn::SavePicture(checker, path, "STB");
}

// One quad of a geometry: four corners listed clockwise as seen from its front (the engine's
// front faces), one normal, `uv_scale` of the texture across it.
struct Quad {
	uint32_t corners[4];
	qn::Vector3 normal;
};

qn::Geometry MakeGeometry(const std::string &name, const std::vector<qn::Vector3> &vertices,
	const std::vector<Quad> &quads, float uv_scale) {
	qn::Geometry g;
	g.name = name;
	g.AllocateVertex(uint32_t(vertices.size()));
	for (uint32_t v = 0; v < vertices.size(); ++v)
		g.SetVertex(v, vertices[v]);
	g.AllocatePolygon(uint32_t(quads.size()));
	for (uint32_t p = 0; p < quads.size(); ++p)
		g.SetPolygon(p, 4, 0);
	g.AllocatePolygonBinding();
	for (uint32_t p = 0; p < quads.size(); ++p)
		g.SetPolygonBinding(p, 4, quads[p].corners);
	const uint32_t slots = uint32_t(quads.size() * 4);
	g.AllocateVertexNormal(slots);
	g.AllocateUVChannels(1, slots);
	const qn::Vector2 uvs[4] = {{0.f, 0.f}, {0.f, 1.f}, {1.f, 1.f}, {1.f, 0.f}};
	for (uint32_t s = 0; s < slots; ++s) {
		g.SetVertexNormal(s, quads[s / 4].normal);
		g.uv[0][s] = uvs[s % 4] * uv_scale;
	}
	g.AllocateMaterial(1);
	g.materials[0] = kMaterialFile;
	return g;
}

// A cube of half-size `half` standing on y = 0.
qn::Geometry MakeBox(float half) {
	std::vector<qn::Vector3> corners;
	for (uint32_t v = 0; v < 8; ++v)
		corners.emplace_back(v & 1 ? half : -half, v & 2 ? 2.f * half : 0.f, v & 4 ? half : -half);
	return MakeGeometry(kBoxFile, corners,
		{{{0, 2, 3, 1}, {0, 0, -1}}, {{5, 7, 6, 4}, {0, 0, 1}}, {{4, 6, 2, 0}, {-1, 0, 0}},
			{{1, 3, 7, 5}, {1, 0, 0}}, {{2, 6, 7, 3}, {0, 1, 0}}, {{4, 0, 1, 5}, {0, -1, 0}}},
		0.5f);
}

// A square of half-size `half` in the plane y = 0, facing up.
qn::Geometry MakeGround(float half) {
	return MakeGeometry(kGroundFile,
		{{-half, 0.f, -half}, {half, 0.f, -half}, {half, 0.f, half}, {-half, 0.f, half}},
		{{{0, 3, 2, 1}, {0, 1, 0}}}, 1.f);
}

// The surface, the material naming it and the checker, and both geometries naming the
// material, as files of the working folder.
bool SaveSceneAssets() {
	if (!SaveCheckerPng(kCheckerPng) || !qn::g_file_system->StringToFile(kSurfaceFile, kTexturedSurface))
		return false;
	auto material = std::make_shared<qn::Material>();
	material->name = kMaterialFile;
	material->shader = kSurfaceFile;
	material->AddValue("diffuse_map", qn::ShaderType::tex2D)->texture_path = kCheckerPng;
	return qn::SaveMaterial(material, kMaterialFile, qn::DocumentFormatJSON) &&
		qn::SaveGeometry(std::make_shared<qn::Geometry>(MakeBox(0.75f)), kBoxFile, qn::DocumentFormatJSON) &&
		qn::SaveGeometry(std::make_shared<qn::Geometry>(MakeGround(4.f)), kGroundFile, qn::DocumentFormatJSON);
}

// The host's own renderable: a render geometry placed in the world, culled by its world box.
class PlacedGeometry : public qn::Renderable {
public:
	PlacedGeometry(std::shared_ptr<qn::RenderGeometry> geometry, const qn::Matrix4 &world)
		: geometry(std::move(geometry)), world(world) {}

	qn::MinMax GetWorldMinMax() override { return geometry->bounds * world; }
	int TestFrustum(const qn::FrustumPlanes &planes) override {
		return qn::TestVisibility(planes, GetWorldMinMax()) != qn::Visibility::Outside;
	}
	void GetRenderPrimitives(const qn::FrustumPlanes &, const qn::Matrix4 &, const qn::FrustumPlanes &,
		const qn::Matrix4 &camera_world, qn::RenderPrimitiveLists &lists, int list_kind) override {
		qn::PushRenderGeometryPrimitives(*geometry, world, world, camera_world, 0, lists, list_kind);
	}

private:
	std::shared_ptr<qn::RenderGeometry> geometry;
	qn::Matrix4 world;
};

// Lines of text in the render system's default raster font, drawn over the frame in pixels (y
// up; the first line's baseline starts at x, y and each further line goes below) and blended by
// their alpha. The batcher draws with the renderer's matrices: the 2D ones are set first.
bool WriteText(qn::RenderSystem &render_system, const std::string &text, float x, float y, qn::Color color) {
	qn::Renderer &renderer = *render_system.renderer;
	qn::Matrix4 at = qn::Matrix4::Identity;
	at.SetTranslation(qn::Vector3(x, y, 0.f));
	if (!render_system.default_font->Write(render_system, text, at, color, 1.f, true, false))
		return false;
	renderer.Set2DMatrices();
	renderer.EnableBlending(true);
	renderer.SetBlendFunc(qn::BlendSrcAlpha, qn::BlendOneMinusSrcAlpha);
	render_system.quad_batcher.Flush(render_system);
	renderer.EnableBlending(false);
	return true;
}

// The host's render system: shut-down frees it on the render thread (qn::Uninit), and as the
// renderer's owner it then closes the renderer there too, once every GPU object the frame used,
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

// Waits up to ten seconds for every resource to finish loading; true when all are ready.
bool WaitUntilReady(const std::vector<std::shared_ptr<qn::GpuResource>> &resources) {
	const auto done = [&] {
		for (const auto &resource : resources)
			if (!resource || !resource->IsDone())
				return false;
		return true;
	};
	for (int i = 0; i < 1000 && !done(); ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	for (const auto &resource : resources)
		if (!resource || !resource->IsReady())
			return false;
	return true;
}

// The components the scene is drawn with, as they come from a scene document.
struct SceneComponents {
	std::shared_ptr<qn::Camera> camera;
	std::shared_ptr<qn::Light> light;
	std::shared_ptr<qn::Environment> environment;
	// On the camera's node, applied in this order.
	std::vector<std::shared_ptr<qn::Component>> post_processes;
};

// The scene's camera, spot light, environment and post-processes, set up in code.
SceneComponents MakeSceneComponents() {
	SceneComponents c;
	c.camera = std::make_shared<qn::Camera>();
	c.camera->SetZoomFactor(qn::FovToZoomFactor(1.0471976f));
	c.camera->SetZFar(50.f);
	c.light = std::make_shared<qn::Light>();
	c.light->SetModel(qn::Light::Spot);
	c.light->SetShadow(qn::Light::ShadowMap);
	c.light->SetDiffuseColor(qn::Color(1.f, 0.95f, 0.85f, 1.f));
	c.light->SetRange(14.f);
	c.light->SetConeAngle(0.6f);
	c.environment = std::make_shared<qn::Environment>();
	c.environment->SetBackgroundColor(qn::Color(0.1f, 0.1f, 0.16f, 1.f));
	c.environment->SetAmbientColor(qn::Color(0.22f, 0.22f, 0.26f, 1.f));
	auto bloom = std::make_shared<qn::BloomPostProcess>();
	bloom->SetThreshold(0.6f);
	bloom->SetIntensity(0.8f);
	bloom->SetQuality(2);
	c.post_processes.push_back(bloom);
	auto sharpen = std::make_shared<qn::SharpenPostProcess>();
	sharpen->SetStrength(0.6f);
	c.post_processes.push_back(sharpen);
	return c;
}

// Each component in a scope named after its kind, written through its type's declarations.
bool SaveSceneComponents(const SceneComponents &c, const std::string &path) {
	qn::JSONDocumentWriter writer;
	std::vector<std::shared_ptr<qn::Component>> all = {c.camera, c.light, c.environment};
	all.insert(all.end(), c.post_processes.begin(), c.post_processes.end());
	qn::Type *component_type = qn::g_type_registry->GetType("Component");
	for (const auto &component : all) {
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

// A new component of the kind each scope names, made by the component registry and read
// through its type's declarations; false when a scope names no kind or does not read.
bool LoadSceneComponents(const std::string &path, SceneComponents &c) {
	qn::JSONDocumentReader reader;
	if (!reader.Load(path))
		return false;
	qn::Type *component_type = qn::g_type_registry->GetType("Component");
	for (bool scope = reader.EnterFirstChildScope(); scope; scope = reader.EnterNextSiblingScope()) {
		const std::string kind = reader.GetScopeName();
		std::shared_ptr<qn::Component> component = qn::CreateComponent(kind);
		qn::Type *type = qn::g_type_registry->GetType(kind);
		if (!component || !type || !component_type ||
			!qn::Deserialize(reader, type->DownCast(component.get(), component_type), type))
			return false;
		if (auto camera = std::dynamic_pointer_cast<qn::Camera>(component))
			c.camera = camera;
		else if (auto light = std::dynamic_pointer_cast<qn::Light>(component))
			c.light = light;
		else if (auto environment = std::dynamic_pointer_cast<qn::Environment>(component))
			c.environment = environment;
		else if (component->GetAspect() == "PostProcess")
			c.post_processes.push_back(component);
	}
	return c.camera && c.light && c.environment;
}

// What the frame shows: the two geometries, the light's node and the camera's node.
struct Scene {
	std::vector<std::shared_ptr<qn::Renderable>> renderables;
	std::shared_ptr<qn::LightSystem> light_system = std::make_shared<qn::LightSystem>();
	std::shared_ptr<qn::Node> camera_node = std::make_shared<qn::Node>("camera");
	SceneComponents components;
	qn::Matrix4 camera_world;
};

// A node at `world` carrying a transform and the components.
std::shared_ptr<qn::Node> PlaceNode(std::shared_ptr<qn::Node> node, const qn::Matrix4 &world,
	const std::vector<std::shared_ptr<qn::Component>> &components) {
	auto transform = std::make_shared<qn::Transform>();
	transform->SetWorld(world);
	node->AddComponent(transform);
	for (const auto &component : components)
		node->AddComponent(component);
	return node;
}

// Loads the saved geometries through the render system's caches (their material and its
// texture come with them) and places them, the camera's node and the light's node.
bool BuildScene(qn::RenderSystem &render_system, SceneComponents components, Scene &scene) {
	auto box = render_system.LoadGeometry(kBoxFile);
	auto ground = render_system.LoadGeometry(kGroundFile);
	if (!WaitUntilReady({box, ground, render_system.LoadMaterial(kMaterialFile)})) {
		qn::error("The scene's geometries or their material did not load");
		return false;
	}
	scene.renderables.push_back(std::make_shared<PlacedGeometry>(box, qn::Matrix4::Identity));
	scene.renderables.push_back(std::make_shared<PlacedGeometry>(ground, qn::Matrix4::Identity));

	scene.components = std::move(components);
	scene.camera_world = qn::Matrix4::TranslationMatrix(qn::Vector3(2.2f, 3.f, -4.6f)).LookAt(qn::Vector3(0.f, 0.4f, 0.f));
	std::vector<std::shared_ptr<qn::Component>> camera_components = {scene.components.camera};
	camera_components.insert(camera_components.end(), scene.components.post_processes.begin(),
		scene.components.post_processes.end());
	PlaceNode(scene.camera_node, scene.camera_world, camera_components);
	const qn::Matrix4 light_world =
		qn::Matrix4::TranslationMatrix(qn::Vector3(-2.5f, 4.f, -1.5f)).LookAt(qn::Vector3(0.3f, 0.f, 0.5f));
	scene.light_system->AddLightNode(
		PlaceNode(std::make_shared<qn::Node>("spot light"), light_world, {scene.components.light}));
	return true;
}

// How many post-processes drew in the frames so far: the render system's hook, counted.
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

// The scene drawn lit and forward into the frame's target with the camera's post-processes,
// then the text on top. Answers how many post-processes drew.
size_t DrawScene(qn::RenderSystem &render_system, Scene &scene, const std::shared_ptr<qn::RenderTarget> &target,
	bool &text_written) {
	qn::Renderer &renderer = *render_system.renderer;
	const SceneComponents &c = scene.components;
	render_system.clear_color = c.environment->GetBackgroundColor();
	const qn::Color &ambient = c.environment->GetAmbientColor();
	const float intensity = c.environment->GetAmbientIntensity();
	render_system.ambient_color = qn::Color(ambient.r * intensity, ambient.g * intensity, ambient.b * intensity, 1.f);
	render_system.SetView(scene.camera_world,
		qn::ComputePerspectiveProjectionMatrix(c.camera->GetZNear(), c.camera->GetZFar(), c.camera->GetZoomFactor(),
			qn::Vector2(1.f, 1.f)),
		0);
	// The frame draws into the bound target.
	renderer.SetRenderTarget(target);
	renderer.SetViewport(qn::Rect{0.f, 0.f, float(kFrameSize), float(kFrameSize)});
	const uint32_t applied_before = g_post_processes_applied;
	render_system.BeginDrawFrame();
	render_system.DrawRenderables(scene.renderables, *scene.light_system);
	render_system.ResolveMultisampleTarget();
	render_system.ApplyPostProcesses(scene.camera_node->GetComponents());
	render_system.EndDrawFrame();
	const uint32_t applied = g_post_processes_applied - applied_before;

	renderer.SetViewport(qn::Rect{0.f, 0.f, float(kFrameSize), float(kFrameSize)});
	text_written = WriteText(render_system, "Quenor example host\nOpenGL renderer, one frame", 12.f, 232.f,
					   qn::Color(1.f, 0.85f, 0.3f, 1.f)) &&
		WriteText(render_system, "A box on a checker ground,\na spot light with a shadow map,\nbloom and sharpen.",
			12.f, 48.f, qn::Color(0.9f, 0.9f, 0.95f, 1.f));
	return applied;
}

// Draws the scene into a texture of the frame's size until every post-process has drawn (each
// loads its shaders over the first frames), then reads the last frame back, writes it and shows
// it on the window surface when there is one.
bool DrawAndWriteFrame(qn::RenderSystem &render_system, Scene &scene, qn::Surface &surface) {
	qn::Renderer &r = *render_system.renderer;
	std::shared_ptr<qn::Texture> color;
	std::shared_ptr<qn::RenderTarget> target;
	bool drawn = OnRenderThread([&] {
		color = r.NewTextureWithSize("frame", kFrameSize, kFrameSize, qn::TextureRGBA8, qn::TextureNoAA,
			qn::TextureIsRenderTarget | qn::TextureIsShaderResource, false);
		target = r.NewRenderTarget();
		const bool created = r.CreateRenderTarget(*target);
		r.SetRenderTargetColorTexture(*target, color);
		r.SetRenderTarget(target);
		return created && r.CheckRenderTarget();
	});
	const size_t effects = scene.components.post_processes.size();
	size_t applied = 0;
	for (int frame = 0; drawn && applied < effects && frame < kMostFrames; ++frame) {
		if (frame > 0)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		applied = OnRenderThread([&] { return DrawScene(render_system, scene, target, drawn); });
	}
	if (drawn && applied < effects)
		qn::warn(qn::format("Only %1 of %2 post-processes drew").arg(uint32_t(applied)).arg(uint32_t(effects)));
	return OnRenderThread([&] {
		r.UnsetRenderTarget();
		qn::Picture frame;
		bool written = drawn && r.CaptureTexture(*color, frame);
		frame.Flip(false, true); // textures read bottom row first
		written = written && qn::SavePicture(frame, "quenor_frame.png", "STB");
		if (written && surface.window) {
			// The frame on the window: its texture over the whole client area.
			r.SetViewport(qn::Rect{0.f, 0.f, float(kFrameSize), float(kFrameSize)});
			r.Clear(qn::Color(0.f, 0.f, 0.f, 1.f), 1.f, qn::ClearColor);
			if (render_system.BindImmediateTextureShader(false, *color))
				render_system.DrawQuad(0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 1.f, 1.f);
			r.ShowFrame();
			qn::log("Frame shown in a window");
		}
		if (surface.window)
			r.DestroyOutputSurface(surface);
		return written;
	});
}

// Opens the "OpenGL" renderer, makes the render system on it, draws one frame into an offscreen
// target and writes it; false when no frame was written. The render system stays for
// qn::Uninit, which frees it on the render thread.
bool DrawFrame() {
	if (!qn::g_renderer_factories || !qn::g_renderer_factories->count("OpenGL")) {
		qn::error("No \"OpenGL\" renderer: no frame drawn");
		return false;
	}
	std::shared_ptr<qn::Renderer> renderer = (*qn::g_renderer_factories)["OpenGL"]();
	// With an X display the frame is also shown in a window; without one the renderer draws
	// headless.
	const char *display = std::getenv("DISPLAY");
	qn::Window window;
	if (display && *display && qn::g_window_system)
		window = qn::NewWindow(kFrameSize, kFrameSize, 32, qn::WindowVisibilityWindowed);
	qn::Surface surface;
	const bool opened = OnRenderThread([&] {
		if (!renderer->Open(false))
			return false;
		surface = window.handle ? renderer->NewOutputSurface(window) : qn::Surface();
		if (!surface.window)
			surface = renderer->NewOffscreenOutputSurface(kFrameSize, kFrameSize);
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
	// the render thread.
	qn::RenderSystem *render_system = new HostRenderSystem();
	OnRenderThread([&] {
		render_system->SetInternalResolution(qn::IntVector2(kFrameSize, kFrameSize));
		render_system->Initialize(renderer, true);
		renderer->SetDefaultRenderStates();
	});
	renderer.reset(); // the render system owns it from here

	// The scene's files, written and read back: its components come from their document.
	Scene scene;
	SceneComponents components;
	bool ok = SaveSceneAssets();
	if (!ok)
		qn::error("The scene's files could not be written");
	if (ok && !(SaveSceneComponents(MakeSceneComponents(), kComponentsFile) &&
				  LoadSceneComponents(kComponentsFile, components))) {
		qn::error(qn::format("The scene's components did not go through %1").arg(kComponentsFile));
		ok = false;
	}
	if (ok)
		qn::log(qn::format("Scene components written to %1 and read back")
				.arg(std::filesystem::absolute(kComponentsFile).string()));
	ok = ok && BuildScene(*render_system, std::move(components), scene);
	const bool written = ok && DrawAndWriteFrame(*render_system, scene, surface);
	if (window.handle)
		qn::DestroyWindow(window);
	if (written)
		qn::log(qn::format("Frame written to %1").arg(std::filesystem::absolute("quenor_frame.png").string()));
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

	// Files without a prefix are those of the working folder.
	qn::g_file_system->Mount(std::make_shared<qn::StdFileDriver>());
	const bool drawn = DrawFrame();

	qn::Uninit();
	delete qn::g_render_system;
	return drawn ? 0 : 1;
}
