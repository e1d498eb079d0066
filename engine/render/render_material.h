#pragma once

#include "engine/renderer/gpu_buffer.h"
#include "engine/renderer/gpu_resource.h"
#include "engine/shader/shader_types.h"

#include <memory>
#include <vector>

namespace qn {

class SurfaceShader;

// A material ready to draw: its surface shader and one value per variable of that shader, in
// the shader's table order. The primitive drawing reads these two; making them from a material
// asset belongs to the material loader.
class RenderMaterial : public GpuResource {
public:
	explicit RenderMaterial(std::string name = {}) : GpuResource(std::move(name)) {}

	std::shared_ptr<SurfaceShader> surface_shader;
	std::vector<ShaderValue> values;
	const uint32_t id = NewGpuObjectId(); // names the material in the draw sort records
};

} // namespace qn
