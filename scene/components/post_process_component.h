#pragma once

#include "scene/graph/component.h"

#include <memory>
#include <string>

namespace qn {

class RenderSystem;
class Texture;
struct RenderPrimitiveLists;
struct RenderTarget;

// The base of the effects a camera's node carries: once the frame is drawn and resolved, the
// render system hands each enabled effect the frame's colour in turn (ApplyPostProcesses).
class PostProcessComponent : public Component {
public:
	// "PostProcess" for every effect.
	std::string GetAspect() const override = 0;

	// Reads `source`, draws through `target` and leaves its result in `destination`, the other
	// compose texture of the same size. True when the last pass wrote `destination` (the render
	// system then swaps the pair); false when nothing at all was drawn, so the colour stays in
	// `source`.
	virtual bool Apply(RenderSystem &render_system, const RenderPrimitiveLists &lists,
		const std::shared_ptr<RenderTarget> &target, const std::shared_ptr<Texture> &source,
		const std::shared_ptr<Texture> &destination) = 0;
};

} // namespace qn
