// GLSL programs: compile and link, the locations of their variables, and value uploads.

#include "plugins/gles_backend/gles_backend.h"

#include "engine/shader/shader.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/string_utils.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace qn {

namespace {

// The cast is unchecked, so the shader must be an EglShader, as NewShader makes them. A null
// pointer stays null, and callers that may have no bound shader test for it.
EglShader *Program(const std::shared_ptr<GpuShader> &shader) { return static_cast<EglShader *>(shader.get()); }

// Reports whether a stage compiled. On failure it logs the driver's message and then the source
// line by line, numbered from 0. The stage itself is left for the caller to delete.
bool CheckStage(const GlFunctions &gl, GLuint stage, const std::string &name, const std::string &text) {
	GLint status = 0;
	gl.GetShaderiv(stage, GL_COMPILE_STATUS, &status);
	if (status == 1)
		return true;
	// Zero-filled, so the text is an empty string if the driver writes nothing; longer messages
	// are cut to fit.
	char log[1024] = {};
	gl.GetShaderInfoLog(stage, sizeof(log), nullptr, log);
	error(format("GLSL shader '%1' compilation error: %2").arg(name).arg(log).str());
	const std::vector<std::string> lines = split(text, "\n", "");
	for (size_t i = 0; i < lines.size(); ++i)
		debug(format("%1| %2").arg(std::to_string(i)).arg(lines[i]).str());
	return false;
}

// GL reads matrices column after column and the uploads ask for no transposition, so the
// row-indexed storage is reordered here.
void ToColumnMajor(const Matrix3 &m, float *out) {
	for (int column = 0; column < 3; ++column)
		for (int row = 0; row < 3; ++row)
			*out++ = m.m[row][column];
}

// The source supplies three rows; the fourth, 0 0 0 1, is added to make a full 4x4 matrix. The
// last source column lands in out[12] to out[14], followed by the 1.
void ToColumnMajor(const Matrix4 &m, float *out) {
	for (int column = 0; column < 4; ++column) {
		for (int row = 0; row < 3; ++row)
			*out++ = m.m[row][column];
		*out++ = column == 3 ? 1.f : 0.f;
	}
}

void ToColumnMajor(const Matrix44 &m, float *out) {
	for (int column = 0; column < 4; ++column)
		for (int row = 0; row < 4; ++row)
			*out++ = m.m[row][column];
}

// Matrices go through a stack array of this many at a time.
constexpr uint32_t kMatrixBatch = 64;

// Converts and sends matrices in batches, so that any count works without a heap allocation: 150
// matrices go out as 64, 64 and 22, and a count of zero sends nothing. Floats must equal what
// ToColumnMajor writes for M, or the matrices would overlap or leave gaps in the array.
template <typename M, int Floats, typename Send>
void SendMatrices(const M *values, uint32_t count, Send send) {
	float array[kMatrixBatch * Floats];
	while (count > 0) {
		const uint32_t batch = count < kMatrixBatch ? count : kMatrixBatch;
		for (uint32_t i = 0; i < batch; ++i)
			ToColumnMajor(values[i], array + i * Floats);
		send(batch, array);
		values += batch;
		count -= batch;
	}
}

} // namespace

EglShader::EglShader(std::string name) : GpuShader(std::move(name)) {
	// -1 is GL's own mark for a variable the program does not have, so until it is compiled a
	// shader reports no built-in as used.
	for (int8_t &location : attribute_locations)
		location = -1;
	for (int16_t &location : uniform_locations)
		location = -1;
}

bool EglShader::IsBuiltinUsed(uint8_t uniform_index) const {
	return uniform_index < kBuiltinUniformCount && uniform_locations[uniform_index] != -1;
}

