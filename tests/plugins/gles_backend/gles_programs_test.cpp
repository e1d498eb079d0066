// Programs on real GL: compile and link failures with their log lines, the bound program around
// a compile, and the engine's built-in uniforms read back from GL after each upload.

#include "engine/render/render_system.h"
#include "foundation/frustum.h"
#include "plugins/gles_backend/engine_values.h"
#include "tests/plugins/gles_backend/gl_test_support.h"

#include <EGL/egl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using qn_test::CallsStartingWith;
using qn_test::TakeGlCalls;

// Takes the matrix row by row as one writes it on paper, three rows of four, with the translation
// in the last column. The value at row r, column col is v[r * 4 + col], so `d` lands in m[0][3].
qn::Matrix4 Rows(float a, float b, float c, float d, float e, float f, float g, float h, float i, float j, float k,
	float l) {
	qn::Matrix4 m;
	const float v[12] = {a, b, c, d, e, f, g, h, i, j, k, l};
	for (int r = 0; r < 3; ++r)
		for (int col = 0; col < 4; ++col)
			m.m[r][col] = v[r * 4 + col];
	return m;
}

qn::Matrix4 Translation(float x, float y, float z) { return Rows(1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z); }

// Writes only the diagonal and relies on a new Matrix44 having zeros everywhere else.
qn::Matrix44 Diagonal(float x, float y, float z, float w) {
	qn::Matrix44 m;
	m.m[0][0] = x;
	m.m[1][1] = y;
	m.m[2][2] = z;
	m.m[3][3] = w;
	return m;
}

// Fixture that builds programs with the real compiler, sends values through the back-end and then
// asks GL what the uniforms hold, so the tests see what arrived and not what the back-end believes
// it sent.
class GlesPrograms : public qn_test::GlBackendTest {
protected:
	void SetUp() override {
		GlBackendTest::SetUp();
		// Looked up after the base set-up. Read below calls through this pointer without testing
		// it for null.
		get_uniform = reinterpret_cast<PFNGLGETUNIFORMFVPROC>(eglGetProcAddress("glGetUniformfv"));
	}

	// An unchecked downcast, right only for shaders made by this back-end.
	const qn::EglShader &Egl(const std::shared_ptr<qn::GpuShader> &shader) {
		return static_cast<const qn::EglShader &>(*shader);
	}

	// `count` floats of the uniform `name` of the program.
	std::vector<float> Read(const std::shared_ptr<qn::GpuShader> &shader, const std::string &name, size_t count) {
		// Always sixteen floats, because GL writes the whole uniform and knows nothing of `count`:
		// asking for fewer must not make the buffer smaller than a 4x4 matrix. The value -999
		// marks what GL did not write.
		std::vector<float> values(16, -999.f);
		const GLint location = backend->gl.GetUniformLocation(Egl(shader).program, name.c_str());
		// GL reports -1 for a name the linked program does not use. That is why the test programs
		// below add up each uniform they mean to read, even where the sum has no meaning.
		EXPECT_NE(location, -1) << name;
		if (location != -1)
			get_uniform(Egl(shader).program, location, values.data());
		values.resize(count);
		return values;
	}

	// Converts an engine matrix into the layout GL stores, column after column. A Matrix3 gives 9
	// floats; others give 16, a Matrix4 of three rows gaining the last row 0, 0, 0, 1.
	template <typename M> std::vector<float> Gl(const M &m) {
		std::vector<float> values(std::is_same_v<M, qn::Matrix3> ? 9 : 16);
		qn::ToGlMatrix(m, values.data());
		return values;
	}

	// A wrong length ends the helper before the loop can read past `want`; the failure is
	// recorded, but the calling test goes on.
	static void ExpectNear(const std::vector<float> &got, const std::vector<float> &want, const char *what) {
		ASSERT_EQ(got.size(), want.size()) << what;
		for (size_t i = 0; i < got.size(); ++i)
			EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " float " << i;
	}

	PFNGLGETUNIFORMFVPROC get_uniform = nullptr;
};

const char *const kValidPixel = "#version 330 core\nout vec4 color;\nvoid main() { color = vec4(1.0); }\n";

