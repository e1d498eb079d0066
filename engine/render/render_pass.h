#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qn {

class Node;

// One drawing step: which primitive list is drawn (the sequence), which of a surface shader's
// programs draws it (the pass) and, for a light pass, the light whose contribution is drawn.
struct RenderPass {
	enum Sequence : uint8_t {
		Opaque = 0,
		Transparent = 1,
		FramebufferDependent = 2,
		Shadow = 3,
		SequenceCount = 4, // also "no sequence"
	};

	enum Pass : uint8_t {
		Depth = 0,
		DS = 1,
		FS_Constant = 2,
		FS_PointLight = 3,
		FS_PointLightShadowMap = 4,
		FS_LinearLight = 5,
		FS_LinearLightShadowMap = 6,
		FS_SpotLight = 7,
		FS_SpotLightShadowMap = 8,
		FS_SpotLightProjection = 9,
		FS_SpotLightProjectionShadowMap = 10,
		PP_NormalDepth = 11,
		PP_Velocity = 12,
		Picking = 13,
		PassCount = 14, // also the request to draw the full frame
	};

	Sequence sequence = SequenceCount;
	Pass pass = PassCount;
	std::shared_ptr<Node> light; // the light of a light pass; empty for the others
};

// The names of the log texts and program names. A value outside the table gives an empty name.
std::string GetRenderSequenceName(RenderPass::Sequence sequence);
std::string GetRenderPassName(RenderPass::Pass pass);
// Sequence name, "-", pass name ("Opaque-FS_Constant").
std::string GetRenderPassDisplayName(const RenderPass &pass);

} // namespace qn