// Compiles both stages, links them, then reads the variable locations and loads the declared
// defaults. The first failure logs the reason, deletes the GL objects made so far in this call and
// returns false. The shader must be an EglShader and the GL context must be current on the calling
// thread.
bool EglShaderCompiler::Compile(Renderer &renderer, std::shared_ptr<GpuShader> shader,
	std::shared_ptr<ShaderVariableTable> table, const std::string &vertex, const std::string &pixel) {
	GlesBackend &backend = static_cast<GlesBackend &>(renderer);
	const GlFunctions &gl = backend.gl;
	EglShader &program = *Program(shader);
	const std::string &name = program.GetName();

	const GLuint vertex_stage = gl.CreateShader(GL_VERTEX_SHADER);
	const char *vertex_text = vertex.c_str();
	gl.ShaderSource(vertex_stage, 1, &vertex_text, nullptr);
	gl.CompileShader(vertex_stage);
	if (!CheckStage(gl, vertex_stage, name, vertex)) {
		gl.DeleteShader(vertex_stage);
		return false;
	}
	const GLuint pixel_stage = gl.CreateShader(GL_FRAGMENT_SHADER);
	const char *pixel_text = pixel.c_str();
	gl.ShaderSource(pixel_stage, 1, &pixel_text, nullptr);
	gl.CompileShader(pixel_stage);
	if (!CheckStage(gl, pixel_stage, name, pixel)) {
		gl.DeleteShader(vertex_stage);
		gl.DeleteShader(pixel_stage);
		return false;
	}

	program.program = gl.CreateProgram();
	gl.AttachShader(program.program, vertex_stage);
	gl.AttachShader(program.program, pixel_stage);
	gl.LinkProgram(program.program);
	// The linked program no longer needs its stages. Detaching them first lets the deletes below
	// free them at once, not only when the program goes.
	gl.DetachShader(program.program, vertex_stage);
	gl.DetachShader(program.program, pixel_stage);
	gl.DeleteShader(vertex_stage);
	gl.DeleteShader(pixel_stage);

	GLint linked = 0;
	gl.GetProgramiv(program.program, GL_LINK_STATUS, &linked);
	if (!linked) {
		char log[1024] = {};
		gl.GetProgramInfoLog(program.program, sizeof(log), nullptr, log);
		error(format("GLSL shader '%1' link error").arg(name).str(), log);
		gl.DeleteProgram(program.program);
		// Zero marks the absence of a program, so FreeShader will not delete the name a second
		// time.
		program.program = 0;
		return false;
	}

	// The new program is bound while it is set up. A compile that runs between the draws of a
	// frame hands the frame its own program back afterwards.
	const std::shared_ptr<GpuShader> previous = backend.bound_shader;
	backend.SetShader(shader);
	for (uint8_t id = 0; id < kBuiltinAttributeCount; ++id)
		program.attribute_locations[id] =
			int8_t(gl.GetAttribLocation(program.program, GetBuiltinAttributeName(id).c_str()));
	static_assert(kBuiltinUniformCount <= 64, "one bit per built-in uniform");
	program.used_uniforms = 0;
	for (uint8_t index = 0; index < kBuiltinUniformCount; ++index) {
		program.uniform_locations[index] =
			int16_t(gl.GetUniformLocation(program.program, GetBuiltinUniformName(index).c_str()));
		// Bit i is set exactly when location i is not -1, so a used uniform 5 sets 0x20. This lets
		// the used set be tested without going through the locations.
		if (program.uniform_locations[index] != -1)
			program.used_uniforms |= uint64_t(1) << index;
	}
	backend.ForgetVertexBinding(); // the bound program's attribute locations may have moved

	// Without a table the program simply has no variables of its own. Otherwise the locations and
	// values built here run parallel to table->inputs, and the lookups and uploads below depend on
	// that shared index.
	const size_t count = table ? table->inputs.size() : 0;
	std::vector<int16_t> locations;
	std::vector<ShaderValue> values(count);
	locations.reserve(count);
	for (size_t i = 0; i < count; ++i) {
		const ShaderInput &input = *table->inputs[i];
		locations.push_back(int16_t(gl.GetUniformLocation(program.program, input.name.c_str())));
		LoadShaderValue(values[i], renderer, input.type, input.default_value.get());
	}
	program.variable_locations = std::move(locations);
	program.SetCompiledValues(table, std::move(values));
	// If nothing was bound before, the new program stays bound.
	if (previous && previous != shader)
		backend.SetShader(previous);
	return true;
}

// --- programs ---

std::shared_ptr<GpuShader> GlesBackend::NewShader(const std::string &name) {
	// The deleter holds the backend weakly, so a shader that is still referenced does not keep the
	// backend alive.
	return std::shared_ptr<GpuShader>(new EglShader(name),
		RenderThreadDeleter<GpuShader>(&DeleteShaderOnRenderThread, weak_from_this(), 0));
}

