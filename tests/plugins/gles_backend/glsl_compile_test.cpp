// The GLSL texts of the core programs compile and link under Mesa: GLSL 3.30 in an OpenGL 3.3
// core context, GLSL ES 1.00 in an OpenGL ES 2.0 context, both made on EGL's surfaceless
// platform (no window, no display server).

#include "plugins/gles_backend/glsl_generator.h"
#include "tests/support/display_required.h"

#include "foundation/format.h"
#include "tests/support/shader_environment.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Both dialect tests walk this list, so a program named here is checked as GLSL 3.30 and as GLSL
// ES 1.00.
const char *const kCorePrograms[] = {"single_texture_2d.isl", "single_texture.isl", "single_texture_color.isl",
	"single_color.isl", "simple.isl"};

// Binary mode hands the bytes over unchanged. A file that cannot be opened yields an empty string
// here, so it is the expectations in ParseCore that have to notice it.
std::string ReadCoreProgram(const std::string &name) {
	std::ifstream in(std::string(QN_SOURCE_DIR) + "/resources/core/shaders/" + name, std::ios::binary);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

// The GL entry points the test calls, loaded through eglGetProcAddress.
struct GlCalls {
	PFNGLCREATESHADERPROC CreateShader = nullptr;
	PFNGLSHADERSOURCEPROC ShaderSource = nullptr;
	PFNGLCOMPILESHADERPROC CompileShader = nullptr;
	PFNGLGETSHADERIVPROC GetShaderiv = nullptr;
	PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog = nullptr;
	PFNGLDELETESHADERPROC DeleteShader = nullptr;
	PFNGLCREATEPROGRAMPROC CreateProgram = nullptr;
	PFNGLATTACHSHADERPROC AttachShader = nullptr;
	PFNGLLINKPROGRAMPROC LinkProgram = nullptr;
	PFNGLGETPROGRAMIVPROC GetProgramiv = nullptr;
	PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog = nullptr;
	PFNGLDELETEPROGRAMPROC DeleteProgram = nullptr;

	// Deduces the pointer type from the member passed in, so one cast serves every entry point.
	// The name must match the member, since the compiler cannot check that pairing.
	template <typename F> static bool Load(F &f, const char *name) {
		f = reinterpret_cast<F>(eglGetProcAddress(name));
		return f != nullptr;
	}
	// The chain stops at the first entry point that is missing and leaves the later pointers null,
	// so the members may be called only after this has returned true.
	bool Load() {
		return Load(CreateShader, "glCreateShader") && Load(ShaderSource, "glShaderSource") &&
		       Load(CompileShader, "glCompileShader") && Load(GetShaderiv, "glGetShaderiv") &&
		       Load(GetShaderInfoLog, "glGetShaderInfoLog") && Load(DeleteShader, "glDeleteShader") &&
		       Load(CreateProgram, "glCreateProgram") && Load(AttachShader, "glAttachShader") &&
		       Load(LinkProgram, "glLinkProgram") && Load(GetProgramiv, "glGetProgramiv") &&
		       Load(GetProgramInfoLog, "glGetProgramInfoLog") && Load(DeleteProgram, "glDeleteProgram");
	}
};

// One surfaceless display for the process. It is never terminated: Mesa unloads its driver on
// eglTerminate and leaves allocations of the unloaded driver behind, which the leak checker
// cannot tell apart from ours.
EGLDisplay SurfacelessDisplay() {
	// The lambda runs once, on the first call. A failure is kept just like a success: later
	// contexts then get EGL_NO_DISPLAY without another attempt.
	static const EGLDisplay display = [] {
		// This is an extension function, so it is looked up at run time. An EGL without it ends in
		// EGL_NO_DISPLAY instead of a link error.
		auto get_platform_display =
			reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
		if (!get_platform_display)
			return EGL_NO_DISPLAY;
		EGLDisplay made = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
		if (made == EGL_NO_DISPLAY || !eglInitialize(made, nullptr, nullptr))
			return EGL_NO_DISPLAY;
		return made;
	}();
	return display;
}

// A surfaceless EGL context of one API, current on the calling thread while it lives.
class EglContext {
public:
	// A constructor cannot return the outcome, so it goes into ok, and callers must test that
	// before Build. The member initialisers further down have already run when Open starts, so
	// they do not overwrite what it stores.
	explicit EglContext(bool gles) { ok = Open(gles); }
	bool Open(bool gles) {
		display = SurfacelessDisplay();
		if (display == EGL_NO_DISPLAY)
			return fail("no surfaceless EGL display");
		// The bound API is per-thread state that eglCreateContext reads, so it has to be chosen
		// before the context is made.
		if (!eglBindAPI(gles ? EGL_OPENGL_ES_API : EGL_OPENGL_API))
			return fail("eglBindAPI failed");
		// EGL_SURFACE_TYPE defaults to the window bit, which would rule out configurations without
		// window support. A mask of 0 asks for no kind of surface.
		const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, gles ? EGL_OPENGL_ES2_BIT : EGL_OPENGL_BIT,
			EGL_SURFACE_TYPE, 0, EGL_NONE};
		EGLConfig config = nullptr;
		EGLint count = 0;
		// eglChooseConfig also succeeds when nothing matches and then reports a count of 0, hence
		// the second test.
		if (!eglChooseConfig(display, config_attributes, &config, 1, &count) || count < 1)
			return fail("no EGL configuration");
		const EGLint gl_attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
			EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
		const EGLint es_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
		context = eglCreateContext(display, config, EGL_NO_CONTEXT, gles ? es_attributes : gl_attributes);
		if (context == EGL_NO_CONTEXT)
			return fail("eglCreateContext failed");
		// Compiling and linking need a current context but no framebuffer, so both surfaces are
		// left out.
		if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
			return fail("eglMakeCurrent failed");
		if (!gl.Load())
			return fail("GL entry points are missing");
		return true;
	}
	// Also runs after an Open that stopped halfway, so each handle is tested first. The context is
	// released before it is destroyed, because EGL puts off destroying a context that is still
	// current. The display stays initialised for the next context.
	~EglContext() {
		if (display != EGL_NO_DISPLAY) {
			eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
			if (context != EGL_NO_CONTEXT)
				eglDestroyContext(display, context);
		}
	}

	// Empty when both stages compile and the program links; else the driver's messages.
	std::string Build(const std::string &vertex, const std::string &pixel) {
		std::string errors;
		const GLuint program = gl.CreateProgram();
		GLuint shaders[2] = {gl.CreateShader(GL_VERTEX_SHADER), gl.CreateShader(GL_FRAGMENT_SHADER)};
		const std::string *texts[2] = {&vertex, &pixel};
		// Both stages are compiled even if the first one fails, so one run reports the errors of
		// both.
		for (int i = 0; i < 2; ++i) {
			const char *source = texts[i]->c_str();
			// The null length array tells GL that the text ends at its null character, which
			// c_str() guarantees.
			gl.ShaderSource(shaders[i], 1, &source, nullptr);
			gl.CompileShader(shaders[i]);
			GLint status = 0;
			gl.GetShaderiv(shaders[i], GL_COMPILE_STATUS, &status);
			if (!status) {
				char log[4096] = {};
				gl.GetShaderInfoLog(shaders[i], sizeof(log), nullptr, log);
				// The stage prefix keeps errors non-empty even when the driver gives no message,
				// so a failed compile cannot pass for success. A log longer than the buffer is cut
				// off.
				errors += std::string(i == 0 ? "vertex: " : "pixel: ") + log;
			}
			gl.AttachShader(program, shaders[i]);
		}
		// Linking a program with an uncompiled stage would only add a follow-up error to the real
		// one.
		if (errors.empty()) {
			gl.LinkProgram(program);
			GLint status = 0;
			gl.GetProgramiv(program, GL_LINK_STATUS, &status);
			if (!status) {
				char log[4096] = {};
				gl.GetProgramInfoLog(program, sizeof(log), nullptr, log);
				errors += std::string("link: ") + log;
			}
		}
		// The shaders are still attached, so these calls only mark them. GL frees them once the
		// program is deleted.
		gl.DeleteShader(shaders[0]);
		gl.DeleteShader(shaders[1]);
		gl.DeleteProgram(program);
		return errors;
	}

	bool ok = false;
	std::string problem;

private:
	// Returns false so that Open can record the reason and leave in one statement.
	bool fail(const char *what) {
		problem = what;
		return false;
	}

	EGLDisplay display = EGL_NO_DISPLAY;
	EGLContext context = EGL_NO_CONTEXT;
	GlCalls gl;
};

