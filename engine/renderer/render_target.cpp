/*
 * Frees a render target's GPU side while its attachments are still held, then releases the
 * attachments and the record, with or without a renderer.
 */
#include "engine/renderer/render_target.h"

#include "engine/renderer/renderer.h"

namespace qn {

void DeleteRenderTargetOnRenderThread(RenderTarget *target, std::weak_ptr<Renderer> renderer) {
	std::shared_ptr<Renderer> owner = renderer.lock();
	if (owner && owner->is_open && target)
		owner->FreeRenderTarget(*target);
	if (target) {
		target->depth_texture.reset();
		for (auto &texture : target->color_textures)
			texture.reset();
		delete target;
	}
}

} // namespace qn