// The functions of every draw start on a cache line of their own: their few instructions are
// fetched in one go.
[[gnu::aligned(64)]] bool GlesBackend::SetShader(const std::shared_ptr<GpuShader> &shader) {
	// Binding the bound program again costs one comparison and no reference count; everything
	// else is out of line.
	const GpuShader *bound = shader.get();
	// bound_program is only compared, never dereferenced. With no program bound it holds the
	// address from NoProgramBound, which a null shader does not match, so null takes the slow path
	// and the code below has a real program.
	if (bound != bound_program) [[unlikely]]
		return SwitchShader(shader);
	const EglShader *program = static_cast<const EglShader *>(bound);
	// Issued even when the shader is unchanged, because Compile may have given the same object a
	// new GL program name.
	gl.UseProgram(program->program);
	return program->GpuResource::IsReady();
}

// The slow path of SetShader: records the new shader, makes it current in GL and returns whether
// it is ready. A null shader unbinds the program and returns false.
bool GlesBackend::SwitchShader(const std::shared_ptr<GpuShader> &shader) {
	if (bound_shader != shader)
		RememberBoundShader(shader);
	const EglShader *program = Program(bound_shader);
	if (!program) {
		gl.UseProgram(0);
		return false;
	}
	gl.UseProgram(program->program);
	return program->GpuResource::IsReady();
}

// Makes a shader the bound one and keeps the one it replaces in a small ring of recent shaders. If
// the wanted shader is in the ring, the two pointers are swapped, which touches no reference
// count: with A bound and B in slot 2, binding B leaves A in slot 2.
void GlesBackend::RememberBoundShader(const std::shared_ptr<GpuShader> &shader) {
	if (bound_shader != shader) {
		// Every slot is looked at: where the program sits is different each time, and a search
		// that stopped there would mispredict its branch on every switch.
		GpuShader *wanted = shader.get();
		// The size stands for not found.
		size_t i = recent_shaders.size();
		for (size_t k = 0; k < recent_shaders.size(); ++k)
			i = recent_shaders[k].get() == wanted ? k : i;
		// The null test is needed because empty slots hold null and would match a null shader.
		if (wanted && i < recent_shaders.size()) {
			std::swap(bound_shader, recent_shaders[i]);
		} else {
			// This overwrites the slot filled longest ago in ring order, and may release the last
			// reference to the shader that was there.
			recent_shaders[next_recent_shader] = std::move(bound_shader);
			next_recent_shader = (next_recent_shader + 1) % recent_shaders.size();
			bound_shader = shader;
		}
	}
	bound_program = shader ? shader.get() : NoProgramBound();
	ForgetVertexBinding(); // the arrays follow the new program's locations
}

// Lets go of shaders that only the ring keeps alive. The bound shader is not touched.
void GlesBackend::ForgetRecentShaders() {
	for (std::shared_ptr<GpuShader> &shader : recent_shaders)
		shader.reset();
	next_recent_shader = 0;
}

const void *GlesBackend::NoProgramBound() {
	static const char none = 0; // an address that no program has
	return &none;
}

void GlesBackend::FreeShader(GpuShader &shader) {
	EglShader &program = static_cast<EglShader &>(shader);
	// Readiness is withdrawn along with the GL program, so binding this shader afterwards returns
	// false. The name is zeroed below, which makes a second call delete nothing.
	shader.SetNotReady();
	if (program.program != 0) {
		gl.DeleteProgram(program.program);
		program.program = 0;
	}
}

// Looks a variable up by name in the bound program, so the result fits that program only. The
// index is the position in the table, and SetShaderTexture uses it to find the sampler settings. A
// declared variable that the linker dropped is still found, but with location -1.
ShaderVariable GlesBackend::GetShaderVariable(const std::string &name) {
	ShaderVariable variable;
	variable.kind = ShaderVariable::ProgramVariable;
	const EglShader *program = Program(bound_shader);
	if (!program || !program->variables)
		return variable;
	const auto &inputs = program->variables->inputs;
	// Both lengths are checked so that a short location list is not read past its end.
	for (size_t i = 0; i < inputs.size() && i < program->variable_locations.size(); ++i)
		if (inputs[i]->name == name) {
			variable.index = int16_t(i);
			variable.location = program->variable_locations[i];
			break;
		}
	return variable;
}

