// Arbitrary text parsed as a surface program, then assembled into every pass and both variants
// with the core pass template, each result through the %include expander and the GLSL generator.

#include "core/core_archive.h"
#include "engine/render/render_pass.h"
#include "engine/render/surface_shader.h"
#include "engine/shader/shader.h"
#include "engine/shader/shader_include.h"
#include "files/file_system.h"
#include "foundation/log.h"
#include "plugins/gles_backend/glsl_generator.h"
#include "reflection/type_registry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// The registry and file system are published through global pointers into this object, which is
// why it lives as a static. MountCoreResources takes no argument, so the pointers are set before
// it is called.
struct Environment {
	Environment() {
		qn::set_log_level(0);
		qn::RegisterShaderTypes(registry);
		qn::g_type_registry = &registry;
		qn::g_file_system = &files;
		qn::MountCoreResources();
	}

	qn::TypeRegistry registry;
	qn::FileSystem files;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static Environment environment;
	// The limit is low because one input is assembled and converted once for every pair of variant
	// and pass.
	if (size > (1u << 14))
		return 0;
	auto surface = std::make_shared<qn::Shader>();
	surface->name = "fuzz.isl";
	qn::ParseShaderSource(*surface, std::string(reinterpret_cast<const char *>(data), size));
	// Only variant 0 is used below, so it must exist and not be null.
	if (surface->variants.empty() || !surface->variants[0])
		return 0;
	// Scales by 1/255: a stored 51 becomes 0.2.
	const float threshold = static_cast<float>(surface->alpha_threshold / 255.0);
	for (uint8_t variant = 0; variant < qn::SurfaceShader::VariantCount; ++variant)
		for (uint8_t pass = 0; pass < qn::RenderPass::PassCount; ++pass) {
			// Assembly and expansion rewrite the stages, so each round starts from a fresh copy
			// and the parsed surface stays as it was.
			qn::Shader program;
			surface->CopyVariant(program, 0);
			// Bit 2 of the kind is set whatever the text declared, so 1 is passed as 5. A
			// combination that cannot be assembled is skipped.
			if (!qn::SurfaceShader::AssembleSource(*program.variants[0], pass, surface->surface_kind | 4,
					surface->surface_flags, threshold, variant == 1))
				continue;
			for (auto &stage : program.variants[0]->stages) {
				qn::ExpandIncludeCalls(stage.global);
				qn::ExpandIncludeCalls(stage.source);
			}
			std::string vertex, pixel;
			qn::ConvertShaderToGLSL(program, vertex, pixel, qn::GlslLevel330);
		}
	return 0;
}
