/*
 * Draws a frame as one bracketed run of render system calls, with `pass` choosing between the lit
 * path and a single-pass path. Both resolve the multisample target before the frame ends, and
 * post-processes run only after that resolve. The base class's other operations have do-nothing
 * defaults, so a derived renderer must supply only DrawFrame.
 */
#include "scene/components/frame_renderer.h"

#include "engine/render/render_system.h"
#include "scene/components/light_system.h"

namespace qn {

FrameRenderer::~FrameRenderer() = default;

bool FrameRenderer::Prepare(RenderSystem &) { return true; }

void FrameRenderer::Release(RenderSystem &) {}

bool FrameRenderer::SetParameter(const std::string &, const std::string &) { return false; }

std::string FrameRenderer::GetParameter(const std::string &) { return {}; }

DefaultFrameRenderer::DefaultFrameRenderer() : no_lights(std::make_shared<LightSystem>()) {}

DefaultFrameRenderer::~DefaultFrameRenderer() = default;

bool DefaultFrameRenderer::Prepare(RenderSystem &) { return true; }

void DefaultFrameRenderer::DrawFrame(RenderSystem &render_system, LightSystem *light_system,
	const std::vector<std::shared_ptr<Renderable>> &renderables,
	const std::vector<std::shared_ptr<Component>> &post_processes) {
	render_system.BeginDrawFrame();
	// A value past the last pass names no pass's programs (they are looked up by it): it draws
	// the full frame as kFullFrame does.
	if (pass >= kFullFrame) {
		// DrawRenderables takes a reference, so a null light system is swapped for the empty one
		// made in the constructor.
		render_system.DrawRenderables(renderables, light_system ? *light_system : *no_lights);
		render_system.ResolveMultisampleTarget();
		render_system.ApplyPostProcesses(post_processes);
	} else {
		// The cast stays within the enum's passes because `pass` is below kFullFrame here.
		render_system.DrawRenderPassShader(renderables, RenderPass::Pass(pass));
		render_system.ResolveMultisampleTarget();
	}
	render_system.EndDrawFrame();
}

void DefaultFrameRenderer::Release(RenderSystem &) {}

} // namespace qn