ShaderVariable GlesBackend::GetShaderBuiltin(uint8_t uniform_index) {
	ShaderVariable variable;
	variable.kind = ShaderVariable::Builtin;
	const EglShader *program = Program(bound_shader);
	if (program && uniform_index < kBuiltinUniformCount)
		variable.location = program->uniform_locations[uniform_index];
	return variable;
}

// --- values ---

void GlesBackend::SetShaderInt(const ShaderVariable &v, const int32_t *values, uint32_t count) {
	// This and the setters below write to the program in use, so the variable must come from the
	// bound shader; GL ignores location -1. The count is in array elements, not components: three
	// elements of a four-component type take twelve numbers.
	gl.Uniform1iv(v.location, GLsizei(count), values);
}
void GlesBackend::SetShaderInt2(const ShaderVariable &v, const int32_t *values, uint32_t count) {
	gl.Uniform2iv(v.location, GLsizei(count), values);
}
void GlesBackend::SetShaderInt3(const ShaderVariable &v, const int32_t *values, uint32_t count) {
	gl.Uniform3iv(v.location, GLsizei(count), values);
}
void GlesBackend::SetShaderInt4(const ShaderVariable &v, const int32_t *values, uint32_t count) {
	gl.Uniform4iv(v.location, GLsizei(count), values);
}
void GlesBackend::SetShaderUnsigned(const ShaderVariable &v, const uint32_t *values, uint32_t count) {
	gl.Uniform1uiv(v.location, GLsizei(count), values);
}
void GlesBackend::SetShaderUnsigned2(const ShaderVariable &v, const uint32_t *values, uint32_t count) {
	gl.Uniform2uiv(v.location, GLsizei(count), values);
}
void GlesBackend::SetShaderUnsigned3(const ShaderVariable &v, const uint32_t *values, uint32_t count) {
	gl.Uniform3uiv(v.location, GLsizei(count), values);
}
void GlesBackend::SetShaderUnsigned4(const ShaderVariable &v, const uint32_t *values, uint32_t count) {
	gl.Uniform4uiv(v.location, GLsizei(count), values);
}
void GlesBackend::SetShaderFloat(const ShaderVariable &v, const float *values, uint32_t count) {
	gl.Uniform1fv(v.location, GLsizei(count), values);
}
void GlesBackend::SetShaderFloat2(const ShaderVariable &v, const float *values, uint32_t count) {
	gl.Uniform2fv(v.location, GLsizei(count), values);
}
void GlesBackend::SetShaderFloat3(const ShaderVariable &v, const float *values, uint32_t count) {
	gl.Uniform3fv(v.location, GLsizei(count), values);
}
[[gnu::aligned(64)]] void GlesBackend::SetShaderFloat4(const ShaderVariable &v, const float *values, uint32_t count) {
	gl.Uniform4fv(v.location, GLsizei(count), values);
}

void GlesBackend::SetShaderMatrix3(const ShaderVariable &v, const Matrix3 *values, uint32_t count) {
	GLint location = v.location;
	SendMatrices<Matrix3, 9>(values, count, [&](uint32_t n, const float *array) {
		gl.UniformMatrix3fv(location, GLsizei(n), GL_FALSE, array);
		// Elements of a uniform array have consecutive locations, so the next batch starts n
		// further on: 100 matrices at location 5 go as 64 at 5 and 36 at 69. A location of -1 must
		// stay -1, or the second batch would write to location 63.
		if (location != -1)
			location += GLint(n);
	});
}

void GlesBackend::SetShaderMatrix4(const ShaderVariable &v, const Matrix4 *values, uint32_t count) {
	GLint location = v.location;
	// Sixteen floats per matrix, because ToColumnMajor fills in the fourth row that a mat4 uniform
	// expects.
	SendMatrices<Matrix4, 16>(values, count, [&](uint32_t n, const float *array) {
		gl.UniformMatrix4fv(location, GLsizei(n), GL_FALSE, array);
		if (location != -1)
			location += GLint(n);
	});
}

