// Shader loading through the renderer's shader cache. The shader language builds its parse and
// compile steps on these.

#include "engine/renderer/renderer.h"

#include "engine/renderer/gpu_shader.h"
#include "engine/shader/shader.h"
#include "engine/shader/shader_include.h"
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
	// Every call that touches the GPU runs on the render thread, freeing the old program
	// included; this step may run on any worker. The shader is pending from here on, and the
	// render thread frees the old program before it settles the outcome, in one task.
	shader->SetNotReady();
	std::shared_ptr<Renderer> self = shared_from_this();
	if (!shader_compiler) {
		run_detached([self, shader] { self->FreeShader(*shader); }, 0, -1);
		return;
	}
	for (auto &variant : program->variants)
		for (auto &stage : variant->stages) {
			ExpandIncludeCalls(stage.global);
			ExpandIncludeCalls(stage.source);
		}
	std::string vertex, pixel;
	const bool converted = ConvertShaderSource(*program, vertex, pixel);
	// The compile runs after waiting render-thread work of priority 0 and above.
	run_detached(
		[self, shader, program, converted, vertex = std::move(vertex), pixel = std::move(pixel)] {
			self->FreeShader(*shader);
			if (converted)
				CompileShaderJob(*self, shader, program, vertex, pixel);
			else
				shader->SetFailed();
		},
		0, -1);
}

} // namespace qn
