#pragma once

// Values written into every compiled program of a surface shader at once (both variants, all
// passes), for variables that a material does not carry: the setter finds the program's
// variable by name and overwrites its stored value; programs without it are left alone.

#include "foundation/matrix3.h"
#include "foundation/matrix4.h"
#include "foundation/matrix44.h"
#include "foundation/vector2.h"
#include "foundation/vector3.h"
#include "foundation/vector4.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace qn {

class SurfaceShader;
class Texture;

void SetSurfaceShaderValue(SurfaceShader &surface, const std::string &name, int32_t value);
void SetSurfaceShaderValue(SurfaceShader &surface, const std::string &name, const std::array<int32_t, 2> &value);
void SetSurfaceShaderValue(SurfaceShader &surface, const std::string &name, const std::array<int32_t, 3> &value);
void SetSurfaceShaderValue(SurfaceShader &surface, const std::string &name, const std::array<int32_t, 4> &value);
void SetSurfaceShaderValue(SurfaceShader &surface, const std::string &name, uint32_t value);
void SetSurfaceShaderValue(SurfaceShader &surface, const std::string &name, const std::array<uint32_t, 2> &value);
void SetSurfaceShaderValue(SurfaceShader &surface, const std::string &name, const std::array<uint32_t, 3> &value);
void SetSurfaceShaderValue(SurfaceShader &surface, const std::string &name, const std::array<uint32_t, 4> &value);
void SetSurfaceShaderValue(SurfaceShader &surface, const std::string &name, float value);
void SetSurfaceShaderValue(SurfaceShader &surface, const std::string &name, const Vector2 &value);
void SetSurfaceShaderValue(SurfaceShader &surface, const std::string &name, const Vector3 &value);
void SetSurfaceShaderValue(SurfaceShader &surface, const std::string &name, const Vector4 &value);
void SetSurfaceShaderValue(SurfaceShader &surface, const std::string &name, const Matrix3 &value);
void SetSurfaceShaderValue(SurfaceShader &surface, const std::string &name, const Matrix4 &value);
void SetSurfaceShaderValue(SurfaceShader &surface, const std::string &name, const Matrix44 &value);
void SetSurfaceShaderValue(SurfaceShader &surface, const std::string &name, const std::shared_ptr<Texture> &value);

} // namespace qn
