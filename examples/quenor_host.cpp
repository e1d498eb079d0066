// The example host: starts the engine core, runs a few tasks on the task workers, loads the
// plug-ins found beside the program (and in QUENOR_PLUGINS_PATH), lists them and the audio files
// their codecs open, then opens the "OpenGL" renderer (on a window when an X display is present,
// headless otherwise), draws one frame (a textured quad from a PNG it writes, a gradient drawn on
// a picture, a few lines of text in the default raster font), captures it, writes quenor_frame.png
// and shuts down. Ends with status 1 when it drew no frame.
#include "codecs/stb_picture_codec.h"
#include "engine/renderer/gpu_shader.h"
#include "engine/render/raster_font.h"
#include "engine/render/render_system.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/renderer_registry.h"
#include "engine/renderer/texture.h"
#include "engine/render/textured_quad_batcher.h"
#include "files/file_system.h"
#include "files/std_file_driver.h"
#include "picture/picture.h"
#include "picture/picture_codec.h"
#include "picture/picture_renderer.h"
#include "platform/window/window_system.h"
#include "foundation/format.h"
#include "foundation/future_call_task.h"
#include "foundation/log.h"
#include "foundation/task_system.h"
#include "platform/audio/audio_codec.h"
#include "core/engine.h"
#include "core/plugin_manager.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr uint16_t kFrameSize = 256;

// A checker board of 8 x 8 squares, written as a PNG and read back: the quad's texture.
bool MakeCheckerPng(const std::string &path, qn::Picture &loaded) {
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
	return qn::SavePicture(checker, path, "STB") && qn::LoadPicture(loaded, path);
}

// A horizontal gradient in one-pixel bands and a ring on top, drawn with the picture renderer.
qn::Picture MakeGradient() {
	qn::Picture gradient(128, 128, qn::PictureFormat::RGBA32);
	qn::IPictureRenderer &r = gradient.GetRenderer();
	r.Clear(qn::Color(0.f, 0.f, 0.f, 1.f));
	r.pen_mode = 0;
	for (int x = 0; x < 128; ++x) {
		const float t = float(x) / 127.f;
		r.SetFillColor(qn::Color(t, 0.2f, 1.f - t, 1.f));
		r.MoveTo(float(x), 0.f);
		r.LineTo(float(x + 1), 0.f);
		r.LineTo(float(x + 1), 128.f);
		r.LineTo(float(x), 128.f);
		r.ClosePolygon();
		r.DrawPath();
	}
	r.fill_mode = 0;
	r.pen_mode = 1;
	r.pen_width = 6.f;
	r.SetPenColor(qn::Color(1.f, 1.f, 1.f, 1.f));
	r.AddEllipse(64.f, 64.f, 40.f, 40.f);
	r.DrawPath();
	return gradient;
}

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

