#include "engine/render/render_pass.h"

namespace qn {

namespace {

// The four sequence names, then the fourteen pass names (pass p at 4 + p).
constexpr const char *kNames[] = {
	"Opaque", "Transparent", "FramebufferDependent", "Shadow",
	"Depth", "DS", "FS_Constant", "FS_PointLight", "FS_PointLightShadowMap", "FS_LinearLight",
	"FS_LinearLightShadowMap", "FS_SpotLight", "FS_SpotLightShadowMap", "FS_SpotLightProjection",
	"FS_SpotLightProjectionShadowMap", "PP_NormalDepth", "PP_Velocity", "Picking",
};
static_assert(std::size(kNames) == unsigned(RenderPass::SequenceCount) + unsigned(RenderPass::PassCount));

} // namespace

// The sentinels (4 and 14) and any other value outside the enumerations are not names: they get
// an empty text rather than a neighbour's name or a read past the table.
std::string GetRenderSequenceName(RenderPass::Sequence sequence) {
	return sequence < RenderPass::SequenceCount ? kNames[unsigned(sequence)] : std::string();
}

std::string GetRenderPassName(RenderPass::Pass pass) {
	return pass < RenderPass::PassCount ? kNames[unsigned(RenderPass::SequenceCount) + unsigned(pass)] : std::string();
}

std::string GetRenderPassDisplayName(const RenderPass &pass) {
	return GetRenderSequenceName(pass.sequence) + "-" + GetRenderPassName(pass.pass);
}

} // namespace qn
