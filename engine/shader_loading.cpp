// Shader loading through the renderer's shader cache. The shader language builds its parse and
// compile steps on these.

#include "engine/renderer.h"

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
	ParseShaderJob(shared_from_this(), shader, name, source);
	return shader;
}

void Renderer::CreateShader(const std::shared_ptr<GpuShader> &shader, const std::shared_ptr<Shader> &) {
	FreeShader(*shader);
}

void ParseShaderJob(const std::shared_ptr<Renderer> &, const std::shared_ptr<GpuShader> &, const std::string &,
	const std::string &) {}

} // namespace qn
