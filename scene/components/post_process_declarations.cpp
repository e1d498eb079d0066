#include "scene/documents/scene_declarations.h"

namespace qn {

void DeclarePostProcessTypes(TypeRegistry &registry) {
	// "PostProcessComponent", "SharpenPostProcess", "RadialBlurPostProcess",
	// "ChromaticDispersionPostProcess", "HSLPostProcess"

	DeclareMotionBlurPostProcessType(registry);

	DeclareSAOPostProcessType(registry);

	DeclareBloomPostProcessType(registry);

	// shared-pointer types: "sPostProcessComponent" ... "sHSLPostProcess"

	DeclareMotionBlurPostProcessPointerType(registry);

	DeclareSAOPostProcessPointerType(registry);

	DeclareBloomPostProcessPointerType(registry);
}

} // namespace qn
