#pragma once

// What the GL back-end tests share: an open back-end on real GL (Mesa llvmpipe), a GL call
// recorder that wraps entries of the back-end's table, programs built from shader-language text
// and golden-image comparison.
//
// Golden images live in tests/data/gles/. To make them again after an intended change of the
// drawing, run the golden tests with QN_UPDATE_GOLDEN=1 (scripts/update_gles_golden does it) and
// look at every PNG before committing it.

#include "engine/shader/shader.h"
#include "tests/support/display_required.h"
#include "picture/picture.h"
#include "plugins/gles_backend/gles_backend.h"
#include "reflection/basic_types.h"
#include "tests/support/shader_environment.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace qn_test {

// --- GL call recorder ---

inline std::vector<std::string> &RecordedGlCalls() {
	static std::vector<std::string> calls;
	return calls;
}

template <typename T> void AppendArgument(std::string &text, T value) {
	text += ' ';
	if constexpr (std::is_pointer_v<T>)
		text += std::to_string(reinterpret_cast<uintptr_t>(value));
	else if constexpr (std::is_floating_point_v<T>) {
		std::ostringstream out;
		out << value;
		text += out.str();
	} else
		text += std::to_string(value);
}

template <auto Member, typename F> struct GlRecorder;

// Wraps one entry: each call is written as "Name arg arg ..." (pointers as numbers), then the
// real entry point runs.
template <auto Member, typename R, typename... A> struct GlRecorder<Member, R(APIENTRY *)(A...)> {
	static inline R(APIENTRY *real)(A...) = nullptr;
	static inline const char *name = nullptr;

	static R APIENTRY Call(A... arguments) {
		std::string text = name;
		(AppendArgument(text, arguments), ...);
		RecordedGlCalls().push_back(text);
		return real(arguments...);
	}
	static void Install(qn::GlFunctions &gl, const char *entry_name) {
		name = entry_name;
		real = gl.*Member;
		gl.*Member = &Call;
	}
};

