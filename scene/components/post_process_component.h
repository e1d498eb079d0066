#pragma once

#include "scene/graph/component.h"

#include <memory>
#include <string>

namespace qn {

class GpuShader;
class RenderSystem;
class Texture;
struct RenderPrimitiveLists;
struct RenderTarget;

// The base of the effects a camera's node carries: once the frame is drawn and resolved, the
// render system hands each enabled effect the frame's colour in turn (ApplyPostProcesses). Each
// effect derives from this first, then from std::enable_shared_from_this of itself; its setters
// store at once outside a scene and wait for the owner's commit inside one (ApplyOrQueue), so a
// frame being drawn never sees a value change half-way.
class PostProcessComponent : public Component {
public:
	// The same aspect for every effect: the render system picks effects out by it.
	std::string GetAspect() const override { return "PostProcess"; }

	// Reads `source`, draws through `target` and leaves its result in `destination`, the other
	// compose texture of the same size. True when the last pass wrote `destination` (the render
	// system then swaps the pair); false when nothing at all was drawn, so the colour stays in
	// `source`. Every path that answers false does so before the first pass.
	virtual bool Apply(RenderSystem &render_system, const RenderPrimitiveLists &lists,
		const std::shared_ptr<RenderTarget> &target, const std::shared_ptr<Texture> &source,
		const std::shared_ptr<Texture> &destination) = 0;
};

} // namespace qn
