/*
 * Deletes a buffer record through a queued call that holds the renderer weakly, so a waiting
 * deletion does not keep the renderer alive.
 */
#include "engine/gpu_buffer.h"

#include "engine/renderer.h"
#include "foundation/future_call_task.h"
#include "foundation/log.h"
#include "foundation/task_system.h"

namespace qn {

void QueueBufferDeletion(GpuBuffer *buffer, std::weak_ptr<Renderer> renderer, int8_t affinity) {
	std::function<void()> deletion = [buffer, renderer = std::move(renderer)] {
		DeleteBufferOnRenderThread(buffer, renderer);
	};
	// Without a task system the deletion runs at once, on the calling thread.
	if (task_system *system = g_task_system)
		run_call(*system, std::move(deletion), nullptr, affinity, 0);
	else
		deletion();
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
