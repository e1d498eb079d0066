#pragma once

#include "engine/render/render_pass.h"
#include "engine/renderer/gpu_resource.h"
#include "engine/shader/shader.h" // the surface flags

#include <cstdint>
#include <memory>

namespace qn {

class GpuShader;
struct ShaderVariableTable;

// A surface turned into programs: one per render pass, plain and hardware-instanced. This is
// the part the primitive drawing reads; building the programs from a surface source belongs to
// the surface loader.
class SurfaceShader : public GpuResource {
public:
	static constexpr unsigned VariantCount = 2; // 0 plain, 1 instanced

	explicit SurfaceShader(std::string name = {}) : GpuResource(std::move(name)) {}

	// The program of that pass and variant; empty where the pass is not built.
	const std::shared_ptr<GpuShader> &GetProgram(RenderPass::Pass pass, bool instanced) const;

	std::shared_ptr<GpuShader> programs[VariantCount * RenderPass::PassCount]; // variant x 14 + pass
	std::shared_ptr<ShaderVariableTable> variables;
	uint16_t surface_flags = 0; // ShaderSurfaceFlag bits
};

// The list a primitive of that surface goes to: list kind 1 asks for the shadow casters, any
// other kind for the visible lists. RenderPass::SequenceCount means no list.
uint8_t SelectRenderPrimitiveList(const SurfaceShader &surface, int list_kind);

} // namespace qn