class GlslCompile : public testing::Test {
protected:
	// The expectations do not stop the test, so the program is returned even when parsing failed.
	// The file name in each message tells which one it was.
	std::shared_ptr<qn::Shader> ParseCore(const char *name) {
		auto program = std::make_shared<qn::Shader>();
		program->name = std::string("@core/shaders/") + name;
		EXPECT_TRUE(qn::ParseShaderSource(*program, ReadCoreProgram(name))) << name;
		EXPECT_EQ(program->variants.size(), 1u) << name;
		return program;
	}

	qn_test::ShaderEnvironment env;
};

TEST_F(GlslCompile, CoreProgramsBuildAsGlsl330Core) {
	EglContext context(false);
	if (!context.ok) {
		QN_SKIP_OR_FAIL(context.problem);
	}
	for (const char *name : kCorePrograms) {
		auto program = ParseCore(name);
		std::string vertex, pixel;
		// A failed conversion ends the test, as there is nothing to compile. A driver error below
		// is only recorded, so the remaining programs are still tried.
		ASSERT_TRUE(qn::ConvertShaderToGLSL(*program, vertex, pixel, qn::GlslLevel330)) << name;
		EXPECT_EQ(context.Build(vertex, pixel), "") << name << "\n" << vertex << "\n" << pixel;
	}
	// Parsing and converting the core programs must not log anything either.
	EXPECT_TRUE(env.TakeLog().empty());
}

