#pragma once

#include "engine/renderer/texture.h"

#include <cstdint>
#include <memory>

namespace qn {

class Renderer;

// What a render target draws into: up to eight colour attachments and a depth attachment. A
// back-end derives its record and adds its framebuffer object.
struct RenderTarget {
	static constexpr uint32_t MaxColorTextures = 8;

	RenderTarget() = default;
	// Virtual so that a back-end's record, deleted through this type, is freed whole.
	virtual ~RenderTarget() = default;
	RenderTarget(const RenderTarget &) = delete;
	RenderTarget &operator=(const RenderTarget &) = delete;

	uint32_t color_texture_count = 0; // attachments in use, 0 to 8
	std::shared_ptr<Texture> color_textures[MaxColorTextures]; // empty at and beyond the count
	std::shared_ptr<Texture> depth_texture;                    // may be empty
};

// The deletion function of render targets: frees the GPU side through the renderer when it
// still exists and is open, then releases the attachments and deletes the record.
void DeleteRenderTargetOnRenderThread(RenderTarget *target, std::weak_ptr<Renderer> renderer);

} // namespace qn
