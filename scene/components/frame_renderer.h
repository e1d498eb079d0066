#pragma once

#include "engine/render/render_pass.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class Component;
class LightSystem;
class Renderable;
class RenderSystem;

// Turns one frame of a renderable system into render system calls. The renderable system calls
// DrawFrame once per frame on the render thread (task worker 0); the other operations are for
// hosts that drive a frame renderer of their own, and nothing in the engine calls them.
//
// The order of the virtual operations is part of the contract with frame renderers built outside
// the core: new ones go at the end.
class FrameRenderer {
public:
	virtual ~FrameRenderer();

	// Readies the renderer for drawing with `render_system`; true when it can draw. The base
	// needs nothing and answers true.
	virtual bool Prepare(RenderSystem &render_system);
	// Draws one frame: `light_system` is the scene's, null when the frame has none; `renderables`
	// are the renderable system's top-level containers; `post_processes` are the camera node's
	// "PostProcess" components in node order (empty without a camera node).
	virtual void DrawFrame(RenderSystem &render_system, LightSystem *light_system,
		const std::vector<std::shared_ptr<Renderable>> &renderables,
		const std::vector<std::shared_ptr<Component>> &post_processes) = 0;
	// Lets go of what Prepare made; nothing in the base.
	virtual void Release(RenderSystem &render_system);
	// A named setting of the renderer; false when it has no such setting (the base has none).
	virtual bool SetParameter(const std::string &name, const std::string &value);
	// The value of a named setting; empty when it has no such setting (the base has none).
	virtual std::string GetParameter(const std::string &name);
};

// The frame renderer every renderable system starts with. With `pass` at kFullFrame it draws
// the lit frame and applies the camera node's post-processes; with any render pass (Picking
// among them) it draws every renderable with that pass's programs and applies none.
class DefaultFrameRenderer : public FrameRenderer {
public:
	// One past the last render pass (Picking): the whole lit frame.
	static constexpr uint8_t kFullFrame = RenderPass::PassCount;

	DefaultFrameRenderer();
	~DefaultFrameRenderer() override;

	bool Prepare(RenderSystem &render_system) override;
	// BeginDrawFrame; the lit renderables, the multisample resolve and the post-processes (full
	// frame) or the one pass and the resolve; EndDrawFrame. Without a light system the lit frame
	// is drawn with an empty one of this renderer's own: the renderables get ambient light only.
	void DrawFrame(RenderSystem &render_system, LightSystem *light_system,
		const std::vector<std::shared_ptr<Renderable>> &renderables,
		const std::vector<std::shared_ptr<Component>> &post_processes) override;
	void Release(RenderSystem &render_system) override;

	// A RenderPass::Pass value (0 to 13) or kFullFrame; any larger value draws as kFullFrame.
	uint8_t pass = kFullFrame;

private:
	// Stands in for a missing light system: it holds no light.
	std::shared_ptr<LightSystem> no_lights;
};

} // namespace qn
