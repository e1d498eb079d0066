/*
 * Deletes a shader record in any case, but frees its GPU side only through a renderer that still
 * exists and is open.
 */
#include "engine/gpu_shader.h"

#include "engine/renderer.h"
#include "engine/shader_types.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace qn {

GpuShader::GpuShader(std::string name) : GpuResource(std::move(name)) {}

GpuShader::~GpuShader() = default;

void DeleteShaderOnRenderThread(GpuShader *shader, std::weak_ptr<Renderer> renderer) {
	debug(format("DeleteShaderOnRenderThread(%1) (%2)")
			  .arg(shader ? shader->name : std::string())
			  .arg(to_string(static_cast<const void *>(shader)))
			  .str());
	// Locked before is_open is read, so the renderer cannot go away between the test and
	// FreeShader.
	std::shared_ptr<Renderer> owner = renderer.lock();
	if (owner && owner->is_open && shader)
		owner->FreeShader(*shader);
	delete shader;
}

} // namespace qn