void GlesBackend::SetShaderMatrix44(const ShaderVariable &v, const Matrix44 *values, uint32_t count) {
	GLint location = v.location;
	SendMatrices<Matrix44, 16>(values, count, [&](uint32_t n, const float *array) {
		gl.UniformMatrix4fv(location, GLsizei(n), GL_FALSE, array);
		if (location != -1)
			location += GLint(n);
	});
}

void GlesBackend::SetShaderTexture(const ShaderVariable &variable, const Texture &texture) {
	// Textures bound through a built-in variable sample clamped and trilinear.
	static const TextureUnitConfig builtin_config = ClampedTextureConfig(TextureFilter::Trilinear);
	const TextureUnitConfig *config = &builtin_config;
	const EglShader *program = Program(bound_shader);
	// A variable of the program itself brings its own sampler settings, found by its index among
	// the program's values.
	if (variable.index >= 0 && program && size_t(variable.index) < program->values.size())
		config = &program->values[size_t(variable.index)].config;
	const EglTexture &t = static_cast<const EglTexture &>(texture);
	// The texture goes to a unit and the sampler uniform receives the number of that unit, not the
	// texture's name. A texture without a target is bound as a 2D one.
	const uint32_t unit = BindTextureUnit(t.target ? t.target : GL_TEXTURE_2D, t.gl_name, t.has_mipmaps, config);
	gl.Uniform1i(variable.location, GLint(unit));
}

void GlesBackend::SetShaderValues(const std::vector<ShaderValue> &values, const std::vector<ShaderValue> *overrides) {
	const EglShader *program = Program(bound_shader);
	if (!program || !program->variables)
		return;
	const size_t n = values.size();
	// Values, inputs and locations are matched by index alone. If their lengths differ nothing is
	// sent, since a value could otherwise reach the wrong variable.
	if (program->variables->inputs.size() != n || program->variable_locations.size() != n)
		return;
	// A material overrides the variables it has values for. One whose values were never built
	// (or built short) leaves the others at the program's own values, which start as the
	// declared defaults: they are sent too, or GL keeps its zeros.
	const size_t overridden = overrides ? std::min(overrides->size(), n) : 0;
	for (size_t i = 0; i < n; ++i) {
		const GLint location = program->variable_locations[i];
		// The linked program does not use this variable; skipping it also avoids binding a texture
		// for nothing.
		if (location == -1)
			continue;
		// With five variables and three overrides, 0 to 2 come from the overrides and 3 and 4 from
		// the values.
		const ShaderValue &v = i < overridden ? (*overrides)[i] : values[i];
		switch (program->variables->inputs[i]->type) {
		case ShaderType::int_: gl.Uniform1iv(location, 1, &v.data[0].i); break;
		case ShaderType::uint32_t_: gl.Uniform1uiv(location, 1, reinterpret_cast<const GLuint *>(&v.data[0].i)); break;
		case ShaderType::float_: gl.Uniform1fv(location, 1, &v.data[0].f); break;
		case ShaderType::vec2: gl.Uniform2fv(location, 1, &v.data[0].f); break;
		case ShaderType::vec3: gl.Uniform3fv(location, 1, &v.data[0].f); break;
		case ShaderType::vec4: gl.Uniform4fv(location, 1, &v.data[0].f); break;
		// Matrix values go out as stored, without ToColumnMajor, so they must already be laid out
		// column by column.
		case ShaderType::mat3: gl.UniformMatrix3fv(location, 1, GL_FALSE, &v.data[0].f); break;
		case ShaderType::mat4: gl.UniformMatrix4fv(location, 1, GL_FALSE, &v.data[0].f); break;
		case ShaderType::tex2D:
		case ShaderType::tex3D:
		case ShaderType::texCube:
		case ShaderType::texShadow:
		case ShaderType::texExternal:
			// Without a texture, neither a unit nor the sampler uniform is touched, and the
			// uniform keeps what it had.
			if (v.texture) {
				const EglTexture &t = static_cast<const EglTexture &>(*v.texture);
				const uint32_t unit =
					BindTextureUnit(t.target ? t.target : GL_TEXTURE_2D, t.gl_name, t.has_mipmaps, &v.config);
				gl.Uniform1i(location, GLint(unit));
			}
			break;
		default: break;
		}
	}
}

} // namespace qn