TEST_F(GlslCompile, CoreProgramsBuildAsGlslEs100) {
	EglContext context(true);
	if (!context.ok) {
		QN_SKIP_OR_FAIL(context.problem);
	}
	for (const char *name : kCorePrograms) {
		auto program = ParseCore(name);
		std::string vertex, pixel;
		ASSERT_TRUE(qn::ConvertShaderToGLSL(*program, vertex, pixel, qn::GlslLevelES100)) << name;
		// Mesa offers no shadow samplers to GLSL ES; these programs use none.
		ASSERT_EQ(pixel.find("sampler2DShadow"), std::string::npos) << name;
		// The generated ES header requires this extension, and a driver without it rejects the
		// text. The line is cut out of both texts in place, and the expected result of 1 also pins
		// that it occurs once in each.
		for (std::string *text : {&vertex, &pixel})
			ASSERT_EQ(qn::replace_all(*text, "#extension GL_EXT_shadow_samplers : require\n", ""), 1);
		EXPECT_EQ(context.Build(vertex, pixel), "") << name << "\n" << vertex << "\n" << pixel;
	}
}

// The check itself: a text the driver rejects is reported.
TEST_F(GlslCompile, DriverErrorsAreSeen) {
	EglContext context(false);
	if (!context.ok) {
		QN_SKIP_OR_FAIL(context.problem);
	}
	auto program = std::make_shared<qn::Shader>();
	program->name = "broken.isl";
	// The parser and the converter take the source body as plain text, so the unknown identifier
	// passes both and only the driver can object to it.
	ASSERT_TRUE(qn::ParseShaderSource(*program, "variant { pixel { source %{ %out.color% = undeclared; %} } }"));
	std::string vertex, pixel;
	ASSERT_TRUE(qn::ConvertShaderToGLSL(*program, vertex, pixel, qn::GlslLevel330));
	EXPECT_NE(context.Build(vertex, pixel), "");
}

} // namespace
