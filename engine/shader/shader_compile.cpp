// The parse and compile jobs of a shader build, and the compiled form of shader values.

#include "engine/renderer/gpu_shader.h"
#include "engine/renderer/renderer.h"
#include "engine/shader/shader.h"
#include "engine/shader/shader_types.h"
#include "foundation/future_call_task.h"

#include <cstring>

namespace qn {

void ParseShaderJob(const std::shared_ptr<Renderer> &renderer, const std::shared_ptr<GpuShader> &shader,
	const std::string &name, const std::string &source) {
	auto program = std::make_shared<Shader>();
	program->name = name;
	// Going through c_str() ends the source at its first zero byte; nothing behind an embedded
	// zero is parsed.
	if (!ParseShaderSource(*program, std::string(source.c_str()))) {
		shader->SetFailed();
		return;
	}
	std::shared_ptr<Renderer> owner = renderer;
	std::shared_ptr<GpuShader> target = shader;
	// The task holds its own shared pointers, so renderer, shader and program stay alive until
	// CreateShader has run.
	run_detached([owner, target, program] { owner->CreateShader(target, program); }, -2, 0);
}

void CompileShaderJob(Renderer &renderer, const std::shared_ptr<GpuShader> &shader,
	const std::shared_ptr<Shader> &program, const std::string &vertex, const std::string &pixel) {
	GpuShaderCompiler *compiler = renderer.shader_compiler.get();
	// Without a compiler the shader fails and Compile is not called.
	if (compiler && compiler->Compile(renderer, shader, program->variables, vertex, pixel))
		shader->SetReady();
	else
		shader->SetFailed();
}

void LoadShaderValue(ShaderValue &out, Renderer &renderer, ShaderType type, const ShaderSourceValue *value) {
	// Starting from a fresh value drops an earlier texture and zeroes the words, so a null source
	// or a short type leaves nothing stale.
	out = ShaderValue();
	if (!value)
		return;
	switch (type) {
	case ShaderType::mat3: std::memcpy(out.data, value->data, 9 * sizeof(ShaderDataWord)); break;
	case ShaderType::mat4: std::memcpy(out.data, value->data, 16 * sizeof(ShaderDataWord)); break;
	case ShaderType::tex2D:
	case ShaderType::tex3D:
	case ShaderType::texCube:
	case ShaderType::texShadow:
		if (!value->texture_path.empty())
			out.texture = renderer.LoadTexture(value->texture_path, true);
		// The sampling settings are taken over even when the path is empty and the texture stays
		// null.
		out.config = value->config;
		break;
	// Scalars and vectors copy four words whatever their size; a vec2 brings along two words it
	// does not use.
	default: std::memcpy(out.data, value->data, 4 * sizeof(ShaderDataWord)); break;
	}
}

} // namespace qn