TEST_F(GlesPrograms, StageThatDoesNotCompileLogsTheDriverLogAndAListingFromZero) {
	std::shared_ptr<qn::GpuShader> shader = backend->NewShader("broken");
	qn_test::ShaderEnvironment::TakeLog();
	// `oops` is declared nowhere, so the vertex stage is sure to fail.
	const std::string vertex = "#version 330 core\nvoid main() { gl_Position = oops; }\n";
	TakeGlCalls();
	EXPECT_FALSE(backend->shader_compiler->Compile(*backend, shader, nullptr, vertex, kValidPixel));
	EXPECT_EQ(Egl(shader).program, 0u);
	// The stages are compiled before a program object is made, so a failed stage leaves none to
	// clean up.
	EXPECT_TRUE(CallsStartingWith(TakeGlCalls(), "CreateProgram").empty());
	const std::vector<std::string> log = qn_test::ShaderEnvironment::TakeLog();
	const std::string prefix = "error: GLSL shader 'broken' compilation error: ";
	ASSERT_FALSE(log.empty());
	// Only the start of the line is compared, since the text after it comes from the driver and
	// differs between drivers.
	EXPECT_EQ(log[0].compare(0, prefix.size(), prefix), 0) << log[0];
	EXPECT_GT(log[0].size(), prefix.size()) << "the driver's log follows";
	const std::vector<std::string> listing = {"debug: 0| #version 330 core",
		"debug: 1| void main() { gl_Position = oops; }"};
	// All lines after the first must be the listing, exactly: the source numbered from 0, with no
	// extra entry for the newline at its end.
	EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()), listing);
}

TEST_F(GlesPrograms, ProgramThatDoesNotLinkLogsTheLinkLog) {
	std::shared_ptr<qn::GpuShader> shader = backend->NewShader("unlinked");
	qn_test::ShaderEnvironment::TakeLog();
	// Each stage compiles, but the vertex stage has no main.
	const std::string vertex = "#version 330 core\nfloat unused() { return 1.0; }\n";
	const std::string pixel = kValidPixel;
	TakeGlCalls();
	EXPECT_FALSE(backend->shader_compiler->Compile(*backend, shader, nullptr, vertex, pixel));
	EXPECT_EQ(Egl(shader).program, 0u);
	const auto calls = TakeGlCalls();
	// One program made and one deleted: the object whose link failed does not stay behind in GL.
	EXPECT_EQ(CallsStartingWith(calls, "CreateProgram").size(), 1u);
	EXPECT_EQ(CallsStartingWith(calls, "DeleteProgram").size(), 1u);
	const std::vector<std::string> log = qn_test::ShaderEnvironment::TakeLog();
	// Searched for in the whole log and not at a fixed place, because the driver's link messages
	// may stand around it.
	EXPECT_TRUE(std::find(log.begin(), log.end(), "error: GLSL shader 'unlinked' link error") != log.end())
		<< (log.empty() ? "" : log[0]);
}

TEST_F(GlesPrograms, CompileDuringAFrameLeavesTheFramesProgramBound) {
	std::shared_ptr<qn::GpuShader> frame = DefaultProgram();
	ASSERT_TRUE(backend->SetShader(frame));
	std::shared_ptr<qn::GpuShader> other = BuildProgram("other", R"(
variant {
	vertex { source %{ %out.position% = vec4(vPosition, 1.0); %} }
	pixel { source %{ %out.color% = vec4(1.0); %} }
}
)");
	ASSERT_NE(Egl(other).program, 0u);
	// Both sides are asked, the back-end here and GL below. If compiling had changed one without
	// the other, later draws would use the wrong program while the back-end took it for bound.
	EXPECT_EQ(backend->GetShader(), frame);
	GLint current = 0;
	backend->gl.GetIntegerv(GL_CURRENT_PROGRAM, &current);
	EXPECT_EQ(GLuint(current), Egl(frame).program);

	// With no program bound before, the new one stays bound.
	backend->SetShader(nullptr);
	std::shared_ptr<qn::GpuShader> third = BuildProgram("third", R"(
variant {
	vertex { source %{ %out.position% = vec4(vPosition, 1.0); %} }
	pixel { source %{ %out.color% = vec4(0.5); %} }
}
)");
	EXPECT_EQ(backend->GetShader(), third);
}

// Adds up fifteen matrices so that the GLSL linker keeps a location for each one; the position it
// computes is never looked at.
const char *const kTransformationProgram = R"(
variant {
	vertex {
		source %{
			vec4 p = vec4(vPosition, 1.0);
			vec4 s = vModelMatrix * p + vInverseModelMatrix * p + vPreviousModelMatrix * p + vViewMatrix * p +
				vInverseViewMatrix * p + vModelViewMatrix * p + vProjectionMatrix * p + vViewProjectionMatrix * p +
				vModelViewProjectionMatrix * p + vInverseViewProjectionMatrix * p +
				vInverseViewProjectionMatrixAtOrigin * p + vPreviousViewMatrix * p + vInversePreviousViewMatrix * p;
			s.xyz += vNormalMatrix * vPosition + vNormalViewMatrix * vPosition;
			%out.position% = s;
		%}
	}
	pixel { source %{ %out.color% = vec4(1.0); %} }
}
)";