// Opens the "OpenGL" renderer, draws one frame into an offscreen surface and writes it; false
// when no frame was written.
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
		// The program the text is drawn with starts compiling now (the batcher finds it cached).
		renderer->LoadShader(qn::TexturedQuadShaderPath, true);
		return true;
	});
	if (!opened) {
		qn::error("The \"OpenGL\" renderer did not open: no frame drawn");
		if (window.handle)
			qn::DestroyWindow(window);
		return false;
	}
	// The default 2D program and the text's program compile on the render thread while this
	// thread waits.
	const std::shared_ptr<qn::GpuShader> program = renderer->default_2d_shader;
	const std::shared_ptr<qn::GpuShader> text_program = renderer->FindCachedShader(qn::TexturedQuadShaderPath);
	for (int i = 0; i < 1000 && ((program && !program->IsDone()) || (text_program && !text_program->IsDone())); ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));

	const bool written = OnRenderThread([&] {
		bool ok = program && program->IsReady() && text_program && text_program->IsReady();
		qn::Picture checker;
		ok = ok && MakeCheckerPng("quenor_host_checker.png", checker);
		const qn::Picture gradient = MakeGradient();
		qn::Picture frame;
		if (ok) {
			auto quad = renderer->NewTextureFromPicture("checker", checker, qn::TextureIsShaderResource, false);
			auto band = renderer->NewTextureFromPicture("gradient", gradient, qn::TextureIsShaderResource, false);
			// The frame is drawn into a texture of its own size, then read back.
			auto color = renderer->NewTextureWithSize("frame", kFrameSize, kFrameSize, qn::TextureRGBA8,
				qn::TextureNoAA, qn::TextureIsRenderTarget | qn::TextureIsShaderResource, false);
			auto target = renderer->NewRenderTarget();
			ok = renderer->CreateRenderTarget(*target);
			renderer->SetRenderTargetColorTexture(*target, color);
			renderer->SetRenderTarget(target);
			ok = ok && renderer->CheckRenderTarget();
			renderer->SetViewport(qn::Rect{0.f, 0.f, float(kFrameSize), float(kFrameSize)});
			renderer->Clear(qn::Color(0.1f, 0.1f, 0.12f, 1.f), 1.f, qn::ClearColor);
			renderer->EnableDepthTest(false);
			renderer->EnableCulling(false);
			renderer->SetShader(program);
			const qn::ShaderVariable texture = renderer->GetShaderVariable("u_tex");
			const auto draw = [&](const qn::Texture &t, float x0, float y0, float x1, float y1) {
				renderer->SetShaderTexture(texture, t);
				renderer->DrawQuad(qn::Vector3(x0, y0, 0.f), qn::Vector3(x1, y0, 0.f), qn::Vector3(x1, y1, 0.f),
					qn::Vector3(x0, y1, 0.f), qn::Vector2(0.f, 1.f), qn::Vector2(1.f, 1.f), qn::Vector2(1.f, 0.f),
					qn::Vector2(0.f, 0.f));
			};
			draw(*quad, -0.9f, -0.4f, -0.1f, 0.4f);
			draw(*band, 0.1f, -0.4f, 0.9f, 0.4f);
			qn::RenderSystem text;
			text.renderer = renderer;
			ok = ok && WriteText(text, "Quenor example host\nOpenGL renderer, one frame", 12.f, 226.f,
				qn::Color(1.f, 0.85f, 0.3f, 1.f));
			ok = ok && WriteText(text, "A quad textured from a PNG,\na gradient drawn on a picture,\n"
				"text in the default raster font.", 12.f, 50.f, qn::Color(0.9f, 0.9f, 0.95f, 1.f));
			renderer->UnsetRenderTarget();
			ok = ok && renderer->CaptureTexture(*color, frame);
			frame.Flip(false, true); // textures read bottom row first
			ok = ok && qn::SavePicture(frame, "quenor_frame.png", "STB");
			if (ok && surface.window) {
				// The frame on the window: its texture over the whole client area.
				renderer->SetViewport(qn::Rect{0.f, 0.f, float(kFrameSize), float(kFrameSize)});
				renderer->Clear(qn::Color(0.f, 0.f, 0.f, 1.f), 1.f, qn::ClearColor);
				renderer->SetShader(program);
				renderer->SetShaderTexture(texture, *color);
				renderer->DrawQuad(qn::Vector3(-1.f, -1.f, 0.f), qn::Vector3(1.f, -1.f, 0.f), qn::Vector3(1.f, 1.f, 0.f),
					qn::Vector3(-1.f, 1.f, 0.f), qn::Vector2(0.f, 0.f), qn::Vector2(1.f, 0.f), qn::Vector2(1.f, 1.f),
					qn::Vector2(0.f, 1.f));
				renderer->ShowFrame();
				qn::log("Frame shown in a window");
			}
		}
		if (surface.window)
			renderer->DestroyOutputSurface(surface);
		renderer->Close();
		return ok;
	});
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
	return drawn ? 0 : 1;
}
