#include "engine/renderer/gpu_buffer.h"

#include "engine/renderer/renderer.h"
#include "foundation/log.h"

namespace qn {

void QueueBufferDeletion(GpuBuffer *buffer, std::weak_ptr<Renderer> renderer, int8_t affinity) {
	PostGpuDeletion([buffer, renderer = std::move(renderer)] { DeleteBufferOnRenderThread(buffer, renderer); },
		affinity);
}

void DeleteBufferOnRenderThread(GpuBuffer *buffer, std::weak_ptr<Renderer> renderer) {
	if (!buffer)
		return;
	std::shared_ptr<Renderer> owner = renderer.lock();
	if (owner && owner->is_open)
		owner->FreeBuffer(*buffer);
	else
		debug("Renderer is gone!"); // the GPU object went with the renderer's context
	delete buffer;
}

} // namespace qn