#define QN_RECORD_GL(gl, entry) \
	qn_test::GlRecorder<&qn::GlFunctions::entry, decltype(qn::GlFunctions::entry)>::Install(gl, #entry)

// Every entry the tests look at.
inline void RecordGlCalls(qn::GlFunctions &gl) {
	QN_RECORD_GL(gl, ActiveTexture);
	QN_RECORD_GL(gl, BindTexture);
	QN_RECORD_GL(gl, TexParameteri);
	QN_RECORD_GL(gl, TexParameterf);
	QN_RECORD_GL(gl, Viewport);
	QN_RECORD_GL(gl, Scissor);
	QN_RECORD_GL(gl, DrawElements);
	QN_RECORD_GL(gl, DrawElementsInstanced);
	QN_RECORD_GL(gl, EnableVertexAttribArray);
	QN_RECORD_GL(gl, DisableVertexAttribArray);
	QN_RECORD_GL(gl, VertexAttribPointer);
	QN_RECORD_GL(gl, VertexAttribDivisor);
	QN_RECORD_GL(gl, BindFramebuffer);
	QN_RECORD_GL(gl, FramebufferTexture2D);
	QN_RECORD_GL(gl, FramebufferRenderbuffer);
	QN_RECORD_GL(gl, DrawBuffer);
	QN_RECORD_GL(gl, DrawBuffers);
	QN_RECORD_GL(gl, ReadBuffer);
	QN_RECORD_GL(gl, BlitFramebuffer);
	QN_RECORD_GL(gl, BufferSubData);
	QN_RECORD_GL(gl, BufferData);
	QN_RECORD_GL(gl, GenBuffers);
	QN_RECORD_GL(gl, DeleteBuffers);
	QN_RECORD_GL(gl, GenTextures);
	QN_RECORD_GL(gl, DeleteTextures);
	QN_RECORD_GL(gl, GenRenderbuffers);
	QN_RECORD_GL(gl, DeleteRenderbuffers);
	QN_RECORD_GL(gl, RenderbufferStorageMultisample);
	QN_RECORD_GL(gl, GenFramebuffers);
	QN_RECORD_GL(gl, DeleteFramebuffers);
	QN_RECORD_GL(gl, GenVertexArrays);
	QN_RECORD_GL(gl, DeleteVertexArrays);
	QN_RECORD_GL(gl, CreateProgram);
	QN_RECORD_GL(gl, DeleteProgram);
	QN_RECORD_GL(gl, Clear);
	QN_RECORD_GL(gl, ClearColor);
	QN_RECORD_GL(gl, Enable);
	QN_RECORD_GL(gl, Disable);
	QN_RECORD_GL(gl, UseProgram);
	QN_RECORD_GL(gl, Uniform1i);
	QN_RECORD_GL(gl, UniformMatrix4fv);
}

inline std::vector<std::string> TakeGlCalls() {
	std::vector<std::string> calls;
	calls.swap(RecordedGlCalls());
	return calls;
}

// The recorded calls whose text starts with `prefix` (a name, or a name and its first arguments).
inline std::vector<std::string> CallsStartingWith(const std::vector<std::string> &calls, const std::string &prefix) {
	std::vector<std::string> found;
	for (const std::string &call : calls)
		if (call.compare(0, prefix.size(), prefix) == 0 &&
			(call.size() == prefix.size() || call[prefix.size()] == ' '))
			found.push_back(call);
	return found;
}

// Balance of made and deleted GL objects per kind, from the recorded calls of one run.
inline int CountNamed(const std::vector<std::string> &calls, const std::string &entry) {
	return int(CallsStartingWith(calls, entry).size());
}

// --- files ---

inline std::string SourcePath(const std::string &relative) { return std::string(QN_SOURCE_DIR) + "/" + relative; }

inline std::string ReadSourceFile(const std::string &relative) {
	std::ifstream in(SourcePath(relative), std::ios::binary);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

// --- the open back-end ---

// A back-end opened for real, drawing into its own 64 x 64 pixel buffer (no window), its GL
// calls recorded. Skips the test when no OpenGL 3.3 context can be made, unless
// QN_REQUIRE_DISPLAY=1 makes that a failure.
class GlBackendTest : public testing::Test {
protected:
	static constexpr int kSize = 64;

	void SetUp() override {
		qn::RegisterBasicTypes(&env.registry);
		backend = std::make_shared<qn::GlesBackend>(qn::GlesBackend::ApiOpenGL33);
		backend->on_gl_functions_loaded = [](qn::GlFunctions &gl) { RecordGlCalls(gl); };
		if (!backend->Open(false)) {
			backend.reset();
			QN_SKIP_OR_FAIL("the OpenGL back-end does not open");
		}
		backend->SetOutputSurface(backend->NewOffscreenOutputSurface(kSize, kSize));
		backend->SetViewport(qn::Rect{0.f, 0.f, float(kSize), float(kSize)});
		backend->EnableDepthTest(false);
		backend->EnableCulling(false);
		TakeGlCalls();
	}

	void TearDown() override {
		if (backend) {
			default_program.reset();
			backend->Close();
			backend.reset();
		}
		TakeGlCalls();
	}

	// A program compiled from shader-language text, bound and ready.
	std::shared_ptr<qn::GpuShader> BuildProgram(const std::string &name, const std::string &text) {
		auto program = std::make_shared<qn::Shader>();
		program->name = name;
		EXPECT_TRUE(qn::ParseShaderSource(*program, text)) << name;
		std::string vertex, pixel;
		EXPECT_TRUE(backend->ConvertShaderSource(*program, vertex, pixel)) << name;
		std::shared_ptr<qn::GpuShader> shader = backend->NewShader(name);
		const bool compiled = backend->shader_compiler->Compile(*backend, shader, program->variables, vertex, pixel);
		EXPECT_TRUE(compiled) << name << "\n" << vertex << "\n" << pixel;
		if (compiled)
			shader->SetReady();
		return shader;
	}

	// The engine's default 2D program: a texture on a quad given in clip space.
	std::shared_ptr<qn::GpuShader> DefaultProgram() {
		if (!default_program)
			default_program = BuildProgram("@core/shaders/single_texture_2d.isl",
				ReadSourceFile("resources/core/shaders/single_texture_2d.isl"));
		return default_program;
	}

	// A texture of RGBA8 pixels.
	std::shared_ptr<qn::Texture> MakeTexture(const std::string &name, uint32_t width, uint32_t height,
		const std::vector<uint8_t> &rgba, bool mipmap = false) {
		std::shared_ptr<qn::Texture> texture = backend->NewTexture(name);
		EXPECT_TRUE(backend->CreateTexture(*texture, rgba.data(), uint32_t(rgba.size()), width, height,
			qn::TextureRGBA8, qn::TextureNoAA, qn::TextureIsShaderResource, mipmap));
		return texture;
	}

	// Draws the texture with the default program over the clip-space rectangle (x0, y0)-(x1, y1),
	// sampled with `filter`.
	void DrawTexturedQuad(const std::shared_ptr<qn::Texture> &texture, float x0, float y0, float x1, float y1,
		qn::TextureFilter filter = qn::TextureFilter::Nearest) {
		std::shared_ptr<qn::GpuShader> program = DefaultProgram();
		ASSERT_TRUE(backend->SetShader(program));
		const qn::ShaderVariable u_tex = backend->GetShaderVariable("u_tex");
		ASSERT_GE(u_tex.index, 0);
		program->values[size_t(u_tex.index)].config.SetMinFilter(filter);
		program->values[size_t(u_tex.index)].config.SetMagFilter(filter);
		backend->SetShaderTexture(u_tex, *texture);
		backend->DrawQuad(qn::Vector3(x0, y0, 0.f), qn::Vector3(x1, y0, 0.f), qn::Vector3(x1, y1, 0.f),
			qn::Vector3(x0, y1, 0.f), qn::Vector2(0.f, 0.f), qn::Vector2(1.f, 0.f), qn::Vector2(1.f, 1.f),
			qn::Vector2(0.f, 1.f));
	}

	ShaderEnvironment env;
	std::shared_ptr<qn::GlesBackend> backend;
	std::shared_ptr<qn::GpuShader> default_program;
};

// --- golden images ---

struct PictureDifference {
	int max = 0;
	double mean = 0.0;
};

// The largest and the mean difference over `count` channel bytes.
inline PictureDifference ChannelDifference(const uint8_t *a, const uint8_t *b, size_t count) {
	PictureDifference difference;
	double sum = 0.0;
	for (size_t i = 0; i < count; ++i) {
		const int d = std::abs(int(a[i]) - int(b[i]));
		difference.max = std::max(difference.max, d);
		sum += d;
	}
	difference.mean = count ? sum / double(count) : 0.0;
	return difference;
}

// The same for two RGBA32 pictures of one size.
inline PictureDifference ChannelDifference(const qn::Picture &a, const qn::Picture &b) {
	return ChannelDifference(a.GetData(), b.GetData(), size_t(a.GetWidth()) * size_t(a.GetHeight()) * 4);
}

// Compares an RGBA32 picture (top row first) with tests/data/<folder>/<name>.png by channel: the
// largest difference and the mean one over every channel of every pixel. On failure the drawn
// picture is written as "<name>.actual.png" in the working folder (the process's own folder under
// work/ beside the test log).
inline ::testing::AssertionResult MatchesGolden(const qn::Picture &picture, const std::string &name, int max_allowed,
	double mean_allowed, const std::string &folder = "gles") {
	if (picture.GetFormat() != qn::PictureFormat::RGBA32)
		return ::testing::AssertionFailure() << "the picture is not RGBA32";
	const std::string path = SourcePath("tests/data/" + folder + "/" + name + ".png");
	const int width = picture.GetWidth(), height = picture.GetHeight();
	const char *update = std::getenv("QN_UPDATE_GOLDEN");
	if (update && std::string(update) == "1") {
		if (!stbi_write_png(path.c_str(), width, height, 4, picture.GetData(), width * 4))
			return ::testing::AssertionFailure() << "cannot write " << path;
		return ::testing::AssertionSuccess() << "written " << path;
	}
	int golden_width = 0, golden_height = 0, components = 0;
	stbi_uc *golden = stbi_load(path.c_str(), &golden_width, &golden_height, &components, 4);
	auto write_actual = [&] {
		const std::string actual = name + ".actual.png";
		stbi_write_png(actual.c_str(), width, height, 4, picture.GetData(), width * 4);
		return actual;
	};
	if (!golden)
		return ::testing::AssertionFailure() << "no reference " << path << "; drawn picture in " << write_actual();
	PictureDifference difference;
	bool same_size = golden_width == width && golden_height == height;
	if (same_size)
		difference = ChannelDifference(picture.GetData(), golden, size_t(width) * size_t(height) * 4);
	stbi_image_free(golden);
	if (!same_size)
		return ::testing::AssertionFailure() << name << ": size " << width << "x" << height << " against "
		                                     << golden_width << "x" << golden_height << "; drawn picture in "
		                                     << write_actual();
	if (difference.max > max_allowed || difference.mean > mean_allowed)
		return ::testing::AssertionFailure() << name << ": max difference " << difference.max << " (allowed "
		                                     << max_allowed << "), mean " << difference.mean << " (allowed "
		                                     << mean_allowed << "); drawn picture in " << write_actual();
	return ::testing::AssertionSuccess();
}

// Thresholds of the golden tests: llvmpipe draws the same pixels run after run, but rounding may
// move an edge pixel by a step or two between Mesa versions.
constexpr int kGoldenMax = 16;
constexpr double kGoldenMean = 0.5;

} // namespace qn_test
