/*
 * Gives a texture's rectangle and implements its deletion, which frees the GPU side only while the
 * renderer lives and is open.
 */
#include "engine/renderer/texture.h"

#include "engine/renderer/renderer.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace qn {

Rect Texture::GetRect() const { return Rect(0.f, 0.f, float(GetWidth()), float(GetHeight())); }

void DeleteTextureOnRenderThread(Texture *texture, std::weak_ptr<Renderer> renderer) {
	debug(format("DeleteTextureOnRenderThread(%1) (%2)")
			  .arg(texture ? texture->name : std::string())
			  .arg(to_string(static_cast<const void *>(texture)))
			  .str());
	// The locked pointer keeps the renderer alive until FreeTexture has returned.
	std::shared_ptr<Renderer> owner = renderer.lock();
	if (owner && owner->is_open) {
		if (texture)
			owner->FreeTexture(*texture);
	} else {
		debug("Renderer is gone!");
	}
	// Runs on both paths; deleting null does nothing.
	delete texture;
}

} // namespace qn
