/*
 * Pairs a shader's variable table with its default values under one mutex, so that a lookup by
 * name sees one whole compile, and destroys shaders whose renderer may already be gone.
 */
#include "engine/renderer/gpu_shader.h"

#include "engine/renderer/renderer.h"
#include "engine/shader/shader.h"
#include "engine/shader/shader_types.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace qn {

GpuShader::GpuShader(std::string name) : GpuResource(std::move(name)) {}

// Defined here because the header only forward-declares ShaderValue, and destroying the vector
// needs the complete type.
GpuShader::~GpuShader() = default;

ShaderValue *GpuShader::FindValue(const std::string &name) {
	std::lock_guard<std::mutex> lock(values_mutex);
	if (!variables)
		return nullptr;
	const auto &inputs = variables->inputs;
	// Stopping at the shorter list makes a table entry without a value count as not found.
	for (size_t i = 0; i < inputs.size() && i < values.size(); ++i)
		if (inputs[i] && inputs[i]->name == name)
			return &values[i];
	return nullptr;
}

void GpuShader::SetCompiledValues(std::shared_ptr<ShaderVariableTable> table, std::vector<ShaderValue> compiled) {
	std::lock_guard<std::mutex> lock(values_mutex);
	variables = std::move(table);
	values = std::move(compiled);
	named_variables.clear();
}

void DeleteShaderOnRenderThread(GpuShader *shader, std::weak_ptr<Renderer> renderer) {
	debug(format("DeleteShaderOnRenderThread(%1) (%2)")
			  .arg(shader ? shader->name : std::string())
			  .arg(to_string(static_cast<const void *>(shader)))
			  .str());
	std::shared_ptr<Renderer> owner = renderer.lock();
	if (owner && owner->is_open && shader)
		owner->FreeShader(*shader);
	delete shader;
}

} // namespace qn
