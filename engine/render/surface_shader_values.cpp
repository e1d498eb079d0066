/*
 * Overwrites a named value in the programs a surface has built. The public overloads differ only
 * in type: numbers, arrays and vectors are copied as raw words, matrices are first laid out column
 * by column, and a texture is assigned as a pointer. All of them end in write_all_programs, which
 * looks the name up in each program. The value reaches only the programs present at the call; none
 * is kept here for programs built later.
 */
#include "engine/render/surface_shader_values.h"

#include "engine/render/surface_shader.h"
#include "engine/renderer/gpu_shader.h"
#include "engine/shader/shader_types.h"

#include <cstring>

namespace qn {

namespace {

// Empty slots and programs that lack the name are skipped, so a name found nowhere changes nothing
// and reports nothing.
template <typename Write> void write_all_programs(SurfaceShader &surface, const std::string &name, Write write) {
	for (const std::shared_ptr<GpuShader> &program : surface.programs)
		if (program)
			if (ShaderValue *value = program->FindValue(name))
				write(*value);
}

// Copies exactly sizeof(T) bytes, so words beyond the given type keep their earlier content: an
// array of two integers replaces 8 bytes. The program's declared type is not checked against T.
template <typename T> void write_words(SurfaceShader &surface, const std::string &name, const T &data) {
	static_assert(sizeof(T) <= sizeof(ShaderValue::data), "a value holds at most sixteen words");
	write_all_programs(surface, name, [&data](ShaderValue &value) { std::memcpy(value.data, &data, sizeof(T)); });
}

// A program's stored matrix is what the renderer sends as it is: column after column, a 3x4
// matrix completed to 4x4. Copying the matrix's own row-major bytes would hand the program its
// transpose.
template <int Rows, int Columns, int Size, typename M>
void write_matrix(SurfaceShader &surface, const std::string &name, const M &matrix) {
	// With Rows 3, Columns 4 and Size 4, the first column becomes m[0][0], m[1][0], m[2][0], 0 and
	// the last m[0][3], m[1][3], m[2][3], 1.
	float words[Size * Size];
	float *out = words;
	for (int column = 0; column < Size; ++column)
		for (int row = 0; row < Size; ++row)
			*out++ = row < Rows && column < Columns ? matrix.m[row][column] : (row == column ? 1.f : 0.f);
	// Passed as an array, so that T is deduced with its full length and all Size * Size floats are
	// copied.
	write_words(surface, name, words);
}

} // namespace

void SetSurfaceShaderValue(SurfaceShader &s, const std::string &n, int32_t v) { write_words(s, n, v); }
void SetSurfaceShaderValue(SurfaceShader &s, const std::string &n, const std::array<int32_t, 2> &v) { write_words(s, n, v); }
void SetSurfaceShaderValue(SurfaceShader &s, const std::string &n, const std::array<int32_t, 3> &v) { write_words(s, n, v); }
void SetSurfaceShaderValue(SurfaceShader &s, const std::string &n, const std::array<int32_t, 4> &v) { write_words(s, n, v); }
void SetSurfaceShaderValue(SurfaceShader &s, const std::string &n, uint32_t v) { write_words(s, n, v); }
void SetSurfaceShaderValue(SurfaceShader &s, const std::string &n, const std::array<uint32_t, 2> &v) { write_words(s, n, v); }
void SetSurfaceShaderValue(SurfaceShader &s, const std::string &n, const std::array<uint32_t, 3> &v) { write_words(s, n, v); }
void SetSurfaceShaderValue(SurfaceShader &s, const std::string &n, const std::array<uint32_t, 4> &v) { write_words(s, n, v); }
void SetSurfaceShaderValue(SurfaceShader &s, const std::string &n, float v) { write_words(s, n, v); }
void SetSurfaceShaderValue(SurfaceShader &s, const std::string &n, const Vector2 &v) { write_words(s, n, v); }
void SetSurfaceShaderValue(SurfaceShader &s, const std::string &n, const Vector3 &v) { write_words(s, n, v); }
void SetSurfaceShaderValue(SurfaceShader &s, const std::string &n, const Vector4 &v) { write_words(s, n, v); }
void SetSurfaceShaderValue(SurfaceShader &s, const std::string &n, const Matrix3 &v) { write_matrix<3, 3, 3>(s, n, v); }
// Matrix4 is read as 3 rows by 4 columns; the fourth row is filled in.
void SetSurfaceShaderValue(SurfaceShader &s, const std::string &n, const Matrix4 &v) { write_matrix<3, 4, 4>(s, n, v); }
void SetSurfaceShaderValue(SurfaceShader &s, const std::string &n, const Matrix44 &v) { write_matrix<4, 4, 4>(s, n, v); }

void SetSurfaceShaderValue(SurfaceShader &s, const std::string &n, const std::shared_ptr<Texture> &v) {
	write_all_programs(s, n, [&v](ShaderValue &value) { value.texture = v; });
}

} // namespace qn
