/*
 * Numbers GPU objects and deletes buffer records, by way of a posted task so that the GPU side is
 * freed on the render thread.
 */
#include "engine/renderer/gpu_buffer.h"

#include "engine/renderer/renderer.h"
#include "foundation/log.h"

#include <atomic>

namespace qn {

uint32_t NewGpuObjectId() {
	static std::atomic<uint32_t> last{0};
	return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The task holds a weak reference, so a waiting deletion does not keep the renderer alive.
void QueueBufferDeletion(GpuBuffer *buffer, std::weak_ptr<Renderer> renderer, int8_t affinity) {
	PostGpuDeletion([buffer, renderer = std::move(renderer)] { DeleteBufferOnRenderThread(buffer, renderer); },
		affinity);
}

void DeleteBufferOnRenderThread(GpuBuffer *buffer, std::weak_ptr<Renderer> renderer) {
	if (!buffer)
		return;
	// The locked pointer keeps the renderer alive until FreeBuffer has returned.
	std::shared_ptr<Renderer> owner = renderer.lock();
	if (owner && owner->is_open)
		owner->FreeBuffer(*buffer);
	else
		debug("Renderer is gone!"); // the GPU object went with the renderer's context
	delete buffer;
}

} // namespace qn
