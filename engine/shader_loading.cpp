// Shader loading through the renderer's shader cache. The shader language builds its parse and
// compile steps on these.

#include "engine/renderer.h"

#include "engine/gpu_shader.h"
#include "engine/shader.h"
#include "engine/shader_include.h"
#include "foundation/future_call_task.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "files/file_system.h"

namespace qn {

std::shared_ptr<GpuShader> Renderer::LoadShader(const std::string &path, bool cached) {
	FileSystem *files = g_file_system;
	if (!files || !files->Exists(path))
		return nullptr;
	const std::string text = files->FileToString(path);
	if (text.empty()) {
		error(format("Shader file not found '%1'").arg(path).str());
		return nullptr;
	}
	return NewShaderFromSource(path, text, cached);
}

std::shared_ptr<GpuShader> Renderer::NewShaderFromSource(const std::string &name, const std::string &source,
	bool cached) {
	std::shared_ptr<GpuShader> shader;
	if (cached) {
		bool found = false;
		shader = GetOrCreateCachedShader(name, [this](const std::string &n) { return NewShader(n); }, found);
		if (found)
			return shader;
	} else {
		shader = NewShader(name);
	}
	// The parse runs on the last task worker.
	std::shared_ptr<Renderer> self = shared_from_this();
	run_detached([self, shader, name, source] { ParseShaderJob(self, shader, name, source); }, -2, 0);
	return shader;
}

void Renderer::CreateShader(const std::shared_ptr<GpuShader> &shader, const std::shared_ptr<Shader> &program) {
	debug(format("CreateShader(%1) (%2)").arg(program->name).arg(to_string(static_cast<const void *>(shader.get()))));
	FreeShader(*shader);
	if (!shader_compiler)
		return;
	for (auto &variant : program->variants)
		for (auto &stage : variant->stages) {
			ExpandIncludeCalls(stage.global);
			ExpandIncludeCalls(stage.source);
		}
	std::string vertex, pixel;
	if (!ConvertShaderSource(*program, vertex, pixel)) {
		shader->SetFailed();
		return;
	}
	// The compile runs on the render thread, after waiting work of priority 0 and above.
	std::shared_ptr<Renderer> self = shared_from_this();
	run_detached([self, shader, program, vertex, pixel] { CompileShaderJob(*self, shader, program, vertex, pixel); },
		0, -1);
}

} // namespace qn