TEST_F(GlesPrograms, TransformationBuiltinsReachTheirUniforms) {
	std::shared_ptr<qn::GpuShader> shader = BuildProgram("transformations", kTransformationProgram);
	ASSERT_TRUE(backend->SetShader(shader));
	// Fifteen indices for the fifteen matrices the program reads. One that was not marked as used
	// would not be expected to be sent.
	for (uint8_t index = 18; index <= 32; ++index)
		EXPECT_TRUE(shader->IsBuiltinUsed(index)) << int(index);

	// A model scaled by 2 and moved to (1, 2, 3); a camera 5 units back; a projection that
	// doubles x and y.
	const qn::Matrix4 model = Rows(2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3);
	// Undoes the model: the scale 2 becomes 0.5, and the move (1, 2, 3) becomes -0.5 x (1, 2, 3) =
	// (-0.5, -1, -1.5).
	const qn::Matrix4 inverse_model = Rows(0.5f, 0, 0, -0.5f, 0, 0.5f, 0, -1, 0, 0, 0.5f, -1.5f);
	const qn::Matrix4 previous_model = Translation(7, 8, 9);
	const qn::Matrix4 view = Translation(0, 0, -5);
	const qn::Matrix4 inverse_view = Translation(0, 0, 5);
	const qn::Matrix4 previous_view = Translation(0, 1, -5);
	const qn::Matrix4 inverse_previous_view = Translation(0, -1, 5);
	const qn::Matrix44 projection = Diagonal(2, 2, 1, 1);
	// Mind the argument order: for the view and the previous view the inverse comes first, for the
	// model it comes second. The moves differ in sign or axis, so a swapped pair shows up in the
	// values below.
	backend->SetShaderTransformationBuiltins(projection, inverse_view, view, &model, &inverse_model,
		inverse_previous_view, previous_view, &previous_model, 1);

	// The expected values are in GL's order, column after column, so the move (1, 2, 3) stands at
	// positions 12 to 14 and not at the end of each row as in Rows.
	ExpectNear(Read(shader, "vModelMatrix", 16), {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}, "model");
	ExpectNear(Read(shader, "vInverseModelMatrix", 16),
		{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, -0.5f, -1, -1.5f, 1}, "inverse model");
	ExpectNear(Read(shader, "vPreviousModelMatrix", 16), Gl(previous_model), "previous model");
	// The identity, although the model is scaled by 2: the scale is taken out and only the
	// rotation is left.
	ExpectNear(Read(shader, "vNormalMatrix", 9), {1, 0, 0, 0, 1, 0, 0, 0, 1}, "normal");
	ExpectNear(Read(shader, "vViewMatrix", 16), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1}, "view");
	ExpectNear(Read(shader, "vInverseViewMatrix", 16), Gl(inverse_view), "inverse view");
	// view x model: scaled by 2 and moved to (1, 2, -2).
	ExpectNear(Read(shader, "vModelViewMatrix", 16), {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, -2, 1}, "model view");
	ExpectNear(Read(shader, "vNormalViewMatrix", 9), {1, 0, 0, 0, 1, 0, 0, 0, 1}, "normal view");
	ExpectNear(Read(shader, "vProjectionMatrix", 16), {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "projection");
	ExpectNear(Read(shader, "vViewProjectionMatrix", 16), {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1},
		"view projection");
	// The model view matrix has scale 2 and move (1, 2, -2). The projection doubles x and y, which
	// gives scales 4, 4, 2 and the move (2, 4, -2).
	ExpectNear(Read(shader, "vModelViewProjectionMatrix", 16), {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 2, 0, 2, 4, -2, 1},
		"model view projection");
	// Inverse of doubling x and y after moving back by 5: x and y are halved and z moves forward
	// by 5.
	ExpectNear(Read(shader, "vInverseViewProjectionMatrix", 16),
		{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1}, "inverse view projection");
	// The same inverse with the camera put at the origin, so the move of 5 is gone.
	ExpectNear(Read(shader, "vInverseViewProjectionMatrixAtOrigin", 16),
		{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "at origin");
	ExpectNear(Read(shader, "vPreviousViewMatrix", 16), Gl(previous_view), "previous view");
	ExpectNear(Read(shader, "vInversePreviousViewMatrix", 16), Gl(inverse_previous_view), "inverse previous view");
}

// The back-end keeps projection x view between calls: a changed projection or view, or a return
// to an earlier pair, is sent as freshly computed products.
TEST_F(GlesPrograms, ViewProjectionProductsFollowEachChangeOfProjectionOrView) {
	std::shared_ptr<qn::GpuShader> shader = BuildProgram("transformations", kTransformationProgram);
	ASSERT_TRUE(backend->SetShader(shader));
	const qn::Matrix4 model = Rows(2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3);
	const qn::Matrix44 near_projection = qn::ComputePerspectiveProjectionMatrix(0.1f, 100.f, 1.f, {1.f, 1.f});
	const qn::Matrix44 doubling = Diagonal(2, 2, 1, 1);
	const qn::Matrix4 back = Translation(0, 0, -5);
	const qn::Matrix4 turned = qn::Matrix4::TransformationMatrix(qn::Vector3(1, -2, -7), qn::Vector3(0.2f, 0.4f, 0),
		qn::Vector3(1, 1, 1));
	// The order of the pairs is the point: first use, a new view alone, a new projection alone,
	// then both changed back to the first pair, then a new projection again. The step holds
	// references, so the matrices above must outlive the array.
	const struct Step {
		const qn::Matrix44 &projection;
		const qn::Matrix4 &view;
	} steps[] = {{doubling, back}, {doubling, turned}, {near_projection, turned}, {doubling, back},
		{near_projection, back}};
	for (const Step &step : steps) {
		const qn::Matrix4 inverse_view = step.view.InverseOrthogonal();
		backend->SetShaderTransformationBuiltins(step.projection, inverse_view, step.view, &model, nullptr,
			inverse_view, step.view, &model, 1);
		// Computed anew in each step, so a product kept from an earlier pair would differ from it.
		const qn::Matrix44 view_projection = step.projection * step.view;
		ExpectNear(Read(shader, "vViewProjectionMatrix", 16), Gl(view_projection), "view projection");
		ExpectNear(Read(shader, "vModelViewProjectionMatrix", 16), Gl(step.projection * (step.view * model)),
			"model view projection");
		ExpectNear(Read(shader, "vInverseViewProjectionMatrix", 16), Gl(view_projection.Inverse()),
			"inverse view projection");
	}
}

// Programs bound before are taken back without counting references: each comes back bound with
// its own GL program, more programs than the back-end keeps push the oldest out, and the kept
// ones are let go when the state cache is invalidated.
TEST_F(GlesPrograms, RecentlyBoundProgramsComeBackBoundAndAreLetGoOnInvalidation) {
	// Weak references show whether a program is still alive without keeping it so.
	std::vector<std::weak_ptr<qn::GpuShader>> alive;
	{
		// This inner scope drops the test's own references at its end; what is alive afterwards is
		// held by the back-end.
		std::vector<std::shared_ptr<qn::GpuShader>> programs;
		// Eleven is more than the bound program and the eight before it, so at least two must have
		// been let go by the count below.
		for (int i = 0; i < 11; ++i)
			programs.push_back(BuildProgram("program" + std::to_string(i), R"(
variant {
	vertex { source %{ %out.position% = vec4(vPosition, 1.0); %} }
	pixel { source %{ %out.color% = vec4(0.25); %} }
}
)"));
		// Three programs switched among (all kept), then all eleven (more than are kept).
		for (size_t count : {size_t(3), programs.size()})
			for (int round = 0; round < 3; ++round)
				for (size_t i = 0; i < count; ++i) {
					ASSERT_TRUE(backend->SetShader(programs[i]));
					// The back-end's answer and GL's are compared in each round, so a program
					// taken back from the kept ones without its GL program being bound is caught
					// on the spot.
					EXPECT_EQ(backend->GetShader(), programs[i]);
					GLint current = 0;
					backend->gl.GetIntegerv(GL_CURRENT_PROGRAM, &current);
					EXPECT_EQ(GLuint(current), Egl(programs[i]).program) << count << " " << i;
				}
		for (const auto &program : programs)
			alive.push_back(program);
	}
	// Counts programs held by the back-end alone, since the vector of shared pointers is gone by
	// now.
	size_t kept = 0;
	for (const auto &program : alive)
		kept += program.expired() ? 0 : 1;
	EXPECT_GE(kept, 1u) << "the bound program at least";
	EXPECT_LE(kept, 9u) << "the bound one and at most eight before it";
	// After this not even the bound program is held, so each weak reference has expired.
	backend->InvalidateStateCache();
	for (const auto &program : alive)
		EXPECT_TRUE(program.expired());
}

// The model set lazily by the state cache: its inverse reaches a program that reads it.
TEST_F(GlesPrograms, ALazilySetModelSendsItsInverseToAProgramThatReadsIt) {
	std::shared_ptr<qn::GpuShader> shader = BuildProgram("transformations", kTransformationProgram);
	ASSERT_TRUE(backend->SetShader(shader));
	qn::RenderSystem rs;
	rs.renderer = backend;
	backend->SetViewMatrix(qn::Matrix4::Identity);
	// Two models in a row, so the second pass would fail if the inverse of the first one were kept
	// and sent again.
	for (const qn::Matrix4 &model : {Rows(2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3), Translation(4, -1, 0.5f)}) {
		backend->SetModelMatrixLazily(model);
		rs.SetShaderEngineValues();
		ExpectNear(Read(shader, "vModelMatrix", 16), Gl(model), "model");
		// The expected inverse comes from the engine's own function, so this checks that it
		// reaches GL, not how it is computed.
		ExpectNear(Read(shader, "vInverseModelMatrix", 16), Gl(model.InverseOrthogonal()), "inverse model");
	}
	// Lets go of the back-end before `rs` is destroyed.
	rs.renderer.reset();
}

TEST_F(GlesPrograms, TransformationsWithoutModelsSendOnlyTheSingleMatrices) {
	std::shared_ptr<qn::GpuShader> shader = BuildProgram("transformations", kTransformationProgram);
	ASSERT_TRUE(backend->SetShader(shader));
	const qn::Matrix4 view = Translation(0, 0, -5);
	TakeGlCalls();
	// A singular projection: its inverse products are sent as the identity.
	backend->SetShaderTransformationBuiltins(Diagonal(0, 0, 0, 0), view, view, nullptr, nullptr, view, view, nullptr,
		0);
	// Eight of the thirteen 4x4 matrices do not depend on a model: the view, the previous view and
	// their inverses, the projection, the view projection and its two inverses.
	EXPECT_EQ(CallsStartingWith(TakeGlCalls(), "UniformMatrix4fv").size(), 8u);
	// GL starts uniforms at zero when a program is linked, so zeros, and not an identity, show
	// that nothing was sent.
	ExpectNear(Read(shader, "vModelMatrix", 16), std::vector<float>(16, 0.f), "model untouched");
	ExpectNear(Read(shader, "vInverseViewProjectionMatrix", 16), Gl(qn::Matrix44::Identity), "identity");
}

TEST_F(GlesPrograms, LightBuiltinsFadeAndSendTheirShadowSlices) {
	// Reads elements 0 and 3 of the shadow matrices, so the array stays in the program up to the
	// last of four slices.
	std::shared_ptr<qn::GpuShader> shader = BuildProgram("light", R"(
variant {
	vertex {
		source %{
			vec4 p = vec4(vPosition, 1.0);
			vec4 s = vLightShadowMatrix[0] * p + vLightShadowMatrix[3] * p + vViewToLightMatrix * p + vLightState +
				vLightPSSMSliceDistance;
			s.xyz += vLightDiffuseColor + vLightSpecularColor + vLightShadowColor + vLightViewPosition +
				vLightViewDirection;
			s.x += vInverseShadowMapSize;
			%out.position% = s;
		%}
	}
	pixel { source %{ %out.color% = vec4(1.0); %} }
}
)");
	ASSERT_TRUE(backend->SetShader(shader));
	auto shadow_map = backend->NewShadowMap(16, 16, "shadow");
	// An identity view, so the light's place in view space is its place in the world.
	const qn::Matrix4 view = Translation(0, 0, 0);
	const qn::Matrix4 light = Translation(0, 0, 9.5f); // 9.5 units from the view, range 10
	const qn::Color white(1, 1, 1, 1), shadow(0.25f, 0.5f, 0.75f, 1);
	qn::Matrix4 slice_views[4];
	qn::Matrix44 slice_projections[4];
	// Each slice has its own move along x, so a matrix sent to the wrong slot is recognised.
	for (int k = 0; k < 4; ++k) {
		slice_views[k] = Translation(float(k), 0, 0);
		slice_projections[k] = Diagonal(2, 2, 1, 1);
	}
	const float distances[4] = {1, 2, 3, 4};
	backend->SetShaderLightBuiltins(light, white, white, 10, 0, 0, 0, nullptr, view, shadow_map.get(), 0.5f, 0.0625f,
		shadow, 4, slice_views, slice_projections, distances);

	// The first value is the range of 10 and the last the 0.5 passed right after the shadow map.
	ExpectNear(Read(shader, "vLightState", 4), {10, 1, 1, 0.5f}, "state");
	// At 9.5 units and a range of 10 the light has lost half its strength. At 12 units, further
	// down, it is black.
	ExpectNear(Read(shader, "vLightDiffuseColor", 3), {0.5f, 0.5f, 0.5f}, "diffuse halved");
	ExpectNear(Read(shader, "vLightSpecularColor", 3), {0.5f, 0.5f, 0.5f}, "specular halved");
	// The fade is for the diffuse and specular colours; the shadow colour goes through as given.
	ExpectNear(Read(shader, "vLightShadowColor", 3), {0.25f, 0.5f, 0.75f}, "shadow colour not faded");
	ExpectNear(Read(shader, "vLightViewPosition", 3), {0, 0, 9.5f}, "position");
	// The light is not turned, so its direction is its own z axis.
	ExpectNear(Read(shader, "vLightViewDirection", 3), {0, 0, 1}, "direction");
	ExpectNear(Read(shader, "vInverseShadowMapSize", 1), {0.0625f}, "inverse size");
	ExpectNear(Read(shader, "vLightPSSMSliceDistance", 4), {1, 2, 3, 4}, "slice distances");
	// Slice 3: moved by 3 along x, then x and y doubled.
	ExpectNear(Read(shader, "vLightShadowMatrix[3]", 16), {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 6, 0, 0, 1}, "slice 3");
	// The inverse of the light's place: what lies 9.5 in front of the view is at 0 for the light.
	ExpectNear(Read(shader, "vViewToLightMatrix", 16), Gl(Translation(0, 0, -9.5f)), "view to light");

	// Beyond the reach the colours are black; three slices send no distances; seven are refused.
	const float other[4] = {9, 9, 9, 9};
	backend->SetShaderLightBuiltins(Translation(0, 0, 12), white, white, 10, 0, 0, 0, nullptr, view, shadow_map.get(),
		0.5f, 0.0625f, shadow, 3, slice_views, slice_projections, other);
	ExpectNear(Read(shader, "vLightDiffuseColor", 3), {0, 0, 0}, "black");
	// The call passed distances of 9, so the old 1 to 4 show that with three slices they were not
	// sent.
	ExpectNear(Read(shader, "vLightPSSMSliceDistance", 4), {1, 2, 3, 4}, "distances kept");
	qn_test::ShaderEnvironment::TakeLog();
	qn::Matrix4 many_views[7];
	qn::Matrix44 many_projections[7];
	TakeGlCalls();
	backend->SetShaderLightBuiltins(light, white, white, 0, 0, 0, 0, nullptr, view, shadow_map.get(), 0.5f, 0.0625f,
		shadow, 7, many_views, many_projections, other);
	const auto calls = TakeGlCalls();
	// Only the view-to-light matrix: no shadow matrices for seven slices.
	EXPECT_EQ(CallsStartingWith(calls, "UniformMatrix4fv").size(), 1u);
	const auto log = qn_test::ShaderEnvironment::TakeLog();
	ASSERT_FALSE(log.empty());
	// rfind with position 0 tests whether the line starts with the text, which leaves the rest of
	// the warning free.
	EXPECT_EQ(log[0].rfind("warn: Light with 7 shadow slice(s) refused", 0), 0u) << log[0];
	// Also shows that the refusal concerns the shadow slices alone: the colours of the same call
	// still arrive.
	ExpectNear(Read(shader, "vLightDiffuseColor", 3), {1, 1, 1}, "range 0 never fades");
}

TEST_F(GlesPrograms, SkinningPaletteFollowsTheBoneIndices) {
	// The palette is indexed by a vertex attribute, not by constants, so the linker cannot cut the
	// arrays down to a few elements.
	std::shared_ptr<qn::GpuShader> shader = BuildProgram("skin", R"(
variant {
	vertex {
		source %{
			vec4 p = vec4(vPosition, 1.0);
			%out.position% = vBoneMatrix[int(vBoneIndex.x)] * p + vPreviousBoneMatrix[int(vBoneIndex.y)] * p;
		%}
	}
	pixel { source %{ %out.color% = vec4(1.0); %} }
}
)");
	ASSERT_TRUE(backend->SetShader(shader));
	const qn::Matrix4 bones[3] = {Translation(1, 0, 0), Translation(2, 0, 0), Translation(3, 0, 0)};
	const qn::Matrix4 previous[3] = {Translation(0, 1, 0), Translation(0, 2, 0), Translation(0, 3, 0)};
	// Palette slot i takes bones[indices[i]]. With {2, 0} slot 0 gets the third bone, moved by 3,
	// and slot 1 the first, moved by 1; the previous pose goes through the same indices.
	const uint16_t indices[2] = {2, 0};
	backend->SetShaderSkeletonBuiltins(2, bones, previous, indices);
	ExpectNear(Read(shader, "vBoneMatrix[0]", 16), Gl(Translation(3, 0, 0)), "bone 0");
	ExpectNear(Read(shader, "vBoneMatrix[1]", 16), Gl(Translation(1, 0, 0)), "bone 1");
	ExpectNear(Read(shader, "vPreviousBoneMatrix[0]", 16), Gl(Translation(0, 3, 0)), "previous bone 0");

	// 49 bones do not fit the palette: refused with a warning, nothing sent.
	std::vector<qn::Matrix4> many(49);
	// One index for each of the 49 bones, so the arrays match the count passed in.
	std::vector<uint16_t> many_indices(49, 0);
	qn_test::ShaderEnvironment::TakeLog();
	TakeGlCalls();
	backend->SetShaderSkeletonBuiltins(49, many.data(), many.data(), many_indices.data());
	EXPECT_TRUE(CallsStartingWith(TakeGlCalls(), "UniformMatrix4fv").empty());
	const auto log = qn_test::ShaderEnvironment::TakeLog();
	ASSERT_FALSE(log.empty());
	EXPECT_EQ(log[0].rfind("warn: Skeleton of 49 bone(s) refused", 0), 0u) << log[0];
	// The refused call must leave the earlier palette as it was and not send a part of the new
	// one.
	ExpectNear(Read(shader, "vBoneMatrix[0]", 16), Gl(Translation(3, 0, 0)), "palette kept");
}

TEST_F(GlesPrograms, SystemCameraAndPickingBuiltins) {
	std::shared_ptr<qn::GpuShader> shader = BuildProgram("system", R"(
variant {
	vertex {
		source %{
			vec4 s = vec4(vPosition, 1.0) + vViewport + vInverseViewportSize + vInverseInternalResolution +
				vViewPosition + vViewState + vPickingId;
			s.xyz += vFogState + vFogColor + vAmbientColor + vViewVector;
			s.x += vClock + float(vFxScale + vTechniqueIsForward);
			%out.position% = s;
		%}
	}
	pixel { source %{ %out.color% = vec4(1.0); %} }
}
)");
	ASSERT_TRUE(backend->SetShader(shader));
	// Set before the system values are sent, because vViewport and vInverseViewportSize are taken
	// from the back-end's current viewport and not from an argument.
	backend->SetViewport(qn::Rect{0.f, 0.f, 64.f, 32.f});
	auto depth = MakeTexture("depth", 1, 1, {0, 0, 0, 255});
	backend->SetShaderSystemBuiltins(2.5f, qn::IntVector2{200, 100}, 3, qn::Color(0.1f, 0.2f, 0.3f, 1), true, true,
		qn::Color(0.4f, 0.5f, 0.6f, 1), 10, 30, *depth);
	ExpectNear(Read(shader, "vClock", 1), {2.5f}, "clock");
	ExpectNear(Read(shader, "vViewport", 4), {0, 0, 64, 32}, "viewport");
	// The third value is width over height: 64 / 32 here, and 200 / 100 for the internal
	// resolution below.
	ExpectNear(Read(shader, "vInverseViewportSize", 4), {1 / 64.f, 1 / 32.f, 2, 1}, "viewport size");
	ExpectNear(Read(shader, "vInverseInternalResolution", 4), {1 / 200.f, 1 / 100.f, 2, 1}, "resolution");
	// The last value is 1 / (30 - 10) = 0.05, the inverse of the distance over which the fog
	// builds up.
	ExpectNear(Read(shader, "vFogState", 3), {10, 30, 0.05f}, "fog");
	ExpectNear(Read(shader, "vFogColor", 3), {0.4f, 0.5f, 0.6f}, "fog colour");
	ExpectNear(Read(shader, "vAmbientColor", 3), {0.1f, 0.2f, 0.3f}, "ambient");
	backend->SetShaderSystemBuiltins(2.5f, qn::IntVector2{200, 100}, 3, qn::Color(), true, false, qn::Color(), 10, 30,
		*depth);
	// With fog switched off the distances are still sent, and -1 takes the place of the inverse
	// distance.
	ExpectNear(Read(shader, "vFogState", 3), {10, 30, -1}, "fog off");

	backend->SetShaderCameraBuiltins(Rows(1, 0, 0, 4, 0, 1, 0, 5, 0, 0, 1, 6), 1, 2, 3, 4);
	// The third column of the camera matrix, its z axis; the position in the next check is the
	// fourth column.
	ExpectNear(Read(shader, "vViewVector", 3), {0, 0, 1}, "view vector");
	ExpectNear(Read(shader, "vViewPosition", 4), {4, 5, 6, 1}, "view position");
	ExpectNear(Read(shader, "vViewState", 4), {1, 2, 3, 4}, "view state");

	backend->SetShaderPickingIdBuiltins(0x04030201);
	// The id is split into bytes, lowest first, each divided by 255: 0x04030201 gives 1, 2, 3 and
	// 4 over 255.
	ExpectNear(Read(shader, "vPickingId", 4), {1 / 255.f, 2 / 255.f, 3 / 255.f, 4 / 255.f}, "picking id");
}

// A material sends the values it has; the variables it has no value for get the program's own
// values, which start as the declared defaults.
TEST_F(GlesPrograms, VariablesWithoutAMaterialValueGetTheirDeclaredDefaults) {
	std::shared_ptr<qn::GpuShader> shader = BuildProgram("defaults", R"(
in { float gloss = 0.25; vec3 tint = vec3(0.7, 0.7, 0.7); vec4 extra; }
variant {
	vertex { source %{ %out.position% = vec4(vPosition, 1.0); %} }
	pixel { source %{ %out.color% = vec4(tint * gloss, 1.0) + extra; %} }
}
)");
	ASSERT_TRUE(backend->SetShader(shader));
	// One value for each declared variable, in the order of the declaration, which is how a
	// material's list is matched below.
	ASSERT_EQ(shader->values.size(), 3u);
	// Fills all four floats whatever the type of the variable; a float takes the first of them and
	// a vec3 the first three.
	auto material_value = [](float a, float b, float c, float d) {
		qn::ShaderValue value;
		value.data[0].f = a;
		value.data[1].f = b;
		value.data[2].f = c;
		value.data[3].f = d;
		return value;
	};
	const qn::ShaderValue own_gloss = material_value(0.5f, 0, 0, 0);
	const qn::ShaderValue own_tint = material_value(0.1f, 0.2f, 0.3f, 0);
	const qn::ShaderValue own_extra = material_value(1, 2, 3, 4);
	struct Case {
		const char *what;
		// Keeps two cases apart that an empty list alone could not: no material at all, passed as
		// null, and a material that has no values.
		bool with_material;
		std::vector<qn::ShaderValue> material;
		std::vector<float> gloss, tint, extra;
	};
	// The material's values replace the program's from the front. A list with one value sets gloss
	// to 0.5 and leaves tint at its declared 0.7 and extra, which declares no default, at zero.
	const Case cases[] = {
		{"no material", false, {}, {0.25f}, {0.7f, 0.7f, 0.7f}, {0, 0, 0, 0}},
		{"a material without values", true, {}, {0.25f}, {0.7f, 0.7f, 0.7f}, {0, 0, 0, 0}},
		{"a material with the first value only", true, {own_gloss}, {0.5f}, {0.7f, 0.7f, 0.7f}, {0, 0, 0, 0}},
		{"a material with every value", true, {own_gloss, own_tint, own_extra}, {0.5f}, {0.1f, 0.2f, 0.3f},
			{1, 2, 3, 4}},
	};
	for (const Case &c : cases) {
		// GL's own starting values are zeros: start each case from them.
		const std::vector<qn::ShaderValue> zeros(3);
		backend->SetShaderValues(zeros, nullptr);
		// Makes sure the zeros have arrived; otherwise values left by the previous case could pass
		// for the ones this case should send.
		ExpectNear(Read(shader, "tint", 3), {0, 0, 0}, c.what);
		backend->SetShaderValues(shader->values, c.with_material ? &c.material : nullptr);
		ExpectNear(Read(shader, "gloss", 1), c.gloss, c.what);
		ExpectNear(Read(shader, "tint", 3), c.tint, c.what);
		ExpectNear(Read(shader, "extra", 4), c.extra, c.what);
	}
	// A value list of another length than the program's table still sends nothing.
	backend->SetShaderValues(std::vector<qn::ShaderValue>(2), nullptr);
	// The last case left 0.1, 0.2, 0.3 here. Sending the two zero values would have changed it, as
	// the program has three variables and tint is the second.
	ExpectNear(Read(shader, "tint", 3), {0.1f, 0.2f, 0.3f}, "a list of another length");
}

} // namespace
